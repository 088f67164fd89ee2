// The overlay's player profile store. See VadivOVO.h.
#include "overlay/VadivOVO.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioFile.h"
#include "host/audio/MusicPlayer.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "net/service/PraxaClient.h"

namespace {
constexpr const char* kTag = "overlay";
// Created by the first GetInstance call and kept until ResetForTests, after which pointers handed
// out earlier are invalid.
AchievementManager* gAchievements = nullptr;

// Length of text up to its terminator, looking at no more than limit bytes.
size_t BoundedLength(const char* text, size_t limit) {
  // Fixed-size fields may be full and lack a terminator; the result is then limit itself, which
  // callers use to detect text that is too long.
  const void* end = std::memchr(text, 0, limit);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}
}  // namespace

VadivOVO vadivOVO;

// ---- achievements ----

bool compare_achievements_by_number(const AchievementInfo& a, const AchievementInfo& b) {
  return a.number < b.number;
}

bool compare_achievements_by_date(const AchievementInfo& a, const AchievementInfo& b) {
  // Newest first. Locked achievements have time 0 and therefore gather at the end.
  return a.unlockTime > b.unlockTime;
}

AchievementManager* AchievementManager::GetInstance() {
  if (!gAchievements) gAchievements = new AchievementManager();
  return gAchievements;
}

void AchievementManager::ResetForTests() {
  delete gAchievements;
  gAchievements = nullptr;
}

// Rebuilds the list with the numbers 0 to kCount - 1, all locked. Merging and serializing rely on
// this gapless numbering.
void AchievementManager::InitializeToAllLocked() {
  list_.clear();
  for (int i = 0; i < kCount; ++i) list_.push_back({i, 0});
}

// Writes only the times, so the position in the text stands for the number and the list must be in
// number order first. Three achievements with only number 1 unlocked at 1500 give "0,1500,0,". The
// list is then put back in date order, where the stable sort keeps equal times in number order.
std::string AchievementManager::SerializeToDBString() {
  list_.sort(compare_achievements_by_number);  // std::list::sort is stable
  std::ostringstream text;
  for (const AchievementInfo& a : list_) text << a.unlockTime << ",";
  list_.sort(compare_achievements_by_date);
  return text.str();
}

// Numbers the entries by position, undoing SerializeToDBString. The trailing separator is
// required: "10,0,25," gives three entries, "10,0,25" only two. Any non-digit is accepted as
// separator, but two in a row end the reading, and the entries before that point are kept.
std::list<AchievementInfo> AchievementManager::ParseRecordString(const std::string& text) {
  std::list<AchievementInfo> parsed;
  size_t pos = 0;
  int32_t count = 0;
  while (pos < text.size()) {
    // An unsigned decimal number, then one separator character.
    size_t digitsEnd = pos;
    uint64_t value = 0;
    bool overflow = false;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(text[digitsEnd] - '0');
      // Tests whether value * 10 + digit would exceed 64 bits before computing it. The wrapped
      // value is never used, because the loop below stops on overflow.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      value = value * 10 + digit;
      ++digitsEnd;
    }
    if (digitsEnd == pos || overflow) break;  // not a number: reading stops
    pos = digitsEnd + 1;                      // skip the separator
    if (pos > text.size()) break;             // the text ended inside the number: dropped
    parsed.push_back({count++, value});
    if (count == INT32_MAX) break;
  }
  return parsed;
}

void AchievementManager::DeserializeFromDBString(const std::string& text) {
  std::list<AchievementInfo> parsed = ParseRecordString(text);
  // A record with fewer than kCount entries is ignored as a whole, and the local list stays as it
  // is. The list is still passed on below, so the receiver gets the current state either way.
  if (parsed.size() >= static_cast<size_t>(kCount)) {
    MergeAchievements(parsed);
    list_.sort(compare_achievements_by_date);
  }
  int pairs[PlayerProfile::kAchievementInts];
  getList(pairs);
  Praxa_SetAchievementList(pairs);
}

