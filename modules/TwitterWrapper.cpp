#include "modules/TwitterWrapper.h"

#include <exception>

#include "host/core/Log.h"
#include "modules/SheetImage.h"
#include "modules/TWTLibrary.h"

using host::services::ComposeSheet;
using host::services::ShareResult;
using host::services::ShareService;
using host::services::ShareSheets;
using host::services::SheetKind;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;

namespace {
constexpr const char* kTag = "modules";
}  // namespace

void TweetingViewControllerBase::sendEasyTweet(const char* text, const char* url, const char* image) {
  std::shared_ptr<ComposeSheet> sheet = SheetForTweet();
  if (!sheet) return;
  auto finish = [sheet, text = std::string(text != nullptr ? text : ""),
                 link = std::string(url != nullptr ? url : ""), hasLink = url != nullptr](
                    std::optional<host::Bytes> picture, bool hasPicture) {
    if (hasPicture) {
      sheet->removeAllImages();
      if (picture) sheet->addImage(std::move(*picture));
    }
    if (hasLink) {
      sheet->removeAllURLs();
      sheet->addURL(link);
    }
    sheet->setInitialText(text);
    std::weak_ptr<ComposeSheet> weak = sheet;
    sheet->setCompletionHandler([weak](ShareResult result) {
      try {
        if (result == ShareResult::kDone) {
          TWTLibrary::TweetSucceded();
        } else {
          TWTLibrary::TweetFailed();
        }
      } catch (const std::exception& e) {
        host::Log::Warningf(kTag, "Twt handler raised exception.Reason: %s", e.what());
      } catch (...) {
        host::Log::Warningf(kTag, "Twt handler raised exception.Reason: %s", "unknown");
      }
      if (auto s = weak.lock()) s->dismiss();
    });
    ShareSheets::Default().Present(sheet);
  };
  if (image != nullptr) {
    sheetimage::Load(image, [finish](std::optional<host::Bytes> picture) { finish(std::move(picture), true); });
  } else {
    finish(std::nullopt, false);
  }
}

TweetingViewController::TweetingViewController() {
  if (ShareSheets::Default().HasSheet(SheetKind::kTweetSheet)) {
    m_ptweetViewController = std::make_shared<ComposeSheet>(SheetKind::kTweetSheet, ShareService::kShortMessage);
  }
}

bool TweetingViewController::canTweetStatus() const {
  return ShareSheets::Default().IsAvailable(SheetKind::kTweetSheet, ShareService::kShortMessage);
}

bool TweetingViewController_6_0::canTweetStatus() const {
  return ShareSheets::Default().IsAvailable(SheetKind::kShareSheet, ShareService::kShortMessage);
}

std::shared_ptr<ComposeSheet> TweetingViewController_6_0::SheetForTweet() {
  if (!ShareSheets::Default().HasSheet(SheetKind::kShareSheet)) return nullptr;
  return std::make_shared<ComposeSheet>(SheetKind::kShareSheet, ShareService::kShortMessage);
}

TwitterWrapper::TwitterWrapper() = default;

int TwitterWrapper::OSSuported() {
  if (ShareSheets::Default().HasSheet(SheetKind::kShareSheet)) return 2;
  if (ShareSheets::Default().HasSheet(SheetKind::kTweetSheet)) return 1;
  return 0;
}

void TwitterWrapper::Init() {
  switch (OSSuported()) {
    case 1:
      composer_ = std::make_unique<TweetingViewController>();
      break;
    case 2:
      composer_ = std::make_unique<TweetingViewController_6_0>();
      break;
    default:
      composer_.reset();
      break;
  }
}

void TwitterWrapper::SendTweet(const char* text, const char* url, const char* image) {
  if (composer_) composer_->sendEasyTweet(text, url, image);
}
