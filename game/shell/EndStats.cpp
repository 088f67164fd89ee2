/*
 * Shows the result of a finished round or match: books it into records, achievements and score
 * boards, then counts the figures up line by line and offers the replay, menu and scores keys.
 * Init books and sets everything up, Update works out sounds and the verdict, and Paint draws; all
 * three hang on the running time `elapsed`, which the application advances after Update. Because
 * the lines are computed from that time alone, a tap skips the count-up by setting it to
 * kButtonsAt. `newRecord`, settled while booking, steers jingle, line count, verdict and pennant.
 */
#include "game/shell/EndStats.h"

#include <algorithm>
#include <cmath>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/gameplay/Rms.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/managers/GameBoard.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/math/Utils.h"

namespace {

using VUZ::Managers::InputActions;
constexpr float kPi = 3.14159265358979f;
// The best time that stands for no race finished yet; booking compares with it to tell a first
// time from an improved one.
constexpr float kNoTime = 999999.0f;
// ARGB colours travel as signed ints, and 0xFFFFFFFF does not fit one, hence the unsigned literal
// and the cast.
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
// The match chart's label (text 243) is drawn at this scale between the two bars, which keep
// this many pixels clear of it on either side.
constexpr float kChartLabelScale = 0.55f;
constexpr int kChartLabelClearance = 4;
// The chart's plate (interface frame 74) holds its bars: the tallest one's cap keeps this many
// points inside the plate's top edge (its outline and a little air).
constexpr int kChartPlateRim = 4;
// The plate stands this many points above the screen's bottom edge, so that its rim shows whole
// under it on every screen (its frame ends where its rim does).
constexpr int kChartPlateMargin = 4;

// Argument order is start value, end value, start time, current time, end time. The lines keep
// calling it long after t1 and need the result to rest at `to` there.
float Lerp(float from, float to, float t0, float t, float t1) {
  return VUZ::Math::Utils::interpolate(from, to, t0, t, t1);
}

// Null without a desktop, so callers test the result before they post scores.
VUZ::Managers::GameBoard* Board() {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr ? desktop->GetBoard() : nullptr;
}

using shell::Sounds;

void SaveAll(ExampleGame* game) {
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  if (game->achievements != nullptr) game->achievements->Save(true);
}

bool Loaded(VUZ::Legacy::Rarazuv* bank) {
  return bank != nullptr && bank->IsLoaded();
}

// The caller owns the new sprite. It is null while the bank is not loaded, which is why each use
// of these sprites tests for null first.
VUZ::Legacy::Object2D* Sprite(VUZ::Legacy::Rarazuv* bank, int image, int anim) {
  if (!Loaded(bank)) return nullptr;
  auto* sprite = new VUZ::Legacy::Object2D(bank, image, -1);
  sprite->SetAnim(anim);
  return sprite;
}

}  // namespace

// Runs the sine from phase0 over phaseSpan during the given time and holds the end value
// afterwards. A span of pi makes a pulse: amplitude 0.33 gives 0 at the start, 0.33 halfway and 0
// again at the end. A span of pi/2 rises and stays at the amplitude. A duration of zero goes
// straight from the start to the end phase, without a division.
float interpSin(float amplitude, float start, float duration, float time, float phaseSpan, float phase0) {
  float p = 0.0f;
  if (time > start + duration) {
    p = 1.0f;
  } else if (time > start && duration > 0.0f) {
    p = (time - start) / duration;
  }
  return amplitude * std::sin(phase0 + phaseSpan * p);
}

EndStats* EndStats::m_State = nullptr;

// The one instance is created on first use and used again for later rounds, so Init has to reset
// whatever a previous round left in the fields.
EndStats* EndStats::Instance() {
  if (m_State == nullptr) m_State = new EndStats();
  return m_State;
}

