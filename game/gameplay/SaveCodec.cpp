/*
 * Turns the values the game keeps in its small files into bytes and back; it works on memory alone
 * and opens no file. An encoder gives no bytes at all for values it refuses, though some bring a
 * value into range instead. A decoder works on a local copy and hands it over once the checks have
 * passed, so a refused file leaves the caller's values as they were; the share lists are the
 * exception and keep what could be read. Numbers of several bytes are stored low byte first.
 * IsAcceptableSaveFile ties the decoders together: it picks one by file name, runs it on throwaway
 * values and reports only whether it agreed.
 */
#include "game/gameplay/SaveCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace savefile {

// Matches "save", at least one digit, then ".rms". The length must exceed 8 because "save.rms"
// itself has 8 characters. For "save59.rms" the first character after the digits is at 6, which is
// 10 - 4, so it matches; "saveUpdateV121.rms" stops at 4 and does not.
bool IsSettingsFileName(const std::string& name) {
  return name.size() > 8 && name.rfind("save", 0) == 0 && name.compare(name.size() - 4, 4, ".rms") == 0 &&
         name.find_first_not_of("0123456789", 4) == name.size() - 4;
}

namespace {

// Little-endian writer into a growing byte buffer.
class Writer {
 public:
  // Keeps the low 8 bits of `v`; a wider value loses the rest without a word.
  void U8(unsigned v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  // Shifts an unsigned copy, so negative numbers are stored as their two's complement bits. 300
  // (0x12C) becomes the bytes 2C 01 00 00.
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8((u >> (8 * i)) & 0xFF);
  }
  // Stores the float's own 32 bits, so the value comes back exactly; memcpy is the way to reach
  // them without breaking the aliasing rules.
  void F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    I32(static_cast<int32_t>(u));
  }
  void Pad(int n) {
    for (int i = 0; i < n; ++i) U8(0);
  }
  host::Bytes bytes;
};

// Bounds-checked little-endian reader: a read past the end fails and sets `failed`.
class Reader {
 public:
  // Holds a reference, not a copy: the bytes must outlive the reader.
  explicit Reader(const host::Bytes& b) : bytes_(b) {}
  bool Has(size_t n) const { return pos_ + n <= bytes_.size(); }
  // At the end of the bytes this returns 0, which looks like a real value. Callers therefore have
  // to test `failed`, or check the size beforehand, before they rely on what they read.
  uint8_t U8() {
    if (!Has(1)) {
      failed = true;
      return 0;
    }
    return bytes_[pos_++];
  }
  // Signed: a stored 0xFF reads as -1, which the range checks of the decoders can then refuse.
  int8_t I8() { return static_cast<int8_t>(U8()); }
  // Takes any byte but 0 as true. Decoders that insist on 0 or 1 read the flag with U8 instead.
  bool Bool() { return U8() != 0; }
  // With fewer than 4 bytes left it also moves to the end, so a smaller read after it cannot
  // succeed on the leftover bytes and return a misplaced value.
  int32_t I32() {
    if (!Has(4)) {
      failed = true;
      pos_ = bytes_.size();
      return 0;
    }
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return static_cast<int32_t>(u);
  }
  float F32() {
    const auto u = static_cast<uint32_t>(I32());
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  void Skip(size_t n) {
    if (!Has(n)) {
      failed = true;
      pos_ = bytes_.size();
      return;
    }
    pos_ += n;
  }
  // Cannot wrap below 0: each method that moves `pos_` first checks that the bytes are there.
  size_t Left() const { return bytes_.size() - pos_; }
  // Never cleared once set, so one test after a run of reads covers the whole run.
  bool failed = false;

 private:
  const host::Bytes& bytes_;
  size_t pos_ = 0;
};

// Writes 12 bytes: 4 for the score, 4 for the time, the flag, and 3 of padding.
void PutRecord(Writer& w, const Record& r) {
  w.I32(r.bestScore);
  w.F32(r.bestTime);
  w.Bool(r.lowerTimeIsBetter);
  w.Pad(3);
}

// Does not report a short read itself; the caller tests the reader's `failed`.
Record GetRecord(Reader& r) {
  Record out;
  out.bestScore = r.I32();
  out.bestTime = r.F32();
  out.lowerTimeIsBetter = r.Bool();
  r.Skip(3);
  return out;
}

// Writes 92 bytes for a card. DecodeSettings does not read them but steps over kCardSize bytes for
// each, so a field added or removed here must change that constant too, or the reader finds the
// later settings in the wrong place.
void PutCard(Writer& w, const Card& c) {
  w.I32(c.kind);
  w.F32(c.rect.left);
  w.F32(c.rect.top);
  w.F32(c.rect.right);
  w.F32(c.rect.bottom);
  w.Bool(c.alive);
  w.Pad(3);
  w.F32(c.dieDelay);
  w.F32(c.width);
  w.I32(c.points);
  w.I32(c.subColour);
  w.F32(c.weight);
  w.F32(c.realProb);
  w.Bool(c.enabled);
  w.Bool(c.inRegion);
  w.Bool(c.spareFlag);
  w.Bool(c.touched);
  w.I32(c.freezeSeconds);
  w.F32(c.phase);
  w.Pad(8 * 4);  // the sprite-player words
}

// Writes 36 bytes for a slide, which DecodeSettings steps over by kSlideSize; the two have to stay
// equal.
void PutSlide(Writer& w, const Slide& s) {
  w.I32(s.cardCount);
  w.F32(s.speed);
  w.F32(s.scroll);
  w.F32(s.rowLength);
  w.F32(s.height);
  w.F32(s.spare);
  w.Bool(s.frozen);
  w.Pad(3);
  w.F32(s.frost);
  w.F32(s.freezeLeft);
}

// Returns false so that a decoder can record the reason and refuse in a single return statement.
bool Fail(std::string& error, const char* why) {
  error = why;
  return false;
}

bool Finite(float f) {
  return std::isfinite(f);
}

}  // namespace

