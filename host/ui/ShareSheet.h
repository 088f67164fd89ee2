// ShareSheet: the stand-in for the phone's compose sheets: the share sheet of the system's
// social services (for the social network and the short-message service) and the older
// tweet sheet. A sheet takes an initial text, links and images; presented, it is recorded and
// then finished "done" or "cancelled" as a test queued, as the setting "services.share.answer"
// says ("done" or "cancelled"), or else as the user answers an alert ("Post" or "Cancel": the
// window asks; headless runs cancel). Which sheets exist and which services are set up are
// settings. Used by the service modules' bridges and the social client's share dialog. Stands
// on Settings, RunLoop, Log and the alerts.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Value.h"

namespace host::ui {

enum class ShareService { kSocialNetwork, kShortMessage };
enum class SheetKind { kShareSheet, kTweetSheet };
enum class ShareResult { kCancelled = 0, kDone = 1 };

// One compose sheet. The owner fills it and sets the completion before presenting it.
class ComposeSheet {
 public:
  ComposeSheet(SheetKind kind, ShareService service) : kind_(kind), service_(service) {}

  SheetKind kind() const { return kind_; }
  ShareService service() const { return service_; }
  void setInitialText(std::string text) { text_ = std::move(text); }
  const std::string& initialText() const { return text_; }
  void addURL(std::string url) { urls_.push_back(std::move(url)); }
  void removeAllURLs() { urls_.clear(); }
  const std::vector<std::string>& urls() const { return urls_; }
  void addImage(Bytes image) { images_.push_back(std::move(image)); }
  void removeAllImages() { images_.clear(); }
  const std::vector<Bytes>& images() const { return images_; }
  void setCompletionHandler(std::function<void(ShareResult)> handler) { completion_ = std::move(handler); }
  // Called by the sheet's owner inside or after the completion, as the real sheets need.
  void dismiss() { dismissed_ = true; }
  bool dismissed() const { return dismissed_; }

 private:
  friend class ShareSheets;
  SheetKind kind_;
  ShareService service_;
  std::string text_;
  std::vector<std::string> urls_;
  std::vector<Bytes> images_;
  std::function<void(ShareResult)> completion_;
  bool dismissed_ = false;
};

// What a presented sheet held and how it ended, for tests.
struct PresentedSheet {
  SheetKind kind;
  ShareService service;
  std::string text;
  std::vector<std::string> urls;
  size_t imageCount = 0;
  ShareResult result = ShareResult::kCancelled;
};

class ShareSheets {
 public:
  // "1" when the system has the share sheet (default "1"); "1" when it has the older tweet
  // sheet (default "1"); "1" when an account of the service is set up (defaults "1").
  static constexpr const char* kShareSheetSetting = "services.share.share_sheet";
  static constexpr const char* kTweetSheetSetting = "services.share.tweet_sheet";
  static constexpr const char* kSocialAccountSetting = "services.share.social_account";
  static constexpr const char* kMessageAccountSetting = "services.share.message_account";
  static constexpr const char* kAnswerSetting = "services.share.answer";

  static ShareSheets& Default();
  // Installs sheets process-wide and returns the previous one; null makes a fresh one.
  static std::shared_ptr<ShareSheets> SetDefault(std::shared_ptr<ShareSheets> sheets);

  bool HasSheet(SheetKind kind) const;
  // The sheet exists and the service has an account set up.
  bool IsAvailable(SheetKind kind, ShareService service) const;
  // A new sheet for the service, or none when the system gives none (the sheet is missing,
  // or a test said so with SetComposeGivesNone).
  std::shared_ptr<ComposeSheet> Compose(SheetKind kind, ShareService service) const;
  void SetComposeGivesNone(bool none) { composeGivesNone_ = none; }

  // Shows the sheet: records it and, on the main run loop (never inside this call), finishes it
  // with the queued, configured or answered result by calling its completion handler.
  void Present(const std::shared_ptr<ComposeSheet>& sheet);
  // Tests: the next presented sheet ends so.
  void QueueResult(ShareResult result) { queued_.push_back(result); }
  const std::vector<PresentedSheet>& presented() const { return presented_; }

 private:
  void Finish(const std::shared_ptr<ComposeSheet>& sheet, size_t record, ShareResult result);

  bool composeGivesNone_ = false;
  std::deque<ShareResult> queued_;
  std::vector<PresentedSheet> presented_;
};

}  // namespace host::ui
