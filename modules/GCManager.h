// GCManager: the game-service manager behind GCWrapper. It signs the local player in (and, after
// a failed sign-in, offers the "Game Center Disabled" alert instead), reports scores and keeps
// the failed ones in "scorescache.rms" to send again after the next sign-in, reports and loads
// achievements, shows the leaderboard, achievement and friend-request views, loads the friends
// and their aliases; and it loads leaderboards, top scores, the local player's scores and the
// achievement descriptions into plain records, keeps snapshots of the player's and the friends'
// scores ("localplayersocres.rms", "friendsscores.rms") and compares a fresh friends'
// leaderboard against them. Files are keyed archives (host::Archive) in Documents, written
// atomically; one that is not what its writer writes is set aside whole, and nothing built from a
// read that failed is written over a file. Main thread only. Stands on
// host::services::GameService, host::ui alerts and host/core; reports back through GCWrapper's
// callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"
#include "host/services/GameService.h"

// A score copied into a plain record (by value).
struct GCScore {
  int64_t value = -1;
  char formattedValue[30] = {};
  char category[30] = {};
  char playerID[30] = {};
  int32_t rank = -1;
  double date = -1.0;
  int64_t context = -1;

  GCScore() = default;
  // From a service score; null leaves the defaults.
  explicit GCScore(const host::services::RankedScore* score);
};

struct GCAchievementDescription {
  char* identifier = nullptr;
  char* title = nullptr;
  char* unachievedDescription = nullptr;
  char* achievedDescription = nullptr;
  int32_t maximumPoints = 0;
  bool hidden = false;

  GCAchievementDescription() = default;
  explicit GCAchievementDescription(const host::services::AchievementDescription& d);
  ~GCAchievementDescription();
  GCAchievementDescription(const GCAchievementDescription&) = delete;
  GCAchievementDescription& operator=(const GCAchievementDescription&) = delete;
};

class GCManager {
 public:
  static constexpr const char* kSupportedSetting = "services.game.supported";
  static constexpr const char* kScoresCacheFile = "scorescache.rms";
  static constexpr const char* kLocalPlayerScoresFile = "localplayersocres.rms";
  static constexpr const char* kFriendsScoresFile = "friendsscores.rms";
  // The most each of the three archives holds, written or read; the real ones hold a few kilobytes.
  static constexpr size_t kMaxArchiveBytes = 4u << 20;

  // Loader states: 0 not loaded (idle), 1 loading, 2 failed, 3 loaded.
  enum LoaderState : int { kNotLoaded = 0, kLoading = 1, kFailed = 2, kLoaded = 3 };

  // Whether the game service is there (the setting, on by default).
  static bool isOSSupported();

  explicit GCManager(std::shared_ptr<host::services::GameService> service);
  ~GCManager();
  GCManager(const GCManager&) = delete;
  GCManager& operator=(const GCManager&) = delete;

  // --- sign-in, reports, views ---
  void authenticationChanged();
  void authenticateLocalPlayer();
  void onPlayerAuthenticated();
  void checkForPreviousUnsubmittedScores();
  bool isLoggedIn() const;
  void reportScore(int64_t score, const std::string& category);
  void showLeadeboardWithCategory(const char* category, int timeScope, bool animated);
  void showAchievements(bool animated);
  void reportAchievementForIdentifier(const std::string& identifier, float percent);
  // The progress object for an identifier (a fresh one when the dictionary lacks it).
  std::shared_ptr<host::services::AchievementProgress> getAchievementForIdentifier(
      const std::string& identifier);
  void loadAchievements();
  void resetAchievements();
  void retrieveFriends();
  void loadPlayerData(const std::vector<std::string>& playerIDs);
  // The alias of a friend, newly allocated (the caller frees it with delete[]), or null.
  char* getAliasForID(const char* playerID) const;
  void inviteFriends(const std::vector<std::string>* playerIDs);
  void inviteFriends();
  void alertViewClickedButtonAtIndex(int buttonIndex);

  // --- leaderboards, scores, snapshots, comparison ---
  void loadCategories();
  bool categoriesLoaded() const { return leaderboardCategoriesLoaderState_ == kLoaded; }
  int getIndexOfCategory(const std::string& category) const;
  void retrieveTopScores(int count, int playerScope, int timeScope);
  // A table of numCategories rows of numScores records (rows and table allocated with new[]);
  // null when the scores are not loaded.
  GCScore** getscores(int& numCategories, int& numScores);
  bool readScoresFromFile(const std::string& fileName, GCScore**& table, int numCategories, int numScores);
  std::optional<std::map<std::string, std::vector<host::services::RankedScore>>> readScoresFromFile(
      const std::string& fileName);
  bool savescoresToFile(const std::string& fileName);
  void retrieveLocalPlayerScore();
  bool saveLocalPlayerScoresToFile();
  std::optional<std::map<std::string, host::services::RankedScore>> localPlayerScoresFromFile();
  void saveFriendsScoreToFile();
  void retrieveAndSaveScoresForCompare();
  void savedForCompare(bool saved);
  void compareScoresForCategory(const std::string& category);
  void retrieveAchievementsMetadata();
  bool achievementDescriptionsLoaded() const;
  // The descriptions when loaded (owned by the manager), else null.
  GCAchievementDescription* getAchievementDescriptions();

  // Where "Sign In" of the disabled alert sends the user ("gamecenter:"); the program installs
  // the desktop's opener, tests a recorder.
  void SetUrlOpener(std::function<void(const std::string&)> opener) { urlOpener_ = std::move(opener); }