// Gives the factor in whole hundredths. A factor that is not a finite number becomes 0, and one
// too large either way stops at the nearest int32_t limit; whether the result is allowed in the
// file is left to CheckSettings.
int32_t RushFactorToFile(float factor) {
  if (!std::isfinite(factor)) return 0;
  const double scaled = static_cast<double>(factor) * 100.0;
  // Converting a double outside the range of int32_t is undefined in C++, so both limits are
  // handled before the cast below.
  if (scaled <= INT32_MIN) return INT32_MIN;
  if (scaled >= INT32_MAX) return INT32_MAX;
  // A float holds two decimals only nearly: within a thousandth of a whole number it is that
  // number, anything further is truncated.
  const double whole = std::round(scaled);
  // 1.15f is really about 1.14999998, which scales to 114.999998; plain truncation would store
  // 114, and each save and load could lose a hundredth. Being that near to 115 it is stored as
  // 115, while 1.159 scales to 115.9 and is cut to 115.
  return static_cast<int32_t>(std::fabs(scaled - whole) < 1e-3 ? whole : std::trunc(scaled));
}

float RushFactorFromFile(int32_t x100) {
  return static_cast<float>(x100 / 100.0);
}

// Compares keys alone; the number of batteries credited plays no part.
bool HoldsPurchase(const std::vector<CreditedPurchase>& ledger, const ExampleGame::PurchaseKey& key) {
  return std::any_of(ledger.begin(), ledger.end(), [&](const CreditedPurchase& p) { return p.key == key; });
}

// Returns false and leaves the ledger unchanged when it is full or the battery count is negative.
// It does not look for a key that is already there: that question is HoldsPurchase's.
bool AddCreditedPurchase(std::vector<CreditedPurchase>& ledger, const ExampleGame::PurchaseKey& key,
                         int32_t batteries) {
  if (ledger.size() >= static_cast<size_t>(kMaxCreditedPurchases) || batteries < 0) return false;
  ledger.push_back({key, batteries});
  return true;
}

namespace {

// The values the settings file can hold: what the game keeps its values within (ExampleGame,
// GameApp) and what the file has room for. The writer writes nothing else and the reader takes
// nothing else.
bool CheckSettings(const Settings& s, std::string& error) {
  using G = ExampleGame;
  if (s.rows < G::MIN_ROWS || s.rows > G::MAX_ROWS) return Fail(error, "row count out of range");
  if (s.colours < G::MIN_COLOURS || s.colours > G::MAX_COLOURS)
    return Fail(error, "colour count out of range");
  // A count, so POWERUP_KINDS itself is allowed; the language below is an index, so LANGUAGES
  // itself is not.
  if (s.powerups < 0 || s.powerups > G::POWERUP_KINDS) return Fail(error, "special count out of range");
  if (s.rushFactorX100 < kMinRushFactorX100 || s.rushFactorX100 > kMaxRushFactorX100)
    return Fail(error, "rush factor out of range");
  if (s.language < 0 || s.language >= GameApp::LANGUAGES) return Fail(error, "language out of range");
  if (s.batteries < 0 || s.batteries > G::MAX_BATTERIES) return Fail(error, "battery count out of range");
  // NaN and the infinities are refused here, for the best times come from raw bits and a damaged
  // file can hold either.
  for (const Record& rec : s.best) {
    if (!Finite(rec.bestTime)) return Fail(error, "record time not a number");
  }
  if (s.credited.size() > static_cast<size_t>(kMaxCreditedPurchases))
    return Fail(error, "more credited purchases than the file holds");
  for (const CreditedPurchase& p : s.credited) {
    if (p.batteries < 0) return Fail(error, "a purchase credited a negative battery count");
  }
  return true;
}

}  // namespace

// An empty result means that CheckSettings refused the values, and `why`, when given, then says
// what was wrong. The order of the writes below is the file's layout and must match the order of
// reads in DecodeSettings.
host::Bytes EncodeSettings(const Settings& s, std::string* why) {
  std::string error;
  if (!CheckSettings(s, error)) {
    if (why != nullptr) *why = error;
    return {};
  }
  Writer w;
  for (const Record& r : s.best) PutRecord(w, r);
  // The cards and slides are written to keep the layout; DecodeSettings skips them and never takes
  // them back into the game.
  for (const Card& c : s.prototypes) PutCard(w, c);
  for (const Slide& sl : s.slides) PutSlide(w, sl);
  w.I32(s.rows);
  w.I32(s.colours);
  w.I32(s.powerups);
  w.I32(s.spareSetting);
  w.I32(s.rushFactorX100);
  w.Bool(s.firstRun);
  w.Bool(s.regionGlowOn);
  w.Bool(s.cardBacksOn);
  w.Bool(s.gapMatchOption);
  w.U8(static_cast<uint8_t>(static_cast<int8_t>(s.language)));
  w.Bool(s.musicOn);
  w.Bool(s.sfxOn);
  w.I32(s.batteries);
  // With nothing credited the file simply ends after the battery count. The reader takes a missing
  // tail as an empty ledger and refuses a marker followed by a count of 0, so an empty tail must
  // not be written.
  if (!s.credited.empty()) {
    // Tells this form from the earlier one, whose tail opens with its number of keys. The marker
    // therefore has to stay outside the counts that the earlier form could hold.
    w.U8(kLedgerMarker);
    w.I32(static_cast<int32_t>(s.credited.size()));
    for (const CreditedPurchase& p : s.credited) {
      for (uint8_t b : p.key) w.U8(b);
      w.I32(p.batteries);
    }
  }
  return w.bytes;
}

