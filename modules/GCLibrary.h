// GCLibrary: the game-service module (leaderboards and achievements). Start signs in the local
// player; reports and view requests go through GCWrapper to the game-service manager over the
// host's game service (replaceable with host::services::GameService::SetDefault). Whoever must
// follow the signed-in player (the engine's game board) installs a player-changed handler.
// Stands on GenericLibrary, GCWrapper and host::Log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "modules/GenericLibrary.h"

namespace host::services {
class GameService;
}

namespace KorvaneWorks::Modules::ExternalLibraries {

// Time scope of a leaderboard view.
enum GCTimeScope : int { GCTimeScopeToday = 0, GCTimeScopeWeek = 1, GCTimeScopeAllTime = 2 };

class GCLibrary : public GenericLibrary {
 public:
  // Called on every change of the signed-in player with the player's alias, or null after a
  // sign-out, on the main thread.
  using PlayerChangedHandler = std::function<void(char const* playerAlias)>;

  static GCLibrary* GetInstance();
  static void ResetInstanceForTesting();

  bool Init() override;
  // Starts the sign-in and returns 0; already started: logs it and returns 1, no second
  // sign-in.
  int Start() override;

  void SetPlayerChangedHandler(PlayerChangedHandler handler) { m_playerChanged = std::move(handler); }
  // The game-service manager's word on the signed-in player: runs the handler of the module
  // (when the module exists).
  static void PlayerChanged(char const* playerAlias);

  // Each is handed to the game service; failures are logged (nobody waits for a result).
  void ReportScore(long long score, char const* category);
  // A null identifier is not reported.
  void ReportAchievement(char const* identifier, float percent);
  // Null category: the default leaderboard.
  void ShowLeaderboard(char const* category, GCTimeScope scope, bool animated);
  void ShowAchievements(bool animated);

  ~GCLibrary() override;

 private:
  GCLibrary();

  PlayerChangedHandler m_playerChanged;
};

}  // namespace KorvaneWorks::Modules::ExternalLibraries
