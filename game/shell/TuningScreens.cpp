/*
 * Two screens of spinners that edit the running game's tuning values: PauseState the slides, cards
 * and options, PauseSurvive the entries of the surviveLevel table. Init copies the live values
 * into column 2 of a static table and builds one spinner per table row. From then on a spinner
 * reports its change to the screen's static handler, which uses the text id to choose what to
 * write. Input goes to the Back and Main buttons first and reaches the spinners only if the screen
 * was not left; leaving by either button saves the settings.
 */
#include "game/shell/TuningScreens.h"

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/MenuWidgets.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/managers/SoundManager.h"

namespace {

// Slide speeds are stored as the spinner's value times this: 2 on the screen is 33.32 in the
// slide. Reading divides and writing multiplies, so both must use the same constant.
constexpr float kSpeedUnit = 16.66f;
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);

// The index is read at each call, so the reference follows the card selector. It must be a valid
// index, which case 178 of spinHandler ensures by clamping.
ExampleGame::TCard& Card() {
  return ExampleGame::m_cardProp[ExampleGame::CURRENT_CARD];
}
ExampleGame::TSlide& Row() {
  return ExampleGame::Instance()->slides[ExampleGame::CURRENT_SLIDE];
}
// Off is -1 here, while the handlers take any value other than 0 as on; MakeSpinners and Refresh
// therefore test for > 0 and do not pass the number through.
float YesNo(bool on) {
  return on ? 1.0f : -1.0f;
}

// A spinner's value within its row's bounds: a spinner that started off its steps passes a bound
// by up to a step, and what it edits is saved and read back within these bounds only.
float Within(const Spinner* spinner) {
  const float v = spinner->GetValue();
  return v < spinner->min ? spinner->min : (v > spinner->max ? spinner->max : v);
}

using shell::Sounds;

// Spinners of a table: numeric when min and max differ, else yes/no with value > 0.
void MakeSpinners(Spinner** spinners, float (*table)[4], int rows, int firstText,
                  Spinner::Callback callback) {
  for (int r = 0; r < rows; ++r) {
    const int x = (r % 4) * 120 + 55;
    const int y = (r / 4) * 72 + 25;
    const float* v = table[r];
    // Text ids run on from firstText in table order, and the handlers' case labels depend on it:
    // inserting a row shifts the ids of those after it.
    spinners[r] = v[0] != v[1] ? new Spinner(firstText + r, x, y, v[0], v[1], v[2], v[3])
                               : new Spinner(firstText + r, x, y, v[2] > 0.0f);
    spinners[r]->callback = callback;
  }
}

void Refresh(Spinner* spinner, float value) {
  // A yes/no spinner gets exactly 0 or 1, because a raw -1 from YesNo would later read as on.
  if (spinner != nullptr) spinner->SetValue(spinner->isBool ? (value > 0.0f ? 1.0f : 0.0f) : value);
}

// The two buttons, each acting only for the finger that went down on it or slid onto it: true
// when the release left the screen.
bool Buttons(BaseState* screen, const VUZ::Types::DRect& back, const VUZ::Types::DRect& main,
             VUZ::GUI::HeldKey& backKey, VUZ::GUI::HeldKey& mainKey, VUZ::GUI::Types::InputInfo& info) {
  // Both keys are fed before any return, so each follows presses and moves as well as the release
  // that acts.
  const bool backActs = backKey.Feed(info, back.Contains(info.x, info.y));
  const bool mainActs = mainKey.Feed(info, main.Contains(info.x, info.y));
  ExampleApp* app = shell::App();
  // A release that arrives after the application has moved to another state must not change the
  // state again.
  if (app == nullptr || info.action != VUZ::Managers::InputActions::IA_RELEASED || app->getState() != screen)
    return false;
  if (backActs) {
    Rms::SaveSettings(Rms::SETTINGS_SLOT);
    // With no previous state, or with this screen as its own previous one, Back goes to the main
    // menu instead of reopening the screen.
    app->ChangeState(app->previousState != nullptr && app->previousState != screen
                         ? app->previousState
                         : MainMenuState::Instance());
    return true;
  }
  if (mainActs) {
    Rms::SaveSettings(Rms::SETTINGS_SLOT);
    app->ChangeState(MainMenuState::Instance());
    return true;
  }
  return false;
}

