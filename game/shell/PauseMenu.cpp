/*
 * Holds a round while the player decides whether to go on, start over or leave. Init silences the
 * round, saves the settings, sets three key rectangles and builds the switch list, which Cleanup
 * frees. Each touch goes first to the list, whose taps come back through pauseHandler, and then to
 * the keys, which act on release. An empty rectangle marks the resume or restart key as not on
 * offer, and input, painting and the back key all go by that. In a match, ownPauseState and
 * linkState decide whether this side may resume and whether a message replaces the switches.
 */
#include "game/shell/PauseMenu.h"

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/Tutorial.h"
#include "game/multiplayer/MatchLink.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/MenuWidgets.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/managers/SoundManager.h"

namespace {

using VUZ::Managers::InputActions;
constexpr int kMsgPause = 7;
constexpr int kMsgResume = 8;
constexpr int kMsgQuit = 11;

using shell::Sounds;

bool LowEnd() {
  ExampleApp* app = shell::App();
  return app != nullptr && app->lowEndDevice;
}

// Null means that the mode has no timed event, and the caller then ends none.
const char* ModeEvent(int mode) {
  switch (mode) {
    case ExampleGame::MODE_SURVIVAL:
      return "Singleplayer SURVIVAL mode";
    case ExampleGame::MODE_BLITZ:
      return "Singleplayer BLITZ mode";
    case ExampleGame::MODE_RACE:
      return "Singleplayer RACE mode";
    case ExampleGame::MODE_ZEN:
      return "Singleplayer ZEN mode";
    default:
      return nullptr;
  }
}

}  // namespace

PauseMenu* PauseMenu::m_PauseMenu = nullptr;
MenuList* PauseMenu::pausePage = nullptr;
// The first three are text ids for the list, the last two are frame numbers in bgBank for the
// unlit resume and menu keys.
int PauseMenu::pauseItems[5] = {161, 165, 231, 10, 14};

PauseMenu* PauseMenu::Instance() {
  if (m_PauseMenu == nullptr) m_PauseMenu = new PauseMenu();
  return m_PauseMenu;
}

// Swaps each label between its on and off text, so a switch can report either id of its pair and
// pauseHandler has to accept both. Without a sound manager, music and effects show as on.
void PauseMenu::setItemTexts() {
  if (pausePage == nullptr) return;
  VUZ::Managers::SoundManager* sounds = Sounds();
  pausePage->UpdateMenuItemText(0, sounds == nullptr || sounds->m_bMusicEnabled ? 161 : 162);
  pausePage->UpdateMenuItemText(1, sounds == nullptr || sounds->m_bSFXEnabled ? 165 : 166);
  pausePage->UpdateMenuItemText(2, ExampleGame::Instance()->cardBacksOn ? 231 : 232);
}

void PauseMenu::Init() {
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  // The pointer is cleared as well as freed because Init can return early without building a new
  // list, and the other methods take null to mean that there is none.
  delete pausePage;
  pausePage = nullptr;
  const bool match = game->isMultiplayer;
  // This must read ownPauseState before the block below changes it from 0 to 1. With the order
  // reversed, the side that pauses first would find 1 here and lose its own resume key.
  if (match && game->ownPauseState != 0 && game->ownPauseState != 2) {
    resumeRect = VUZ::Types::DRect();
  } else {
    resumeRect.Set(0, H - 50, 60, H);
  }
  menuRect.Set(W - 60, H - 50, W, H);
  if (match) {
    restartRect = VUZ::Types::DRect();
  } else {
    restartRect.Set(W / 2 - 30, H - 50, W / 2 + 30, H);
  }
  pressed[0] = pressed[1] = pressed[2] = 0;
  if (match && game->ownPauseState == 0) {
    game->sendNetMsg(kMsgPause, 1);
    game->ownPauseState = 1;
  }
  if (app != nullptr) app->menuPageNumber = -1;
  game->newGamePending = false;
  if (VUZ::Managers::SoundManager* sounds = Sounds()) {
    sounds->stopAll();
    if (game->isTutorial() || LowEnd()) {
      sounds->stopMusic();
    } else {
      game->stopRowMusic(false);
    }
  }
  // Cleared so that leaving for the main menu finds no music running and starts the menu's track.
  MainMenuState::isMusicPlaying = false;
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  if (game->achievements != nullptr) game->achievements->Save(true);
  if (game->effHandler != nullptr) game->effHandler->killEffects();
  game->resetInput();
  if (game->linkState == 2 || game->linkState == 3) return;
  const int dy = app != nullptr ? app->layoutOffsets[1] : 0;
  pausePage = new MenuList(pauseHandler, app != nullptr ? app->largeFont : nullptr, 3,
                           static_cast<float>(W / 2), static_cast<float>(dy + 66), 1.0f);
  // The ids added here are the "on" texts; setItemTexts then puts in those that match the real
  // settings.
  for (int i = 0; i < 3; ++i) pausePage->AddItem(pauseItems[i], false);
  setItemTexts();
}

