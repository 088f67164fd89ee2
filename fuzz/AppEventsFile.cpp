// Fuzz target for the app-events file: any bytes in the persisted file must give no data or
// well-formed events that a session's buffer takes in, never a crash; the file is cleared.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/UserDefaults.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSettings.h"

namespace {

// The process id in the name keeps fuzzing processes that run side by side out of each other's
// files.
std::string Root() {
  return std::filesystem::temp_directory_path() / ("app-events-fuzz-" + std::to_string(getpid()));
}

// Runs its body on the first input only; it must come before persistenceFilePath() is asked for,
// so that the path is taken with the temporary root in place.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
  host::Paths::SetCurrent(std::make_shared<host::Paths>(Root()));
  host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
  fbsdk::FBSettings::setShouldAutoPublishInstall(false);
  fbsdk::FBSession::setDefaultAppID(std::string("4242"));
  fbsdk::FBDataDiskCache::resetSharedCacheForTesting(Root() + "/cache");
  // The cache is reset before the folder that held it goes, and the error_code overload keeps a
  // failed removal from throwing during exit.
  std::atexit([] {
    fbsdk::FBDataDiskCache::resetSharedCacheForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
  });
}

}  // namespace

// One well-formed file with an explicit and an implicit event, the second with an escaped
// non-ASCII character, gives mutation a valid start.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const std::string text =
      R"({"numAbandoned":2,"numSkipped":1,"events":[{"event":{"_eventName":"a","_logTime":1},"isImplicit":false},)"
      R"({"event":{"_eventName":"b","x":"\u00e9"},"isImplicit":true}]})";
  return {std::vector<uint8_t>(text.begin(), text.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const std::string path = fbsdk::FBInsights::persistenceFilePath();
  // Opening truncates, so no tail of a longer earlier input remains; the temporary stream closes
  // at the end of this statement, which flushes the bytes before they are read back.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  fbsdk::FBSessionPtr session = fbsdk::FBSession::initWithAppID(
      std::nullopt, std::nullopt, std::nullopt, fbsdk::FBSessionTokenCachingStrategy::nullCacheInstance());
  const bool took = fbsdk::FBInsights::singleton().updateInsightsStateWithPersistedData(session);
  // Held until return, as events is a reference into the guarded state.
  std::lock_guard<std::mutex> lock(session->insightsState()->mutex());
  const auto& events = session->insightsState()->inFlightEvents();
  // The result must agree with the buffer: true with 0 events aborts, as does false with 1; 1000
  // events pass, 1001 abort.
  if (took != !events.empty() || events.size() > 1000) abort();
  for (const auto& wrapper : events)
    if (!wrapper.get("event").isDictionary()) abort();
  if (session->insightsState()->numSkippedEventsDueToFullBuffer < 0) abort();
  (void)session->insightsState()->jsonEncodeInFlightEvents(true);
  return 0;
}
