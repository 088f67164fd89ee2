// ExampleApp: the game's application object. The engine's frame loop creates it through
// createAppInstance and calls its frame, paint, input, accelerometer, pause and resume hooks;
// it keeps a stack of screens (BaseState) of which only the top one is live and hands each of
// those to it, converting the frame's milliseconds to a step of 0.001 to 0.2 seconds. Owns the
// game object and the application's settings (through GameApp). Stands on the Desktop, the game,
// the save store and the screens of the shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/gameplay/GameApp.h"
#include "host/core/StoreFile.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/InAppPaymentManager.h"
#include "vuz/types/Array.h"
#include "vuz/types/Rect.h"

class ExampleGame;
class WebLoadSettings;
namespace VUZ::Legacy {
class Rarazuv;
}

class ExampleApp : public VUZ::GUI::Desktop, public GameApp {
 public:
  ExampleApp();
  ~ExampleApp() override;

  // --- Screens ----------------------------------------------------------------------------------
  void ChangeState(BaseState* next) override;
  void _ChangeState(BaseState* next);
  BaseState* getState() override;
  void UpdateChangeState() {}
  BaseState* PauseMenuScreen() override;
  BaseState* EndStatsScreen() override;
  BaseState* MainMenuScreen() override;
  void OpenMainMenu(int page) override;
  void SetMenuPageToOpen(int page) override;
  void ResumeFromPause() override;
  void RestartFromPause() override;
  void LogEvent(const char* name, const char* value, const char* key, bool timed) override {
    Ostrel_LogEvent(name, value, key, timed);
  }
  void LogTimedEvent(const char* name) override { Ostrel_LogTimedEvent(name); }
  void EndTimedEvent(const char* name) override { Ostrel_EndTimedEvent(name); }
  void SetMenuMusicPlaying(bool playing) override;

  // The theme becomes `index` when its files are installed (the record of their check names them
  // as they are); otherwise theme 0, and a theme whose files cannot be read now is held back
  // (heldBackSkin) for the next start.
  void SetSkin(int index) override;
  // The loading screen and the skin change call this after each step that loads pictures or
  // banks: when the theme in use is not theme 0 and a picture of its texture pack or one of its
  // sprite banks did not load, the game falls back to theme 0 (FallBackToDefaultTheme). A picture
  // that does not load anywhere else does the same at once (the texture manager's handler).
  void CheckThemeLoads();
  // Theme 0 stands in for the theme in use, said in one log line with `why`; `outcome` is how the
  // read that failed ended (the stores' one rule). A theme that could not be read now (no
  // permission, no descriptor or memory left) is kept, held for the run (ThemePacks::HoldPack) and stays the
  // choice saved for the next start; any other (its bytes were read and found bad, or a file of it
  // is gone) goes, its record first, then its files, so the skins page offers it afresh. Theme 0's
  // texture pack is opened in place of the theme's: every picture loaded or asked for so far is
  // loaded again from it, the images kept (what holds one draws theme 0's); the game's theme banks
  // are read again in place from theme 0's files (the sprites drawing from them keep them), those
  // sprites start their animations again, and the sky takes theme 0's colours. The screen (a round
  // under way too) then goes on in theme 0 whole.
  void FallBackToDefaultTheme(const std::string& why,
                              host::ReadOutcome outcome = host::ReadOutcome::kDamaged);
  void SaveSettings();
  void AddBatt(int n) override;
  void SetResetSubMenuButton(bool on) { resetSubMenuButton = on; }