// Joins two records so that no unlock is lost and the earliest time wins: 0 with 900 gives 900,
// 500 with 900 gives 500, 900 with 0 stays 900. Both lists are left in number order, so the caller
// has to restore the date order.
void AchievementManager::MergeAchievements(std::list<AchievementInfo>& other) {
  const size_t n = std::min(list_.size(), other.size());
  list_.sort(compare_achievements_by_number);
  other.sort(compare_achievements_by_number);
  auto local = list_.begin();
  auto theirs = other.begin();
  // Entries are paired by position, not by comparing numbers, which is correct only while both
  // lists number their entries from 0 without gaps.
  for (size_t i = 0; i < n; ++i, ++local, ++theirs) {
    if (local->unlockTime == 0 && theirs->unlockTime != 0)
      local->unlockTime = theirs->unlockTime;
    else if (local->unlockTime != 0 && theirs->unlockTime != 0 && theirs->unlockTime < local->unlockTime)
      local->unlockTime = theirs->unlockTime;
  }
}

// Writes pairs of number and unlocked flag (1 or 0) in the list's current order. The buffer must
// hold kAchievementInts ints, and that count must be even because each round writes two.
void AchievementManager::getList(int* out) const {
  int i = 0;
  for (const AchievementInfo& a : list_) {
    if (i >= PlayerProfile::kAchievementInts) break;
    out[i++] = a.number;
    out[i++] = a.unlockTime != 0 ? 1 : 0;
  }
  // Unused places are zeroed so that the receiver never reads uninitialized values.
  for (; i < PlayerProfile::kAchievementInts; ++i) out[i] = 0;
}

// ---- profile record ----

ConvyrData::ConvyrData() : face(0), newHighScore(0), lastHighScore(0), loggedIn(false) {
  // Zero-filled buffers are valid empty strings, so they can be logged or saved before any login.
  std::memset(loginName, 0, sizeof loginName);
  std::memset(password, 0, sizeof password);
}

ConvyrSave::ConvyrSave() {
  host::Log::Debugf(kTag, "convyr save init");
}

std::string ConvyrSave::FilePath() {
  return host::Paths::Current().documents() + "/" + kFileName;
}

// Writes an empty dictionary over whatever is at the path, so GetDictionary calls it only when the
// file is missing or has been set aside.
bool ConvyrSave::CreateNew() {
  return SaveDictionary(host::ValueDictionary());
}

// True means that out reflects the file and may be changed and saved back. False means that
// writing now could destroy data, so the Write methods give up. A missing or damaged file is
// replaced by a new one, and the result is then true with out empty.
bool ConvyrSave::GetDictionary(host::ValueDictionary& out) {
  out.clear();
  const std::string path = FilePath();
  host::Bytes bytes;
  host::ErrorPtr error;
  switch (host::ReadStoreFile(path, bytes, kMaxFileBytes, kTag, &error)) {
    case host::ReadOutcome::kRead: {
      host::Value root;
      error = host::PropertyList::Parse(bytes, root);
      if (!error && root.isDictionary()) {
        out = root.asDictionary();
        return true;
      }
      // Kept aside, or else not written over.
      return !host::SetAsideDamaged(path, error ? error->description() : "not a dictionary", kTag).empty() &&
             CreateNew();
    }
    case host::ReadOutcome::kMissing:
      return CreateNew();
    case host::ReadOutcome::kDamaged:
      return !host::SetAsideDamaged(path, error->description(), kTag).empty() && CreateNew();
    // The file may be intact and only unreadable at the moment, so it is neither set aside nor
    // replaced.
    case host::ReadOutcome::kCannotReadNow:
      break;
  }
  return false;
}

bool ConvyrSave::SaveDictionary(const host::ValueDictionary& dictionary) {
  // Mode 0600 limits the file to its owner. The size limit is the one used for reading, so a file
  // that was written can also be read back.
  host::ErrorPtr error = host::PropertyList::WriteToFile(FilePath(), host::Value(dictionary),
                                                         host::PropertyListFormat::Xml, 0600, kMaxFileBytes);
  if (error) {
    host::Log::Warningf(kTag, "profile not saved: %s", error->description().c_str());
    return false;
  }
  return true;
}

