/*
 * Runs the main menu as one screen whose pages slide sideways with the pole they hang from. Init
 * turns the rows of menuItems (item text ids plus two soft key frames) into lists, and Cleanup
 * deletes them again. Touches reach OnInput, which passes them to the notices, the birds, the
 * page's list and the soft keys in turn; a chosen list item arrives in menuHandler. Both paths
 * change page through goToPage, which merely starts a slide: Update moves it on and
 * finishTransition makes the target the current page or opens the game. Round settings, background
 * and pole live in the shared ExampleGame object, so they are set there before the slide or the
 * state change that uses them.
 */
#include "game/shell/MainMenuState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/ThemePacks.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "game/shell/BatteryCount.h"
#include "game/shell/BuyState.h"
#include "game/shell/ChangeSkin.h"
#include "game/shell/Downloading.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Intro.h"
#include "game/shell/Languages.h"
#include "game/shell/MenuWidgets.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/TextControl.h"
#include "game/shell/TuningScreens.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Log.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/GameBoard.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/math/Rand.h"
#include "vuz/platform/PersistentStorage.h"

namespace {

constexpr const char* kLogTag = "MainMenu";
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
// The kKey values stand in the last two columns of menuItems and do two jobs: the input code
// compares them to decide what a key does, and Paint uses them as frame numbers. The lit picture
// is the next frame, so a held back key shows frame 11 instead of 10. Changing a value here means
// changing the table and the picture bank with it.
constexpr int kKeyBack = 10;
constexpr int kKeyNo = 31;
constexpr int kKeyYes = 29;
constexpr int kKeyMoreGames = 33;
// "More games cannot be shown now. Please check your connection and try again later."
constexpr int kMoreGamesNotShownText = 309;
constexpr int kKeyShop = 26;
// The battery count on the shop key's plate (BatteryCount.h's rule): written from kShopCountX
// points left of the screen's right edge, while it ends at least kShopCountGap points before the
// key's battery picture, whose left edge lies kShopIconLeft points left of the screen's right
// edge. A longer count keeps that gap and grows to the left, as far as kShopCountLeft points from
// the right edge (the font's glyphs carry margins of their own, which keep their ink inside the
// plate's rim).
constexpr int kShopCountX = 85;
// The count must end 45 + 4 = 49 points from the right edge. A count up to 85 - 49 = 36 points
// wide can therefore start at kShopCountX; a wider one moves its start to the left, and 88 - 49 =
// 39 points is all the room there is.
constexpr int kShopCountLeft = 88;
constexpr int kShopIconLeft = 45;
constexpr int kShopCountGap = 4;

using VUZ::Managers::InputActions;

using shell::Sounds;

void SaveSettings() {
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
}

// Row 6 of menuItems, the one page whose entries buildPages filters through LanguageOffered.
constexpr int kLanguagePage = 6;

// The language page names only the languages whose texts the bundle holds (the first language
// alone without an application object).
bool LanguageOffered(const ExampleApp* app, int textId) {
  // The language number is the distance of its text id from the first language's id, the same rule
  // menuHandler uses when a language is picked.
  const int language = textId - shell::kFirstLanguageText;
  if (app == nullptr) return language == 0;
  const std::vector<int>& offered = app->languagesOffered;
  return std::find(offered.begin(), offered.end(), language) != offered.end();
}

// Guards the cloud switch in menuHandler. A missing storage object counts as not configured, so
// the switch then does nothing.
bool CloudConfigured() {
  PersistentStorage* storage = PersistentStorage::GetGameLoopStorage();
  return storage != nullptr && storage->isCloudConfigured();
}

void ShowBoard(int board) {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (desktop != nullptr && desktop->GetBoard() != nullptr) desktop->GetBoard()->ShowLeaderBoard(board);
}

// The value comes before the key in the argument list, so a call reads "SinglePlayer", "SURVIVAL
// MODE", "mode".
void LogEvent(const char* name, const char* value, const char* key) {
  if (ExampleApp* app = shell::App()) app->Ostrel_LogEvent(name, value, key, false);
}

void LogTimed(const char* name) {
  if (ExampleApp* app = shell::App()) app->Ostrel_LogTimedEvent(name);
}

void OpenScreen(BaseState* screen) {
  if (ExampleApp* app = shell::App()) app->ChangeState(screen);
}

void OpenShop() {
  BuyState::txtID = 257;
  OpenScreen(BuyState::Instance());
}

void OpenText(int id) {
  TextControl::txtID = id;
  OpenScreen(TextControl::Instance());
}

// Opens the tutorial at once, without the page slide other rounds start with. The game fields are
// set before the state change because the game screen takes over from there. Starting it also ends
// the first run, and that is saved, so the single-player item goes straight to page 8 from then
// on. Without an application object the fields are set but no screen opens.
void StartTutorial(int returnPage) {
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  game->gamePhase = ExampleGame::PHASE_TUTORIAL;
  game->newGamePending = true;
  game->tutorialReturnPage = returnPage;
  if (app != nullptr) {
    // 23 lies past the last row filled in menuItems (22), so code that tests menuPageNumber for a
    // menu page, as OnInput does for page 0, finds none.
    app->menuPageNumber = 23;
    app->firstRun = false;
    SaveSettings();
    app->ChangeState(game);
  }
}

// The more-games key's content will not show (no connection, the service unreachable or with
// nothing to show): the player is told so over the menu, unless the menu has gone meanwhile or
// another notice covers it.
void TellMoreGamesNotShown() {
  ExampleApp* app = shell::App();
  if (app == nullptr || app->getState() != MainMenuState::Instance() || app->ProgressNoticeShown() ||
      app->BillingOverlayKind() != 0) {
    host::Log::Infof(kLogTag, "more games cannot be shown now; the menu is gone or covered, nothing said");
    return;
  }
  host::Log::Infof(kLogTag, "more games cannot be shown now: the player is told so");
  app->ShowMenuNotice(kMoreGamesNotShownText);
}

}  // namespace

