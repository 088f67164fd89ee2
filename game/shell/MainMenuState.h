// MainMenuState: the main menu. 23 pages, one MenuList each, built from the table menuItems
// (six item texts and the frames of the left and right soft keys per page); a tap on an item
// reaches menuHandler, which dispatches on the item's text id; the left key of most pages goes
// back by the back table. Moving between pages slides the perch pole out and in; the
// pseudo-page 23 starts a round. Page 0 carries the menu birds. Other screens return to it and
// choose its first page through introPage or SetPageToOpen. Stands on the game object (mode,
// board, sounds, background), the menu widgets and the screens it opens.
#pragma once

#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/types/Rect.h"

class MenuList;
class MenuBirds;
namespace VUZ::Legacy {
class Font;
class Object2D;
}  // namespace VUZ::Legacy

class MainMenuState final : public BaseState {
 public:
  static constexpr int kPages = 23;
  static constexpr int kStartRound = 23;
  static constexpr int kShop = -2;  // back-table answer of page 17: the shop, no page change
  static int menuItems[kPages][8];
  // The board pages: lists built but neither painted nor given input.
  static bool IsBoardPage(int page);
  // The back table (left key 10): the page to go back to, or kShop.
  static int BackTarget(int page, bool multiplayer, int prevPage, bool boardActive);

  static MainMenuState* Instance();
  static int introPage;
  static bool isMusicPlaying;
  void SetPageToOpen(int page);
  // The list callback of every page.
  static void menuHandler(int textId, bool grayedOut, void* data);
  // Slides to `page`; the fingers that are down when the slide ends are retired (those held on
  // the old page and those put down while it slid), so that none acts on the new page.
  void goToPage(int page, bool forward);
  void singlePlayerGame();
  void multiPlayerGame();
  // Starts a round of `mode` (0 survival, 1 blitz, 2 race, 3 zen) with `rows` rows and
  // `colours` colours (survival and blitz start at 3 and 3 whatever is given).
  static void StartRound(int mode, int rows, int colours);

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key is the page's left key; on the home page it opens the exit question.
  // While the purchase overlay shows it is the overlay's (its cancel key).
  void OnBackKey() override;
  // The purchase overlay shows on the home page (0) and the battery page (17); the notices over the
  // menu on every page.
  bool ShowsPurchaseOverlay() const override { return m_CurrentPage == 0 || m_CurrentPage == 17; }
  bool ShowsMenuNotices() const override { return true; }

  MenuList* Page(int page) { return menuPage[page]; }
  int CurrentPage() const { return m_CurrentPage; }
  int PrevPage() const { return m_prevPage; }
  int GotoPage() const { return m_gotoPage; }
  int SubState() const { return menu_subState; }
  float OffsetPole() const { return offsetPole; }