// Reads the whole file, changes one key and writes it all back, so the other keys survive. If the
// file cannot be read, the value is not stored and the caller is not told.
void ConvyrSave::WriteInt(const char* key, int n) {
  host::ValueDictionary dictionary;
  if (!GetDictionary(dictionary)) return;
  dictionary.set(key, host::Value(n));
  SaveDictionary(dictionary);
  CloseDictionary(dictionary);
}

void ConvyrSave::WriteCharString(const char* key, const char* text) {
  host::ValueDictionary dictionary;
  if (!GetDictionary(dictionary)) return;
  // The text is cut at kFieldBytes when no terminator is found before that; it must not be null.
  dictionary.set(key, host::Value(std::string(text, BoundedLength(text, kFieldBytes))));
  SaveDictionary(dictionary);
  CloseDictionary(dictionary);
}

// Stores the entries as one flat array of number and time: {3, 1500} and {7, 0} become 3, 1500, 7,
// 0. Only the low 32 bits of each time are kept. A count of 0 stores an empty array.
void ConvyrSave::WriteAchievementArray(const char* key, const AchievementInfo* entries, size_t count) {
  host::ValueDictionary dictionary;
  if (!GetDictionary(dictionary)) return;
  host::ValueArray array;
  for (size_t i = 0; i < count; ++i) {
    array.emplace_back(static_cast<uint32_t>(entries[i].number));
    array.emplace_back(static_cast<uint32_t>(entries[i].unlockTime & 0xffffffffu));
  }
  dictionary.set(key, host::Value(std::move(array)));
  SaveDictionary(dictionary);
  CloseDictionary(dictionary);
}

void ConvyrSave::WriteLogin() {
  WriteCharString("ConvyrLogin", loginName);
  // The key stays for the file's format; the password itself is never written.
  WriteCharString("ConvyrPassword", "");
}

void ConvyrSave::WriteHighScore() {
  WriteInt("ConvyrNewHighScore", newHighScore);
  WriteInt("ConvyrLastHighScore", lastHighScore);
}

void ConvyrSave::WriteFace() {
  WriteInt("ConvyrFace", face);
}

void ConvyrSave::WriteAchievements() {
  WriteAchievementArray("ConvyrEarnedAchievements", earnedAchievements.data(), earnedAchievements.size());
  host::Log::Debugf(kTag, "==========================================================");
  host::Log::Debugf(kTag, "num achievements:%d", static_cast<int>(earnedAchievements.size()));
  std::string numbers;
  for (const AchievementInfo& a : earnedAchievements) numbers += std::to_string(a.number) + ",";
  host::Log::Debugf(kTag, "%s", numbers.c_str());
}

void ConvyrSave::Print() {
  host::Log::Debugf(kTag, "login name:%s",
                    std::string(loginName, BoundedLength(loginName, kFieldBytes)).c_str());
  host::Log::Debugf(kTag, "face:%d, highscore:%d, lasthighscore:%d", face, newHighScore, lastHighScore);
}

// Each value is its own read and rewrite of the file, six in all, so a failure midway leaves the
// earlier keys updated. loggedIn is not among them and lives in memory only.
void ConvyrSave::Save() {
  WriteLogin();
  WriteHighScore();
  WriteFace();
  WriteAchievements();
  Print();
}

void ConvyrSave::SetFace(int n) {
  // Skipping an unchanged face avoids rewriting the file.
  if (n == face) return;
  face = n;
  WriteFace();
}

// ---- facade ----

void VadivOVO::clearAchievements() {
  AchievementManager::GetInstance()->InitializeToAllLocked();
}

void VadivOVO::getList(int* out) {
  AchievementManager::GetInstance()->getList(out);
}

// Gives 0 until a login has been set. With last 300 and new 500 the first call raises last to 500
// and saves; the next finds them equal and does not touch the file.
unsigned VadivOVO::getHS() {
  if (!save_.loggedIn) return 0;
  if (save_.lastHighScore < save_.newHighScore) {
    save_.lastHighScore = save_.newHighScore;
    save_.Save();
  }
  return static_cast<unsigned>(save_.newHighScore);
}