  // State, read by callers and tests.
  bool shouldNotLoginAgain() const { return shouldNotLoginAgain_; }
  int leaderboardCategoriesLoaderState() const { return leaderboardCategoriesLoaderState_; }
  int leaderBoardScoresLoaderState() const { return leaderBoardScoresLoaderState_; }
  int achievementDescriptionsLoaderState() const { return achievementDescriptionsLoaderState_; }
  bool localPlayerScoresLoaded() const { return localPlayerScoresLoaded_; }
  int scoresCount() const { return scoresCount_; }
  int scoresCatCount() const { return scoresCatCount_; }
  int achievementDescriptionsCount() const { return achievementDescriptionsCount_; }
  const std::vector<std::string>& leaderboardCategories() const { return leaderboardCategories_; }
  const std::vector<std::string>& leaderboardCategoryTitles() const { return leaderboardCategoryTitles_; }
  const std::optional<std::vector<std::string>>& friendIdentifiers() const { return friendIdentifiers_; }
  const std::optional<std::map<std::string, host::services::PlayerInfo>>& friendAliases() const {
    return friendAliases_;
  }
  // The failed reports still held: one {category: score} entry each.
  const std::optional<std::set<std::pair<std::string, int64_t>>>& scoresCache() const { return scoresCache_; }
  const std::optional<std::map<std::string, std::shared_ptr<host::services::AchievementProgress>>>&
  achievementsDictionary() const {
    return achievementsDictionary_;
  }
  const std::map<std::string, std::vector<host::services::RankedScore>>& scores() const { return scores_; }
  const std::map<std::string, host::services::RankedScore>& localPlayerScores() const {
    return localPlayerScores_;
  }

  // The module-wide flags of the snapshot and comparison (reset by tests).
  static bool savingScoresForCompare();
  static bool loadingScoresForCompare();
  static bool savingFriendsScores();
  static void ResetFlagsForTesting();

  // Paths of the files in Documents.
  static std::string DocumentsFile(const std::string& name);

 private:
  void WriteScoresCache();
  // The cache file of failed reports in the run's Documents folder.
  host::PlayerFile& ScoresCacheFile();
  // A snapshot archive of Documents (by its name), as this manager last read or wrote it.
  host::PlayerFile& ArchiveFile(const std::string& name);
  // Writes `value` under `key` to the Documents archive `name` (ArchiveFile): joined by leaderboard
  // with a snapshot another program wrote there since (or a backup put back); one larger than
  // kMaxArchiveBytes is not written. Whether it was written.
  bool WriteArchive(const std::string& name, const char* key, host::Value value);
  // The value under key of a Documents archive, and how its read ended: nothing for a missing file, an
  // empty one (empty = true: an archive that keeps nothing, read), one that cannot be read now (held for
  // the run and logged once: it is not written, moved or deleted until it is read) or a damaged one (set
  // aside with a log line; the outcome is then kDamaged).
  std::optional<host::Value> ReadArchive(const std::string& name, const char* key, host::ReadOutcome& outcome,
                                         bool& empty);
  // Sets aside a Documents archive whose value is not what its writer writes (a part of it read back
  // would be written over the whole); its read then counts as damaged.
  void SetAsideArchive(const std::string& name, const char* why, host::ReadOutcome& outcome);
  void FinishTopScores();
  // localRead, friendsRead: whether each copy was read whole from its file (only such a copy is
  // written back).
  void retrieveFriendsTopScoresForCompare(
      const std::string& category, std::map<std::string, host::services::RankedScore> localScores,
      std::map<std::string, std::vector<host::services::RankedScore>> friendsScores, bool localRead,
      bool friendsRead);
  // The two snapshot reads, with how each ended.
  std::optional<std::map<std::string, std::vector<host::services::RankedScore>>> readScoresFromFile(
      const std::string& fileName, host::ReadOutcome& outcome);
  std::optional<std::map<std::string, host::services::RankedScore>> localPlayerScoresFromFile(
      host::ReadOutcome& outcome);
  GCScore** BuildTable(int numCategories, int numScores) const;

  std::shared_ptr<host::services::GameService> service_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  host::services::GameService::HandlerId playerHandler_ = 0;
  host::services::GameService::HandlerId viewHandler_ = 0;
  std::function<void(const std::string&)> urlOpener_;

  bool shouldNotLoginAgain_ = false;
  int achievementDescriptionsLoaderState_ = kNotLoaded;
  int leaderboardCategoriesLoaderState_ = kNotLoaded;
  std::unique_ptr<GCAchievementDescription[]> achievementDescriptionsArray_;
  int achievementDescriptionsCount_ = 0;
  bool localPlayerScoresLoaded_ = false;
  std::optional<std::vector<std::string>> friendIdentifiers_;
  std::optional<std::map<std::string, host::services::PlayerInfo>> friendAliases_;
  std::optional<std::set<std::pair<std::string, int64_t>>> scoresCache_;
  // The cache file of failed reports, as this manager last read or wrote it (in the Documents
  // folder of the run: ScoresCacheFile makes it anew when that changes).
  std::unique_ptr<host::PlayerFile> scoresCacheFile_;
  // The snapshot archives, by name, as this manager last read or wrote them.
  std::map<std::string, std::unique_ptr<host::PlayerFile>> archiveFiles_;
  int leaderBoardScoresLoaderState_ = kNotLoaded;
  int scoresLoaded_ = 0;
  int errorsLoadingScore_ = 0;
  std::vector<std::string> leaderboardCategories_;
  std::vector<std::string> leaderboardCategoryTitles_;
  int scoresCatCount_ = 0;
  int scoresCount_ = 0;
  std::map<std::string, host::services::RankedScore> localPlayerScores_;
  std::map<std::string, std::vector<host::services::RankedScore>> scores_;
  std::optional<std::map<std::string, std::shared_ptr<host::services::AchievementProgress>>>
      achievementsDictionary_;
};
