// ExampleGame: the head-up display, drawn in two layers around the front effects. Layer 1: the
// survival energy bar, the battery counter and the zen stop dialog. Layer 2: the joker-rush
// sign, the score (or both scores), the timer and its clock icon, the multiplier row, the race
// and battle bars with the end-of-match steps they drive, and the zen stop button. Also the
// centred text box of the download screen. Stands on the engine's 2D context, sprite banks and
// the application's two fonts.
#include <cmath>

#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"

using VUZ::Legacy::Graphics;
using VUZ::Legacy::Object2D;

// Energy at the last frame that drew the bar. PaintHudLayer1 compares against it to see a rise;
// frames where the bar blinks off leave it alone, so a rise in between is still noticed.
float prevSForce = 100.0f;

namespace {

constexpr int kWhite = static_cast<int>(0xFFFFFFFF);
constexpr float kPi = 3.14159265358979f;

// Scratch text shared by the HUD painters. Each Printf overwrites it, so a text must be drawn
// before the next one is formatted.
VUZ::Types::String hudStr;

// Null while there is no application; Text and the direct users of the font then skip their
// drawing.
VUZ::Legacy::Font* Small() {
  GameApp* app = GameApp::Instance();
  return app != nullptr ? app->smallFont : nullptr;
}

VUZ::Legacy::Font* Large() {
  GameApp* app = GameApp::Instance();
  return app != nullptr ? app->largeFont : nullptr;
}

// A missing bank measures 0, so layout code can run before the sprites exist.
int FrameW(VUZ::Legacy::Rarazuv* bank, int f) {
  return bank != nullptr ? bank->GetFrameWidth(f) : 0;
}

int FrameH(VUZ::Legacy::Rarazuv* bank, int f) {
  return bank != nullptr ? bank->GetFrameHeight(f) : 0;
}

void Frame(VUZ::Legacy::Rarazuv* bank, Graphics* g, int frame, float x, float y, int colour = kWhite) {
  if (bank != nullptr) bank->PaintFramef(g, frame, x, y, 0, true, colour);
}

void Sprite(Object2D* sprite, Graphics* g, float x, float y) {
  if (sprite != nullptr) sprite->Paint(g, x, y, kWhite, 0.0f);
}

void Text(VUZ::Legacy::Font* font, Graphics* g, const VUZ::Types::String& s, int x, int y, int anchor,
          float scale, int colour) {
  if (font != nullptr) font->DrawStringS(g, s, x, y, anchor, scale, colour);
}

// The result text of a match: normal size on even seconds, 1.2 on odd ones.
void PulsingText(Graphics* g, const VUZ::Types::String& s, int x, int y, int anchor, int seconds) {
  VUZ::Legacy::Font* font = Small();
  if (font == nullptr) return;
  if (seconds % 2 == 0)
    font->DrawString(g, s, x, y, anchor, kWhite);
  else
    font->DrawStringS(g, s, x, y, anchor, 1.2f, kWhite);
}

// Whole milliseconds for the blink tests, which take a remainder. At 1.5 s, 1500 % 250 is 0 and
// the item shows; at 1.625 s the remainder is 125 and it hides.
int Millis(float seconds) {
  return static_cast<int>(seconds * 1000.0f);
}

}  // namespace

// Both parts are cut, not rounded: 125.9 gives 2:05.
VUZ::Types::String ExampleGame::clockText(float v) {
  const int minutes = static_cast<int>(v / 60.0f);
  const int seconds = static_cast<int>(v - 60.0f * minutes);
  VUZ::Types::String s;
  s.Printf("%d:%02d", minutes, seconds);
  return s;
}

// wireSoundOn must fall together with the sound, or _addDrag would take the wire for still playing
// and not start it on the next drag.
void ExampleGame::clearInterface() {
  stopSound(SND_WIRE);
  stopSound(SND_COUNTDOWN);
  stopSound(SND_LOW_ENERGY);
  wireSoundOn = false;
  if (gamePhase == PHASE_TUTORIAL) jokerRush = 0.0f;
}

// Blitz counts down from 60 seconds and battle from 300, stopping at 0; the other modes count up.
// During the intro no time counts as spent, so blitz shows 1:00.
float ExampleGame::timerValue() const {
  const float t = gamePhase == PHASE_INTRO ? 0.0f : elapsed;
  if (GAME_MODE != MODE_BLITZ && GAME_MODE != MODE_BATTLE) return t;
  const float v = (GAME_MODE == MODE_BLITZ ? 60.0f : 300.0f) - t;
  return v < 0.0f ? 0.0f : v;
}

