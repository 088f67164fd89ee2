// ExampleGame: the round's flow. Init prepares a round or continues a paused one; Update runs
// one frame (input hand-over, chains and taps, the intro, new-row transitions, battery refills,
// scrolling, recycling and removal of birds, freezes, regions, survival drain, the end rules of
// every mode); Cleanup, Pause and Resume are the screen hooks.
#include <cmath>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/EggObj.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/ThemePictures.h"
#include "game/gameplay/Tutorial.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "vuz/common/TPlatform.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/GameBoard.h"
#include "vuz/managers/InputManager.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/math/Rand.h"

using VUZ::Math::Rand;

namespace {

// The order matters: startRowMusic takes index 0 for three rows, 1 for four and 2 for five or
// more.
constexpr const char* kMusicFiles[3] = {"easy_loop.mp3", "medium_loop.mp3", "hard_loop.mp3"};
constexpr float kPi = 3.14159265358979f;

VUZ::Managers::SoundManager* Sounds() {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr ? desktop->GetSoundManager() : nullptr;
}

// Low-end devices play one tune through playMusic and do not use the preloaded players, so
// starting, stopping and changing music all ask this first.
bool LowEnd() {
  GameApp* app = GameApp::Instance();
  return app != nullptr && app->lowEndDevice;
}

// Moves a sprite player's animation on (nothing when the player was not made: no art loaded).
void Advance(VUZ::Legacy::Object2D* player, float seconds) {
  if (player != nullptr) player->Update(seconds);
}

// A straight line from from to to while t runs from 0 to 1, held at the ends outside that range.
// Ramp(1, 255, 0.5) gives 128.
float Ramp(float from, float to, float t) {
  if (t <= 0.0f) return from;
  if (t >= 1.0f) return to;
  return from + (to - from) * t;
}

}  // namespace

// --- Music --------------------------------------------------------------------------------------

void ExampleGame::startRowMusic() {
  VUZ::Managers::SoundManager* sm = Sounds();
  if (sm == nullptr || !sm->m_bMusicEnabled) return;
  const int i = NUM_OF_SLIDERS >= 5 ? 2 : (NUM_OF_SLIDERS == 4 ? 1 : 0);
  // A player that Init has not loaded is null, and then no music starts.
  if (musicPlayers[i] != nullptr) sm->PlayMusicPreloaded(musicPlayers[i], 99);
}

void ExampleGame::stopRowMusic(bool release) {
  VUZ::Managers::SoundManager* sm = Sounds();
  if (sm == nullptr) return;
  // All the players are stopped, not just the one for the present row count, because the count may
  // have changed since the music was started.
  for (void*& player : musicPlayers) {
    if (player != nullptr) sm->stopMusicDealloc(player, release);
  }
}

// --- Init -----------------------------------------------------------------------------------------

void ExampleGame::initInterface() {
  lowEnergySoundOn = false;
  // Makes the player if it is missing but sets the animation either way, so calling it again only
  // switches the animation.
  auto make = [this](VUZ::Legacy::Object2D*& player, int anim) {
    if (player == nullptr && hudBank != nullptr)
      player = new VUZ::Legacy::Object2D(hudBank, hudBank->GetImage(), 0);
    if (player != nullptr) player->SetAnim(anim);
  };
  // The outer test leaves an existing energy bar's animation running, whereas barOverlay is set
  // anew because its animation depends on the mode.
  if (energyBarSprite == nullptr) make(energyBarSprite, 0);
  if (energyTipSprite == nullptr) make(energyTipSprite, 1);
  if (GAME_MODE == MODE_RACE) make(boostSprite, 8);
  make(barOverlay, 10);
  if (isMultiplayer) {
    readySent = false;
    VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
    VUZ::Legacy::TextureManager* textures = desktop != nullptr ? desktop->GetTextureManager() : nullptr;
    const int splash = GAME_MODE == MODE_BATTLE ? theme::kBattleSplash : theme::kRaceSplash;
    if (GAME_MODE == MODE_BATTLE) {
      // In a battle this replaces animation 10, set just above, on the same player.
      make(barOverlay, 11);
      make(battleOverlay, 12);
    }
    if (textures != nullptr) {
      textures->LoadTextureIfNotAlready(splash);
      splashImage = textures->GetImage(splash);
    }
  }
  // A solo round has nobody to wait for. In a match, updateIntro holds the round until
  // roundStarted becomes true.
  roundStarted = !isMultiplayer;
  readySent = false;
  // State 0 means the match is still being played: updateCards, updateBg and the heartbeat run
  // only in it.
  matchState = 0;
  linkState = 0;
  ownPauseState = 0;
  ownEndSent = false;
  peerEndReceived = false;
  endTime = 0.0f;
  resultZoom = 0.0f;
  matchClock = 0.0f;
  heartbeatTime = 0.0f;
}

