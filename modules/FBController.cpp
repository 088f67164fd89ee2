// FBController: posts through the system's share sheet.
#include "modules/FBController.h"

#include <exception>
#include <memory>
#include <optional>

#include "host/core/Log.h"
#include "host/ui/ShareSheet.h"
#include "modules/FBLibrary.h"
#include "modules/SheetImage.h"

using host::ui::ComposeSheet;
using host::ui::ShareResult;
using host::ui::ShareService;
using host::ui::ShareSheets;
using host::ui::SheetKind;
using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;

namespace {

constexpr const char* kTag = "modules";
FBController* gInstance = nullptr;

}  // namespace

FBController* FBController::GetInstance() {
  if (gInstance == nullptr) gInstance = new FBController();
  return gInstance;
}

void FBController::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

bool FBController::canPostStatus() const {
  return ShareSheets::Default().IsAvailable(SheetKind::kShareSheet, ShareService::kSocialNetwork);
}

void FBController::SendInviteWithMessage(char const* /*message*/, bool /*friendsUsing*/) {
  host::Log::Infof(kTag, "SendInviteWithMessage not available in IOS6.0 SDK");
}

bool FBController::PostMessageWithName(char const* name, char const* link, char const* imageLink,
                                       char const* /*description*/, const FBActionLinks& /*actionLinks*/) {
  if (!ShareSheets::Default().HasSheet(SheetKind::kShareSheet)) return false;
  auto sheet = std::make_shared<ComposeSheet>(SheetKind::kShareSheet, ShareService::kSocialNetwork);
  auto finish = [sheet, text = std::string(name != nullptr ? name : ""),
                 url = std::string(link != nullptr ? link : ""), hasLink = link != nullptr](
                    std::optional<host::Bytes> picture, bool hasPicture) {
    if (hasPicture) {
      sheet->removeAllImages();
      if (picture) sheet->addImage(std::move(*picture));
    }
    if (hasLink) {
      sheet->removeAllURLs();
      sheet->addURL(url);
    }
    sheet->setInitialText(text);
    std::weak_ptr<ComposeSheet> weak = sheet;
    sheet->setCompletionHandler([weak](ShareResult result) {
      if (result == ShareResult::kDone) {
        FBLibrary::dialogCompleted(true, nullptr);
      } else {
        FBLibrary::didNotLogin(true);
      }
      if (auto s = weak.lock()) s->dismiss();
    });
    ShareSheets::Default().Present(sheet);
  };
  if (imageLink != nullptr) {
    sheetimage::Load(imageLink, [finish](std::optional<host::Bytes> picture) { finish(std::move(picture), true); });
  } else {
    finish(std::nullopt, false);
  }
  return true;
}