// Reads the fixed part, then one of three endings: no tail, a marked ledger with battery counts,
// or the earlier form with keys alone. `out` is replaced as a whole, and only after the last
// check.
bool DecodeSettings(const host::Bytes& bytes, Settings& out, std::string& error) {
  if (bytes.size() < static_cast<size_t>(kSettingsSize)) return Fail(error, "settings file too short");
  if (bytes.size() > static_cast<size_t>(kMaxSettingsSize)) return Fail(error, "settings file too long");
  Reader r(bytes);
  // Starts from the caller's values so that what the file's reader skips, the cards and slides,
  // keeps its present content when `s` is copied back.
  Settings s = out;
  for (Record& rec : s.best) rec = GetRecord(r);
  r.Skip(16 * kCardSize + 5 * kSlideSize);
  s.rows = r.I32();
  s.colours = r.I32();
  s.powerups = r.I32();
  s.spareSetting = r.I32();
  s.rushFactorX100 = r.I32();
  s.firstRun = r.Bool();
  s.regionGlowOn = r.Bool();
  s.cardBacksOn = r.Bool();
  s.gapMatchOption = r.Bool();
  s.language = r.I8();
  s.musicOn = r.Bool();
  s.sfxOn = r.Bool();
  s.batteries = r.I32();
  // One test is enough for all the reads above. It must come before the tail is looked at, which
  // takes the position in the file as correct.
  if (r.failed) return Fail(error, "settings file too short");
  // `s` began as a copy of `out`, so without this a file with no tail would leave the caller's old
  // purchases in place.
  s.credited.clear();
  if (r.Left() > 0) {
    const int first = r.U8();
    if (first == kLedgerMarker) {
      if (!r.Has(4)) return Fail(error, "credited purchases cut short");
      // Read as unsigned, so a stored -1 becomes 4294967295 and falls to the upper limit below
      // instead of passing as a small number.
      const auto count = static_cast<uint32_t>(r.I32());
      if (count < 1 || count > static_cast<uint32_t>(kMaxCreditedPurchases))
        return Fail(error, "credited purchase count out of range");
      // The entries must end exactly at the end of the file. The count is already limited, so the
      // resize below asks for no more memory than a full ledger needs.
      if (r.Left() != static_cast<size_t>(count) * kCreditedPurchaseSize)
        return Fail(error, "credited purchases do not fill the end of the settings file");
      s.credited.resize(count);
      for (CreditedPurchase& p : s.credited) {
        for (uint8_t& b : p.key) b = r.U8();
        p.batteries = r.I32();
      }
    } else {
      // An earlier version's tail: keys alone.
      if (first < 1 || first > kMaxOldFormCredited) return Fail(error, "purchase count out of range");
      if (r.Left() != static_cast<size_t>(first) * kPurchaseKeySize)
        return Fail(error, "purchases do not fill the end of the settings file");
      // This form tells no battery counts, so each entry keeps the one a new CreditedPurchase
      // starts with.
      s.credited.resize(static_cast<size_t>(first));
      for (CreditedPurchase& p : s.credited)
        for (uint8_t& b : p.key) b = r.U8();
    }
  }
  // The same check as the writer's, so that whatever is accepted here can also be saved again.
  if (!CheckSettings(s, error)) return false;
  out = s;
  return true;
}

// Brings values into range instead of refusing them: a launch number of -3 is written as 0 and one
// above the limit as the limit, while a skin out of range becomes 0 and not the nearest allowed
// one.
host::Bytes EncodeUpdate(const Update& u) {
  Writer w;
  w.Bool(u.rateLinkLaunched);
  w.Bool(u.rewardMessageShown);
  w.I32(std::clamp(u.launchNumber, 0, kMaxLaunchNumber));
  w.I32(u.skin >= 0 && u.skin <= kMaxTheme ? u.skin : 0);
  return w.bytes;
}