// Sizes the board, deals it when a new game is pending, resets the interface and then lays out the
// intro or the tutorial, which override the sizes set first. The later parts use the row count and
// mode settled by the earlier ones, so the order has to stay.
void ExampleGame::Init() {
  // Coming back from a pause uses up the flag and leaves the board, clock and music untouched.
  if (resumePending) {
    resumePending = false;
    return;
  }
  createStandingEffects();
  // The survival drain begins 3 seconds after timeAfterBattery, so -3 lets it begin as soon as the
  // clock of a new round moves.
  timeAfterBattery = -3.0f;
  resetInput();
  tapHandled = false;
  rowGap = 2;
  setBoardSize(NUM_OF_SLIDERS, NUM_OF_CARDS);
  // The height left after 60 pixels and the row gaps is shared in whole pixels: 320 with three
  // rows gives (320 - 60 - 6) / 3 = 84.
  cardHeight = static_cast<float>((screenHeight() - 60 - 2 * NUM_OF_SLIDERS) / NUM_OF_SLIDERS);
  if (newGamePending && GAME_MODE == MODE_SURVIVAL) {
    // The level is held within 0 to 7 before it is used as an index; survivalLevel itself is not
    // changed.
    const int level = survivalLevel < 0 ? 0 : (survivalLevel > 7 ? 7 : survivalLevel);
    setBoardSize(surviveLevel[level].rows, surviveLevel[level].colours);
  }
  // The table is indexed by the row count less 3, so the board must have three to five rows here.
  // Five rows take 84 by 50.
  static const float kSizes[3][2] = {{108.0f, 64.0f}, {98.0f, 58.0f}, {84.0f, 50.0f}};
  applyCardSize(kSizes[NUM_OF_SLIDERS - 3][0], kSizes[NUM_OF_SLIDERS - 3][1]);
  boardTop = layoutTop(cardHeight);
  setCardsRealProb();
  generateCardIds(true);

  if (newGamePending) {
    newGamePending = false;
    // The round's state is reset before the deal, and rowCards() is read after the board size is
    // final, so the rows are filled for the size in use.
    resetGame();
    regenerateBonusPiece();
    effHandler->killEffects();
    for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
      TSlide& s = slides[r];
      s.cardCount = rowCards();
      s.scroll = 0.0f;
      s.spare = 0.0f;
      s.frozen = false;
      s.frost = 0.0f;
      s.freezeLeft = 0.0f;
      s.height = cardHeight;
      for (int c = 0; c < s.cardCount; ++c) genNextCard(r, c);
    }
  }

  initInterface();

  if (gamePhase == PHASE_INTRO) {
    introBackAlpha = 1.0f;
    introFaceAlpha = 1.0f;
    hudTopOffset = -60.0f;
    hudBottomOffset = 40.0f;
    // The intro begins at the three-row size of 108 by 64, and updateTransitionUp brings it down
    // to these targets. That step only lowers values, so a target above the starting size would
    // not be reached.
    cardWidthTarget = cardsW[NUM_OF_SLIDERS - 3];
    cardHeightTarget = cardsH[NUM_OF_SLIDERS - 3];
    boardTopTarget = layoutTop(cardHeight);
    cardWidth = 108.0f;
    cardHeight = 64.0f;
    // Centres three rows of 66 in the height left after the 60 pixels, then adds 32: for 320 that
    // is (260 - 198) / 2 = 31, so the board starts at 63. The cast keeps it on a whole pixel.
    boardTop = 32.0f + static_cast<float>(static_cast<int>((screenHeight() - 60 - (rowGap + 64) * 3) / 2));
    for (int r = 0; r < MAX_ROWS; ++r) {
      // Rows beyond the present count are prepared too, since a later step may bring them into
      // play. A rowLength of 0 tells Update not to wrap the scroll until the length has been
      // summed.
      slides[r].scroll = 500.0f;
      slides[r].rowLength = 0.0f;
    }
    if (VUZ::Managers::SoundManager* sm = Sounds()) {
      sm->stopMusic();
      if (LowEnd()) {
        sm->playMusic(VUZ::Types::String("easy_loop.mp3"), 99);
      } else {
        for (int i = 0; i < 3; ++i) {
          // Only missing players are loaded, so later rounds reuse those of the first.
          if (musicPlayers[i] == nullptr) {
            musicPlayers[i] = sm->LoadingMusic(const_cast<char*>(kMusicFiles[i]), 64);
          }
        }
        startRowMusic();
      }
    }
  }
  if (gamePhase == PHASE_TUTORIAL) {
    // The tutorial has a fixed board of three rows and three colours in zen mode, whatever was
    // chosen before. The mode is changed ahead of the per-mode resets further down, so they act on
    // the zen entries.
    NUM_OF_SLIDERS = 3;
    NUM_OF_CARDS = 3;
    regenerateBonusPiece();
    GAME_MODE = MODE_ZEN;
    cardWidth = 108.0f;
    cardHeight = 64.0f;
    boardTop = 32.0f + static_cast<float>(static_cast<int>((screenHeight() - 60 - (rowGap + 64) * 3) / 2));
    // The tutorial's board keeps this size: the transition step must not shrink it toward the
    // targets of an earlier round (or toward nothing, before any round was played).
    cardWidthTarget = cardWidth;
    cardHeightTarget = cardHeight;
    boardTopTarget = boardTop;
    if (tutorial == nullptr) tutorial = new TutorialObj();
    tutorial->init();
    tutorial->generateCardIds(true);
    for (int r = 0; r < MAX_ROWS; ++r) {
      slides[r].scroll = 500.0f;
      slides[r].rowLength = 0.0f;
    }
    resetInput();
    if (VUZ::Managers::SoundManager* sm = Sounds()) {
      sm->stopMusic();
      sm->playMusic(VUZ::Types::String("easy_loop.mp3"), 99);
    }
  }

  musicChangeTime = 0.0f;
  musicChangePending = false;
  prevBestRecords[GAME_MODE].bestScore = -1;
  zenStopDialog = false;
  leftKeyHeld = false;
  rightKeyHeld = false;
  wireSoundOn = false;
  if (GAME_MODE == MODE_RACE) raceTrace.clear();
  ownBarTarget = ownBarPos = rivalBarPos = rivalBarTarget = ghostBarPos = 0.0f;
  ghostScore = 0;
  boostTime = -1.0f;
  matchClock = 0.0f;

  // The round's achievement counters start over: 37 gathers time at multiplier 4 and 29 time at
  // low energy, while entry 1 must still read 1 when a survival round passes 180 seconds.
  achievements->set(38, 0);
  achievements->set(29, 0);
  achievements->set(30, 0);
  achievements->set(37, 0);
  achievements->set(1, 1);
  achievements->set(0, 1);
  achievements->set(2, 1);
  achievements->set(42, 1);

  if (isMultiplayer) {
    if (GameApp* app = GameApp::Instance()) {
      // EndMatchEvent closes this event by name, so the two strings have to stay the same.
      app->LogTimedEvent("Multiplayer Game");
      const int type = VUZ::NetworkEnet::Network::GetConnectionType();
      app->LogEvent("Multiplayer Connection Type", type == 3 ? "Online" : (type == 2 ? "WiFi" : "Bluetooth"),
                    "Connection type", false);
      VUZ::Types::String mode;
      mode.Printf("%s%d rows", GAME_MODE == MODE_BATTLE ? "Battle, " : "Race, ", NUM_OF_SLIDERS);
      app->LogEvent("Multiplayer Game Mode", mode.toCharArray(), "Game mode", false);
    }
  }
}

