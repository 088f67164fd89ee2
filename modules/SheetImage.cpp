/*
 * Loads the picture for a compose sheet and presents the sheet once that is settled. Load sends a
 * web address through an HTTP client and reads other names from the bundle, checking the bytes by
 * their signature in both cases. FillAndPresent waits for Load's answer before it touches the
 * sheet, so a failed picture costs the image but not the sheet.
 */
#include "modules/SheetImage.h"

#include <memory>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/net/HttpClient.h"

namespace sheetimage {
namespace {

constexpr const char* kTag = "modules";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool LooksLikePicture(const host::Bytes& b) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size test comes first in each check, so a buffer shorter than the signature is not read
  // past its end.
  if (b.size() >= sizeof kPng && std::equal(kPng, kPng + sizeof kPng, b.begin())) return true;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
  return b.size() >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8';
}

void Load(const char* picture, std::function<void(std::optional<host::Bytes>)> done) {
  const std::string name = picture != nullptr ? picture : "";
  if (name.empty()) return done(std::nullopt);
  if (StartsWith(name, "http://") || StartsWith(name, "https://")) {
    // One client per fetch, kept alive by the completion until it has run.
    auto client = std::make_shared<host::net::HttpClient>(host::RunLoop::Main());
    host::net::HttpRequest request(name);
    request.timeoutSeconds = kTimeoutSeconds;
    request.maxBodyBytes = kMaxBytes;
    // The completion keeps the client through a holder that can be emptied, because a plain
    // captured pointer would leave client and completion owning each other.
    auto holder = std::make_shared<std::shared_ptr<host::net::HttpClient>>(client);
    client->Start(std::move(request),
                  [done, holder](const host::ErrorPtr& error, const host::net::HttpResponse& response,
                                 const host::Bytes& body) {
                    std::optional<host::Bytes> result;
                    if (!error && response.status >= 200 && response.status < 300 &&
                        body.size() <= kMaxBytes && LooksLikePicture(body)) {
                      result = body;
                    } else {
                      host::Log::Infof(kTag, "picture not used (%s)",
                                       error ? error->localizedDescription().c_str() : "not a picture");
                    }
                    // The client must not be destroyed inside its own callback: let it go on the next turn.
                    host::RunLoop::Main().Post([holder] { holder->reset(); });
                    done(std::move(result));
                  });
    return;
  }
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    host::Log::Warningf(kTag, "picture \"%s\" is not a bundle file name; left out", name.c_str());
    return done(std::nullopt);
  }
  host::Bytes bytes;
  // A true result from ReadFile means failure, and the signature check is then skipped.
  if (host::ReadFile(host::Paths::Current().bundleFile(name), bytes, kMaxBytes) || !LooksLikePicture(bytes)) {
    host::Log::Infof(kTag, "picture %s not found in the bundle or not a picture; left out", name.c_str());
    return done(std::nullopt);
  }
  done(std::move(bytes));
}

void FillAndPresent(const std::shared_ptr<host::ui::ComposeSheet>& sheet, const char* text, const char* link,
                    const char* picture, std::function<void(host::ui::ShareResult)> outcome) {
  // Text and link are copied because a fetched picture arrives after this function has returned,
  // when the caller's pointers may no longer be valid.
  auto finish = [sheet, body = std::string(text != nullptr ? text : ""),
                 url = std::string(link != nullptr ? link : ""), hasLink = link != nullptr,
                 outcome = std::move(outcome)](std::optional<host::Bytes> image, bool hasPicture) {
    // Old images go even when the load gave nothing, so a reused sheet does not show an earlier
    // picture beside the new text.
    if (hasPicture) {
      sheet->removeAllImages();
      if (image) sheet->addImage(std::move(*image));
    }
    if (hasLink) {
      sheet->removeAllURLs();
      sheet->addURL(url);
    }
    sheet->setInitialText(body);
    // The sheet holds this handler, so a strong pointer in it would keep the sheet alive through
    // itself. The outcome runs before the dismissal, and an exception from it would skip dismiss.
    std::weak_ptr<host::ui::ComposeSheet> weak = sheet;
    sheet->setCompletionHandler([weak, outcome](host::ui::ShareResult result) {
      outcome(result);
      if (auto s = weak.lock()) s->dismiss();
    });
    host::ui::ShareSheets::Default().Present(sheet);
  };
  if (picture != nullptr) {
    Load(picture, [finish](std::optional<host::Bytes> image) { finish(std::move(image), true); });
  } else {
    finish(std::nullopt, false);
  }
}

}  // namespace sheetimage