// The exact size is settled first, which is why the reader's `failed` is not tested here.
bool DecodeUpdate(const host::Bytes& bytes, Update& out, std::string& error) {
  if (bytes.size() < static_cast<size_t>(kUpdateSize)) return Fail(error, "update file too short");
  if (bytes.size() > static_cast<size_t>(kUpdateSize)) return Fail(error, "update file too long");
  Reader r(bytes);
  Update u;
  // Read as raw bytes because Bool would turn a damaged 2 into true before it could be noticed.
  const uint8_t rated = r.U8();
  const uint8_t rewarded = r.U8();
  if (rated > 1 || rewarded > 1) return Fail(error, "a flag of the update file is neither 0 nor 1");
  u.rateLinkLaunched = rated != 0;
  u.rewardMessageShown = rewarded != 0;
  u.launchNumber = r.I32();
  u.skin = r.I32();
  if (u.launchNumber < 0 || u.launchNumber > kMaxLaunchNumber)
    return Fail(error, "launch count out of range");
  if (u.skin < 0 || u.skin > kMaxTheme) return Fail(error, "skin out of range");
  out = u;
  return true;
}

// No samples still make a file of 4 bytes, the count 0; no bytes at all mean that the count was
// refused. `samples` must hold `count` entries.
host::Bytes EncodeGhost(const GhostSample* samples, int count) {
  if (count < 0 || count > kMaxGhostSamples) return {};
  Writer w;
  w.I32(count);
  for (int i = 0; i < count; ++i) {
    w.I32(samples[i].score);
    w.I32(samples[i].tenths);
  }
  return w.bytes;
}

bool DecodeGhost(const host::Bytes& bytes, std::vector<GhostSample>& out, std::string& error) {
  Reader r(bytes);
  const int32_t n = r.I32();
  if (r.failed) return Fail(error, "ghost file too short");
  // Dividing what is left by 8 keeps a damaged count from overflowing a product or asking for a
  // huge vector. A file of 20 bytes has 16 after its count, room for 2 samples, so a count of 3 is
  // refused here.
  if (n < 0 || static_cast<size_t>(n) > r.Left() / 8) return Fail(error, "ghost count does not fit the file");
  // The check above only sets an upper limit; this one refuses a count that is too small for the
  // bytes that follow.
  if (r.Left() != static_cast<size_t>(n) * 8) return Fail(error, "bytes after the ghost's samples");
  std::vector<GhostSample> samples(static_cast<size_t>(n));
  for (GhostSample& sample : samples) {
    sample.score = r.I32();
    sample.tenths = r.I32();
  }
  out.swap(samples);
  return true;
}

host::Bytes EncodeVersus(const Record records[5]) {
  Writer w;
  for (int i = 0; i < 5; ++i) {
    // Within what the reader takes: no negative count, a time of a finite number of seconds from 0
    // (-0 written as 0: one value, one file).
    Record r = records[i];
    r.bestScore = std::max(r.bestScore, 0);
    // The negated comparison catches negative times and -0 together, since -0 > 0 is false; NaN
    // and the infinities are caught by the first half.
    if (!Finite(r.bestTime) || !(r.bestTime > 0.0f)) r.bestTime = 0.0f;
    PutRecord(w, r);
  }
  return w.bytes;
}

bool DecodeVersus(const host::Bytes& bytes, Record out[5], std::string& error) {
  if (bytes.size() < static_cast<size_t>(kVersusSize)) return Fail(error, "two-player records too short");
  if (bytes.size() > static_cast<size_t>(kVersusSize)) return Fail(error, "two-player records too long");
  Reader r(bytes);
  Record tmp[5];
  for (Record& rec : tmp) {
    // Does not go through GetRecord, which would read the flag as a Bool and hide a byte that is
    // neither 0 nor 1.
    rec.bestScore = r.I32();
    rec.bestTime = r.F32();
    const uint8_t flag = r.U8();
    r.Skip(3);
    if (flag > 1) return Fail(error, "a two-player record's flag is neither 0 nor 1");
    rec.lowerTimeIsBetter = flag != 0;
  }
  for (const Record& rec : tmp) {
    if (!Finite(rec.bestTime)) return Fail(error, "record time not a number");
    if (rec.bestTime < 0.0f || rec.bestScore < 0) return Fail(error, "two-player record out of range");
  }
  // Copied only now, so that a bad fifth record does not leave the first four changed.
  for (int i = 0; i < 5; ++i) out[i] = tmp[i];
  return true;
}

// One signed byte. The range is not checked here but in DecodePurchase, so the caller must pass a
// type from 0 to APP_TYPE_PAID for the file to be read again.
host::Bytes EncodePurchase(int appType) {
  Writer w;
  w.U8(static_cast<uint8_t>(static_cast<int8_t>(appType)));
  return w.bytes;
}

bool DecodePurchase(const host::Bytes& bytes, int& appType, std::string& error) {
  Reader r(bytes);
  const int v = r.I8();
  // Has to come before the range check: an empty file reads as 0, which is a valid type and would
  // otherwise be taken as one.
  if (r.failed) return Fail(error, "purchase file empty");
  if (v < 0 || v > GameApp::APP_TYPE_PAID) return Fail(error, "application type out of range");
  appType = v;
  return true;
}

// Two bytes, the choice and its opposite: 1, 0 for on and 0, 1 for off.
host::Bytes EncodeConfig(bool cloud) {
  Writer w;
  w.U8(cloud ? 1 : 0);
  w.U8(cloud ? 0 : 1);
  return w.bytes;
}

bool DecodeConfig(const host::Bytes& bytes, bool& cloud, std::string& error) {
  Reader r(bytes);
  const bool on = r.Bool();
  // Tested before the second byte is read, so a file that holds the choice alone is still
  // accepted.
  if (r.failed) return Fail(error, "config file empty");
  r.U8();  // the complement, read and ignored
  cloud = on;
  return true;
}