// The round's records, victories, achievements and boards (steps 2 and 6-7 of the entry).
void EndStats::Book() {
  ExampleGame* game = ExampleGame::Instance();
  Achievements* ach = game->achievements;
  const int mode = ExampleGame::GAME_MODE;
  const bool match = game->isMultiplayer;
  const float clock = game->elapsed;
  VUZ::Managers::GameBoard* board = Board();
  // Asked before this round's own achievements are booked below, so those do not count towards it
  // here.
  if (ach != nullptr && ach->getEarnedAchievementsCount()) ach->obtain(40);
  if (match) {
    // The winning margin. A draw or a defeat books nothing, and past this point d is at least 1.
    const int d = game->score - game->opponentScore;
    if (d <= 0 || ach == nullptr) return;
    if (mode == ExampleGame::MODE_RACE) {
      if (clock < 60.0f) {
        ach->increase(25, 1);
        ach->obtain(25);
      }
      ach->increase(27, 1);
      ach->obtain(27);
      ach->increase(44, 1);
      if (ach->get(44) >= 20) ach->obtain(44);
      // The margin picks at most one of the two: 5001 and up gives 46, 1 to 99 gives 47, and 100
      // to 5000 gives neither.
      if (d > 5000) {
        ach->obtain(46);
      } else if (d < 100) {
        ach->obtain(47);
      }
    } else if (mode == ExampleGame::MODE_BATTLE) {
      ach->increase(28, 1);
      ach->obtain(28);
      ach->increase(45, 1);
    }
    if (mode == ExampleGame::MODE_RACE || mode == ExampleGame::MODE_BATTLE) {
      // For matches the bestScore field holds the number of victories in the mode, and that
      // running total is what goes to the board.
      ExampleGame::BestRecord& wins = game->versusRecords[mode];
      wins.bestScore += 1;
      if (board != nullptr)
        board->PutScore(mode == ExampleGame::MODE_RACE ? kRaceVictoriesBoard : kBattleVictoriesBoard,
                        static_cast<float>(wins.bestScore), false);
    }
    return;
  }
  ExampleGame::BestRecord& best = game->bestRecords[mode];
  if (mode == ExampleGame::MODE_RACE) {
    // For a race less is better, and an equal time is no record.
    newRecord = best.bestTime > clock;
    if (!newRecord) return;
    // Needs an earlier time to beat, so a first finished race does not earn it. It must run before
    // bestTime is overwritten below.
    if (best.bestTime != kNoTime && ach != nullptr && ach->get(26) == 0) {
      ach->increase(26, 1);
      ach->obtain(26);
    }
    best.bestTime = clock;
    // The race board is lower-is-better while the board keeps the greatest value: its best is
    // forgotten first so that the better (smaller) time is reported.
    if (board != nullptr) {
      if (VUZ::Managers::GameBoard::BoardBdData* data = board->GetBdData(kRaceTimeBoard)) data->value = -1.0f;
      board->PutScore(kRaceTimeBoard, clock, false);
    }
    return;
  }
  // Compares for equality, so the best score must already have been raised to this round's score
  // when the screen opens. A score of 0 is no record.
  newRecord = best.bestScore == game->score && game->score > 0;
  if (mode == ExampleGame::MODE_SURVIVAL && ach != nullptr) ach->increase(43, 1);
}

void EndStats::Init() {
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  const int mode = ExampleGame::GAME_MODE;
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  newRecord = false;
  replayHover = menuHover = scoresHover = 0;
  replayKey.Reset();
  menuKey.Reset();
  scoresKey.Reset();
  keysShown = false;
  if (app != nullptr) app->menuPageNumber = -1;
  elapsed = 0.0f;
  const bool match = game->isMultiplayer;
  if (match && game->score > game->opponentScore && game->achievements != nullptr) {
    // Tests the counter before the 100 are added, to see whether they carry it past a thousand:
    // 950 gives 950 + 100 = 1050 and a battery, while 900 gives exactly 1000 and none.
    if (game->achievements->get(5) % 1000 + 100 > 1000) game->addBatteries(1);
    game->achievements->increase(5, 100);
  }
  SaveAll(game);
  game->newGamePending = true;
  // Everything is silenced before the jingle starts further down; the other way round stopAll
  // would cut the jingle off.
  if (VUZ::Managers::SoundManager* sounds = Sounds()) {
    sounds->stopAll();
    sounds->stopMusic();
  }
  MainMenuState::isMusicPlaying = false;
  // Clears the round's leftover effects before the new record's particles are added below, which
  // would otherwise be wiped too.
  if (game->effHandler != nullptr) game->effHandler->killEffects();
  game->resetInput();
  if (match) {
    // A match has no replay and no scores key. Their empty rectangles, with a height of 0, are the
    // sign by which OnInput and Paint leave them out.
    replayRect = VUZ::Types::DRect();
    scoresRect = VUZ::Types::DRect();
  } else {
    // The keys are 60 by 50 and stand along the bottom edge: replay left, scores in the middle,
    // menu right. On a screen 480 wide the scores key spans 210 to 270 and the menu key 420 to
    // 480.
    replayRect.Set(0, H - 50, 60, H);
    scoresRect.Set(W / 2 - 30, H - 50, W / 2 + 30, H);
  }
  menuRect.Set(W - 60, H - 50, W, H);
  // Sets newRecord, so it has to come after the reset above and before the jingle, the particles
  // and the line count that depend on it.
  Book();
  jingle = newRecord ? SND_END_HIGHSCORE : SND_END_NO_HIGHSCORE;
  if (newRecord && game->effHandler != nullptr)
    game->effHandler->addEffect(new EffParticle(W / 2.0f, H / 2.0f, 6, 150, -1, 3.0f));
  game->playSound(jingle);
  if (mode == ExampleGame::MODE_BLITZ) game->blitzPlayed = true;
  if (mode == ExampleGame::MODE_SURVIVAL) game->survivalPlayed = true;
  if (mode == ExampleGame::MODE_RACE) game->racePlayed = true;
  if (game->achievements != nullptr && game->survivalPlayed && game->blitzPlayed && game->racePlayed &&
      game->zenPlayed && !game->achievements->earned(4))
    game->achievements->obtain(4);
  // Comes after the booking, so the scores just posted are part of what is flushed; the second
  // save then keeps what was booked since the first.
  if (VUZ::Managers::GameBoard* board = Board()) board->Flush();
  SaveAll(game);
  resultChosen = false;
  resultAnim = -1;
  // Frees sprites of an earlier Init that had no Cleanup in between, since the pointers are
  // overwritten next.
  deleteSprites();
  resultSprite = Sprite(game->effectsBank, 13, 3);
  recordSprite = Sprite(game->effectsBank, 13, 7);
  leaderCap = Sprite(game->hudBank, 34, 14);
  trailerCap = Sprite(game->hudBank, 34, 15);
  if (app != nullptr) {
    if (!match) {
      // Indexed by the mode number, so the order of the names must follow the numbering of the
      // modes.
      static const char* const kEvents[] = {"Singleplayer SURVIVAL mode", "Singleplayer BLITZ mode",
                                            "Singleplayer RACE mode", "Singleplayer ZEN mode"};
      if (mode >= 0 && mode < 4) app->Ostrel_EndTimedEvent(kEvents[mode]);
    } else if (!game->matchEventClosed) {
      app->Ostrel_EndTimedEvent("Multiplayer Game");
      game->matchEventClosed = true;
    }
  }
  lineCount = LineCount();
  shell::RequestAd("game_over", "game_over_paid", false);
}