// --- Screen hooks ---------------------------------------------------------------------------------

void ExampleGame::Cleanup() {
  LAST_GAME_MODE = GAME_MODE;
  // Sounds and their flags are cleared together. With lowEnergySoundOn left set, for instance,
  // updateModeRules would take the warning for already playing and not start it.
  stopSound(SND_WIRE);
  stopSound(SND_LOW_ENERGY);
  stopSound(SND_COUNTDOWN);
  wireSoundOn = false;
  lowEnergySoundOn = false;
  countdownSoundOn = false;
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (desktop != nullptr && desktop->GetBoard() != nullptr) desktop->GetBoard()->Flush();
  clearInterface();
  delete poleText;
  poleText = nullptr;
  delete poleTextNext;
  poleTextNext = nullptr;
  // Puts the pole sign back to its unmeasured state and the spacing back to 560, which
  // RenderTextOnPole may have widened for a long text.
  poleTextPos = -100000.0f;
  poleOffset = 0.0f;
  POLLW = 560;
}

void ExampleGame::Pause() {
  // A chain whose finger was lifted or taken away since the last frame (the host cancels the
  // fingers just before it pauses) ends now, as that frame would have ended it: the pause menu
  // drops what is still queued.
  if (isMultiplayer || (!zenStopDialog && !isTutorialInAddInfo())) endQueuedChains();
  // A match opens the pause menu whatever stands over the board, and tells the peer first.
  if (isMultiplayer) {
    sendNetMsg(7, 2);
    ownPauseState = 2;
    // updateMatchEnd reads state 3 as a reason to go back to the pause menu instead of starting
    // the end sequence.
    linkState = 3;
    goToPauseMenu();
    return;
  }
  // What stands over the board stays the one thing on show, and the round stays held under it:
  // the zen round's end question and the tutorial's information panel open no pause menu over
  // themselves; only the music stops (Resume starts it again).
  if (!zenStopDialog && !isTutorialInAddInfo()) goToPauseMenu();
  if (zenStopDialog || isTutorialInAddInfo()) {
    GameApp::menuMusicPlaying = false;
    if (VUZ::Managers::SoundManager* sm = Sounds()) {
      // The same test as in Init and Resume decides which kind of music is running: the tutorial
      // and low-end devices use playMusic, the rest the preloaded players.
      if (isTutorial() || LowEnd()) {
        sm->stopMusic();
      } else {
        // Stopped without release, because Resume starts these same players again.
        stopRowMusic(false);
      }
    }
  }
}

void ExampleGame::Resume() {
  // Undoes only the music stop that Pause makes under an open question or panel. After an ordinary
  // pause nothing is started here.
  if (!zenStopDialog && !isTutorialInAddInfo()) return;
  VUZ::Managers::SoundManager* sm = Sounds();
  if (sm == nullptr) return;
  if (isTutorial() || LowEnd()) {
    sm->playMusic(VUZ::Types::String("easy_loop.mp3"), 99);
  } else {
    startRowMusic();
  }
}

void ExampleGame::endQueuedChains() {
  bool ends = false;
  // Without a finished drag in the queue there is no chain to end, and the queue is left for the
  // next frame.
  for (int i = 0; i < dragCount; ++i) ends = ends || dragEnd[i];
  if (!ends) return;
  // As the frame's update does: the slots of chains that ended before are free first.
  for (TouchSlot& slot : touchSlot) {
    if (slot.released) slot = TouchSlot();
  }
  processDragQueue();
}

void ExampleGame::goToPauseMenu() {
  GameApp* app = GameApp::Instance();
  if (app != nullptr && app->PauseMenuScreen() != nullptr) app->ChangeState(app->PauseMenuScreen());
}

void ExampleGame::goToEndStats() {
  GameApp* app = GameApp::Instance();
  if (app != nullptr && app->EndStatsScreen() != nullptr) app->ChangeState(app->EndStatsScreen());
}

// --- Update ---------------------------------------------------------------------------------------

