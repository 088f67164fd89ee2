// Fuzz target for the readers of the game's save files: "save59.rms", "saveUpdate.rms",
// "saveRaceGhost.rms", "saveUpdateV110.rms", "saveUpdateV121.rms", "config.cfg",
// "achieve.rms", "achlists.rms", "theme.txt" and "copiesNotice.rms", and for the merges of two copies
// of one. The first byte picks the file (the last choice feeds the versions list and the notice the
// same bytes), the rest is its content. A reader must never crash; one that refuses a file
// must leave every value it would have set as it was, and one that accepts it must deliver values
// within their ranges. Two copies the reader takes always merge, concurrent or the newer made on top of
// the older (the third byte's low bit), into a copy the reader takes, which holds every purchase of both
// once (those of the copies it says it is short of, for want of room, only as far as the file has room:
// then its list is full), and which merging again with either side, or with itself, leaves as it is.
// Copies that hold the same of the player's merge to the same bytes whichever is the newer (the files
// that are the player's whole; of the settings, the count and the ledger of concurrent copies), and two
// concurrent settings copies count no less than either and no purchase twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/VersionsList.h"
#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/SaveMerge.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The files with merges, picked by a byte.
constexpr const char* kMerged[] = {"save59.rms",        "saveUpdate.rms",     "saveUpdateV110.rms",
                                   "saveRaceGhost.rms", "saveUpdateV121.rms", "achieve.rms"};

// Whether two copies of a file that is not the settings hold the same of the player's as far as their
// merge takes it from both: then it must give the same bytes whichever is the newer. (The ad removal
// paid on either side, or of one value; records that keep one kind of time each; achievements always;
// launches and messages of one theme; the race ghost is the newer's on a tie.)
bool SameEitherWay(const std::string& name, const host::Bytes& a, const host::Bytes& b) {
  std::string error;
  if (name == savefile::kPurchaseFile) {
    int x = 0;
    int y = 0;
    Check(savefile::DecodePurchase(a, x, error) && savefile::DecodePurchase(b, y, error));
    return x == y || x == GameApp::APP_TYPE_PAID || y == GameApp::APP_TYPE_PAID;
  }
  if (name == savefile::kVersusFile) {
    savefile::Record x[5];
    savefile::Record y[5];
    Check(savefile::DecodeVersus(a, x, error) && savefile::DecodeVersus(b, y, error));
    for (int i = 0; i < 5; ++i)
      if (x[i].lowerTimeIsBetter != y[i].lowerTimeIsBetter) return false;
    return true;
  }
  if (name == savefile::kUpdateFile) {
    savefile::Update x;
    savefile::Update y;
    Check(savefile::DecodeUpdate(a, x, error) && savefile::DecodeUpdate(b, y, error));
    return x.skin == y.skin;
  }
  return name == savefile::kAchievementsFile;
}

// Each copy's ledger by key (a key named twice counts once, at its larger value).
std::map<ExampleGame::PurchaseKey, int64_t> LedgerOf(const savefile::Settings& s) {
  std::map<ExampleGame::PurchaseKey, int64_t> ledger;
  for (const auto& p : s.credited) {
    auto [at, added] = ledger.emplace(p.key, p.batteries);
    if (!added) at->second = std::max<int64_t>(at->second, p.batteries);
  }
  return ledger;
}

