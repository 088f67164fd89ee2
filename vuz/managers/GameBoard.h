// GameBoard: stands between the game and the leaderboard and achievement service. The game
// registers its boards and achievements under small integer ids, then reports by id; the board
// keeps the best value of each entry, forwards only improvements (at once or at the next Flush)
// and opens the service's views. The Desktop owns the one board; the game-service module calls
// Authenticate when the signed-in player changes. Stands on the installed GameBoardService,
// String and Array (vuz/types) and host::Log.
#pragma once

#include <cstdint>
#include <memory>

#include "vuz/types/Array.h"
#include "vuz/types/String.h"

class GameBoardService;

namespace VUZ::Managers {

class GameBoard {
 public:
  struct BoardAchData {
    int32_t id;
    VUZ::Types::String* stringId;  // owned: the service's identifier
    float value;                   // percent complete so far (starts at 0)
    bool pending;                  // raised but not sent yet
  };
  struct BoardBdData {
    int32_t id;
    VUZ::Types::String* stringId;  // owned: the leaderboard's category
    float value;                   // best score so far (starts at -1)
    bool pending;
  };

  GameBoard();
  ~GameBoard();
  GameBoard(const GameBoard&) = delete;
  GameBoard& operator=(const GameBoard&) = delete;

  bool IsAvailable() const { return true; }
  bool IsConnected() const { return m_pPlayer != nullptr; }
  bool IsActive() const { return m_bAvailable && IsConnected(); }

  // Registration works before any sign-in; a null stringId registers nothing. Duplicate ids
  // are kept; lookups find the first.
  void AddTrackedAchievement(int id, char const* stringId);
  void AddTrackedBoard(int id, char const* stringId);

  // Null while not active or for an unknown id.
  VUZ::Types::String* GetBrdStrID(int id);
  BoardBdData* GetBdData(int id);
  BoardAchData* GetAchData(int id);

  // Only a value greater than the best so far is kept and sent (now, or at Flush when
  // deferred). Nothing while not active.
  void PutScore(int boardId, float score, bool deferred);
  void SetAchievement(int achId, float percent, bool deferred);
  void CompleteAchievement(int achId, bool deferred);
  // Sends every pending value greater than 0: boards first, then achievements.
  void Flush();

  // Open the service's views; false while not active.
  bool ShowLeaderBoard(int boardId);
  bool ShowAchievements();

  // The signed-in player changed (null: signed out). Resets every value first, so nothing of
  // a previous player is sent for the new one. True when a player is now signed in.
  bool Authenticate(char const* playerName);
  // Every value back to 0 and nothing pending.
  void ResetPlayerData();

  // The service every board reports to and opens views of; the program installs the game-service
  // module at start-up (null: none, reports go nowhere).
  static void SetService(std::shared_ptr<GameBoardService> service);
  static GameBoardService* GetService();

  // The score as the service takes it: truncated toward zero, clamped to the 64-bit range
  // (not-a-number gives 0).
  static long long ScoreToReport(float score);

  VUZ::Types::Array<BoardAchData> m_aAchievements;
  VUZ::Types::Array<BoardBdData> m_aBoards;
  VUZ::Types::String* m_pPlayer = nullptr;  // owned; null while nobody is signed in
  bool m_bAvailable = false;

 private:
  void ReportScore(const BoardBdData& board);
  void ReportAchievement(const BoardAchData& achievement);
};

}  // namespace VUZ::Managers