void ExampleGame::Update(ExampleApp*, float step) {
  // 1-2: match clock and the finished match's held clock.
  matchSeconds = static_cast<int>(matchClock);
  // boostTime is idle below zero. While it counts down, the boost sprite is advanced at twice the
  // frame's pace.
  if (GAME_MODE == MODE_RACE && boostTime >= 0.0f) {
    Advance(boostSprite, 2.0f * step);
    boostTime -= step;
  }
  if (!isFrozen() && matchState >= 1 && matchState <= 3) holdClock(step);
  // updateMatchEnd measures its 2 seconds after endTime by matchClock, so it is advanced in a
  // finished match as well.
  matchClock += step;

  // 3-4: the tutorial's information and the zen stop dialog stop the round.
  if (isTutorialInAddInfo()) {
    tutorial->Update(step);
    holdClock(step);
    return;
  }
  if (isTutorial() && tutorial != nullptr) {
    tutorial->Update(step);
    if (tutorial->isInState(TutorialObj::LAST_STEP)) {
      // In the tutorial's last step the board stops here too, after the tutorial has had its own
      // update.
      holdClock(step);
      return;
    }
  }
  if (zenStopDialog) {
    effHandler->updateEffects(step);
    holdClock(step);
    return;
  }

  // 5: two-player heartbeat and link.
  if (isMultiplayer) {
    if (gamePhase == PHASE_PLAY) heartbeatTime += step;
    // Only the side with twoPlayerChoice false sends its clock, a little over every 2 seconds of
    // play and in whole seconds: 61.7 goes out as 61.
    if (!twoPlayerChoice && heartbeatTime > 2.0f && matchState == 0) {
      heartbeatTime = 0.0f;
      sendNetMsg(10, static_cast<int>(elapsed));
    }
    updateMultiplayer(step);
  }

  // 6: touch slots.
  dragHandled = false;
  bool busy = false;
  for (TouchSlot& slot : touchSlot) {
    // The count is read before a released slot is cleared, so a chain that has just ended still
    // counts as a finger for this frame. Survival waits for fingerOnBoard to clear before it
    // changes level.
    if (slot.count > 0) busy = true;
    if (slot.released) {
      slot.released = false;
      slot.touch = nullptr;
      slot.count = 0;
    }
  }
  fingerOnBoard = busy;
  if (!busy) {
    stopSound(SND_WIRE);
    wireSoundOn = false;
  }

  // 7: queued drags, then taps.
  processInputQueues();

  // 8: joker rush.
  lowFactor = 1.0f;
  float rush = 0.0f;
  if (jokerRush > 0.0f) {
    // At a tilt of pi / 2 the rush is zero. With a positive rushFactor, smaller angles drive the
    // rows forward and larger ones backward, which is why the scroll below wraps at both ends.
    rush = (kPi / 2.0f - tiltAngle) * rushFactor * 16.66f;
    tutorialTriggered(6);
  }

  // 9-10.
  achievements->Update(step);
  // Sizes change before updateCards places the birds, so rectangles and sizes agree within the
  // frame. Once the match has ended, the birds keep their last places.
  updateTransitionUp(step);
  if (matchState == 0) updateCards(step);
  if (isTutorial() && tutorial != nullptr) tutorial->Update(step);
  if (gamePhase == PHASE_INTRO) {
    updateIntro(step);
    // The intro ends the frame here, so rows do not scroll and neither the mode's rules nor the
    // drain apply yet.
    return;
  }

  // 11: battery refill.
  if (gamePhase == PHASE_REFILL) {
    // The battery fills at 100 a second, so from 20 it takes 0.8 seconds. Setting timeAfterBattery
    // then gives 3 seconds without drain.
    energy += 100.0f * step;
    if (energy >= 100.0f) {
      energy = 100.0f;
      timeAfterBattery = elapsed;
      gamePhase = PHASE_PLAY;
    }
  }

  // 12.
  if (matchState == 0 && !isTutorialFreezeTutorial()) updateBg(step, false);
  // The rush time stands still during a freeze. The rush speed for this frame was worked out above
  // from the time left before this step.
  if (!isFrozen() && jokerRush > 0.0f) {
    jokerRush -= step;
    if (jokerRush < 0.0f) jokerRush = 0.0f;
    Advance(rushSprite, step);
    Advance(sparkSprite, step);
  }
  updateFrozen(step);
  Advance(energyBarSprite, step);
  Advance(energyTipSprite, step);

  // 13-14: chain timer, bonus colour, eggs.
  sinceLastChain += step;
  bonusTime += step;
  eggCountdown -= step;
  // The countdown also falls during a freeze, so an egg that comes due then is released in the
  // first frame after it.
  if (eggCountdown < 0.0f && !isTutorial() && !isFrozen()) releaseEgg();
  if (egg != nullptr) {
    egg->Update(step);
    // State 2 means the egg is finished. It is deleted only after its own Update has returned, and
    // the pointer is cleared because Paint tests it.
    if (egg->eggState == 2) {
      delete egg;
      egg = nullptr;
    }
  }

  // 15: the zap flash, the bonus pips and the match bar's overlays; the match bars.
  Advance(zapSprite, step);
  Advance(pipSprite, step);
  Advance(barOverlay, step);
  if (isMultiplayer) Advance(battleOverlay, step);
  auto ease = [step](float& pos, float target, float rate, float divisor) {
    // A steady rate plus a share of the remaining distance, the share being taken per frame. From
    // 0 toward 100 with a step of 0.02, a rate of 10 and a divisor of 10, the bar moves 0.2 + 10 =
    // 10.2. The cap keeps it from passing the target.
    pos += rate * step + (target - pos) / divisor;
    if (pos > target) pos = target;
  };
  if (matchState == 2) {
    // The zoom grows by half a unit a second and stops at 1.35 after 2.7 seconds, while the bars
    // creep to their final places more slowly than in play.
    resultZoom += 0.5f * step;
    if (resultZoom > 1.35f) resultZoom = 1.35f;
    ease(ownBarPos, ownBarTarget, 2.5f, 40.0f);
    ease(rivalBarPos, rivalBarTarget, 2.5f, 40.0f);
  } else {
    ease(ownBarPos, ownBarTarget, 10.0f, 10.0f);
    ease(rivalBarPos, rivalBarTarget, 10.0f, 10.0f);
  }
  ease(ghostBarPos, ghostBarTarget, 10.0f, 10.0f);

  // 16-17.
  if (sinceLastChain > 5.0f) {
    // Five seconds without a chain lose the multiplier.
    multiplier = 1;
    topMultiplierTime = 0.0f;
  }
  BestRecord& best = bestRecords[GAME_MODE];
  if (!best.lowerTimeIsBetter && elapsed > best.bestTime) best.bestTime = elapsed;

  // 18: the mode's end rule (may leave the screen: nothing of this screen is touched after).
  GameApp* app = GameApp::Instance();
  BaseState* before = app != nullptr ? app->getState() : nullptr;
  updateModeRules(step);
  if (app != nullptr && app->getState() != before) return;

  // 19-22.
  frameRate = 1.0f / step;
  // Removal changes bird widths, so it comes before the loop below, which sums them into
  // rowLength.
  removeZappedCards(step);
  const float bonus = GAME_MODE == MODE_SURVIVAL ? surviveLevel[survivalLevel].speedBonus * 16.66f : 0.0f;
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    TSlide& s = slides[r];
    const float move = (s.speed + bonus + rush) * step;
    s.rowLength = 0.0f;
    const float twice = 2.0f * screenWidth();
    for (int c = 0; c < s.cardCount; ++c) {
      TCard& card = board[r][c];
      // A bird is dealt anew as it crosses twice the screen width, far out of sight. On a screen
      // of 480 with a move of 3, one at 958 reaches 961 and so passes 960. At this point rowLength
      // holds only the widths of the birds before c.
      if (card.rect.left < twice && card.rect.left + move >= twice && s.scroll < s.rowLength) {
        const float oldWidth = card.width;
        genNextCard(r, c);
        board[r][c].width = cardWidth;
        // The replaced bird may have had another width, for example while shrinking, and scroll
        // takes up the difference.
        s.scroll += board[r][c].width - oldWidth;
      }
      s.rowLength += board[r][c].width;
    }
  }
  // The rows stand while the tutorial holds the board (a gesture or its panel is shown).
  const bool held = isTutorialFreezeTutorial();
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    TSlide& s = slides[r];
    // This needs a loop of its own, because the wrap works with the full row length that the loop
    // above has just finished.
    if (!s.frozen && !held) s.scroll += (s.speed + bonus + rush) * step;
    if (s.rowLength > 0.0f) {
      // One lap is taken off or added, which is enough as long as a frame's move is shorter than
      // the row. An empty row is skipped.
      if (s.scroll > s.rowLength) s.scroll -= s.rowLength;
      if (s.scroll < 0.0f) s.scroll += s.rowLength;
    }
  }
  UpdatePowerUp(step);

  // 23-24: touch marks and regions.
  markTouchesAndRegions();

  // 25: the music of a new row count.
  if (musicChangePending && !LowEnd()) {
    musicChangeTime += step;
    // The new tune waits half a second after the change of row count.
    if (musicChangeTime > 0.5f) {
      startRowMusic();
      musicChangePending = false;
      musicChangeTime = 0.0f;
    }
  }

  // 26: survival drain.
  if (GAME_MODE == MODE_SURVIVAL && !isFrozen() && elapsed > timeAfterBattery + 3.0f) {
    const SurviveLevel& level = surviveLevel[survivalLevel];
    // lowFactor goes back to 1 at the start of each frame and updateModeRules raises it to 2 below
    // an energy of 20. A drain of 3 a second thus becomes 1.5 when the energy is low. A region in
    // view drains on top of that.
    energy -= step * level.drain / lowFactor;
    if (regionFound) energy -= step * level.regionDrain / lowFactor;
  }

  // 27-29.
  effHandler->updateEffects(step);
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  VUZ::Managers::InputManager* input = desktop != nullptr ? desktop->GetInputManager() : nullptr;
  bool touching = false;
  for (int i = 0; i < TOUCH_SLOTS; ++i) {
    if (input != nullptr && input->IsTouchTouching(i)) {
      touching = true;
      continue;
    }
    // Slots whose finger is no longer down are emptied at the end of the frame, after the queues
    // and touch marks have used them. Without an input manager this clears every slot.
    touchSlot[i].released = false;
    touchSlot[i].touch = nullptr;
    touchSlot[i].count = 0;
  }
  if (!touching) {
    stopSound(SND_WIRE);
    wireSoundOn = false;
  }
  if (multiplier == 4) {
    achievements->increase(37, static_cast<int>(step * 100.0f));
  } else {
    achievements->set(37, 0);
  }
}