void PauseMenu::pauseHandler(int textId, bool, void*) {
  ExampleGame* game = ExampleGame::Instance();
  VUZ::Managers::SoundManager* sounds = Sounds();
  switch (textId) {
    case 161:
    case 162:
      if (sounds != nullptr) {
        sounds->toggleMusic();
        if (!sounds->m_bMusicEnabled) {
          if (LowEnd() || game->isTutorial()) {
            sounds->stopMusic();
          } else {
            // Picks the row music by the number of sliders: 5 or more gives player 2, exactly 4
            // gives player 1, fewer gives player 0.
            const int i = ExampleGame::NUM_OF_SLIDERS >= 5 ? 2 : (ExampleGame::NUM_OF_SLIDERS == 4 ? 1 : 0);
            if (game->musicPlayers[i] != nullptr) sounds->stopMusicDealloc(game->musicPlayers[i], false);
          }
        }
      }
      setItemTexts();
      Rms::SaveSettings(Rms::SETTINGS_SLOT);
      break;
    case 165:
    case 166:
      if (sounds != nullptr) sounds->toggleSFX();
      setItemTexts();
      Rms::SaveSettings(Rms::SETTINGS_SLOT);
      break;
    case 168:
      if (ExampleApp* app = shell::App()) app->ChangeState(game);
      break;
    case 231:
    case 232:
      game->cardBacksOn = !game->cardBacksOn;
      setItemTexts();
      Rms::SaveSettings(Rms::SETTINGS_SLOT);
      break;
    default:
      break;
  }
  shell::Click();
}

void PauseMenu::OnInput(VUZ::GUI::Types::InputInfo& info) {
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  if (pausePage != nullptr) pausePage->OnInput(info);
  // Checked only after the list has had the touch, since a list callback may itself change the
  // state; the keys must not act once another screen is current.
  if (app == nullptr || app->getState() != this) return;
  const int action = info.action;
  // All three keys are fed on every event, whichever of them is hit, so each can follow its own
  // finger. The Empty test rules out a removed key whatever Contains says about a point on its
  // corner.
  const bool acts[3] = {keys[0].Feed(info, resumeRect.Contains(info.x, info.y) && !Empty(resumeRect)),
                        keys[1].Feed(info, menuRect.Contains(info.x, info.y)),
                        keys[2].Feed(info, restartRect.Contains(info.x, info.y) && !Empty(restartRect))};
  for (int i = 0; i < 3; ++i) pressed[i] = keys[i].IsHeld() ? 1 : 0;
  if (action == InputActions::IA_PRESSED || action == InputActions::IA_MOVED ||
      action == InputActions::IA_LONG_PRESS || action == InputActions::IA_DOUBLE_TAP) {
    // The light follows the finger that holds its key.
    game->setSoftLight(info.x, info.y, keys[0].IsHeldBy(info.touch), keys[1].IsHeldBy(info.touch),
                       keys[2].IsHeldBy(info.touch));
    if (pressed[0] + pressed[1] + pressed[2] == 0) game->dropSoftLight();
    return;
  }
  if (action != InputActions::IA_RELEASED) return;
  if (acts[0]) {
    resumeKey();
  } else if (acts[2] && !game->isMultiplayer) {
    restartGame();
  } else if (acts[1]) {
    VUZ::Managers::SoundManager* sounds = Sounds();
    if (!LowEnd() && !game->isTutorial()) game->stopRowMusic(true);
    if (sounds != nullptr) sounds->stopMusic();
    if (game->isMultiplayer) {
      // Both messages go out before the connection is closed, as there is no peer to send to
      // afterwards.
      if (game->score < game->opponentScore) game->sendNetMsg(kMsgResume, 0);
      game->sendNetMsg(kMsgQuit, 0);
      VUZ::NetworkEnet::Network::CloseConnection();
      VUZ::NetworkEnet::Network::Release();
      // Paint can also end this event when the link is lost; the flag makes sure that only one of
      // them does.
      if (!game->matchEventClosed) {
        app->Ostrel_EndTimedEvent("Multiplayer Game");
        game->matchEventClosed = true;
      }
    } else if (const char* event = ModeEvent(ExampleGame::GAME_MODE)) {
      app->Ostrel_EndTimedEvent(event);
    }
    MainMenuState::introPage = 0;
    app->ChangeState(MainMenuState::Instance());
    shell::Click();
    if (!MainMenuState::isMusicPlaying) {
      if (sounds != nullptr) sounds->playMusic("gamebg.mp3", 99);
      MainMenuState::isMusicPlaying = true;
    }
    app->menuPageNumber = 0;
  }
  game->resetInput();
}