// In the two countdown modes the last 7 seconds blink, 125 ms on and 125 ms off. A freeze in blitz
// keeps the timer steady.
bool ExampleGame::timerShown() const {
  if (GAME_MODE != MODE_BLITZ && GAME_MODE != MODE_BATTLE) return true;
  return timerValue() > 7.0f || Millis(elapsed) % 250 < 125 || (GAME_MODE == MODE_BLITZ && isFrozen());
}

// Steady above 20, then blinking at the timer's rhythm as a low-energy warning.
bool ExampleGame::energyBarShown() const {
  return energy > 20.0f || Millis(elapsed) % 250 < 125;
}

// Blinks, 200 ms off and 200 ms on, only while there is a battery that can be used; otherwise the
// counter stands still.
bool ExampleGame::batteryShown() const {
  return batteries <= 0 || !batteryUsable || Millis(elapsed) % 400 >= 200;
}

// --- Layer 1 ------------------------------------------------------------------------------------

void ExampleGame::PaintHudLayer1(Graphics* g) {
  if (g == nullptr) return;
  const int W = screenWidth();
  const int H = screenHeight();
  if (GAME_MODE == MODE_SURVIVAL) {
    const float y0 = H - 28 + hudBottomOffset;
    Frame(hudBank, g, 25, 97.0f, y0);
    // Energy is a percentage of frame 16's width: a width of 200 at energy 35 gives 70. The result
    // serves as clip width, particle position and tip position.
    const int barLength = static_cast<int>(FrameW(hudBank, 16) * energy / 100.0f);
    if (barLength >= 0 && energyBarShown()) {
      // The sprite is painted whole and the clip cuts it at the current energy. SetDefaultClip has
      // to follow, or the rest of the HUD would be cut to the same strip.
      g->SetClip(97, H - 28 + static_cast<int>(hudBottomOffset), barLength, 60);
      Sprite(energyBarSprite, g, 97.0f, y0);
      GameApp* app = GameApp::Instance();
      // Energy has risen since the last drawn bar: frame 19 goes over it and a particle is added
      // near its end.
      if (energy > prevSForce) {
        Frame(hudBank, g, 19, 97.0f, y0);
        if (gamePhase == PHASE_REFILL)
          effHandler->addEffect(new EffParticle(97.0f + barLength - 30, H - 14.0f, 2, 6, kWhite, 3.0f));
        else
          effHandler->addEffect(new EffParticle(97.0f + barLength, H - 14.0f, 2, 25, kWhite, 3.0f));
      } else if (app != nullptr && app->getState() == app->PauseMenuScreen() && gamePhase == PHASE_REFILL) {
        Frame(hudBank, g, 19, 97.0f, y0);
      }
      g->SetDefaultClip();
      prevSForce = energy;
    }
    Frame(hudBank, g, 27, 0.0f, y0);
    paintBattery(g);
    // Stands outside the blink test, so the tip stays visible at the end of a bar that has blinked
    // off. A full bar has none.
    if (energy < 100.0f) Sprite(energyTipSprite, g, 97.0f + barLength, y0);
  }
  if (GAME_MODE == MODE_ZEN && zenStopDialog && !applicationPaused()) {
    // A key let go when the fingers were retired shows unlit.
    leftKeyHeld = leftKeyHeld && zenContinueKey.IsHeld();
    // Painting can only put the light out; lighting a key is left to OnInput.
    rightKeyHeld = rightKeyHeld && zenEndKey.IsHeld();
    const int frameWidth = FrameW(hudBank, 29);
    Frame(hudBank, g, 29, W / 2.0f, H / 2.0f);
    VUZ::Legacy::Font* font = Small();
    // Three quarters of the frame's width, centred on the screen by the x passed below.
    const int boxW = static_cast<int>(0.75f * frameWidth);
    if (font != nullptr)
      font->DrawTextInBox(g, text(326).toCharArray(), (W - boxW) / 2, 0, boxW, H, 3, 0, kWhite);
    Frame(bgBank, g, leftKeyHeld ? 32 : 31, 0.0f, static_cast<float>(H));
    Frame(bgBank, g, rightKeyHeld ? 30 : 29, static_cast<float>(W), static_cast<float>(H));
  }
}

