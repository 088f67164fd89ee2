// FBNativeDialogs: obtaining the sheet (with its three refusals), filling and presenting it,
// and the launch and dismiss app events.
#include "ios-sdk/src/FBNativeDialogs.h"

#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBInsights.h"

namespace fbsdk {

namespace {

// Decides whether the system share sheet may be used, fills and shows it, and reports the outcome
// to the caller's handler. The shorter presentShareDialogModally() forms convert their arguments
// and end in the session-taking one, which gets its sheet from composeViewControllerWithSession().
// Refusals are reported there through the handler, as an error carrying the reason built here; a
// shown sheet reports later through its completion handler.
host::ErrorPtr NativeDialogError(const char* reason, const FBSessionPtr& session) {
  host::ValueDictionary info;
  info.set(FBErrorNativeDialogReasonKey, host::Value(reason));
  return FBMakeError(FBErrorNativeDialog, std::move(info), nullptr, session);
}

}  // namespace

// Returns a sheet, or null after calling the handler, if there is one, exactly once with the
// refusal. Callers must therefore not report a null result again.
std::shared_ptr<host::ui::ComposeSheet> FBNativeDialogs::composeViewControllerWithSession(
    const FBSessionPtr& given, const FBShareDialogHandler& handler) {
  using host::ui::ShareService;
  using host::ui::SheetKind;
  host::ui::ShareSheets& sheets = host::ui::ShareSheets::Default();
  const char* refusal = nullptr;
  FBSessionPtr session = given;
  std::shared_ptr<host::ui::ComposeSheet> sheet;
  if (!sheets.HasSheet(SheetKind::kShareSheet) ||
      !sheets.IsAvailable(SheetKind::kShareSheet, ShareService::kSocialNetwork)) {
    refusal = FBErrorNativeDialogNotSupported;
  } else {
    // Having no session, or one that is not open, is acceptable. Only an open session that was not
    // logged in through the system account is refused, since the sheet posts as the system
    // account.
    if (!session) session = FBSession::activeSession();
    if (session && session->isOpen() && session->loginType() != FBLoginTypeSystemAccount) {
      refusal = FBErrorNativeDialogInvalidForSession;
    } else {
      sheet = sheets.Compose(SheetKind::kShareSheet, ShareService::kSocialNetwork);
      if (!sheet) refusal = FBErrorNativeDialogCantBeDisplayed;
    }
  }
  if (refusal && handler) handler(FBNativeDialogResultError, NativeDialogError(refusal, session));
  return sheet;
}

// Composes a real sheet and discards it, so the answer follows the same checks as presenting. The
// null handler keeps refusals silent.
bool FBNativeDialogs::canPresentShareDialogWithSession(const FBSessionPtr& session) {
  return composeViewControllerWithSession(session, nullptr) != nullptr;
}

// An absent image or URL becomes an empty list, and the null session selects the active one.
bool FBNativeDialogs::presentShareDialogModally(const std::optional<std::string>& initialText,
                                                FBShareImagePtr image, const std::optional<std::string>& url,
                                                FBShareDialogHandler handler) {
  std::vector<FBShareImagePtr> images;
  if (image) images.push_back(std::move(image));
  std::vector<std::string> urls;
  if (url) urls.push_back(*url);
  return presentShareDialogModally(nullptr, initialText, images, urls, std::move(handler));
}

bool FBNativeDialogs::presentShareDialogModally(const std::optional<std::string>& initialText,
                                                const std::vector<FBShareImagePtr>& images,
                                                const std::vector<std::string>& urls, FBShareDialogHandler handler) {
  return presentShareDialogModally(nullptr, initialText, images, urls, std::move(handler));
}

bool FBNativeDialogs::presentShareDialogModally(const FBSessionPtr& given,
                                                const std::optional<std::string>& initialText,
                                                const std::vector<FBShareImagePtr>& images,
                                                const std::vector<std::string>& urls, FBShareDialogHandler handler) {
  // On refusal the handler has already been called, before this returns false.
  std::shared_ptr<host::ui::ComposeSheet> sheet = composeViewControllerWithSession(given, handler);
  if (!sheet) return false;
  // Resolves the same fallback again, because both app events need the session.
  FBSessionPtr session = given ? given : FBSession::activeSession();
  if (initialText) sheet->setInitialText(*initialText);
  for (const auto& image : images)
    if (image) sheet->addImage(image->EncodePng());
  for (const auto& url : urls) sheet->addURL(url);
  // The sheet holds its completion handler, so a strong pointer captured there would form a cycle
  // and keep the sheet alive.
  std::weak_ptr<host::ui::ComposeSheet> weakSheet = sheet;
  sheet->setCompletionHandler([handler, session, weakSheet](host::ui::ShareResult result) {
    const bool done = result == host::ui::ShareResult::kDone;
    FBInsights::logImplicitEvent("fb_share_sheet_dismiss", 1.0,
                                 host::ValueDictionary{{"render_type", host::Value("Native")},
                                                       {"fb_dialog_outcome", host::Value(done ? "Completed" : "Cancelled")}},
                                 session);
    if (auto s = weakSheet.lock()) s->dismiss();
    // Runs after the dismissal, and a cancelled sheet arrives as a result with no error.
    if (handler) handler(done ? FBNativeDialogResultSucceeded : FBNativeDialogResultCancelled, nullptr);
  });
  // Logged before presenting, so the launch event precedes any dismiss event.
  FBInsights::logImplicitEvent("fb_share_sheet_launch", 1.0,
                               host::ValueDictionary{{"render_type", host::Value("Native")}}, session);
  host::ui::ShareSheets::Default().Present(sheet);
  return true;
}

}  // namespace fbsdk