// Runs on the round's clock. Birds and bars come in during the first second; after that a solo
// round begins at once, while a match sends its ready message after 3 seconds and waits for
// roundStarted.
void ExampleGame::updateIntro(float) {
  GameApp* app = GameApp::Instance();
  const float t = elapsed;
  introBackAlpha = Ramp(1.0f, 255.0f, t);
  introFaceAlpha = Ramp(1.0f, 255.0f, t);
  // The ramp starts from the present offset and not from the first one, so the bars gather speed
  // as they come in.
  hudTopOffset = Ramp(hudTopOffset, app != nullptr ? static_cast<float>(app->layoutOffsets[0]) : 0.0f, t);
  hudBottomOffset =
      Ramp(hudBottomOffset, app != nullptr ? static_cast<float>(app->layoutOffsets[2]) : 0.0f, t);
  if (t <= 1.0f) return;
  // readySent makes sure that the message goes out once and not in each frame of the wait.
  if (t > 3.0f && !readySent) {
    readySent = true;
    sendNetMsg(3, 1);
  }
  if (isMultiplayer && !roundStarted) return;
  // The clocks start again from zero, so the time spent in the intro does not count toward the
  // round.
  elapsed = 0.0f;
  matchClock = 0.0f;
  heartbeatTime = 0.0f;
  gamePhase = PHASE_PLAY;
  effHandler->addEffect(
      new MsgBlow(screenWidth() / 2.0f, screenHeight() / 2.0f, 227, 2.0f, static_cast<int>(0xFF00FF00)));
  playSound(SND_START);
  // The splash (the battle's picture) is not needed again this round.
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (VUZ::Legacy::TextureManager* textures = desktop != nullptr ? desktop->GetTextureManager() : nullptr) {
    if (VUZ::Legacy::Image* intro = textures->GetImage(theme::kBattleSplash)) {
      // The pointer is dropped before the texture is removed, since PaintSplash would otherwise
      // paint an image that is gone.
      if (splashImage == intro) splashImage = nullptr;
      textures->RemoveTexture(intro);
    }
  }
}

// Brings the board's top and bird size down to their targets at 30 units a second, so a width
// going from 108 to 84 takes 0.8 seconds. Values already at or below their target stay. The first
// frame in which nothing moves ends PHASE_NEW_ROW.
void ExampleGame::updateTransitionUp(float step) {
  const float d = 30.0f * step;
  bool moved = false;
  auto lower = [&](float& v, float target) {
    if (v > target) {
      v -= d;
      if (v < target) v = target;
      moved = true;
    }
  };
  // The width before this frame's change, read ahead of the lowering because the scroll correction
  // needs both.
  const float protoWidth = m_cardProp[0].width;
  lower(boardTop, boardTopTarget);
  lower(cardWidth, cardWidthTarget);
  lower(cardHeight, cardHeightTarget);
  if (moved) {
    for (int r = 0; r < MAX_ROWS; ++r) {
      TSlide& s = slides[r];
      // Narrower birds shorten the row, and scroll makes up for it in proportion to rowLength -
      // scroll. Going from 100 to 99 with a length of 2000 and a scroll of 500 adds 1 * 1500 / 99,
      // about 15.
      if (cardWidth > 0.0f) s.scroll += (protoWidth - cardWidth) * (s.rowLength - s.scroll) / cardWidth;
      for (TCard& card : board[r]) {
        // Zapped birds are passed over because removeZappedCards is shrinking their width on its
        // own.
        if (card.alive) card.width = cardWidth;
      }
    }
    applyCardSize(cardWidth, cardHeight);
  }
  if (!moved && gamePhase == PHASE_NEW_ROW) gamePhase = PHASE_PLAY;
}