  // --- Purchases (Billing.cpp) ------------------------------------------------------------------
  // The store's word on the running purchase (registered with the payment manager). For a purchase
  // (STATUS_PURCHASED): true once what it grants (batteries, the ad removal) is written to the save
  // file, so the store may finish it; false when it could not be saved: the store keeps it to
  // deliver again at the next start, nothing of it stays granted this run, and the notice says so.
  // A transaction the settings file already holds the credit of is finished without paying twice.
  static bool StatusTransaction(const char* productId, VUZ::Managers::InAppPaymentManager::TStatus status);
  // Registers the battery offers of the configuration and the ad removal with the store; false
  // when there is no offer or no payment manager.
  bool RegisterProducts();
  void StartBillingTransaction(int amount);
  void StartBuyIapNoAdds();
  void RequestBuyBatteries(int amount);
  void RequestBuyIapNoAdds();
  // A purchase that cannot start: the failure notice with text `textId` (0: the generic one) at
  // once, and one log line naming what and why.
  void PurchaseCannotStart(const std::string& what, const char* why, int textId);
  bool OnInputBilling(VUZ::GUI::Types::InputInfo& info);
  // The device's back key while the purchase overlay shows: the waiting notice takes it as its
  // cancel key, the failure notice as the tap that closes it; true when the overlay took it (the
  // screen under it then ignores the key). Called by the screens that show the overlay.
  bool OnBackKeyBilling();
  void UpdateBilling(float seconds);
  void PaintBillingError(VUZ::Legacy::Graphics* graphics);
  // The game's notice: the screen dimmed, the notice board in its middle with `text` (the purchase
  // overlay's and the progress notice's look).
  void paintNotice(VUZ::Legacy::Graphics* g, const std::string& text);
  void ResetDataBilling();
  // The text of the purchase overlay's notice up now (299 what arrived, 304 the ads removed, 297
  // not saved, a failure's own text, else 296), and its words as the overlay draws them.
  int BillingNoticeText() const;
  std::string BillingNoticeWords() const;
  // A screen that shows the purchase overlay opens (the main menu as it builds its pages, the
  // shop): the running purchase's pending batteries are forgotten, and so is a notice the player
  // has been told; one not told yet is not lost. The menu (`menu`) tells it over its pages with its
  // other notices; the shop shows it on its overlay.
  void BillingScreenOpens(bool menu);

  // A purchase's notice that waits to be told over the menu, in the order the purchases arrived:
  // its text (299: `batteries` arrived; the count the player now has is filled in as it shows) and
  // the keys in hex of the purchases it tells of (several for batteries told as one). One of a
  // purchase saved (the batteries, the ad removal), or of one that stays with the store, is kept in
  // Documents until told (purchasenotices), so that the next menu tells it whatever this run does; one
  // of a purchase that stays with the store is told once (a later start that gets it again says
  // nothing more).
  struct PurchaseNotice {
    int text = 0;
    int64_t batteries = 0;
    std::vector<std::string> keys;
  };
  std::vector<PurchaseNotice> purchaseNoticesDue;
  // The words of a notice that waits, as they show now.
  std::string PurchaseNoticeWords(const PurchaseNotice& notice) const;
  // "<bundle identifier>.noads" and "<bundle identifier>.50batteries".
  static std::string NoAdsProductId();
  static std::string DefaultOfferProductId();
  // The bundle identifier of the information file ("org.skyvexer.game" without one).
  static std::string BundleIdentifier();
  bool GetResetSubMenuButton() const { return resetSubMenuButton; }

  // --- The notices over the main menu (ProgressNotice.cpp) -------------------------------------
  // Text `textId` shows over the menu in the game's notice style until a tap or the back key
  // closes it (the more-games key's content that will not show). Its coming retires the fingers
  // that are down.
  void ShowMenuNotice(int textId);
  // The same for words made already (a text with its numbers filled in).
  void ShowMenuNotice(const std::string& words);
  // The main menu calls this as it opens: the first time in a run that a save file of the
  // player's progress could not be read (it is kept as it is, and nothing of this run is written
  // to it), the notice that this run's progress cannot be kept shows over the menu until a tap or
  // the back key closes it. Otherwise the notice that two copies of a save met and this device
  // lost by it (copiesnotice::Take): its battery count, before and after, and why; once.
  void ShowProgressNoticeOnce();
  bool ProgressNoticeShown() const { return progressNotice; }
  // While it shows it takes every touch (a release closes it) and the back key (which closes
  // it); true when it took them. Its coming and going retire the fingers that are down.
  bool OnInputProgressNotice(VUZ::GUI::Types::InputInfo& info);
  bool OnBackKeyProgressNotice();
  // Drawn over the menu while it shows.
  void PaintProgressNotice(VUZ::Legacy::Graphics* graphics);

  // --- Analytics --------------------------------------------------------------------------------
  void Ostrel_LogEvent(const char* name);
  void Ostrel_LogEvent(const char* name, const char* value, const char* key, bool timed);
  void Ostrel_LogTimedEvent(const char* name);
  void Ostrel_EndTimedEvent(const char* name);

  // --- Engine hooks -----------------------------------------------------------------------------
  void OnUpdate(int32_t ms) override;
  void OnPaint(VUZ::GUI::Types::GraphicsInfo& info) override;
  bool OnAppInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key: the live screen's back key (BaseState::OnBackKey).
  void OnAppBackKey() override;
  // A finger the system took away: the live screen ends what it was drawing
  // (BaseState::OnTouchCancelled); outside the round, once no finger is left down, the light of a
  // key or menu item goes.
  void OnAppTouchCancelled(void* touch, int x, int y) override;
  void OnPerformAccelerometerInput(float x, float y, float z) override;
  void PauseApp() override;
  void ResumeApp() override;
  void ReloadTexturesApp() override {}
  void RemoveTexturesApp() override;
  void OnPostInitializateApplication() override;