// Items 0-5 (-1 none), then the left and the right soft key's frame.
int MainMenuState::menuItems[kPages][8] = {
    {170, 169, 151, 201, 152, -1, 33, 26}, {164, 156, 161, 165, 231, 327, 10, -1},
    {191, 192, 194, 193, -1, -1, 10, -1},  {196, 158, 277, -1, -1, -1, 10, -1},
    {198, 199, 200, -1, -1, -1, 10, -1},   {197, 149, 150, -1, -1, -1, 31, 29},
    {272, 273, 274, 275, 276, -1, 10, -1}, {278, 279, -1, -1, -1, -1, 10, -1},
    {311, 267, -1, -1, -1, -1, 10, -1},    {-1, -1, -1, -1, -1, -1, 10, -1},
    {-1, -1, -1, -1, -1, -1, 10, -1},      {341, 342, 343, -1, -1, -1, 10, -1},
    {193, 269, -1, -1, -1, -1, 10, -1},    {328, 329, -1, -1, -1, -1, 10, -1},
    {197, 149, 150, -1, -1, -1, 10, -1},   {197, 149, 150, -1, -1, -1, 10, -1},
    {345, 346, -1, -1, -1, -1, 10, -1},    {251, 357, 358, -1, -1, -1, 10, -1},
    {332, 149, 150, -1, -1, -1, 31, 29},   {330, 149, 150, -1, -1, -1, 10, -1},
    {331, 149, 150, -1, -1, -1, 10, -1},   {238, 233, 237, -1, -1, -1, 10, -1},
    {278, 279, -1, -1, -1, -1, 10, -1},
};

// Created by the first Instance call and kept, so the fields outlive a visit to the menu; Init has
// to reset whatever must not carry over.
MainMenuState* MainMenuState::m_State = nullptr;
// The page Init shows without a slide. The value 17 also makes buildPages prepare the purchase
// items, so it has to be set before Init runs.
int MainMenuState::introPage = 0;
// Static, and left alone by Cleanup, so that coming back to the menu does not restart a track that
// is still running. Whoever starts or stops the menu music must keep it in step.
bool MainMenuState::isMusicPlaying = false;

// These pages are drawn as a message board by paintBoard. They still get a list from buildPages,
// but paintPage and OnInput pass it over, so their answers come from the soft keys.
bool MainMenuState::IsBoardPage(int page) {
  return page == 5 || page == 14 || page == 15 || page == 18 || page == 19 || page == 20;
}

// Most pages name a fixed parent because the previous page is no reliable way back: a slide back
// overwrites it too. Going 0, 1, 6 and back to 1 leaves 6 as the previous page, and back from page
// 1 would then return to 6 instead of 0. Page 4 can rely on the previous page outside multiplayer,
// and kShop is no page at all but tells onLeftKey to open the shop screen.
int MainMenuState::BackTarget(int page, bool multiplayer, int prevPage, bool boardActive) {
  switch (page) {
    case 1:
    case 8:
    case 21:
      return 0;
    case 2:
    case 9:
    case 12:
      return 8;
    case 4:
      return multiplayer ? 12 : prevPage;
    case 7:
      return boardActive ? 21 : 0;
    case 11:
      return 9;
    case 13:
      return 1;
    case 17:
      return kShop;
    case 19:
    case 20:
      return 13;
    case 22:
      return 21;
    default:
      return prevPage;
  }
}

MainMenuState* MainMenuState::Instance() {
  if (m_State == nullptr) m_State = new MainMenuState();
  return m_State;
}

MainMenuState::MainMenuState() {
  // Version strings compare as strings: "10.0" is below "5.0", as the device's own check was.
  const VUZ::Types::String version = VUZ::Common::HardwareDevice::GetOSVer();
  const char* v = version.toCharArray() != nullptr ? version.toCharArray() : "";
  // An empty version string counts as recent enough, so an unknown system keeps the cloud item.
  osAtLeast5 = v[0] == '\0' || std::strcmp(v, "5.0") >= 0;
  // Drops the cloud item by moving the rest of row 1 one place up: 164, 156, 161, 165, 231, 327
  // becomes 156, 161, 165, 231, 327, -1. The table is static, so the test for 164 keeps a second
  // pass from removing another item. Code that addresses page 1 by index adds one while osAtLeast5
  // holds.
  if (!osAtLeast5 && menuItems[1][0] == 164) {
    for (int i = 0; i < 5; ++i) menuItems[1][i] = menuItems[1][i + 1];
    menuItems[1][5] = -1;
  }
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  backKeyRect.Set(0, H - 50, 90, H);
  rightKeyRect.Set(W - 90, H - 50, W, H);
  // Shares the lower left corner with backKeyRect but is wider; OnInput tests one or the other,
  // depending on the page's left key frame.
  moreGamesRect.Set(0, H - 50, 150, H);
  subButtonRect.Set(W - 90, H / 2 - 50, W, H / 2 + 50);
  birds = new MenuBirds();
}

// Takes effect at the next Init, which slides to this page once its lists are built and then sets
// the request back to -1.
void MainMenuState::SetPageToOpen(int page) {
  pageToOpen = page;
  host::Log::Infof(kLogTag, "Page to open %d", page);
}

// Does not touch isMusicPlaying; the callers set the flag themselves.
void MainMenuState::playMenuMusic() {
  if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->playMusic("gamebg.mp3", 99);
}