void ExampleGame::updateCards(float step) {
  // A freeze stops the birds' animations, but a tap match, which has a freezeColour of 0 or more,
  // keeps them moving.
  if ((!isFrozen() || freezeColour >= 0) && !isTutorialInAddInfo()) {
    for (TCard& proto : m_cardProp) {
      for (VUZ::Legacy::Object2D* sprite : proto.sprites) {
        if (sprite != nullptr) sprite->Update(step);
      }
    }
  }
  // Rows are placed during a freeze as well, since gaps can still close then.
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) placeRow(r);
}

// Treats the row as a ring whose bird 0 stands at scroll. It finds the bird at the left edge of
// the screen and lays the rest out from there. With 12 birds of 100 and a scroll of 250, it steps
// back to bird 9 at -50, then puts 10 at 50, 11 at 150 and 0 at 250.
void ExampleGame::placeRow(int r) {
  const TSlide& s = slides[r];
  const int n = s.cardCount;
  if (n <= 0) return;
  int i = 0;
  float x = s.scroll;
  if (x > 0.0f) {
    // The guard ends the walk after four laps, because birds with no width, or a slightly negative
    // one while a gap waits to be filled, might not bring x down.
    for (int guard = 0; x > 0.0f && guard < 4 * n; ++guard) {
      i = (i - 1 + n) % n;
      x -= board[r][i].width;
    }
  } else {
    // With a scroll of zero or less, birds wholly past the left edge are skipped and join the far
    // end.
    for (int guard = 0; x + board[r][i].width <= 0.0f && guard < 4 * n; ++guard) {
      x += board[r][i].width;
      i = (i + 1) % n;
    }
  }
  const float top = boardTop + r * (cardHeight + rowGap);
  for (int k = 0; k < n; ++k) {
    TCard& card = board[r][(i + k) % n];
    card.rect.Set(x, top, x + card.width, top + cardHeight);
    // The next bird starts a whole number of pixels on while the rectangle keeps the fraction: at
    // 98.6 wide the next begins 98 further, so neighbours overlap by less than a pixel and leave
    // no gap.
    x += static_cast<float>(static_cast<int>(card.width));
  }
}

void ExampleGame::updateFrozen(float step) {
  Advance(frostSprite, step);
  if (!isFrozen()) return;
  // In a solo round the freeze stops the clock, and taking the step off sinceLastChain cancels
  // what Update adds right after, so the multiplier does not run out. In a match time goes on.
  if (!isMultiplayer) {
    holdClock(step);
    sinceLastChain -= step;
  }
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  VUZ::Managers::InputManager* input = desktop != nullptr ? desktop->GetInputManager() : nullptr;
  if (input == nullptr) return;
  for (int i = 0; i < TOUCH_SLOTS; ++i) {
    if (input->IsTouchReleased(i)) {
      // Any finger lifted during the freeze brings the ice back to full on every row, so one is
      // enough and the search stops.
      for (TSlide& s : slides) s.frost = 255.0f;
      break;
    }
  }
}

void ExampleGame::updateBg(float step, bool force) {
  if (!force && isFrozen()) return;
  const float hillWidth = bgBank != nullptr ? static_cast<float>(bgBank->GetFrameWidth(1) - 1) : 511.0f;
  // Clouds move at 7, hills at 15 and poles at 95 a second, so the nearer layers pass faster. The
  // wrap lengths are the distances between the copies in PaintBg.
  cloudOffset += 7.0f * step;
  if (cloudOffset > 777.0f) cloudOffset -= 777.0f;
  hillOffset += 15.0f * step;
  if (hillWidth > 0.0f && hillOffset > hillWidth) hillOffset -= hillWidth;
  poleOffset += 95.0f * step;
  if (poleText != nullptr) poleTextPos += 95.0f * step;
  if (poleOffset > POLLW) {
    poleOffset -= POLLW;
    // A waiting text takes over only when the poles wrap and the old sign is gone. Ownership moves
    // with the pointer, and the far negative position makes RenderTextOnPole measure the new text.
    if (poleTextNext != nullptr && poleText == nullptr) {
      poleText = poleTextNext;
      poleTextNext = nullptr;
      poleTextPos = -100000.0f;
    }
  }
  // Once the sign has travelled a full pole spacing it is deleted, which clears the way for the
  // next text.
  if (poleText != nullptr && poleTextPos > POLLW) {
    delete poleText;
    poleText = nullptr;
  }
}

void ExampleGame::setPolePos(float pos) {
  // fmod keeps the sign of its argument, so negative positions are lifted back into range: -60
  // with a spacing of 560 becomes 500.
  poleOffset = std::fmod(pos, static_cast<float>(POLLW));
  if (poleOffset < 0.0f) poleOffset += POLLW;
}

void ExampleGame::releaseEgg() {
  // There is one egg at a time, so one still under way is replaced.
  delete egg;
  egg = nullptr;
  int kind = Rand::GENERIC.getRand(100) % 2;
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (desktop != nullptr && desktop->GetPlatform() != nullptr) {
    const VUZ::Platform::TPlatform* p = desktop->GetPlatform();
    if (p->GetDateYear() == 2011 && p->GetDateMonth() == 4 && p->GetDateDay() > 16 && p->GetDateDay() < 31 &&
        Rand::GENERIC.getRand(100) < 5)
      kind = 2;
  }
  if (isTutorial()) kind = 0;
  const float vx = static_cast<float>(50 - Rand::GENERIC.getRand(100));
  const float vy = static_cast<float>(-40 - Rand::GENERIC.getRand(20));
  egg = new EggObj(screenWidth() / 2, screenHeight() / 2, VUZ::Math::Vector2(vx, vy), kind);
  eggCountdown = Rand::GENERIC.Gen(10.0f, 15.0f);
  // Keeps the countdown below 15 even if Gen returns its upper end.
  if (eggCountdown >= 15.0f) eggCountdown = 14.999f;
}

// --- Mode rules -----------------------------------------------------------------------------------

