// GameService: the stand-in for the phone's game service (leaderboards and achievements). It
// signs in a local player named by the settings (or by tests), records every score and
// achievement report in a file, and records requests to show the leaderboard and achievement
// views. The game-service module (modules/GCLibrary) forwards to it. Stands on host/core (Value,
// PropertyList, AtomicFile, Paths, Settings, RunLoop, Log).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host::services {

struct LocalPlayer {
  bool authenticated = false;
  std::string alias;     // empty while nobody is signed in
  std::string playerID;  // "G:" and the alias; empty while nobody is signed in
};

struct PlayerInfo {
  std::string playerID;
  std::string alias;
};

struct LeaderboardInfo {
  std::string identifier;
  std::string title;
};

// One player's best score on a leaderboard, as a load returns it.
struct RankedScore {
  std::string playerID;
  std::string category;
  int64_t value = 0;
  std::string formattedValue;  // the value in decimal
  int32_t rank = 0;            // 1 is the best
  double date = 0.0;           // seconds since 1970
  int64_t context = 0;
};

// What a leaderboard load asks for: player scope 0 everyone, 1 friends (and the local player);
// time scope 0 the last day, 1 the last week, 2 all time; ranks rangeStart to
// rangeStart + rangeLength - 1.
struct LeaderboardQuery {
  std::string category;
  int playerScope = 0;
  int timeScope = 2;
  int rangeStart = 1;
  int rangeLength = 25;
};

struct LeaderboardResult {
  std::vector<RankedScore> scores;
  std::optional<RankedScore> localPlayerScore;
};

struct AchievementDescription {
  std::string identifier;
  std::string title;
  std::string unachievedDescription;
  std::string achievedDescription;
  int32_t maximumPoints = 0;
  bool hidden = false;
};

struct AchievementProgress {
  std::string identifier;
  double percent = 0.0;
};

struct ScoreReport {
  std::string player;
  std::string category;  // empty: the default leaderboard
  int64_t value = 0;
  double date = 0.0;  // seconds since 1970
};

struct AchievementReport {
  std::string player;
  std::string identifier;
  double percent = 0.0;
  double date = 0.0;
};

struct ViewRequest {
  enum class Kind { kLeaderboard, kAchievements, kFriendRequest };
  Kind kind = Kind::kLeaderboard;
  std::optional<std::string> category;  // leaderboards: none shows the default one
  int timeScope = 2;                    // leaderboards: 0 today, 1 week, 2 all time
  bool animated = true;
  std::vector<std::string> recipients;  // friend requests: player identifiers
  uint64_t serial = 0;                  // a number no other request of the process has (from 1)
};

class GameService : public std::enable_shared_from_this<GameService> {
 public:
  static constexpr const char* kErrorDomain = "host.services.game";
  enum ErrorCode : int64_t {
    kNotAuthenticated = 1,  // nobody is signed in
    kInvalidParameter = 2,  // a report without an identifier, or one of text past kMaxReportTextBytes
    kCommunicationsFailure = 3,
  };

  // Settings of the default service: the player signed in by Authenticate (default "Player";
  // empty: nobody, so sign-in fails) and the folder of the reports file (default
  // "<app support>/GameService").
  static constexpr const char* kPlayerSetting = "services.game.player";
  static constexpr const char* kFolderSetting = "services.game.folder";
  static constexpr const char* kReportsFileName = "reports.plist";
  // Optional file beside the reports holding the other players, the local player's friends, the
  // leaderboards, other players' scores and the achievement descriptions (see LoadWorld).
  static constexpr const char* kWorldFileName = "world.plist";
  // The record's bounds, within those of a property list (PropertyList::kMaxValues, kMaxFileBytes):
  // at most kMaxRecordedReports reports of both kinds together, and kMaxRecordTextBytes of text (their
  // players, boards and achievements, and their keys). A report that would take the record past either
  // is recorded all the same: the record settles the oldest reports first, those no answer of the
  // service needs before any other (a score that a later or same-dated one of the player's on the
  // same board beats, an achievement's report below its best), so every report is written and the
  // record always reads back.
  static constexpr size_t kMaxRecordedReports = 7000;
  static constexpr size_t kMaxRecordTextBytes = size_t{1} << 20;
  // The most text a report's player, board or achievement may hold; a longer one is refused
  // (kInvalidParameter), so that one report cannot settle the whole record away.
  static constexpr size_t kMaxReportTextBytes = 1024;

