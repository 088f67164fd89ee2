// SaveCodec: the byte layouts of the game's save files, written and read field by field
// (little-endian integers, IEEE floats, one byte per flag). Encoding is pure (values to bytes)
// and so is decoding (bytes to values, every length and range checked): Rms and Achievements
// move the bytes to and from the Documents folder, tests build golden files from the fields, and
// the fuzz target feeds hostile bytes straight to the decoders. A decoder that returns false has
// left its output untouched in every field that matters to the caller. Stands on host/core, the
// game's own types (ExampleGame, GameApp, Achievements) and the bounds of the persistent storage
// (vuz/platform), which mirrors these files and hands out none larger than it takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "host/core/Value.h"
#include "vuz/platform/PersistentStorage.h"

namespace savefile {

// Each file's size, or its bound: every writer below stays within it and every reader reads up to
// it. No save file is larger than the persistent storage mirrors and hands out.
constexpr size_t kMaxSaveFileBytes = PersistentStorage::kMaxFileBytes;
constexpr int kSettingsSize = 1731;
constexpr int kUpdateSize = 10;
constexpr int kVersusSize = 60;
constexpr int kPurchaseSize = 1;
constexpr int kConfigSize = static_cast<int>(PersistentStorage::kConfigFileBytes);
constexpr int kAchievementRecords = Achievements::COUNTERS;
constexpr int kAchievementSize = 4 + 8 * kAchievementRecords;  // 412
constexpr int kCardSize = 92;
constexpr int kSlideSize = 36;

// The save files' names in the Documents folder.
constexpr const char* kUpdateFile = "saveUpdate.rms";
constexpr const char* kGhostFile = "saveRaceGhost.rms";
constexpr const char* kVersusFile = "saveUpdateV110.rms";
constexpr const char* kPurchaseFile = "saveUpdateV121.rms";
constexpr const char* kAchievementsFile = "achieve.rms";
constexpr const char* kShareListsFile = "achlists.rms";
constexpr const char* kThemeFile = "theme.txt";
// The cloud choice, whose file the persistent storage owns.
constexpr const char* kConfigFile = PersistentStorage::kConfigFileName;
// Whether `name` is a settings file's, "save<digits>.rms".
bool IsSettingsFileName(const std::string& name);
constexpr int kRecordSize = 12;

// Records, card prototypes and rows are the game's own types, written field by field in their
// stored layouts (the eight sprite-player words of a card are written as zero: nothing reads
// them back).
using Record = ExampleGame::BestRecord;
using Card = ExampleGame::TCard;
using Slide = ExampleGame::TSlide;

// The settings file reads back exactly what the game can hold, and refuses the rest: the bounds
// are those the game keeps its values within (ExampleGame, GameApp).
constexpr int32_t kMinRushFactorX100 = static_cast<int32_t>(ExampleGame::MIN_RUSH_FACTOR * 100);
constexpr int32_t kMaxRushFactorX100 = static_cast<int32_t>(ExampleGame::MAX_RUSH_FACTOR * 100);

// "save%d.rms" ends after its 1731 bytes, or (once it holds a credited purchase) goes on with its
// ledger of credited purchases: the marker byte kLedgerMarker, their count (uint32), then each one's
// key (kPurchaseKeySize bytes) and the batteries it credited (int32), oldest first. Nothing may
// follow. No entry leaves the ledger: a purchase's key stays while its store may deliver it again,
// however long it could not record the finish. The one bound, for writer and reader, is the file's:
// kMaxSaveFileBytes, which holds kMaxCreditedPurchases entries; a purchase past it is not credited
// (AddCreditedPurchase) and stays with the store.
// Earlier versions wrote a shorter tail, read still: a count byte (1 to 16) then as many keys, the
// batteries not recorded (read as 0); the marker is no such count. A ledger entry of 0 batteries is
// such a purchase (this version credits none that brings nothing): its batteries are counted in the
// battery count of the copy that holds it, and where another copy names them a merge counts them once,
// by that value (SaveMerge). Files without a tail (1731 bytes) hold none, and readers of earlier versions
// take the longer file too (they stop after the battery count).
constexpr int kPurchaseKeySize = 20;
static_assert(sizeof(ExampleGame::PurchaseKey) == kPurchaseKeySize);
constexpr uint8_t kLedgerMarker = 0xFF;
constexpr int kLedgerHeaderSize = 1 + 4;
constexpr int kCreditedPurchaseSize = kPurchaseKeySize + 4;
constexpr int kMaxCreditedPurchases =
    static_cast<int>((kMaxSaveFileBytes - kSettingsSize - kLedgerHeaderSize) / kCreditedPurchaseSize);
constexpr int kMaxSettingsSize =
    kSettingsSize + kLedgerHeaderSize + kMaxCreditedPurchases * kCreditedPurchaseSize;
static_assert(static_cast<size_t>(kMaxSettingsSize) <= kMaxSaveFileBytes);
// The longest tail of earlier versions.
constexpr int kMaxOldFormCredited = 16;

using CreditedPurchase = ExampleGame::CreditedPurchase;

// Whether `ledger` holds the purchase named `key`.
bool HoldsPurchase(const std::vector<CreditedPurchase>& ledger, const ExampleGame::PurchaseKey& key);
// Adds the purchase `key` that credited `batteries` as the newest entry of `ledger`. False (the
// ledger unchanged) when the settings file could not hold one more: the purchase is then not
// credited.
bool AddCreditedPurchase(std::vector<CreditedPurchase>& ledger, const ExampleGame::PurchaseKey& key,
                         int32_t batteries);

// "save%d.rms".
struct Settings {
  Record best[4];
  Card prototypes[16];
  Slide slides[5];
  int32_t rows = 3;
  int32_t colours = 4;
  int32_t powerups = 6;
  int32_t spareSetting = 3;
  int32_t rushFactorX100 = 1000;
  bool firstRun = true;
  bool regionGlowOn = true;
  bool cardBacksOn = true;
  bool gapMatchOption = true;
  int32_t language = 0;  // a signed byte on file
  bool musicOn = true;
  bool sfxOn = true;
  int32_t batteries = 10;
  // The ledger of the purchases whose batteries are counted in `batteries`, oldest first.
  std::vector<CreditedPurchase> credited;
};

// "saveUpdate.rms": two flags (one byte each, 0 or 1), the launch count and the theme chosen (int32
// each), exactly kUpdateSize bytes. The writer keeps the count within kMaxLaunchNumber (a count that
// reaches it stays there) and writes a theme outside 0..kMaxTheme as theme 0; the reader refuses any
// other byte (a copy the game did not write, such as random bytes, is refused whole).
constexpr int32_t kMaxLaunchNumber = 1000000;
// Theme numbers have at most six digits (the store's names of a theme's files).
constexpr int32_t kMaxTheme = 999999;
struct Update {
  bool rateLinkLaunched = false;
  bool rewardMessageShown = false;
  int32_t launchNumber = 0;
  int32_t skin = 0;
};

struct GhostSample {
  int32_t score = 0;
  int32_t tenths = 0;  // time x 10, truncated
};
// "saveRaceGhost.rms": a count, then 8 bytes a sample; the most samples a save file holds.
constexpr int kMaxGhostSamples = static_cast<int>((kMaxSaveFileBytes - 4) / 8);

// "theme.txt": a length byte, then the versions list the configuration server gave (its
// "theme.txt", fetched whole or not at all); the longest list kept, a few hundred versions.
constexpr size_t kMaxThemeVersionsBytes = 16 * 1024;
constexpr size_t kMaxThemeFileBytes = 1 + kMaxThemeVersionsBytes;

// "achieve.rms": a record count (51; 30 in an earlier version's file), then per record its earned flag
// (one byte, 3 bytes of padding) and its progress (int32). The game's counters run from 0 up (counts,
// bits of kinds and colours, armed flags of 0 or 1), so the writer writes progress from 0 to
// kMaxAchievementProgress (a negative one as 0, where a counter starts) and the reader refuses any
// other: a file holding a negative progress is no file of the game's. A merge takes a record an earlier
// version's file lacks as one not earned, at 0 (a load leaves that counter as it was).
constexpr int32_t kMaxAchievementProgress = INT32_MAX;
struct Achievement {
  bool earned = false;
  int32_t progress = 0;
};

// "copiesNotice.rms" (this device's alone, never mirrored): the notice of copies of a save that met
// (CopiesNotice.h). Its kind (one byte: kNotMerged, kShortOfRoom or kCountFollowsNewer),
// then this device's battery count before the meeting and after it (int32 each, from 0; -1 when no
// count is told, both or neither), exactly kCopiesNoticeSize bytes. The kinds: no merge could be made
// and the newer copy stood whole (the persistent storage's word); purchases that no settings file has
// room for were left out; the newer copy, made on top of this device's, stands with its count.
constexpr const char* kCopiesNoticeFile = "copiesNotice.rms";
constexpr int kCopiesNoticeSize = 1 + 4 + 4;
constexpr int kNotMerged = PersistentStorage::kNotMerged;
constexpr int kShortOfRoom = 2;
constexpr int kCountFollowsNewer = 3;
struct CopiesNotice {
  int kind = -1;  // -1: none
  int32_t before = -1;
  int32_t after = -1;
  bool operator==(const CopiesNotice&) const = default;
};
// This version keeps in "copiesNotice.rms" the latest notice made, told or not, with an identity of its
// own: the notice as above, then its identity (uint64, never 0 for a notice this version made) and
// whether it was told (one byte, 0 or 1), exactly kCopiesNoticeFileSize bytes. An earlier version's file
// (the notice alone, kCopiesNoticeSize bytes) reads as a notice of identity 0, not told.
constexpr int kCopiesNoticeFileSize = kCopiesNoticeSize + 8 + 1;
struct CopiesNoticeOnFile {
  CopiesNotice notice;
  uint64_t id = 0;
  bool told = false;
  bool operator==(const CopiesNoticeOnFile&) const = default;
};
// "copiesTold.rms" (this device's alone, never mirrored): the identities of the latest notices told,
// the latest last, kept apart from the notice so that either one put back from a backup still says the
// notice was told: a count (one byte, at most kMaxToldNotices), then that many identities (uint64
// each, none 0, none twice), exactly.
constexpr const char* kCopiesToldFile = "copiesTold.rms";
constexpr int kMaxToldNotices = 32;
constexpr int kMaxCopiesToldSize = 1 + 8 * kMaxToldNotices;

// "purchaseNotices.rms" (this device's alone, never mirrored): the notices of purchases that wait to be
// told over the menu (PurchaseNotices.h), and those told of purchases that stay with the store, oldest
// first: a count (uint16, at most kMaxPurchaseNotices), then for each the purchase's key
// (kPurchaseKeySize bytes), the text that tells it (uint16, one of kPurchaseNoticeTexts), the batteries
// it brought (int32: from 1 for text 299, 0 for the others) and whether it was told (one byte, 0 or 1),
// none twice (a key and a text), exactly.
constexpr const char* kPurchaseNoticesFile = "purchaseNotices.rms";
constexpr int kMaxPurchaseNotices = 256;
constexpr int kPurchaseNoticeSize = kPurchaseKeySize + 2 + 4 + 1;
constexpr int kMaxPurchaseNoticesSize = 2 + kPurchaseNoticeSize * kMaxPurchaseNotices;
// The texts a kept notice tells: the batteries that arrived (299, with their number), the ads removed
// (304), and a purchase that stays with the store: no room in the save (302), a count that would pass
// its most (314), no offer that prices it (315).
constexpr int kPurchaseNoticeTexts[] = {299, 302, 304, 314, 315};
constexpr int kCreditedNoticeText = 299;
struct PurchaseNotice {
  ExampleGame::PurchaseKey key{};
  int text = 0;
  int32_t batteries = 0;
  bool told = false;
  bool operator==(const PurchaseNotice&) const = default;
};
// "purchasesTold.rms" (this device's alone, never mirrored): the identities of the latest purchase
// notices told (PurchaseNotices.h), the latest last, kept apart from the notices so that either file
// put back from a backup still says a notice was told: a count (uint16, at most kMaxPurchasesTold),
// then that many identities (uint64 each, none 0, none twice), exactly.
constexpr const char* kPurchasesToldFile = "purchasesTold.rms";
constexpr int kMaxPurchasesTold = 256;
constexpr int kMaxPurchasesToldSize = 2 + 8 * kMaxPurchasesTold;

// The rush factor on file: x 100, truncated (12.345 is kept as 1234), and the factor it stands for
// (1234 is 12.34). A factor read from the file is written back as the same number: 0.53 held in a
// float is 52.99999 hundredths, and counts as 53.
int32_t RushFactorToFile(float factor);
float RushFactorFromFile(int32_t x100);

// --- Writers (pure) ---------------------------------------------------------------------------
// Empty (no file) for settings its reader would refuse (a value out of range, such as a language
// that is none of the game's, or more purchases than the file holds), with the reason in `why`:
// what is written reads back.
host::Bytes EncodeSettings(const Settings& s, std::string* why = nullptr);
host::Bytes EncodeUpdate(const Update& u);
// Empty (no file) for more than kMaxGhostSamples samples.
host::Bytes EncodeGhost(const GhostSample* samples, int count);
host::Bytes EncodeVersus(const Record records[5]);
host::Bytes EncodePurchase(int appType);
host::Bytes EncodeConfig(bool cloud);
host::Bytes EncodeAchievements(const Achievement records[kAchievementRecords]);
host::Bytes EncodeShareLists(const unsigned char* facebook, int facebookCount, const unsigned char* twitter,
                             int twitterCount);
// Empty (no file) for a list longer than kMaxThemeVersionsBytes or with a NUL in it.
host::Bytes EncodeThemeText(const std::string& text);
// Empty (no file) for no notice (a kind of none) or one the reader would refuse.
host::Bytes EncodeCopiesNotice(const CopiesNotice& notice);
// This version's "copiesNotice.rms"; empty for a notice EncodeCopiesNotice refuses or an identity of 0.
host::Bytes EncodeCopiesNoticeOnFile(const CopiesNoticeOnFile& onFile);
// Empty (no file) for more than kMaxToldNotices identities, or an identity of 0 or named twice.
host::Bytes EncodeCopiesTold(const std::vector<uint64_t>& ids);
// Empty (no file) for more than kMaxPurchaseNotices notices, or one the reader would refuse.
host::Bytes EncodePurchaseNotices(const std::vector<PurchaseNotice>& notices);
// Empty (no file) for more than kMaxPurchasesTold identities, or an identity of 0 or named twice.
host::Bytes EncodePurchasesTold(const std::vector<uint64_t>& ids);

// --- Readers (pure, bounds- and range-checked) -------------------------------------------------
// Each fills its output and returns true, or returns false with `error` saying why (the caller
// logs it and keeps its values).
bool DecodeSettings(const host::Bytes& bytes, Settings& out, std::string& error);
bool DecodeUpdate(const host::Bytes& bytes, Update& out, std::string& error);
// The ghost's samples: a count, then exactly that many samples (a file of another length is refused).
bool DecodeGhost(const host::Bytes& bytes, std::vector<GhostSample>& out, std::string& error);
// Five records; one whose time is not a finite number of seconds from 0 on, whose score is negative
// or whose flag is neither 0 nor 1 (values the writer never writes) is refused, and so is a file of
// another length.
bool DecodeVersus(const host::Bytes& bytes, Record out[5], std::string& error);
bool DecodePurchase(const host::Bytes& bytes, int& appType, std::string& error);
bool DecodeConfig(const host::Bytes& bytes, bool& cloud, std::string& error);
// Accepts a record count of 51 or 30; fills min(count, 51) records from the first and reports
// how many were filled. A progress outside 0..kMaxAchievementProgress is refused (and nothing filled).
bool DecodeAchievements(const host::Bytes& bytes, Achievement out[kAchievementRecords], int& filled,
                        std::string& error);
// Reads both lists; a list cut short by the end of the file keeps what was read, and numbers
// that are not achievements (0-47) are dropped. False, with the reason in `error`, when the file
// is damaged (a count outside 0-48, a list cut short, such a number, bytes after the lists); the
// lists then still hold what could be read (up to 127 numbers each: room the caller gives).
bool DecodeShareLists(const host::Bytes& bytes, unsigned char* facebook, int& facebookCount,
                      unsigned char* twitter, int& twitterCount, std::string& error);
// "theme.txt" as its writer writes it: the length byte holds the list's length (its low 8 bits),
// the list has no NUL and is at most kMaxThemeVersionsBytes long. Anything else is refused.
bool DecodeThemeText(const host::Bytes& bytes, std::string& versions, std::string& error);
// The one rule by which a versions list names a version, for the list as fetched and as kept: the
// list is a run of entries, each ended by ';' (spaces and line breaks around an entry are not part
// of it), and the version must be one entry whole ("10.1.0;" does not name "0.1.0"). No version
// is named by the empty version.
bool VersionsListHas(const std::string& versions, const std::string& version);
// Whether "theme.txt" reads (DecodeThemeText) and its list names `version` (VersionsListHas).
bool ThemeTextHasVersion(const host::Bytes& bytes, const std::string& version);

// The notice as its writer writes it; anything else is refused.
bool DecodeCopiesNotice(const host::Bytes& bytes, CopiesNotice& out, std::string& error);
// "copiesNotice.rms" as this version's writer or an earlier one's writes it; anything else is refused.
bool DecodeCopiesNoticeOnFile(const host::Bytes& bytes, CopiesNoticeOnFile& out, std::string& error);
// "copiesTold.rms" as its writer writes it; anything else is refused.
bool DecodeCopiesTold(const host::Bytes& bytes, std::vector<uint64_t>& ids, std::string& error);
// "purchaseNotices.rms" and "purchasesTold.rms" as their writers write them; anything else is refused.
bool DecodePurchaseNotices(const host::Bytes& bytes, std::vector<PurchaseNotice>& notices,
                           std::string& error);
bool DecodePurchasesTold(const host::Bytes& bytes, std::vector<uint64_t>& ids, std::string& error);

// Checks a file's bytes by its name with the reader of that file; unknown names pass. The
// persistent storage asks it before a cloud copy may replace the local file.
bool IsAcceptableSaveFile(const char* name, const unsigned char* data, int size);

}  // namespace savefile