void ExampleGame::updateMatchEnd(bool ended, bool withFinishTime) {
  // Works in two stages: while matchState is 0 it waits for the end condition and starts the end
  // sequence, and afterwards it is called on each frame to decide when the screen may be left.
  if (matchState == 0) {
    if (!ended) return;
    if (linkState == 3) {
      goToPauseMenu();
      return;
    }
    // The end sequence of the head-up display starts here; its bars take it to states 2 and 3
    // and set endTime.
    matchState = 1;
    endTime = 0.0f;
    resultZoom = 0.0f;
    if (withFinishTime) {
      // The heartbeat in Update stops once matchState leaves 0, so the side that keeps the clock
      // sends its final time here.
      if (isMultiplayer && !twoPlayerChoice) sendNetMsg(10, static_cast<int>(elapsed));
      raceFinishTime = elapsed;
    }
    return;
  }
  // endTime stays 0 until the bars have finished, so the reports start 2 seconds after that. One
  // set goes out per frame, ten at most.
  if (endTime > 0.0f && matchClock - endTime > 2.0f && isMultiplayer && endMessages < 10) {
    ++endMessages;
    ownEndSent = true;
    sendNetMsg(4, 1);
    sendNetMsg(19, score);
    sendNetMsg(18, opponentScore);
  }
  // A match leaves once its own end was sent and the peer's has arrived, a bot game without
  // waiting for a peer. A solo round leaves on the first call after the end, and a link in state 3
  // before anything was sent, or an opponent who left, also ends the wait.
  const bool go = (ownEndSent && (peerEndReceived || Multiplayer::IsBotGame())) ||
                  (!ownEndSent && !isMultiplayer) || (!ownEndSent && linkState == 3) || opponentLeft;
  if (go) goToEndStats();
}

void ExampleGame::updateModeRules(float step) {
  const float W2 = screenWidth() / 2.0f;
  const float H2 = screenHeight() / 2.0f;
  switch (GAME_MODE) {
    case MODE_BLITZ: {
      if (elapsed > 53.0f) batteryUsable = true;
      if (elapsed >= 60.0f) {
        // The countdown is stopped before the change of screen, and the return keeps the rest of
        // the rules from running on a finished round.
        stopSound(SND_COUNTDOWN);
        countdownSoundOn = false;
        goToEndStats();
        return;
      }
      // The last condition lets blitzStep rise only to 2, so the board grows from three rows to
      // four and then five. PHASE_NEW_ROW lasts until updateTransitionUp has fitted the birds.
      if (blitzStep < 3 && elapsed > blitzThold[blitzStep] && blitzStep + 3 < 5) {
        ++blitzStep;
        NUM_OF_SLIDERS = blitzStep + 3;
        NUM_OF_CARDS = 4;
        GenerateNewRow();
        gamePhase = PHASE_NEW_ROW;
      }
      if (60.0f - elapsed < 7.0f) {
        // The flag makes the sound and message start once in the last seven seconds. Whenever more
        // time is left it is cleared, so they can start again.
        if (!blitzLow) {
          playSound(SND_COUNTDOWN, true);
          countdownSoundOn = true;
          auto* msg = new MsgEffect(W2, H2, text(229), 1.3f, static_cast<int>(0xFFFF3333), 120.0f);
          effHandler->addEffect(msg);
          blitzLow = true;
        }
      } else {
        blitzLow = false;
        stopSound(SND_COUNTDOWN);
        countdownSoundOn = false;
      }
      break;
    }
    case MODE_RACE:
      updateMatchEnd(score >= RACE_TARGET || opponentScore >= RACE_TARGET || linkState == 3, true);
      break;
    case MODE_BATTLE: {
      const int diff = score - opponentScore;
      // A battle ends after 300 seconds or once either side leads by more than 2500; a lead of
      // exactly 2500 plays on.
      updateMatchEnd(elapsed > 300.0f || diff > 2500 || diff < -2500 || linkState == 3, false);
      break;
    }
    case MODE_SURVIVAL: {
      if (elapsed > 180.0f && achievements->get(1) == 1) achievements->obtain(1);
      if (energy < 0.0f) {
        goToEndStats();
        return;
      }
      if (energy < 20.0f) {
        achievements->increase(29, static_cast<int>(step * 100.0f));
        // The battery cannot be used again while a refill is already running.
        if (gamePhase != PHASE_REFILL) batteryUsable = true;
        lowFactor = 2.0f;
        if (!lowEnergySoundOn) {
          playSound(SND_LOW_ENERGY, true);
          lowEnergySoundOn = true;
        }
        if (!surviveLow) {
          effHandler->addEffect(new MsgEffect(W2, H2, text(230), 1.3f, static_cast<int>(0xFFFF3333), 120.0f));
          surviveLow = true;
          surviveSndLow = true;
        }
      } else {
        achievements->set(29, 0);
        surviveSndLow = false;
        batteryUsable = false;
        // The message is armed again only above 50, not at 20, so energy hovering around the limit
        // does not repeat it.
        if (energy > 50.0f) surviveLow = false;
        stopSound(SND_LOW_ENERGY);
        lowEnergySoundOn = false;
      }
      // The level waits for the end of a freeze, a tap match and any touch, so the board does not
      // change size under a chain. One level is gained per frame at most, up to level 6.
      if (survivalLevel < 6 && score >= surviveLevel[survivalLevel].nextScore && !isFrozen() &&
          freezeColour < 0 && !fingerOnBoard) {
        ++survivalLevel;
        playSound(SND_LEVEL_UP);
        const SurviveLevel& level = surviveLevel[survivalLevel];
        // A level with the same rows and colours changes only the speed and drain, and the board
        // stays as it is.
        if (level.rows != NUM_OF_SLIDERS || level.colours != NUM_OF_CARDS) {
          setBoardSize(level.rows, level.colours);
          GenerateNewRow();
          gamePhase = PHASE_NEW_ROW;
        }
      }
      break;
    }
    default:
      break;
  }
}

// --- Removal of zapped cards and the gap-closing matches -----------------------------------------