void EndStats::deleteSprites() {
  // Walks over the addresses of the pointers so that each can be set to null after the delete; a
  // repeated call then does nothing.
  for (VUZ::Legacy::Object2D** sprite : {&resultSprite, &recordSprite, &leaderCap, &trailerCap}) {
    delete *sprite;
    *sprite = nullptr;
  }
}

void EndStats::Cleanup() {
  ExampleGame* game = ExampleGame::Instance();
  SaveAll(game);
  game->stopSound(jingle);
  const int mode = ExampleGame::GAME_MODE;
  // The old best is replaced on leaving and not while booking, because the count-up compares with
  // it and shows it for as long as the screen is open.
  if (mode >= 0 && mode < 5) game->prevBestRecords[mode] = game->bestRecords[mode];
  deleteSprites();
}

void EndStats::Pause() {
  host::Log::Infof("EndStats", "CMenuState Pause");
}

void EndStats::Resume() {
  host::Log::Infof("EndStats", "CMenuState Resume");
}

// The number of time slots of 0.6 seconds the count-up takes, which sets when the ticks stop and
// the verdict falls. With 5 the ticks end at 3.0 s and the verdict comes after 3.45 s, with 6 at
// 3.6 s and 4.05 s. It must be kept in step with the line numbers Paint uses.
int EndStats::LineCount() const {
  ExampleGame* game = ExampleGame::Instance();
  const int mode = ExampleGame::GAME_MODE;
  if (mode == ExampleGame::MODE_SURVIVAL || mode == ExampleGame::MODE_ZEN)
    return !newRecord && game->prevBestRecords[mode].bestScore == 0 ? 5 : 6;
  if (mode == ExampleGame::MODE_BLITZ) return 5;
  return 6;
}

// Gives the animation of the result sprite: 5 for a win or a new record, 4 for a defeat or a round
// well behind the best, 6 for a draw or a round close to the best.
int EndStats::ChooseResult() const {
  ExampleGame* game = ExampleGame::Instance();
  const int mode = ExampleGame::GAME_MODE;
  if (game->isMultiplayer) {
    if (game->score > game->opponentScore) return 5;
    return game->score < game->opponentScore ? 4 : 6;
  }
  if (newRecord) return 5;
  const ExampleGame::BestRecord& best = game->bestRecords[mode];
  // Well behind means more than a quarter slower: with a best of 80 s the limit is 5 * 80 / 4 =
  // 100 s.
  if (mode == ExampleGame::MODE_RACE) return game->elapsed > 5.0f * best.bestTime / 4.0f ? 4 : 6;
  // Here the limit is four fifths of the best, in whole numbers: with a best of 1000, 799 gives 4
  // and 800 gives 6.
  return game->score < best.bestScore * 4 / 5 ? 4 : 6;
}

// Where the background's pole comes to rest: beside the panel's centre.
float EndStats::PoleRest() {
  ExampleGame* game = ExampleGame::Instance();
  // Without the bank a width of 60 stands in; on a screen 480 wide the pole then rests at 240 + 60
  // - 7 = 293.
  const int poleWidth = Loaded(game->bgBank) ? game->bgBank->GetFrameWidth(5) : 60;
  return static_cast<float>(shell::ScreenW() / 2 + poleWidth - 7);
}

