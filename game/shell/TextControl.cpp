#include "game/shell/TextControl.h"

#include <algorithm>
#include <cmath>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/managers/SoundManager.h"

namespace {

using VUZ::Managers::InputActions;
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kTop = 16;
constexpr int kLeft = 4;
constexpr int kRight = 8;
constexpr int kHCentre = 1;

VUZ::Legacy::Font* Small() {
  ExampleApp* app = shell::App();
  return app != nullptr ? app->smallFont : nullptr;
}

VUZ::Legacy::Font* Large() {
  ExampleApp* app = shell::App();
  return app != nullptr ? app->largeFont : nullptr;
}

void StartMenuMusic() {
  ExampleApp* app = shell::App();
  if (app != nullptr && app->GetSoundManager() != nullptr)
    app->GetSoundManager()->playMusic("gamebg.mp3", 99);
  MainMenuState::isMusicPlaying = true;
}

const char* Chars(const VUZ::Types::String& s) {
  return s.toCharArray() != nullptr ? s.toCharArray() : "";
}

// Frames of the back key in the background bank: released and held.
constexpr int kBackKeyFrame = 10;
constexpr int kBackKeyHeldFrame = 11;

// The top edge of the back key's picture, painted by its anchor at the screen's bottom left; the
// key's touch area when the bank is missing.
int BackKeyTop(const VUZ::Types::DRect& backRect) {
  const ExampleGame* game = ExampleGame::Instance();
  const int H = shell::ScreenH();
  if (game->bgBank == nullptr || !game->bgBank->IsLoaded()) return backRect.top;
  const int anchor =
      std::max(game->bgBank->GetFramePosY(kBackKeyFrame), game->bgBank->GetFramePosY(kBackKeyHeldFrame));
  return anchor > 0 ? H - anchor : backRect.top;
}

// The achievements page: a row is the title, one small-font line below it the description in a
// box of 2W/3 drawn at kDescriptionScale, and the next title three lines below this one's. That
// holds two description lines with a clear gap; each further line lengthens its row by its
// height, so a longer description keeps that gap before the next title.
constexpr float kDescriptionScale = 0.66f;
constexpr int kRowDescriptionLines = 2;

bool Earned(int achievement) {
  const Achievements* ach = ExampleGame::Instance()->achievements;
  return ach != nullptr && ach->earned(achievement);
}

// How much longer than three small-font lines the achievement's row is.
int RowExtra(int achievement, bool earned) {
  VUZ::Legacy::Font* small = Small();
  if (small == nullptr) return 0;
  const VUZ::Types::String text = shell::Text(earned ? achievement + 98 : achievement + 49);
  const int lines = small->GetTextNbLines(Chars(text), 2 * shell::ScreenW() / 3);
  if (lines <= kRowDescriptionLines) return 0;
  const float pitch = static_cast<float>(small->GetFontHeight() + small->GetLineSpace());
  return static_cast<int>(
      std::ceil(static_cast<float>(lines - kRowDescriptionLines) * pitch * kDescriptionScale));
}

}  // namespace

int TextControl::txtID = 159;
TextControl TextControl::m_State;

TextControl* TextControl::Instance() {
  return &m_State;
}

int TextControl::SmallHeight() {
  VUZ::Legacy::Font* font = Small();
  return font != nullptr && font->GetFontHeight() > 0 ? font->GetFontHeight() : 16;
}

int TextControl::LargeHeight() {
  VUZ::Legacy::Font* font = Large();
  return font != nullptr && font->GetFontHeight() > 0 ? font->GetFontHeight() : 24;
}

