// The main menu's message boards (pages 5, 14, 15, 18, 19 and 20), the button at the right edge
// of the home page that asks the paid application's player to rate the game (rewarded with 10
// batteries) or sells the free application's ad removal, and the share badges that post the last
// unlocked achievement. Members of MainMenuState; stand on the game object (banks, effects,
// batteries, the achievements' share lists), the application object, the share modules and the
// platform's URL requests.
#include <algorithm>
#include <string>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "modules/FBLibrary.h"
#include "modules/TWTLibrary.h"
#include "vuz/common/TPlatform.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"

namespace {

constexpr const char* kTag = "MainMenu";
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kBoardFrame = 29;
constexpr const char* kShareTitle = "Skyvexer!";
constexpr const char* kShareAchievement = " - Achievement unlocked: ";

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;
using VUZ::Managers::InputActions;

// Runs at static initialisation. The && chain stops at the first call that returns false, so a
// later default is defined only after the ones before it succeeded.
const bool kDefaults =
    host::Settings::DefineDefault(MainMenuState::kReviewUrlSetting, "https://www.skyvexer.example/review") &&
    host::Settings::DefineDefault(MainMenuState::kIconUrlSetting, "https://www.skyvexer.example/icon.png") &&
    host::Settings::DefineDefault(MainMenuState::kWebLinkSetting, "https://www.skyvexer.example/");

std::string Setting(const char* key) {
  (void)kDefaults;
  return host::Settings::Current().Get(key);
}

// Turns a bank that exists but did not load into null, so that the painters need one test for both
// cases.
VUZ::Legacy::Rarazuv* Loaded(VUZ::Legacy::Rarazuv* bank) {
  return bank != nullptr && bank->IsLoaded() ? bank : nullptr;
}

void Save() {
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
}

int Dy() {
  ExampleApp* app = shell::App();
  return app != nullptr ? app->layoutOffsets[1] : 0;
}

// The sign's lit picture, shown while a finger holds it.
constexpr int kSignLitAnim = 81;

// The sign's plate in the button's sprite frames (the card bank's animations 80 to 83 and 63):
// 78 x 44 pixels whose centre stands 46 pixels right of the frame's anchor and 5 below it,
// tilted by a 32nd of a half turn, as the caption is. The art fills the button's touch area
// (90 x 100 pixels from 25 above the anchor) and keeps the tilted plate inside it, in the room
// the button has at the right edge of the screen.
constexpr float kSignPlateW = 78.0f;
constexpr float kSignPlateH = 44.0f;
constexpr float kSignPlateDx = 46.0f;
constexpr float kSignPlateDy = 5.0f;
constexpr float kCaptionAngle = 3.14159265f / 32.0f;
constexpr int kCaptionWrap = 110;
constexpr float kCaptionScaleX = 0.9f;
constexpr int kLineTableHeader = 4;  // of Font::CalculateStringSize

}  // namespace

// 0 is no button, 1 the rating sign, 2 the ad removal. A paid application shows the sign from its
// third launch until it is rated: launch 2 gives 0, launch 3 gives 1, and launch 3 with rated set
// gives 0. Any other type gets 2 whatever the count.
int MainMenuState::SubButtonTypeFor(int appType, int launchNumber, bool rated) {
  if (appType != GameApp::APP_TYPE_PAID) return 2;
  return launchNumber > 2 && !rated ? 1 : 0;
}

// The number starts where module 2 stands relative to module 1, plus a pad that is wider for a
// single digit. With badgeX 290, x1 4, x2 10 and a width of 30, a count of 7 is drawn at 306 (pad
// 10) and a count of 12 at 299 (pad 3).
int MainMenuState::BadgeCountX(int badgeX, int x1, int x2, int module2Width, int n) {
  const int pad = n < 10 ? module2Width / 3 : module2Width / 10;
  return badgeX + x2 + pad - x1;
}

// --- Boards ------------------------------------------------------------------------------------------