  using Completion = std::function<void(const ErrorPtr& error)>;
  using PlayerChanged = std::function<void(const LocalPlayer& player)>;
  using HandlerId = uint64_t;

  // A service whose reports file lives in folder (read now; a damaged file is moved aside and
  // the record starts empty; while a file that cannot be read now is left as it is, reports,
  // resets and the loads of scores and achievements fail with kCommunicationsFailure for the
  // service's life) and whose sign-in gives the player alias (empty: nobody).
  static std::shared_ptr<GameService> Create(std::string folder, std::string alias);
  static GameService& Default();
  static std::shared_ptr<GameService> DefaultShared();
  // The process-wide service when one was made or installed; null otherwise (makes none).
  static std::shared_ptr<GameService> DefaultIfMade();
  // Installs service as the process-wide one and returns the previous one; null makes the next
  // Default() build a fresh one from the settings. Only start-up and tests call this.
  static std::shared_ptr<GameService> SetDefault(std::shared_ptr<GameService> service);

  // Signs in the configured player. On the main run loop's next turn the player-changed
  // handlers run (when the player changed) and then done, with kNotAuthenticated when there is
  // nobody to sign in.
  void Authenticate(Completion done = {});
  const LocalPlayer& localPlayer() const { return player_; }
  // Tests: another player signs in (empty alias: sign-out) through the system; the handlers
  // run on the main run loop's next turn.
  void SwitchPlayer(const std::string& alias);
  HandlerId AddPlayerChangedHandler(PlayerChanged handler);
  void RemovePlayerChangedHandler(HandlerId id);

  // Reports for the signed-in player. Each report is recorded and the reports file rewritten
  // (atomically) before done runs on the main run loop. Without a player, or while a failure is
  // scripted, nothing is recorded and done gets the error.
  void ReportScore(int64_t value, const std::string& category, Completion done = {});
  void ReportAchievement(const std::string& identifier, double percent, Completion done = {});
  // Every following report fails with error until this is called with null (tests).
  void FailReports(ErrorPtr error) { reportError_ = std::move(error); }

  void ShowLeaderboard(std::optional<std::string> category, int timeScope, bool animated);
  void ShowAchievements(bool animated);
  void ShowFriendRequest(std::vector<std::string> recipients);
  // The user closes the view shown last (a test, or the window's user); the view-closed
  // handlers run with its kind. False when no view is open.
  bool CloseView();
  HandlerId AddViewClosedHandler(std::function<void(ViewRequest::Kind)> handler);
  void RemoveViewClosedHandler(HandlerId id);
  size_t openViewCount() const { return open_.size(); }
  // The view shown last and still open (what the user sees), or null.
  const ViewRequest* openView() const { return open_.empty() ? nullptr : &open_.back(); }

  // The service's world: who else plays, who the local player's friends are (player
  // identifiers), which leaderboards exist, other players' scores and the achievements'
  // descriptions. Read from world.plist when the service is made; tests script it here.
  void AddPlayer(const std::string& playerID, const std::string& alias);
  void SetFriends(std::vector<std::string> playerIDs) { friends_ = std::move(playerIDs); }
  void SetLeaderboards(std::vector<LeaderboardInfo> boards) { leaderboards_ = std::move(boards); }
  void AddScore(const std::string& playerID, const std::string& category, int64_t value, double date);
  void SetAchievementDescriptions(std::vector<AchievementDescription> d) { descriptions_ = std::move(d); }
  // The next sign-in fails with error (and signs nobody in); null: sign-ins work again.
  void FailSignIns(ErrorPtr error) { signInError_ = std::move(error); }
  // Every following load fails with error until this is called with null.
  void FailLoads(ErrorPtr error) { loadError_ = std::move(error); }