void PaintButtons(VUZ::Legacy::Graphics* g) {
  ExampleApp* app = shell::App();
  VUZ::Legacy::Font* font = app != nullptr ? app->smallFont : nullptr;
  if (font == nullptr) return;
  // The labels stand at the middle of the rectangles set in both Init methods (15 + 70 / 2 = 50,
  // 280 + 40 / 2 = 300), so a button and its label must be moved together.
  font->DrawString(g, "Back", 50, 300, 3, kWhite);
  font->DrawString(g, "Main", shell::ScreenW() - 35, 300, 3, kWhite);
}

}  // namespace

// --- PauseState -----------------------------------------------------------------------------------------

using G = ExampleGame;
float PauseState::paraVals[kRows][4] = {
    {G::MIN_ROWS, G::MAX_ROWS, 3, 1},
    {1, 5, 1, 1},
    {-10, 10, 2, 1},
    {G::MIN_COLOURS, G::BIRD_COLOURS, 3, 1},
    {0, 5, 1, 1},
    {0, 0, 1, 0},
    {1, 15, 1, 1},
    {1, 10, 1, 1},
    {0, 0, 0, 1},
    {0.1f, 10, 0.5f, 0.1f},
    {10, 100, 10, 10},
    {0, 0, 0, 1},
    {0, 0, 0, 1},
    {0, 0, 0, 1},
    {0, 0, 0, 0},
    {G::MIN_RUSH_FACTOR, G::MAX_RUSH_FACTOR, 1, 0.5f},
};
PauseState PauseState::m_PauseState;

PauseState* PauseState::Instance() {
  return &m_PauseState;
}

// Slide, card and power are indexes from 0 shown from 1, so 1 is added here and taken off again in
// spinHandler.
void PauseState::setCurrentValues() {
  ExampleGame* game = ExampleGame::Instance();
  VUZ::Managers::SoundManager* sounds = Sounds();
  paraVals[0][2] = static_cast<float>(ExampleGame::NUM_OF_SLIDERS);
  paraVals[1][2] = static_cast<float>(ExampleGame::CURRENT_SLIDE + 1);
  paraVals[2][2] = Row().speed / kSpeedUnit;
  paraVals[3][2] = static_cast<float>(ExampleGame::NUM_OF_CARDS);
  paraVals[4][2] = static_cast<float>(ExampleGame::CURRENT_POWER + 1);
  paraVals[5][2] = YesNo(Card().enabled);
  paraVals[6][2] = static_cast<float>(Card().freezeSeconds);
  paraVals[7][2] = static_cast<float>(ExampleGame::CURRENT_CARD + 1);
  paraVals[8][2] = YesNo(game->gapMatchOption);
  paraVals[9][2] = Card().weight;
  paraVals[10][2] = static_cast<float>(Card().points);
  // Without a sound manager the music option shows as on.
  paraVals[11][2] = YesNo(sounds == nullptr || sounds->m_bMusicEnabled);
  paraVals[12][2] = YesNo(game->cardBacksOn);
  paraVals[13][2] = YesNo(game->regionGlowOn);
  paraVals[15][2] = game->rushFactor;
}