// The count, then 8 bytes for each record: with 51 records, 4 + 51 * 8 = 412 bytes. Negative
// progress is written as 0 because the reader refuses it.
host::Bytes EncodeAchievements(const Achievement records[kAchievementRecords]) {
  Writer w;
  w.I32(kAchievementRecords);
  for (int i = 0; i < kAchievementRecords; ++i) {
    w.Bool(records[i].earned);
    w.Pad(3);
    w.I32(std::max(records[i].progress, 0));
  }
  return w.bytes;
}

bool DecodeAchievements(const host::Bytes& bytes, Achievement out[kAchievementRecords], int& filled,
                        std::string& error) {
  Reader r(bytes);
  const int32_t n = r.I32();
  if (r.failed) return Fail(error, "achievement file too short");
  // 30: the records of an earlier version, which had fewer achievements.
  if (n != kAchievementRecords && n != 30) return Fail(error, "achievement record count not 51 or 30");
  // Only a lower limit, unlike most readers here: bytes after the last record are passed over. `n`
  // is 51 or 30 by now, so the product is small and positive.
  if (r.Left() < static_cast<size_t>(8 * n)) return Fail(error, "achievement file too short");
  Achievement tmp[kAchievementRecords];
  for (int i = 0; i < n; ++i) {
    tmp[i].earned = r.Bool();
    r.Skip(3);
    tmp[i].progress = r.I32();
    if (tmp[i].progress < 0) return Fail(error, "achievement progress below 0");
  }
  // An earlier file fills the first 30 records only. The rest of `out` keeps its content, and
  // `filled` tells the caller where that begins.
  for (int i = 0; i < n; ++i) out[i] = tmp[i];
  filled = n;
  return true;
}

// Two lists one after the other, each led by its count: {3, 7} and an empty list give 2, 3, 7, 0.
// ReadList takes the count as a signed byte, so neither may hold more than 127 numbers.
host::Bytes EncodeShareLists(const unsigned char* facebook, int facebookCount, const unsigned char* twitter,
                             int twitterCount) {
  Writer w;
  w.U8(static_cast<unsigned>(facebookCount) & 0xFF);
  for (int i = 0; i < facebookCount; ++i) w.U8(facebook[i]);
  w.U8(static_cast<unsigned>(twitterCount) & 0xFF);
  for (int i = 0; i < twitterCount; ++i) w.U8(twitter[i]);
  return w.bytes;
}

namespace {

// Achievements a share list can name (each at most once); a longer list is damaged (it is still
// read, up to the 127 numbers a signed count allows).
constexpr int kShareListCapacity = Achievements::ACHIEVEMENTS;

// One list: a signed count, then that many numbers; stops at the end of the file, keeping what
// it read. Sets `damage` (when still empty) to what was wrong with the list.
void ReadList(Reader& r, unsigned char* out, int& count, const char* which, std::string& damage) {
  count = 0;
  // Keeps the first damage found, as later ones are often only its result.
  auto note = [&](const char* what) {
    if (damage.empty()) damage = std::string(which) + what;
  };
  if (!r.Has(1)) {
    note(" list missing");
    return;
  }
  // A byte of 128 or more turns negative here; it is noted, and the loop then reads nothing. That
  // bounds the list at 127 numbers, which `out` must have room for.
  const int n = r.I8();
  if (n < 0 || n > kShareListCapacity) note(" list count out of range");
  for (int i = 0; i < n; ++i) {
    if (!r.Has(1)) {
      note(" list cut short");
      return;
    }
    const uint8_t v = r.U8();
    // A number that names no achievement is dropped and the reading goes on, so `count` can end
    // below `n`: 5, 255, 7 gives 5 and 7 with a count of 2.
    if (v < Achievements::ACHIEVEMENTS) {
      out[count++] = v;
    } else {
      note(" list names no achievement");
    }
  }
}

}  // namespace

// False does not mean that nothing was read: the lists and counts hold what could be used, and
// `error` names the first damage. Both arrays need room for 127 numbers.
bool DecodeShareLists(const host::Bytes& bytes, unsigned char* facebook, int& facebookCount,
                      unsigned char* twitter, int& twitterCount, std::string& error) {
  Reader r(bytes);
  std::string damage;
  ReadList(r, facebook, facebookCount, "first", damage);
  ReadList(r, twitter, twitterCount, "second", damage);
  // Bytes left over count as damage only when both lists read cleanly, so that an earlier and more
  // telling reason stands.
  if (damage.empty() && r.Left() > 0) damage = "bytes after the second list";
  if (damage.empty()) return true;
  error = damage;
  return false;
}

host::Bytes EncodeThemeText(const std::string& text) {
  // The length byte holds the low 8 bits of the length; the text follows whole.
  if (text.size() > kMaxThemeVersionsBytes || text.find('\0') != std::string::npos) return {};
  Writer w;
  // A list of 300 bytes gets the length byte 44 (300 - 256). An empty list is one byte of 0, which
  // sets it apart from the empty result of a refusal.
  w.U8(static_cast<unsigned>(text.size()) & 0xFF);
  for (char ch : text) w.U8(static_cast<uint8_t>(ch));
  return w.bytes;
}

