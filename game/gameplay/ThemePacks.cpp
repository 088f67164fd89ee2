#include "game/gameplay/ThemePacks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "game/gameplay/Rms.h"
#include "host/core/AtomicFile.h"
#include "host/core/FileHolds.h"
#include "host/core/FileIdentity.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Crc32.h"

namespace {

// The store's lines: a theme's files are the save store's, beside its saves.
constexpr const char* kTag = "Rms";

}  // namespace

std::string ThemePacks::PackName(int n, int i) {
  static const char* const kPacks[] = {"%d_bg.bin", "%d_effects.bin", "%d_iphone_textures.bin",
                                       "%d_slide.bin"};
  char name[64];
  std::snprintf(name, sizeof name, kPacks[i & 3], n);
  return name;
}

std::string ThemePacks::PackRecordName(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "%d_checked.txt", n);
  return name;
}

namespace {

// A theme's file in Documents is gone, whatever stood in its place: a folder there goes with what it
// holds (the place is the theme's, and a folder in it would keep the theme from ever arriving). A
// file that could not be read this run is held and stays (host::RemoveFile refuses it). Whether
// something was removed.
bool RemoveThemeFile(const std::string& name) {
  const std::string path = Rms::DocumentPath(name);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (host::ErrorPtr error = host::RemoveFile(path)) {
    host::Log::Warningf(kTag, "%s is kept: %s", name.c_str(), error->description().c_str());
    return false;
  }
  return true;
}

// One line of a record: "<name> <size> <crc>".
std::string RecordLine(const std::string& name, uint64_t size, uint32_t crc) {
  return name + " " + std::to_string(size) + " " + std::to_string(crc) + "\n";
}
// The longest record: four lines of the longest names of a six-digit theme, sizes and CRC-32s.
static_assert(4 * (sizeof "999999_iphone_textures.bin" - 1 + sizeof " 33554432 4294967295\n" - 1) <=
                  ThemePacks::kMaxPackRecordBytes,
              "a record of a theme's check fits its bound");

// A decimal number of at most `digits` digits, all of it.
bool ParseDecimal(const std::string& text, size_t digits, uint64_t& value) {
  if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoull(text);
  return true;
}

// The names of theme n's files: its record, then its four packs.
std::array<std::string, 5> ThemeFiles(int n) {
  return {ThemePacks::PackRecordName(n), ThemePacks::PackName(n, 0), ThemePacks::PackName(n, 1),
          ThemePacks::PackName(n, 2), ThemePacks::PackName(n, 3)};
}

// Theme n's files as they stand: written again or replaced since, a file has another identity.
using ThemeIdentity = std::array<host::FileIdentity, 5>;

// Holds theme n's five files for the run: nothing writes over, moves or removes them.
void HoldThemeFiles(int n) {
  for (const std::string& name : ThemeFiles(n)) host::Hold(Rms::DocumentPath(name));
}

// Theme n's files as they stand; false when one cannot be looked at.
bool IdentityOf(int n, ThemeIdentity& identity) {
  const std::array<std::string, 5> names = ThemeFiles(n);
  for (size_t i = 0; i < names.size(); ++i) {
    identity[i] = host::IdentityOf(Rms::DocumentPath(names[i]));
    if (!identity[i].present) return false;
  }
  return true;
}

// What this run found of a theme's files, while they stand as they stood then: a theme checked once
// is not read again at every look (the start looks at it several times, and so does its choice on
// the skins page). Installed and cannot-be-read-now answers are kept; an unchecked theme goes at
// once. Main thread only.
struct KnownPack {
  ThemePacks::PackState state = ThemePacks::PackState::kUnchecked;
  std::string why;
  ThemeIdentity identity{};
};
std::map<int, KnownPack>& KnownPacks() {
  static std::map<int, KnownPack>* known = new std::map<int, KnownPack>();
  return *known;
}

// The themes this run said it keeps though their files cannot be read now (one line each).
std::set<int>& SaidKept() {
  static std::set<int>* said = new std::set<int>();
  return *said;
}

// Keeps what a look at theme n found, when its files stood the same before and after the look.
void Remember(int n, ThemePacks::PackState state, const std::string& why, bool identified,
              const ThemeIdentity& before) {
  ThemeIdentity after{};
  if (state == ThemePacks::PackState::kUnchecked || !identified || !IdentityOf(n, after) || after != before) {
    KnownPacks().erase(n);
    return;
  }
  KnownPacks()[n] = {state, why, before};
}

// Reads theme n's record and its four files, each by the store's one rule: a file that cannot be
// read now is held for the run (nothing deletes it), one read lets a hold of it go.
ThemePacks::PackState LookAtPack(int n, std::string& why) {
  auto is = [&why](ThemePacks::PackState state, const std::string& text) {
    why = text;
    return state;
  };
  const std::string recordName = ThemePacks::PackRecordName(n);
  const std::string recordPath = Rms::DocumentPath(recordName);
  host::Bytes record;
  host::ErrorPtr error;
  switch (host::ReadStoreFileQuietly(recordPath, record, ThemePacks::kMaxPackRecordBytes, kTag, &error)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kMissing:
      return is(ThemePacks::PackState::kUnchecked,
                "its files have no record of a passed check (a download that ended before it)");
    case host::ReadOutcome::kDamaged:
      return is(ThemePacks::PackState::kUnchecked,
                "its record of a passed check is no file of ours (" + error->description() + ")");
    case host::ReadOutcome::kCannotReadNow:
      return is(ThemePacks::PackState::kCannotReadNow,
                recordName + " cannot be read now (" + error->description() + ")");
  }
  // Four lines, one for each file in order: "<name> <size> <crc>". A record without the CRC-32s (an
  // earlier version's) names no content: the theme counts as unchecked.
  const std::string text(record.begin(), record.end());
  uint64_t sizes[4] = {};
  uint64_t crcs[4] = {};
  size_t at = 0;
  bool whole = true;
  for (int i = 0; i < 4 && whole; ++i) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      whole = false;
      break;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string name = ThemePacks::PackName(n, i);
    const size_t second = line.find(' ', name.size() + 1);
    whole = line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ' ' && second != std::string::npos &&
            ParseDecimal(line.substr(name.size() + 1, second - name.size() - 1), 11, sizes[i]) &&
            ParseDecimal(line.substr(second + 1), 10, crcs[i]) && crcs[i] <= 0xFFFFFFFFu;
  }
  if (!whole || at != text.size())
    return is(
        ThemePacks::PackState::kUnchecked,
        "its files have no record of a passed check of their content (a theme an earlier version kept)");
  for (int i = 0; i < 4; ++i) {
    const std::string name = ThemePacks::PackName(n, i);
    const std::string path = Rms::DocumentPath(name);
    uint32_t crc = 0;
    uint64_t size = 0;
    const auto read = [&] {
      return host::crypto::Crc32::OfFile(path, &crc, &size, ThemePacks::kMaxPackFileBytes);
    };
    switch (host::ReadStoreFileBy(path, kTag, read, &error)) {
      case host::ReadOutcome::kRead:
        break;
      case host::ReadOutcome::kMissing:
        return is(ThemePacks::PackState::kUnchecked, name + " is missing");
      case host::ReadOutcome::kDamaged:
        return is(ThemePacks::PackState::kUnchecked,
                  name + " is no file of ours (" + error->description() + ")");
      case host::ReadOutcome::kCannotReadNow:
        return is(ThemePacks::PackState::kCannotReadNow,
                  name + " cannot be read now (" + error->description() + ")");
    }
    if (size != sizes[i] || crc != crcs[i])
      return is(ThemePacks::PackState::kUnchecked,
                name + " is not the file its check passed (it changed since)");
  }
  return is(ThemePacks::PackState::kInstalled, {});
}

