// PlayerProfile: what the service client needs of the overlay's player profile store (face,
// high score, achievement records). The overlay fills it in; tests install a recording one.
// Stands on nothing.
#pragma once

#include <string>

class PlayerProfile {
 public:
  static constexpr int kAchievementInts = 50;  // 25 pairs (number, owned)

  virtual ~PlayerProfile() = default;
  virtual void setFace(int face) = 0;
  virtual int getFace() = 0;
  virtual void deserializeString(const std::string& record) = 0;
  virtual std::string getSerializedString() = 0;
  virtual unsigned getHS() = 0;
  virtual void clearAchievements() = 0;
  // Writes kAchievementInts ints into out.
  virtual void getList(int* out) = 0;
};

// The profile the service client talks to (not owned); null: profile calls are skipped.
void Praxa_SetPlayerProfile(PlayerProfile* profile);
PlayerProfile* Praxa_GetPlayerProfile();