void MainMenuState::Init() {
  shell::RequestAd("main_menu", "main_menu_paid", false);
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  createButtonSprites();
  inputBlocked = false;
  ResetSubMenuButtonType();
  {
    const int dyButton = app != nullptr ? app->layoutOffsets[1] : 0;
    const int W = shell::ScreenW();
    const int H = shell::ScreenH();
    // Set again on each entry, since the layout offset was not included in the constructor's
    // rectangle.
    subButtonRect.Set(W - 90, H / 2 + dyButton - 50, W, H / 2 + dyButton + 50);
  }
  layBadgeRects();
  game->isMultiplayer = false;
  game->resetGame();
  if (game->effHandler != nullptr) game->effHandler->killEffects();
  game->resetInput();
  if (app != nullptr) app->menuPageNumber = 0;
  // The distance of one page slide in points, and so also how far apart the leaving and the
  // arriving page are drawn.
  poleSpace = 560.0f;
  m_prevPage = 0;
  menu_subState = 0;
  offsetPole = 0.0f;
  host::Log::Debugf(kLogTag, "music playing  %d", isMusicPlaying ? 1 : 0);
  // With the flag set, the menu track is taken to be running already and plays on without a break.
  if (!isMusicPlaying) {
    if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->stopMusic();
    playMenuMusic();
    isMusicPlaying = true;
  }
  // The board layout behind the menu: three rows under the pole.
  const int dy = app != nullptr ? app->layoutOffsets[1] : 0;
  game->newGamePending = true;
  game->setPolePos(274.0f);
  game->cardHeight = 64.0f;
  game->rowGap = 2;
  ExampleGame::NUM_OF_SLIDERS = 3;
  // Centres three rows of 64 + 2 points in the height left after 60 points, then adds 32 and the
  // layout offset. On a screen 320 points high with no offset that is 32 + (260 - 198) / 2 = 63.
  game->boardTop = static_cast<float>(dy + 32 + (shell::ScreenH() - 60 - (2 + 64) * 3) / 2);
  birds->initAnims();
  m_CurrentPage = introPage;
  // No slide runs: the page shown is the target too (a board opened at once, a download's failure
  // page, shows its own message).
  m_gotoPage = introPage;
  if (app != nullptr) app->menuPageNumber = introPage;
  buildPages();
  if (app != nullptr && app->rewardMessageShown) {
    goToPage(14, true);
    app->rewardMessageShown = false;
    SaveSettings();
    ResetSubMenuButtonType();
  }
  // Comes after the reward check, so if both apply the slide goes to this page, as the later
  // goToPage call replaces the target. -1 means no request.
  if (pageToOpen != -1) {
    goToPage(pageToOpen, true);
    pageToOpen = -1;
  }
  if (app != nullptr) app->replayIntro = false;
  musicRestartPending = false;
  musicRestartDelay = 2.0f;
  if (app != nullptr) app->ShowProgressNoticeOnce();
}

// Builds the lists from menuItems, deleting earlier ones first, so it can run again on a menu that
// already has them. Entries of -1 and languages not offered are left out, which means a list index
// equals the table column only when nothing before it was skipped. The greying and toggle code
// below relies on that for pages 1, 13 and 17.
void MainMenuState::buildPages() {
  ExampleApp* app = shell::App();
  VUZ::Legacy::Font* large = app != nullptr ? app->largeFont : nullptr;
  const int dy = app != nullptr ? app->layoutOffsets[1] : 0;
  for (int page = 0; page < kPages; ++page) {
    delete menuPage[page];
    // Page 1 starts 50 points higher when it has all six items; with five it keeps the common
    // height.
    const float y = static_cast<float>((page == 1 && osAtLeast5 ? 40 : 90) + dy);
    menuPage[page] = new MenuList(menuHandler, large, 6, 290.0f, y, 0.75f);
    for (int i = 0; i < 6; ++i) {
      const int item = menuItems[page][i];
      if (item != -1 && (page != kLanguagePage || LanguageOffered(app, item)))
        menuPage[page]->AddItem(item, item == 197);
    }
    if (page == 13) {
      const int skin = app != nullptr ? app->skin : 0;
      // Greys the theme in use: page 13 lists the themes in number order, so the theme number is
      // the index. The size check covers a theme number the page has no item for.
      if (skin < menuPage[13]->GetMenuItemsSize()) menuPage[13]->GetMenuItem(skin)->grayedOut = true;
    }
    // Done just when the menu was opened on page 17. The second and third items need a transaction
    // of 150 and 400 in the settings, the same amounts menuHandler starts for items 357 and 358;
    // without one they are greyed and menuHandler ignores them.
    if (page == 17 && introPage == 17) {
      WebLoadSettings* settings = app != nullptr ? app->settings : nullptr;
      menuPage[17]->GetMenuItem(1)->grayedOut =
          settings == nullptr || settings->GetTransactionByValue(150) == nullptr;
      menuPage[17]->GetMenuItem(2)->grayedOut =
          settings == nullptr || settings->GetTransactionByValue(400) == nullptr;
    }
    if ((page == 0 || (page == 17 && introPage == 17)) && app != nullptr) app->BillingScreenOpens(true);
  }
  setTogglesText();
}

// Relies on the "off" text directly following the "on" text: 161/162, 165/166 and 231/232. A page
// not built or an index past its end is ignored.
void MainMenuState::toggleIndexText(int index, int onId, bool on) {
  MenuList* list = menuPage[1];
  if (list != nullptr && index < list->GetMenuItemsSize())
    list->UpdateMenuItemText(index, on ? onId : onId + 1);
}

void MainMenuState::setTogglesText() {
  VUZ::Managers::SoundManager* sounds = Sounds();
  // Shifts the indices past the cloud item. With it row 1 reads 164, 156, 161, so the music item
  // is at 1 + 1 = 2; without it the music item is at 1. A new item above the toggles would shift
  // them all.
  const int g = osAtLeast5 ? 1 : 0;
  // Without a sound manager both sound items read as on.
  toggleIndexText(1 + g, 161, sounds == nullptr || sounds->m_bMusicEnabled);
  toggleIndexText(2 + g, 165, sounds == nullptr || sounds->m_bSFXEnabled);
  toggleIndexText(3 + g, 231, ExampleGame::Instance()->cardBacksOn);
}

void MainMenuState::Cleanup() {
  VUZ::Managers::SoundManager* sounds = Sounds();
  // Update will no longer count down the delayed restart once the menu is left, so a restart still
  // owed is carried out here, unless a music player exists already.
  if (musicRestartPending && sounds != nullptr && sounds->m_pMusicPlayer == nullptr) {
    playMenuMusic();
    isMusicPlaying = true;
    musicRestartDelay = 2.0f;
    musicRestartPending = false;
  }
  ExampleGame::Instance()->resetInput();
  // The pointers are set to null as well as deleted, because painting, input and menuHandler test
  // them before use.
  for (MenuList*& list : menuPage) {
    delete list;
    list = nullptr;
  }
  birds->clearAnims();
  deleteButtonSprites();
}

void MainMenuState::Pause() {
  host::Log::Infof(kLogTag, "CMenuState Pause");
  if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->stopMusic();
  // Cleared so that the next Init starts the track again instead of believing it still plays.
  isMusicPlaying = false;
}

