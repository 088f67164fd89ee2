// ExampleGame: touches. OnInput only queues drag points and taps (and handles the screen's
// buttons); the next update hands the queues to the chain and tap logic in order.
#include <cstdlib>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/EggObj.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/Tutorial.h"
#include "game/multiplayer/MatchLink.h"
#include "game/multiplayer/Multiplayer.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"

namespace {
using IA = VUZ::Managers::InputActions;
}

void ExampleGame::addDrag(int x, int y, bool end, void* touch) {
  if (dragCount >= QUEUE_KEEP) return;
  dragX[dragCount] = x;
  dragY[dragCount] = y;
  dragEnd[dragCount] = end;
  dragTouch[dragCount] = touch;
  ++dragCount;
}

void ExampleGame::addClick(int x, int y) {
  if (clickCount >= QUEUE_KEEP) return;
  clickX[clickCount] = x;
  clickY[clickCount] = y;
  ++clickCount;
}

void ExampleGame::resetInput() {
  dragCount = 0;
  clickCount = 0;
  for (int i = 0; i < TOUCH_SLOTS; ++i) {
    touchSlot[i] = TouchSlot();
    touchPaths[i].SetLength(PATH_POINTS);
    lightPaths[i].SetLength(PATH_POINTS);
  }
}

void ExampleGame::processInputQueues() {
  processDragQueue();
  countTapTarget = 0;
  for (int i = 0; i < clickCount; ++i) _addClick(clickX[i], clickY[i]);
  if (countTapTarget > 1) achievements->obtain(23);
  clickCount = 0;
  tapHandled = false;
  chainZappedThisFrame = false;
}

void ExampleGame::processDragQueue() {
  for (int i = 0; i < dragCount; ++i) {
    int slot = -1;
    if (dragTouch[i] != nullptr) {
      for (int s = 0; s < TOUCH_SLOTS; ++s) {
        if (touchSlot[s].touch == dragTouch[i]) {
          slot = s;
          break;
        }
      }
    }
    if (slot < 0) {
      for (int s = 0; s < TOUCH_SLOTS; ++s) {
        if (touchSlot[s].touch == nullptr) {
          slot = s;
          break;
        }
      }
      if (slot < 0) slot = 0;
      touchSlot[slot].touch = dragTouch[i];
    }
    _addDrag(dragX[i], dragY[i], dragEnd[i], slot);
  }
  dragCount = 0;
}

bool ExampleGame::drawsOnTheBoard(void* touch) const {
  for (int i = 0; i < dragCount; ++i) {
    if (dragTouch[i] == touch) return true;
  }
  for (const TouchSlot& slot : touchSlot) {
    if (slot.touch == touch && slot.count > 0 && !slot.released) return true;
  }
  return false;
}

bool ExampleGame::isButtonPress(const VUZ::GUI::Types::InputInfo& info) {
  return std::abs(info.dragX) < 40 && std::abs(info.dragY) < 40;
}

void ExampleGame::setZenStopDialog(bool open) {
  zenStopDialog = open;
  leftKeyHeld = false;
  rightKeyHeld = false;
  if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) desktop->RetireTouches();
}

void ExampleGame::OnBackKey() {
  if (zenStopDialog) {
    // The end question's continue key (the question is open only in a zen round).
    if (GAME_MODE != MODE_ZEN || isTutorial()) return;
    setZenStopDialog(false);
    playSound(SND_MENU_CLICK);
    resetInput();
    return;
  }
  if (isTutorial() && tutorial != nullptr) tutorial->OnBackKey();
}

void ExampleGame::OnTouchCancelled(void* touch, int x, int y) {
  // The light of a key on what stands over the board (the zen question, the tutorial's panels)
  // follows the finger that holds the key: with no finger left down, it goes.
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (desktop != nullptr && !desktop->AnyFingerLive()) dropSoftLight();
  // Where a release would end its drag (OnInput's steps 1, 2, 4 and 5), the drag ends the same way.
  if (touch == nullptr || (isMultiplayer && !roundStarted) || zenStopDialog || matchState != 0) return;
  if (drawsOnTheBoard(touch)) addDrag(x, y, true, touch);
}