void MainMenuState::paintBoardFrame(VUZ::Legacy::Graphics* g, float x, int textId) {
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  const int H = shell::ScreenH();
  VUZ::Legacy::Rarazuv* hud = Loaded(game->hudBank);
  const float cx = poleSpace / 2.0f + x;
  if (hud != nullptr) {
    // The frame alone is squeezed to three quarters of its height; the transform is popped before
    // the text, which keeps its own proportions.
    g->PushTransform(cx, static_cast<float>(H / 2), 1.0f, 0.75f, 0.0f);
    hud->PaintFrame(g, kBoardFrame, 0, 0, 0);
    g->PopTransform();
  }
  if (app == nullptr || app->smallFont == nullptr || textId < 0) return;
  // The box is 50 narrower than bw and starts 25 inside it, so it stays centred on cx. A frame 325
  // wide gives bw 300 and a box 250 wide from cx - 125. Without the bank, 300 takes the frame's
  // place and the text is still drawn.
  const int bw = (hud != nullptr ? hud->GetFrameWidth(kBoardFrame) : 300) - 25;
  const VUZ::Types::String text = shell::Text(textId);
  app->smallFont->DrawTextInBox(g, text.toCharArray() != nullptr ? text.toCharArray() : "",
                                static_cast<int>(cx) + 25 - bw / 2, H / 2 - bw / 2 - Dy(), bw - 50, H, 3, 0,
                                kWhite);
}

void MainMenuState::PaintQuestion(VUZ::Legacy::Graphics* g, float x) {
  // During a change of page the text is already the target's, while the corner buttons below are
  // still the current page's. A target outside 0 to kPages - 1 means no change, and it must not
  // index menuItems.
  const int target = m_gotoPage >= 0 && m_gotoPage < kPages ? m_gotoPage : m_CurrentPage;
  paintBoardFrame(g, x, menuItems[target][0]);
  if (menu_subState != 0) return;
  VUZ::Legacy::Rarazuv* bg = Loaded(ExampleGame::Instance()->bgBank);
  if (bg == nullptr) return;
  const int left = menuItems[m_CurrentPage][6];
  const int right = menuItems[m_CurrentPage][7];
  // Columns 6 and 7 hold the frames of the left and right corner, -1 for none. The test has to
  // come before the lit offset is added, or -1 would turn into a frame number.
  if (left != -1) bg->PaintFrame(g, left + backLit, 0, shell::ScreenH(), 0);
  if (right != -1) bg->PaintFrame(g, right + rightLit, shell::ScreenW(), shell::ScreenH(), 0);
}

void MainMenuState::PaintRatingRewardMessage(VUZ::Legacy::Graphics* g, float x) {
  paintBoardFrame(g, x, 337);
  VUZ::Legacy::Rarazuv* bg = Loaded(ExampleGame::Instance()->bgBank);
  // Only the left corner is drawn, since this board offers no second choice.
  if (bg != nullptr) bg->PaintFrame(g, menuItems[14][6] + backLit, 0, shell::ScreenH(), 0);
}

void MainMenuState::PaintExitGame(VUZ::Legacy::Graphics* g, float x) {
  paintBoardFrame(g, x, 340);
  VUZ::Legacy::Rarazuv* bg = Loaded(ExampleGame::Instance()->bgBank);
  if (bg == nullptr) return;
  bg->PaintFrame(g, 31 + backLit, 0, shell::ScreenH(), 0);
  bg->PaintFrame(g, 29 + rightLit, shell::ScreenW(), shell::ScreenH(), 0);
}

// dx is the sideways offset of a page that slides. The exit board is left out during a slide and
// appears once the page rests; the others move along with it.
void MainMenuState::paintBoard(VUZ::Legacy::Graphics* g, int page, float dx, bool sliding) {
  switch (page) {
    case 5:
    case 18:
    case 19:
    case 20:
      PaintQuestion(g, dx);
      break;
    case 14:
      PaintRatingRewardMessage(g, dx);
      break;
    case 15:
      if (!sliding) PaintExitGame(g, dx);
      break;
    default:
      break;
  }
}

// --- The rate-us or remove-ads button ------------------------------------------------------------------

void MainMenuState::createButtonSprites() {
  // Deleting first lets this be called again without leaking the old players. When there is no
  // card bank both stay null, which is why the other button methods test them.
  deleteButtonSprites();
  VUZ::Legacy::Rarazuv* cards = ExampleGame::Instance()->cardBank;
  if (cards == nullptr) return;
  subButtonSprite = new VUZ::Legacy::Object2D(cards, cards->GetImage(), 0);
  rewardSprite = new VUZ::Legacy::Object2D(cards, cards->GetImage(), 0);
}

void MainMenuState::deleteButtonSprites() {
  delete subButtonSprite;
  delete rewardSprite;
  subButtonSprite = nullptr;
  rewardSprite = nullptr;
}

