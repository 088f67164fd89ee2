/*
 * Creates compose sheets according to the settings, records each one presented and later reports
 * how it ended. Present picks the result from the first source that has one: the queue, then the
 * answer setting, then an alert shown to the user. The three paths meet in Finish, which updates
 * the record and calls the sheet's completion handler. A mutex guards the pointer to the
 * process-wide instance, but not the state inside it.
 */
#include "host/ui/ShareSheet.h"

#include <mutex>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/ui/Alert.h"

namespace host::ui {
namespace {

constexpr const char* kTag = "share";

// The definitions are chained with &&, so each runs only if the one before it returned true.
const bool kDefaults = Settings::DefineDefault(ShareSheets::kShareSheetSetting, "1") &&
                       Settings::DefineDefault(ShareSheets::kTweetSheetSetting, "1") &&
                       Settings::DefineDefault(ShareSheets::kSocialAccountSetting, "1") &&
                       Settings::DefineDefault(ShareSheets::kMessageAccountSetting, "1") &&
                       Settings::DefineDefault(ShareSheets::kAnswerSetting, "");

std::mutex gMutex;
std::shared_ptr<ShareSheets> gDefault;

const char* ServiceName(ShareService service) {
  return service == ShareService::kSocialNetwork ? "the social network" : "short messages";
}

}  // namespace

ShareSheets& ShareSheets::Default() {
  (void)kDefaults;
  std::lock_guard lock(gMutex);
  if (!gDefault) gDefault = std::make_shared<ShareSheets>();
  return *gDefault;
}

std::shared_ptr<ShareSheets> ShareSheets::SetDefault(std::shared_ptr<ShareSheets> sheets) {
  std::lock_guard lock(gMutex);
  std::shared_ptr<ShareSheets> old = std::move(gDefault);
  // A null argument leaves the pointer empty, and the next Default() call creates a new instance.
  gDefault = std::move(sheets);
  return old;
}

bool ShareSheets::HasSheet(SheetKind kind) const {
  return Settings::Current().GetBool(kind == SheetKind::kShareSheet ? kShareSheetSetting : kTweetSheetSetting, true);
}

bool ShareSheets::IsAvailable(SheetKind kind, ShareService service) const {
  if (!HasSheet(kind)) return false;
  // The tweet sheet serves short messages only, so asking it for the social network is false
  // whatever the account settings say. Compose does not make this check.
  if (kind == SheetKind::kTweetSheet && service != ShareService::kShortMessage) return false;
  return Settings::Current().GetBool(
      service == ShareService::kSocialNetwork ? kSocialAccountSetting : kMessageAccountSetting, true);
}

std::shared_ptr<ComposeSheet> ShareSheets::Compose(SheetKind kind, ShareService service) const {
  if (composeGivesNone_ || !HasSheet(kind)) return nullptr;
  return std::make_shared<ComposeSheet>(kind, service);
}

void ShareSheets::Present(const std::shared_ptr<ComposeSheet>& sheet) {
  if (!sheet) return;
  sheet->dismissed_ = false;
  presented_.push_back({sheet->kind(), sheet->service(), sheet->initialText(), sheet->urls(), sheet->images().size(),
                        ShareResult::kCancelled});
  // An index stays valid when later sheets make the vector reallocate, where a reference would
  // not. Until Finish runs, the record reads as cancelled.
  const size_t record = presented_.size() - 1;
  Log::Infof(kTag, "compose sheet for %s shown (%zu links, %zu images)", ServiceName(sheet->service()),
             sheet->urls().size(), sheet->images().size());
  if (!queued_.empty()) {
    const ShareResult result = queued_.front();
    queued_.pop_front();
    // Capturing the shared pointer keeps the sheet and its handler alive until the run loop gets
    // to it.
    RunLoop::Main().Post([this, sheet, record, result] { Finish(sheet, record, result); });
    return;
  }
  const std::string answer = Settings::Current().Get(kAnswerSetting);
  if (answer == "done" || answer == "cancelled") {
    const ShareResult result = answer == "done" ? ShareResult::kDone : ShareResult::kCancelled;
    RunLoop::Main().Post([this, sheet, record, result] { Finish(sheet, record, result); });
    return;
  }
  Alert alert;
  alert.title = std::string("Share on ") + ServiceName(sheet->service());
  alert.message = sheet->initialText();
  for (const std::string& url : sheet->urls()) alert.message += "\n" + url;
  alert.cancelButton = "Cancel";
  alert.otherButtons = {"Post"};
  ShowAlert(alert, [this, sheet, record](int index) {
    Finish(sheet, record, index == 1 ? ShareResult::kDone : ShareResult::kCancelled);
  });
}

void ShareSheets::Finish(const std::shared_ptr<ComposeSheet>& sheet, size_t record, ShareResult result) {
  // Stored before the handler runs, so a handler that reads presented() sees the final result.
  if (record < presented_.size()) presented_[record].result = result;
  Log::Infof(kTag, "compose sheet %s", result == ShareResult::kDone ? "done" : "cancelled");
  if (sheet->completion_) sheet->completion_(result);
}

}  // namespace host::ui