void MainMenuState::Resume() {
  host::Log::Infof(kLogTag, "CMenuState Resume");
  ExampleGame::Instance()->resetInput();
  if (menuPage[m_CurrentPage] != nullptr) menuPage[m_CurrentPage]->ClearSelection();
  VUZ::Managers::SoundManager* sounds = Sounds();
  // The track is not started here: Update counts musicRestartDelay down first, and Cleanup steps
  // in if the menu is left before that. With music switched off nothing is scheduled.
  if (sounds != nullptr && sounds->m_bMusicEnabled) musicRestartPending = true;
}

// Starts a slide and returns at once; m_CurrentPage stays the old page until finishTransition.
// Forward is state 2, where offsetPole runs from 0 to 560, and back is state 1, where it runs from
// 0 to -560. The target may also be kStartRound, which is no page but makes the end of the slide
// open the game.
void MainMenuState::goToPage(int page, bool forward) {
  if (page == 0) ExampleGame::Instance()->postPending = false;
  // The fingers that are down are retired when the slide ends: until then the pages take no
  // touch.
  if (ExampleApp* app = shell::App()) app->menuPageNumber = page;
  m_prevPage = m_CurrentPage;
  m_gotoPage = page;
  offsetPole = 0.0f;
  menu_subState = forward ? 2 : 1;
}

void MainMenuState::finishTransition() {
  menu_subState = 0;
  // What a finger held on the old page never acts on the new one, and a finger that went down
  // while the page slid touched none of its keys.
  if (ExampleApp* app = shell::App()) app->RetireTouches();
  if (menuPage[m_CurrentPage] != nullptr) menuPage[m_CurrentPage]->ClearSelection();
  ExampleGame* game = ExampleGame::Instance();
  game->resetInput();
  m_prevPage = m_CurrentPage;
  // Returns before m_CurrentPage is assigned, so kStartRound never becomes an index into menuPage
  // or menuItems. Callers have already set mode, rows and colours by now.
  if (m_gotoPage == kStartRound) {
    game->gamePhase = ExampleGame::PHASE_INTRO;
    OpenScreen(game);
    return;
  }
  m_CurrentPage = m_gotoPage;
  if (m_CurrentPage == 0) birds->initAnims();
}

void MainMenuState::Update(ExampleApp* app, float dt) {
  ExampleGame* game = ExampleGame::Instance();
  if (m_CurrentPage == 0) birds->Update(dt);
  if ((m_CurrentPage == 0 || m_CurrentPage == 17) && app != nullptr) app->UpdateBilling(dt);
  if (musicRestartPending) {
    musicRestartDelay -= dt;
    if (musicRestartDelay < 0.0f) {
      playMenuMusic();
      isMusicPlaying = true;
      musicRestartPending = false;
      musicRestartDelay = 2.0f;
    }
  }
  updateButton(dt);
  if (game->effHandler != nullptr) game->effHandler->updateEffects(dt);
  if (menu_subState == 1 || menu_subState == 2) {
    const float c = menu_subState == 2 ? 1.0f : -1.0f;
    // Eases out: a step covers a quarter of the remaining distance per 0.0333 of dt. Going forward
    // at that rate, offsetPole runs 0, 140, 245, 323.75 and so on towards 560. For a slide back c
    // is -1, which mirrors the same steps below zero.
    const float move = (dt / 0.0333f) * (poleSpace - c * offsetPole) / 4.0f;
    offsetPole += c * move;
    game->updateBg(dt, true);
    game->setPolePos(274.0f + offsetPole);
    // The easing comes ever closer without landing exactly, so being within 0.2 points counts as
    // arrived.
    const bool arrived = std::fabs(offsetPole - c * poleSpace) < 0.2f;
    // A round need not wait for the slow tail of the slide. The step falls below 95 * dt once less
    // than 95 * 0.0333 * 4, about 12.7 points, remain.
    const bool fastEnough = m_gotoPage == kStartRound && move < 95.0f * dt;
    if (arrived || fastEnough) finishTransition();
  } else {
    game->updateBg(dt, false);
    game->setPolePos(274.0f);
    if (game->moreGamesSprite != nullptr) game->moreGamesSprite->Update(dt);
  }
}

