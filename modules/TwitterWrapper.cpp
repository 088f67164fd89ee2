/*
 * Picks a composer by the system's sheet support and shows tweets with it. TwitterWrapper::Init
 * must run before SendTweet, which does nothing until a composer exists. The base class takes a
 * sheet from its subclass, has SheetImage fill and present it, and turns the user's answer into a
 * TWTLibrary callback.
 */
#include "modules/TwitterWrapper.h"

#include <exception>

#include "host/core/Log.h"
#include "modules/SheetImage.h"
#include "modules/TWTLibrary.h"

using host::ui::ComposeSheet;
using host::ui::ShareResult;
using host::ui::ShareService;
using host::ui::ShareSheets;
using host::ui::SheetKind;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;

namespace {
constexpr const char* kTag = "modules";
}  // namespace

void TweetingViewControllerBase::sendEasyTweet(const char* text, const char* url, const char* image) {
  std::shared_ptr<ComposeSheet> sheet = SheetForTweet();
  // Without a sheet, neither TWTLibrary callback runs for this tweet.
  if (!sheet) return;
  sheetimage::FillAndPresent(sheet, text, url, image, [](ShareResult result) {
    // A throwing handler must not keep the sheet on screen.
    try {
      // Any result other than kDone counts as a failed tweet.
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
  });
}

TweetingViewController::TweetingViewController() {
  // When the system lacks this sheet the pointer stays null, SheetForTweet returns it as it is,
  // and sendEasyTweet stops there.
  if (ShareSheets::Default().HasSheet(SheetKind::kTweetSheet)) {
    m_ptweetViewController = std::make_shared<ComposeSheet>(SheetKind::kTweetSheet, ShareService::kShortMessage);
  }
}

// Asks IsAvailable, a separate question from HasSheet; sendEasyTweet does not consult it.
bool TweetingViewController::canTweetStatus() const {
  return ShareSheets::Default().IsAvailable(SheetKind::kTweetSheet, ShareService::kShortMessage);
}

bool TweetingViewController_6_0::canTweetStatus() const {
  return ShareSheets::Default().IsAvailable(SheetKind::kShareSheet, ShareService::kShortMessage);
}

std::shared_ptr<ComposeSheet> TweetingViewController_6_0::SheetForTweet() {
  // Tested again for each tweet, not just when Init chose this composer.
  if (!ShareSheets::Default().HasSheet(SheetKind::kShareSheet)) return nullptr;
  return std::make_shared<ComposeSheet>(SheetKind::kShareSheet, ShareService::kShortMessage);
}

TwitterWrapper::TwitterWrapper() = default;

int TwitterWrapper::OSSuported() {
  // The newer sheet is tested first, so a system that has both gets level 2.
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
      // Drops the composer of an earlier Init, so SendTweet goes back to doing nothing.
      composer_.reset();
      break;
  }
}

void TwitterWrapper::SendTweet(const char* text, const char* url, const char* image) {
  if (composer_) composer_->sendEasyTweet(text, url, image);
}
