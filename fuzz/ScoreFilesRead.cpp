// Fuzz target for the game-service manager's three files (the cache of failed reports and the
// two score snapshots): any bytes, read as each file, give a clean refusal or whole records,
// never a crash, and nothing outside the run's own folder is touched.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/Archive.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/services/GameService.h"
#include "modules/GCManager.h"

namespace {

struct Run {
  Run() : root((std::filesystem::temp_directory_path() / ("fuzz-scores-" + std::to_string(getpid()))).string()) {
    host::Log::SetMinLevel(host::LogLevel::kError);
    host::Paths::SetCurrent(std::make_shared<host::Paths>(root));
    service = host::services::GameService::Create(root + "/game", "Ada");
    manager = std::make_unique<GCManager>(service);
  }
  ~Run() {
    manager.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  std::shared_ptr<host::services::GameService> service;
  std::unique_ptr<GCManager> manager;
};

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  host::ValueDictionary score{{"playerID", host::Value("G:bo")}, {"category", host::Value("b")},
                              {"value", host::Value(int64_t{5})}, {"rank", host::Value(int64_t{1})}};
  const host::Bytes cache = host::Archive::Encode(host::Value(host::ValueDictionary{
      {"ScoresCache", host::Value(host::ValueArray{host::Value(host::ValueDictionary{{"b", host::Value(int64_t{3})}})})}}));
  const host::Bytes friends = host::Archive::Encode(host::Value(host::ValueDictionary{
      {"Scores", host::Value(host::ValueDictionary{{"b", host::Value(host::ValueArray{host::Value(score)})}})}}));
  const host::Bytes local = host::Archive::Encode(
      host::Value(host::ValueDictionary{{"LPScores", host::Value(host::ValueDictionary{{"b", host::Value(score)}})}}));
  return {cache, friends, local};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Run run;
  const std::string docs = host::Paths::Current().documents();
  Write(docs + "/" + GCManager::kScoresCacheFile, data, size);
  run.manager->checkForPreviousUnsubmittedScores();
  Write(docs + "/" + GCManager::kFriendsScoresFile, data, size);
  GCScore** table = nullptr;
  if (run.manager->readScoresFromFile(GCManager::kFriendsScoresFile, table, 2, 3)) {
    for (int k = 0; k < 2; ++k) delete[] table[k];
    delete[] table;
  }
  Write(docs + "/" + GCManager::kLocalPlayerScoresFile, data, size);
  (void)run.manager->localPlayerScoresFromFile();
  host::RunLoop::Main().RunUntilIdle();
  // Damaged files are moved aside: clear them so the folder does not fill up.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(docs, ignored)) std::filesystem::remove(entry.path(), ignored);
  return 0;
}
