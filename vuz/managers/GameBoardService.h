// GameBoardService: the leaderboard and achievement service as the game board reaches it. The
// program installs the game-service module behind it at start-up (app/); until then, and after
// GameBoard::SetService(nullptr), reports go nowhere and the views do not open. Stands on nothing.
#pragma once

class GameBoardService {
 public:
  // Leaderboard time scopes: today, this week, all time.
  enum TimeScope { kTimeScopeToday = 0, kTimeScopeWeek = 1, kTimeScopeAllTime = 2 };

  virtual ~GameBoardService() = default;

  // Submits a score to a leaderboard category for the signed-in player.
  virtual void ReportScore(long long score, char const* category) = 0;
  // Submits an achievement's percent complete (0 to 100).
  virtual void ReportAchievement(char const* identifier, float percent) = 0;
  // Opens the leaderboard view for the category (null: the default leaderboard).
  virtual void ShowLeaderboard(char const* category, TimeScope scope, bool animated) = 0;
  virtual void ShowAchievements(bool animated) = 0;
};