void ExampleGame::paintBattery(Graphics* g) {
  if (GAME_MODE != MODE_SURVIVAL) return;
  const int H = screenHeight();
  hudStr.Printf("%d", batteries);
  const int ty = static_cast<int>(H - 13 + hudBottomOffset);
  // An empty counter has its own frame and is drawn before the blink test, so the 0 does not
  // flash.
  if (batteries <= 0) {
    Frame(bgBank, g, 41, 0.0f, H + hudBottomOffset + 5.0f);
    Text(Small(), g, hudStr, 15, ty, 6, 1.0f, kWhite);
    return;
  }
  if (!batteryShown()) return;
  Frame(bgBank, g, 39, 0.0f, H + hudBottomOffset);
  Text(Small(), g, hudStr, 15, ty, 6, 1.0f, kWhite);
}

// --- Layer 2 ------------------------------------------------------------------------------------

void ExampleGame::PaintHudLayer2(Graphics* g) {
  if (g == nullptr) return;
  const int W = screenWidth();
  const int H = screenHeight();
  const int T = static_cast<int>(hudTopOffset);
  const float t = elapsed;

  // 1. Joker rush.
  if (!isFrozen() && jokerRush > 0.0f) Sprite(rushSprite, g, -40.0f, 0.0f);

  // 2. Score.
  hudStr.Printf("%d", score);
  // Race shows one centred score and battle stacks both players' scores. The other modes set the
  // score left of the middle to leave room for the best score, shown once there is one and outside
  // the tutorial.
  if (GAME_MODE == MODE_RACE) {
    Text(Large(), g, hudStr, W / 2, T + 18, 3, 0.75f,
         isMultiplayer ? static_cast<int>(0xFF6666FF) : static_cast<int>(0xFFFEE805));
  } else if (GAME_MODE == MODE_BATTLE) {
    Text(Large(), g, hudStr, W / 2, T + 11, 3, 0.5f, static_cast<int>(0xFF6666FF));
    hudStr.Printf("%d", opponentScore);
    Text(Large(), g, hudStr, W / 2, T + 28, 3, 0.5f, static_cast<int>(0xFFFF6666));
  } else {
    Text(Large(), g, hudStr, W / 2 + 20, T + 18, 10, 0.75f, static_cast<int>(0xFFFFFF00));
    if (bestRecords[GAME_MODE].bestScore >= 1 && !isTutorial()) {
      hudStr.Printf("%d", bestRecords[GAME_MODE].bestScore);
      Text(Large(), g, hudStr, W / 2 + 20, T + 23, 6, 0.33f, kWhite);
      Text(Large(), g, text(324), W / 2 + 20, T + 11, 6, 0.33f, kWhite);
    }
  }

  // 3. Timer.
  if (timerShown()) Text(Small(), g, clockText(timerValue()), 60, T + 20, 10, 1.0f, kWhite);

  // 4. Clock icon.
  const float iconX = FrameW(hudBank, 15) / 2 + 60.0f;
  const float iconY = hudTopOffset + 20.0f;
  // In the last 7 seconds of blitz the clock icon pulses between 0.75 and full size and rocks by
  // up to 0.3 either way. It is painted at 0, 0 because the transform already carries its
  // position.
  if (GAME_MODE == MODE_BLITZ && 60.0f - t < 7.0f) {
    const float a = std::fabs(std::cos(t * 6.0f * kPi)) * 0.25f + 0.75f;
    g->PushTransform(iconX, iconY, a, a, std::cos(t * 50.0f) * 0.3f);
    Frame(hudBank, g, 15, 0.0f, 0.0f);
    g->PopTransform();
  } else {
    Frame(hudBank, g, 15, iconX, iconY);
  }

  // 5. Multiplier row.
  for (int i = 1; i <= 4; ++i) {
    hudStr.Printf("x%d", i);
    Text(Small(), g, hudStr, 19 * i + 355, T + 20, 3, 0.75f, kWhite);
  }
  // The current multiplier is painted again over its own place in the row: x1 stands at 374 and x4
  // at 431.
  hudStr.Printf("x%d", multiplier);
  float scale = 1.0f;
  // For one second after a chain the figure swells along half a sine wave: size 1 at the start,
  // 1.75 at 0.5 s, then back to 1.
  if (multiplier > 1 && sinceLastChain < 1.0f)
    scale = std::fabs(std::sin(kPi * sinceLastChain)) * 0.75f + 1.0f;
  Text(Small(), g, hudStr, 19 * multiplier + 355, T + 20, 3, scale, static_cast<int>(0xFFFEE805));

  // 6-10. Bars and the zen stop button, under the end zoom.
  const bool zoomed = matchState > 0;
  // Decided once, because the bar painters below may change matchState; push and pop must agree.
  if (zoomed) pushResultZoom(g);
  if (GAME_MODE == MODE_RACE) paintRaceBar(g);
  if (GAME_MODE == MODE_BATTLE) paintBattleBar(g);
  if (GAME_MODE == MODE_ZEN && !zenStopDialog && !isTutorial())
    Frame(bgBank, g, 42, 0.0f, static_cast<float>(H));
  if (zoomed) g->PopTransform();
}