bool DecodeThemeText(const host::Bytes& bytes, std::string& versions, std::string& error) {
  // What the writer writes: the length byte (the low 8 bits), then the text whole, no NUL in it.
  if (bytes.empty()) {
    error = "no length byte";
    return false;
  }
  // The true length comes from the size of the file; the stored byte can only confirm it, as it
  // lacks the higher bits.
  const size_t length = bytes.size() - 1;
  if (length > kMaxThemeVersionsBytes) {
    error = "a list longer than any kept";
    return false;
  }
  if (bytes[0] != (length & 0xFF)) {
    error = "its length byte is not that of its list";
    return false;
  }
  if (std::find(bytes.begin() + 1, bytes.end(), 0) != bytes.end()) {
    error = "a NUL in its list";
    return false;
  }
  versions.assign(bytes.begin() + 1, bytes.end());
  return true;
}

// Looks for `version` among entries that each end in ';', with blanks around them ignored. "1.2.0;
// 1.2.1;" has 1.2.1, but without the last ';' it does not, as text after the final one is no
// entry. Entries are compared whole, so "1.2" does not match "1.2.0".
bool VersionsListHas(const std::string& versions, const std::string& version) {
  if (version.empty()) return false;  // nothing can match no version
  constexpr const char* kSpace = " \t\r\n";
  size_t start = 0;
  for (size_t end = versions.find(';'); end != std::string::npos;
       start = end + 1, end = versions.find(';', start)) {
    const size_t first = versions.find_first_not_of(kSpace, start);
    // The search for the first character is not limited to this entry, so for a blank one it lands
    // on the ';' or beyond; such an entry is skipped.
    if (first == std::string::npos || first >= end) continue;
    // `first` lies before `end`, so `end - 1` cannot wrap and a last character is sure to be found
    // at or after `first`.
    const size_t last = versions.find_last_not_of(kSpace, end - 1);
    if (versions.compare(first, last + 1 - first, version) == 0) return true;
  }
  return false;
}

// False both for damaged bytes and for a sound list without the version; a caller that must tell
// them apart uses the two steps itself.
bool ThemeTextHasVersion(const host::Bytes& bytes, const std::string& version) {
  std::string versions;
  std::string error;
  return DecodeThemeText(bytes, versions, error) && VersionsListHas(versions, version);
}

namespace {

bool IsCopiesNoticeKind(int kind) {
  return kind == kNotMerged || kind == kShortOfRoom || kind == kCountFollowsNewer;
}

// Counts of a notice: both told (from 0), or neither (-1).
bool AreNoticeCounts(int32_t before, int32_t after) {
  return (before == -1 && after == -1) || (before >= 0 && after >= 0);
}

}  // namespace

// Writes 9 bytes: the kind and two counts of 4 bytes each.
host::Bytes EncodeCopiesNotice(const CopiesNotice& notice) {
  if (!IsCopiesNoticeKind(notice.kind) || !AreNoticeCounts(notice.before, notice.after)) return {};
  Writer w;
  w.U8(static_cast<unsigned>(notice.kind));
  w.I32(notice.before);
  w.I32(notice.after);
  return w.bytes;
}

bool DecodeCopiesNotice(const host::Bytes& bytes, CopiesNotice& out, std::string& error) {
  if (bytes.size() != static_cast<size_t>(kCopiesNoticeSize))
    return Fail(error, "copies notice of another size");
  Reader r(bytes);
  CopiesNotice n;
  n.kind = r.U8();
  n.before = r.I32();
  n.after = r.I32();
  if (!IsCopiesNoticeKind(n.kind)) return Fail(error, "copies notice of no kind");
  if (!AreNoticeCounts(n.before, n.after)) return Fail(error, "copies notice counts out of range");
  out = n;
  return true;
}

namespace {

void WriteId(host::Bytes& bytes, uint64_t id) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
}

// Checks no bounds: the caller must know that 8 bytes follow `at`.
uint64_t ReadId(const host::Bytes& bytes, size_t at) {
  uint64_t id = 0;
  for (int i = 0; i < 8; ++i) id |= static_cast<uint64_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
  return id;
}

// Writes the identities of a record of notices told after its count, 8 bytes each; false if one is 0
// or named twice.
bool WriteIds(host::Bytes& bytes, const std::vector<uint64_t>& ids) {
  // May have added some identities before it returns false, so the encoders throw the whole buffer
  // away in that case.
  for (size_t i = 0; i < ids.size(); ++i) {
    // Searches only the identities before this one; reaching the end of that stretch means that it
    // is new.
    if (ids[i] == 0 || std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
                           ids.begin() + static_cast<std::ptrdiff_t>(i))
      return false;
    WriteId(bytes, ids[i]);
  }
  return true;
}

// Reads `count` identities from `at` on, which the caller has checked the bytes hold whole; `what`
// names the record in the error.
bool ReadIds(const host::Bytes& bytes, size_t at, size_t count, std::vector<uint64_t>& ids,
             std::string& error, const char* what) {
  // Gathered apart from `ids`, which therefore stays as it was when an identity is refused.
  std::vector<uint64_t> read;
  read.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t id = ReadId(bytes, at + 8 * i);
    if (id == 0 || std::find(read.begin(), read.end(), id) != read.end())
      return Fail(error, (std::string(what) + ": an identity of 0 or named twice").c_str());
    read.push_back(id);
  }
  ids = std::move(read);
  return true;
}

}  // namespace

