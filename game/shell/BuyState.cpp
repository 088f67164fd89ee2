/*
 * Runs a full-screen page that shows the battery count and a message with the distance to the next
 * thousand birds, above two touch keys that both lead to the main menu, each with its own page.
 * Init lays out the key areas that OnInput tests, OnInput and OnBackKey maintain the lit flags,
 * and Paint picks the key pictures from them. Touches and the back key are offered to the purchase
 * overlay first and reach this page when it declines them. The overlay is also updated and painted
 * from here.
 */
#include "game/shell/BuyState.h"

#include <string>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/shell/BatteryCount.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/managers/SoundManager.h"

namespace {

constexpr const char* kTag = "Shop";
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kDim = static_cast<int>(0x99000000u);
constexpr int kMessageText = 261;
constexpr int kCaptionText = 364;
constexpr int kBirdsCounter = 5;
constexpr float kPanelAngle = 0.0628318f;
// The big battery (background frame 37) stands centred at (kBatteryX, the layout offset +
// kBatteryY); its body spans from kBatteryBodyLeft points left of that centre to kBatteryBodyRight
// points right of it (its terminal beyond), and the count keeps kBatteryRim points inside that
// (the body's outline, and the font's own outline around its glyphs).
constexpr int kBatteryX = 123;
constexpr int kBatteryY = 37;
constexpr int kBatteryBodyLeft = 36;
constexpr int kBatteryBodyRight = 29;
// With these values the count may span x 90 (123 - 36 + 3) to 149 (123 + 29 - 3), so around the
// centre at 123 there are 33 points on the left but 26 on the right.
constexpr int kBatteryRim = 3;

using VUZ::Managers::InputActions;

}  // namespace

BuyState* BuyState::m_State = nullptr;
int BuyState::txtID = 257;

BuyState* BuyState::Instance() {
  if (m_State == nullptr) m_State = new BuyState();
  return m_State;
}

// Replaces the first "$1" with the birds still needed to reach the next multiple of 1000, a number
// from 1 to 1000. 2350 birds give 1000 - 350 = 650, and an exact 3000 gives 1000, not 0. Null text
// yields an empty message, and text without the marker comes back unchanged.
VUZ::Types::String BuyState::BatteryMessage(const char* text, int birds) {
  std::string message = text != nullptr ? text : "";
  const size_t at = message.find("$1");
  if (at != std::string::npos && at > 0) {
    int rest = birds % 1000;
    // In C++ the remainder of a negative count is negative, so it is shifted into 0..999: -1
    // becomes 999 and the message says 1.
    if (rest < 0) rest += 1000;
    message.replace(at, 2, std::to_string(1000 - rest));
  }
  return VUZ::Types::String(message.c_str());
}

void BuyState::Init() {
  if (ExampleApp* app = shell::App()) app->BillingScreenOpens(false);
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  backKeyRect.Set(0, H - 50, 60, H);
  rightKeyRect.Set(W - 120, H - 50, W, H);
  // Instance() hands out the same object on each visit, so flags left from the last one must be
  // cleared.
  backLit = false;
  rightLit = false;
  ExampleGame::Instance()->newGamePending = true;
}

void BuyState::Pause() {
  host::Log::Infof(kTag, "CMenuState Pause");
  if (VUZ::Managers::SoundManager* sounds = shell::Sounds()) sounds->stopMusic();
  MainMenuState::isMusicPlaying = false;
}

void BuyState::Resume() {
  host::Log::Infof(kTag, "CMenuState Resume");
  ExampleGame::Instance()->resetInput();
  VUZ::Managers::SoundManager* sounds = shell::Sounds();
  // The playing flag is raised only together with a real start of the music; with music disabled
  // it keeps its value.
  if (sounds != nullptr && sounds->m_bMusicEnabled) {
    MainMenuState::isMusicPlaying = true;
    sounds->playMusic("gamebg.mp3", 99);
  }
}

void BuyState::Update(ExampleApp* app, float seconds) {
  ExampleGame* game = ExampleGame::Instance();
  if (game->effHandler != nullptr) game->effHandler->updateEffects(seconds);
  if (app != nullptr) app->UpdateBilling(seconds);
}