std::string VadivOVO::getSerializedString() {
  return AchievementManager::GetInstance()->SerializeToDBString();
}

void VadivOVO::deserializeString(const std::string& record) {
  AchievementManager::GetInstance()->DeserializeFromDBString(record);
}

void VadivOVO::SetConvyrLogin(const char* login, const char* password) {
  if (!login || !password) return;
  const size_t loginLength = BoundedLength(login, ConvyrData::kFieldBytes);
  const size_t passwordLength = BoundedLength(password, ConvyrData::kFieldBytes);
  // A length equal to kFieldBytes means that no terminator was found in range. Refusing it leaves
  // room for the final zero in loginName. The password is measured but not kept.
  if (loginLength >= ConvyrData::kFieldBytes || passwordLength >= ConvyrData::kFieldBytes) return;
  // Clearing first removes the tail of a longer earlier name, since the copy below brings no
  // terminator.
  std::memset(save_.loginName, 0, sizeof save_.loginName);
  std::memcpy(save_.loginName, login, loginLength);
  save_.loggedIn = true;
  save_.Save();
}

// Resets the state in memory; the saved file and the achievement list are left alone.
void VadivOVO::ResetForTests() {
  inZUZ_ = false;
  save_ = ConvyrSave();
}

// ---- form record ----

ZUZInterface::ZUZInterface()
    : name("Test Name"),
      password(host::Settings::Current().Get(kPasswordSetting, "Eofm Vrupksyz")),
      email("Test Email"),
      firstName("Test First Name"),
      lastName("Test Last Name") {}

// ---- sounds ----

struct SoundEffect::Impl {
  // Holding a share of the device keeps it alive for as long as the buffer and source made on it
  // exist.
  std::shared_ptr<host::audio::AudioDevice> device;
  ALuint buffer = 0;
  ALuint source = 0;
};

SoundEffect::SoundEffect(const std::string& path) {
  host::audio::DecodedAudio audio;
  // Only mono and stereo are accepted, as the upload below knows just those two formats.
  if (!host::audio::DecodeAudioFile(path, &audio) || audio.channels < 1 || audio.channels > 2) {
    host::Log::Warningf(kTag, "sound not loaded: %s", path.c_str());
    return;
  }
  loaded_ = true;
  auto device = host::audio::MusicPlayer::SharedOutput();
  if (!device) return;  // no output: the sound is counted but silent
  impl_ = new Impl;
  impl_->device = device;
  // OpenAL calls act on the current context, so the device's context has to be in force before any
  // name is generated.
  host::audio::ContextScope scope(device->context());
  alGenBuffers(1, &impl_->buffer);
  // The size is in bytes, two for each 16-bit sample. OpenAL copies the data, so the decoded audio
  // may be freed on return.
  alBufferData(impl_->buffer, audio.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
               audio.samples.data(), static_cast<ALsizei>(audio.samples.size() * sizeof(int16_t)),
               audio.sampleRate);
  alGenSources(1, &impl_->source);
  alSourcei(impl_->source, AL_BUFFER, static_cast<ALint>(impl_->buffer));
}

SoundEffect::~SoundEffect() {
  if (!impl_) return;
  {
    // The source goes before the buffer, because OpenAL refuses to delete a buffer that is still
    // attached to a source. The inner block ends the context scope before impl_ gives up its share
    // of the device.
    host::audio::ContextScope scope(impl_->device->context());
    alSourceStop(impl_->source);
    alDeleteSources(1, &impl_->source);
    alDeleteBuffers(1, &impl_->buffer);
  }
  delete impl_;
}

void SoundEffect::play() {
  if (!loaded_) return;
  // Counted before the device check, so plays of a silent sound are included; a sound that failed
  // to load is not counted.
  ++plays_;
  if (!impl_) return;
  host::audio::ContextScope scope(impl_->device->context());
  // There is one source per sound, so a new play cuts off the one still running and starts again
  // from the beginning.
  alSourceStop(impl_->source);
  alSourcePlay(impl_->source);
}
