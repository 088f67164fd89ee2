// GCWrapper: the plain-class face of the game-service manager. GCLibrary's calls go through it
// to the one GCManager, which exists only when the game service is supported; without it every
// call does nothing. The manager reports back through the static callbacks here, whose bodies
// are the game's: the signed-in player goes to GCLibrary's player-changed handler (the engine's
// game board installs it), the snapshot result is logged, and the friends who passed the player
// go to a handler the game may install. Stands on GCManager and host::services::GameService.
#pragma once

#include <functional>
#include <memory>

class GCManager;

class GCWrapper {
 public:
  static GCWrapper* GetInstance();
  // Destroys the wrapper and its manager (tests).
  static void ResetInstanceForTesting();
  static bool IsGameCenterAvailable();
  // The manager, or null when the game service is not supported.
  static GCManager* Manager();

  // Starts the sign-in (when available).
  void Init();
  void ReportScore(long long score, char const* category);
  void ShowLeaderBoard(char const* category, int timeScope, bool animated);
  void ReportAchievement(char const* identifier, float percent);
  void ShowAchievements(bool animated);

  // Callbacks of the manager.
  static void AuthenticatedWithPlayerName(char const* alias);
  static void ScoresSavedForCompare(bool saved);
  static void ScoresCompared(int count, char** aliases);
  using ComparedHandler = std::function<void(int count, char** aliases)>;
  static void SetScoresComparedHandler(ComparedHandler handler);

  GCWrapper(const GCWrapper&) = delete;
  GCWrapper& operator=(const GCWrapper&) = delete;
  ~GCWrapper();

 private:
  GCWrapper();
};
