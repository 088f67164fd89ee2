// The notice that this run's progress cannot be kept: when a save file of the player's progress
// could not be read at start (no permission, an I/O error), the run goes on with the defaults and
// leaves the file as it is, so nothing earned in this run is saved. The first time the main menu
// opens in such a run, the player is told so in the game's notice style, over the menu, until a
// tap or the back key. Stands on the save store (Rms) and the application object's notice board.
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/shell/ExampleApp.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"

namespace {

constexpr const char* kTag = "progress";
// "Your saved progress cannot be read now. It is kept as it is, but nothing you earn in this game
// will be saved."
constexpr int kProgressNotKeptText = 298;

}  // namespace

void ExampleApp::ShowProgressNoticeOnce() {
  if (progressNoticeTold) return;
  if (!Rms::ProgressHeld()) return;
  progressNoticeTold = true;
  progressNotice = true;
  // (The line that named each file as it could not be read said why.)
  host::Log::Warningf(kTag, "the player is told that this run's progress is not saved");
  // What a finger held before the notice came acts on nothing under it.
  RetireTouches();
}

bool ExampleApp::OnInputProgressNotice(VUZ::GUI::Types::InputInfo& info) {
  if (!progressNotice) return false;
  if (info.action == VUZ::Managers::InputActions::IA_RELEASED) {
    progressNotice = false;
    if (game != nullptr) game->resetInput();
    // The other fingers that are down act on nothing of the menu that shows now.
    RetireTouches();
  }
  return true;
}

bool ExampleApp::OnBackKeyProgressNotice() {
  if (!progressNotice) return false;
  progressNotice = false;
  if (game != nullptr) game->resetInput();
  RetireTouches();
  return true;
}

void ExampleApp::PaintProgressNotice(VUZ::Legacy::Graphics* g) {
  if (g == nullptr || !progressNotice) return;
  paintNotice(g, kProgressNotKeptText);
}