void TextControl::Init() {
  const int H = shell::ScreenH();
  backRect.Set(0, H - 50, 60, H);
  backHover = 0;
  ExampleGame::Instance()->newGamePending = true;
  touchStartY = touchY = pageTime = autoOffset = 0.0f;
  // A visit starts with no touch of its own: a finger that was still down when the device's back
  // key left the page last time does not hold this visit's automatic scroll.
  lastInputType = 0;
  if (txtID == 159) {
    header = shell::Text(158);
    const VUZ::Types::String version = VUZ::Common::HardwareDevice::GetKorvaneGameVersion();
    body.Printf("\n\n\n%s %s\n\n%s", Chars(shell::Text(159)), Chars(version), Chars(shell::Text(160)));
  } else {
    header = shell::Text(txtID);
    body = " ";
  }
  scrollPos = scrollBase = 20.0f;
  musicPending = false;
  musicDelay = 2.0f;
}

void TextControl::Cleanup() {
  if (musicPending && !MainMenuState::isMusicPlaying) {
    musicDelay = 2.0f;
    musicPending = false;
    StartMenuMusic();
  }
}

void TextControl::Pause() {
  host::Log::Infof("TextControl", "TextControl --> CMenuState Pause");
  ExampleApp* app = shell::App();
  if (app != nullptr && app->GetSoundManager() != nullptr) app->GetSoundManager()->stopMusic();
  MainMenuState::isMusicPlaying = false;
}

void TextControl::Resume() {
  host::Log::Infof("TextControl", "TextControl --> CMenuState Resume");
  musicPending = true;
}

float TextControl::PageHeight() const {
  const float h = static_cast<float>(SmallHeight());
  const float hL = static_cast<float>(LargeHeight());
  if (txtID == 159) {
    VUZ::Legacy::Font* font = Small();
    const int lines = font != nullptr ? font->GetTextNbLines(Chars(body), shell::ScreenW() - 50) : 1;
    return static_cast<float>(lines) * h + 4.0f * h;
  }
  if (txtID == 278) {
    int extra = 0;
    for (int i = 0; i < Achievements::ACHIEVEMENTS; ++i) extra += RowExtra(i, Earned(i));
    return 46.0f * 3.0f * h + 4.0f * hL + static_cast<float>(extra);
  }
  return 25.0f * h;
}

void TextControl::textAutoscroll(float dt) {
  pageTime += dt;
  if (pageTime >= 1.5f && (lastInputType == InputActions::IA_RELEASED || lastInputType == 0))
    autoOffset -= static_cast<float>(SmallHeight()) / 15.0f;
}

void TextControl::Update(ExampleApp*, float dt) {
  if (musicPending) {
    musicDelay -= dt;
    if (musicDelay < 0.0f) {
      musicDelay = 2.0f;
      musicPending = false;
      StartMenuMusic();
    }
  }
  scrollPos = scrollBase + (touchY - touchStartY) + autoOffset;
  textAutoscroll(dt);
  const float L = PageHeight();
  const float H = static_cast<float>(shell::ScreenH());
  if (scrollPos < -L) {
    autoOffset = touchStartY = touchY = 0.0f;
    scrollPos = scrollBase = H;
  }
  if (scrollPos > H + 5.0f * SmallHeight()) {
    autoOffset = touchStartY = touchY = 0.0f;
    scrollPos = scrollBase = -L - H / 2.0f;
  }
  ExampleGame* game = ExampleGame::Instance();
  if (game->effHandler != nullptr) game->effHandler->updateEffects(dt);
}

void TextControl::OnInput(VUZ::GUI::Types::InputInfo& info) {
  const int action = info.action;
  lastInputType = action;
  if (action == InputActions::IA_PRESSED) touchStartY = touchY = static_cast<float>(info.y);
  if (action == InputActions::IA_MOVED) touchY = static_cast<float>(info.y);
  const bool backActs = backKey.Feed(info, backRect.Contains(info.x, info.y));
  backHover = backKey.IsHeld() ? 1 : 0;
  if (action == InputActions::IA_PRESSED || action == InputActions::IA_MOVED ||
      action == InputActions::IA_LONG_PRESS) {
    // The light follows the finger that holds the key.
    ExampleGame::Instance()->setSoftLight(info.x, info.y, backKey.IsHeldBy(info.touch), false, false);
    if (backHover == 0) ExampleGame::Instance()->dropSoftLight();
    return;
  }
  if (action != InputActions::IA_RELEASED) return;
  endDrag(static_cast<float>(info.y));
  if (backActs) back();
  ExampleGame::Instance()->resetInput();
}