// The callback of all the lists, called with the text id of the chosen item. It reads the page
// once at the start; goToPage leaves m_CurrentPage alone until the slide ends, so the value still
// names the page the item was chosen on.
void MainMenuState::menuHandler(int textId, bool grayedOut, void*) {
  MainMenuState* menu = Instance();
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  VUZ::Managers::SoundManager* sounds = Sounds();
  const int page = menu->m_CurrentPage;
  const int g = menu->osAtLeast5 ? 1 : 0;
  // The click for item 165 waits until toggleSFX has run at the end of its case, so it follows the
  // new setting.
  if (textId != 165) shell::Click();
  switch (textId) {
    case 149:
      if (page == 5) StartTutorial(8);
      break;
    case 150:
      if (page == 5) {
        menu->goToPage(8, true);
        if (app != nullptr) app->firstRun = false;
        SaveSettings();
      }
      break;
    case 151:
      if (menu->osAtLeast5 && CloudConfigured()) {
        // The saved cloud setting is read afresh whenever page 1 is opened, since setTogglesText
        // does not cover this item. Index 0 is the cloud item only while osAtLeast5 holds, hence
        // the test around it.
        game->iCloudOn = Rms::GetiCloudSetting();
        menu->menuPage[1]->UpdateMenuItemText(0, game->iCloudOn ? 163 : 164);
      }
      menu->goToPage(1, true);
      break;
    case 152:
      menu->goToPage(3, true);
      break;
    case 156:
      menu->goToPage(6, true);
      break;
    case 158:
      OpenText(159);
      break;
    case 161:
    case 162:
      if (sounds != nullptr) {
        sounds->toggleMusic();
        menu->menuPage[page]->UpdateMenuItemText(1 + g, sounds->m_bMusicEnabled ? 161 : 162);
        if (sounds->m_bMusicEnabled) {
          playMenuMusic();
          isMusicPlaying = true;
        } else {
          sounds->stopMusic();
          isMusicPlaying = false;
        }
      }
      SaveSettings();
      break;
    case 163:
    case 164:
      if (CloudConfigured()) {
        game->iCloudOn = !game->iCloudOn;
        menu->menuPage[page]->UpdateMenuItemText(0, game->iCloudOn ? 163 : 164);
        Rms::iCloudSettingSave(game->iCloudOn);
      }
      break;
    case 165:
    case 166:
      if (sounds != nullptr) {
        sounds->toggleSFX();
        menu->menuPage[page]->UpdateMenuItemText(2 + g, sounds->m_bSFXEnabled ? 165 : 166);
        SaveSettings();
        // Switching effects off also stops these three sounds, which may be playing at that
        // moment.
        if (!sounds->m_bSFXEnabled) {
          game->stopSound(SND_WIRE);
          game->stopSound(SND_COUNTDOWN);
          game->stopSound(SND_LOW_ENERGY);
        }
      }
      shell::Click();
      break;
    case 169:
      // On the first run page 5 comes first and offers the tutorial; later the mode choice on page
      // 8 opens directly.
      menu->goToPage(app != nullptr && app->firstRun ? 5 : 8, true);
      break;
    case 170:
      if (VUZ::NetworkEnet::Network::RemoteHostStatus(0) != 0) {
        menu->multiPlayerGame();
      } else {
        menu->singlePlayerGame();
      }
      break;
    // Survival and blitz lead straight into the round, while race, zen and battle go to page 4,
    // where the board size is picked before the round starts.
    case 191:
      LogEvent("SinglePlayer", "SURVIVAL MODE", "mode");
      LogTimed("Singleplayer SURVIVAL mode");
      ExampleGame::GAME_MODE = ExampleGame::MODE_SURVIVAL;
      game->survivalLevel = 0;
      game->newGamePending = true;
      game->resetGame();
      menu->goToPage(kStartRound, true);
      break;
    case 192:
      LogEvent("Singleplayer", "BLITZ MODE", "mode");
      LogTimed("Singleplayer BLITZ mode");
      ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
      game->newGamePending = true;
      game->resetGame();
      game->blitzStep = 0;
      ExampleGame::NUM_OF_SLIDERS = 3;
      ExampleGame::NUM_OF_CARDS = 3;
      menu->goToPage(kStartRound, true);
      break;
    case 193:
      LogEvent("Singleplayer", "RACE MODE", "mode");
      LogTimed("Singleplayer RACE mode");
      ExampleGame::GAME_MODE = ExampleGame::MODE_RACE;
      game->newGamePending = true;
      game->resetGame();
      menu->goToPage(4, true);
      break;
    case 194:
      LogEvent("Singleplayer", "ZEN MODE", "mode");
      LogTimed("Singleplayer ZEN mode");
      ExampleGame::GAME_MODE = ExampleGame::MODE_ZEN;
      game->zenPlayed = true;
      game->resetGame();
      game->newGamePending = true;
      menu->goToPage(4, true);
      break;
    case 195:
      OpenScreen(PauseState::Instance());
      break;
    case 196:
      StartTutorial(3);
      break;
    case 198:
    case 199:
    case 200: {
      static constexpr int kRows[] = {3, 4, 5};
      static constexpr int kColours[] = {3, 4, 4};
      // The three items index both tables by their distance from 198: item 199 gives index 1, so 4
      // rows and 4 kinds.
      ExampleGame::NUM_OF_SLIDERS = kRows[textId - 198];
      ExampleGame::NUM_OF_CARDS = kColours[textId - 198];
      menu->goToPage(kStartRound, true);
      break;
    }
    case 201:
      menu->goToPage(shell::BoardActive() ? 21 : 7, true);
      break;
    case 231:
    case 232:
      game->cardBacksOn = !game->cardBacksOn;
      menu->menuPage[page]->UpdateMenuItemText(3 + g, game->cardBacksOn ? 231 : 232);
      SaveSettings();
      break;
    case 233:
      if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) {
        if (desktop->GetBoard() != nullptr) desktop->GetBoard()->ShowAchievements();
      }
      break;
    case 237:
      menu->goToPage(shell::BoardActive() ? 22 : 7, true);
      break;
    case 238:
      // A mode left here picks the board once and is then cleared to -1: 0 opens board 2, 1 opens
      // board 1 and 3 opens board 3. With no mode waiting, the last mode played decides between
      // boards 3 and 0.
      if (menu->leaderboardMode != -1) {
        const int mode = menu->leaderboardMode;
        if (mode == 0) ShowBoard(2);
        if (mode == 1) ShowBoard(1);
        if (mode == 3) ShowBoard(3);
        menu->leaderboardMode = -1;
      } else {
        ShowBoard(ExampleGame::LAST_GAME_MODE == 3 ? 3 : 0);
      }
      break;
    case 251:
    case 357:
    case 358:
      if (!grayedOut && app != nullptr)
        app->StartBillingTransaction(textId == 251 ? 50 : textId == 357 ? 150 : 400);
      break;
    case 267:
      game->isMultiplayer = true;
      OpenScreen(Multiplayer::Instance());
      break;
    case 269:
      ExampleGame::GAME_MODE = ExampleGame::MODE_BATTLE;
      game->newGamePending = true;
      game->resetGame();
      menu->goToPage(4, true);
      break;
    case 272:
    case 273:
    case 274:
    case 275:
    case 276: {
      // Taken from the text id and not from the list position, because the page may leave
      // languages out.
      int language = textId - shell::kFirstLanguageText;
      host::Log::Infof(kLogTag, "ml:%d", language);
      if (language >= GameApp::LANGUAGES) language = 0;
      if (app != nullptr) {
        app->language = language;
        if (VUZ::Legacy::TextManager* texts = app->GetTextManager()) {
          texts->SetTextLanguage(language, 0, 0);
          for (int pack = 0; pack < 3; ++pack) texts->TextPackLoad(pack);
        }
      }
      // The lists keep the text they were given, so after the packs are loaded each item is set
      // again from its own id. setTogglesText follows to put the switches back to their current
      // state.
      for (int p = 0; p < kPages; ++p) {
        MenuList* list = menu->menuPage[p];
        for (int i = 0; list != nullptr && i < list->GetMenuItemsSize(); ++i)
          list->UpdateMenuItemText(i, list->GetMenuItem(i)->GetTextId());
      }
      menu->setTogglesText();
      SaveSettings();
      menu->goToPage(1, false);
      break;
    }
    case 277:
      if (sounds != nullptr) sounds->stopMusic();
      if (app != nullptr) {
        app->replayIntro = true;
        app->introFromMenu = true;
      }
      OpenScreen(Intro::Instance());
      break;
    case 278:
    case 279:
      OpenText(textId);
      break;
    case 311:
      game->isMultiplayer = false;
      menu->goToPage(2, true);
      break;
    case 312:
    case 313:
      game->twoPlayerChoice = textId == 313;
      menu->goToPage(11, true);
      break;
    case 327:
      menu->goToPage(13, true);
      break;
    case 328:
    case 329:
      // The position on page 13 is the theme number. If that list is gone the text id gives the
      // same answer: 328 is theme 0 and 329 is theme 1.
      chooseSkin(menu->menuPage[13] != nullptr ? menu->menuPage[13]->selectedIndex : textId - 328);
      break;
    case 341:
    case 342:
    case 343:
      // The network is released and initialised anew for each choice, so a connection kind picked
      // earlier leaves nothing running under the new one.
      VUZ::NetworkEnet::Network::Release();
      VUZ::NetworkEnet::Network::Initialize(0, nullptr);
      if (!game->twoPlayerChoice) {
        menu->goToPage(textId == 343 ? 16 : 12, true);
      } else {
        // Items 341, 342 and 343 become connection types 1, 2 and 3.
        const auto type = static_cast<VUZ::NetworkEnet::ConnectionType>(textId - 340);
        // The downloaded configuration's match server (the setting's when it names none).
        const std::string server = Multiplayer::ServerHost();
        VUZ::NetworkEnet::Network::JoinGame(type, server.c_str());
        OpenScreen(Multiplayer::Instance());
      }
      break;
    case 345:
    case 346:
      menu->goToPage(12, true);
      break;
    default:
      break;
  }
  // Cleared last because the theme case above still reads selectedIndex. The null test matters: a
  // case may have opened another screen, and Cleanup sets the lists to null.
  if (menu->menuPage[page] != nullptr) menu->menuPage[page]->selectedIndex = -1;
}