  // --- Boards, the rate-us or remove-ads button and the share badges (MainMenuBoards.cpp) ----
  // Settings: the product's short web address (posts and tweets), its icon picture (posts) and
  // its review page (the rate-us reward), each an absolute web address.
  static constexpr const char* kReviewUrlSetting = "product.review_url";
  static constexpr const char* kIconUrlSetting = "product.icon_url";
  static constexpr const char* kWebLinkSetting = "product.web_link";
  // The button kind: 2 remove ads (not the paid application), 1 rate us (paid, launched more
  // than twice, not rated yet), else 0.
  static int SubButtonTypeFor(int appType, int launchNumber, bool rated);
  // The x of the pending count beside a badge at badgeX: module 2's x, minus module 1's, plus a
  // pad of a tenth of module 2's width (a third when n < 10).
  static int BadgeCountX(int badgeX, int x1, int x2, int module2Width, int n);
  // The button's sign and its caption on screen. The sign's plate (the part of the sprite the
  // caption goes on) stands `plateW` x `plateH`, centred at (plateX, plateY), tilted by `angle`.
  // The caption is wrapped at `wrapWidth` pixels of the small font into lines that take
  // `blockW` x `blockH` pixels, and is drawn centred at (x, y), tilted by `angle` about that
  // point and scaled by (scaleX, scaleY): on the plate's centre, 0.9 by 1 or less so that its
  // lines stay on the plate.
  struct ButtonCaption {
    float plateX = 0.0f, plateY = 0.0f, plateW = 0.0f, plateH = 0.0f;
    float x = 0.0f, y = 0.0f;
    float angle = 0.0f;
    float scaleX = 0.0f, scaleY = 0.0f;
    int wrapWidth = 0;
    int blockW = 0, blockH = 0;
  };
  // The sign stands with its sprite's anchor at (x, H/2 + dy - 25); `caption` in `font`.
  static ButtonCaption LayOutButtonCaption(VUZ::Legacy::Font* font, const char* caption, float x, int H,
                                           int dy);
  // How far the plate's rim keeps clear of the caption, in screen pixels.
  static constexpr float kCaptionMargin = 4.0f;
  void PaintQuestion(VUZ::Legacy::Graphics* g, float x);
  void PaintRatingRewardMessage(VUZ::Legacy::Graphics* g, float x);
  void PaintExitGame(VUZ::Legacy::Graphics* g, float x);
  void ResetSubMenuButtonType();
  void TWTPost();
  void FBPost();
  void PaintTwitter(VUZ::Legacy::Graphics* g);
  void PaintFacebook(VUZ::Legacy::Graphics* g);

  VUZ::Types::DRect firstBadgeRect;
  VUZ::Types::DRect secondBadgeRect;
  VUZ::Types::DRect subButtonRect;
  int subButtonHover = 0;
  VUZ::Legacy::Object2D* subButtonSprite = nullptr;
  VUZ::Legacy::Object2D* rewardSprite = nullptr;
  bool subButtonPressed = false;
  bool inputBlocked = false;
  float rewardTimer = 0.0f;
  bool rewardPlaying = false;
  float subButtonX = 0.0f;
  int rewardPageDelay = 0;
  int subButtonType = 0;

  bool osAtLeast5 = true;
  VUZ::Types::DRect backKeyRect;
  VUZ::Types::DRect rightKeyRect;
  VUZ::Types::DRect moreGamesRect;
  int backLit = 0;
  int rightLit = 0;
  // The keys of the page, each acting only for the finger that lit it (the home page's left key
  // is the more-games key), the sign and the two badges.
  VUZ::GUI::HeldKey leftKey;
  VUZ::GUI::HeldKey rightKey;
  VUZ::GUI::HeldKey subButtonKey;
  VUZ::GUI::HeldKey badgeKeys[2];
  int leaderboardMode = -1;
  int pageToOpen = -1;
  bool musicRestartPending = false;
  float musicRestartDelay = 2.0f;
  MenuBirds* birds = nullptr;

 private:
  MainMenuState();
  void buildPages();
  void setTogglesText();
  void toggleIndexText(int index, int onId, bool on);
  void paintPage(VUZ::Legacy::Graphics* g, int page, float dx);
  // The board of a board page shifted by dx; `sliding` leaves out what a slide does not show.
  void paintBoard(VUZ::Legacy::Graphics* g, int page, float dx, bool sliding);
  void paintBoardFrame(VUZ::Legacy::Graphics* g, float x, int textId);
  void createButtonSprites();
  void deleteButtonSprites();
  void updateButton(float dt);
  void buttonInput(VUZ::GUI::Types::InputInfo& info);
  // A tap on the first or the second badge (each only when its own finger lifted on it).
  void badgeTap(bool first, bool second);
  void paintButton(VUZ::Legacy::Graphics* g);
  void layBadgeRects();
  void paintBackground(VUZ::Legacy::Graphics* g);
  void finishTransition();
  void onLeftKey(int page);
  void onRightKey(int page);
  static void playMenuMusic();
  static void chooseSkin(int skin);

  static MainMenuState* m_State;
  MenuList* menuPage[kPages] = {};
  int m_CurrentPage = 0;
  int m_prevPage = 0;
  int m_gotoPage = 0;
  int menu_subState = 0;
  float poleSpace = 560.0f;
  float offsetPole = 0.0f;
};