void TextControl::endDrag(float y) {
  scrollBase = scrollPos - autoOffset;
  touchStartY = touchY = y;
}

// The back key the finger held has let go with it (HeldKey); the light goes with the last finger
// (ExampleApp). The page's automatic scroll waits for a lift, which a cancelled finger never sends.
void TextControl::OnTouchCancelled(void*, int, int y) {
  endDrag(static_cast<float>(y));
  lastInputType = InputActions::IA_RELEASED;
}

// The device's back key leaves as the back button does. It is no touch: the page's drag (the
// finger still down, if any) is left as it is.
void TextControl::OnBackKey() {
  backHover = 0;
  back();
  ExampleGame::Instance()->resetInput();
}

void TextControl::back() {
  ExampleApp* app = shell::App();
  if (app == nullptr) return;
  if (txtID == 159) {
    MainMenuState::introPage = 3;
  } else {
    MainMenuState::introPage = shell::BoardActive() ? 22 : 7;
  }
  app->ChangeState(MainMenuState::Instance());
  shell::Click();
}

void TextControl::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  backHover = backHover != 0 && backKey.IsHeld() ? 1 : 0;
  ExampleGame* game = ExampleGame::Instance();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  const int h = SmallHeight();
  const int y0 = static_cast<int>(scrollPos);
  game->PaintBg(g, 1.0f, 1.0f);
  g->FillRect(0, 0, W, H, static_cast<int>(0x99000000u));
  VUZ::Legacy::Font* small = Small();
  if (txtID == 159 && small != nullptr) {
    int n = 0;
    int y = y0;
    if (y0 < 0) {
      n = (-y0) / h;
      y = n * h + y0;
    }
    // The text scrolls up from behind the back key's row, never under the key.
    g->SetClip(0, 0, W, BackKeyTop(backRect));
    small->DrawTextInBox(g, Chars(body), 10, y, W - 50, H + 2 * h, kTop | kHCentre, n, kWhite);
    g->SetDefaultClip();
  }
  if (game->bgBank != nullptr && game->bgBank->IsLoaded())
    game->bgBank->PaintFrame(g, kBackKeyFrame + backHover, 0, H, 0);
  if (game->effHandler != nullptr) game->effHandler->renderFrontEffects(g);
  if (txtID == 279) paintStatistics(g, y0);
  if (txtID == 278) paintAchievements(g, y0);
  if (txtID == 159 && Large() != nullptr) {
    g->SetClip(0, 0, W, BackKeyTop(backRect));
    Large()->DrawStringS(g, header, W / 2, y0, kTop | kHCentre, 0.75f, kWhite);
    g->SetDefaultClip();
  }
}