void MainMenuState::ResetSubMenuButtonType() {
  ExampleApp* app = shell::App();
  subButtonType =
      app != nullptr ? SubButtonTypeFor(app->appType, app->launchNumber, app->rateLinkLaunched) : 0;
  if (subButtonSprite != nullptr) {
    subButtonSprite->SetVisible(subButtonType != 0);
    subButtonSprite->SetAnim(83);
  }
  if (rewardSprite != nullptr) rewardSprite->SetAnim(84);
  rewardTimer = 0.0f;
  rewardPlaying = false;
  subButtonHover = 0;
  subButtonPressed = false;
  // Parked 7 pixels beyond the right edge; updateButton brings it in from there. Anything that
  // resets the button thus also replays its entrance.
  subButtonX = static_cast<float>(shell::ScreenW() + 7);
}

// One call moves the button through its stages: the slide in, the wait for a press, the pressed
// animation, the reward animation, and last the action itself. buttonInput only raises
// subButtonPressed; everything that follows from a press happens here.
void MainMenuState::updateButton(float dt) {
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  if (subButtonSprite != nullptr) subButtonSprite->Update(dt);
  // Counts calls, not time: set to 10, it is used up by ten calls, and the eleventh opens the
  // reward board. It stands before the return of the slide because the finished button is parked
  // off screen again, and the board would otherwise wait for the whole slide.
  if (rewardPageDelay > 0) {
    --rewardPageDelay;
  } else if (app != nullptr && app->rewardMessageShown) {
    // Lowered before the save and the page change, so one reward opens the board once.
    app->rewardMessageShown = false;
    Save();
    goToPage(14, true);
    if (subButtonSprite != nullptr) subButtonSprite->SetVisible(false);
  }
  // From W + 7 to W - 90 are 97 pixels, at 30 per unit of dt a little over 3.2 units. Until then
  // the method ends here and buttonInput, with the same limit, takes no touch.
  if (subButtonX > W - 90) {
    subButtonX -= 30.0f * dt;
    return;
  }
  // The swing goes on under the lit sign (paintButton), so a finger that lets the sign go without
  // pressing it leaves the swing where it would have been.
  if (subButtonSprite != nullptr) subButtonSprite->SetAnim(subButtonPressed ? 82 : 80);
  // A reset asked for elsewhere is honoured only once the button is in place. It also clears
  // subButtonPressed, so a press still being animated is dropped.
  if (app != nullptr && app->GetResetSubMenuButton()) {
    ResetSubMenuButtonType();
    app->SetResetSubMenuButton(false);
  }
  // The pressed animation plays to its end first. Without a sprite there is nothing to wait for
  // and the press goes on at once. Lowering the flag inside makes this run once per press.
  if (subButtonPressed && (subButtonSprite == nullptr || subButtonSprite->IsAnimEnded())) {
    if (subButtonSprite != nullptr) subButtonSprite->SetVisible(false);
    subButtonPressed = false;
    shell::Click();
    if (game->effHandler != nullptr)
      game->effHandler->addEffect(new EffFeather(static_cast<float>(W - 60), static_cast<float>(H / 2 - 25),
                                                 static_cast<int>(0xFFFF481Bu), 1.0f, EFF_FEATHER));
    rewardTimer = 0.6f;
    rewardPlaying = true;
    if (rewardSprite != nullptr) {
      rewardSprite->ResetAnim();
      rewardSprite->SetVisible(true);
    }
  }
  if (!rewardPlaying) return;
  if (rewardSprite != nullptr) {
    rewardSprite->Update(dt);
    if (rewardSprite->IsAnimEnded()) rewardSprite->SetVisible(false);
  }
  // The timer decides when the action follows, not the animation: a reward sprite that ends sooner
  // is hidden and the rest of the 0.6 still runs.
  rewardTimer -= dt;
  if (rewardTimer > 0.0f) return;
  rewardPlaying = false;
  rewardTimer = 0.0f;
  if (app != nullptr && app->appType == GameApp::APP_TYPE_PAID) {
    // Both flags and the batteries are set before Save, and the review page is requested after it,
    // so the reward is handed to the store whatever the request leads to. From here on
    // SubButtonTypeFor gives 0 for the paid application.
    app->rateLinkLaunched = true;
    app->rewardMessageShown = true;
    rewardPageDelay = 10;
    game->addBatteries(10);
    Save();
    const std::string review = Setting(kReviewUrlSetting);
    host::Log::Infof(kTag, "review page requested");
    if (VUZ::Platform::TPlatform* platform = app->GetPlatform())
      platform->SetPlatformRequest(review.c_str(), false);
  } else if (app != nullptr) {
    host::Log::Infof(kTag, "ad removal purchase started");
    app->StartBuyIapNoAdds();
  }
  // Type 0 shuts out buttonInput and the caption. The sprite was hidden when the press ended, so
  // the slide that starts again from W + 7 shows nothing until ResetSubMenuButtonType decides on
  // its visibility anew.
  subButtonType = 0;
  if (subButtonSprite != nullptr) subButtonSprite->SetAnim(63);
  if (rewardSprite != nullptr) rewardSprite->SetAnim(84);
  rewardTimer = 0.0f;
  rewardPlaying = false;
  subButtonHover = 0;
  subButtonPressed = false;
  subButtonX = static_cast<float>(W + 7);
  if (game->effHandler != nullptr) game->effHandler->killEffects();
  // Lifts the block that buttonInput set at the press; it has held through both animations so that
  // nothing else could be chosen meanwhile.
  inputBlocked = false;
}