// The device's back key is the resume key; where there is none (a match the other side paused
// or that was interrupted) it does nothing, and a finger that holds a key goes on holding it.
void PauseMenu::OnBackKey() {
  ExampleApp* app = shell::App();
  if (app == nullptr || app->getState() != this || Empty(resumeRect)) return;
  pressed[0] = pressed[1] = pressed[2] = 0;
  resumeKey();
  ExampleGame::Instance()->resetInput();
}

// The resume key: in a match the other side hears of it first.
void PauseMenu::resumeKey() {
  ExampleGame* game = ExampleGame::Instance();
  // The message is sent here and not in resumeGame, because resumeGame also runs when the peer's
  // resume arrives and would otherwise answer it with another one.
  if (game->isMultiplayer && game->linkState == 0) {
    game->sendNetMsg(kMsgResume, 0);
    if (Multiplayer::IsBotGame()) game->delayBot(MatchLink::kBotResumeDelayMs);
  }
  resumeGame();
}

void PauseMenu::resumeGame() {
  ExampleApp* app = shell::App();
  // A resume that arrives when the pause screen is not the current state changes nothing.
  if (app == nullptr || app->getState() != Instance()) return;
  ExampleGame* game = ExampleGame::Instance();
  shell::Click();
  // Set before the state change, because the game's Init reads it to keep the board.
  game->resumePending = true;
  // Back in the tutorial's waiting gesture, the gesture starts over.
  if (game->isTutorial() && game->tutorial != nullptr && game->tutorial->isInState(15))
    game->tutorial->gestureTime = 0.0f;
  app->ChangeState(game);
  VUZ::Managers::SoundManager* sounds = Sounds();
  if (game->isTutorial() || LowEnd()) {
    if (sounds != nullptr) sounds->playMusic("easy_loop.mp3", 99);
  } else {
    game->startRowMusic();
  }
  app->menuPageNumber = 23;
  game->lowEnergySoundOn = false;
  // Back to 0 so that the next pause counts as a first one: Init then offers the resume key, tells
  // the peer and moves to 1. Left at 1, the next pause would do neither.
  game->ownPauseState = 0;
}

// Unlike resumeGame, this does not ask for the pause screen to be current. The phase and the
// survival level are set after resetGame and before the state change, so the game is entered with
// them in place.
void PauseMenu::restartGame() {
  ExampleApp* app = shell::App();
  if (app == nullptr) return;
  ExampleGame* game = ExampleGame::Instance();
  if (!LowEnd() && !game->isTutorial()) game->stopRowMusic(true);
  if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->stopMusic();
  game->newGamePending = true;
  game->resetGame();
  if (game->isTutorial()) {
    game->gamePhase = ExampleGame::PHASE_TUTORIAL;
  } else {
    game->gamePhase = ExampleGame::PHASE_INTRO;
    if (ExampleGame::GAME_MODE == ExampleGame::MODE_SURVIVAL) game->survivalLevel = 0;
  }
  app->ChangeState(game);
  shell::Click();
  app->menuPageNumber = 23;
}

