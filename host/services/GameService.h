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

namespace host::services {

struct LocalPlayer {
  bool authenticated = false;
  std::string alias;  // empty while nobody is signed in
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
  enum class Kind { kLeaderboard, kAchievements };
  Kind kind = Kind::kLeaderboard;
  std::optional<std::string> category;  // leaderboards: none shows the default one
  int timeScope = 2;                    // leaderboards: 0 today, 1 week, 2 all time
  bool animated = true;
};

class GameService : public std::enable_shared_from_this<GameService> {
 public:
  static constexpr const char* kErrorDomain = "host.services.game";
  enum ErrorCode : int64_t {
    kNotAuthenticated = 1,  // nobody is signed in
    kInvalidParameter = 2,  // a report without an identifier
    kCommunicationsFailure = 3,
  };

  // Settings of the default service: the player signed in by Authenticate (default "Player";
  // empty: nobody, so sign-in fails) and the folder of the reports file (default
  // "<app support>/GameService").
  static constexpr const char* kPlayerSetting = "services.game.player";
  static constexpr const char* kFolderSetting = "services.game.folder";
  static constexpr const char* kReportsFileName = "reports.plist";

  using Completion = std::function<void(const ErrorPtr& error)>;
  using PlayerChanged = std::function<void(const LocalPlayer& player)>;
  using HandlerId = uint64_t;

  // A service whose reports file lives in folder (read now; a damaged file is moved aside and
  // the record starts empty) and whose sign-in gives the player alias (empty: nobody).
  static std::shared_ptr<GameService> Create(std::string folder, std::string alias);
  static GameService& Default();
  static std::shared_ptr<GameService> DefaultShared();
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

  const std::vector<ScoreReport>& scoreReports() const { return scores_; }
  const std::vector<AchievementReport>& achievementReports() const { return achievements_; }
  const std::vector<ViewRequest>& viewRequests() const { return views_; }
  std::string reportsPath() const { return folder_ + "/" + kReportsFileName; }

 private:
  struct Token {};

 public:
  GameService(Token, std::string folder, std::string alias);

 private:
  void SetPlayer(const std::string& alias);
  void Complete(Completion done, ErrorPtr error);
  void Load();
  ErrorPtr Save() const;

  std::string folder_;
  std::string configuredAlias_;
  LocalPlayer player_;
  std::map<HandlerId, PlayerChanged> handlers_;
  HandlerId nextHandler_ = 1;
  ErrorPtr reportError_;
  std::vector<ScoreReport> scores_;
  std::vector<AchievementReport> achievements_;
  std::vector<ViewRequest> views_;
};

}  // namespace host::services