void MainMenuState::buttonInput(VUZ::GUI::Types::InputInfo& info) {
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  if (subButtonType == 0 || subButtonX > W - 90) return;
  ExampleApp* app = shell::App();
  const bool home = app != nullptr && app->menuPageNumber == 0;
  const bool inside = subButtonRect.Contains(info.x, info.y);
  // The key is fed before the home page is checked, so that it follows its finger on the other
  // pages too; only what comes of it depends on home.
  const bool acts = subButtonKey.Feed(info, inside);
  const int action = info.action;
  subButtonHover = subButtonKey.IsHeld() ? 1 : 0;
  if (action == InputActions::IA_PRESSED || action == InputActions::IA_MOVED ||
      action == InputActions::IA_LONG_PRESS || action == InputActions::IA_DOUBLE_TAP) {
    // The sign's wire follows the finger that holds it.
    if (subButtonKey.IsHeldBy(info.touch) && home) {
      ExampleGame* game = ExampleGame::Instance();
      // Slot 0 gets three fixed points beside the sign, written anew at each such event. On a
      // screen of 320 x 480 they are (290, 200), (260, 275) and (230, 300). The count must match
      // the number of points added.
      auto& path = game->touchPaths[0];
      path.clear();
      path.Add(VUZ::Math::Vector2(static_cast<float>(W - 30), static_cast<float>(H / 2 - 40)));
      path.Add(VUZ::Math::Vector2(static_cast<float>(W - 60), static_cast<float>(H / 2 + 35)));
      path.Add(VUZ::Math::Vector2(static_cast<float>(W - 90), static_cast<float>(H / 2 + 60)));
      game->touchSlot[0].count = 3;
    }
  } else if (acts && home) {
    // Only marks the press; updateButton carries it out after the animation, and input stays
    // blocked until it has.
    subButtonPressed = true;
    inputBlocked = true;
  }
}

void MainMenuState::paintButton(VUZ::Legacy::Graphics* g) {
  ExampleApp* app = shell::App();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  const int dy = Dy();
  // Lit while the finger that took it holds it; a key let go when its finger was retired or taken
  // away shows unlit.
  subButtonHover = subButtonHover != 0 && subButtonKey.IsHeld() ? 1 : 0;
  VUZ::Legacy::Rarazuv* cards = ExampleGame::Instance()->cardBank;
  const float signY = static_cast<float>(H / 2 + dy - 25);
  if (subButtonSprite != nullptr && subButtonSprite->IsVisible()) {
    if (subButtonHover != 0 && !subButtonPressed && cards != nullptr) {
      // Painted straight from the bank, so the sprite's own animation is not touched.
      cards->PaintAnimFrame(g, kSignLitAnim, 0, subButtonX, signY, 0, -1);
    } else {
      subButtonSprite->Paint(g, subButtonX, signY, -1);
    }
  }
  if (rewardPlaying) {
    if (rewardSprite != nullptr && rewardSprite->IsVisible())
      rewardSprite->Paint(g, static_cast<float>(W - 60), static_cast<float>(H / 2 - 25), -1);
    // While the reward plays the caption is left out, as the sign it belongs to is hidden.
    return;
  }
  if (subButtonType == 0 || app == nullptr || app->smallFont == nullptr) return;
  const VUZ::Types::String captionText = shell::Text(subButtonType == 1 ? 336 : 386);
  const char* caption = captionText.toCharArray() != nullptr ? captionText.toCharArray() : "";
  const ButtonCaption c = LayOutButtonCaption(app->smallFont, caption, subButtonX, H, dy);
  // The origin moves to the plate's centre, so the box is placed at minus half its width and
  // height, and both tilt and scale turn about that centre.
  g->PushTransform(c.x, c.y, c.scaleX, c.scaleY, c.angle);
  app->smallFont->DrawTextInBox(g, caption, -c.wrapWidth / 2, -c.blockH / 2, c.wrapWidth, c.blockH, 3, 0,
                                kWhite);
  g->PopTransform();
}