void ExampleGame::paintRaceBar(Graphics* g) {
  const int W = screenWidth();
  const int H = screenHeight();
  const int w10 = FrameW(hudBank, 10);
  const int w1 = FrameW(hudBank, 1);
  const float barX = (W - w10) / 2.0f;
  const float barY = static_cast<float>(H - FrameH(hudBank, 10));
  // The usable share of the bar grows with the result zoom, from 0.87 up to 0.955. A bar of 400
  // with a marker of 40 and no zoom has its full position at 348 - 40 = 308.
  float k = resultZoom * 0.0962963f + 0.87f;
  if (k > 0.955f) k = 0.955f;
  const float full = w10 * k - w1;
  const int ghostFull = w10 - (3 * FrameW(hudBank, 5)) / 2;
  // a. End-of-match steps: a marker at least at the full bar moves the sequence on.
  const bool atEnd = rivalBarPos >= full || ownBarPos >= full;
  // Painting drives the end of the match. The else allows one step per paint, so state 2 is always
  // painted before state 3 can follow and endTime is taken.
  if (matchState == 2 && atEnd) {
    endTime = matchClock;
    matchState = 3;
  } else if (matchState == 1 && atEnd) {
    matchState = 2;
    if (barOverlay != nullptr) barOverlay->SetAnim(score < opponentScore ? 12 : 11);
  }
  // b. Own target, never beyond the full bar. After the end the leader's runs to the full bar
  // and the other keeps its share of the target: taken from the final score, so that a match
  // decided within one frame (or tied above the target) still reaches the end of its bar.
  auto share = [full](int points) {
    const float t = full * static_cast<float>(points) / RACE_TARGET;
    return t > full ? full : t;
  };
  // A tie after the end goes to the other branch for both players, so each marker stops at its
  // share.
  if (matchState != 0 && opponentScore < score)
    ownBarTarget = full;
  else
    ownBarTarget = share(score);
  // c. The bar.
  const float y = barY + hudBottomOffset;
  Frame(hudBank, g, 10, barX, y);
  Sprite(barOverlay, g, barX, y);
  scoreLightX = static_cast<float>(static_cast<int>(2.0f * barX + ownBarPos));
  if (!isMultiplayer) {
    // d. Race alone, against the ghost.
    if (raceGhost.Length() > 0) {
      // The last entry older than the elapsed time wins, which relies on the ghost's entries being
      // in time order.
      ghostScore = 0;
      for (int i = 0; i < raceGhost.Length(); ++i) {
        if (raceGhost[i].time < elapsed) ghostScore = raceGhost[i].score;
      }
      ghostBarTarget = ghostFull * static_cast<float>(ghostScore) / RACE_TARGET;
      // The ghost is painted first, under the player's marker, and disappears once the match is
      // over.
      if (matchState == 0) Frame(hudBank, g, 1, barX + ghostBarPos, y, static_cast<int>(0x8F555555));
    }
    Frame(hudBank, g, 1, barX + ownBarPos, y);
    if (boostTime > 0.0f) Sprite(boostSprite, g, barX + ownBarPos, y);
    // Racing alone ends here: no rival marker and no result text.
    return;
  }
  // e. Two-player race.
  if (matchState != 0 && score < opponentScore)
    rivalBarTarget = full;
  else
    rivalBarTarget = share(opponentScore);
  // The rival goes first so that the player's own marker stays on top where the two overlap.
  Frame(hudBank, g, 5, barX + rivalBarPos, y);
  Frame(hudBank, g, 1, barX + ownBarPos, y);
  if (boostTime > 0.0f) Sprite(boostSprite, g, barX + ownBarPos, y);
  if (matchState >= 1)
    PulsingText(g, text(resultTextId()), (W + w10) / 2, static_cast<int>(y), 40, matchSeconds);
}

