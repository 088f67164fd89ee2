// Achievements: the 51 counters of the game, the 48 achievements earned from them and the 7
// leaderboards, registered with the engine's game board; the lists of earned achievements still
// to be posted and tweeted; the banner of the achievement just earned; and their two save files,
// "achieve.rms" and "achlists.rms" (written whole and atomically, mirrored to the cloud). One
// instance is owned by the game (ExampleGame::achievements). Stands on the game board, the save
// codec and the game object.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/Value.h"
#include "vuz/types/Array.h"

namespace VUZ::Legacy {
class Graphics;
class Rarazuv;
}  // namespace VUZ::Legacy

class Achievements {
 public:
  static constexpr int COUNTERS = 51;
  static constexpr int ACHIEVEMENTS = 48;
  static constexpr int BOARDS = 7;
  static constexpr float BANNER_SECONDS = 2.3f;

  struct AchieveStruct {
    bool earned = false;
    int32_t progress = 0;
  };

  static const char* const kBoardIds[BOARDS];
  static const char* const kAchievementIds[ACHIEVEMENTS];
  static const int32_t kPoints[ACHIEVEMENTS];

  Achievements();
  ~Achievements();
  Achievements(const Achievements&) = delete;
  Achievements& operator=(const Achievements&) = delete;

  void obtain(int n, bool force = false);
  void increase(int n, int amount);
  void set(int n, int value);
  void setBit(int n, int bit);
  void setMax(int n, int value);
  int get(int n) const { return (n >= 0 && n < COUNTERS) ? counters[n].progress : 0; }
  bool earned(int n) const { return n >= 0 && n < COUNTERS && counters[n].earned; }
  void resetSession();
  void Update(float step);
  bool getEarnedAchievementsCount() const;

  void Save(bool mirror);
  void Load();
  // Takes the counters of a copy of "achieve.rms" (a file read, or a save's merge with what another
  // program left on disk); false, with the reader's reason in `why`, for bytes its reader refuses.
  bool TakeCopy(const host::Bytes& bytes, std::string* why = nullptr);
  void SaveTWT_FBLists(bool mirror);
  void LoadTWT_FBLists();

  void PushShowGameCenterAchievements(int n);
  void UpdateGameCenterAchievements(float step);
  void RenderGameCenterAchievements(VUZ::Legacy::Graphics* g);
  // The banner's y for its time t (slides in over 0.4 s, stays until 1.9 s, slides out by 2.3 s);
  // false when nothing is shown at t.
  static bool BannerY(float t, float frameHeight, float screenHeight, float& y);

  AchieveStruct counters[COUNTERS];
  int32_t achievementPoints[ACHIEVEMENTS];
  VUZ::Types::Array<unsigned char>* facebookList = nullptr;
  VUZ::Types::Array<unsigned char>* twitterList = nullptr;
  VUZ::Legacy::Rarazuv* bannerBank = nullptr;
  int bannerIndex = -1;
  float bannerTime = 0.0f;
  // Number of times achieve.rms was written (tests read it).
  int saveCount = 0;
};