void EndStats::Update(ExampleApp*, float dt) {
  // The application adds this frame's step to the running time after this update: once that takes
  // it past the keys' moment, the count-up ends with this frame and its paint shows the keys.
  if (elapsed + dt > kButtonsAt) keysAppear();
  ExampleGame* game = ExampleGame::Instance();
  // The background settles: it runs at up to twice its speed until the pole rests within 5
  // pixels of its place.
  poleMoved = false;
  // The distance is tested again before the second step, so the pole is not pushed on once it has
  // arrived. In a frame that moved it, poleMoved keeps Paint from drawing the resting pole as
  // well.
  for (int i = 0; i < 2; ++i) {
    if (std::fabs(std::fabs(game->getPolePos()) - PoleRest()) > 5.0f) {
      game->updateBg(dt, false);
      poleMoved = true;
    }
  }
  if (game->effHandler != nullptr) game->effHandler->updateEffects(dt);
  lineCount = LineCount();
  const int m = static_cast<int>(elapsed * 1000.0f);
  // True in the frames just after a multiple of 0.6 s, when a line has finished counting. The
  // window is two frame times long: at a step of 0.02 s it is 40 ms, so 1.21 s (10 ms past) plays
  // and 1.25 s (50 ms past) does not. The branch below waits for 3.6 s, when the record pennant
  // starts to fly in.
  if (m % 600 < dt * 2000.0f && elapsed > 1.2f && elapsed <= lineCount * 0.6f) {
    game->playSound(SND_JOKER_MAKER);
  } else if (newRecord && m % 600 < dt * 1000.0f && elapsed > 3.6f && elapsed <= 4.2f) {
    game->playSound(SND_START);
  }
  // The verdict falls 0.15 s before the slot after the last line ends. The flag makes it a single
  // choice, so the animation is not restarted in later frames.
  if (elapsed > (lineCount + 1) * 0.6f - 0.15f && !resultChosen) {
    resultAnim = ChooseResult();
    if (resultSprite != nullptr) resultSprite->SetAnim(resultAnim);
    resultChosen = true;
  }
  if (resultSprite != nullptr) resultSprite->Update(dt / 2.0f);
  if (recordSprite != nullptr) recordSprite->Update(dt / 2.0f);
  if (game->isMultiplayer) {
    game->EndStats_Multiplayer();
    // The chart is painted only once the verdict has fallen, so its caps start to move no earlier.
    if (resultChosen) {
      if (leaderCap != nullptr) leaderCap->Update(dt / 2.0f);
      if (trailerCap != nullptr) trailerCap->Update(dt / 2.0f);
    }
  }
  if (game->achievements != nullptr) game->achievements->Update(dt);
}

// Answers true only on the call that makes the keys appear. OnInput uses that to drop the event
// that arrives at this moment.
bool EndStats::keysAppear() {
  if (keysShown) return false;
  keysShown = true;
  // Keys now lie where the count-up showed none: a finger resting there acts on nothing of them.
  if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) desktop->RetireTouches();
  return true;
}

void EndStats::OnInput(VUZ::GUI::Types::InputInfo& info) {
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  const int action = info.action;
  if (elapsed < kButtonsAt) {
    // Only letting go skips the count-up. The event ends here, so the same tap cannot also press a
    // key that has just appeared under it.
    if (action == InputActions::IA_RELEASED) {
      elapsed = kButtonsAt;
      keysAppear();
    }
    return;
  }
  // The count-up ended since the frame was updated (its step took the running time exactly to the
  // keys' moment): the keys appear under this touch's finger too, which went down before them.
  if (keysAppear()) return;
  // All three keys are fed every event that gets this far, before any of them is acted on, so that
  // each can follow a finger that slides onto or off it.
  const bool replayActs =
      replayKey.Feed(info, replayRect.GetHeight() > 0 && replayRect.Contains(info.x, info.y));
  const bool menuActs = menuKey.Feed(info, menuRect.Contains(info.x, info.y));
  const bool scoresActs = scoresKey.Feed(
      info, !game->isMultiplayer && scoresRect.GetHeight() > 0 && scoresRect.Contains(info.x, info.y));
  // Kept as 0 or 1 because Paint adds it to a frame number to pick the lit picture of the key.
  replayHover = replayKey.IsHeld() ? 1 : 0;
  menuHover = menuKey.IsHeld() ? 1 : 0;
  scoresHover = scoresKey.IsHeld() ? 1 : 0;
  if (action == InputActions::IA_PRESSED || action == InputActions::IA_MOVED ||
      action == InputActions::IA_LONG_PRESS || action == InputActions::IA_DOUBLE_TAP) {
    return;
  }
  if (app == nullptr) return;
  const bool released = action == InputActions::IA_RELEASED;
  if (menuActs) {
    toMenu(app);
  } else if (replayActs) {
    if (game->isMultiplayer) game->sendNetMsg(9, 0);
    shell::Click();
    game->newGamePending = true;
    game->resetGame();
    game->gamePhase = ExampleGame::PHASE_INTRO;
    app->ChangeState(game);
    app->menuPageNumber = 23;
  } else if (scoresActs) {
    shell::Click();
    // With the board active the menu opens on its page 21, set to the mode just played; otherwise
    // it opens on page 7.
    if (shell::BoardActive()) {
      MainMenuState::introPage = 21;
      MainMenuState::Instance()->leaderboardMode = ExampleGame::GAME_MODE;
      app->ChangeState(MainMenuState::Instance());
      app->menuPageNumber = 0;
    } else {
      MainMenuState::introPage = 7;
      app->ChangeState(MainMenuState::Instance());
    }
  }
  // Done after the state change as well, so that nothing of this touch stays behind in the game's
  // input.
  if (released) game->resetInput();
}

