// Fuzz target for the request connection's reply handling: any bytes, as the reply to one
// request or to a batch of three (first byte), with or without a session whose token the
// errors may invalidate, must give every handler exactly one call and never a crash.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/UserDefaults.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSettings.h"

namespace {

// Puts process-wide state (log, paths, defaults, settings, shared cache) in place once, before the
// first connection exists; later inputs share it.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
  const std::string root =
      std::filesystem::temp_directory_path() / ("graph-response-fuzz-" + std::to_string(getpid()));
  host::Paths::SetCurrent(std::make_shared<host::Paths>(root));
  // Defaults held in memory keep the run from reading or writing a stored preferences file.
  host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
  fbsdk::FBSettings::setShouldAutoPublishInstall(false);
  fbsdk::FBSession::setDefaultAppID(std::string("4242"));
  fbsdk::FBDataDiskCache::resetSharedCacheForTesting(root + "/cache");
  // atexit takes a plain function, so the lambda can't capture root and builds the path again. The
  // shared cache is reset before its folder is deleted.
  std::atexit([] {
    fbsdk::FBDataDiskCache::resetSharedCacheForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("graph-response-fuzz-" + std::to_string(getpid())),
        ignored);
  });
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  // Puts a zero mode byte in front of the text: one request, no session, status 200 and a text
  // content type.
  auto bytes = [](const std::string& s) {
    std::vector<uint8_t> out{0};
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  std::vector<std::vector<uint8_t>> seeds = {
      bytes(R"({"id":"1","name":"x"})"),
      bytes(R"({"error":{"code":190,"error_subcode":463}})"),
      bytes("plain text"),
  };
  std::vector<uint8_t> batch = bytes(
      R"([{"code":200,"body":"{\"id\":\"1\"}"},null,{"code":400,"body":"{\"error\":{\"code\":190}}"}])");
  // Mode 1 asks for three requests, matching the three array entries: a success, a null and an
  // error.
  batch[0] = 1;
  seeds.push_back(batch);
  return seeds;
}

// The bits of the first byte choose the case: 1 gives three requests instead of one, 2 a session,
// 4 status 400, 8 an image content type, 16 no response object. Mode 5, for example, is a batch of
// three answered with status 400.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  // Empty input counts as mode 0 with an empty body, so it still runs a full reply.
  const uint8_t mode = size > 0 ? data[0] : 0;
  const std::string body =
      size > 1 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : std::string();
  fbsdk::FBSessionPtr session;
  if (mode & 2) {
    session = fbsdk::FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                              fbsdk::FBSessionTokenCachingStrategy::nullCacheInstance());
    session->openFromAccessTokenData(std::make_shared<fbsdk::FBAccessTokenData>(
                                         "T", std::nullopt, 4.0e9, fbsdk::FBLoginTypeNativeApp, 4.0e9),
                                     nullptr);
  }
  const int requests = (mode & 1) ? 3 : 1;
  fbsdk::FBRequestConnectionPtr connection = fbsdk::FBRequestConnection::init();
  // Sized before any handler is added, since the handlers hold a reference to it; each captures
  // its index by value because the loop variable changes.
  std::vector<int> calls(static_cast<size_t>(requests), 0);
  for (int i = 0; i < requests; ++i)
    connection->addRequest(fbsdk::FBRequest::initWithSession(session, "me"),
                           [&calls, i](const fbsdk::FBRequestConnectionPtr&,
                                       const fbsdk::FBGraphValue& result, const host::ErrorPtr&) {
                             // Counts the call, then turns the result into text so that the parsed
                             // value is really read.
                             ++calls[static_cast<size_t>(i)];
                             (void)result.toValue().description();
                           });
  // The reply is handed over directly below, so the connection is marked as started without
  // sending anything.
  connection->markStartedForTesting();
  host::net::HttpResponse response;
  response.status = (mode & 4) ? 400 : 200;
  response.headers.Set("Content-Type", (mode & 8) ? "image/png" : "text/javascript");
  // With bit 16 the response built above goes unused, so bits 4 and 8 have no effect.
  if (mode & 16)
    connection->completeWithResponse(std::nullopt, host::Bytes(body.begin(), body.end()), nullptr);
  else
    connection->completeWithResponse(response, host::Bytes(body.begin(), body.end()), nullptr);
  // Read straight after completion, so a handler must have run before completeWithResponse
  // returned; a count of 0 or 2 aborts.
  for (int c : calls)
    if (c != 1) abort();
  return 0;
}
