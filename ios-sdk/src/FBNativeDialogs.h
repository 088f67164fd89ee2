// FBNativeDialogs: the system's own share sheet for the social network (host::ui's compose
// sheet stand-in) with text, images and links, when the system has it and the session allows
// it (not open, or open with a token from the system account); reports the outcome to a
// handler and as app events. Stands on host::ui::ShareSheets, FBSession and FBInsights.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/ui/Image.h"
#include "host/ui/ShareSheet.h"
#include "ios-sdk/src/FBSession.h"

namespace fbsdk {

enum FBNativeDialogOutcome : int32_t {
  FBNativeDialogResultSucceeded = 0,
  FBNativeDialogResultCancelled = 1,
  FBNativeDialogResultError = 2,
};

using FBShareDialogHandler = std::function<void(FBNativeDialogOutcome result, const host::ErrorPtr& error)>;
using FBShareImagePtr = std::shared_ptr<const host::ui::Image>;

class FBNativeDialogs {
 public:
  static bool presentShareDialogModally(const std::optional<std::string>& initialText, FBShareImagePtr image,
                                        const std::optional<std::string>& url, FBShareDialogHandler handler);
  static bool presentShareDialogModally(const std::optional<std::string>& initialText,
                                        const std::vector<FBShareImagePtr>& images,
                                        const std::vector<std::string>& urls, FBShareDialogHandler handler);
  // True when the sheet was presented; every refusal reaches the handler once with outcome 2.
  static bool presentShareDialogModally(const FBSessionPtr& session, const std::optional<std::string>& initialText,
                                        const std::vector<FBShareImagePtr>& images,
                                        const std::vector<std::string>& urls, FBShareDialogHandler handler);
  // Whether a sheet could be obtained (no handler is called).
  static bool canPresentShareDialogWithSession(const FBSessionPtr& session);
  // The sheet, or none after calling the handler with outcome 2 and the reason.
  static std::shared_ptr<host::ui::ComposeSheet> composeViewControllerWithSession(const FBSessionPtr& session,
                                                                                  const FBShareDialogHandler& handler);
};

}  // namespace fbsdk