// The device's back key: while the count-up runs it skips it, as a tap does; then it is the menu
// key.
void EndStats::OnBackKey() {
  ExampleApp* app = shell::App();
  if (elapsed < kButtonsAt) {
    elapsed = kButtonsAt;
    keysAppear();
    return;
  }
  replayHover = 0;
  if (app == nullptr) return;
  toMenu(app);
  ExampleGame::Instance()->resetInput();
}

// The menu key: after a match the lobby (the match closed), after a round alone the menu's home
// page.
void EndStats::toMenu(ExampleApp* app) {
  ExampleGame* game = ExampleGame::Instance();
  shell::Click();
  if (game->isMultiplayer) {
    // The message needs the open connection, so it goes out before the connection is closed and
    // released.
    game->sendNetMsg(11, 0);
    VUZ::NetworkEnet::Network::CloseConnection();
    VUZ::NetworkEnet::Network::Release();
    VUZ::Managers::SoundManager* sounds = Sounds();
    // Init stopped the music, so it is started again for the lobby, provided the player has music
    // on; the flag records that it runs.
    if (sounds != nullptr && sounds->m_bMusicEnabled) {
      MainMenuState::isMusicPlaying = true;
      sounds->playMusic("gamebg.mp3", 99);
    }
    app->ChangeState(Multiplayer::Instance());
  } else {
    MainMenuState::introPage = 0;
    app->ChangeState(MainMenuState::Instance());
    app->menuPageNumber = 0;
  }
}

// --- Painting ----------------------------------------------------------------------------------------

void EndStats::PaintLine(VUZ::Legacy::Graphics* g, int textId, int value, int value2, int line) {
  ExampleApp* app = shell::App();
  VUZ::Legacy::Font* font = app != nullptr ? app->largeFont : nullptr;
  const float t = elapsed;
  const float k0 = line * 0.6f;
  const float k1 = (line + 1) * 0.6f;
  if (font == nullptr || t <= k0) return;
  ExampleGame* game = ExampleGame::Instance();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  const int y = H / 2 - 90 + 30 * line;
  const int v = static_cast<int>(Lerp(0.0f, static_cast<float>(value), k0, t, k1));
  // A negative second value means the line has one figure; -1 is passed on as the mark for that.
  const int v2 = value2 >= 0 ? static_cast<int>(Lerp(0.0f, static_cast<float>(value2), k0, t, k1)) : -1;
  const VUZ::Types::String label = shell::Text(textId);
  const int alpha = static_cast<int>(Lerp(0.0f, 255.0f, k0, t, k1));
  const int colourA = (alpha << 24) | 0x00FFFFFF;
  // The label drops in from double size during the first 0.3 s.
  const float s1 = t > k0 + 0.3f ? 0.75f : Lerp(2.0f, 0.66f, k0, t, k0 + 0.3f);
  // Once the count ends, the figure swells from 0.75 to 1.08 and back within 0.3 s, while a second
  // copy swells to 2.25 and fades out. Before that both copies have the same size and coincide;
  // afterwards flash stays at 0 and the copy is invisible.
  const float s2 = 0.75f + interpSin(0.33f, k1, 0.3f, t, kPi, 0.0f);
  const float s3 = 0.75f + interpSin(1.5f, k1, 0.3f, t, kPi, 0.0f);
  const int flash = 255 - static_cast<int>(interpSin(255.0f, k1, 0.3f, t, kPi / 2.0f, 0.0f));
  auto withAlpha = [](int colour, int a) { return (a << 24) | (colour & 0x00FFFFFF); };
  VUZ::Types::String text;
  // One figure, a pair, or minutes and seconds such as 2:05. The score pair of a match stays empty
  // here because its halves are drawn separately below, each in its side's colour.
  if (value2 < 0) {
    text.Printf("%d", v);
  } else if ((textId == 243 || textId == 245) && !game->isMultiplayer) {
    text.Printf("%d - %d", v, v2);
  } else if (textId != 245) {
    text.Printf("%i:%02i", v, v2);
  }
  if (textId == 228) {
    // The pennant shrinks within 0.3 s but flies from the middle to the upper left, and spins
    // almost three turns, over the full slot. It ignores the values, so callers pass -1 for both.
    const float s = Lerp(3.5f, 0.85f, k0, t, k0 + 0.3f);
    const float angle = Lerp(-6.0f * kPi, -kPi / 10.0f, k0, t, k1);
    const float x = Lerp(W / 2.0f, W / 4.0f, k0, t, k1);
    const float yy = Lerp(H / 2.0f, H / 6.0f, k0, t, k1);
    g->PushTransform(x, yy, s, s, angle);
    if (Loaded(game->hudBank)) game->hudBank->PaintFrame(g, 30, 0, 0, 0, colourA);
    font->DrawStringS(g, label, 0, 0, 3, s, colourA);
    g->PopTransform();
    return;
  }
  if (textId == 245 && game->isMultiplayer) {
    VUZ::Types::String own;
    VUZ::Types::String other;
    own.Printf("%d", v);
    other.Printf("%d", v2);
    // The widths include the pulse, so the numbers make room as they swell. Half of wA is left on
    // both sides of the dash and the whole stays centred: with W 480, wA 60 and wB 40 the centres
    // are 190, 250 and 300, and the row spans 160 to 320.
    const int wA = static_cast<int>(font->GetStringWidth(own.toCharArray()) * s2);
    const int wB = static_cast<int>(font->GetStringWidth(other.toCharArray()) * s2);
    font->DrawStringS(g, own, (W - (wA + wB)) / 2, y, 3, s2, static_cast<int>(0xFF6666FFu));
    font->DrawStringS(g, own, (W - (wA + wB)) / 2, y, 3, s3, withAlpha(0x6666FF, flash));
    font->DrawStringS(g, "-", (W + wA - wB) / 2, y, 3, s2, kWhite);
    font->DrawStringS(g, other, W / 2 + wA, y, 3, s2, static_cast<int>(0xFFFF6666u));
    font->DrawStringS(g, other, W / 2 + wA, y, 3, s3, withAlpha(0xFF6666, flash));
    return;
  }
  if (textId == 245) {
    font->DrawStringS(g, text, W / 2, y, 3, s2 + 0.2f, static_cast<int>(0xFFFEE805u));
    font->DrawStringS(g, text, W / 2, y, 3, s3 + 0.2f, withAlpha(0xFEE805, flash));
    return;
  }
  if (textId == 316 || textId == 317 || textId == 318) {
    font->DrawStringS(g, label, W / 2, y, 3, s2 + 0.2f, kWhite);
    return;
  }
  const int iw =
      Loaded(game->hudBank) ? static_cast<int>(game->hudBank->GetFrameWidth(29) * 0.8f) : W * 3 / 5;
  // The font was found through app, so app is not null here. The inset moves label and figure
  // inwards by half its size each: with W 480, iw 288 and no inset they stand at 96 and 384.
  const int inset = app->layoutOffsets[0];
  font->DrawStringS(g, label, (W + inset - iw) / 2, y, 4 | 2, s1, colourA);
  // The transform's origin lies on the figure's right edge, so the pulse scales it about that
  // point and the column stays aligned.
  g->PushTransform(static_cast<float>((W + iw - inset) / 2), static_cast<float>(y), s2, s2, 0.0f);
  font->DrawStringS(g, text, 0, 0, 8 | 2, 1.0f, kWhite);
  g->PopTransform();
}

