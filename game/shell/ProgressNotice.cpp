// The notices over the main menu, in the game's notice style until a tap or the back key: any text a
// screen asks for (ShowMenuNotice), and those of the player's saves. That this run's progress cannot
// be kept: when a save file of the player's progress could not be read at start (no permission, an I/O
// error), the run goes on with the defaults and leaves the file as it is, so nothing earned in this
// run is saved; the first time the main menu opens in such a run, the player is told so. That two copies of a
// save met (this device's and the cloud's, or the disk's and this run's) and this device lost by it
// (copiesnotice): its battery count went down, from what to what and why, and whether its copy is kept on the
// device; told at the next menu, once. The purchases that arrived where the purchase overlay could not tell
// them (at the loading screen, say, or in a run that ended before its menu): what each brought or why it
// stays with the store, one after the other.
// Stands on the save store (Rms), the notice of copies, the shell's texts and the application
// object's notice board and purchases.
#include "game/gameplay/CopiesNotice.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"

namespace {

constexpr const char* kTag = "progress";
// "Your saved progress cannot be read now. It is kept as it is, but nothing you earn in this game
// will be saved."
constexpr int kProgressNotKeptText = 298;
// "Your game on another device is newer and now stands here: $2 batteries instead of $1." (The newer
// copy was made on top of this device's: batteries spent there are spent.)
constexpr int kCountFollowsNewerText = 305;
// "Your saved game cannot hold every purchase of two copies: $2 batteries instead of $1. Yours is kept
// on this device."
constexpr int kShortOfRoomText = 306;
// "Two copies of your saved game differed and could not be joined. The newer one now stands. The
// other copy is kept on this device." (No count went down: another file's copy.)
constexpr int kNotMergedText = 307;
// "Two copies of your saved game could not be joined. The newer stands: $2 batteries instead of $1.
// Yours is kept on this device."
constexpr int kNotMergedCountText = 308;

// "Your saved game cannot hold every purchase of two copies. Those left out are kept on this device, in a
// copy of it." (The count did not go down: the purchases left out were another copy's.)
constexpr int kLeftOutText = 319;

std::string CopiesNoticeWords(const savefile::CopiesNotice& notice) {
  const bool leftOut = notice.kind == savefile::kShortOfRoom && notice.after >= notice.before;
  if (notice.before < 0 || leftOut)
    return shell::TextWithNumbers(leftOut ? kLeftOutText : kNotMergedText, 0, 0);
  const int text = notice.kind == savefile::kShortOfRoom ? kShortOfRoomText
                   : notice.kind == savefile::kNotMerged ? kNotMergedCountText
                                                         : kCountFollowsNewerText;
  return shell::TextWithNumbers(text, notice.before, notice.after);
}

}  // namespace

void ExampleApp::ShowProgressNoticeOnce() {
  if (progressNotice) return;
  // The purchases an earlier run (or this one) kept to be told wait with this run's.
  adoptKeptPurchaseNotices();
  if (!progressNoticeTold && Rms::ProgressNotKept()) {
    progressNoticeTold = true;
    progressNoticeWords = shell::TextWithNumbers(kProgressNotKeptText, 0, 0);
    // (The line that named each file as it could not be read said why.)
    host::Log::Warningf(kTag, "the player is told that this run's progress is not saved");
  } else if (!purchaseNoticesDue.empty()) {
    const PurchaseNotice notice = purchaseNoticesDue.front();
    purchaseNoticesDue.erase(purchaseNoticesDue.begin());
    progressNoticeWords = PurchaseNoticeWords(notice);
    notePurchaseTold(notice.text, progressNoticeWords, notice.keys);
  } else {
    const savefile::CopiesNotice notice = copiesnotice::Take();
    if (notice.kind < 0) return;
    progressNoticeWords = CopiesNoticeWords(notice);
    // (The line that named the copy kept aside said what differed.)
    host::Log::Warningf(kTag, "the player is told that two copies of a save differed: \"%s\"",
                        progressNoticeWords.c_str());
  }
  ShowMenuNotice(progressNoticeWords);
}

void ExampleApp::ShowMenuNotice(int textId) {
  ShowMenuNotice(shell::TextWithNumbers(textId, 0, 0));
}

void ExampleApp::ShowMenuNotice(const std::string& words) {
  progressNoticeWords = words;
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
    // The next purchase waiting to be told.
    if (!purchaseNoticesDue.empty()) ShowProgressNoticeOnce();
  }
  return true;
}

bool ExampleApp::OnBackKeyProgressNotice() {
  if (!progressNotice) return false;
  progressNotice = false;
  if (game != nullptr) game->resetInput();
  RetireTouches();
  if (!purchaseNoticesDue.empty()) ShowProgressNoticeOnce();
  return true;
}

void ExampleApp::PaintProgressNotice(VUZ::Legacy::Graphics* g) {
  if (g == nullptr || !progressNotice) return;
  paintNotice(g, progressNoticeWords);
}