// Two concurrent settings copies `n` and `o` merged into `m` (and the other way round into `swapped`):
// the same count and ledger either way, no less than either copy's count, and no purchase counted
// twice: no more than the larger part of a copy's count that its purchases do not explain (a purchase
// held by its key alone taken at the batteries the other copy names for it) with the ledger's batteries.
void CheckCountedOnce(const savefile::Settings& n, const savefile::Settings& o, const savefile::Settings& m,
                      const host::Bytes& swapped) {
  savefile::Settings s;
  std::string error;
  Check(savefile::DecodeSettings(swapped, s, error));
  Check(s.batteries == m.batteries && LedgerOf(s) == LedgerOf(m));
  Check(m.batteries >= std::max(n.batteries, o.batteries));
  const auto ln = LedgerOf(n);
  const auto lo = LedgerOf(o);
  std::map<ExampleGame::PurchaseKey, int64_t> joined = ln;
  for (const auto& [key, batteries] : lo) joined[key] = std::max(joined[key], batteries);
  int64_t inLedger = 0;
  for (const auto& entry : joined) inLedger += entry.second;
  auto rest = [&joined](const savefile::Settings& copy,
                        const std::map<ExampleGame::PurchaseKey, int64_t>& own) {
    int64_t named = 0;
    for (const auto& [key, batteries] : own) named += batteries > 0 ? batteries : joined.at(key);
    return copy.batteries - named;
  };
  const int64_t most =
      std::min<int64_t>(std::max(rest(n, ln), rest(o, lo)) + inLedger, ExampleGame::MAX_BATTERIES);
  Check(m.batteries <= most);
}