void ExampleGame::removeZappedCards(float step) {
  const float W = static_cast<float>(screenWidth());
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    TSlide& s = slides[r];
    const int n = s.cardCount;
    for (int c = 0; c < n; ++c) {
      TCard& card = board[r][c];
      if (card.alive) continue;
      card.dieDelay -= step;
      if (card.dieDelay >= 0.0f) continue;
      // After the delay the gap closes at the full bird width per quarter second: at 100 wide and
      // a step of 0.05 it loses 20 a frame.
      const float shrink = cardWidth * step / 0.25f;
      card.width -= shrink;
      // While bird 0 lies beyond the right edge, the places on screen are counted back from
      // scroll. Taking the shrink off scroll holds the birds left of the gap still and lets those
      // on its right close in.
      if (s.scroll > W) s.scroll -= shrink;
      if (card.width >= 0.0f) continue;
      int k = -1;
      for (int j = 0; j < n; ++j) {
        if (j == c) continue;
        if (board[r][j].rect.left > W || board[r][j].rect.right < 0.0f) {
          k = j;
          break;
        }
      }
      // With no other bird fully off screen there is nowhere unseen to deal, so the gap waits and
      // is tried again next frame.
      if (k < 0) continue;
      // The new card is dealt at k, in the place of the card that stood there wholly off screen
      // (that card moves one place towards the gap): the frame paints it nowhere in view.
      const TCard dead = card;
      const VUZ::Types::RRect offScreen = board[r][k].rect;
      if (k > c) {
        // The birds between move up one place and k becomes free: with the gap at 2 and k at 5,
        // birds 3, 4 and 5 go to 2, 3 and 4. The other branch does the same in the opposite
        // direction.
        for (int j = c; j < k; ++j) board[r][j] = board[r][j + 1];
      } else {
        for (int j = c; j > k; --j) board[r][j] = board[r][j - 1];
      }
      board[r][k] = dead;
      board[r][k].rect = offScreen;
      genNextCard(r, k);
      board[r][k].width = cardWidth;
      board[r][k].rect.right = board[r][k].rect.left + cardWidth;
      // The birds beside the gap meet in the frame the zapped one goes: while the rows are laid
      // out each frame, this one is laid out again before it is painted.
      if (matchState == 0) placeRow(r);

      if (!gapMatchOption || !chainScored || isTutorial()) continue;
      // Cleared before the removals below, after which a value of 0 or more is taken as a reward
      // to be carried out.
      chainBonus = chainJokerColour = chainFreezeColour = -1;
      const int right = c;
      const int left = fixIndex(c - 1);
      const TCard& rc = board[r][right];
      popupPos = VUZ::Math::Vector2(rc.rect.GetCenterX(), rc.rect.GetCenterY());
      popupColour = getColor(r, right);
      // The two birds must match each other, and a pair of jokers does not start a match by
      // itself.
      if (!isMatching(r, left, r, right) || (board[r][left].kind == 4 && board[r][right].kind == 4)) continue;
      int total = 0;
      int grown = 0;
      // Grows outward from the pair, taking birds that match both of its ends. The limit of n - 2
      // keeps the walk from coming round the ring to the pair itself.
      for (int j = fixIndex(left - 1); j != right && grown < n - 2; j = fixIndex(j - 1)) {
        if (!isMatching(r, j, r, left) || !isMatching(r, j, r, right)) break;
        total += board[r][j].points;
        disableCard(r, j, 0);
        ++grown;
      }
      for (int j = fixIndex(right + 1); j != left && grown < n - 2; j = fixIndex(j + 1)) {
        if (!isMatching(r, j, r, left) || !isMatching(r, j, r, right)) break;
        total += board[r][j].points;
        disableCard(r, j, 0);
        ++grown;
      }
      // The pair alone is not enough; at least one more bird makes the smallest match three.
      if (grown == 0) continue;
      if (grown + 2 == 4) achievements->obtain(17);
      // One scored chain yields one gap match at most, until chainScored is set again.
      chainScored = false;
      total += board[r][left].points + board[r][right].points;
      disableCard(r, left, 0);
      disableCard(r, right, 0);
      comboReward(223);
      // The doubling comes before the joker's points are added: 60 with a bonus and a joker worth
      // 40 gives 120 + 40 = 160.
      if (chainBonus >= 0) total *= 2;
      if (chainJokerColour >= 0) total += clearBoard(chainJokerColour);
      if (chainFreezeColour >= 0) startTapMatch(chainFreezeColour);
      addScore(total);
    }
  }
}

// --- Touch marks and regions -----------------------------------------------------------------------

void ExampleGame::markTouchesAndRegions() {
  const float W = static_cast<float>(screenWidth());
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    for (int c = 0; c < slides[r].cardCount; ++c) {
      TCard& card = board[r][c];
      // The marks are cleared before the visibility test, so birds that have left the screen do
      // not keep old ones.
      card.inRegion = false;
      card.touched = false;
      if (card.rect.right <= 0.0f || card.rect.left >= W) continue;
      for (int s = 0; s < TOUCH_SLOTS && !card.touched; ++s) {
        const int count = touchSlot[s].count;
        // A single point has no line to test, so the bird must contain it. An empty slot falls to
        // the other branch, whose loop does not run.
        if (count == 1) {
          card.touched = card.rect.Contains(touchPaths[s][0].x, touchPaths[s][0].y);
        } else {
          // Testing the lines between points, three for a path of four, also catches birds that a
          // fast finger passed over between two samples.
          for (int p = 0; p + 1 < count && !card.touched; ++p) {
            card.touched = card.rect.lineIntersects(touchPaths[s][p].x, touchPaths[s][p].y,
                                                    touchPaths[s][p + 1].x, touchPaths[s][p + 1].y);
          }
        }
      }
    }
  }
  regionFound = false;
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    for (int c = 0; c < slides[r].cardCount; ++c) {
      const TCard& card = board[r][c];
      // A bird already marked belongs to a region found earlier in this pass, so that region is
      // not searched again from each of its birds.
      if (card.rect.left <= -card.width || card.rect.left >= W || card.inRegion) continue;
      region.clear();
      connectedRegion(r, c);
      // Three connected birds make a region. The marks select the glow in PaintCard, and
      // regionFound adds to the survival drain later in the same frame.
      if (region.Length() > 2) {
        for (int i = 0; i < region.Length(); ++i) board[region[i].row][region[i].card].inRegion = true;
        regionFound = true;
      }
    }
  }
}