  // Loads, each answered on the main run loop's next turn (with the error while loads fail, or
  // kNotAuthenticated where a player is needed and nobody is signed in).
  void LoadFriends(std::function<void(const ErrorPtr&, const std::vector<std::string>&)> done);
  // Players unknown to the service are left out.
  void LoadPlayers(const std::vector<std::string>& playerIDs,
                   std::function<void(const ErrorPtr&, const std::vector<PlayerInfo>&)> done);
  void LoadLeaderboards(std::function<void(const ErrorPtr&, const std::vector<LeaderboardInfo>&)> done);
  // Each player's best score in the scope, ranked by value (higher is better; the earlier score
  // first on a tie), cut to the range; the local player's own entry whatever the range.
  void LoadScores(const LeaderboardQuery& query,
                  std::function<void(const ErrorPtr&, const LeaderboardResult&)> done);
  // The local player's achievements (the highest percent reported for each).
  void LoadAchievements(std::function<void(const ErrorPtr&, const std::vector<AchievementProgress>&)> done);
  // Forgets the local player's achievement reports.
  void ResetAchievements(Completion done);
  void LoadAchievementDescriptions(
      std::function<void(const ErrorPtr&, const std::vector<AchievementDescription>&)> done);

  const std::vector<ScoreReport>& scoreReports() const { return scores_; }
  const std::vector<AchievementReport>& achievementReports() const { return achievements_; }
  const std::vector<ViewRequest>& viewRequests() const { return views_; }
  std::string reportsPath() const { return folder_ + "/" + kReportsFileName; }
  // How reading the reports file went when the service was made.
  ReadOutcome recordOutcome() const { return recordOutcome_; }

 private:
  struct Token {};

 public:
  GameService(Token, std::string folder, std::string alias);

 private:
  void SetPlayer(const std::string& alias);
  void Complete(Completion done, ErrorPtr error);
  // Runs fn on the main run loop's next turn while this service lives.
  void Later(std::function<void(GameService&)> fn);
  void Load();
  // Takes the reports of a record.
  void Take(const Value& root);
  void LoadWorld();
  // Writes the record of these reports (settled within the record's bounds) and goes on with it; a
  // record another program wrote since (or one put back, or one that could not be read until now) is
  // joined with first, and the service goes on with the join. The service's reports are as they were
  // when the record is not written.
  ErrorPtr Save(std::vector<ScoreReport> scores, std::vector<AchievementReport> achievements);
  // The error of everything that needs the record while it cannot be read (it is read again first);
  // null otherwise.
  ErrorPtr RecordUnknown();

  std::string folder_;
  PlayerFile record_;
  ReadOutcome recordOutcome_ = ReadOutcome::kMissing;
  std::string configuredAlias_;
  LocalPlayer player_;
  std::map<HandlerId, PlayerChanged> handlers_;
  HandlerId nextHandler_ = 1;
  ErrorPtr reportError_;
  std::vector<ScoreReport> scores_;
  std::vector<AchievementReport> achievements_;
  std::vector<ViewRequest> views_;
  std::vector<ViewRequest> open_;
  std::map<HandlerId, std::function<void(ViewRequest::Kind)>> viewClosed_;
  ErrorPtr signInError_;
  ErrorPtr loadError_;
  std::map<std::string, std::string> players_;  // player identifier -> alias
  std::vector<std::string> friends_;
  std::vector<LeaderboardInfo> leaderboards_;
  std::vector<ScoreReport> worldScores_;  // `player` holds the player identifier
  std::vector<AchievementDescription> descriptions_;
};

// The identifier the service gives the player of an alias.
std::string PlayerIDForAlias(const std::string& alias);

}  // namespace host::services