// Two copies of one file, the second byte picking it and the third where the rest splits.
void CheckMerge(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const std::string name = kMerged[data[1] % (sizeof kMerged / sizeof kMerged[0])];
  const size_t split = std::min<size_t>(size - 3, static_cast<size_t>(data[2]) * (size - 3) / 255);
  const host::Bytes newer(data + 3, data + 3 + split);
  const host::Bytes older(data + 3 + split, data + size);
  auto reads = [&name](const host::Bytes& b) {
    return savefile::IsAcceptableSaveFile(name.c_str(), b.data(), static_cast<int>(b.size()));
  };
  if (!reads(newer) || !reads(older)) return;
  host::Bytes merged;
  std::string why;
  savefile::MergeShort shortOf;
  const savefile::Lineage lineage =
      (data[2] & 1) != 0 ? savefile::Lineage::kNewerDescends : savefile::Lineage::kConcurrent;
  const savefile::Merge outcome = savefile::MergeCopies(name, newer, older, lineage, merged, why, &shortOf);
  Check(outcome == savefile::Merge::kMerged);
  Check(reads(merged));
  for (const host::Bytes* side : {&newer, &older, static_cast<const host::Bytes*>(&merged)}) {
    host::Bytes again;
    Check(savefile::MergeCopies(name, merged, *side, lineage, again, why) == savefile::Merge::kMerged &&
          again == merged);
  }
  host::Bytes swapped;
  Check(savefile::MergeCopies(name, older, newer, lineage, swapped, why) == savefile::Merge::kMerged);
  if (name != "save59.rms") {
    if (SameEitherWay(name, newer, older)) Check(swapped == merged);
    return;
  }
  savefile::Settings n;
  savefile::Settings o;
  savefile::Settings m;
  std::string error;
  Check(savefile::DecodeSettings(newer, n, error) && savefile::DecodeSettings(older, o, error) &&
        savefile::DecodeSettings(merged, m, error));
  const bool shortOfRoom = !shortOf.what.empty() && shortOf.kind == savefile::kShortOfRoom;
  if (lineage == savefile::Lineage::kConcurrent && !shortOfRoom) CheckCountedOnce(n, o, m, swapped);
  auto sortedKeys = [](const savefile::Settings& s) {
    std::vector<ExampleGame::PurchaseKey> keys;
    for (const auto& p : s.credited) keys.push_back(p.key);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  auto once = [](const std::vector<ExampleGame::PurchaseKey>& keys) {
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
  };
  const std::vector<ExampleGame::PurchaseKey> keys = sortedKeys(m);
  // Every purchase of either side is kept, and once (a side that lists one twice, which no copy the
  // game writes does, keeps its own list).
  if (once(sortedKeys(n)) && once(sortedKeys(o))) Check(once(keys));
  if (shortOfRoom) Check(m.credited.size() == static_cast<size_t>(savefile::kMaxCreditedPurchases));
  for (const savefile::Settings* side : {&n, &o}) {
    if (shortOfRoom && (side == &n ? shortOf.ofNewer : shortOf.ofOlder)) continue;
    for (const auto& p : side->credited) Check(std::binary_search(keys.begin(), keys.end(), p.key));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int which = data[0] % 10;
  if (which == 9) {
    CheckMerge(data, size);
    return 0;
  }
  const host::Bytes bytes(data + 1, data + size);
  std::string error;
  switch (which) {
    case 0: {
      savefile::Settings s;
      s.batteries = 4242;
      s.rows = 4;
      const host::Bytes before = savefile::EncodeSettings(s);
      if (savefile::DecodeSettings(bytes, s, error)) {
        using G = ExampleGame;
        Check(s.rows >= G::MIN_ROWS && s.rows <= G::MAX_ROWS && s.colours >= G::MIN_COLOURS &&
              s.colours <= G::MAX_COLOURS);
        Check(s.powerups >= 0 && s.powerups <= G::POWERUP_KINDS && s.language >= 0 &&
              s.language < GameApp::LANGUAGES);
        Check(s.rushFactorX100 >= savefile::kMinRushFactorX100 &&
              s.rushFactorX100 <= savefile::kMaxRushFactorX100);
        Check(bytes.size() >= static_cast<size_t>(savefile::kSettingsSize));
      } else {
        Check(savefile::EncodeSettings(s) == before && !error.empty());
      }
      Check(savefile::IsAcceptableSaveFile("save59.rms", bytes.data(), static_cast<int>(bytes.size())) ==
            savefile::DecodeSettings(bytes, s, error));
      break;
    }
    case 1: {
      savefile::Update u;
      u.launchNumber = 77;
      if (savefile::DecodeUpdate(bytes, u, error)) {
        Check(u.skin >= 0);
      } else {
        Check(u.launchNumber == 77 && u.skin == 0);
      }
      break;
    }
    case 2: {
      std::vector<savefile::GhostSample> samples(3);
      if (savefile::DecodeGhost(bytes, samples, error)) {
        Check(4 + 8 * samples.size() <= bytes.size());
      } else {
        Check(samples.size() == 3);
      }
      break;
    }
    case 3: {
      savefile::Record records[5];
      records[2].bestScore = 9;
      if (!savefile::DecodeVersus(bytes, records, error)) Check(records[2].bestScore == 9);
      break;
    }
    case 4: {
      int appType = 1;
      if (savefile::DecodePurchase(bytes, appType, error)) {
        Check(appType >= 0 && appType <= GameApp::APP_TYPE_PAID);
      } else {
        Check(appType == 1);
      }
      break;
    }
    case 5: {
      bool cloud = true;
      if (!savefile::DecodeConfig(bytes, cloud, error)) Check(cloud);
      break;
    }
    case 6: {
      savefile::Achievement records[savefile::kAchievementRecords];
      for (int i = 0; i < savefile::kAchievementRecords; ++i) records[i].progress = i;
      int filled = -1;
      if (savefile::DecodeAchievements(bytes, records, filled, error)) {
        Check(filled == savefile::kAchievementRecords || filled == 30);
        for (int i = 0; i < filled; ++i) Check(records[i].progress >= 0);
        for (int i = filled; i < savefile::kAchievementRecords; ++i) Check(records[i].progress == i);
      } else {
        for (int i = 0; i < savefile::kAchievementRecords; ++i) Check(records[i].progress == i);
        Check(filled == -1);
      }
      break;
    }
    case 7: {
      unsigned char facebook[128];
      unsigned char twitter[128];
      int fb = -1;
      int tw = -1;
      savefile::DecodeShareLists(bytes, facebook, fb, twitter, tw, error);
      Check(fb >= 0 && fb <= 127 && tw >= 0 && tw <= 127);
      for (int i = 0; i < fb; ++i) Check(facebook[i] < Achievements::ACHIEVEMENTS);
      for (int i = 0; i < tw; ++i) Check(twitter[i] < Achievements::ACHIEVEMENTS);
      break;
    }
    default: {
      // Read whole or refused, and a version found only where the list names it whole (never in
      // the length byte).
      std::string versions;
      const bool reads = savefile::DecodeThemeText(bytes, versions, error);
      Check(savefile::IsAcceptableSaveFile("theme.txt", bytes.data(), static_cast<int>(bytes.size())) ==
            reads);
      if (reads) Check(savefile::EncodeThemeText(versions) == bytes);
      Check(savefile::ThemeTextHasVersion(bytes, "1.2.0") ==
            (reads && fuzzsupport::ListNames(versions, "1.2.0")));
      // Every list the writer takes reads back with what it lists, whatever its length byte.
      const std::string text(bytes.begin(), bytes.end());
      if (text.find('\0') == std::string::npos && text.size() <= savefile::kMaxThemeVersionsBytes) {
        Check(savefile::ThemeTextHasVersion(savefile::EncodeThemeText(text), "1.2.0") ==
              fuzzsupport::ListNames(text, "1.2.0"));
      }
      // The same bytes as the notice of copies that met: read only as a writer of it writes it (this
      // version's, or an earlier one's, the notice alone).
      savefile::CopiesNoticeOnFile notice;
      const bool noticeReads = savefile::DecodeCopiesNoticeOnFile(bytes, notice, error);
      Check(savefile::IsAcceptableSaveFile(savefile::kCopiesNoticeFile, bytes.data(),
                                           static_cast<int>(bytes.size())) == noticeReads);
      if (noticeReads) {
        Check((bytes.size() == static_cast<size_t>(savefile::kCopiesNoticeSize)
                   ? savefile::EncodeCopiesNotice(notice.notice)
                   : savefile::EncodeCopiesNoticeOnFile(notice)) == bytes);
      }
      // And as the record of the notices told.
      std::vector<uint64_t> told;
      const bool toldReads = savefile::DecodeCopiesTold(bytes, told, error);
      Check(savefile::IsAcceptableSaveFile(savefile::kCopiesToldFile, bytes.data(),
                                           static_cast<int>(bytes.size())) == toldReads);
      if (toldReads) Check(savefile::EncodeCopiesTold(told) == bytes);
      // And as the notices of purchases and their record of notices told.
      std::vector<savefile::PurchaseNotice> purchases;
      const bool purchasesRead = savefile::DecodePurchaseNotices(bytes, purchases, error);
      Check(savefile::IsAcceptableSaveFile(savefile::kPurchaseNoticesFile, bytes.data(),
                                           static_cast<int>(bytes.size())) == purchasesRead);
      if (purchasesRead) Check(savefile::EncodePurchaseNotices(purchases) == bytes);
      std::vector<uint64_t> purchasesTold;
      const bool purchasesToldRead = savefile::DecodePurchasesTold(bytes, purchasesTold, error);
      Check(savefile::IsAcceptableSaveFile(savefile::kPurchasesToldFile, bytes.data(),
                                           static_cast<int>(bytes.size())) == purchasesToldRead);
      if (purchasesToldRead) Check(savefile::EncodePurchasesTold(purchasesTold) == bytes);
      break;
    }
  }
  return 0;
}

// Seeds: a good file of each kind, built by the game's own writers, behind its selector byte.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  auto add = [&](uint8_t which, const host::Bytes& body) {
    std::vector<uint8_t> seed{which};
    seed.insert(seed.end(), body.begin(), body.end());
    seeds.push_back(seed);
  };
  savefile::Settings settings;
  add(0, savefile::EncodeSettings(settings));
  settings.rows = 5;
  settings.colours = 5;  // quick play's largest board
  add(0, savefile::EncodeSettings(settings));
  add(1, savefile::EncodeUpdate(savefile::Update{true, false, 12, 1}));
  const savefile::GhostSample ghost[3] = {{100, 10}, {8000, 200}, {15010, 455}};
  add(2, savefile::EncodeGhost(ghost, 3));
  savefile::Record records[5];
  add(3, savefile::EncodeVersus(records));
  add(4, savefile::EncodePurchase(2));
  add(5, savefile::EncodeConfig(true));
  savefile::Achievement achievements[savefile::kAchievementRecords];
  achievements[7] = {true, 120};
  add(6, savefile::EncodeAchievements(achievements));
  const unsigned char lists[3] = {4, 17, 40};
  add(7, savefile::EncodeShareLists(lists, 3, lists, 2));
  add(8, savefile::EncodeThemeText("1.1.0;1.2.0;"));
  // A list of 49 bytes, whose length byte '1' stands before ".2.0;".
  std::string list = ".2.0;";
  for (int i = 0; i < 7; ++i) list += "1.1.0;";
  add(8, savefile::EncodeThemeText(list + "2;"));
  // The notice of copies that met and the record of notices told read from the same bytes.
  add(8, savefile::EncodeCopiesNoticeOnFile({{savefile::kShortOfRoom, 500, 200}, 0x0123456789abcdefu, true}));
  add(8, savefile::EncodeCopiesTold({1, 0x0123456789abcdefu}));
  add(8, savefile::EncodePurchaseNotices(
             {{ExampleGame::PurchaseKey{7}, 299, 150, false}, {ExampleGame::PurchaseKey{8}, 314, 0, true}}));
  add(8, savefile::EncodePurchasesTold({2, 0x0123456789abcdefu}));
  // Two copies of a file, split in the middle of the rest.
  auto pair = [&](uint8_t file, const host::Bytes& newer, const host::Bytes& older) {
    std::vector<uint8_t> seed{9, file,
                              static_cast<uint8_t>(255 * newer.size() / (newer.size() + older.size()))};
    seed.insert(seed.end(), newer.begin(), newer.end());
    seed.insert(seed.end(), older.begin(), older.end());
    seeds.push_back(seed);
  };
  savefile::Settings mine;
  mine.batteries = 160;
  mine.credited = {{ExampleGame::PurchaseKey{1}, 150}};
  savefile::Settings theirs;
  theirs.batteries = 300;
  theirs.credited = {{ExampleGame::PurchaseKey{2}, 0}, {ExampleGame::PurchaseKey{1}, 0}};
  pair(0, savefile::EncodeSettings(mine), savefile::EncodeSettings(theirs));
  pair(1, savefile::EncodeUpdate(savefile::Update{true, false, 12, 1}),
       savefile::EncodeUpdate(savefile::Update{false, true, 30, 0}));
  pair(3, savefile::EncodeGhost(ghost, 3), savefile::EncodeGhost(ghost, 2));
  // Two purchases (150 and 100) named in one concurrent copy of 260 and held by their keys alone in an
  // earlier version's copy of 260: counted once, 260. The third byte (128) splits the two exactly.
  savefile::Settings named;
  named.batteries = 260;
  named.credited = {{ExampleGame::PurchaseKey{1}, 150}, {ExampleGame::PurchaseKey{2}, 100}};
  savefile::Settings earlier;
  earlier.batteries = 260;
  host::Bytes keysAlone = savefile::EncodeSettings(earlier);
  keysAlone.push_back(2);
  for (const auto& p : named.credited) keysAlone.insert(keysAlone.end(), p.key.begin(), p.key.end());
  const host::Bytes namedBytes = savefile::EncodeSettings(named);
  std::vector<uint8_t> bothForms{9, 0, 128};
  bothForms.insert(bothForms.end(), namedBytes.begin(), namedBytes.end());
  bothForms.insert(bothForms.end(), keysAlone.begin(), keysAlone.end());
  seeds.push_back(bothForms);
  // The ad removal paid in two copies, one with a byte its reader ignores, concurrent and one made on
  // top of the other: once merged to a different copy in each order.
  seeds.push_back({9, 4, 0x56, 2, 2, 0});
  seeds.push_back({9, 4, 0x55, 2, 2, 0});
  return seeds;
}