void PauseState::spinHandler(Spinner* spinner, int textId) {
  ExampleGame* game = ExampleGame::Instance();
  // Set for any change, even one that only selects another slide or card; Init clears it on entry.
  game->newGamePending = true;
  const float v = spinner->GetValue();
  PauseState* screen = Instance();
  switch (textId) {
    case 171:
      ExampleGame::NUM_OF_SLIDERS = static_cast<int>(Within(spinner));
      break;
    case 172:
      // Clamped before Row() uses it as an index. The speed spinner is then refreshed, as it would
      // otherwise still show the previous slide's speed.
      ExampleGame::CURRENT_SLIDE = static_cast<int>(v) - 1;
      if (ExampleGame::CURRENT_SLIDE < 0) ExampleGame::CURRENT_SLIDE = 0;
      if (ExampleGame::CURRENT_SLIDE >= ExampleGame::MAX_ROWS)
        ExampleGame::CURRENT_SLIDE = ExampleGame::MAX_ROWS - 1;
      Refresh(screen->sparams[2], Row().speed / kSpeedUnit);
      break;
    case 173:
      Row().speed = kSpeedUnit * v;
      break;
    case 174:
      ExampleGame::NUM_OF_CARDS = static_cast<int>(Within(spinner));
      break;
    case 175:
      // The spinner's lowest value, 0, stores -1 here; unlike the slide and card indexes, this one
      // is not clamped.
      ExampleGame::CURRENT_POWER = static_cast<int>(v) - 1;
      break;
    case 176:
      Card().enabled = v != 0.0f;
      break;
    case 177:
      Card().freezeSeconds = static_cast<int>(v);
      break;
    case 178:
      // Selecting a card changes what Card() refers to, so the index is clamped first and the four
      // spinners that edit a card are then reloaded from the new one.
      ExampleGame::CURRENT_CARD = static_cast<int>(v) - 1;
      if (ExampleGame::CURRENT_CARD < 0) ExampleGame::CURRENT_CARD = 0;
      if (ExampleGame::CURRENT_CARD >= ExampleGame::PROTOTYPES)
        ExampleGame::CURRENT_CARD = ExampleGame::PROTOTYPES - 1;
      Refresh(screen->sparams[10], static_cast<float>(Card().points));
      Refresh(screen->sparams[9], Card().weight);
      Refresh(screen->sparams[6], static_cast<float>(Card().freezeSeconds));
      Refresh(screen->sparams[5], YesNo(Card().enabled));
      break;
    case 179:
      game->gapMatchOption = v != 0.0f;
      break;
    case 180:
      Card().weight = v;
      break;
    case 181:
      Card().points = static_cast<int>(v);
      break;
    case 182:
      if (VUZ::Managers::SoundManager* sounds = Sounds()) {
        sounds->m_bMusicEnabled = v != 0.0f;
        // Switching the option off silences the music at once; switching it on starts nothing
        // here.
        if (!sounds->m_bMusicEnabled) sounds->stopMusic();
      }
      break;
    case 183:
      game->cardBacksOn = v != 0.0f;
      break;
    case 184:
      game->regionGlowOn = v != 0.0f;
      break;
    case 186:
      game->rushFactor = Within(spinner);
      break;
    default:
      break;
  }
}

void PauseState::Init() {
  ExampleGame* game = ExampleGame::Instance();
  game->newGamePending = false;
  if (game->achievements != nullptr) game->achievements->Save(true);
  backRect = VUZ::Types::DRect(15, 280, 70, 40);
  mainRect = VUZ::Types::DRect(shell::ScreenW() - 70, 280, 70, 40);
  // Must come before MakeSpinners, which takes each starting value from the table.
  setCurrentValues();
  // MakeSpinners overwrites the pointers, so spinners left from an earlier Init have to be deleted
  // first or they would leak.
  Cleanup();
  MakeSpinners(sparams, paraVals, kRows, 171, spinHandler);
}

void PauseState::Cleanup() {
  // Taken by reference so that the null reaches the array: a repeated Cleanup then deletes nothing
  // twice, and OnInput and Paint skip the entry.
  for (Spinner*& s : sparams) {
    delete s;
    s = nullptr;
  }
}

void PauseState::Pause() {
  host::Log::Infof("PauseState", "CMenuState Pause");
}
void PauseState::Resume() {
  host::Log::Infof("PauseState", "CMenuState Resume");
}

void PauseState::OnInput(VUZ::GUI::Types::InputInfo& info) {
  // After a state change the spinners may already be deleted, so the loop must not run.
  if (Buttons(this, backRect, mainRect, backKey, mainKey, info)) return;
  for (Spinner* s : sparams) {
    if (s != nullptr) s->OnInput(info);
  }
}

void PauseState::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  g->FillRect(0, 0, shell::ScreenW(), shell::ScreenH(), static_cast<int>(0xFF102030u));
  PaintButtons(g);
  for (Spinner* s : sparams) {
    if (s != nullptr) s->Paint(g);
  }
}

// --- PauseSurvive -----------------------------------------------------------------------------------------