// The caption goes where the sign's plate is on every screen height, and shrinks until its
// wrapped lines keep kCaptionMargin clear of the plate's rim.
MainMenuState::ButtonCaption MainMenuState::LayOutButtonCaption(VUZ::Legacy::Font* font, const char* caption,
                                                                float x, int H, int dy) {
  ButtonCaption c;
  c.plateX = x + kSignPlateDx;
  c.plateY = static_cast<float>(H / 2 + dy - 25) + kSignPlateDy;
  c.x = c.plateX;
  c.y = c.plateY;
  c.plateW = kSignPlateW;
  c.plateH = kSignPlateH;
  c.angle = kCaptionAngle;
  c.scaleX = kCaptionScaleX;
  c.scaleY = 1.0f;
  c.wrapWidth = kCaptionWrap;
  // With nothing to measure, the caption keeps the plate's place and the unshrunk scale.
  if (font == nullptr || caption == nullptr || caption[0] == '\0') return c;
  // The converted text and the line table belong to this method: the table is an array and needs
  // delete[], the text a plain delete.
  VUZ::Legacy::TFormatFont* text = VUZ::Legacy::Font::ConvertToFontFormat(caption, -1);
  int16_t* table = font->CalculateStringSize(text, kCaptionWrap);
  const int lines = VUZ::Legacy::Font::GetLineCount(table);
  for (int i = 0; i < lines; ++i) c.blockW = std::max<int>(c.blockW, table[kLineTableHeader + 2 * i + 1]);
  c.blockH = lines * (font->GetFontHeight() + font->GetLineSpace());
  delete[] table;
  delete text;
  const float roomW = kSignPlateW - 2.0f * kCaptionMargin;
  const float roomH = kSignPlateH - 2.0f * kCaptionMargin;
  // Starting at 1 means a short caption is never enlarged. If the margin were 4, the room would be
  // 70 x 36; a block of 100 x 48 would give 70 / 90 = 0.78 for the width and 36 / 48 = 0.75 for
  // the height. The smaller wins, so scaleX is 0.675 and scaleY 0.75.
  float fit = 1.0f;
  if (c.blockW > 0) fit = std::min(fit, roomW / (kCaptionScaleX * static_cast<float>(c.blockW)));
  if (c.blockH > 0) fit = std::min(fit, roomH / static_cast<float>(c.blockH));
  c.scaleX = kCaptionScaleX * fit;
  c.scaleY = fit;
  return c;
}

// --- Share badges --------------------------------------------------------------------------------------

void MainMenuState::layBadgeRects() {
  ExampleApp* app = shell::App();
  VUZ::Legacy::Rarazuv* items = app != nullptr ? Loaded(app->menuItemBank) : nullptr;
  const int W = shell::ScreenW();
  const int w0 = items != nullptr ? items->GetFrameWidth(0) : 0;
  const int w2 = items != nullptr ? items->GetFrameWidth(2) : 0;
  const int h2 = items != nullptr ? items->GetFrameHeight(2) : 0;
  const int y1 = items != nullptr ? items->GetModuleY(1) : 0;
  // The rectangles stand for places, not for services: the first is at the right edge, the second
  // to its left, and badgeTap decides which post each one means. Without a loaded bank all sizes
  // are 0 and both rectangles are empty.
  firstBadgeRect.Set(W - w2, 0, W, h2 - y1);
  secondBadgeRect.Set(W - w2 - w0, 0, W - w0, h2 - y1);
}

void MainMenuState::PaintTwitter(VUZ::Legacy::Graphics* g) {
  ExampleApp* app = shell::App();
  Achievements* achievements = ExampleGame::Instance()->achievements;
  VUZ::Legacy::Rarazuv* items = app != nullptr ? Loaded(app->menuItemBank) : nullptr;
  if (!osAtLeast5 || items == nullptr || achievements == nullptr || achievements->twitterList == nullptr)
    return;
  const int n = achievements->twitterList->Length();
  if (n <= 0) return;
  const int x = shell::ScreenW() - items->GetFrameWidth(2);
  items->PaintFrame(g, 2, x, items->GetModuleY(1), 0);
  if (app->smallFont == nullptr) return;
  VUZ::Types::String count;
  count.Printf("%i", n);
  app->smallFont->DrawStringS(
      g, count, BadgeCountX(x, items->GetModuleX(1), items->GetModuleX(2), items->GetModuleWidth(2), n),
      items->GetModuleY(2), 20, 0.7f, kWhite);
}