// Theme n's files looked at: what this run knows of them while they stand as they stood, else read
// again (always when `again`, unless it is known installed).
ThemePacks::PackState CheckPackFiles(int n, std::string* why, bool again) {
  auto is = [why](ThemePacks::PackState state, const std::string& text) {
    if (why != nullptr) *why = text;
    return state;
  };
  if (n <= 0) return is(ThemePacks::PackState::kUnchecked, "no theme of the Documents folder");
  ThemeIdentity now{};
  const bool identified = IdentityOf(n, now);
  const auto known = KnownPacks().find(n);
  if (known != KnownPacks().end()) {
    const bool same = identified && known->second.identity == now;
    if (same && (!again || known->second.state == ThemePacks::PackState::kInstalled))
      return is(known->second.state, known->second.why);
    KnownPacks().erase(known);
  }
  std::string text;
  const ThemePacks::PackState state = LookAtPack(n, text);
  // The theme is one whole: none of its files goes while one of them cannot be read.
  if (state == ThemePacks::PackState::kCannotReadNow) HoldThemeFiles(n);
  Remember(n, state, text, identified, now);
  // Found so by this run's first look (whoever looked): said once. A look again (the choice of the
  // theme) is its caller's to tell.
  if (state != ThemePacks::PackState::kCannotReadNow) {
    SaidKept().erase(n);
  } else if (!again && SaidKept().insert(n).second) {
    host::Log::Warningf(kTag, "theme %d kept, theme 0 stands in for now: %s", n, text.c_str());
  }
  return is(state, text);
}

}  // namespace