// Theme 0 needs no pack and is applied directly; another theme is applied only if its pack checks
// out as installed. Otherwise the theme in use stays, and either the choice is kept for the next
// start or page 18 asks about a download.
void MainMenuState::chooseSkin(int chosen) {
  ExampleApp* app = shell::App();
  if (app == nullptr || chosen < 0) return;
  if (chosen == app->skin) {
    // The theme on screen, chosen again: nothing to change, but a theme held back this run (it
    // could not be read) is no longer the player's choice for the next start.
    if (app->heldBackSkin != 0) {
      host::Log::Infof(kLogTag, "theme %d chosen again: theme %d is no longer the choice held back", chosen,
                       app->heldBackSkin);
      app->heldBackSkin = 0;
      SaveSettings();
    }
    return;
  }
  if (chosen != 0) {
    // Noted before the check, so the number is in place if page 18 is answered with yes and the
    // download screen opens.
    app->skinToDownload = chosen;
    // Read again now: a theme this run could not read may be readable by now.
    std::string why;
    switch (ThemePacks::CheckPackAgain(chosen, &why)) {
      case ThemePacks::PackState::kInstalled:
        break;
      case ThemePacks::PackState::kCannotReadNow:
        // Nothing is known against it: its files stay (held for the run) and the page stays, theme
        // 0 in use; it stays the choice saved for the next start.
        host::Log::Warningf(kLogTag, "theme %d cannot be read now; it is kept and theme %d stays: %s", chosen,
                            app->skin, why.c_str());
        app->heldBackSkin = chosen;
        SaveSettings();
        return;
      case ThemePacks::PackState::kUnchecked:
        // What is there of it is no installed theme (a download cut short, files changed since): it
        // goes, and the download question offers it afresh.
        if (ThemePacks::PackDelete(chosen) > 0)
          host::Log::Warningf(kLogTag, "theme %d removed: %s; the download question offers it afresh", chosen,
                              why.c_str());
        Instance()->goToPage(18, true);
        return;
    }
  }
  app->Ostrel_LogEvent("skinChange");
  app->SetSkin(chosen);
  // The new theme is saved before the state change, so the choice is stored by the time ChangeSkin
  // takes over.
  SaveSettings();
  app->_ChangeState(ChangeSkin::Instance());
}

// Picks a random mode and sets up what the menu path would have asked for: modes 0 and 1 reset
// their progress, modes 2 and 3 get a random board. The round then starts through the usual slide.
void MainMenuState::singlePlayerGame() {
  ExampleGame* game = ExampleGame::Instance();
  game->isMultiplayer = false;
  const int mode = VUZ::Math::Rand::GENERIC.getRand(0, 3);
  ExampleGame::GAME_MODE = mode;
  if (mode == 0) game->survivalLevel = 0;
  if (mode == 1) {
    game->blitzStep = 0;
    ExampleGame::NUM_OF_SLIDERS = 3;
    ExampleGame::NUM_OF_CARDS = 3;
  }
  if (mode == 2 || mode == 3) {
    // Any board the game has: three to five rows, three to five kinds in play.
    using VUZ::Math::Rand;
    ExampleGame::NUM_OF_SLIDERS =
        ExampleGame::MIN_ROWS + Rand::GENERIC.getRand(0, ExampleGame::MAX_ROWS - ExampleGame::MIN_ROWS);
    ExampleGame::NUM_OF_CARDS = ExampleGame::MIN_COLOURS +
                                Rand::GENERIC.getRand(0, ExampleGame::MAX_COLOURS - ExampleGame::MIN_COLOURS);
  }
  game->resetGame();
  game->newGamePending = true;
  goToPage(kStartRound, true);
}

void MainMenuState::multiPlayerGame() {
  ExampleGame* game = ExampleGame::Instance();
  game->resetGame();
  game->isMultiplayer = true;
  OpenScreen(Multiplayer::Instance());
  Multiplayer::SetQuickPlay();
}