void EndStats::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  replayHover = replayHover != 0 && replayKey.IsHeld() ? 1 : 0;
  menuHover = menuHover != 0 && menuKey.IsHeld() ? 1 : 0;
  scoresHover = scoresHover != 0 && scoresKey.IsHeld() ? 1 : 0;
  ExampleGame* game = ExampleGame::Instance();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  const float t = elapsed;
  const int mode = ExampleGame::GAME_MODE;
  const bool match = game->isMultiplayer;
  game->PaintBg(g, 1.0f, 1.0f);
  // A black veil of 40 percent (0x66 of 0xFF) that sets the results off from the background; what
  // is painted after it stays bright.
  g->FillRect(0, 0, W, H, static_cast<int>(0x66000000u));
  VUZ::Legacy::Rarazuv* bg = Loaded(game->bgBank) ? game->bgBank : nullptr;
  // The resting pole over the veil, with the record pennant on a new record; drawn where the
  // background draws its pole, which it covers.
  if (!poleMoved && bg != nullptr)
    bg->PaintFrame(g, newRecord ? 28 : 5, POLLW - static_cast<int>(std::fabs(game->getPolePos())), 0, 0);
  // The panel's entrance takes 0.3 s: it fades in, makes a quarter turn and shrinks to size, well
  // before the first line starts at 0.6 s.
  const float a0 = Lerp(0.0f, 255.0f, 0.0f, t, 0.3f);
  const float angle = Lerp(kPi / 2.0f, 0.0f, 0.0f, t, 0.3f);
  const float s = Lerp(1.36f, 0.94f, 0.0f, t, 0.3f);
  VUZ::Legacy::Rarazuv* hud = Loaded(game->hudBank) ? game->hudBank : nullptr;
  const int px = hud != nullptr ? W / 2 - hud->GetFramePosX(29) + hud->GetFrameWidth(29) : W / 2;
  const int py = hud != nullptr ? H / 2 - hud->GetFramePosY(29) : H / 2;
  VUZ::Legacy::Rarazuv* fx = Loaded(game->effectsBank) ? game->effectsBank : nullptr;
  const int rosetteY = fx != nullptr ? py + fx->GetFrameHeight(48) / 4 : py;
  // Painted before the panel so that it lies behind it, and held back until the panel has arrived.
  if (t > 0.3f) {
    if (fx != nullptr) fx->PaintFrame(g, 48, px, rosetteY, 0);
    if (newRecord && resultChosen && resultAnim == 5 && recordSprite != nullptr)
      recordSprite->Paint(g, static_cast<float>(px), static_cast<float>(py), -1);
  }
  // At rest the panel is drawn at 0.91 by 0.87 and keeps a slight tilt of about 3.6 degrees.
  g->PushTransform(W / 2.0f, H / 2.0f + 2.0f, s - 0.03f, s - 0.07f, angle + 0.06283186f);
  if (hud != nullptr) {
    hud->PaintFrame(g, 29, 0, 0, 0, (static_cast<int>(a0) << 24) | 0x00FFFFFF);
  } else {
    // Without the interface bank a plain plate of 60 by 70 percent of the screen, centred on the
    // transform's origin, keeps the text readable.
    g->FillRect(-W * 3 / 10, -H * 7 / 20, W * 3 / 5, H * 7 / 10,
                (static_cast<int>(a0 * 0.8f) << 24) | 0x00203050);
  }
  g->PopTransform();
  if (t > 0.3f) {
    if (resultSprite != nullptr) resultSprite->Paint(g, static_cast<float>(px), static_cast<float>(py), -1);
    if (fx != nullptr) fx->PaintFrame(g, 62, px, rosetteY, 0);
  }
  // Slot 6 starts at 3.6 s, the moment Update plays the record's sound.
  if (newRecord) PaintLine(g, 228, -1, -1, 6);
  const int score = game->score;
  const int birds = game->achievements != nullptr ? game->achievements->get(49) : 0;
  const int chain = game->achievements != nullptr ? game->achievements->get(50) : 0;
  const float clock = game->elapsed;
  // Whole minutes and the seconds left over: 125.7 s gives 2 and 5, shown as 2:05.
  const int minutes = static_cast<int>(clock / 60.0f);
  const int seconds = static_cast<int>(clock - minutes * 60.0f);
  const ExampleGame::BestRecord& best = game->bestRecords[mode < 0 || mode > 4 ? 0 : mode];
  const ExampleGame::BestRecord& prev = game->prevBestRecords[mode < 0 || mode > 4 ? 0 : mode];
  // After a new record the line shows the previous best, and stays away if there was none;
  // otherwise it shows the best that still stands.
  auto recordLine = [&](int line) {
    if (newRecord) {
      if (prev.bestScore >= 1) PaintLine(g, 321, prev.bestScore, -1, line);
    } else {
      PaintLine(g, 247, best.bestScore, -1, line);
    }
  };
  const int result = game->resultTextId();
  // Against a bot the own clock is the race's time; against another player it is the later of the
  // clock and raceFinishTime.
  const float raceTime = Multiplayer::IsBotGame() ? clock : std::fmax(clock, game->raceFinishTime);
  const int raceMin = static_cast<int>(raceTime / 60.0f);
  const int raceSec = static_cast<int>(raceTime - raceMin * 60.0f);
  if (match && resultChosen && (mode == ExampleGame::MODE_RACE || mode == ExampleGame::MODE_BATTLE))
    PaintChart(g);
  if (mode == ExampleGame::MODE_SURVIVAL || mode == ExampleGame::MODE_ZEN) {
    PaintLine(g, 245, score, -1, 1);
    PaintLine(g, 244, minutes, seconds, 2);
    PaintLine(g, 243, birds, -1, 3);
    PaintLine(g, 248, chain, -1, 4);
    recordLine(5);
  } else if (mode == ExampleGame::MODE_BLITZ) {
    PaintLine(g, 245, score, -1, 1);
    PaintLine(g, 243, birds, -1, 2);
    PaintLine(g, 248, chain, -1, 3);
    recordLine(4);
  } else if (mode == ExampleGame::MODE_RACE && !match) {
    PaintLine(g, 245, score, -1, 2);
    PaintLine(g, 243, birds, -1, 3);
    PaintLine(g, 244, raceMin, raceSec, 4);
  } else if (mode == ExampleGame::MODE_RACE) {
    PaintLine(g, result, -1, -1, 1);
    PaintLine(g, 245, score, game->opponentScore, 2);
    PaintLine(g, 244, raceMin, raceSec, 3);
  } else {
    PaintLine(g, result, -1, -1, 1);
    PaintLine(g, 245, score, game->opponentScore, 2);
  }
  if (keysShown && bg != nullptr) {
    if (replayRect.GetHeight() > 0) bg->PaintFrame(g, 12 + replayHover, 40, H, 0);
    bg->PaintFrame(g, 14 + menuHover, W, H, 0);
    if (scoresRect.GetHeight() > 0)
      bg->PaintFrame(g, (shell::BoardActive() ? 21 : 23) + scoresHover, (W + 60) / 2, H, 0);
  }
  // Effects and achievement notices come last so that they lie over the panel, the chart and the
  // keys.
  if (game->effHandler != nullptr) game->effHandler->renderFrontEffects(g);
  if (game->achievements != nullptr) game->achievements->RenderGameCenterAchievements(g);
}