void TextControl::paintStatistics(VUZ::Legacy::Graphics* g, int y0) {
  VUZ::Legacy::Font* large = Large();
  if (large == nullptr) return;
  ExampleGame* game = ExampleGame::Instance();
  const int W = shell::ScreenW();
  const int hL = LargeHeight();
  large->DrawString(g, header, W / 2, y0, kTop | kHCentre, kWhite);
  int y = y0 + 3 * hL;
  auto row = [&](const VUZ::Types::String& label, const VUZ::Types::String& value) {
    large->DrawStringS(g, label, W / 5, y, kLeft | kTop, 0.6f, kWhite);
    large->DrawStringS(g, value, 4 * W / 5, y, kRight | kTop, 0.6f, kWhite);
    y += 2 * hL;
  };
  for (int mode = 0; mode < 4; ++mode) {
    VUZ::Types::String value;
    if (mode == ExampleGame::MODE_RACE) {
      const float time = game->bestRecords[mode].bestTime;
      if (time >= 999999.0f) {
        value = "0:00";
      } else {
        const int minutes = static_cast<int>(time / 60.0f);
        value.Printf("%d:%02d", minutes, static_cast<int>(time - minutes * 60.0f));
      }
    } else {
      value.Printf("%d", game->bestRecords[mode].bestScore);
    }
    row(shell::Text(187 + mode), value);
  }
  for (const auto& [text, mode] : {std::pair<int, int>{366, 4}, std::pair<int, int>{365, 2}}) {
    VUZ::Types::String value;
    value.Printf("%d", game->versusRecords[mode].bestScore);
    g->PushTransform(static_cast<float>(W / 5), static_cast<float>(y), 0.6f, 0.6f, 0.0f);
    large->DrawTextInBox(g, Chars(shell::Text(text)), 0, 0, 7 * W / 10, W, kLeft | kTop, 0, kWhite);
    g->PopTransform();
    large->DrawStringS(g, value, 4 * W / 5, y, kRight | kTop, 0.6f, kWhite);
    y += 2 * hL;
  }
  VUZ::Types::String birds;
  birds.Printf("%d", game->achievements != nullptr ? game->achievements->get(5) : 0);
  row(shell::Text(289), birds);
}

void TextControl::paintAchievements(VUZ::Legacy::Graphics* g, int y0) {
  VUZ::Legacy::Font* small = Small();
  VUZ::Legacy::Font* large = Large();
  if (small == nullptr || large == nullptr) return;
  ExampleGame* game = ExampleGame::Instance();
  Achievements* ach = game->achievements;
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  const int h = SmallHeight();
  const int hL = LargeHeight();
  const int keyWidth =
      game->bgBank != nullptr && game->bgBank->IsLoaded() ? game->bgBank->GetFrameWidth(10) : 60;
  int y = y0 + 2 * hL;
  int earnedPoints = 0;
  int allPoints = 0;
  for (int i = 0; i < Achievements::ACHIEVEMENTS; ++i) {
    const bool earned = ach != nullptr && ach->earned(i);
    allPoints += Achievements::kPoints[i];
    if (earned) earnedPoints += Achievements::kPoints[i];
    y += 2 * h;
    if (y > H) continue;
    const int extra = RowExtra(i, earned);
    if (y < -2 * h - extra) {
      y += h + extra;
      continue;
    }
    small->DrawString(g, shell::Text(i), W / 4, y, kLeft | kTop, kWhite);
    VUZ::Types::String points;
    points.Printf("%d", Achievements::kPoints[i]);
    small->DrawString(g, points, 9 * W / 10, y, kRight | kTop, kWhite);
    if (ach != nullptr && ach->bannerBank != nullptr && ach->bannerBank->IsLoaded())
      ach->bannerBank->PaintFrame(g, earned ? i : 49, 3 * keyWidth / 2, y + 3 * h / 4, 24);
    y += h;
    g->PushTransform(static_cast<float>(W / 4), static_cast<float>(y), kDescriptionScale, kDescriptionScale,
                     0.0f);
    small->DrawTextInBox(g, Chars(shell::Text(earned ? i + 98 : i + 49)), 0, 0, 2 * W / 3, H, kLeft | kTop, 0,
                         kWhite);
    g->PopTransform();
    y += extra;
  }
  if (y0 > -2 * h) {
    header = shell::Text(278);
    large->DrawStringS(g, header, W / 2, y0, kTop | kHCentre, 0.75f, kWhite);
    header.Printf("%d / %d %s", earnedPoints, allPoints, Chars(shell::Text(291)));
    large->DrawStringS(g, header, W / 2, y0 + hL, kTop | kHCentre, 0.55f, kWhite);
  }
}