// Starts a round without a slide, so it sets the intro phase and menuPageNumber itself, the work
// goToPage and finishTransition do otherwise.
void MainMenuState::StartRound(int mode, int rows, int colours) {
  ExampleGame* game = ExampleGame::Instance();
  ExampleGame::GAME_MODE = mode;
  // Survival and blitz begin at 3 rows and 3 kinds whatever the caller passes; the other modes
  // take the given values unchecked.
  const bool growing = mode == ExampleGame::MODE_SURVIVAL || mode == ExampleGame::MODE_BLITZ;
  ExampleGame::NUM_OF_SLIDERS = growing ? 3 : rows;
  ExampleGame::NUM_OF_CARDS = growing ? 3 : colours;
  game->survivalLevel = 0;
  game->isMultiplayer = false;
  game->newGamePending = true;
  game->gamePhase = ExampleGame::PHASE_INTRO;
  if (ExampleApp* app = shell::App()) {
    app->menuPageNumber = 23;
    app->ChangeState(game);
  }
}

// --- Input -------------------------------------------------------------------------------------------

void MainMenuState::onLeftKey(int page) {
  const int key = menuItems[page][6];
  ExampleApp* app = shell::App();
  shell::Click();
  if (key == kKeyBack) {
    const int target =
        BackTarget(page, ExampleGame::Instance()->isMultiplayer, m_prevPage, shell::BoardActive());
    // kShop has to be caught here, as goToPage would take it for a page number.
    if (target == kShop) {
      OpenShop();
    } else {
      goToPage(target, false);
    }
    // Moves the side button 7 points past the right screen edge, so it is out of sight when the
    // player leaves by the back key.
    subButtonX = static_cast<float>(shell::ScreenW() + 7);
    if (subButtonSprite != nullptr) subButtonSprite->SetAnim(83);
  } else if (key == kKeyNo && page == 18) {
    // No to the download question returns to the theme list, and the theme in use stays.
    goToPage(13, false);
  } else if (key == kKeyNo && page == 5) {
    goToPage(8, true);
    // Declining the tutorial ends the first run just as taking it does; without this the question
    // would come up again.
    if (app != nullptr) app->firstRun = false;
    SaveSettings();
  }
}

void MainMenuState::onRightKey(int page) {
  const int key = menuItems[page][7];
  ExampleApp* app = shell::App();
  // Has to come before the test for -1: page 15, the exit question, has no right key frame in
  // menuItems, yet its right corner confirms leaving.
  if (page == 15) {
    shell::Click();
    if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->stopMusic();
    if (app != nullptr) app->ExitApp();
    return;
  }
  if (key == -1) return;
  shell::Click();
  if (key == kKeyShop) {
    OpenShop();
  } else if (key == kKeyYes && page == 18) {
    OpenScreen(Downloading::Instance());
  } else if (key == kKeyYes && page == 5) {
    StartTutorial(8);
  }
}

// The order decides who owns a touch: the progress notice lies on top, then the purchase overlay
// of pages 0 and 17, then the birds, the list and last the soft keys. The birds are served before
// the slide test, so they still react while the home page slides in; the others wait until it has
// stopped.
void MainMenuState::OnInput(VUZ::GUI::Types::InputInfo& info) {
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  const int page = m_CurrentPage;
  if (inputBlocked) return;
  if (app != nullptr && app->OnInputProgressNotice(info)) return;
  if ((page == 0 || page == 17) && app != nullptr && app->OnInputBilling(info)) return;
  if (app != nullptr && app->menuPageNumber == 0) {
    const auto& path = game->touchPaths[0];
    bool parked = false;
    const float parkedY[3] = {-10.0f, -30.0f, -40.0f};
    // One match among the first three points of the first touch path is enough to keep the touch
    // from the birds.
    for (int i = 0; i < 3 && i < path.Length(); ++i) parked = parked || path[i].y == parkedY[i];
    if (!parked) birds->OnInput(info);
  }
  if (menu_subState != 0) return;
  if (!IsBoardPage(page) && menuPage[page] != nullptr) menuPage[page]->OnInput(info);
  // A list callback may have left the menu.
  if (app == nullptr || app->getState() != this) return;
  const int action = info.action;
  // Each key follows the finger that lit it and acts for it alone.
  const bool moreGames = menuItems[page][6] == kKeyMoreGames;
  const bool onLeft =
      moreGames ? moreGamesRect.Contains(info.x, info.y) : backKeyRect.Contains(info.x, info.y);
  // The keys are fed with each event that gets this far, before the action is looked at, so that a
  // key keeps track of its own finger while others move. Whether a key acts is used further down,
  // on release.
  const bool leftActs = leftKey.Feed(info, onLeft);
  const bool rightActs = rightKey.Feed(info, rightKeyRect.Contains(info.x, info.y));
  const bool firstBadge = badgeKeys[0].Feed(info, page == 0 && firstBadgeRect.Contains(info.x, info.y));
  const bool secondBadge = badgeKeys[1].Feed(info, page == 0 && secondBadgeRect.Contains(info.x, info.y));
  // The more-games key has no lit state: backLit stays 0 and Paint keeps its plain frame.
  backLit = !moreGames && leftKey.IsHeld() ? 1 : 0;
  rightLit = rightKey.IsHeld() ? 1 : 0;
  if (action == InputActions::IA_PRESSED || action == InputActions::IA_MOVED ||
      action == InputActions::IA_LONG_PRESS || action == InputActions::IA_DOUBLE_TAP) {
    // The light follows the finger that holds its key.
    const bool lightRight = page == 0 || page == 5 || page == 15 || page == 18;
    game->setSoftLight(info.x, info.y, backLit != 0 && leftKey.IsHeldBy(info.touch),
                       lightRight && rightLit != 0 && rightKey.IsHeldBy(info.touch), false);
    if (backLit == 0 && !(lightRight && rightLit != 0)) game->dropSoftLight();
    buttonInput(info);
    return;
  }
  if (action != InputActions::IA_RELEASED) return;
  buttonInput(info);
  if (page == 0 && !inputBlocked) badgeTap(firstBadge, secondBadge);
  if (leftActs && !moreGames) onLeftKey(page);
  if (moreGames && leftActs) {
    // The answer may come after the player has moved on, which is why the callback checks for
    // itself whether the menu is still showing.
    shell::RequestAd("more_games", "more_games", false, TellMoreGamesNotShown);
  } else if (rightActs) {
    onRightKey(page);
  }
  game->resetInput();
  // What another finger still holds on the page stays lit.
  if (app->getState() == this && menuPage[m_CurrentPage] != nullptr &&
      !menuPage[m_CurrentPage]->HeldByAnother(info.touch))
    menuPage[m_CurrentPage]->ClearSelection();
}