// The two bars of a match: the round's birds of each side, the taller one capped by the leader's
// cap, over the chart's base at the bottom centre.
void EndStats::PaintChart(VUZ::Legacy::Graphics* g) {
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  VUZ::Legacy::Rarazuv* hud = Loaded(game->hudBank) ? game->hudBank : nullptr;
  VUZ::Legacy::Font* font = app != nullptr ? app->largeFont : nullptr;
  if (hud == nullptr || font == nullptr) return;
  const int W = shell::ScreenW();
  const ChartBars bars = Chart();
  hud->PaintFrame(g, 74, W / 2, bars.plateBottom, 0);
  font->DrawStringS(g, shell::Text(243), W / 2, bars.labelTop, 16 | 1, kChartLabelScale, kWhite);
  const bool won = game->score > game->opponentScore;
  auto bar = [&](int value, int x, int body, int number, int colour, bool badge) {
    // The height is the value's share of the larger one: with room 120 and values 30 and 40 the
    // bars rise 90 and 120. When neither side has any, the test avoids a division by zero and both
    // stay at the base.
    int y = bars.top > 0 ? bars.base - bars.room * value / bars.top : bars.base;
    // The body picture keeps its full height and is only shifted, so the clip cuts off what hangs
    // below the base. It is lifted at once, since the foot, the cap and the texts reach outside
    // it.
    g->SetClip(0, 0, W, bars.base);
    hud->PaintFrame(g, body, x, y, 0);
    g->SetDefaultClip();
    hud->PaintFrame(g, 85, x, bars.base, 0);
    // In a tie both bars count as leading and get the leader's cap; with no birds on either side
    // both get the other one.
    const bool leads = value == bars.top && bars.top > 0;
    VUZ::Legacy::Object2D* cap = leads ? leaderCap : trailerCap;
    y -= hud->GetFrameHeight(leads ? 72 : 82) / 2;
    if (cap != nullptr) cap->Paint(g, static_cast<float>(x), static_cast<float>(y), -1);
    VUZ::Types::String text;
    text.Printf("%d", number);
    font->DrawStringS(g, text, x, bars.base, 16 | 1, 0.55f, colour);
    if (!badge) return;
    // Half the number's drawn width plus half the badge's, so the badge begins where the number
    // ends: 40 and 24 give 32.
    const int d =
        static_cast<int>((font->GetStringWidth(text.toCharArray()) * 0.55f + hud->GetFrameWidth(73)) / 2.0f);
    hud->PaintFrame(g, 73, x + d, bars.base, 0);
    font->DrawStringS(g, "+100", x + d, bars.base, 3, 0.45f, kWhite);
  };
  // The winner's bar keeps its full height, but its number leaves out the 100 that the badge
  // shows: a total of 130 reads 30 with +100 beside it.
  bar(bars.own, bars.ownX, 83, won ? bars.own - 100 : bars.own, static_cast<int>(0xFF6666FFu), won);
  bar(bars.opp, bars.oppX, 84, bars.opp, static_cast<int>(0xFFFF6666u), false);
}

