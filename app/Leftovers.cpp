#include "app/Leftovers.h"

#include <string>
#include <vector>

#include "game/gameplay/Rms.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/Settings.h"
#include "host/core/Temporaries.h"
#include "host/services/CloudKeyValueStore.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "ios-sdk/src/FBInsights.h"
#include "modules/GCManager.h"
#include "overlay/VadivOVO.h"

namespace app {

bool IsKeptInDocuments(const std::string& name) {
  static const char* const kKept[] = {WebLoadSettings::kFileName,          GCManager::kScoresCacheFile,
                                      GCManager::kLocalPlayerScoresFile,   GCManager::kFriendsScoresFile,
                                      fbsdk::kFBInsightsPersistedFileName, ConvyrSave::kFileName};
  for (const char* kept : kKept) {
    if (name == kept) return true;
  }
  return false;
}

int RemoveLeftovers(host::Paths& paths, const host::Settings& settings) {
  // The data folder's own folders are roots of their own as well: one kept as a link elsewhere is
  // swept where it leads (the walk from the data folder follows no link).
  std::vector<std::string> own = {paths.dataRoot(),    paths.caches(),      paths.applicationSupport(),
                                  paths.preferences(), paths.pasteboards(), paths.temp()};
  for (const char* key : {host::services::Store::kFolderSetting, host::services::GameService::kFolderSetting,
                          host::services::CloudKeyValueStore::kFolderSetting}) {
    const std::string folder = settings.Get(key);
    if (!folder.empty()) own.push_back(folder);
  }
  const std::string documents = paths.documents();
  int removed = host::RemoveLeftoverTemporariesBelow(own, {documents});
  // The save store's temporaries go here too, so that one line counts what a start removed.
  removed += host::RemoveLeftoverTemporaries(
      documents, [](const std::string& name) { return IsKeptInDocuments(name) || Rms::IsStoreFile(name); });
  if (removed > 0) {
    host::Log::Infof("main", "removed %d temporary file(s) that writers stopped in an earlier run left",
                     removed);
  }
  return removed;
}

}  // namespace app