// The 9 bytes of the notice, 8 of its identity and 1 for told, 18 in all. An identity of 0 is
// refused here as it is by the reader.
host::Bytes EncodeCopiesNoticeOnFile(const CopiesNoticeOnFile& onFile) {
  host::Bytes bytes = EncodeCopiesNotice(onFile.notice);
  if (bytes.empty() || onFile.id == 0) return {};
  WriteId(bytes, onFile.id);
  bytes.push_back(onFile.told ? 1 : 0);
  return bytes;
}

bool DecodeCopiesNoticeOnFile(const host::Bytes& bytes, CopiesNoticeOnFile& out, std::string& error) {
  CopiesNoticeOnFile n;
  // The size alone tells the two forms apart. The earlier one leaves `id` and `told` at the values
  // a new CopiesNoticeOnFile starts with.
  if (bytes.size() == static_cast<size_t>(kCopiesNoticeSize)) {
    // An earlier version's: the notice alone.
    if (!DecodeCopiesNotice(bytes, n.notice, error)) return false;
    out = n;
    return true;
  }
  if (bytes.size() != static_cast<size_t>(kCopiesNoticeFileSize))
    return Fail(error, "copies notice of another size");
  // Cut out as bytes of their own because DecodeCopiesNotice refuses anything but its exact size.
  const host::Bytes head(bytes.begin(), bytes.begin() + kCopiesNoticeSize);
  if (!DecodeCopiesNotice(head, n.notice, error)) return false;
  n.id = ReadId(bytes, kCopiesNoticeSize);
  const uint8_t told = bytes[kCopiesNoticeSize + 8];
  if (n.id == 0) return Fail(error, "copies notice of no identity");
  if (told > 1) return Fail(error, "copies notice told neither 0 nor 1");
  n.told = told == 1;
  out = n;
  return true;
}

// The count has a single byte, so kMaxToldNotices may not be raised above 255 without changing the
// layout.
host::Bytes EncodeCopiesTold(const std::vector<uint64_t>& ids) {
  if (ids.size() > static_cast<size_t>(kMaxToldNotices)) return {};
  host::Bytes bytes{static_cast<uint8_t>(ids.size())};
  if (!WriteIds(bytes, ids)) return {};
  return bytes;
}

bool DecodeCopiesTold(const host::Bytes& bytes, std::vector<uint64_t>& ids, std::string& error) {
  if (bytes.empty()) return Fail(error, "notices told: no count");
  const size_t count = bytes[0];
  if (count > static_cast<size_t>(kMaxToldNotices)) return Fail(error, "notices told: more than it may hold");
  // Makes certain that ReadIds stays within the bytes: 3 identities need 1 + 8 * 3 = 25.
  if (bytes.size() != 1 + 8 * count) return Fail(error, "notices told: of another size than its count");
  return ReadIds(bytes, 1, count, ids, error, "notices told");
}

namespace {

bool IsPurchaseNoticeText(int text) {
  return std::find(std::begin(kPurchaseNoticeTexts), std::end(kPurchaseNoticeTexts), text) !=
         std::end(kPurchaseNoticeTexts);
}

// A notice its writer writes: a text of a kept notice, with batteries (from 1) only for the batteries
// that arrived.
bool IsPurchaseNotice(const PurchaseNotice& n) {
  if (!IsPurchaseNoticeText(n.text)) return false;
  return n.text == kCreditedNoticeText ? n.batteries >= 1 : n.batteries == 0;
}

// A notice is known by its key and text together, so one purchase may have several with different
// texts. Only entries before `i` are looked at, which lets the decoder call it while the later
// ones are still unfilled.
bool NamedBefore(const std::vector<PurchaseNotice>& notices, size_t i) {
  for (size_t j = 0; j < i; ++j)
    if (notices[j].key == notices[i].key && notices[j].text == notices[i].text) return true;
  return false;
}

// Keeps the low 16 bits, so the limits on counts and the notice texts must stay within 65535.
void WriteU16(host::Bytes& bytes, size_t v) {
  bytes.push_back(static_cast<uint8_t>(v & 0xFF));
  bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

size_t ReadU16(const host::Bytes& bytes, size_t at) {
  return static_cast<size_t>(bytes[at]) | (static_cast<size_t>(bytes[at + 1]) << 8);
}

}  // namespace

// After a count of 2 bytes, each notice is its key, 2 bytes of text, 4 of batteries and 1 for
// told. One notice that breaks the rules or is named twice empties the whole result, so no partial
// list is written.
host::Bytes EncodePurchaseNotices(const std::vector<PurchaseNotice>& notices) {
  if (notices.size() > static_cast<size_t>(kMaxPurchaseNotices)) return {};
  host::Bytes bytes;
  WriteU16(bytes, notices.size());
  for (size_t i = 0; i < notices.size(); ++i) {
    const PurchaseNotice& n = notices[i];
    if (!IsPurchaseNotice(n) || NamedBefore(notices, i)) return {};
    bytes.insert(bytes.end(), n.key.begin(), n.key.end());
    WriteU16(bytes, static_cast<size_t>(n.text));
    const auto b = static_cast<uint32_t>(n.batteries);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(b >> (8 * k)));
    bytes.push_back(n.told ? 1 : 0);
  }
  return bytes;
}