void ExampleGame::paintBattleBar(Graphics* g) {
  const int W = screenWidth();
  const int H = screenHeight();
  const int d = std::abs(score - opponentScore);
  // Half the frame's width, because this bar grows from the middle to either side; h9 is likewise
  // half of the marker.
  const int h11 = static_cast<int>(0.5f * FrameW(hudBank, 11));
  const int h9 = static_cast<int>(0.5f * FrameW(hudBank, 9));
  const float cx = W / 2.0f;
  const float barY = static_cast<float>(H - FrameH(hudBank, 11));
  float k = resultZoom * 0.1481481f + 0.8f;
  if (k > 0.96f) k = 0.96f;
  const float full = h11 * k - h9;
  if (matchState == 2 && ownBarPos >= full) {
    endTime = matchClock;
    matchState = 3;
  } else if (matchState == 1 && ownBarPos >= full) {
    matchState = 2;
  }
  if (matchState == 0) {
    // The lead sets the distance from the centre: 500 points give a fifth of the full way, and
    // 2500 or more give all of it.
    ownBarTarget = full * static_cast<float>(d) / 2500.0f;
    if (ownBarTarget > full) ownBarTarget = full;
  } else {
    // After the end the marker runs to the end of the bar whatever the lead, even on a draw;
    // otherwise the steps above would not be reached.
    ownBarTarget = full;
  }
  const float y = barY + hudBottomOffset;
  Frame(hudBank, g, 11, static_cast<float>(W / 2 - h11), y);
  Sprite(barOverlay, g, static_cast<float>(W / 2 - h11), y);
  Sprite(battleOverlay, g, static_cast<float>(W / 2 - h11), y);
  // ownBarPos is a distance without a sign, so the side is chosen here: left when trailing, right
  // when leading or level.
  if (score < opponentScore) {
    Frame(hudBank, g, 9, cx - ownBarPos, y);
    scoreLightX = static_cast<float>(static_cast<int>(cx - ownBarPos + h9 / 2));
  } else {
    Frame(hudBank, g, 9, cx + ownBarPos, y);
    scoreLightX = static_cast<float>(static_cast<int>(cx + ownBarPos + h9 / 2));
  }
  if (matchState >= 1) {
    const ResultText result = battleResultText();
    PulsingText(g, text(result.textId), result.x, result.y, result.anchor, matchSeconds);
  }
}

// Won, lost or level: the end screen's words for the same result.
int ExampleGame::resultTextId() const {
  if (score > opponentScore) return 316;
  return score < opponentScore ? 317 : 318;
}

// Trailing: text 317 from the bar's left end (anchor LEFT | BOTTOM); otherwise up to its right
// end (RIGHT | BOTTOM), where the marker of a level match stands too: 316 when leading, the
// draw's 318 when level.
ExampleGame::ResultText ExampleGame::battleResultText() const {
  const int W = screenWidth();
  // The same half width and height as in paintBattleBar, so the text meets the bar's ends; change
  // both together.
  const int h11 = static_cast<int>(0.5f * FrameW(hudBank, 11));
  const int y = static_cast<int>(static_cast<float>(screenHeight() - FrameH(hudBank, 11)) + hudBottomOffset);
  if (score < opponentScore) return {317, W / 2 - h11, y, 36};
  return {resultTextId(), W / 2 + h11, y, 40};
}

void ExampleGame::paintTextBox(Graphics* g, int textId) {
  if (g == nullptr) return;
  const int W = screenWidth();
  const int H = screenHeight();
  const int fw = FrameW(hudBank, 29);
  const int fh = FrameH(hudBank, 29);
  GameApp* app = GameApp::Instance();
  // Without an application the text simply gets no upward shift.
  const int shift = app != nullptr ? app->layoutOffsets[1] : 0;
  Frame(hudBank, g, 29, W / 2.0f, H / 2.0f);
  // Moves the origin 50 inside the frame's left edge, and the width of fw - 100 leaves the same
  // margin on the right: a frame of 400 gives a column of 300. The pop below must run even when
  // there is no font.
  g->PushTranslate(static_cast<float>(W / 2 - fw / 2 + 50), static_cast<float>(H / 2 - fh / 2 - shift - 50));
  VUZ::Legacy::Font* font = Small();
  if (font != nullptr) font->DrawTextInBox(g, text(textId).toCharArray(), 0, 0, fw - 100, H, 3, 0, kWhite);
  g->PopTransform();
}
