// The overlay's player profile store: the achievement list with its record string and merge
// rule (AchievementManager), the profile record written to "Convyr_Preferences.plist" in the
// Documents folder (ConvyrData / ConvyrSave), the facade the controller and the service client
// reach it through (VadivOVO, which fills in net/service's PlayerProfile), the login form
// record (ZUZInterface) and the short-sound player (SoundEffect). Stands on host/core
// (Paths, PropertyList, Settings, Log) and the service client's achievement list hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "host/core/Value.h"
#include "net/service/PlayerProfile.h"

struct AchievementInfo {
  int32_t number = 0;
  uint64_t unlockTime = 0;  // 0: locked; larger: a later unlock
};

bool compare_achievements_by_number(const AchievementInfo& a, const AchievementInfo& b);
bool compare_achievements_by_date(const AchievementInfo& a, const AchievementInfo& b);

class AchievementManager {
 public:
  static constexpr int kCount = 25;

  static AchievementManager* GetInstance();
  // Only tests call this: the next GetInstance starts from an empty list.
  static void ResetForTests();

  virtual ~AchievementManager() = default;
  void InitializeToAllLocked();
  // Unlock times in number order, each followed by ","; the list is left sorted by date.
  std::string SerializeToDBString();
  // Parses a record string, merges it when it holds all 25 entries and hands the pair list to
  // the service client in every case.
  void DeserializeFromDBString(const std::string& text);
  // Each local entry keeps the earliest unlock known to either list.
  void MergeAchievements(std::list<AchievementInfo>& other);
  // Two ints per entry (number, 1 when unlocked) in list order; out has room for 50.
  void getList(int* out) const;
  const std::list<AchievementInfo>& list() const { return list_; }

  // The parsing step alone (what DeserializeFromDBString reads), for tests and the fuzzer.
  static std::list<AchievementInfo> ParseRecordString(const std::string& text);

 private:
  std::list<AchievementInfo> list_;
};

class ConvyrData {
 public:
  static constexpr size_t kFieldBytes = 64;
  ConvyrData();
  virtual ~ConvyrData() = default;
  const char* GetLoginName() const { return loginName; }
  // The record keeps no password: the field is never filled (see SetConvyrLogin).
  const char* GetPassword() const { return password; }

  int face;
  char loginName[kFieldBytes];
  char password[kFieldBytes];
  int newHighScore;
  int lastHighScore;
  bool loggedIn;
  std::vector<AchievementInfo> earnedAchievements;
};

class ConvyrSave : public ConvyrData {
 public:
  static constexpr const char* kFileName = "Convyr_Preferences.plist";
  // The most the profile's file holds, written or read: a profile of a few keys takes far less.
  static constexpr size_t kMaxFileBytes = 1u << 20;
  ConvyrSave();

  void Save();
  void SetFace(int n);
  int GetFace() const { return face; }
  void WriteLogin();
  void WriteHighScore();
  void WriteFace();
  void WriteAchievements();
  void Print();

  // The file primitives. Each Write* reads the whole file, sets one key and writes it back.
  static std::string FilePath();
  bool CreateNew();
  // The file's dictionary. A missing file is made anew (CreateNew), and so is a damaged one (not
  // a property list of a dictionary, or no file in its place) once it is set aside. A file that
  // cannot be read now (no permission, no descriptor) is left as it is: false, the key is not
  // saved, and the line saying so names the file once a run. False too when a new file cannot be
  // written.
  bool GetDictionary(host::ValueDictionary& out);
  bool SaveDictionary(const host::ValueDictionary& dictionary);
  void CloseDictionary(host::ValueDictionary& dictionary) { dictionary.clear(); }
  void WriteInt(const char* key, int n);
  void WriteCharString(const char* key, const char* text);
  void WriteAchievementArray(const char* key, const AchievementInfo* entries, size_t count);
};

class VadivOVO : public PlayerProfile {
 public:
  VadivOVO() = default;

  int getFace() override { return save_.GetFace(); }
  void setFace(int n) override { save_.SetFace(n); }
  bool getLite() const { return false; }
  void setPause() {}
  void setInZUZ(bool flag) { inZUZ_ = flag; }
  bool inZUZ() const { return inZUZ_; }
  void clearAchievements() override;
  void getList(int* out) override;
  unsigned getHS() override;
  std::string getSerializedString() override;
  void deserializeString(const std::string& record) override;
  bool checkDisplayAchievement(int) const { return true; }
  // Keeps the login name and marks the player logged in, then saves. The password is checked
  // for size like the name but never kept or written. Texts of 64 bytes or more are refused.
  void SetConvyrLogin(const char* login, const char* password);

  ConvyrSave& record() { return save_; }
  // Only tests call this: a fresh record and flag.
  void ResetForTests();

 private:
  bool inZUZ_ = false;
  ConvyrSave save_;
};

extern VadivOVO vadivOVO;

// The overlay's login form record with its default texts; the password default is the setting
// "overlay.form.password".
class ZUZInterface {
 public:
  static constexpr const char* kPasswordSetting = "overlay.form.password";
  ZUZInterface();
  std::string name;
  std::string password;
  std::string email;
  std::string firstName;
  std::string lastName;
};

// A short sound loaded from a file and played through host/audio.
class SoundEffect {
 public:
  explicit SoundEffect(const std::string& path);
  ~SoundEffect();
  SoundEffect(const SoundEffect&) = delete;
  SoundEffect& operator=(const SoundEffect&) = delete;
  bool loaded() const { return loaded_; }
  void play();
  int playCount() const { return plays_; }

 private:
  struct Impl;
  Impl* impl_ = nullptr;
  bool loaded_ = false;
  int plays_ = 0;
};