  // The frame step in seconds for a frame of `ms` milliseconds: clamped to [0.001, 0.2].
  static float StepSeconds(int32_t ms);

  ExampleGame* game = nullptr;
  BaseState* previousState = nullptr;
  int billingState = 0;
  float billingTimer = 0.0f;
  bool billingNotice = false;
  // The notice says that the purchase could not be saved and comes again at the next start.
  bool billingNotSaved = false;
  // The text of the failure notice when it says more than that the purchase failed (0: it does not).
  int billingFailureText = 0;
  // The batteries a purchase just brought, which the notice names (0: no such notice).
  int billingCredited = 0;
  // The notice says that the ads are removed (the ad removal just bought is saved).
  bool billingAdsRemoved = false;
  // The notice up has been told: it came, or has since been brought, where the overlay shows.
  bool billingNoticeTold = false;
  // The purchase the notice up tells of: saved, or staying with the store (its key in hex; "" for
  // none).
  std::string billingNoticeKey;
  // The running purchase of batteries: its product and the batteries its offer showed the player.
  int pendingBatteries = 0;
  std::string pendingProduct;
  VUZ::Types::Array<BaseState*> stack;
  int skinToDownload = 0;
  bool introFromMenu = false;
  VUZ::Types::DRect billingCancelRect;
  int billingCancelPressed = 0;
  // The cancel key of the waiting notice, acting only for the finger that lit it.
  VUZ::GUI::HeldKey billingCancelKey;
  // What the purchase overlay shows: 0 nothing, 1 the waiting notice with its cancel key, 2 the
  // failure or done notice that any tap closes. Each change of it retires the fingers that are
  // down, as a change of screen does.
  int BillingOverlayKind() const;
  // Whether the failure or done notice shows (closed by a tap, the back key or four seconds).
  bool BillingNoticeShows() const;
  WebLoadSettings* settings = nullptr;
  bool resetSubMenuButton = false;
  // The two fonts of the game, made by the loading screen; the application owns them from here
  // (largeFont and smallFont point at them).
  void SetGameFonts(VUZ::Legacy::Font* large, VUZ::Legacy::Font* small);
  // Banks the menus draw from (made by the loading screen, owned here): the share badges and the
  // more-games key picture.
  VUZ::Legacy::Rarazuv* menuItemBank = nullptr;
  VUZ::Legacy::Rarazuv* moreGamesBank = nullptr;
  // The application asked to replay the intro from the help page.
  bool replayIntro = false;
  // The languages the language page offers (positions in the bundle's language index), found by
  // the loading screen; the first language alone until then.
  std::vector<int> languagesOffered = {0};

 private:
  // The cancel key of the waiting notice: the wait ends (the store's transaction goes on).
  void cancelBilling();
  // What a purchase reported by the store grants, kept on disk (StatusTransaction).
  bool keepAdRemoval();
  bool keepBatteries(const char* productId);
  // The notice up, just set, is told where the player is: on the overlay of a screen that shows it,
  // else over the menu (put aside, and shown at once when the menu is up), else it waits.
  void placeBillingNotice();
  // The notice up, not told yet, goes to purchaseNoticesDue (a notice of batteries joins one
  // waiting) and the overlay shows nothing; the purchase's state stays.
  void putBillingNoticeAside();
  // The player is told `text` with `words` now: one log line, and the notice of the purchases `keys`
  // (in hex) is noted as told for the starts to come.
  void notePurchaseTold(int text, const std::string& words, const std::vector<std::string>& keys);
  // The notices that an earlier run (or this one) kept in Documents and that wait to be told join
  // purchaseNoticesDue ahead of this run's, once a run: those of batteries the save holds, of the ads
  // removed, and of a purchase that still stays with the store. The others are dropped.
  void adoptKeptPurchaseNotices();
  bool keptPurchaseNoticesAdopted = false;
  // The game's notice: the screen dimmed, the notice board in its middle with text `textId` of the
  // text packs (the purchase overlay's and the progress notice's look).
  void paintNotice(VUZ::Legacy::Graphics* g, int textId);
  bool progressNotice = false;      // a notice of the saves shows
  std::string progressNoticeWords;  // its words
  bool progressNoticeTold = false;  // the progress notice showed this run
  // A picture of the theme in use did not load: theme 0 stands in (FallBackToDefaultTheme).
  void onPictureLoadFailure(const VUZ::Legacy::TextureManager::LoadFailure& failure);

  VUZ::Legacy::Font* ownedLarge = nullptr;
  VUZ::Legacy::Font* ownedSmall = nullptr;
};