bool DecodePurchaseNotices(const host::Bytes& bytes, std::vector<PurchaseNotice>& notices,
                           std::string& error) {
  if (bytes.size() < 2) return Fail(error, "purchase notices: no count");
  const size_t count = ReadU16(bytes, 0);
  if (count > static_cast<size_t>(kMaxPurchaseNotices))
    return Fail(error, "purchase notices: more than it may hold");
  // Once this holds, every offset worked out in the loop lies inside the bytes, and no further
  // bounds checks are needed.
  if (bytes.size() != 2 + static_cast<size_t>(kPurchaseNoticeSize) * count)
    return Fail(error, "purchase notices: of another size than its count");
  std::vector<PurchaseNotice> read(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 2 + static_cast<size_t>(kPurchaseNoticeSize) * i;
    PurchaseNotice& n = read[i];
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kPurchaseKeySize, n.key.begin());
    n.text = static_cast<int>(ReadU16(bytes, at + kPurchaseKeySize));
    uint32_t b = 0;
    for (size_t k = 0; k < 4; ++k)
      b |= static_cast<uint32_t>(bytes[at + kPurchaseKeySize + 2 + k]) << (8 * k);
    // A stored value with its top bit set turns negative here and is then refused by
    // IsPurchaseNotice.
    n.batteries = static_cast<int32_t>(b);
    const uint8_t told = bytes[at + kPurchaseKeySize + 2 + 4];
    if (told > 1) return Fail(error, "purchase notices: told neither 0 nor 1");
    n.told = told == 1;
    if (!IsPurchaseNotice(n))
      return Fail(error, "purchase notices: a notice of no kind, or batteries out of range");
    if (NamedBefore(read, i)) return Fail(error, "purchase notices: a notice named twice");
  }
  notices = std::move(read);
  return true;
}

// Like EncodeCopiesTold, but with a count of 2 bytes, so the two files cannot be read by each
// other's decoder.
host::Bytes EncodePurchasesTold(const std::vector<uint64_t>& ids) {
  if (ids.size() > static_cast<size_t>(kMaxPurchasesTold)) return {};
  host::Bytes bytes;
  WriteU16(bytes, ids.size());
  if (!WriteIds(bytes, ids)) return {};
  return bytes;
}

bool DecodePurchasesTold(const host::Bytes& bytes, std::vector<uint64_t>& ids, std::string& error) {
  if (bytes.size() < 2) return Fail(error, "purchases told: no count");
  const size_t count = ReadU16(bytes, 0);
  if (count > static_cast<size_t>(kMaxPurchasesTold))
    return Fail(error, "purchases told: more than it may hold");
  if (bytes.size() != 2 + 8 * count) return Fail(error, "purchases told: of another size than its count");
  return ReadIds(bytes, 2, count, ids, error, "purchases told");
}

// Answers by the exact name, settings files by their pattern. Null pointers and a negative size
// are refused before anything is read.
bool IsAcceptableSaveFile(const char* name, const unsigned char* data, int size) {
  if (name == nullptr || data == nullptr || size < 0) return false;
  const host::Bytes bytes(data, data + size);
  const std::string n(name);
  std::string error;
  if (IsSettingsFileName(n)) {
    Settings s;
    return DecodeSettings(bytes, s, error);
  }
  if (n == kUpdateFile) {
    Update u;
    return DecodeUpdate(bytes, u, error);
  }
  if (n == kGhostFile) {
    // DecodeGhost refuses a file with no bytes, but as a copy an empty ghost file is acceptable,
    // so it is let through before the decoder sees it.
    if (bytes.empty()) return true;
    std::vector<GhostSample> samples;
    return DecodeGhost(bytes, samples, error);
  }
  if (n == kVersusFile) {
    Record r[5];
    return DecodeVersus(bytes, r, error);
  }
  if (n == kPurchaseFile) {
    int t = 0;
    return DecodePurchase(bytes, t, error);
  }
  if (n == kAchievementsFile) {
    Achievement a[kAchievementRecords];
    int filled = 0;
    return DecodeAchievements(bytes, a, filled, error);
  }
  if (n == kShareListsFile) {
    // 128 leaves room for the 127 numbers that ReadList may store from a damaged list.
    unsigned char facebook[128];
    unsigned char twitter[128];
    int facebookCount = 0;
    int twitterCount = 0;
    return DecodeShareLists(bytes, facebook, facebookCount, twitter, twitterCount, error);
  }
  if (n == kThemeFile) {
    std::string versions;
    return DecodeThemeText(bytes, versions, error);
  }
  if (n == kCopiesNoticeFile) {
    CopiesNoticeOnFile notice;
    return DecodeCopiesNoticeOnFile(bytes, notice, error);
  }
  if (n == kCopiesToldFile) {
    std::vector<uint64_t> ids;
    return DecodeCopiesTold(bytes, ids, error);
  }
  if (n == kPurchaseNoticesFile) {
    std::vector<PurchaseNotice> notices;
    return DecodePurchaseNotices(bytes, notices, error);
  }
  if (n == kPurchasesToldFile) {
    std::vector<uint64_t> ids;
    return DecodePurchasesTold(bytes, ids, error);
  }
  // A name that none of the cases above knows is accepted unread, so a new kind of file needs a
  // case here before its content is checked.
  return true;
}

}  // namespace savefile