// The device's back key takes the way of a touch that ends on the page's left key, and the home
// page, whose left key is no back key, opens the exit question; a sliding page and a blocked menu
// ignore it as they ignore touches.
void MainMenuState::OnBackKey() {
  ExampleApp* app = shell::App();
  const int page = m_CurrentPage;
  if (inputBlocked || app == nullptr) return;
  if (app->OnBackKeyProgressNotice()) return;
  if ((page == 0 || page == 17) && app->OnBackKeyBilling()) return;
  if (menu_subState != 0) return;
  // A key press has no finger behind it, so any light left from a touch is put out first.
  backLit = 0;
  rightLit = 0;
  if (page == 0) {
    shell::Click();
    goToPage(15, true);
  } else if (menuItems[page][6] != kKeyMoreGames) {
    // On pages 5 and 18 the left key is No, so the device's back key answers No there.
    onLeftKey(page);
  }
  ExampleGame::Instance()->resetInput();
  if (app->getState() == this && menuPage[m_CurrentPage] != nullptr)
    menuPage[m_CurrentPage]->ClearSelection();
}

// --- Painting ----------------------------------------------------------------------------------------

// The game's background with both layers: the sky, the hills, the wires of the three rows the
// birds sit on and the pole the pages hang from and slide with.
void MainMenuState::paintBackground(VUZ::Legacy::Graphics* g) {
  ExampleGame::Instance()->PaintBg(g, 1.0f, 1.0f);
}

void MainMenuState::paintPage(VUZ::Legacy::Graphics* g, int page, float dx) {
  // The range test also covers kStartRound and other targets that are no page; board pages are
  // drawn by paintBoard instead.
  if (page < 0 || page >= kPages || IsBoardPage(page) || menuPage[page] == nullptr) return;
  g->PushTranslate(dx, 0.0f);
  menuPage[page]->Paint(g);
  g->PopTransform();
}

void MainMenuState::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  backLit = backLit != 0 && leftKey.IsHeld() ? 1 : 0;
  rightLit = rightLit != 0 && rightKey.IsHeld() ? 1 : 0;
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  paintBackground(g);
  if (m_CurrentPage == 0) {
    // The birds belong to the home page, so they shift out with it by the same offset.
    g->PushTranslate(menu_subState != 0 ? -offsetPole : 0.0f, 0.0f);
    birds->Paint(g);
    g->PopTransform();
  }
  // Until the picture bank is loaded the soft key frames are left out, while the rest of the page
  // is drawn.
  VUZ::Legacy::Rarazuv* bank = game->bgBank != nullptr && game->bgBank->IsLoaded() ? game->bgBank : nullptr;
  if (menu_subState == 0) {
    if (m_CurrentPage == 0) {
      paintButton(g);
      PaintTwitter(g);
      PaintFacebook(g);
    }
    if (IsBoardPage(m_CurrentPage)) {
      paintBoard(g, m_CurrentPage, 0.0f, false);
    } else {
      paintPage(g, m_CurrentPage, 0.0f);
      const int left = menuItems[m_CurrentPage][6];
      const int right = menuItems[m_CurrentPage][7];
      if (bank != nullptr) {
        if (left != -1) bank->PaintFrame(g, left + backLit, 0, H, 0);
        if (left == kKeyMoreGames && game->moreGamesSprite != nullptr)
          game->moreGamesSprite->Paint(g, 0.0f, static_cast<float>(H), kWhite);
        if (right != -1) bank->PaintFrame(g, right + rightLit, W, H, 0);
        // With no batteries left, frame 36 blinks over the shop key, half of each 500 counts on
        // and half off: elapsed 1.6 gives 1600 % 500 = 100 and shows it, 1.3 gives 300 and hides
        // it.
        if (right == kKeyShop && game->batteries <= 0 && static_cast<int>(elapsed * 1000.0f) % 500 < 250)
          bank->PaintFrame(g, 36, W, H, 0);
      }
      if (right == kKeyShop && app != nullptr && app->smallFont != nullptr) {
        // Level with the battery whatever its size: the line's middle where a full-size count's is.
        const int middle = H - 14 - app->smallFont->GetFontHeight() / 2;
        shell::DrawBatteryCount(g, app->smallFont, game->batteries,
                                {W - kShopCountLeft, W - kShopIconLeft - kShopCountGap, middle,
                                 W - kShopCountX, VUZ::Legacy::Graphics::LEFT});
      }
    }
  } else {
    // Both pages move together, one poleSpace apart. Going forward with offsetPole at 140, the old
    // page is at -140 and the new one at 560 - 140 = 420; at 560 the new one reaches 0. Going back
    // at -140 they are at 140 and -420.
    const float c = menu_subState == 2 ? 1.0f : -1.0f;
    // A starting round has no page to bring in, so the old page slides away alone.
    if (m_gotoPage != kStartRound) {
      if (IsBoardPage(m_gotoPage)) {
        paintBoard(g, m_gotoPage, c * poleSpace - offsetPole, true);
      } else {
        paintPage(g, m_gotoPage, c * poleSpace - offsetPole);
      }
    }
    if (IsBoardPage(m_CurrentPage)) {
      paintBoard(g, m_CurrentPage, -offsetPole, true);
    } else {
      paintPage(g, m_CurrentPage, -offsetPole);
    }
  }
  if (game->effHandler != nullptr) game->effHandler->renderFrontEffects(g);
  // The purchase overlay of the home and battery pages (it draws the front effects again over
  // itself, so only while it shows).
  if (app != nullptr && (m_CurrentPage == 0 || m_CurrentPage == 17)) {
    if (app->billingState == 2 || app->BillingNoticeShows()) app->PaintBillingError(g);
  }
  // Drawn last so that it covers everything else, matching OnInput, where the notice gets the
  // touch first.
  if (app != nullptr) app->PaintProgressNotice(g);
}