void PauseMenu::Update(ExampleApp*, float step) {
  ExampleGame* game = ExampleGame::Instance();
  // The link can fail while the screen is open, after Init has laid out the keys, so this is
  // tested on every update. Once emptied, the rectangle stays so until the next Init.
  if (game->isMultiplayer && (game->ownPauseState == 3 || game->linkState == 3))
    resumeRect = VUZ::Types::DRect();
  if (game->effHandler != nullptr) game->effHandler->updateEffects(step);
  game->updateMultiplayer(step);
}

void PauseMenu::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  for (int i = 0; i < 3; ++i) pressed[i] = pressed[i] != 0 && keys[i].IsHeld() ? 1 : 0;
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  game->Paint(g);
  // The alpha 0x99 is 153 of 255, so the round shows through a 60 percent black layer. The list
  // and keys are painted later and stay bright.
  g->FillRect(0, 0, W, H, static_cast<int>(0x99000000u));
  // While the application is paused its own sign is the one panel on show, over the dimmed round:
  // the switches, the keys and the link's words come back once it goes on.
  if (ExampleGame::applicationPaused()) return;
  VUZ::Legacy::Font* small = app != nullptr ? app->smallFont : nullptr;
  if (game->linkState == 2 || game->linkState == 3) {
    if (small != nullptr) {
      const VUZ::Types::String text = shell::Text(game->linkState == 2 ? 382 : 281);
      small->DrawTextInBox(g, text.toCharArray() != nullptr ? text.toCharArray() : "", W / 10, H / 10,
                           W * 8 / 10, H * 8 / 10, 3, 0, static_cast<int>(0xFFFFFFFFu));
    }
    // Stands outside the font test so that the event ends even when no text can be drawn; the flag
    // keeps later frames from ending it again.
    if (game->linkState == 3 && !game->matchEventClosed && app != nullptr) {
      app->Ostrel_EndTimedEvent("Multiplayer Game");
      game->matchEventClosed = true;
    }
  } else if (pausePage != nullptr) {
    pausePage->Paint(g);
  }
  VUZ::Legacy::Rarazuv* bank = game->bgBank != nullptr && game->bgBank->IsLoaded() ? game->bgBank : nullptr;
  if (bank != nullptr) {
    // The pressed flag, 0 or 1, is added to the unlit frame number: resume uses 10 or 11, restart
    // 12 or 13, menu 14 or 15.
    if (!Empty(resumeRect)) bank->PaintFrame(g, pauseItems[3] + pressed[0], 0, H, 0);
    if (!Empty(restartRect)) bank->PaintFrame(g, 12 + pressed[2], W / 2, H, 0);
    bank->PaintFrame(g, pauseItems[4] + pressed[1], W, H, 0);
  }
  if (game->effHandler != nullptr) game->effHandler->renderFrontEffects(g);
}

// An interruption ends the match for this side: with both states at 3, Update removes the resume
// key and Paint shows text 281 instead of the switches. The peer gets the pause message with 2,
// where Init sends 1. A single-player round needs nothing here.
void PauseMenu::Pause() {
  ExampleGame* game = ExampleGame::Instance();
  if (!game->isMultiplayer) return;
  game->sendNetMsg(kMsgPause, 2);
  game->ownPauseState = 3;
  game->linkState = 3;
}

void PauseMenu::Resume() {
  host::Log::Infof("PauseMenu", "CMenuState Resume");
  ExampleGame::Instance()->resetInput();
  // A finger held before the interruption may never report its release, so the list's selection is
  // dropped too.
  if (pausePage != nullptr) pausePage->ClearSelection();
}

void PauseMenu::Cleanup() {
  ExampleGame::Instance()->resetInput();
  delete pausePage;
  pausePage = nullptr;
}