void MainMenuState::PaintFacebook(VUZ::Legacy::Graphics* g) {
  ExampleApp* app = shell::App();
  Achievements* achievements = ExampleGame::Instance()->achievements;
  VUZ::Legacy::Rarazuv* items = app != nullptr ? Loaded(app->menuItemBank) : nullptr;
  if (items == nullptr || achievements == nullptr || achievements->facebookList == nullptr) return;
  const int n = achievements->facebookList->Length();
  if (n <= 0) return;
  int x = shell::ScreenW() - items->GetFrameWidth(0);
  // Moves left only when PaintTwitter has a badge to show at the edge. The condition has to agree
  // with that method and with badgeTap, or a tap would post to the other service.
  if (osAtLeast5 && achievements->twitterList != nullptr && achievements->twitterList->Length() > 0)
    x -= items->GetFrameWidth(2);
  items->PaintFrame(g, 0, x, items->GetModuleY(1), 0);
  if (app->smallFont == nullptr) return;
  VUZ::Types::String count;
  count.Printf("%i", n);
  app->smallFont->DrawStringS(
      g, count, BadgeCountX(x, items->GetModuleX(1), items->GetModuleX(2), items->GetModuleWidth(2), n),
      items->GetModuleY(2), 20, 0.7f, kWhite);
}

void MainMenuState::badgeTap(bool first, bool second) {
  ExampleGame* game = ExampleGame::Instance();
  // One post at a time: TWTPost and FBPost raise these flags, and taps are ignored while either is
  // up.
  if (game->tweetPending || game->postPending) return;
  Achievements* achievements = game->achievements;
  const bool tweets = achievements != nullptr && achievements->twitterList != nullptr &&
                      achievements->twitterList->Length() > 0;
  if (osAtLeast5) {
    if (first) {
      // With tweets waiting, the first place is the tweet and the second the Facebook post. With
      // none, the Facebook badge has moved to the edge, so the first place posts to Facebook and
      // the second does nothing.
      if (tweets) {
        TWTPost();
      } else {
        FBPost();
      }
    } else if (second && tweets) {
      FBPost();
    }
  } else if (first) {
    FBPost();
  }
}

// Shares the last entry of the list, which holds text ids. The list is only read here; no entry is
// taken out.
void MainMenuState::TWTPost() {
  ExampleGame* game = ExampleGame::Instance();
  Achievements* achievements = game->achievements;
  if (achievements == nullptr || achievements->twitterList == nullptr || achievements->twitterList->IsEmpty())
    return;
  game->tweetPending = true;
  const VUZ::Types::String name = shell::Text(achievements->twitterList->Last());
  std::string text = std::string(kShareTitle) + kShareAchievement;
  // toCharArray can give null, and appending a null pointer to a std::string is undefined, so an
  // empty text takes its place.
  text += name.toCharArray() != nullptr ? name.toCharArray() : "";
  const std::string link = Setting(kWebLinkSetting);
  if (TWTLibrary* twitter = TWTLibrary::GetInstance())
    twitter->SendTweet(text.c_str(), link.c_str(), nullptr);
}

void MainMenuState::FBPost() {
  ExampleGame* game = ExampleGame::Instance();
  Achievements* achievements = game->achievements;
  if (achievements == nullptr || achievements->facebookList == nullptr ||
      achievements->facebookList->IsEmpty())
    return;
  // Raised before the library is called, so a second tap cannot start another post in between.
  game->postPending = true;
  const VUZ::Types::String nameText = shell::Text(achievements->facebookList->Last());
  const std::string name = nameText.toCharArray() != nullptr ? nameText.toCharArray() : "";
  const std::string message = std::string(kShareTitle) + kShareAchievement + name;
  const std::string link = Setting(kWebLinkSetting);
  // An empty setting is passed on as a null picture. These strings are locals, so the pointers
  // handed over hold only until the method returns.
  const std::string picture = Setting(kIconUrlSetting);
  if (FBLibrary* facebook = FBLibrary::GetInstance())
    facebook->Post(message.c_str(), link.c_str(), picture.empty() ? nullptr : picture.c_str(), name.c_str());
}
