// The notices over the main menu, in the game's notice style until a tap or the back key: any
// text a screen asks for (ShowMenuNotice), and those of the player's saves. That this run's
// progress cannot be kept: when a save file of the player's progress could not be read at start
// (no permission, an I/O error), the run goes on with the defaults and leaves the file as it is,
// so nothing earned in this run is saved; the first time the main menu opens in such a run, the
// player is told so. That two copies of a save differed (this device's and the cloud's, or the
// disk's and this run's) and no one copy could hold all of both: the one that stands is named,
// and the other is kept on this device; told once a run. Stands on the save store (Rms), its
// merge's kinds (SaveMerge) and the application object's notice board.
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveMerge.h"
#include "game/shell/ExampleApp.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"

namespace {

constexpr const char* kTag = "progress";
// "Your saved progress cannot be read now. It is kept as it is, but nothing you earn in this game
// will be saved."
constexpr int kProgressNotKeptText = 298;
// "Two copies of your saved game differed. The one with more batteries now stands, with every
// purchase of both. The other copy is kept on this device." (Each counted batteries of earlier
// purchases the other lacked.)
constexpr int kLargerCountStandsText = 305;
// "Two copies of your saved game differed, with more purchases than one can hold. One stands with
// all it holds; the other is kept on this device."
constexpr int kShortOfRoomText = 306;
// "Two copies of your saved game differed and could not be joined. The newer one now stands. The
// other copy is kept on this device."
constexpr int kNewerStoodText = 307;

int CopiesNoticeText(int kind) {
  switch (kind) {
    case savefile::kLargerCountStands:
      return kLargerCountStandsText;
    case savefile::kShortOfRoom:
      return kShortOfRoomText;
    default:
      return kNewerStoodText;
  }
}

}  // namespace

void ExampleApp::ShowProgressNoticeOnce() {
  if (progressNotice) return;
  if (!progressNoticeTold && Rms::ProgressHeld()) {
    progressNoticeTold = true;
    progressNoticeText = kProgressNotKeptText;
    // (The line that named each file as it could not be read said why.)
    host::Log::Warningf(kTag, "the player is told that this run's progress is not saved");
  } else {
    const int kind = Rms::TakeCopiesNotice();
    if (kind < 0) return;
    progressNoticeText = CopiesNoticeText(kind);
    // (The line that named the copy kept aside said what differed.)
    host::Log::Warningf(kTag, "the player is told that two copies of a save differed and which stands");
  }
  ShowMenuNotice(progressNoticeText);
}

void ExampleApp::ShowMenuNotice(int textId) {
  progressNoticeText = textId;
  progressNotice = true;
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
  paintNotice(g, progressNoticeText);
}