void BuyState::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  backLit = backLit && backKey.IsHeld();
  rightLit = rightLit && rightKey.IsHeld();
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  const int dy = app != nullptr ? app->layoutOffsets[1] : 0;
  VUZ::Legacy::Font* font = app != nullptr ? app->smallFont : nullptr;
  // A bank that is missing or not yet loaded becomes null here, so the drawing steps below need
  // only a pointer test and skip their pictures.
  VUZ::Legacy::Rarazuv* hud = game->hudBank != nullptr && game->hudBank->IsLoaded() ? game->hudBank : nullptr;
  VUZ::Legacy::Rarazuv* bg = game->bgBank != nullptr && game->bgBank->IsLoaded() ? game->bgBank : nullptr;
  const float offPoll = game->getPolePos();

  game->PaintBg(g, 1.0f, 1.0f);
  // The dimming must come right after the background: whatever is painted later keeps its full
  // brightness.
  g->FillRect(0, 0, W, H, kDim);
  if (hud != nullptr) {
    g->PushTransform(offPoll, static_cast<float>(H / 2 - 15), 1.18f, 1.15f, kPanelAngle);
    hud->PaintFrame(g, 29, 0, 0, 0);
    g->PopTransform();
  }
  if (bg != nullptr) bg->PaintFrame(g, 37, kBatteryX, dy + kBatteryY, 0);
  if (font != nullptr) {
    // Centred on the big battery, inside its body (BatteryCount.h's rule).
    shell::DrawBatteryCount(
        g, font, game->batteries,
        {kBatteryX - kBatteryBodyLeft + kBatteryRim, kBatteryX + kBatteryBodyRight - kBatteryRim,
         dy + kBatteryY, kBatteryX, VUZ::Legacy::Graphics::HCENTER});
    const int birds = game->achievements != nullptr ? game->achievements->get(kBirdsCounter) : 0;
    const VUZ::Types::String text = shell::Text(kMessageText);
    const VUZ::Types::String message = BatteryMessage(text.toCharArray(), birds);
    // The text box is 1.05 times the panel's width, cut to whole points: a frame 210 wide gives
    // 220. Half the width is then taken off offPoll, which centres the box on the panel's x.
    const int w = hud != nullptr ? static_cast<int>(hud->GetFrameWidth(29) * 1.05f) : W / 2;
    g->PushTransform(offPoll - static_cast<float>(w / 2), static_cast<float>(H / 2 + 60 - w / 2 - dy), 1.0f,
                     0.75f, 0.0f);
    font->DrawTextInBox(g, message.toCharArray() != nullptr ? message.toCharArray() : "", 0, dy / 4, w, H, 3,
                        0, kWhite);
    g->PopTransform();
  }
  if (bg != nullptr) {
    bg->PaintFrame(g, backLit ? 11 : 10, 0, H, 0);
    bg->PaintFrame(g, rightLit ? 34 : 33, W, H, 0);
  }
  if (font != nullptr) font->DrawStringS(g, shell::Text(kCaptionText), W - 58, H - 16, 33, 1.0f, kWhite);
  // The purchase overlay takes this screen's input, so it shows here too; it draws the front
  // effects after itself.
  if (app != nullptr) {
    app->PaintBillingError(g);
  } else if (game->effHandler != nullptr) {
    game->effHandler->renderFrontEffects(g);
  }
}

void BuyState::OnInput(VUZ::GUI::Types::InputInfo& info) {
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  if (app != nullptr && app->OnInputBilling(info)) return;
  const int action = info.action;
  // Each key acts only for the finger that lit it.
  const bool backActs = backKey.Feed(info, backKeyRect.Contains(info.x, info.y));
  // Both keys are fed before either result is used, so each one also follows touches that miss its
  // area or belong to the other key.
  const bool rightActs = rightKey.Feed(info, rightKeyRect.Contains(info.x, info.y));
  backLit = backKey.IsHeld();
  rightLit = rightKey.IsHeld();
  if (action == InputActions::IA_PRESSED || action == InputActions::IA_MOVED ||
      action == InputActions::IA_LONG_PRESS || action == InputActions::IA_DOUBLE_TAP) {
    // The light follows the finger that holds its key.
    game->setSoftLight(info.x, info.y, backKey.IsHeldBy(info.touch), rightKey.IsHeldBy(info.touch), false);
    if (!backLit && !rightLit) game->dropSoftLight();
    return;
  }
  if (action != InputActions::IA_RELEASED) return;
  // If both keys were to act on one release, back wins.
  if (backActs) {
    back();
  } else if (rightActs) {
    shell::Click();
    // The page is set before the state changes, so it is already in place when the menu takes
    // over.
    MainMenuState::introPage = 17;
    if (app != nullptr && app->getState() == this) app->ChangeState(MainMenuState::Instance());
  }
  // Runs after any release that gets this far, even one that hit neither key.
  game->resetInput();
}

void BuyState::OnBackKey() {
  ExampleApp* app = shell::App();
  if (app != nullptr && app->OnBackKeyBilling()) return;
  // No finger release accompanies this key, so the lit flags are cleared by hand.
  backLit = false;
  rightLit = false;
  back();
  ExampleGame::Instance()->resetInput();
}

void BuyState::back() {
  ExampleApp* app = shell::App();
  shell::Click();
  MainMenuState::introPage = 0;
  // Leaves only while this page is still the current state, so a late call cannot replace another
  // state that has taken over.
  if (app != nullptr && app->getState() == this) app->ChangeState(MainMenuState::Instance());
}