// Only measures and draws nothing. Without the bank or the font the sizes count as 0, so there is
// still a result.
EndStats::ChartBars EndStats::Chart() const {
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  VUZ::Legacy::Rarazuv* hud = Loaded(game->hudBank) ? game->hudBank : nullptr;
  VUZ::Legacy::Font* font = app != nullptr ? app->largeFont : nullptr;
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  auto height = [hud](int frame) { return hud != nullptr ? hud->GetFrameHeight(frame) : 0; };
  auto width = [hud](int frame) { return hud != nullptr ? hud->GetFrameWidth(frame) : 0; };
  ChartBars bars;
  bars.plateBottom = H - kChartPlateMargin;
  // The base lies 30 percent up the plate and the label's top 80 percent: with H 320 and a plate
  // 100 high the bottom is 316, the base 286 and the label 236.
  bars.base = bars.plateBottom - static_cast<int>(height(74) * 0.3f);
  bars.labelTop = bars.plateBottom - static_cast<int>(height(74) * 0.8f);
  // The bars stand the label's drawn width apart, and a little more, so neither they nor the caps
  // on them (which reach past a bar's sides) cover it however tall they grow.
  const int labelWidth =
      static_cast<int>((font != nullptr ? font->GetStringWidth(243) : 0) * kChartLabelScale + 0.5f);
  // The widest cap over the narrowest bar. A cap sticks out by half of this on each side, and two
  // caps face the label, so adding it once to the gap covers both.
  const int capOverhang = std::max(0, std::max(width(72), width(82)) - std::min(width(83), width(84)));
  const int gap = labelWidth + 2 * kChartLabelClearance + capOverhang;
  bars.own = game->achievements != nullptr ? game->achievements->get(49) : 0;
  // Against a bot 100 is added to the opponent's count, and so to the bar's height and its number.
  bars.opp = game->opponentBirds + (Multiplayer::IsBotGame() ? 100 : 0);
  bars.top = bars.own > bars.opp ? bars.own : bars.opp;
  // The bars rise from the plate's foot towards the screen's middle, but never out of the plate:
  // the leader's cap (frame 72, the taller cap) ends kChartPlateRim points under its top edge.
  const int plateTop = bars.plateBottom - height(74) + kChartPlateRim;
  // With H 320, the base at 286, a plate 100 high and a cap of 20, the plate is the tighter limit:
  // 286 - 220 - 20 = 46. Without the bank the result would be below zero, and 0 keeps the bars
  // flat.
  bars.room = std::max(0, std::min(bars.base - H / 2, bars.base - plateTop) - height(72));
  // These are the centres of the bars, whose inner edges lie half the gap from the middle: W 480,
  // gap 80 and width 30 give 185 and 295, with the edges at 200 and 280.
  bars.ownX = (W - gap - width(83)) / 2;
  bars.oppX = (W + gap + width(84)) / 2;
  return bars;
}