float PauseSurvive::survVals[kRows][4] = {
    {1, 8, 1, 1},
    {100, 50000, 2000, 500},
    {G::MIN_ROWS, G::MAX_ROWS, 3, 1},
    {G::MIN_COLOURS, G::MAX_COLOURS, 3, 1},
    {0, 10, 1, 0.01f},
    {0, 15, 2, 0.25f},
    {0, 15, 3, 0.25f},
    {0, 6, 0, 0.5f},
};
int PauseSurvive::cLevel = 0;
PauseSurvive PauseSurvive::m_State;

PauseSurvive* PauseSurvive::Instance() {
  return &m_State;
}

void PauseSurvive::setCurrentSValues() {
  const SurviveLevel& level = surviveLevel[cLevel];
  survVals[0][2] = static_cast<float>(cLevel + 1);
  survVals[1][2] = static_cast<float>(level.nextScore);
  survVals[2][2] = static_cast<float>(level.rows);
  survVals[3][2] = static_cast<float>(level.colours);
  survVals[4][2] = level.energyPerPoint;
  survVals[5][2] = level.drain;
  survVals[6][2] = level.regionDrain;
  survVals[7][2] = level.speedBonus;
}

void PauseSurvive::spinSurvHandler(Spinner* spinner, int textId) {
  ExampleGame::Instance()->newGamePending = true;
  const float v = spinner->GetValue();
  // Bound to the level selected before the switch. Case 202 moves cLevel, so it must not use this
  // reference afterwards; setCurrentSValues looks the level up anew.
  SurviveLevel& level = surviveLevel[cLevel];
  switch (textId) {
    case 202: {
      cLevel = static_cast<int>(v) - 1;
      if (cLevel < 0) cLevel = 0;
      // The spinner shows levels 1 to 8 and the index runs from 0 to 7, so 3 on the screen selects
      // entry 2.
      if (cLevel > 7) cLevel = 7;
      setCurrentSValues();
      // Starts at 1 because row 0 is the level spinner that is reporting this change.
      for (int r = 1; r < kRows; ++r) Refresh(Instance()->survparams[r], survVals[r][2]);
      break;
    }
    case 203:
      level.nextScore = static_cast<int32_t>(v);
      break;
    case 204:
      // Rows and colours are held to their spinner's bounds; the other level values are written as
      // the spinner gives them.
      level.rows = static_cast<int32_t>(Within(spinner));
      break;
    case 205:
      level.colours = static_cast<int32_t>(Within(spinner));
      break;
    case 206:
      level.energyPerPoint = v;
      break;
    case 207:
      level.drain = v;
      break;
    case 208:
      level.regionDrain = v;
      break;
    case 209:
      level.speedBonus = v;
      break;
    default:
      break;
  }
}

void PauseSurvive::Init() {
  // Each visit starts at the first level, whereas PauseState keeps the slide and card selected
  // last.
  cLevel = 0;
  backRect = VUZ::Types::DRect(15, 280, 70, 40);
  mainRect = VUZ::Types::DRect(shell::ScreenW() - 70, 280, 70, 40);
  setCurrentSValues();
  // As in PauseState, the old spinners go after the table is filled and before new ones take their
  // places.
  Cleanup();
  MakeSpinners(survparams, survVals, kRows, 202, spinSurvHandler);
}

void PauseSurvive::Cleanup() {
  for (Spinner*& s : survparams) {
    delete s;
    s = nullptr;
  }
}

void PauseSurvive::Pause() {
  host::Log::Infof("PauseSurvive", "CMenuState Pause");
}
void PauseSurvive::Resume() {
  host::Log::Infof("PauseSurvive", "CMenuState Resume");
}

void PauseSurvive::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (Buttons(this, backRect, mainRect, backKey, mainKey, info)) return;
  for (Spinner* s : survparams) {
    if (s != nullptr) s->OnInput(info);
  }
}

void PauseSurvive::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  g->FillRect(0, 0, shell::ScreenW(), shell::ScreenH(), static_cast<int>(0xFF102030u));
  PaintButtons(g);
  for (Spinner* s : survparams) {
    if (s != nullptr) s->Paint(g);
  }
}