ThemePacks::PackState ThemePacks::CheckPack(int n, std::string* why) {
  return CheckPackFiles(n, why, false);
}

ThemePacks::PackState ThemePacks::CheckPackAgain(int n, std::string* why) {
  return CheckPackFiles(n, why, true);
}

bool ThemePacks::PackExists(int n) {
  return CheckPack(n) == PackState::kInstalled;
}

void ThemePacks::HoldPack(int n, const std::string& why) {
  if (n <= 0) return;
  HoldThemeFiles(n);
  ThemeIdentity identity{};
  if (IdentityOf(n, identity)) {
    KnownPacks()[n] = {PackState::kCannotReadNow, why, identity};
  } else {
    KnownPacks().erase(n);
  }
}

void ThemePacks::ForgetPackChecks() {
  KnownPacks().clear();
  SaidKept().clear();
}

bool ThemePacks::RecordPackChecked(int n, const std::array<uint32_t, 4>& crcs) {
  if (n <= 0) return false;
  KnownPacks().erase(n);
  ThemeIdentity before{};
  const bool identified = IdentityOf(n, before);
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const std::string name = PackName(n, i);
    uint32_t crc = 0;
    uint64_t size = 0;
    if (host::crypto::Crc32::OfFile(Rms::DocumentPath(name), &crc, &size, ThemePacks::kMaxPackFileBytes) !=
        nullptr) {
      host::Log::Warningf(kTag, "%s cannot be read for the record of its check", name.c_str());
      return false;
    }
    // The files checked are those the list named: one changed since it arrived is not recorded.
    if (crc != crcs[i]) {
      host::Log::Warningf(kTag, "%s is not the file the list named (CRC-32 %u, listed %u)", name.c_str(), crc,
                          crcs[i]);
      return false;
    }
    text += RecordLine(name, size, crc);
  }
  if (text.size() > kMaxPackRecordBytes) {
    host::Log::Warningf(kTag, "%s not written: %zu bytes, more than the %zu it may hold",
                        PackRecordName(n).c_str(), text.size(), kMaxPackRecordBytes);
    return false;
  }
  if (host::WriteFileAtomically(Rms::DocumentPath(PackRecordName(n)), text.data(), text.size()) != nullptr) {
    host::Log::Warningf(kTag, "could not write %s", PackRecordName(n).c_str());
    return false;
  }
  // The record is new: the files as they stood when they were read, with it.
  ThemeIdentity packs{};
  if (identified && IdentityOf(n, packs) && std::equal(before.begin() + 1, before.end(), packs.begin() + 1)) {
    KnownPacks()[n] = {PackState::kInstalled, {}, packs};
  }
  return true;
}

int ThemePacks::PackDelete(int n) {
  KnownPacks().erase(n);
  SaidKept().erase(n);
  // The record first: a theme cut short here has files without one, which the next start removes.
  int removed = 0;
  for (const std::string& name : ThemeFiles(n)) removed += RemoveThemeFile(name) ? 1 : 0;
  return removed;
}

int ThemePacks::ThemeOfFile(const std::string& name) {
  // Decimal digits without a leading zero, then '_'; no theme number has more than six digits.
  int n = 0;
  size_t at = 0;
  while (at < name.size() && at < 7 && name[at] >= '0' && name[at] <= '9') n = n * 10 + (name[at++] - '0');
  if (at == 0 || at == 7 || name[0] == '0' || at >= name.size() || name[at] != '_') return 0;
  if (name == PackRecordName(n)) return n;
  for (int i = 0; i < 4; ++i) {
    if (name == PackName(n, i)) return n;
  }
  return 0;
}

void ThemePacks::RemoveUnchecked() {
  DIR* dir = opendir(host::Paths::Current().documents().c_str());
  if (dir == nullptr) return;
  std::set<int> themes;
  while (dirent* entry = readdir(dir)) {
    if (const int n = ThemeOfFile(entry->d_name)) themes.insert(n);
  }
  closedir(dir);
  for (int n : themes) {
    std::string why;
    switch (CheckPack(n, &why)) {
      case PackState::kInstalled:
      case PackState::kCannotReadNow:  // kept, said as it was found
        break;
      case PackState::kUnchecked:
        PackDelete(n);
        host::Log::Warningf(kTag, "theme %d removed: %s; the skins page offers it afresh", n, why.c_str());
        break;
    }
  }
}