void ExampleGame::OnInput(VUZ::GUI::Types::InputInfo& info) {
  const int action = info.action;
  const bool release = action == IA::IA_RELEASED;
  const float x = static_cast<float>(info.x);
  const float y = static_cast<float>(info.y);

  // 1: a two-player round starts at the release after the ready message.
  if (isMultiplayer && !roundStarted) {
    if (release && readySent) {
      roundStarted = true;
      if (Multiplayer::IsBotGame()) delayBot(MatchLink::kBotStartDelayMs);
      sendNetMsg(6, 1);
    }
    return;
  }

  const bool zenPlay = GAME_MODE == MODE_ZEN && !isTutorial();
  // The question's keys act only for the finger that lit them on the question.
  const bool continueActs = zenStopDialog && zenContinueKey.Feed(info, leftSoftKey.Contains(x, y));
  const bool endActs = zenStopDialog && zenEndKey.Feed(info, rightSoftKey.Contains(x, y));
  // 2: the zen stop dialog.
  if (zenStopDialog && release) {
    if (!zenPlay) return;
    if (continueActs) {
      setZenStopDialog(false);
      playSound(SND_MENU_CLICK);
    } else if (endActs) {
      playSound(SND_MENU_CLICK);
      resetInput();
      goToEndStats();
      return;
    }
    resetInput();
    return;
  }

  // The round's keys act only for the finger that went down on them or slid onto them; a finger
  // that drags a chain or taps elsewhere meanwhile leaves them be. The zen stop key is lit while
  // its finger lies on the soft key's corner and acts on a release inside its own rectangle.
  const bool roundKeys = !zenStopDialog && matchState == 0;
  const bool pauseActs = roundKeys && pauseKey.Feed(info, pauseRect.Contains(x, y));
  const bool batteryActs = roundKeys && batteryKey.Feed(info, batteryRect.Contains(x, y));
  const bool stopActs =
      roundKeys && zenStopKey.Feed(info, leftSoftKey.Contains(x, y)) && zenStopRect.Contains(x, y);

  // 3: the soft keys follow the finger that holds them in zen.
  if (zenPlay) {
    if (zenStopDialog) {
      leftKeyHeld = zenContinueKey.IsHeld();
      rightKeyHeld = zenEndKey.IsHeld();
      if (action == IA::IA_PRESSED || action == IA::IA_MOVED || action == IA::IA_LONG_PRESS) {
        setSoftLight(info.x, info.y, zenContinueKey.IsHeldBy(info.touch), zenEndKey.IsHeldBy(info.touch),
                     false);
        if (!leftKeyHeld && !rightKeyHeld) dropSoftLight();
      }
    } else {
      leftKeyHeld = zenStopKey.IsHeld();
      rightKeyHeld = false;
    }
  }

  // 4.
  if (zenStopDialog || matchState != 0) return;

  if (release) {
    // 5: the release ends its drag and is a tap unless the egg takes it.
    addDrag(info.x, info.y, true, info.touch);
    bool eggTook = false;
    if (egg != nullptr) eggTook = egg->OnInput(info);
    if (!eggTook) addClick(info.x, info.y);

    const bool press = isButtonPress(info);
    // 6: pause.
    if (press && pauseActs && !(egg != nullptr && egg->tapped)) {
      goToPauseMenu();
      return;
    }
    // 7: the survival battery.
    if (press && batteryActs && GAME_MODE == MODE_SURVIVAL && gamePhase != PHASE_REFILL) {
      triggerSurviveBattery();
    }
    // 8: the zen stop button.
    if (zenPlay && !zenStopDialog && press && stopActs) {
      setZenStopDialog(true);
      resetInput();
      stopSound(SND_WIRE);
      wireSoundOn = false;
      return;
    }
  }

  // 9.
  if (gamePhase == PHASE_INTRO) return;
  if (action == IA::IA_MOVED) {
    addDrag(info.x, info.y, false, info.touch);
  } else if (action == IA::IA_TAP) {
    addClick(info.x, info.y);
  } else if (action == IA::IA_LONG_PRESS && isFrozen() && !zenStopDialog &&
             !(tutorial != nullptr && isTutorial() && tutorial->isInState(TutorialObj::LAST_STEP))) {
    const int row = getSlideAt(y);
    if (row >= 0) {
      slides[row].frost -= 307.2f;
      if (slides[row].frost < 0.0f) slides[row].frost = 0.0f;
    }
  }
  if (isTutorial() && tutorial != nullptr) tutorial->OnInput(info);
}
