// GameBoard: best values per entry, deferred reports and the signed-in player.
#include "vuz/managers/GameBoard.h"

#include <cmath>
#include <limits>

#include "host/core/Log.h"
#include "vuz/managers/GameBoardService.h"

namespace VUZ::Managers {
namespace {

// Keeps the best value of each registered board and achievement in two arrays and passes
// improvements to the installed service. An entry is registered by id, found by linear search,
// raised by PutScore or SetAchievement, then sent at once or marked pending until Flush. Lookups
// return nothing until Authenticate has stored a player, so values cannot change before sign-in,
// though registration can already happen. The service is shared by all boards and may be absent,
// in which case state still changes but nothing is sent.
constexpr const char* kTag = "GameBoard";

// A function-local static is created on first use, so installing a service does not depend on the
// initialization order of globals.
std::shared_ptr<GameBoardService>& InstalledService() {
  static std::shared_ptr<GameBoardService> service;
  return service;
}

template <class T>
T* FindFirst(VUZ::Types::Array<T>& entries, int id) {
  // Returns the address of the stored entry, so callers change the entry itself and not a copy.
  for (int i = 0; i < entries.Length(); ++i) {
    if (entries[i].id == id) return &entries[i];
  }
  return nullptr;
}

}  // namespace

GameBoard::GameBoard() {
  m_aAchievements.reserve(60);
  m_aBoards.reserve(5);
  m_bAvailable = IsAvailable();
}

GameBoard::~GameBoard() {
  // The entries hold raw pointers to their strings, so the strings go first, while the arrays can
  // still be read.
  for (int i = 0; i < m_aAchievements.Length(); ++i) SAFE_DEL(m_aAchievements[i].stringId);
  for (int i = 0; i < m_aBoards.Length(); ++i) SAFE_DEL(m_aBoards[i].stringId);
  m_aAchievements._safedel();
  m_aBoards._safedel();
  SAFE_DEL(m_pPlayer);
}

void GameBoard::AddTrackedAchievement(int id, char const* stringId) {
  if (!m_bAvailable || stringId == nullptr) return;
  m_aAchievements.Add({id, new VUZ::Types::String(stringId), 0.0f, false});
}

void GameBoard::AddTrackedBoard(int id, char const* stringId) {
  if (!m_bAvailable || stringId == nullptr) return;
  // A start value of -1 lets a first score of 0 count as an improvement; after ResetPlayerData the
  // value is 0 and only a score above 0 does.
  m_aBoards.Add({id, new VUZ::Types::String(stringId), -1.0f, false});
}

VUZ::Types::String* GameBoard::GetBrdStrID(int id) {
  BoardBdData* board = GetBdData(id);
  return board != nullptr ? board->stringId : nullptr;
}

GameBoard::BoardBdData* GameBoard::GetBdData(int id) {
  if (!IsActive()) return nullptr;
  return FindFirst(m_aBoards, id);
}

GameBoard::BoardAchData* GameBoard::GetAchData(int id) {
  if (!IsActive()) return nullptr;
  return FindFirst(m_aAchievements, id);
}

void GameBoard::SetService(std::shared_ptr<GameBoardService> service) {
  InstalledService() = std::move(service);
}

GameBoardService* GameBoard::GetService() {
  return InstalledService().get();
}

long long GameBoard::ScoreToReport(float score) {
  // Converting a float outside the 64-bit range is undefined; such scores are clamped.
  if (std::isnan(score)) return 0;
  constexpr float kLimit = 9.2233720368547758e18f;  // 2^63, exactly representable
  // The largest 64-bit value, 2^63 - 1, has no exact float form, so the test is against 2^63
  // itself with >=. Below it the cast is defined: 12.9 gives 12 and -12.9 gives -12.
  if (score >= kLimit) return std::numeric_limits<long long>::max();
  if (score <= -kLimit) return std::numeric_limits<long long>::min();
  return static_cast<long long>(score);
}

void GameBoard::ReportScore(const BoardBdData& board) {
  if (GameBoardService* service = GetService()) {
    service->ReportScore(ScoreToReport(board.value), board.stringId->toCharArray());
  }
}

void GameBoard::ReportAchievement(const BoardAchData& achievement) {
  if (GameBoardService* service = GetService()) {
    service->ReportAchievement(achievement.stringId->toCharArray(), achievement.value);
  }
}

void GameBoard::PutScore(int boardId, float score, bool deferred) {
  BoardBdData* board = GetBdData(boardId);
  // Written as a negated > so that a not-a-number score is refused too. With a best of 50, scores
  // of 50 and 40 stop here and 51 goes on.
  if (board == nullptr || !(score > board->value)) return;
  board->value = score;
  if (deferred) {
    board->pending = true;
  } else {
    ReportScore(*board);
  }
}

void GameBoard::SetAchievement(int achId, float percent, bool deferred) {
  BoardAchData* achievement = GetAchData(achId);
  if (achievement == nullptr || !(percent > achievement->value)) return;
  achievement->value = percent;
  if (deferred) {
    achievement->pending = true;
  } else {
    ReportAchievement(*achievement);
  }
}

void GameBoard::CompleteAchievement(int achId, bool deferred) {
  SetAchievement(achId, 100.0f, deferred);
}

void GameBoard::Flush() {
  if (!IsActive()) return;
  for (int i = 0; i < m_aBoards.Length(); ++i) {
    BoardBdData& board = m_aBoards[i];
    // Clearing the mark before sending means each raised value goes out once per Flush, and a
    // later deferred improvement sets it again.
    if (board.pending && board.value > 0.0f) {
      board.pending = false;
      ReportScore(board);
    }
  }
  for (int i = 0; i < m_aAchievements.Length(); ++i) {
    BoardAchData& achievement = m_aAchievements[i];
    if (achievement.pending && achievement.value > 0.0f) {
      achievement.pending = false;
      ReportAchievement(achievement);
    }
  }
}

bool GameBoard::ShowLeaderBoard(int boardId) {
  if (!IsActive()) return false;
  VUZ::Types::String* category = GetBrdStrID(boardId);
  if (GameBoardService* service = GetService()) {
    // An unknown board id gives a null category, which opens the default leaderboard instead of
    // failing.
    service->ShowLeaderboard(category != nullptr ? category->toCharArray() : nullptr,
                             GameBoardService::kTimeScopeAllTime, true);
  }
  return true;
}

bool GameBoard::ShowAchievements() {
  if (!IsActive()) return false;
  if (GameBoardService* service = GetService()) service->ShowAchievements(true);
  return true;
}

bool GameBoard::Authenticate(char const* playerName) {
  if (!m_bAvailable) {
    host::Log::Infof(kTag, "not activaed");
    return false;
  }
  // Runs before the player changes, on sign-out as well, so pending values of the previous player
  // are dropped, not flushed.
  ResetPlayerData();
  if (playerName != nullptr) {
    SAFE_DEL(m_pPlayer);
    m_pPlayer = new VUZ::Types::String(playerName);
    return true;
  }
  host::Log::Infof(kTag, "Disconnect player.");
  SAFE_DEL(m_pPlayer);
  return false;
}

void GameBoard::ResetPlayerData() {
  if (!m_bAvailable) return;
  for (int i = 0; i < m_aAchievements.Length(); ++i) {
    m_aAchievements[i].value = 0.0f;
    m_aAchievements[i].pending = false;
  }
  for (int i = 0; i < m_aBoards.Length(); ++i) {
    m_aBoards[i].value = 0.0f;
    m_aBoards[i].pending = false;
  }
}

}  // namespace VUZ::Managers
