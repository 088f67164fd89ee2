// Save files: every writer against a golden file built from its fields, round trips, the
// ranges a file must keep to be read at all, the race ghost's replacement rules, the update
// file's skin check and the theme version.
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "game/gameplay/CopiesNotice.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/PurchaseNotices.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/SaveMerge.h"
#include "game/gameplay/ThemePacks.h"
#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/FileHolds.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/UserDefaults.h"
#include "host/core/Temporaries.h"
#include "host/crypto/Crc32.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/game/gameplay/LeWriter.h"
#include "tests/support/CopiesNamedIn.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/PermissionsBind.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/platform/PersistentStorage.h"
#include "vuz/platform/iCloudKeyValueStore.h"

// The merges' outcomes by name in the messages of a failure.
void PrintTo(PersistentStorage::Merge merge, std::ostream* os) {
  switch (merge) {
    case PersistentStorage::Merge::kMerged:
      *os << "kMerged";
      return;
    case PersistentStorage::Merge::kNewerStands:
      *os << "kNewerStands";
      return;
    case PersistentStorage::Merge::kNewerStandsOlderAside:
      *os << "kNewerStandsOlderAside";
      return;
  }
}

namespace savefile {
// A notice of copies that met by its kind and counts, in the messages of a failure.
void PrintTo(const CopiesNotice& notice, std::ostream* os) {
  *os << "notice of kind " << notice.kind << ", " << notice.before << " -> " << notice.after;
}
}  // namespace savefile

namespace gametest {
namespace {

class SaveFiles : public GameTest {
 protected:
  void TearDown() override {
    GameTest::TearDown();
    host::ReleaseHoldsForTesting();
  }
  std::string Doc(const std::string& name) const { return host_.documents() + "/" + name; }
  void Card(LeWriter& w, const ExampleGame::TCard& c) {
    w.i32(c.kind).f32(c.rect.left).f32(c.rect.top).f32(c.rect.right).f32(c.rect.bottom);
    w.u8(c.alive)
        .zeros(3)
        .f32(c.dieDelay)
        .f32(c.width)
        .i32(c.points)
        .i32(c.subColour)
        .f32(c.weight)
        .f32(c.realProb);
    w.u8(c.enabled).u8(c.inRegion).u8(c.spareFlag).u8(c.touched).i32(c.freezeSeconds).f32(c.phase).zeros(32);
  }
  void Slide(LeWriter& w, const ExampleGame::TSlide& s) {
    w.i32(s.cardCount).f32(s.speed).f32(s.scroll).f32(s.rowLength).f32(s.height).f32(s.spare);
    w.u8(s.frozen).zeros(3).f32(s.frost).f32(s.freezeLeft);
  }
  // A finished (or not) race trace of `n` samples ending at `lastScore` at `lastTime`.
  void Trace(int n, int lastScore, float lastTime, int mode = ExampleGame::MODE_RACE) {
    game()->raceTrace.clear();
    game()->raceTrace.reserve(n);
    for (int i = 1; i <= n; ++i) {
      game()->raceTrace.Add(RaceModeScorePosition{lastTime * i / n, lastScore * i / n});
    }
    game()->traceMode = mode;
    game()->traceTwoPlayer = false;
  }
};

TEST_F(SaveFiles, SettingsFileIsWrittenFieldByFieldInItsLayout) {
  ExampleGame* g = game();
  g->bestRecords[0] = {1234, 56.5f, false};
  g->bestRecords[1] = {777, 60.0f, true};
  g->bestRecords[2] = {15010, 48.25f, true};
  g->bestRecords[3] = {99, 0.0f, false};
  ExampleGame::NUM_OF_SLIDERS = 4;
  ExampleGame::NUM_OF_CARDS = 3;
  ExampleGame::NUM_OF_POWERUP = 5;
  g->rushFactor = 12.345f;
  g->regionGlowOn = false;
  g->gapMatchOption = true;
  app()->firstRun = false;
  app()->language = 3;
  app()->GetSoundManager()->m_bMusicEnabled = false;
  g->batteries = 42;
  g->slides[2].frozen = true;
  g->slides[2].frost = 100.0f;
  Rms::SaveSettings(59);

  LeWriter w;
  for (int i = 0; i < 4; ++i)
    w.record(g->bestRecords[i].bestScore, g->bestRecords[i].bestTime, g->bestRecords[i].lowerTimeIsBetter);
  for (const auto& c : ExampleGame::m_cardProp) Card(w, c);
  for (const auto& s : g->slides) Slide(w, s);
  w.i32(4).i32(3).i32(5).i32(3).i32(1234);
  w.u8(0).u8(0).u8(1).u8(1).u8(3).u8(0).u8(1).i32(42);
  ASSERT_EQ(w.bytes.size(), 1731u);
  EXPECT_EQ(ReadAll(Doc("save59.rms")), w.bytes);

  // Read back: the records and settings return; rushFactor keeps two decimals.
  g->bestRecords[2] = {};
  g->batteries = 0;
  g->rushFactor = 1.0f;
  ExampleGame::NUM_OF_SLIDERS = 3;
  app()->language = 0;
  app()->GetSoundManager()->m_bMusicEnabled = true;
  Rms::LoadSettings(59);
  EXPECT_EQ(g->bestRecords[2].bestScore, 15010);
  EXPECT_FLOAT_EQ(g->bestRecords[2].bestTime, 48.25f);
  EXPECT_TRUE(g->bestRecords[2].lowerTimeIsBetter);
  EXPECT_EQ(g->batteries, 42);
  EXPECT_FLOAT_EQ(g->rushFactor, 12.34f);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 4);
  EXPECT_EQ(app()->language, 3);
  EXPECT_FALSE(app()->GetSoundManager()->m_bMusicEnabled);
  EXPECT_FALSE(app()->firstRun);
  EXPECT_FALSE(g->regionGlowOn);
}

TEST_F(SaveFiles, ASettingsFileOutOfItsRangesIsIgnoredWhole) {
  game()->batteries = 42;
  Rms::SaveSettings(59);
  const auto good = ReadAll(Doc("save59.rms"));
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> patch;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"six rows", 1700, {6, 0, 0, 0}, false},
      {"two rows", 1700, {2, 0, 0, 0}, false},
      {"five rows", 1700, {5, 0, 0, 0}, true},
      {"six colours", 1704, {6, 0, 0, 0}, false},
      {"two colours", 1704, {2, 0, 0, 0}, false},
      {"five colours (quick play's largest board)", 1704, {5, 0, 0, 0}, true},
      {"three colours", 1704, {3, 0, 0, 0}, true},
      {"seven specials", 1708, {7, 0, 0, 0}, false},
      {"no specials", 1708, {0, 0, 0, 0}, true},
      {"rush factor 20.01", 1716, {0xD1, 0x07, 0, 0}, false},
      {"rush factor 20", 1716, {0xD0, 0x07, 0, 0}, true},
      {"rush factor 0", 1716, {0, 0, 0, 0}, true},
      {"rush factor -0.01", 1716, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"language 5", 1724, {5}, false},
      {"language -1", 1724, {0xFF}, false},
      {"language 4", 1724, {4}, true},
      {"rows -1", 1700, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"batteries -1", 1727, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"batteries -2^31", 1727, {0, 0, 0, 0x80}, false},
      {"batteries 0", 1727, {0, 0, 0, 0}, true},
      {"batteries 2^31 - 1", 1727, {0xFF, 0xFF, 0xFF, 0x7F}, true},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    bytes[1727] = 7;  // batteries 7 in every variant but the battery cases
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<long>(c.offset));
    WriteAll(Doc("save59.rms"), bytes);
    game()->batteries = 42;
    Rms::LoadSettings(59);
    int read = 7;
    if (c.offset == 1727) read = c.patch[3] == 0x7F ? ExampleGame::MAX_BATTERIES : 0;
    EXPECT_EQ(game()->batteries, c.ok ? read : 42) << c.what;
    EXPECT_GE(ExampleGame::NUM_OF_SLIDERS, 3) << c.what;
    EXPECT_LE(ExampleGame::NUM_OF_SLIDERS, 5) << c.what;
  }
  // A truncated file is ignored too, and nothing else is lost.
  WriteAll(Doc("save59.rms"), std::vector<uint8_t>(good.begin(), good.begin() + 1000));
  game()->batteries = 42;
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 42);
  // A refused file is set aside, so the next save does not write over what it held.
  EXPECT_FALSE(std::filesystem::exists(Doc("save59.rms")));
  EXPECT_EQ(ReadAll(Doc("save59.rms.corrupt")).size(), 1731u);
  Rms::SaveSettings(59);
  EXPECT_EQ(ReadAll(Doc("save59.rms.corrupt")).size(), 1731u);
}

// A purchase's key, made from n.
ExampleGame::PurchaseKey Key(int n) {
  ExampleGame::PurchaseKey k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(n * 31 + static_cast<int>(i) + (n >> 8));
  return k;
}

// The settings file ends with the ledger of the purchases whose batteries it holds: none in a file
// of an earlier version (1731 bytes, written again as such); every purchase credited, each key with
// its batteries, none dropped however many, up to the file's bound, past which a purchase is not
// credited; an earlier version's tail of keys alone still reads; a tail that is neither makes the
// file damaged.
TEST_F(SaveFiles, TheSettingsFileKeepsEveryCreditedPurchaseUpToItsBound) {
  // An earlier version's file: no purchases, and the writer keeps its size.
  game()->batteries = 42;
  game()->creditedPurchases = {{Key(1), 150}};
  Rms::SaveSettings(59);
  std::vector<uint8_t> earlier = ReadAll(Doc("save59.rms"));
  ASSERT_EQ(earlier.size(), 1731u + 1 + 4 + 24);
  EXPECT_EQ(earlier[1731], 0xFF) << "the ledger's marker";
  earlier.resize(1731);
  WriteAll(Doc("save59.rms"), earlier);
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 42);
  EXPECT_TRUE(game()->creditedPurchases.empty());
  Rms::SaveSettings(59);
  EXPECT_EQ(ReadAll(Doc("save59.rms")), earlier);

  // Many more purchases than the 16 keys earlier versions kept: all stay, oldest first, each with
  // its batteries.
  for (int n = 0; n < 40; ++n)
    ASSERT_TRUE(savefile::AddCreditedPurchase(game()->creditedPurchases, Key(n), n * 10));
  Rms::SaveSettings(59);
  const std::vector<uint8_t> forty = ReadAll(Doc("save59.rms"));
  LeWriter tail;
  tail.u8(0xFF).i32(40);
  for (int n = 0; n < 40; ++n) {
    for (uint8_t b : Key(n)) tail.u8(b);
    tail.i32(n * 10);
  }
  ASSERT_EQ(forty.size(), 1731 + tail.bytes.size());
  EXPECT_TRUE(std::equal(tail.bytes.begin(), tail.bytes.end(), forty.begin() + 1731));
  const auto held = game()->creditedPurchases;
  game()->creditedPurchases.clear();
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->creditedPurchases, held);

  // The largest ledger fills the file to its bound and reads back; one more is refused, and the
  // writer refuses a ledger past the bound rather than write a file its reader refuses.
  savefile::Settings full;
  for (int n = 0; n < savefile::kMaxCreditedPurchases; ++n)
    ASSERT_TRUE(savefile::AddCreditedPurchase(full.credited, Key(n), 1)) << n;
  EXPECT_FALSE(savefile::AddCreditedPurchase(full.credited, Key(-1), 1));
  ASSERT_EQ(full.credited.size(), static_cast<size_t>(savefile::kMaxCreditedPurchases));
  const host::Bytes largest = savefile::EncodeSettings(full);
  ASSERT_EQ(largest.size(), static_cast<size_t>(savefile::kMaxSettingsSize));
  EXPECT_LE(largest.size(), savefile::kMaxSaveFileBytes);
  WriteAll(Doc("save59.rms"), largest);
  game()->creditedPurchases.clear();
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->creditedPurchases, full.credited);
  savefile::Settings past = full;
  past.credited.push_back({Key(-1), 1});
  std::string why;
  EXPECT_TRUE(savefile::EncodeSettings(past, &why).empty());
  EXPECT_EQ(why, "more credited purchases than the file holds");

  // The tail of earlier versions: a count of 1 to 16, then the keys; their batteries unknown.
  std::vector<uint8_t> old(earlier.begin(), earlier.end());
  old.push_back(16);
  for (int n = 0; n < 16; ++n)
    for (uint8_t b : Key(n)) old.push_back(b);
  WriteAll(Doc("save59.rms"), old);
  game()->creditedPurchases.clear();
  Rms::LoadSettings(59);
  ASSERT_EQ(game()->creditedPurchases.size(), 16u);
  EXPECT_EQ(game()->creditedPurchases.front(), (ExampleGame::CreditedPurchase{Key(0), 0}));
  EXPECT_EQ(game()->creditedPurchases.back(), (ExampleGame::CreditedPurchase{Key(15), 0}));

  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
  };
  auto ledger = [](uint32_t count, size_t entries, size_t extra, int32_t batteries) {
    LeWriter w;
    w.u8(0xFF).i32(static_cast<int32_t>(count));
    for (size_t i = 0; i < entries; ++i) {
      for (uint8_t b : Key(static_cast<int>(i))) w.u8(b);
      w.i32(batteries);
    }
    w.zeros(static_cast<int>(extra));
    return w.bytes;
  };
  const std::vector<Case> damaged = {
      {"an old count of none", {0}},
      {"an old count of 17",
       [] {
         std::vector<uint8_t> t(1 + 17 * 20, 9);
         t[0] = 17;
         return t;
       }()},
      {"an old key cut short", std::vector<uint8_t>(1 + 19, 1)},
      {"a byte after the old keys", std::vector<uint8_t>(1 + 20 + 1, 1)},
      {"a marker alone", {0xFF}},
      {"a ledger count cut short", {0xFF, 1, 0}},
      {"a ledger of none", ledger(0, 0, 0, 1)},
      {"a ledger count larger than its entries", ledger(3, 2, 0, 1)},
      {"a ledger count smaller than its entries", ledger(1, 2, 0, 1)},
      {"a ledger entry cut short", ledger(2, 2, 0, 1) /* trimmed below */},
      {"a byte after the ledger", ledger(2, 2, 1, 1)},
      {"a negative credit", ledger(2, 2, 0, -5)},
      {"a count past the file's bound",
       ledger(static_cast<uint32_t>(savefile::kMaxCreditedPurchases) + 1, 0, 0, 1)},
  };
  for (const Case& c : damaged) {
    std::vector<uint8_t> bytes(earlier.begin(), earlier.end());
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    if (std::string(c.what) == "a ledger entry cut short") bytes.pop_back();
    WriteAll(Doc("save59.rms"), bytes);
    game()->batteries = 7;
    Rms::LoadSettings(59);
    EXPECT_EQ(game()->batteries, 7) << c.what;
    EXPECT_TRUE(std::filesystem::exists(Doc("save59.rms.corrupt"))) << c.what;
    std::filesystem::remove(Doc("save59.rms.corrupt"));
  }
}

// Two copies that differ join: every purchase of either once, with its batteries (a known value beats
// an earlier version's 0), the larger of the two parts of a count that no purchase explains, each best
// record the better of both, within the game's battery bound; the settings that are no progress are the
// newer's. Where the newer was made on top of the older and holds every purchase of it, its own
// unexplained part stands (batteries it spent stay spent); one that lacks a purchase of the older joins
// it. Merging the merge with either side again changes nothing.
TEST(SettingsMerge, CopiesJoinWithEveryPurchaseOnceAndTheBetterRecords) {
  using P = ExampleGame::CreditedPurchase;
  using savefile::Lineage;
  // Settings of a language (which tells whose settings stand), with records in two modes.
  auto settings = [](int32_t batteries, std::vector<P> ledger, int language = 1, int32_t score = 0,
                     float survived = 0.0f, float blitz = 999999.0f) {
    savefile::Settings s;
    s.batteries = batteries;
    s.credited = std::move(ledger);
    s.language = language;
    s.best[0] = {score, survived, false};
    s.best[1] = {0, blitz, true};
    return savefile::EncodeSettings(s);
  };
  // As an earlier version wrote them: a count byte, then the keys alone.
  auto earlier = [&settings](int32_t batteries, std::vector<int> keys, int language = 1) {
    host::Bytes bytes = settings(batteries, {}, language);
    bytes.push_back(static_cast<uint8_t>(keys.size()));
    for (int n : keys)
      for (uint8_t b : Key(n)) bytes.push_back(b);
    return bytes;
  };
  struct Case {
    const char* what;
    host::Bytes newer;
    host::Bytes older;
    Lineage lineage;
    int32_t batteries;
    std::vector<P> ledger;
    int32_t score = 0;
    float survived = 0.0f;
    float blitz = 999999.0f;
  };
  const int32_t kMax = ExampleGame::MAX_BATTERIES;
  constexpr Lineage kApart = Lineage::kConcurrent;
  constexpr Lineage kOnTop = Lineage::kNewerDescends;
  const std::vector<Case> cases = {
      {"disjoint purchases",
       settings(160, {{Key(1), 150}}),
       settings(110, {{Key(2), 100}}, 2),
       kApart,
       260,
       {{Key(1), 150}, {Key(2), 100}}},
      {"shared ones",
       settings(410, {{Key(1), 150}, {Key(2), 100}, {Key(3), 150}}),
       settings(260, {{Key(1), 150}, {Key(2), 100}}, 2),
       kApart,
       410,
       {{Key(1), 150}, {Key(2), 100}, {Key(3), 150}}},
      {"the older shares some and has its own",
       settings(160, {{Key(1), 150}}),
       settings(410, {{Key(1), 150}, {Key(4), 100}, {Key(5), 150}}, 2),
       kApart,
       410,
       {{Key(1), 150}, {Key(4), 100}, {Key(5), 150}}},
      {"the newer without purchases",
       settings(10, {}),
       settings(160, {{Key(1), 150}}, 2),
       kApart,
       160,
       {{Key(1), 150}}},
      // 490 batteries of play the newer does not explain: the larger part stands, with the purchase.
      {"the older without purchases",
       settings(160, {{Key(1), 150}}),
       settings(500, {}, 2),
       kApart,
       650,
       {{Key(1), 150}}},
      {"neither with purchases", settings(10, {}), settings(500, {}, 2), kApart, 500, {}},
      {"the battery bound",
       settings(kMax - 10, {{Key(1), 150}}),
       settings(10, {{Key(2), 100}}, 2),
       kApart,
       kMax,
       {{Key(1), 150}, {Key(2), 100}}},
      // B's best survival (60.42 s) and score stay though A's later copy is the newer; A's better
      // blitz time stays too.
      {"the better records of either",
       settings(10, {}, 1, 900, 28.80f, 41.5f),
       settings(10, {}, 2, 1200, 60.42f, 52.0f),
       kApart,
       10,
       {},
       1200,
       60.42f,
       41.5f},
      {"the better records of either, the other way",
       settings(10, {}, 1, 1200, 60.42f, 52.0f),
       settings(10, {}, 2, 900, 28.80f, 41.5f),
       kApart,
       10,
       {},
       1200,
       60.42f,
       41.5f},
      // The older counts a purchase of an earlier version (key 2) in its 300: the larger unexplained part
      // (300 against the newer's 10) stands, with the newer's two purchases.
      {"the older holds a purchase of unknown batteries the newer lacks",
       settings(260, {{Key(1), 150}, {Key(3), 100}}),
       earlier(300, {2}, 2),
       kApart,
       550,
       {{Key(1), 150}, {Key(3), 100}, {Key(2), 0}}},
      {"a newer copy of the earlier form",
       earlier(300, {2}),
       settings(260, {{Key(1), 150}, {Key(3), 100}}, 2),
       kApart,
       550,
       {{Key(2), 0}, {Key(1), 150}, {Key(3), 100}}},
      // A = 100 with K1 and B = 120 with K2 (earlier purchases) joined elsewhere as AB = 120; A went on
      // offline to 130: its 130 stands, with both purchases.
      {"a copy that went on apart from a merge it was part of",
       settings(120, {{Key(1), 0}, {Key(2), 0}}),
       earlier(130, {1}, 2),
       kApart,
       130,
       {{Key(1), 0}, {Key(2), 0}}},
      {"purchases of unknown batteries both hold",
       earlier(300, {1, 2}),
       earlier(450, {1, 2}, 2),
       kApart,
       450,
       {{Key(1), 0}, {Key(2), 0}}},
      // A key an earlier version recorded on one side and this version credited on the other (no copy
      // the game makes by itself): one entry, its batteries recorded and counted once. The older's 300
      // holds key 1's 150, so 150 of it is what no purchase explains: 150 and the ledger's 250.
      {"a purchase known on one side only",
       settings(260, {{Key(1), 150}, {Key(3), 100}}),
       earlier(300, {1, 2}, 2),
       kApart,
       400,
       {{Key(1), 150}, {Key(3), 100}, {Key(2), 0}}},
      // Made on top of the older: the 300 spent stay spent, and its own purchase is added to nothing.
      {"the newer made on top of the older spent batteries",
       settings(200, {{Key(1), 150}, {Key(2), 100}}),
       settings(500, {{Key(1), 150}}, 2),
       kOnTop,
       200,
       {{Key(1), 150}, {Key(2), 100}}},
      {"the same copies, concurrent",
       settings(200, {{Key(1), 150}, {Key(2), 100}}),
       settings(500, {{Key(1), 150}}, 2),
       kApart,
       600,
       {{Key(1), 150}, {Key(2), 100}}},
      {"made on top, neither with purchases", settings(10, {}), settings(500, {}, 2), kOnTop, 10, {}},
      {"made on top of an earlier version's copy",
       settings(160, {{Key(1), 0}, {Key(2), 0}}),
       earlier(300, {1, 2}, 2),
       kOnTop,
       160,
       {{Key(1), 0}, {Key(2), 0}}},
      // Said to be made on top of the older, the newer lacks its purchase (key 9): the two join.
      {"no descendant: the newer lacks a purchase of the older",
       settings(200, {{Key(1), 150}}),
       settings(500, {{Key(1), 150}, {Key(9), 100}}, 2),
       kOnTop,
       500,
       {{Key(1), 150}, {Key(9), 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Bytes merged;
    std::string why;
    ASSERT_EQ(savefile::MergeSettings(c.newer, c.older, c.lineage, merged, why), savefile::Merge::kMerged)
        << why;
    savefile::Settings out;
    std::string error;
    ASSERT_TRUE(savefile::DecodeSettings(merged, out, error)) << error;
    EXPECT_EQ(out.batteries, c.batteries);
    EXPECT_EQ(out.credited, c.ledger);
    EXPECT_EQ(out.language, 1) << "the newer's settings do not stand";
    EXPECT_EQ(out.best[0].bestScore, c.score);
    EXPECT_EQ(out.best[0].bestTime, c.survived);
    EXPECT_EQ(out.best[1].bestTime, c.blitz);
    // Merging the merge with either side again changes nothing: each purchase counts once.
    for (const host::Bytes* side : {&c.older, &c.newer}) {
      host::Bytes again;
      ASSERT_EQ(savefile::MergeSettings(merged, *side, c.lineage, again, why), savefile::Merge::kMerged)
          << why;
      EXPECT_EQ(again, merged);
    }
  }
}

// Copies whose purchases no one settings file can hold together still merge into one: the purchases
// of the smallest keys stay, and those left out are neither named nor counted. The merge says which
// copies it is short of (one or both), what and which kind; merging it again with either copy gives it
// back unchanged, each purchase counted once. Copies that each count purchases of an earlier version the
// other lacks fit whole: their larger unexplained part stands. Only a side that does not read is no
// merge.
TEST(SettingsMerge, CopiesNoOneFileCanHoldWholeStillEndAsOne) {
  auto earlier = [](int32_t batteries, std::vector<int> keys) {
    savefile::Settings s;
    s.batteries = batteries;
    host::Bytes bytes = savefile::EncodeSettings(s);
    bytes.push_back(static_cast<uint8_t>(keys.size()));
    for (int n : keys)
      for (uint8_t b : Key(n)) bytes.push_back(b);
    return bytes;
  };
  // A key of a group (its first byte) and a number (big-endian: keys sort as their numbers do).
  auto ledgerKey = [](uint8_t group, int n) {
    ExampleGame::PurchaseKey k{};
    k[0] = group;
    for (int i = 0; i < 4; ++i) k[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(n >> (8 * (3 - i)));
    return k;
  };
  // Ledgers of `shared` purchases of both (group 0x10) and `own` of a group of the copy's, the n-th of
  // them numbered first + step * n; 1 battery each, 10 besides.
  auto ledgers = [&ledgerKey](int shared, int own, uint8_t group, int first, int step) {
    savefile::Settings s;
    s.batteries = 10 + shared + own;
    for (int n = 0; n < shared; ++n) s.credited.push_back({ledgerKey(0x10, n), 1});
    for (int n = 0; n < own; ++n) s.credited.push_back({ledgerKey(group, first + step * n), 1});
    return savefile::EncodeSettings(s);
  };
  constexpr int kRoom = savefile::kMaxCreditedPurchases;
  struct Case {
    const char* what;
    host::Bytes newer;
    host::Bytes older;
    int32_t batteries;  // of the merge
    size_t purchases;   // in its ledger
    bool shortOfNewer;  // the copies the merge is short of
    bool shortOfOlder;
    const char* said;  // in what it is short of ("": nothing)
  };
  const Case cases[] = {
      {"each holds a purchase of unknown batteries the other lacks, the older counts more",
       earlier(1000, {1, 2}), earlier(1100, {2, 3}), 1100, 3, false, false, ""},
      {"the newer counts more", earlier(1200, {1, 2}), earlier(1100, {2, 3}), 1200, 3, false, false, ""},
      // The older's own purchases have the larger keys: 382 of them find no room.
      {"43,000 purchases each, 42,000 of both", ledgers(42000, 1000, 0x20, 0, 1),
       ledgers(42000, 1000, 0x30, 0, 1), 10 + kRoom, static_cast<size_t>(kRoom), false, true,
       "382 purchases of the older copy (382 batteries) do not fit one settings file together"},
      // Their own purchases alternate: the 382 of the largest keys are half of each.
      {"the purchases left out of both", ledgers(42000, 1000, 0x30, 0, 2), ledgers(42000, 1000, 0x30, 1, 2),
       10 + kRoom, static_cast<size_t>(kRoom), true, true,
       "191 purchases of the newer copy (191 batteries) and 191 purchases of the older copy (191 "
       "batteries)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Bytes merged;
    std::string why;
    savefile::MergeShort shortOf;
    ASSERT_EQ(
        savefile::MergeSettings(c.newer, c.older, savefile::Lineage::kConcurrent, merged, why, &shortOf),
        savefile::Merge::kMerged)
        << why;
    savefile::Settings out;
    std::string error;
    ASSERT_TRUE(savefile::DecodeSettings(merged, out, error)) << error;
    EXPECT_EQ(out.batteries, c.batteries);
    EXPECT_EQ(out.credited.size(), c.purchases);
    EXPECT_EQ(shortOf.ofNewer, c.shortOfNewer);
    EXPECT_EQ(shortOf.ofOlder, c.shortOfOlder);
    if (*c.said == '\0') {
      EXPECT_EQ(shortOf.what, "");
    } else {
      EXPECT_EQ(shortOf.kind, savefile::kShortOfRoom);
      EXPECT_NE(shortOf.what.find(c.said), std::string::npos) << shortOf.what;
    }
    // Every purchase the merge names is counted in it once.
    for (const host::Bytes* side : {&c.newer, &c.older}) {
      host::Bytes again;
      ASSERT_EQ(savefile::MergeSettings(merged, *side, savefile::Lineage::kConcurrent, again, why),
                savefile::Merge::kMerged)
          << why;
      EXPECT_EQ(again, merged) << "merged again with a copy it came from, it changed";
    }
  }
  const host::Bytes good = savefile::EncodeSettings(savefile::Settings());
  for (const auto& [newer, older] : {std::pair{host::Bytes(good.begin(), good.begin() + 100), good},
                                     std::pair{good, host::Bytes(good.begin(), good.begin() + 100)}}) {
    host::Bytes merged{1, 2, 3};
    std::string why;
    EXPECT_EQ(savefile::MergeSettings(newer, older, savefile::Lineage::kConcurrent, merged, why),
              savefile::Merge::kNewerStandsOlderAside);
    EXPECT_NE(why.find("settings file too short"), std::string::npos) << why;
    EXPECT_EQ(merged, (host::Bytes{1, 2, 3})) << "untouched";
  }
}

// Two large ledgers that fit one file together merge whole, each purchase once (one pass over each,
// by key: the largest the file holds take no time to speak of).
TEST(SettingsMerge, LargeLedgersMergeWholeEachPurchaseOnce) {
  auto key = [](int n) {
    ExampleGame::PurchaseKey k{};
    for (int i = 0; i < 4; ++i) k[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    k[19] = 0xa5;
    return k;
  };
  savefile::Settings a;
  savefile::Settings b;
  a.batteries = 100000;
  b.batteries = 100000;
  for (int n = 0; n < 42500; ++n) {
    a.credited.push_back({key(n), 2});
    b.credited.push_back({key(n < 42000 ? n : 1000000 + n), 2});
  }
  host::Bytes merged;
  std::string why;
  ASSERT_EQ(savefile::MergeSettings(savefile::EncodeSettings(a), savefile::EncodeSettings(b),
                                    savefile::Lineage::kConcurrent, merged, why),
            savefile::Merge::kMerged)
      << why;
  savefile::Settings out;
  ASSERT_TRUE(savefile::DecodeSettings(merged, out, why)) << why;
  ASSERT_EQ(out.credited.size(), 43000u);
  EXPECT_EQ(out.batteries, 100000 + 2 * 500);
  EXPECT_TRUE(std::equal(a.credited.begin(), a.credited.end(), out.credited.begin()))
      << "the newer's order kept";
  EXPECT_EQ(out.credited.back(), (ExampleGame::CreditedPurchase{key(1000000 + 42499), 2}));
  // A purchase the other copy lists twice (no copy the game writes) is still added once.
  savefile::Settings twice;
  twice.credited = {{key(7), 5}, {key(7), 5}};
  twice.batteries = 10;
  ASSERT_EQ(
      savefile::MergeSettings(savefile::EncodeSettings(savefile::Settings()), savefile::EncodeSettings(twice),
                              savefile::Lineage::kConcurrent, merged, why),
      savefile::Merge::kMerged);
  ASSERT_TRUE(savefile::DecodeSettings(merged, out, why)) << why;
  EXPECT_EQ(out.credited, (std::vector<ExampleGame::CreditedPurchase>{{key(7), 5}}));
  EXPECT_EQ(out.batteries, 15);
}

// The README's table of kept files gives the sizes the save files are written at.
TEST(SaveFileSizes, AreThoseTheReadmesTableOfKeptFilesGives) {
  std::ifstream in(SKYVEXER_README);
  ASSERT_TRUE(in) << SKYVEXER_README;
  std::string row;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `save59.rms`", 0) == 0) row = line;
  }
  ASSERT_FALSE(row.empty()) << "no row of save59.rms";
  // A number as the README writes it, with a comma between thousands.
  auto shown = [](int n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
      digits.insert(static_cast<size_t>(at), ",");
    return digits;
  };
  savefile::Settings one;
  one.credited.resize(1);
  savefile::Settings full;
  full.credited.resize(savefile::kMaxCreditedPurchases);
  const int oneBytes = static_cast<int>(savefile::EncodeSettings(one).size());
  const int fullBytes = static_cast<int>(savefile::EncodeSettings(full).size());
  EXPECT_EQ(fullBytes, savefile::kMaxSettingsSize);
  const savefile::Record records[5] = {};
  for (const std::string& part :
       {shown(static_cast<int>(savefile::EncodeSettings(savefile::Settings()).size())) + " bytes",
        std::to_string(savefile::kLedgerHeaderSize) + " more and " +
            std::to_string(savefile::kCreditedPurchaseSize) + " a purchase",
        "at most " + shown(savefile::kMaxCreditedPurchases), shown(oneBytes) + " with one",
        shown(fullBytes) + " in all", std::to_string(savefile::kMaxOldFormCredited) + " keys",
        std::to_string(savefile::EncodeUpdate(savefile::Update()).size()) + ", " +
            std::to_string(savefile::EncodeVersus(records).size()) + " and " +
            std::to_string(savefile::EncodePurchase(0).size()) + " bytes"}) {
    EXPECT_NE(row.find(part), std::string::npos) << "the row does not give \"" << part << "\":\n" << row;
  }
  // The purchase notices and their record of notices told.
  std::map<std::string, std::string> rows;
  in.clear();
  in.seekg(0);
  for (std::string line; std::getline(in, line);) {
    for (const char* name : {savefile::kPurchaseNoticesFile, savefile::kPurchasesToldFile})
      if (line.rfind(std::string("| `") + name + "`", 0) == 0) rows[name] = line;
  }
  const std::pair<const char*, std::string> parts[] = {
      {savefile::kPurchaseNoticesFile, std::to_string(savefile::kPurchaseNoticeSize) + " a notice"},
      {savefile::kPurchaseNoticesFile,
       "at most " + std::to_string(savefile::kMaxPurchaseNotices) + " notices"},
      {savefile::kPurchaseNoticesFile, shown(savefile::kMaxPurchaseNoticesSize) + " bytes"},
      {savefile::kPurchasesToldFile, "latest " + std::to_string(savefile::kMaxPurchasesTold)},
      {savefile::kPurchasesToldFile, shown(savefile::kMaxPurchasesToldSize) + " bytes at most"},
  };
  for (const auto& [name, part] : parts)
    EXPECT_NE(rows[name].find(part), std::string::npos)
        << "the row of " << name << " does not give \"" << part << "\":\n"
        << rows[name];
}

TEST_F(SaveFiles, ARushFactorReadFromTheFileIsWrittenBackAsTheSameNumber) {
  // Every number the reader takes comes back from the writer: a float holds most two-decimal
  // factors a little below them (0.53 is 0.52999997), which truncation alone would lower.
  for (int32_t x = savefile::kMinRushFactorX100; x <= savefile::kMaxRushFactorX100; ++x)
    ASSERT_EQ(savefile::RushFactorToFile(savefile::RushFactorFromFile(x)), x) << x;
  EXPECT_EQ(savefile::RushFactorToFile(12.345f), 1234) << "still truncated";
  // Through the store.
  Rms::SaveSettings(59);
  auto bytes = ReadAll(Doc("save59.rms"));
  bytes[1716] = 53;
  bytes[1717] = 0;
  WriteAll(Doc("save59.rms"), bytes);
  Rms::LoadSettings(59);
  Rms::SaveSettings(59);
  EXPECT_EQ(ReadAll(Doc("save59.rms")), bytes);
}

TEST_F(SaveFiles, ARefusedFileThatCannotBeMovedAsideStaysAndTheLogSaysSo) {
  Rms::SaveSettings(59);
  auto bytes = ReadAll(Doc("save59.rms"));
  bytes.resize(1000);
  WriteAll(Doc("save59.rms"), bytes);
  // Every name for a kept copy is taken, so the damaged file cannot be moved.
  WriteAll(Doc("save59.rms.corrupt"), {1});
  for (int i = 1; i <= 1000; ++i) WriteAll(Doc("save59.rms.corrupt." + std::to_string(i)), {1});
  host::CaptureLog log;
  game()->batteries = 42;
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 42);
  EXPECT_TRUE(log.Contains("could not be moved aside")) << log.text();
  EXPECT_FALSE(log.Contains("kept as")) << log.text();
  EXPECT_EQ(ReadAll(Doc("save59.rms")).size(), 1000u);
}

TEST_F(SaveFiles, TemporaryFilesOfAKilledWriteAreRemovedAtTheNextStart) {
  Rms::SaveSettings(59);
  // What an atomic write killed before its rename leaves beside each kind of file.
  const std::vector<std::string> leftovers = {
      ".save59.rms.skyvexer-tmp-a1B2c3",           ".saveUpdate.rms.skyvexer-tmp-XyZ987",
      ".saveRaceGhost.rms.skyvexer-tmp-000000",    ".achieve.rms.skyvexer-tmp-Q1w2E3",
      ".achlists.rms.skyvexer-tmp-zzzzzz",         ".theme.txt.skyvexer-tmp-AbCdEf",
      ".1_iphone_textures.bin.skyvexer-tmp-k9J8h7"};
  // Not ours, or not such a temporary file: left alone. The form an earlier version gave its
  // temporaries cannot be told from a player's own file, and stays too.
  const std::vector<std::string> others = {".save59.rms.skyvexer-tmp-toolong1",
                                           ".notes.txt.skyvexer-tmp-abcdef",
                                           ".save59.rms",
                                           ".save59.rms.skyvexer-tmp-ab-cd!",
                                           "save59.rms.corrupt",
                                           ".0_bg.bin.skyvexer-tmp-abcdef",
                                           ".save59.rms.a1B2c3",
                                           ".achieve.rms.backup",
                                           ".notes.backup"};
  for (const auto& name : leftovers) WriteAll(Doc(name), {1, 2, 3});
  for (const auto& name : others) WriteAll(Doc(name), {4});
  Rms::LoadSettings(59);
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(Doc(name))) << name;
  for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(Doc(name))) << name;
  EXPECT_EQ(ReadAll(Doc("save59.rms")).size(), 1731u);
}

// A share-list file that is not whole is set aside as it was, with one line, and the lists stay as
// they were: the next save writes them, never a part of the damaged file read back.
TEST_F(SaveFiles, ADamagedShareListFileIsSetAsideAndNeverWrittenBackInPart) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> facebook;  // the first list after the load
  };
  const std::vector<uint8_t> before = {9};
  const std::vector<Case> cases = {
      {"two good lists", {2, 3, 4, 1, 5}, {3, 4}},
      {"cut inside the first list", {5, 3, 4}, before},
      {"second list missing", {1, 7}, before},
      {"count past the achievements", {60, 1, 2}, before},
      {"a number that is no achievement", {2, 3, 200, 0}, before},
      {"bytes after the lists", {1, 3, 0, 9, 9}, before},
  };
  Achievements* a = game()->achievements;
  auto list = [](const VUZ::Types::Array<unsigned char>* l) {
    return std::vector<uint8_t>(l->ptr(), l->ptr() + l->Length());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Doc("achlists.rms.corrupt"));
    a->facebookList->Copy(before.data(), static_cast<int>(before.size()));
    a->twitterList->Copy(before.data(), static_cast<int>(before.size()));
    WriteAll(Doc("achlists.rms"), c.bytes);
    host::CaptureLog log;
    a->LoadTWT_FBLists();
    EXPECT_EQ(list(a->facebookList), c.facebook);
    const bool damaged = c.facebook == before;
    size_t said = 0;
    for (const auto& line : log.lines())
      said += line.message.find("achlists.rms ignored") != std::string::npos;
    EXPECT_EQ(said, damaged ? 1u : 0u) << log.text();
    EXPECT_EQ(std::filesystem::exists(Doc("achlists.rms")), !damaged);
    if (!damaged) continue;
    EXPECT_EQ(ReadAll(Doc("achlists.rms.corrupt")), c.bytes);
    a->SaveTWT_FBLists(false);
    EXPECT_EQ(ReadAll(Doc("achlists.rms")), (std::vector<uint8_t>{1, 9, 1, 9}));
    EXPECT_EQ(ReadAll(Doc("achlists.rms.corrupt")), c.bytes) << "the save leaves the damaged copy";
  }
}

// The language is one signed byte on file: every language the writer takes reads back as itself,
// and one it cannot keep (none of the game's, or past a byte: 256 would read as 0) is refused
// whole. The save then writes nothing, says so in one line, and the file on disk stays as it was.
TEST_F(SaveFiles, EveryLanguageTheWriterTakesReadsBackAndTheRestIsRefused) {
  int taken = 0;
  for (int language = -300; language <= 300; ++language) {
    savefile::Settings s;
    s.language = language;
    std::string why;
    const host::Bytes bytes = savefile::EncodeSettings(s, &why);
    if (bytes.empty()) {
      EXPECT_TRUE(language < 0 || language >= GameApp::LANGUAGES) << language;
      EXPECT_EQ(why, "language out of range") << language;
      continue;
    }
    ++taken;
    savefile::Settings back;
    back.language = -9;
    std::string error;
    ASSERT_TRUE(savefile::DecodeSettings(bytes, back, error)) << language << ": " << error;
    EXPECT_EQ(back.language, language);
  }
  EXPECT_EQ(taken, GameApp::LANGUAGES);

  for (int language = 0; language < GameApp::LANGUAGES; ++language) {
    app()->language = language;
    ASSERT_TRUE(Rms::SaveSettings(59));
    app()->language = -9;
    Rms::LoadSettings(59);
    EXPECT_EQ(app()->language, language);
  }
  const std::vector<uint8_t> before = ReadAll(Doc("save59.rms"));
  for (int language : {256, 257, -255, -1, GameApp::LANGUAGES}) {
    host::CaptureLog log;
    app()->language = language;
    EXPECT_FALSE(Rms::SaveSettings(59)) << language;
    EXPECT_EQ(ReadAll(Doc("save59.rms")), before) << language;
    int lines = 0;
    for (const auto& line : log.lines())
      lines +=
          line.message.find("save59.rms not written: language out of range") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1) << language << "\n" << log.text();
  }
}

TEST_F(SaveFiles, TheSmallFilesKeepTheirLayouts) {
  app()->rateLinkLaunched = true;
  app()->rewardMessageShown = false;
  app()->launchNumber = 513;
  app()->skin = 0;
  game()->versusRecords[4].bestScore = 12;
  game()->versusRecords[2].bestScore = 3;
  app()->appType = 2;
  Rms::SaveSettings(59);
  EXPECT_EQ(ReadAll(Doc("saveUpdate.rms")), LeWriter().u8(1).u8(0).i32(513).i32(0).bytes);
  LeWriter versus;
  for (int i = 0; i < 5; ++i) {
    const auto& r = game()->versusRecords[i];
    versus.record(r.bestScore, r.bestTime, r.lowerTimeIsBetter);
  }
  EXPECT_EQ(ReadAll(Doc("saveUpdateV110.rms")).size(), 60u);
  EXPECT_EQ(ReadAll(Doc("saveUpdateV110.rms")), versus.bytes);
  EXPECT_EQ(ReadAll(Doc("saveUpdateV121.rms")), (std::vector<uint8_t>{2}));
  Rms::iCloudSettingSave(true);
  EXPECT_EQ(ReadAll(Doc("config.cfg")), (std::vector<uint8_t>{1, 0}));
  EXPECT_TRUE(Rms::GetiCloudSetting());
  Rms::iCloudSettingSave(false);
  EXPECT_EQ(ReadAll(Doc("config.cfg")), (std::vector<uint8_t>{0, 1}));
  EXPECT_FALSE(Rms::GetiCloudSetting());

  // Read back, and out-of-range values are refused.
  game()->versusRecords[4].bestScore = 0;
  app()->appType = 0;
  app()->launchNumber = 0;
  Rms::LoadUpdateV110();
  Rms::LoadUpdateV121();
  Rms::LoadUpdate();
  EXPECT_EQ(game()->versusRecords[4].bestScore, 12);
  EXPECT_EQ(app()->appType, 2);
  EXPECT_EQ(app()->launchNumber, 513);
  WriteAll(Doc("saveUpdateV121.rms"), {3});
  Rms::LoadUpdateV121();
  EXPECT_EQ(app()->appType, 2);
  WriteAll(Doc("saveUpdate.rms"), LeWriter().u8(0).u8(1).i32(9).i32(-1).bytes);
  Rms::LoadUpdate();
  EXPECT_EQ(app()->launchNumber, 513);
  WriteAll(Doc("saveUpdateV110.rms"), std::vector<uint8_t>(59, 0));
  Rms::LoadUpdateV110();
  EXPECT_EQ(game()->versusRecords[4].bestScore, 12);
  // Without the update file its three fields fall back.
  std::filesystem::remove(Doc("saveUpdate.rms"));
  Rms::LoadUpdate();
  EXPECT_EQ(app()->launchNumber, 0);
  EXPECT_FALSE(app()->rateLinkLaunched);
}

// The cloud choice says it could not open its file when its read failed (the file missing, or not
// readable now), not when the read was given up because the program is ending: that is no fault of
// the file, and the door's own line says it.
TEST_F(SaveFiles, TheCloudChoiceSaysItCouldNotOpenItsFileOnlyWhenTheReadFailed) {
  struct Resume {
    ~Resume() {
      host::ResumeAfterEndingForTesting();
      host::ReleaseHoldsForTesting();
    }
  } resume;
  struct Case {
    const char* what;
    bool written;  // config.cfg holds the choice "on"
    bool ending;   // the program is told to end before the read
    bool said;
  };
  const Case cases[] = {
      {"a missing file", false, false, true},
      {"a missing file once the program is ending", false, true, false},
      {"a file held once the program is ending", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::ResumeAfterEndingForTesting();
    host::ReleaseHoldsForTesting();
    std::filesystem::remove(Doc("config.cfg"));
    if (c.written) Rms::iCloudSettingSave(true);
    if (c.ending) host::BeginEnding();
    testing::internal::CaptureStdout();
    const bool on = Rms::GetiCloudSetting();
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(on);
    EXPECT_EQ(printed.find("could not open for reading") != std::string::npos, c.said) << printed;
  }
}

// The update file, the versus records, the race ghost and the achievements read only what their writers
// write: a copy the game did not write (random bytes of the right length, a cloud copy of another
// program, a progress below 0) is refused whole. The writers keep within those bounds (a launch count
// that reaches its bound stays there, a theme past any the store names is written as theme 0, a progress
// below 0 as 0), and what they write at the bounds reads back.
TEST(SaveReaders, RefuseWhatTheirWritersNeverWrite) {
  struct Row {
    const char* what;
    const char* file;
    std::vector<uint8_t> bytes;
  };
  auto versus = [](uint8_t flag, float time, int32_t score) {
    LeWriter w;
    for (int i = 0; i < 4; ++i) w.record(0, 0.0f, false);
    w.i32(score).f32(time).u8(flag).zeros(3);
    return w.bytes;
  };
  const Row refused[] = {
      {"random bytes", "saveUpdate.rms", {0x5c, 0xe1, 0xcb, 0x18, 0x25, 0x30, 0x22, 0x1c, 0x3f, 0x0a}},
      {"a flag of 2", "saveUpdate.rms", LeWriter().u8(2).u8(0).i32(3).i32(0).bytes},
      {"a second flag of 255", "saveUpdate.rms", LeWriter().u8(0).u8(255).i32(3).i32(0).bytes},
      {"a launch count past its bound", "saveUpdate.rms",
       LeWriter().u8(1).u8(0).i32(savefile::kMaxLaunchNumber + 1).i32(0).bytes},
      {"a negative launch count", "saveUpdate.rms", LeWriter().u8(1).u8(0).i32(-1).i32(0).bytes},
      {"a theme past any", "saveUpdate.rms",
       LeWriter().u8(1).u8(0).i32(3).i32(savefile::kMaxTheme + 1).bytes},
      {"a byte after the file", "saveUpdate.rms", LeWriter().u8(1).u8(0).i32(3).i32(0).u8(0).bytes},
      {"a versus flag of 7", "saveUpdateV110.rms", versus(7, 0.0f, 1)},
      {"a negative versus time", "saveUpdateV110.rms", versus(0, -1.0f, 1)},
      {"a negative win count", "saveUpdateV110.rms", versus(0, 0.0f, -3)},
      {"a byte after the versus records", "saveUpdateV110.rms",
       [&versus] {
         auto b = versus(0, 0.0f, 1);
         b.push_back(0);
         return b;
       }()},
      {"a byte after the ghost", "saveRaceGhost.rms", LeWriter().i32(1).i32(15000).i32(400).u8(0).bytes},
      {"an achievement's progress below 0", "achieve.rms",
       LeWriter().i32(51).zeros(8 * 50).u8(1).zeros(3).i32(-5).bytes},
      {"a progress below 0 in an earlier version's 30", "achieve.rms",
       LeWriter().i32(30).u8(0).zeros(3).i32(INT32_MIN).zeros(8 * 29).bytes},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(
        savefile::IsAcceptableSaveFile(row.file, row.bytes.data(), static_cast<int>(row.bytes.size())));
  }
  // At the bounds, and past them as the writer keeps them.
  const savefile::Update largest{true, true, savefile::kMaxLaunchNumber, savefile::kMaxTheme};
  savefile::Update read;
  std::string error;
  ASSERT_TRUE(savefile::DecodeUpdate(savefile::EncodeUpdate(largest), read, error)) << error;
  EXPECT_EQ(read.launchNumber, savefile::kMaxLaunchNumber);
  EXPECT_EQ(read.skin, savefile::kMaxTheme);
  ASSERT_TRUE(savefile::DecodeUpdate(
      savefile::EncodeUpdate({false, false, INT32_MAX, savefile::kMaxTheme + 1}), read, error))
      << error;
  EXPECT_EQ(read.launchNumber, savefile::kMaxLaunchNumber);
  EXPECT_EQ(read.skin, 0);
  savefile::Record records[5];
  records[4] = {INT32_MAX, 1e30f, true};
  savefile::Record back[5];
  EXPECT_TRUE(savefile::DecodeVersus(savefile::EncodeVersus(records), back, error)) << error;
  EXPECT_EQ(back[4].bestScore, INT32_MAX);
  savefile::Achievement achievements[savefile::kAchievementRecords];
  achievements[3] = {true, savefile::kMaxAchievementProgress};
  achievements[40] = {false, -9};  // written where the counters start
  savefile::Achievement readBack[savefile::kAchievementRecords];
  int filled = 0;
  ASSERT_TRUE(
      savefile::DecodeAchievements(savefile::EncodeAchievements(achievements), readBack, filled, error))
      << error;
  EXPECT_EQ(readBack[3].progress, savefile::kMaxAchievementProgress);
  EXPECT_EQ(readBack[40].progress, 0);
}

TEST_F(SaveFiles, TheRaceGhostIsReplacedOnlyByAFasterOrEqualFinishedSinglePlayerRace) {
  auto ghostFile = [&] { return ReadAll(Doc("saveRaceGhost.rms")); };
  std::filesystem::remove(Doc("saveRaceGhost.rms"));
  game()->raceGhost.clear();
  Trace(6, 15010, 50.0f);  // scores overshoot the target: still a finished race
  Rms::SaveHistogram();
  LeWriter expected;
  expected.i32(6);
  for (int i = 0; i < 6; ++i) {
    expected.i32(game()->raceTrace[i].score).i32(static_cast<int32_t>(game()->raceTrace[i].time * 10.0f));
  }
  ASSERT_EQ(ghostFile(), expected.bytes);
  EXPECT_EQ(game()->raceGhost.Length(), 6);

  struct Case {
    const char* what;
    int samples;
    int last;
    float time;
    int mode;
    bool replaces;
  };
  const std::vector<Case> cases = {
      {"a slower race", 8, 15000, 51.0f, ExampleGame::MODE_RACE, false},
      {"an abandoned race", 8, 14000, 20.0f, ExampleGame::MODE_RACE, false},
      {"a race of four samples", 4, 15000, 20.0f, ExampleGame::MODE_RACE, false},
      {"a faster survival round", 8, 16000, 20.0f, ExampleGame::MODE_SURVIVAL, false},
      {"a faster zen round", 8, 16000, 20.0f, ExampleGame::MODE_ZEN, false},
      {"an equal time", 7, 15000, 50.0f, ExampleGame::MODE_RACE, true},
      {"a faster race", 9, 15020, 40.0f, ExampleGame::MODE_RACE, true},
  };
  for (const Case& c : cases) {
    const auto before = ghostFile();
    const int ghostLength = game()->raceGhost.Length();
    Trace(c.samples, c.last, c.time, c.mode);
    Rms::SaveHistogram();
    if (c.replaces) {
      EXPECT_NE(ghostFile(), before) << c.what;
      EXPECT_EQ(game()->raceGhost.Length(), c.samples) << c.what;
    } else {
      EXPECT_EQ(ghostFile(), before) << c.what;
      EXPECT_EQ(game()->raceGhost.Length(), ghostLength) << c.what;
    }
  }
  // A two-player race never becomes the ghost.
  Trace(9, 15000, 10.0f);
  game()->traceTwoPlayer = true;
  Rms::SaveHistogram();
  EXPECT_EQ(game()->raceGhost.Last().time, 40.0f);

  // Read back: tenths of seconds.
  game()->raceGhost.clear();
  Rms::LoadHistogram();
  ASSERT_EQ(game()->raceGhost.Length(), 9);
  EXPECT_FLOAT_EQ(game()->raceGhost.Last().time, 40.0f);
  EXPECT_EQ(game()->raceGhost.Last().score, 15020);
  // A ghost file whose count does not fit its size is ignored; an empty file empties the ghost.
  WriteAll(Doc("saveRaceGhost.rms"), LeWriter().i32(1000).i32(1).i32(2).bytes);
  Rms::LoadHistogram();
  EXPECT_EQ(game()->raceGhost.Length(), 9);
  WriteAll(Doc("saveRaceGhost.rms"), {});
  Rms::LoadHistogram();
  EXPECT_EQ(game()->raceGhost.Length(), 0);
}

TEST_F(SaveFiles, AFirstLaunchWithoutAMatchingThemeFileResetsTheSkinAndDeletesThemeOne) {
  for (const char* name : {"1_bg.bin", "1_effects.bin", "1_iphone_textures.bin", "1_slide.bin"}) {
    WriteAll(Doc(name), {1, 2, 3});
  }
  // Installed: the record of its passed check names its files (the CRC-32 of {1, 2, 3} each).
  const uint32_t crc = host::crypto::Crc32::Compute(host::Bytes{1, 2, 3});
  ASSERT_TRUE(ThemePacks::RecordPackChecked(1, {crc, crc, crc, crc}));
  app()->SetSkin(1);
  EXPECT_EQ(app()->GetSkin(), 1);
  WriteAll(Doc("saveUpdate.rms"), LeWriter().u8(0).u8(0).i32(0).i32(1).bytes);
  WriteAll(Doc("theme.txt"), savefile::EncodeThemeText("0.0.1;"));
  Rms::LoadUpdate();
  EXPECT_EQ(app()->GetSkin(), 0);
  EXPECT_FALSE(std::filesystem::exists(Doc("1_bg.bin")));
  EXPECT_FALSE(std::filesystem::exists(Doc("1_checked.txt")));
  EXPECT_FALSE(std::filesystem::exists(Doc("theme.txt")));
  // Missing packs select skin 0.
  app()->SetSkin(2);
  EXPECT_EQ(app()->GetSkin(), 0);
}

TEST_F(SaveFiles, TheThemeFileNamesTheVersionsItsPacksFit) {
  const std::string version = VUZ::Common::HardwareDevice::GetKorvaneGameVersion().toCharArray();
  ASSERT_EQ(version, "1.2.0");
  Rms::SaveVersion((std::string("0.9;") + version + ";").c_str());
  EXPECT_EQ(ReadAll(Doc("theme.txt"))[0], 4 + version.size() + 1);
  EXPECT_TRUE(Rms::GetVersionFromFile("ignored"));
  Rms::SaveVersion("0.9;");
  EXPECT_FALSE(Rms::GetVersionFromFile("theme.txt"));
  Rms::SaveVersion(nullptr);
  EXPECT_EQ(ReadAll(Doc("theme.txt")), savefile::EncodeThemeText("0.9;"));
  // A list longer than 255 characters is kept whole (its length byte holds the low 8 bits).
  std::string many;
  while (many.size() < 300) many += "0.9.9;";
  many += version + ";";
  Rms::SaveVersion(many.c_str());
  const auto bytes = ReadAll(Doc("theme.txt"));
  ASSERT_EQ(bytes.size(), 1 + many.size());
  EXPECT_EQ(bytes[0], many.size() & 0xFF);
  EXPECT_TRUE(Rms::GetVersionFromFile("theme.txt"));
}

// Every file of the store whose size follows what it holds reads back at the largest its writer
// takes, and one more is refused by the writer (the file on disk stays as it was) rather than
// written for its reader to set aside: the versions list the theme download keeps, the race ghost,
// and the record of a theme's check (of the highest theme number, its four files each as large as
// a pack may be).
TEST_F(SaveFiles, EachFileReadsBackAtTheLargestItsWriterTakes) {
  const std::string version = VUZ::Common::HardwareDevice::GetKorvaneGameVersion().toCharArray();
  host::CaptureLog log;

  // The versions list, this version last: a reader that stopped short would not find it.
  std::string list;
  while (list.size() + version.size() + 1 < savefile::kMaxThemeVersionsBytes) list += "9;";
  list.resize(savefile::kMaxThemeVersionsBytes - version.size() - 1, '9');
  list += version + ";";
  ASSERT_EQ(list.size(), savefile::kMaxThemeVersionsBytes);
  Rms::SaveVersion(list.c_str());
  EXPECT_EQ(ReadAll(Doc("theme.txt")).size(), savefile::kMaxThemeFileBytes);
  EXPECT_EQ(Rms::ThemeVersionOnFile(), Rms::ThemeVersion::kFits) << log.text();
  Rms::SaveVersion((list + "9;").c_str());
  EXPECT_EQ(ReadAll(Doc("theme.txt")).size(), savefile::kMaxThemeFileBytes) << "written past its bound";
  EXPECT_TRUE(log.Contains("theme.txt not written")) << log.text();

  // The race ghost.
  std::filesystem::remove(Doc("saveRaceGhost.rms"));
  game()->raceGhost.clear();
  Trace(savefile::kMaxGhostSamples, 15000, 90.0f);
  Rms::SaveHistogram();
  EXPECT_EQ(ReadAll(Doc("saveRaceGhost.rms")).size(), savefile::kMaxSaveFileBytes - 4);
  game()->raceGhost.clear();
  Rms::LoadHistogram();
  EXPECT_EQ(game()->raceGhost.Length(), savefile::kMaxGhostSamples);
  EXPECT_EQ(game()->raceGhost.Last().score, 15000);
  Trace(savefile::kMaxGhostSamples + 1, 15000, 80.0f);
  Rms::SaveHistogram();
  EXPECT_EQ(ReadAll(Doc("saveRaceGhost.rms")).size(), savefile::kMaxSaveFileBytes - 4)
      << "written past its bound";
  EXPECT_EQ(game()->raceGhost.Length(), savefile::kMaxGhostSamples);
  EXPECT_TRUE(log.Contains("saveRaceGhost.rms not written")) << log.text();

  // The record of a theme's check: files of a pack's largest size (holes, so they take no disk).
  constexpr int kTheme = 999999;
  std::array<uint32_t, 4> crcs{};
  for (int i = 0; i < 4; ++i) {
    const std::string path = Doc(ThemePacks::PackName(kTheme, i));
    WriteAll(path, {});
    std::filesystem::resize_file(path, ThemePacks::kMaxPackFileBytes);
    uint32_t crc = 0;
    ASSERT_EQ(host::crypto::Crc32::OfFile(path, &crc, nullptr, ThemePacks::kMaxPackFileBytes), nullptr);
    crcs[i] = crc;
  }
  ASSERT_TRUE(ThemePacks::RecordPackChecked(kTheme, crcs)) << log.text();
  ThemePacks::ForgetPackChecks();
  std::string why;
  EXPECT_EQ(ThemePacks::CheckPack(kTheme, &why), ThemePacks::PackState::kInstalled) << why;
  ThemePacks::PackDelete(kTheme);

  for (const auto& entry : std::filesystem::directory_iterator(host_.documents()))
    EXPECT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
}

// A run whose every read of the save files fails as in a process out of descriptors: each file's
// read says so in one log line, the values in memory stay as they were (not the defaults of a
// missing file: a launch count, a race ghost), and for the rest of the run nothing is written over
// those files of which the run read nothing, moved aside or mirrored: not the loading screen's save,
// not a new achievement, not the exit's save. (A file the run wrote before, the ghost, is merged once
// it reads again.) The next read that succeeds takes the files' values and lets
// them go. The files are those a run before this one left (written here by the save codec).
TEST_F(SaveFiles, FilesThatCannotBeReadNowKeepWhatTheyHoldForTheRestOfTheRun) {
  savefile::Settings settings;
  settings.batteries = 500;
  settings.best[0] = {4321, 88.5f, false};
  savefile::Update update;
  update.launchNumber = 12;
  savefile::Record versus[5];
  versus[1].bestScore = 7;
  std::vector<savefile::GhostSample> ghost;
  for (int i = 1; i <= 6; ++i) ghost.push_back({2510 * i, 80 * i});
  savefile::Achievement achievements[savefile::kAchievementRecords];
  achievements[9] = {true, 0};
  const unsigned char shared[] = {9};
  const std::map<std::string, std::vector<uint8_t>> before = {
      {"save59.rms", savefile::EncodeSettings(settings)},
      {"saveUpdate.rms", savefile::EncodeUpdate(update)},
      {"saveRaceGhost.rms", savefile::EncodeGhost(ghost.data(), static_cast<int>(ghost.size()))},
      {"saveUpdateV110.rms", savefile::EncodeVersus(versus)},
      {"saveUpdateV121.rms", savefile::EncodePurchase(2)},
      {"achieve.rms", savefile::EncodeAchievements(achievements)},
      {"achlists.rms", savefile::EncodeShareLists(shared, 1, shared, 1)}};
  for (const auto& [name, bytes] : before) WriteAll(Doc(name), bytes);

  // What the run holds when it reads them: not what the files hold.
  ExampleGame* g = game();
  g->batteries = 42;
  g->bestRecords[0] = {};
  g->versusRecords[1].bestScore = 1;
  app()->launchNumber = 3;
  app()->appType = 1;
  g->raceGhost.clear();
  Trace(5, 15000, 90.0f);
  // The ghost of an earlier race of this run (its file is written, where none stood), then the file a
  // run before this one left put back.
  std::filesystem::remove(Doc("saveRaceGhost.rms"));
  Rms::SaveHistogram();
  WriteAll(Doc("saveRaceGhost.rms"), before.at("saveRaceGhost.rms"));
  host::CaptureLog log;
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    Rms::LoadSettings(59);
    g->achievements->Load();
  }
  EXPECT_EQ(g->batteries, 42);
  EXPECT_EQ(g->bestRecords[0].bestScore, 0);
  EXPECT_EQ(g->versusRecords[1].bestScore, 1);
  EXPECT_EQ(app()->launchNumber, 3);
  EXPECT_EQ(app()->appType, 1);
  EXPECT_EQ(g->raceGhost.Length(), 5);
  EXPECT_FALSE(g->achievements->counters[9].earned);

  // The rest of the run: a new achievement, a faster race, the saves of the menus and of the exit.
  g->achievements->obtain(13);
  Trace(9, 15020, 40.0f);
  Rms::SaveHistogram();
  Rms::SaveSettings(59);
  g->achievements->Save(true);
  for (const auto& [name, bytes] : before) {
    int lines = 0;
    for (const auto& line : log.lines()) lines += line.message.find(name) != std::string::npos;
    if (name == "saveRaceGhost.rms") {
      // This run wrote the ghost before the file was put back: it knows what it held, and once the file
      // reads again the faster race's save merges it (the faster ghost, this run's, stands).
      std::vector<savefile::GhostSample> samples;
      std::string error;
      ASSERT_TRUE(savefile::DecodeGhost(ReadAll(Doc(name)), samples, error)) << error;
      EXPECT_EQ(samples.size(), 9u);
      EXPECT_EQ(lines, 2) << name << "\n" << log.text();
      continue;
    }
    EXPECT_EQ(ReadAll(Doc(name)), bytes) << name << " was written over";
    // achlists.rms goes unread with the achievements it names, and unwritten.
    EXPECT_EQ(lines, name == "achlists.rms" ? 0 : 1) << name << "\n" << log.text();
  }
  EXPECT_TRUE(log.Contains("save59.rms cannot be read now")) << log.text();
  for (const auto& entry : std::filesystem::directory_iterator(host_.documents()))
    EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();

  // Read again, the files give their values and are the store's again.
  Rms::LoadSettings(59);
  g->achievements->Load();
  EXPECT_EQ(g->batteries, 500);
  EXPECT_EQ(g->bestRecords[0].bestScore, 4321);
  EXPECT_EQ(g->versusRecords[1].bestScore, 7);
  EXPECT_EQ(app()->launchNumber, 12);
  EXPECT_EQ(app()->appType, 2);
  EXPECT_TRUE(g->achievements->counters[9].earned);
  g->batteries = 501;
  Rms::SaveSettings(59);
  savefile::Settings saved;
  std::string error;
  ASSERT_TRUE(savefile::DecodeSettings(ReadAll(Doc("save59.rms")), saved, error)) << error;
  EXPECT_EQ(saved.batteries, 501);
}

// The loading screen reads the saves a second time. A file read at the first that cannot be read at
// the second keeps the run's values, which stand on what it held: the run's saves go to it again
// once it reads (merged with it, when it holds something else), and not while it cannot be read.
TEST_F(SaveFiles, AFileReadBeforeIsSavedAgainOnceItReadsBackAsItWas) {
  game()->batteries = 500;
  Rms::SaveSettings(59);
  Rms::LoadSettings(59);
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    Rms::LoadSettings(59);
    EXPECT_EQ(game()->batteries, 500);
    game()->batteries = 510;
    Rms::SaveSettings(59);  // nothing can be written now, nor read
  }
  auto saved = [&] {
    savefile::Settings s;
    std::string error;
    EXPECT_TRUE(savefile::DecodeSettings(ReadAll(Doc("save59.rms")), s, error)) << error;
    return s.batteries;
  };
  EXPECT_EQ(saved(), 500);
  game()->batteries = 520;  // earned this run
  Rms::SaveSettings(59);
  EXPECT_EQ(saved(), 520);

  // Held again, and changed in the meantime by something else: once it reads, the save merges it
  // (the larger count stands) and saving goes on.
  {
    testsupport::DescriptorsExhausted none;
    Rms::LoadSettings(59);
  }
  savefile::Settings other;
  other.batteries = 77;
  other.best[0] = {9999, 10.0f, false};
  WriteAll(Doc("save59.rms"), savefile::EncodeSettings(other));
  game()->batteries = 530;
  Rms::SaveSettings(59);
  EXPECT_EQ(saved(), 530);
  EXPECT_EQ(game()->bestRecords[0].bestScore, 9999) << "the other's record did not reach the run";
  game()->batteries = 540;
  Rms::SaveSettings(59);
  EXPECT_EQ(saved(), 540);
}

// No save writes over bytes this run did not read or write. A file on disk that is not the one this run
// last read or wrote (another program on the same folder wrote it, a backup was put back) is merged
// with before the save writes: the save's copy is the newer progress, and what the other holds of the
// player's (a purchase with its batteries, an achievement, the ad removal, a faster ghost, a further
// launch count) is written too and taken by the values in memory, so that later saves keep it. A file
// removed, or put back with the bytes it held, is written as the save has it; one its reader refuses
// is set aside; one that cannot be read now is not written over.
TEST_F(SaveFiles, AFileAnotherProgramWroteIsMergedWithBeforeASaveWritesOverIt) {
  const ExampleGame::PurchaseKey bought = Key(41);
  const ExampleGame::PurchaseKey elsewhere = Key(42);
  auto settingsOnDisk = [&] {
    savefile::Settings s;
    std::string error;
    EXPECT_TRUE(savefile::DecodeSettings(ReadAll(Doc("save59.rms")), s, error)) << error;
    return s;
  };
  auto withPurchase = [](int32_t batteries, const ExampleGame::PurchaseKey& key) {
    savefile::Settings s;
    s.firstRun = false;
    s.batteries = batteries;
    s.credited = {{key, 150}};
    return savefile::EncodeSettings(s);
  };
  // Achievement records: {counter, earned, progress}.
  struct Counter {
    int n;
    bool earned;
    int32_t progress;
  };
  auto achievements = [](std::initializer_list<Counter> counters) {
    savefile::Achievement records[savefile::kAchievementRecords];
    for (const Counter& c : counters) records[c.n] = {c.earned, c.progress};
    return savefile::EncodeAchievements(records);
  };
  auto ghost = [](int32_t lastTenths) {
    std::vector<savefile::GhostSample> samples;
    for (int i = 1; i <= 5; ++i) samples.push_back({3100 * i, lastTenths * i / 5});
    return savefile::EncodeGhost(samples.data(), static_cast<int>(samples.size()));
  };
  struct Row {
    const char* name;
    std::function<void()> change;  // on disk, after the run read its files
    std::function<void()> play;    // what the run does before its save
    std::function<void()> check;
    bool merges;  // the save merged with the file on disk
  };
  const Row rows[] = {
      // The two changed apart: the larger part of a count that no purchase explains (this run's 40
      // against the other's 10) stands, with the other's purchase.
      {"another program bought the pack of 150 while this run played to 40 batteries",
       [&] { WriteAll(Doc("save59.rms"), withPurchase(160, elsewhere)); }, [&] { game()->batteries = 40; },
       [&] {
         EXPECT_EQ(settingsOnDisk().batteries, 190);
         EXPECT_EQ(settingsOnDisk().credited, (std::vector<ExampleGame::CreditedPurchase>{{elsewhere, 150}}));
         EXPECT_EQ(game()->batteries, 190) << "the values in memory did not take the merge";
         EXPECT_EQ(game()->creditedPurchases.size(), 1u);
       },
       true},
      // Nothing tells a copy made apart from one put back from before this run's read: the larger
      // part stands even where this run spent some of it (the player keeps what either holds; a copy
      // put back never takes batteries away).
      {"another program bought the pack of 150 while this run spent 5 batteries",
       [&] { WriteAll(Doc("save59.rms"), withPurchase(160, elsewhere)); }, [&] { game()->batteries = 5; },
       [&] {
         EXPECT_EQ(settingsOnDisk().batteries, 160);
         EXPECT_EQ(game()->batteries, 160);
       },
       true},
      {"a copy of 6 batteries put back while this run played to 40",
       [&] {
         savefile::Settings s;
         s.firstRun = false;
         s.batteries = 6;
         WriteAll(Doc("save59.rms"), savefile::EncodeSettings(s));
       },
       [&] { game()->batteries = 40; }, [&] { EXPECT_EQ(settingsOnDisk().batteries, 40); }, true},
      {"both bought a pack", [&] { WriteAll(Doc("save59.rms"), withPurchase(160, elsewhere)); },
       [&] {
         game()->batteries = 160;
         game()->creditedPurchases = {{bought, 150}};
       },
       [&] {
         EXPECT_EQ(settingsOnDisk().batteries, 310);
         EXPECT_EQ(settingsOnDisk().credited.size(), 2u);
         EXPECT_EQ(game()->batteries, 310);
       },
       true},
      {"a backup from before this run's purchase put back",
       [&] { WriteAll(Doc("save59.rms"), savefile::EncodeSettings(savefile::Settings())); },
       [&] {
         game()->batteries = 160;
         game()->creditedPurchases = {{bought, 150}};
       },
       [&] {
         EXPECT_EQ(settingsOnDisk().batteries, 160);
         EXPECT_EQ(settingsOnDisk().credited, (std::vector<ExampleGame::CreditedPurchase>{{bought, 150}}));
       },
       true},
      {"the file removed", [&] { std::filesystem::remove(Doc("save59.rms")); },
       [&] { game()->batteries = 7; }, [&] { EXPECT_EQ(settingsOnDisk().batteries, 7); }, false},
      {"the same bytes put back in another file",
       [&] {
         const host::Bytes same = ReadAll(Doc("save59.rms"));
         std::filesystem::remove(Doc("save59.rms"));
         WriteAll(Doc("save59.rms"), same);
       },
       [&] { game()->batteries = 8; }, [&] { EXPECT_EQ(settingsOnDisk().batteries, 8); }, false},
      {"an achievement earned by another program",
       [&] {
         WriteAll(Doc("achieve.rms"), achievements({{2, true, 1}}));
       },
       [&] { game()->achievements->set(5, 40); },
       [&] {
         EXPECT_EQ(ReadAll(Doc("achieve.rms")), achievements({{2, true, 1}, {5, false, 40}}));
         EXPECT_TRUE(game()->achievements->earned(2)) << "the values in memory did not take the merge";
       },
       true},
      {"the ad removal paid by another program",
       [&] { WriteAll(Doc("saveUpdateV121.rms"), savefile::EncodePurchase(GameApp::APP_TYPE_PAID)); },
       [&] { app()->appType = GameApp::APP_TYPE_FREE; },
       [&] {
         EXPECT_EQ(ReadAll(Doc("saveUpdateV121.rms")), savefile::EncodePurchase(GameApp::APP_TYPE_PAID));
         EXPECT_EQ(app()->appType, GameApp::APP_TYPE_PAID);
       },
       true},
      {"a further launch count",
       [&] {
         WriteAll(Doc("saveUpdate.rms"), savefile::EncodeUpdate({true, false, 900, 0}));
       },
       [&] { app()->launchNumber = 3; },
       [&] {
         savefile::Update u;
         std::string error;
         ASSERT_TRUE(savefile::DecodeUpdate(ReadAll(Doc("saveUpdate.rms")), u, error)) << error;
         EXPECT_EQ(u.launchNumber, 900);
         EXPECT_TRUE(u.rateLinkLaunched);
         EXPECT_EQ(app()->launchNumber, 900);
       },
       true},
      {"a faster race ghost", [&] { WriteAll(Doc("saveRaceGhost.rms"), ghost(300)); },
       [&] {
         game()->raceGhost.clear();
         Trace(6, 15010, 50.0f);
       },
       [&] {
         EXPECT_EQ(ReadAll(Doc("saveRaceGhost.rms")), ghost(300));
         ASSERT_EQ(game()->raceGhost.Length(), 5);
         EXPECT_FLOAT_EQ(game()->raceGhost.Last().time, 30.0f);
       },
       true},
      {"a file its reader refuses",
       [&] {
         WriteAll(Doc("save59.rms"), {1, 2, 3});
       },
       [&] { game()->batteries = 9; },
       [&] {
         EXPECT_EQ(settingsOnDisk().batteries, 9);
         EXPECT_EQ(ReadAll(Doc("save59.rms.corrupt")), (host::Bytes{1, 2, 3}));
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A run that read its files, then saved once.
    for (const char* name : {"save59.rms", "saveUpdate.rms", "saveUpdateV121.rms", "saveRaceGhost.rms",
                             "achieve.rms", "save59.rms.corrupt"})
      std::filesystem::remove(Doc(name));
    game()->batteries = 10;
    game()->creditedPurchases.clear();
    game()->raceGhost.clear();
    ASSERT_TRUE(game()->achievements->TakeCopy(achievements({})));
    app()->appType = GameApp::APP_TYPE_FREE;
    app()->launchNumber = 1;
    Rms::SaveSettings(59);
    game()->achievements->Save(false);
    Rms::LoadSettings(59);
    game()->achievements->Load();
    row.change();
    host::CaptureLog log;
    row.play();
    ASSERT_TRUE(Rms::SaveSettings(59));
    Rms::SaveHistogram();
    game()->achievements->Save(false);
    row.check();
    EXPECT_EQ(log.Contains("is not the copy this run last read or wrote"), row.merges) << log.text();
    // The next save writes what the values in memory now hold: the merge stays.
    host::CaptureLog next;
    ASSERT_TRUE(Rms::SaveSettings(59));
    game()->achievements->Save(false);
    row.check();
    EXPECT_FALSE(next.Contains("is not the copy this run last read or wrote")) << next.text();
  }
}

// A save's merge with another program's copy takes effect only once the merge stands on disk: a save
// whose write fails says nothing of a merge and gives the values in memory nothing of it; the next save
// merges again, and says so once.
TEST_F(SaveFiles, ASaveWhoseWriteFailsTakesNothingOfItsMerge) {
  game()->batteries = 10;
  ASSERT_TRUE(Rms::SaveSettings(59));
  Rms::LoadSettings(59);
  savefile::Settings elsewhere;
  elsewhere.firstRun = false;
  elsewhere.batteries = 160;
  elsewhere.credited = {{Key(42), 150}};
  const host::Bytes theirs = savefile::EncodeSettings(elsewhere);
  const std::string path = Doc("save59.rms");
  WriteAll(path + ".another", theirs);
  std::filesystem::rename(path + ".another", path);
  game()->batteries = 40;
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Rename, [](const std::string& target) {
    return std::filesystem::path(target).filename() == "save59.rms";
  });
  host::CaptureLog log;
  const bool written = Rms::SaveSettings(59);
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  EXPECT_FALSE(written);
  EXPECT_FALSE(log.Contains("is not the copy this run last read or wrote"))
      << "a merge not written was said\n"
      << log.text();
  EXPECT_FALSE(Rms::LastSaveHeldForRoom());
  EXPECT_EQ(game()->batteries, 40);
  EXPECT_EQ(ReadAll(path), theirs);
  host::CaptureLog next;
  ASSERT_TRUE(Rms::SaveSettings(59));
  EXPECT_EQ(game()->batteries, 190);
  size_t said = 0;
  for (const auto& line : next.lines())
    said += line.message.find("is not the copy this run last read or wrote") != std::string::npos;
  EXPECT_EQ(said, 1u) << next.text();
}

// The copies an earlier version kept aside at every meeting of two copies it could not merge
// ("<file>.unmerged-<16 hex digits>") are gathered at the next start into the file's one copy kept aside,
// "<file>.unmerged", whether this version kept one already or not: the latest copy, joined with each of
// the others (every purchase and record of each); the copies gathered go. A copy the reader refuses is
// not gathered and stays, and nothing is written over a "<file>.unmerged" the reader refuses. Names of any
// other form are not this store's and stay.
TEST_F(SaveFiles, CopiesAnEarlierVersionKeptAsideAreGatheredIntoOne) {
  auto settings = [](int32_t batteries, std::vector<int> keys) {
    savefile::Settings s;
    s.batteries = batteries;
    for (int n : keys) s.credited.push_back({Key(n), 150});
    return savefile::EncodeSettings(s);
  };
  // As an earlier version wrote it: one purchase recorded by its key alone.
  host::Bytes earlierForm = savefile::EncodeSettings(savefile::Settings{});
  earlierForm[1727] = 244;  // 500 batteries
  earlierForm[1728] = 1;
  earlierForm.push_back(1);
  for (uint8_t b : Key(3)) earlierForm.push_back(b);
  auto achievements = [](std::initializer_list<int> earned) {
    savefile::Achievement records[savefile::kAchievementRecords];
    for (int n : earned) records[n].earned = true;
    return savefile::EncodeAchievements(records);
  };
  const std::string refused = "save59.rms.unmerged-00112233445566dd";
  struct Copy {
    std::string name;
    host::Bytes bytes;
    int hoursAgo;
  };
  struct Row {
    const char* what;
    std::vector<Copy> copies;
    int32_t batteries;           // of "save59.rms.unmerged" after
    std::vector<int> purchases;  // its keys
    std::vector<std::string> stay;
  };
  const std::vector<Copy> earlier = {{"save59.rms.unmerged-00112233445566aa", settings(160, {1}), 3},
                                     {"save59.rms.unmerged-00112233445566bb", settings(310, {1, 2}), 1},
                                     {"save59.rms.unmerged-00112233445566cc", earlierForm, 2},
                                     {"achieve.rms.unmerged-0011223344556677", achievements({4}), 1},
                                     {"achieve.rms.unmerged-0011223344556688", achievements({9}), 2}};
  auto with = [&earlier](std::vector<Copy> more) {
    more.insert(more.begin(), earlier.begin(), earlier.end());
    return more;
  };
  const Row rows[] = {
      {"none kept aside by this version", earlier, 800, {1, 2, 3}, {}},
      {"this version's copy kept aside stands",
       with({{"save59.rms.unmerged", settings(160, {4}), 0}}),
       950,
       {1, 2, 3, 4},
       {}},
      {"a copy the reader refuses", with({{refused, {1, 2, 3}, 0}}), 800, {1, 2, 3}, {refused}},
      {"this version's copy is one the reader refuses",
       with({{"save59.rms.unmerged", {1, 2, 3}, 0}}),
       -1,
       {},
       {"save59.rms.unmerged-00112233445566aa", "save59.rms.unmerged-00112233445566bb",
        "save59.rms.unmerged-00112233445566cc"}},
  };
  const std::vector<std::string> others = {"save59.rms.unmerged-notours",
                                           "notes.txt.unmerged-0011223344556677"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& file : std::filesystem::directory_iterator(host_.documents()))
      if (file.path().filename().string().find(".unmerged") != std::string::npos)
        std::filesystem::remove(file.path());
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const Copy& copy : row.copies) {
      WriteAll(Doc(copy.name), copy.bytes);
      std::filesystem::last_write_time(Doc(copy.name), now - std::chrono::hours(copy.hoursAgo));
    }
    for (const std::string& name : others) WriteAll(Doc(name), {1});
    const std::string copies =
        "save59.rms: the " +
        std::to_string(
            std::count_if(row.copies.begin(), row.copies.end(),
                          [](const Copy& c) { return c.name.rfind("save59.rms.unmerged-", 0) == 0; })) +
        " copies kept aside beside its one are ";
    host::CaptureLog log;
    Rms::LoadSettings(59);
    if (row.batteries >= 0) {
      savefile::Settings one;
      std::string error;
      ASSERT_TRUE(savefile::DecodeSettings(ReadAll(Doc("save59.rms.unmerged")), one, error)) << error;
      EXPECT_EQ(one.batteries, row.batteries);
      std::vector<ExampleGame::PurchaseKey> keys;
      for (const ExampleGame::CreditedPurchase& p : one.credited) keys.push_back(p.key);
      std::vector<ExampleGame::PurchaseKey> expected;
      for (int n : row.purchases) expected.push_back(Key(n));
      std::sort(keys.begin(), keys.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(keys, expected);
      EXPECT_TRUE(log.Contains(copies + "gathered into " + Doc("save59.rms.unmerged"))) << log.text();
    } else {
      EXPECT_EQ(ReadAll(Doc("save59.rms.unmerged")), (host::Bytes{1, 2, 3})) << "written over";
      EXPECT_TRUE(log.Contains(copies + "none of them gathered (0 removed)")) << log.text();
    }
    EXPECT_EQ(ReadAll(Doc("achieve.rms.unmerged")), achievements({4, 9}));
    for (const Copy& copy : row.copies) {
      if (copy.name == "save59.rms.unmerged") continue;
      const bool stays = std::find(row.stay.begin(), row.stay.end(), copy.name) != row.stay.end();
      EXPECT_EQ(std::filesystem::exists(Doc(copy.name)), stays) << copy.name;
    }
    for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(Doc(name))) << name;
  }
}

// A file another program wrote that cannot be read now is not written over by a save.
TEST_F(SaveFiles, AFileReplacedByOneThatCannotBeReadNowIsNotWrittenOver) {
  game()->batteries = 10;
  ASSERT_TRUE(Rms::SaveSettings(59));
  const host::Bytes theirs = savefile::EncodeSettings(savefile::Settings{});
  std::filesystem::remove(Doc("save59.rms"));
  WriteAll(Doc("save59.rms"), theirs);
  std::filesystem::permissions(Doc("save59.rms"), std::filesystem::perms::none);
  game()->batteries = 20;
  {
    testsupport::PermissionsBind bind;
    ASSERT_TRUE(bind.binds());
    EXPECT_FALSE(Rms::SaveSettings(59));
  }
  std::filesystem::permissions(Doc("save59.rms"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadAll(Doc("save59.rms")), theirs);
  EXPECT_TRUE(Rms::ProgressNotKept()) << "the player is not told that the save was not written";
  // Readable again: the next save merges it and is written, and saving goes on.
  ASSERT_TRUE(Rms::SaveSettings(59)) << "one failed read stopped the file's saves for the run";
  savefile::Settings s;
  std::string error;
  ASSERT_TRUE(savefile::DecodeSettings(ReadAll(Doc("save59.rms")), s, error)) << error;
  EXPECT_EQ(s.batteries, 20);
  EXPECT_FALSE(Rms::ProgressNotKept());
  game()->batteries = 30;
  ASSERT_TRUE(Rms::SaveSettings(59));
}

// Two programs fill the last room of the ledger: the one whose save would leave a purchase out of the
// file (its own, or the one the other credited and its store has finished) writes nothing, keeps its
// purchase in memory for its store to deliver again, and the player is told that the progress is not
// kept. Which purchase a merge past the bound leaves out is the larger key's.
TEST_F(SaveFiles, APurchaseNoLedgerHasRoomForIsNeverMergedOutOfTheFile) {
  auto key = [](uint8_t first, uint32_t n) {
    ExampleGame::PurchaseKey k{};
    k[0] = first;
    for (int i = 0; i < 4; ++i) k[1 + i] = static_cast<uint8_t>(n >> (8 * i));
    return k;
  };
  savefile::Settings read;
  read.firstRun = false;
  for (int n = 0; n + 1 < savefile::kMaxCreditedPurchases; ++n)
    ASSERT_TRUE(savefile::AddCreditedPurchase(read.credited, key(0x10, static_cast<uint32_t>(n)), 1));
  read.batteries = 10 + static_cast<int32_t>(read.credited.size());
  const ExampleGame::PurchaseKey theirKey = key(0x80, 0);
  struct Row {
    const char* name;
    ExampleGame::PurchaseKey ours;
  };
  const Row rows[] = {{"this run's purchase is the one left out", key(0x90, 0)},
                      {"the other program's purchase is the one left out", key(0x70, 0)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host::ReleaseHoldsForTesting();
    WriteAll(Doc("save59.rms"), savefile::EncodeSettings(read));
    Rms::LoadSettings(59);
    ASSERT_EQ(game()->creditedPurchases.size(), read.credited.size());
    // The other program credits its pack in the last room and writes the file.
    savefile::Settings theirs = read;
    ASSERT_TRUE(savefile::AddCreditedPurchase(theirs.credited, theirKey, 150));
    theirs.batteries += 150;
    const host::Bytes theirFile = savefile::EncodeSettings(theirs);
    std::filesystem::remove(Doc("save59.rms"));
    WriteAll(Doc("save59.rms"), theirFile);
    // This run credits its own in the same room.
    ASSERT_TRUE(savefile::AddCreditedPurchase(game()->creditedPurchases, row.ours, 150));
    game()->batteries += 150;
    host::CaptureLog log;
    EXPECT_FALSE(Rms::SaveSettings(59)) << "a save that leaves a credited purchase out was written";
    EXPECT_EQ(ReadAll(Doc("save59.rms")), theirFile) << "the other program's purchase left the file";
    EXPECT_TRUE(savefile::HoldsPurchase(game()->creditedPurchases, row.ours))
        << "this run's purchase left memory: its store would not deliver it again";
    EXPECT_TRUE(log.Contains("purchases do not fit one file")) << log.text();
    EXPECT_TRUE(Rms::ProgressNotKept()) << "the player is not told";
  }
}

// What "theme.txt" says of the installed themes: a first launch deletes them only when the file is
// missing or its list does not name this version, never when it cannot be read (now, or it is no
// list of ours, which is set aside).
TEST_F(SaveFiles, TheThemeFileTellsAnotherVersionFromAFileThatCannotBeRead) {
  const std::string version = VUZ::Common::HardwareDevice::GetKorvaneGameVersion().toCharArray();
  using V = Rms::ThemeVersion;
  struct Case {
    const char* what;
    std::function<void()> make;
    bool exhausted;
    V expected;
    bool kept;  // the file is still there, as it was
  };
  const std::vector<Case> cases = {
      {"this version", [&] { Rms::SaveVersion((version + ";").c_str()); }, false, V::kFits, true},
      {"another version", [&] { Rms::SaveVersion("0.9;"); }, false, V::kDoesNotFit, true},
      {"no file", [&] { std::filesystem::remove_all(Doc("theme.txt")); }, false, V::kDoesNotFit, false},
      {"a folder in its place", [&] { std::filesystem::create_directory(Doc("theme.txt")); }, false,
       V::kUnknown, false},
      {"a length byte not that of its list",
       [&] {
         host::Bytes bytes = savefile::EncodeThemeText(version + ";");
         bytes[0] = 0;
         WriteAll(Doc("theme.txt"), bytes);
       },
       false, V::kUnknown, false},
      {"this version as part of another", [&] { Rms::SaveVersion(("1" + version + ";").c_str()); }, false,
       V::kDoesNotFit, true},
      {"this version, out of descriptors", [&] { Rms::SaveVersion((version + ";").c_str()); }, true,
       V::kUnknown, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Doc("theme.txt"));
    c.make();
    const auto bytes = c.kept ? ReadAll(Doc("theme.txt")) : std::vector<uint8_t>();
    V got;
    bool fits;
    {
      std::unique_ptr<testsupport::DescriptorsExhausted> none;
      if (c.exhausted) none = std::make_unique<testsupport::DescriptorsExhausted>();
      got = Rms::ThemeVersionOnFile();
      fits = Rms::GetVersionFromFile("theme.txt");
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(fits, c.expected == V::kFits) << c.what;
    if (c.kept) {
      EXPECT_EQ(ReadAll(Doc("theme.txt")), bytes) << c.what;
    }
  }
  // The folder and the list whose length byte is not its own were set aside as no lists of ours.
  EXPECT_TRUE(std::filesystem::is_directory(Doc("theme.txt.corrupt")));
  EXPECT_TRUE(std::filesystem::is_regular_file(Doc("theme.txt.corrupt.1")));
}

// A damaged "theme.txt" at a first launch (the launch count 0) says nothing of the installed theme:
// it is set aside, and theme 1 stays with every one of its files, in use.
TEST_F(SaveFiles, AFirstLaunchWithAThemeFileThatIsNoListOfOursKeepsTheThemeInUse) {
  const std::array<std::string, 4> packs = {"1_bg.bin", "1_effects.bin", "1_iphone_textures.bin",
                                            "1_slide.bin"};
  for (const std::string& name : packs) WriteAll(Doc(name), {1, 2, 3});
  const uint32_t crc = host::crypto::Crc32::Compute(host::Bytes{1, 2, 3});
  ASSERT_TRUE(ThemePacks::RecordPackChecked(1, {crc, crc, crc, crc}));
  app()->SetSkin(1);
  ASSERT_EQ(app()->GetSkin(), 1);
  WriteAll(Doc("saveUpdate.rms"), LeWriter().u8(0).u8(0).i32(0).i32(1).bytes);
  std::filesystem::create_directory(Doc("theme.txt"));
  // Read twice, as the loading screen may before the launch it counts is saved: the place the list
  // left says nothing either.
  Rms::LoadUpdate();
  Rms::LoadUpdate();
  EXPECT_EQ(app()->GetSkin(), 1);
  for (const std::string& name : packs) EXPECT_TRUE(std::filesystem::exists(Doc(name))) << name;
  EXPECT_TRUE(std::filesystem::exists(Doc("1_checked.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(Doc("theme.txt.corrupt")));
}

}  // namespace
}  // namespace gametest

namespace gametest {
namespace {

// The cloud mirror, with the game's rules: a copy that fails the file's checks never replaces the
// local file, and copies that both changed keep every purchase.
class CloudSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_.m_bLocalStorageOnly = false;
    storage_.SetCopyRules(Rms::CopyRules());
    PersistentStorage::SetGameLoopStorage(&storage_);
    host_.Start();
  }
  void TearDown() override {
    host_.Stop();
    PersistentStorage::SetGameLoopStorage(nullptr);
    host::ReleaseHoldsForTesting();
  }
  ExampleGame* game() const { return host_.game(); }
  std::string Doc(const std::string& name) const { return host_.documents() + "/" + name; }
  // The cloud's copy of a file, whichever version wrote its entry.
  static bool CloudCopy(const char* name, host::Bytes& out) {
    iCloudKeyValueStore::Copy copy;
    if (iCloudKeyValueStore().ReadCopy(name, copy, nullptr) != host::ReadOutcome::kRead ||
        copy.form == iCloudKeyValueStore::Form::kNotOurs)
      return false;
    out = copy.bytes;
    return true;
  }

  // Whether Documents holds a notice of copies that met that was not told.
  bool NoticeWaitsOnDisk() const {
    if (!std::filesystem::exists(Doc(savefile::kCopiesNoticeFile))) return false;
    savefile::CopiesNoticeOnFile onFile;
    std::string error;
    EXPECT_TRUE(savefile::DecodeCopiesNoticeOnFile(ReadAll(Doc(savefile::kCopiesNoticeFile)), onFile, error))
        << error;
    return !onFile.told;
  }

  // The host comes first: the storage reads its choice from the host's folders when it is made.
  testsupport::GameHost host_;
  PersistentStorage storage_;
};

TEST_F(CloudSaves, ACloudCopyOutOfRangeIsIgnoredAndAGoodOneReplacesTheLocalFile) {
  game()->batteries = 42;
  Rms::SaveSettings(59);
  const auto local = ReadAll(Doc("save59.rms"));

  // Copies another device wrote since.
  host::services::CloudKeyValueStore& cloud = host::services::CloudKeyValueStore::Default();
  auto bad = local;
  bad[1700] = 9;  // nine rows
  bad[1727] = 1;
  ASSERT_EQ(cloud.SetData("save59.rms", bad.data(), bad.size()), nullptr);
  game()->batteries = 5;
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 42);
  EXPECT_EQ(ReadAll(Doc("save59.rms")), local);

  auto good = local;
  good[1727] = 77;
  ASSERT_EQ(cloud.SetData("save59.rms", good.data(), good.size()), nullptr);
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 77);
  EXPECT_EQ(ReadAll(Doc("save59.rms")), good);
}

TEST_F(CloudSaves, ADamagedLocalFileWithNoCloudCopyIsLoggedOnceWithItsReason) {
  // The cloud holds no copy of the settings; the local file is cut short.
  storage_.m_bLocalStorageOnly = true;
  game()->batteries = 42;
  Rms::SaveSettings(59);
  auto bytes = ReadAll(Doc("save59.rms"));
  bytes.resize(1000);
  WriteAll(Doc("save59.rms"), bytes);
  storage_.m_bLocalStorageOnly = false;
  host::Bytes none;
  ASSERT_FALSE(CloudCopy("save59.rms", none)) << "the test needs a cloud with no copy";
  host::CaptureLog log;
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 42);
  EXPECT_FALSE(log.Contains("cloud copy")) << log.text();
  int lines = 0;
  for (const auto& line : log.lines())
    lines += line.message.find("save59.rms ignored") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1) << log.text();
  EXPECT_TRUE(log.Contains("settings file too short")) << log.text();
}

// With the cloud chosen and no copy of the settings there yet, a start that cannot read them mirrors
// nothing: not the defaults its saves would write (they are not written either).
TEST_F(CloudSaves, TheDefaultsOfAFileThatCannotBeReadNowAreNeverMirrored) {
  // The settings a run before this one left, with no copy in the cloud.
  savefile::Settings settings;
  settings.batteries = 500;
  const auto local = savefile::EncodeSettings(settings);
  WriteAll(Doc("save59.rms"), local);
  ASSERT_EQ(host::services::CloudKeyValueStore::Default().RemoveValue("save59.rms"), nullptr);
  game()->batteries = 10;
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    Rms::LoadSettings(59);
  }
  Rms::SaveSettings(59);
  host::Bytes copy;
  EXPECT_FALSE(CloudCopy("save59.rms", copy));
  EXPECT_EQ(ReadAll(Doc("save59.rms")), local);
  // Read again, it is mirrored with the player's values.
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 500);
  Rms::SaveSettings(59);
  ASSERT_TRUE(CloudCopy("save59.rms", copy));
  EXPECT_EQ(copy, ReadAll(Doc("save59.rms")));
}

// A save stands once its file is written, whatever its mirror does: a read later in the same run
// (the loading screen reads the saves again) keeps it, and the next save mirrors it.
TEST_F(CloudSaves, ASaveStandsWhateverItsMirrorDoes) {
  host::services::CloudKeyValueStore& cloud = host::services::CloudKeyValueStore::Default();
  const std::string entry = cloud.folder() + "/save59.rms" + host::services::CloudKeyValueStore::kEntrySuffix;
  game()->batteries = 10;
  ASSERT_TRUE(Rms::SaveSettings(59));
  const auto older = ReadAll(Doc("save59.rms"));

  game()->batteries = 160;
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write,
                                        [&entry](const std::string& path) { return path == entry; });
  EXPECT_TRUE(Rms::SaveSettings(59));
  game()->batteries = 0;
  Rms::LoadSettings(59);
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  EXPECT_EQ(game()->batteries, 160) << "the older cloud copy took the save's place";
  host::Bytes copy;
  ASSERT_TRUE(CloudCopy("save59.rms", copy));
  EXPECT_EQ(copy, older);
  ASSERT_TRUE(Rms::SaveSettings(59));
  ASSERT_TRUE(CloudCopy("save59.rms", copy));
  EXPECT_EQ(copy, ReadAll(Doc("save59.rms")));
}

// Copies of the settings that both changed since the last sync (two devices bought at once) keep
// the newer progress and every purchase of either, once; the ad removal paid on either is paid.
TEST_F(CloudSaves, CopiesThatBothChangedKeepEveryPurchaseOfEither) {
  ExampleGame::PurchaseKey here{};
  here.fill(7);
  ExampleGame::PurchaseKey there{};
  there.fill(8);
  GameApp::Instance()->appType = GameApp::APP_TYPE_PAID;
  game()->batteries = 160;
  game()->creditedPurchases = {{here, 150}};
  game()->bestRecords[0].bestScore = 1;
  storage_.m_bLocalStorageOnly = true;
  ASSERT_TRUE(Rms::SaveSettings(59));
  storage_.m_bLocalStorageOnly = false;
  // The other device's copies, written later.
  savefile::Settings other;
  other.firstRun = false;
  other.batteries = 160;
  other.credited = {{there, 150}};
  other.best[0].bestScore = 5000;
  const host::Bytes settings = savefile::EncodeSettings(other);
  const host::Bytes free = savefile::EncodePurchase(GameApp::APP_TYPE_FREE);
  host::services::CloudKeyValueStore& cloud = host::services::CloudKeyValueStore::Default();
  for (const char* name : {"save59.rms", "saveUpdateV121.rms"})
    std::filesystem::last_write_time(Doc(name),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(cloud.SetData("save59.rms", settings.data(), settings.size()), nullptr);
  ASSERT_EQ(cloud.SetData("saveUpdateV121.rms", free.data(), free.size()), nullptr);

  GameApp::Instance()->appType = GameApp::APP_TYPE_FREE;
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 310);
  EXPECT_EQ(game()->creditedPurchases,
            (std::vector<ExampleGame::CreditedPurchase>{{there, 150}, {here, 150}}));
  EXPECT_EQ(game()->bestRecords[0].bestScore, 5000) << "the newer progress";
  EXPECT_EQ(GameApp::Instance()->appType, GameApp::APP_TYPE_PAID);
  host::Bytes copy;
  ASSERT_TRUE(CloudCopy("save59.rms", copy));
  EXPECT_EQ(copy, ReadAll(Doc("save59.rms"))) << "the merge is mirrored";
  // Read again, nothing is added twice.
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 310);
}

// Two ledgers of 43,000 purchases, 42,000 of them on both sides, do not fit one settings file: they
// still end as one copy, here and in the cloud, with the purchases of the smallest keys: every one of
// the cloud's copy and as many of the local file's (its own have the larger keys) as the file has room
// for, each with its batteries; the rest are neither named nor counted. The local count went down: the
// local copy is kept beside the local file (one line names it), the player is to be told, from what
// count to what, once, and the run's saves mirror the one copy.
TEST_F(CloudSaves, LedgersThatDoNotFitOneSettingsFileEndInOneSharedCopy) {
  auto key = [](uint8_t group, int n) {
    ExampleGame::PurchaseKey k{};
    k[0] = group;
    for (int i = 0; i < 4; ++i) k[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(n >> (8 * (3 - i)));
    return k;
  };
  auto ledger = [&key](uint8_t own, int32_t each) {
    savefile::Settings s;
    s.firstRun = false;
    s.batteries = 10 + 42000 + 1000 * each;
    for (int n = 0; n < 42000; ++n) s.credited.push_back({key(0x10, n), 1});
    for (int n = 0; n < 1000; ++n) s.credited.push_back({key(own, n), each});
    return savefile::EncodeSettings(s);
  };
  const host::Bytes here = ledger(0x30, 150);
  const host::Bytes there = ledger(0x20, 1);
  WriteAll(Doc("save59.rms"), here);
  std::filesystem::last_write_time(Doc("save59.rms"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  host::services::CloudKeyValueStore& cloud = host::services::CloudKeyValueStore::Default();
  ASSERT_EQ(cloud.SetData("save59.rms", there.data(), there.size()), nullptr);
  host::CaptureLog log;
  Rms::LoadSettings(59);
  constexpr int kAdded = savefile::kMaxCreditedPurchases - 43000;
  constexpr int32_t kBefore = 10 + 42000 + 150 * 1000;
  constexpr int32_t kAfter = 10 + 43000 + 150 * kAdded;
  EXPECT_EQ(game()->creditedPurchases.size(), static_cast<size_t>(savefile::kMaxCreditedPurchases));
  EXPECT_EQ(game()->batteries, kAfter);
  savefile::Settings newer;
  std::string error;
  ASSERT_TRUE(savefile::DecodeSettings(there, newer, error)) << error;
  EXPECT_TRUE(std::equal(newer.credited.begin(), newer.credited.end(), game()->creditedPurchases.begin()))
      << "the cloud copy's 43,000 purchases do not stand";
  EXPECT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kShortOfRoom, kBefore, kAfter}));
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{}) << "told twice";
  ASSERT_TRUE(Rms::SaveSettings(59));
  host::Bytes copy;
  ASSERT_TRUE(CloudCopy("save59.rms", copy));
  EXPECT_EQ(copy, ReadAll(Doc("save59.rms"))) << "the copy that stands is not shared";
  const std::string kept = Doc("save59.rms") + PersistentStorage::kUnmergedSuffix;
  EXPECT_EQ(ReadAll(kept), here);
  EXPECT_TRUE(
      log.Contains("382 purchases of the older copy (57300 batteries) do not fit one settings file "
                   "together and are not credited"))
      << log.text();
  EXPECT_TRUE(log.Contains("that copy is kept as " + kept)) << log.text();

  // A second meeting past the bound (another device's ledger, with 1,000 purchases of its own) keeps
  // another copy aside: the copy kept before is not written over, and every purchase of each copy kept
  // aside is still on this device (the two do not fit one file: the later is kept beside the first).
  const host::Bytes third = ledger(0x40, 2);
  ASSERT_EQ(cloud.SetData("save59.rms", third.data(), third.size()), nullptr);
  Rms::LoadSettings(59);
  EXPECT_EQ(ReadAll(kept), here) << "the copy kept aside before was written over";
  std::set<ExampleGame::PurchaseKey> onDevice;
  size_t files = 0;
  for (const auto& file : std::filesystem::directory_iterator(host_.documents())) {
    const std::string name = file.path().filename().string();
    if (name != "save59.rms" && name.rfind("save59.rms.unmerged", 0) != 0) continue;
    ++files;
    savefile::Settings s;
    ASSERT_TRUE(savefile::DecodeSettings(ReadAll(file.path().string()), s, error)) << name << ": " << error;
    for (const ExampleGame::CreditedPurchase& p : s.credited) onDevice.insert(p.key);
  }
  EXPECT_EQ(files, 3u) << "the save, the copy kept aside and the one kept beside it";
  for (const host::Bytes& copy : {here, there, third}) {
    savefile::Settings s;
    ASSERT_TRUE(savefile::DecodeSettings(copy, s, error)) << error;
    size_t lost = 0;
    for (const ExampleGame::CreditedPurchase& p : s.credited) lost += onDevice.count(p.key) == 0;
    EXPECT_EQ(lost, 0u) << "purchases of a copy that met are gone from this device";
  }
}

// A ledger at its bound (43,618 purchases) meets another device's copy that holds every one of them and
// two purchases more, of keys past them: the two do not fit, and are left out, kept in the copy set
// aside. This device's count does not go down (the two were never counted here), yet the player is told,
// once, that purchases were left out and kept on this device.
TEST_F(CloudSaves, PurchasesAMeetingLeftOutAreToldThoughTheCountDidNotGoDown) {
  auto key = [](uint8_t group, int n) {
    ExampleGame::PurchaseKey k{};
    k[0] = group;
    for (int i = 0; i < 4; ++i) k[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(n >> (8 * (3 - i)));
    return k;
  };
  savefile::Settings full;
  full.firstRun = false;
  for (int n = 0; n < savefile::kMaxCreditedPurchases; ++n) full.credited.push_back({key(0x10, n), 1});
  full.batteries = 10 + savefile::kMaxCreditedPurchases;
  savefile::Settings more = full;
  for (int n = 0; n < 2; ++n) more.credited.push_back({key(0x20, n), 150});
  more.batteries += 300;
  const host::Bytes here = savefile::EncodeSettings(full);
  ASSERT_FALSE(here.empty());
  WriteAll(Doc("save59.rms"), here);
  std::filesystem::last_write_time(Doc("save59.rms"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // The other device's copy: more than one settings file holds (its own writer would not write it).
  host::Bytes there = here;
  std::string why;
  {
    savefile::Settings fitting = full;
    fitting.credited.resize(savefile::kMaxCreditedPurchases - 2);
    for (int n = 0; n < 2; ++n) fitting.credited.push_back({key(0x20, n), 150});
    fitting.batteries = full.batteries - 2 + 300;
    there = savefile::EncodeSettings(fitting, &why);
    ASSERT_FALSE(there.empty()) << why;
  }
  host::services::CloudKeyValueStore& cloud = host::services::CloudKeyValueStore::Default();
  ASSERT_EQ(cloud.SetData("save59.rms", there.data(), there.size()), nullptr);
  host::CaptureLog log;
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->creditedPurchases.size(), static_cast<size_t>(savefile::kMaxCreditedPurchases));
  const savefile::CopiesNotice told = copiesnotice::Take();
  EXPECT_EQ(told.kind, savefile::kShortOfRoom) << "the purchases left out are not told\n" << log.text();
  EXPECT_GE(told.after, told.before) << "the count went down: the case shows nothing";
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{}) << "told twice";
  bool keptAside = false;
  for (const auto& file : std::filesystem::directory_iterator(host_.documents()))
    keptAside = keptAside || file.path().filename().string().rfind("save59.rms.unmerged", 0) == 0;
  EXPECT_TRUE(keptAside) << "nothing was kept aside";
}

// Settings of a battery count and purchases of 150 batteries each, by their keys' numbers.
host::Bytes OwnedSettings(int32_t batteries, std::vector<int> keys) {
  savefile::Settings s;
  s.batteries = batteries;
  s.firstRun = false;
  for (int n : keys) s.credited.push_back({Key(n), 150});
  return savefile::EncodeSettings(s);
}

// A run killed while it held another program's save (its write had taken that save out of its place)
// left it beside the file, a copy to be met: the next start's read of the save merges it by the save's
// own rule, so that the run goes on with the purchase it holds, and the copy is gone once the merge
// stands. The start's sweep of leftovers takes none of it.
TEST_F(SaveFiles, ASaveLeftToBeMetByAKilledRunIsMergedAtTheNextStartsRead) {
  game()->batteries = 10;
  game()->creditedPurchases.clear();
  ASSERT_TRUE(Rms::SaveSettings(59));
  const std::string left = Doc(".save59.rms" + std::string(host::kCopyToMeetMark) + "0-0-Ab12Cd");
  WriteAll(left, OwnedSettings(160, {1}));
  // The next start.
  host::PlayerFile::ForgetShared();
  EXPECT_EQ(host::RemoveLeftoverTemporaries(host_.documents(), &Rms::IsStoreFile), 0);
  game()->batteries = 0;
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 160) << "the purchase in the copy left to be met is not the run's";
  EXPECT_EQ(game()->creditedPurchases.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(left)) << "the copy met is still there";
  savefile::Settings onDisk;
  std::string error;
  ASSERT_TRUE(savefile::DecodeSettings(ReadAll(Doc("save59.rms")), onDisk, error)) << error;
  EXPECT_EQ(onDisk.batteries, 160);
}

// Another device went on from this one's copy (the copy last synced) and spent batteries: its copy,
// made on top of this one's, stands with its count, and the player is to be told the count went from
// 500 to 200. The notice is on disk before the menu: a start that ends first (a new run here) leaves it,
// the next menu takes it whole, once, and Documents says it was told.
TEST_F(CloudSaves, ACountThatWentDownAtALoadIsToldAtTheNextMenuOnceWhateverStartReachesIt) {
  game()->batteries = 500;
  game()->creditedPurchases = {{Key(1), 150}};
  ASSERT_TRUE(Rms::SaveSettings(59));
  // The other device's copy, made on top of the one synced: one purchase more, batteries spent.
  host::services::CloudKeyValueStore& cloud = host::services::CloudKeyValueStore::Default();
  ASSERT_EQ(cloud.SetValue("save59.rms", iCloudKeyValueStore::EntryOf(OwnedSettings(200, {1, 2}), 40)),
            nullptr);
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 200) << "the newer copy's count does not stand";
  EXPECT_EQ(game()->creditedPurchases.size(), 2u);
  savefile::CopiesNoticeOnFile waiting;
  std::string error;
  ASSERT_TRUE(savefile::DecodeCopiesNoticeOnFile(ReadAll(Doc(savefile::kCopiesNoticeFile)), waiting, error))
      << error;
  EXPECT_EQ(waiting.notice, (savefile::CopiesNotice{savefile::kCountFollowsNewer, 500, 200}));
  EXPECT_FALSE(waiting.told);
  EXPECT_FALSE(std::filesystem::exists(Doc("save59.rms.unmerged"))) << "nothing was lost to keep aside";

  // The start ends before its menu; the next one's menu tells it.
  Rms::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kCountFollowsNewer, 500, 200}));
  EXPECT_FALSE(NoticeWaitsOnDisk());
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{}) << "told twice in a run";
  Rms::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{}) << "told again at a later start";
}

// A backup of the settings put back over the local file (it holds every purchase of the copy synced,
// and fewer batteries) is no game made on top of the copy synced: the two join, and the batteries
// earned since the backup stay. Nothing went down: the player is told nothing.
TEST_F(CloudSaves, ABackupPutBackIsNoGameMadeOnTopOfTheCopySynced) {
  game()->batteries = 200;
  game()->creditedPurchases = {{Key(1), 150}};
  ASSERT_TRUE(Rms::SaveSettings(59));
  const host::Bytes backup = ReadAll(Doc("save59.rms"));
  game()->batteries = 500;
  ASSERT_TRUE(Rms::SaveSettings(59));
  WriteAll(Doc("save59.rms"), backup);
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 500) << "the batteries earned since the backup are gone";
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{});
}

// What one meeting, or several before the menu, tells: a settings count that went down (the kind kept
// aside with it says why; none: the newer copy stands with its count), nothing when it did not and
// nothing was kept aside, a copy of another file kept aside because no merge could be made, and
// purchases a meeting left out for want of room (kept aside) whatever the count did. Meetings before the
// menu make one notice: from the first count to the last, saying a copy was kept aside when one was.
TEST_F(CloudSaves, EachMeetingTellsWhatItTookOfThisDevice) {
  struct Meeting {
    const char* name;
    host::Bytes own;
    host::Bytes stands;
    int keptAside;  // -1: none
  };
  struct Row {
    const char* what;
    std::vector<Meeting> meetings;
    savefile::CopiesNotice told;
  };
  savefile::Achievement records[savefile::kAchievementRecords];
  const host::Bytes achievements = savefile::EncodeAchievements(records);
  const Row rows[] = {
      {"the newer copy's count",
       {{"save59.rms", OwnedSettings(500, {1}), OwnedSettings(300, {1, 2}), -1}},
       {savefile::kCountFollowsNewer, 500, 300}},
      {"purchases past the file's room",
       {{"save59.rms", OwnedSettings(500, {1}), OwnedSettings(300, {2}), savefile::kShortOfRoom}},
       {savefile::kShortOfRoom, 500, 300}},
      {"no merge, the newer whole",
       {{"save59.rms", OwnedSettings(500, {}), OwnedSettings(20, {}), savefile::kNotMerged}},
       {savefile::kNotMerged, 500, 20}},
      {"a count that went up", {{"save59.rms", OwnedSettings(300, {}), OwnedSettings(500, {}), -1}}, {}},
      {"purchases past the room, the count up",
       {{"save59.rms", OwnedSettings(300, {1}), OwnedSettings(500, {2}), savefile::kShortOfRoom}},
       {savefile::kShortOfRoom, 300, 500}},
      {"purchases past the room, the count the same",
       {{"save59.rms", OwnedSettings(300, {1}), OwnedSettings(300, {1}), savefile::kShortOfRoom}},
       {savefile::kShortOfRoom, 300, 300}},
      {"the newer's count, then purchases left out",
       {{"save59.rms", OwnedSettings(500, {1}), OwnedSettings(300, {1, 2}), -1},
        {"save59.rms", OwnedSettings(300, {1, 2}), OwnedSettings(400, {1, 2}), savefile::kShortOfRoom}},
       {savefile::kShortOfRoom, 500, 400}},
      {"purchases left out, then the newer's count",
       {{"save59.rms", OwnedSettings(300, {1}), OwnedSettings(300, {1}), savefile::kShortOfRoom},
        {"save59.rms", OwnedSettings(300, {1}), OwnedSettings(250, {1, 3}), -1}},
       {savefile::kShortOfRoom, 300, 250}},
      {"another file's copy kept aside unmerged",
       {{"achieve.rms", achievements, achievements, savefile::kNotMerged}},
       {savefile::kNotMerged, -1, -1}},
      {"the settings kept aside unmerged, the count the same",
       {{"save59.rms", OwnedSettings(300, {}), OwnedSettings(300, {}), savefile::kNotMerged}},
       {savefile::kNotMerged, -1, -1}},
      {"two meetings",
       {{"save59.rms", OwnedSettings(500, {1}), OwnedSettings(300, {1, 2}), -1},
        {"save59.rms", OwnedSettings(300, {1, 2}), OwnedSettings(200, {3}), savefile::kShortOfRoom}},
       {savefile::kShortOfRoom, 500, 200}},
      {"a copy kept aside, then the newer's count",
       {{"save59.rms", OwnedSettings(500, {1}), OwnedSettings(300, {2}), savefile::kShortOfRoom},
        {"save59.rms", OwnedSettings(300, {2}), OwnedSettings(250, {2, 3}), -1}},
       {savefile::kShortOfRoom, 500, 250}},
      {"the count's notice says more than another file's",
       {{"save59.rms", OwnedSettings(500, {1}), OwnedSettings(300, {1, 2}), -1},
        {"achieve.rms", achievements, achievements, savefile::kNotMerged}},
       {savefile::kCountFollowsNewer, 500, 300}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(Doc(savefile::kCopiesNoticeFile));
    copiesnotice::ForgetRun();
    for (const Meeting& m : row.meetings) {
      if (m.keptAside >= 0) copiesnotice::NoteKeptAside(m.name, m.keptAside);
      copiesnotice::NoteMet(m.name, m.own, m.stands);
    }
    copiesnotice::ForgetRun();  // told at the next start's menu
    EXPECT_EQ(copiesnotice::Take(), row.told);
    EXPECT_FALSE(NoticeWaitsOnDisk());
  }
}

// A notice file that is not what its writer writes is set aside and tells nothing; the writer writes
// no notice its reader would refuse, and every one it writes reads back, up to the largest counts.
TEST_F(CloudSaves, ANoticeFileOfAnotherFormIsSetAsideAndTellsNothing) {
  for (const savefile::CopiesNotice& written :
       {savefile::CopiesNotice{savefile::kShortOfRoom, ExampleGame::MAX_BATTERIES, 0},
        savefile::CopiesNotice{savefile::kCountFollowsNewer, 1, ExampleGame::MAX_BATTERIES},
        savefile::CopiesNotice{savefile::kNotMerged, -1, -1}}) {
    const host::Bytes bytes = savefile::EncodeCopiesNotice(written);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(savefile::kCopiesNoticeSize));
    savefile::CopiesNotice read;
    std::string error;
    ASSERT_TRUE(savefile::DecodeCopiesNotice(bytes, read, error)) << error;
    EXPECT_EQ(read, written);
  }
  // As this version keeps it: with its identity and whether it was told. An earlier version's file, the
  // notice alone, still reads (of no identity, not told).
  for (const savefile::CopiesNoticeOnFile& written :
       {savefile::CopiesNoticeOnFile{{savefile::kShortOfRoom, ExampleGame::MAX_BATTERIES, 0}, ~0ull, true},
        savefile::CopiesNoticeOnFile{{savefile::kNotMerged, -1, -1}, 1, false}}) {
    const host::Bytes bytes = savefile::EncodeCopiesNoticeOnFile(written);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(savefile::kCopiesNoticeFileSize));
    savefile::CopiesNoticeOnFile read;
    std::string error;
    ASSERT_TRUE(savefile::DecodeCopiesNoticeOnFile(bytes, read, error)) << error;
    EXPECT_EQ(read, written);
    ASSERT_TRUE(savefile::DecodeCopiesNoticeOnFile(savefile::EncodeCopiesNotice(written.notice), read, error))
        << error;
    EXPECT_EQ(read, (savefile::CopiesNoticeOnFile{written.notice, 0, false}));
  }
  EXPECT_TRUE(savefile::EncodeCopiesNoticeOnFile({{savefile::kShortOfRoom, 5, 1}, 0, false}).empty())
      << "a notice of no identity";
  host::Bytes toldTwice = savefile::EncodeCopiesNoticeOnFile({{savefile::kShortOfRoom, 5, 1}, 7, true});
  toldTwice.back() = 2;
  std::string why;
  savefile::CopiesNoticeOnFile read;
  EXPECT_FALSE(savefile::DecodeCopiesNoticeOnFile(toldTwice, read, why)) << "told neither 0 nor 1";
  // The record of notices told: up to its bound, each identity once, none 0.
  std::vector<uint64_t> most;
  for (int i = 1; i <= savefile::kMaxToldNotices; ++i) most.push_back(~0ull - static_cast<uint64_t>(i));
  const host::Bytes record = savefile::EncodeCopiesTold(most);
  ASSERT_EQ(record.size(), static_cast<size_t>(savefile::kMaxCopiesToldSize));
  std::vector<uint64_t> told;
  ASSERT_TRUE(savefile::DecodeCopiesTold(record, told, why)) << why;
  EXPECT_EQ(told, most);
  most.push_back(3);
  EXPECT_TRUE(savefile::EncodeCopiesTold(most).empty()) << "past its bound";
  EXPECT_TRUE(savefile::EncodeCopiesTold({4, 4}).empty()) << "an identity twice";
  EXPECT_TRUE(savefile::EncodeCopiesTold({0}).empty()) << "an identity of 0";
  for (const host::Bytes& refused : {host::Bytes{}, host::Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0},
                                     host::Bytes{1, 5, 0, 0, 0, 0, 0, 0, 0, 9}, host::Bytes{33}})
    EXPECT_FALSE(savefile::DecodeCopiesTold(refused, told, why)) << refused.size();

  WriteAll(Doc(savefile::kCopiesNoticeFile), {3, 1, 2});
  host::CaptureLog log;
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{});
  EXPECT_TRUE(std::filesystem::exists(Doc(savefile::kCopiesNoticeFile) + ".corrupt")) << log.text();
  EXPECT_TRUE(log.Contains("copies notice of another size")) << log.text();
  for (const savefile::CopiesNotice& refused :
       {savefile::CopiesNotice{1, -1, -1}, savefile::CopiesNotice{3, 5, -1},
        savefile::CopiesNotice{3, -2, -2}})
    EXPECT_TRUE(savefile::EncodeCopiesNotice(refused).empty()) << refused.kind << " " << refused.before;
}

// A notice is told once: at its telling it is marked so in its own file and its identity is added to
// the record of notices told, each a file of its own, so that either one put back from a backup (in
// place as `cp` puts it, with its times as `cp -p` does, or renamed into place) still says it was told,
// at this start's next meeting and at a later start. Only both put back, the folder as it stood before
// the telling, tell it again.
TEST_F(CloudSaves, ANoticeIsToldOnceWhicheverOfItsFilesABackupPutsBack) {
  const std::string notice = Doc(savefile::kCopiesNoticeFile);
  const std::string told = Doc(savefile::kCopiesToldFile);
  enum Way { kInPlace, kWithItsTimes, kRenamed };
  auto putBack = [](const std::string& path, const std::string& backup, Way way) {
    switch (way) {
      case kInPlace:
        std::filesystem::copy_file(backup, path, std::filesystem::copy_options::overwrite_existing);
        break;
      case kWithItsTimes:
        std::filesystem::copy_file(backup, path, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(backup));
        break;
      case kRenamed:
        std::filesystem::copy_file(backup, path + ".back");
        std::filesystem::rename(path + ".back", path);
        break;
    }
  };
  struct Row {
    const char* what;
    bool noticeBack;
    bool toldBack;
    Way way;
    bool toldAgain;
  };
  const Row rows[] = {
      {"the notice put back in place", true, false, kInPlace, false},
      {"the notice put back with its times", true, false, kWithItsTimes, false},
      {"the notice renamed into place", true, false, kRenamed, false},
      {"the record of notices told put back in place", false, true, kInPlace, false},
      {"the record of notices told renamed into place", false, true, kRenamed, false},
      {"both put back: the folder before the telling", true, true, kWithItsTimes, true},
  };
  const savefile::CopiesNotice second{savefile::kCountFollowsNewer, 400, 250};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& path : {notice, told, notice + ".backup", told + ".backup"})
      std::filesystem::remove(path);
    copiesnotice::ForgetRun();
    // A notice told before, so that a record of notices told stands; then the notice of a later meeting.
    copiesnotice::NoteMet("save59.rms", OwnedSettings(500, {}), OwnedSettings(450, {}));
    ASSERT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kCountFollowsNewer, 500, 450}));
    copiesnotice::NoteMet("save59.rms", OwnedSettings(400, {}), OwnedSettings(250, {}));
    std::filesystem::copy_file(notice, notice + ".backup");
    std::filesystem::copy_file(told, told + ".backup");
    copiesnotice::ForgetRun();  // the next start tells it
    ASSERT_EQ(copiesnotice::Take(), second);
    if (row.noticeBack) putBack(notice, notice + ".backup", row.way);
    if (row.toldBack) putBack(told, told + ".backup", row.way);
    // Put back while this run goes on: its next meeting writes its own notice, and tells nothing twice.
    copiesnotice::NoteMet("save59.rms", OwnedSettings(300, {}), OwnedSettings(120, {}));
    EXPECT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kCountFollowsNewer, 300, 120}));
    // Put back again while the program was stopped: the next start's menu.
    if (row.noticeBack) putBack(notice, notice + ".backup", row.way);
    if (row.toldBack) putBack(told, told + ".backup", row.way);
    copiesnotice::ForgetRun();
    EXPECT_EQ(copiesnotice::Take(), row.toldAgain ? second : savefile::CopiesNotice{});
    copiesnotice::ForgetRun();
    EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{}) << "told again at a later start";
  }
}

// The record of notices told holds the latest 32: after 40 notices told, the file of one told among the
// latest (the 31st), put back from a backup taken before its telling, still does not tell it again. A
// record that grew past its bound would be written as nothing, and such a notice would wait again.
TEST_F(CloudSaves, TheRecordOfNoticesToldKeepsTheLatestPastItsBound) {
  const std::string notice = Doc(savefile::kCopiesNoticeFile);
  for (int32_t n = 0; n < 40; ++n) {
    copiesnotice::NoteMet("save59.rms", OwnedSettings(1000 - n, {}), OwnedSettings(900 - n, {}));
    if (n == 30) std::filesystem::copy_file(notice, notice + ".backup");
    ASSERT_EQ(copiesnotice::Take(),
              (savefile::CopiesNotice{savefile::kCountFollowsNewer, 1000 - n, 900 - n}));
  }
  std::vector<uint64_t> told;
  std::string why;
  EXPECT_TRUE(savefile::DecodeCopiesTold(ReadAll(Doc(savefile::kCopiesToldFile)), told, why))
      << "the record of notices told: " << why;
  EXPECT_EQ(told.size(), static_cast<size_t>(savefile::kMaxToldNotices));
  std::filesystem::copy_file(notice + ".backup", notice, std::filesystem::copy_options::overwrite_existing);
  copiesnotice::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{}) << "told again";
}

// The notice's files are written by the one rule of the player's files: another program's notice that
// waits, found in place of the one this run told, is not written over by this run's next notice; the
// two become one, told once, from the count before the first to the count after the last. A notice file
// that cannot be read now is not written over either.
TEST_F(CloudSaves, AnotherProgramsNoticeIsNeverWrittenOver) {
  const std::string notice = Doc(savefile::kCopiesNoticeFile);
  copiesnotice::NoteMet("save59.rms", OwnedSettings(900, {}), OwnedSettings(800, {}));
  ASSERT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kCountFollowsNewer, 900, 800}));
  // Another program (the folder's lock removed) meets copies and keeps its notice.
  WriteAll(notice + ".another",
           savefile::EncodeCopiesNoticeOnFile({{savefile::kShortOfRoom, 700, 600}, 0x5eed, false}));
  std::filesystem::rename(notice + ".another", notice);
  copiesnotice::NoteMet("save59.rms", OwnedSettings(600, {}), OwnedSettings(500, {}));
  copiesnotice::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kShortOfRoom, 700, 500}));
  copiesnotice::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), savefile::CopiesNotice{});

  // A notice file that cannot be read now: this run tells its own notice from memory, and leaves the file.
  const host::Bytes theirs =
      savefile::EncodeCopiesNoticeOnFile({{savefile::kShortOfRoom, 300, 200}, 0x5eee, false});
  WriteAll(notice, theirs);
  ASSERT_EQ(chmod(notice.c_str(), 0), 0);
  {
    testsupport::PermissionsBind bind;
    ASSERT_TRUE(bind.binds());
    copiesnotice::ForgetRun();
    copiesnotice::NoteMet("save59.rms", OwnedSettings(60, {}), OwnedSettings(50, {}));
    EXPECT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kCountFollowsNewer, 60, 50}));
  }
  ASSERT_EQ(chmod(notice.c_str(), 0600), 0);
  EXPECT_EQ(ReadAll(notice), theirs) << "a notice that could not be read was written over";
  copiesnotice::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kShortOfRoom, 300, 200}));
}

// A purchase's key made of a number, for the notices of purchases.
ExampleGame::PurchaseKey NoticeKey(int n) {
  ExampleGame::PurchaseKey key{};
  key.fill(0xA0);
  for (size_t b = 0; b < 4; ++b) key[key.size() - 1 - b] = static_cast<uint8_t>(n >> (8 * b));
  return key;
}

// The keys of the notices that wait, oldest first.
std::vector<ExampleGame::PurchaseKey> WaitingKeys() {
  std::vector<ExampleGame::PurchaseKey> keys;
  for (const savefile::PurchaseNotice& n : purchasenotices::Waiting()) keys.push_back(n.key);
  return keys;
}

// The notices of purchases and their record of notices told read back as their writers write them, up to
// their bounds, and nothing else reads.
TEST(PurchaseNoticeFiles, ReadBackAsWrittenUpToTheirBoundsAndRefuseTheRest) {
  std::vector<savefile::PurchaseNotice> most;
  for (int n = 0; n < savefile::kMaxPurchaseNotices; ++n) {
    const int text =
        savefile::kPurchaseNoticeTexts[static_cast<size_t>(n) % std::size(savefile::kPurchaseNoticeTexts)];
    most.push_back({NoticeKey(n), text, text == 299 ? ExampleGame::MAX_BATTERIES - n : 0, n % 3 == 0});
  }
  const host::Bytes file = savefile::EncodePurchaseNotices(most);
  ASSERT_EQ(file.size(), static_cast<size_t>(savefile::kMaxPurchaseNoticesSize));
  std::vector<savefile::PurchaseNotice> read;
  std::string why;
  ASSERT_TRUE(savefile::DecodePurchaseNotices(file, read, why)) << why;
  EXPECT_EQ(read, most);
  ASSERT_TRUE(savefile::DecodePurchaseNotices(savefile::EncodePurchaseNotices({}), read, why)) << why;
  EXPECT_TRUE(read.empty());
  struct Refused {
    const char* what;
    std::vector<savefile::PurchaseNotice> notices;
  };
  std::vector<savefile::PurchaseNotice> past = most;
  past.push_back({NoticeKey(-1), 299, 1, false});
  const Refused refused[] = {
      {"past its bound", past},
      {"a text no kept notice tells", {{NoticeKey(1), 296, 0, false}}},
      {"batteries of none", {{NoticeKey(1), 299, 0, false}}},
      {"batteries below 0", {{NoticeKey(1), 299, -5, false}}},
      {"batteries on a notice of none", {{NoticeKey(1), 314, 50, false}}},
      {"one notice twice", {{NoticeKey(1), 302, 0, false}, {NoticeKey(1), 302, 0, true}}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_TRUE(savefile::EncodePurchaseNotices(r.notices).empty());
  }
  // Bytes no writer writes: a told flag of 2, a count the bytes do not hold, and each notice above.
  host::Bytes toldTwice = savefile::EncodePurchaseNotices({{NoticeKey(1), 304, 0, true}});
  toldTwice.back() = 2;
  host::Bytes shortOne = savefile::EncodePurchaseNotices({{NoticeKey(1), 304, 0, false}});
  shortOne.pop_back();
  host::Bytes unknownText = savefile::EncodePurchaseNotices({{NoticeKey(1), 304, 0, false}});
  unknownText[2 + savefile::kPurchaseKeySize] = 0x28;  // 296
  host::Bytes twice =
      savefile::EncodePurchaseNotices({{NoticeKey(1), 302, 0, false}, {NoticeKey(2), 302, 0, false}});
  twice[2 + savefile::kPurchaseNoticeSize + savefile::kPurchaseKeySize - 1] =
      1;  // the second key as the first
  for (const host::Bytes& bytes :
       {toldTwice, shortOne, unknownText, twice, host::Bytes{}, host::Bytes{1}, host::Bytes{0x01, 0x01}}) {
    read = most;
    EXPECT_FALSE(savefile::DecodePurchaseNotices(bytes, read, why)) << bytes.size();
    EXPECT_EQ(read, most) << "a refused file changed what the caller held";
  }

  std::vector<uint64_t> ids;
  for (int i = 1; i <= savefile::kMaxPurchasesTold; ++i) ids.push_back(~0ull - static_cast<uint64_t>(i));
  const host::Bytes record = savefile::EncodePurchasesTold(ids);
  ASSERT_EQ(record.size(), static_cast<size_t>(savefile::kMaxPurchasesToldSize));
  std::vector<uint64_t> told;
  ASSERT_TRUE(savefile::DecodePurchasesTold(record, told, why)) << why;
  EXPECT_EQ(told, ids);
  ids.push_back(3);
  EXPECT_TRUE(savefile::EncodePurchasesTold(ids).empty()) << "past its bound";
  EXPECT_TRUE(savefile::EncodePurchasesTold({4, 4}).empty()) << "an identity twice";
  EXPECT_TRUE(savefile::EncodePurchasesTold({0}).empty()) << "an identity of 0";
  for (const host::Bytes& bytes :
       {host::Bytes{}, host::Bytes{1, 0}, host::Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, host::Bytes{0x01, 0x01}})
    EXPECT_FALSE(savefile::DecodePurchasesTold(bytes, told, why)) << bytes.size();
}

// A purchase's notice waits in Documents from the moment it is kept until it is told: a start that ends
// before its menu leaves it. Told, it waits no more, and either of its files put back from a backup taken
// before the telling (in place, or renamed into place) still says it was told: one of batteries saved
// waits no more, and one of a purchase that stays with the store is still told before, for the starts
// the store delivers it to again. Only both put back, Documents as before the telling, tell it again.
TEST_F(CloudSaves, APurchaseNoticeIsToldOnceWhicheverOfItsFilesABackupPutsBack) {
  const std::string notices = Doc(savefile::kPurchaseNoticesFile);
  const std::string told = Doc(savefile::kPurchasesToldFile);
  struct Row {
    const char* what;
    int text;
    bool noticesBack;
    bool toldBack;
    bool renamed;
  };
  const Row rows[] = {
      {"batteries: the notices put back", 299, true, false, false},
      {"batteries: the record put back", 299, false, true, true},
      {"batteries: both put back", 299, true, true, false},
      {"held: the notices put back", 314, true, false, true},
      {"held: the record put back", 314, false, true, false},
      {"held: both put back", 314, true, true, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ExampleGame::PurchaseKey key = NoticeKey(++n);
    // A notice told before, so that both files stand before this one's.
    purchasenotices::Due(NoticeKey(1000 + n), 302, 0);
    purchasenotices::Told({NoticeKey(1000 + n)}, 302);
    purchasenotices::Due(key, row.text, row.text == 299 ? 150 : 0);
    for (const std::string& path : {notices, told}) {
      std::filesystem::remove(path + ".backup");
      std::filesystem::copy_file(path, path + ".backup");
    }
    purchasenotices::ForgetRun();  // the start ends before its menu
    ASSERT_EQ(WaitingKeys(), std::vector<ExampleGame::PurchaseKey>{key});
    EXPECT_FALSE(purchasenotices::ToldBefore(key, row.text));
    purchasenotices::Told({key}, row.text);
    EXPECT_TRUE(WaitingKeys().empty());
    for (const std::string& path : {notices, told}) {
      if ((path == notices && !row.noticesBack) || (path == told && !row.toldBack)) continue;
      if (row.renamed) {
        std::filesystem::copy_file(path + ".backup", path + ".back",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(path + ".back", path);
      } else {
        std::filesystem::copy_file(path + ".backup", path, std::filesystem::copy_options::overwrite_existing);
      }
    }
    purchasenotices::ForgetRun();
    const bool both = row.noticesBack && row.toldBack;
    EXPECT_EQ(WaitingKeys(),
              both ? std::vector<ExampleGame::PurchaseKey>{key} : std::vector<ExampleGame::PurchaseKey>{});
    if (row.text != 299) {
      EXPECT_EQ(purchasenotices::ToldBefore(key, row.text), !both);
    }
    purchasenotices::Told({key}, row.text);
  }
}

// The notices and their record keep the latest past their bounds: a notice told after more than the
// record holds is not told again when its file comes back from a backup; notices kept past the file's
// bound lose the oldest, in one line, the told ones of purchases that stay with the store first.
TEST_F(CloudSaves, PurchaseNoticesPastTheirBoundsKeepTheLatest) {
  const std::string notices = Doc(savefile::kPurchaseNoticesFile);
  const int many = savefile::kMaxPurchasesTold + 40;
  for (int n = 0; n < many; ++n) {
    purchasenotices::Due(NoticeKey(n), 299, 50);
    if (n == many - 1) std::filesystem::copy_file(notices, notices + ".backup");
    purchasenotices::Told({NoticeKey(n)}, 299);
  }
  std::vector<uint64_t> told;
  std::string why;
  EXPECT_TRUE(savefile::DecodePurchasesTold(ReadAll(Doc(savefile::kPurchasesToldFile)), told, why))
      << "the record of notices told: " << why;
  EXPECT_EQ(told.size(), static_cast<size_t>(savefile::kMaxPurchasesTold));
  EXPECT_TRUE(!told.empty() && told.back() == purchasenotices::IdOf(NoticeKey(many - 1), 299));
  std::filesystem::copy_file(notices + ".backup", notices, std::filesystem::copy_options::overwrite_existing);
  purchasenotices::ForgetRun();
  EXPECT_TRUE(WaitingKeys().empty()) << "told again";

  // Purchases that stay with the store, told, then more notices than the file holds.
  std::filesystem::remove(notices);
  purchasenotices::ForgetRun();
  for (int n = 0; n < 10; ++n) purchasenotices::Told({NoticeKey(5000 + n)}, 314);
  host::CaptureLog log;
  for (int n = 0; n < savefile::kMaxPurchaseNotices + 5; ++n)
    purchasenotices::Due(NoticeKey(9000 + n), 302, 0);
  const std::vector<ExampleGame::PurchaseKey> waiting = WaitingKeys();
  ASSERT_EQ(waiting.size(), static_cast<size_t>(savefile::kMaxPurchaseNotices));
  EXPECT_EQ(waiting.front(), NoticeKey(9005)) << "not the latest";
  EXPECT_TRUE(log.Contains("purchaseNotices.rms holds the latest 256 notices: the oldest is not told"))
      << log.text();
}

// The notices' files are written by the one rule of the player's files: another program's notices and
// record of notices told, named into place under this run, are joined with this run's, not written over.
TEST_F(CloudSaves, AnotherProgramsPurchaseNoticesAreJoinedNotWrittenOver) {
  const std::string notices = Doc(savefile::kPurchaseNoticesFile);
  const std::string told = Doc(savefile::kPurchasesToldFile);
  purchasenotices::Due(NoticeKey(1), 299, 50);
  purchasenotices::Told({NoticeKey(7)}, 299);
  // Another program keeps a notice of its own, and tells one.
  WriteAll(notices + ".another",
           savefile::EncodePurchaseNotices({{NoticeKey(1), 299, 50, false}, {NoticeKey(2), 304, 0, false}}));
  std::filesystem::rename(notices + ".another", notices);
  WriteAll(told + ".another", savefile::EncodePurchasesTold({purchasenotices::IdOf(NoticeKey(8), 314)}));
  std::filesystem::rename(told + ".another", told);
  purchasenotices::Due(NoticeKey(3), 314, 0);
  purchasenotices::Told({NoticeKey(9)}, 302);
  purchasenotices::ForgetRun();
  EXPECT_EQ(WaitingKeys(), (std::vector<ExampleGame::PurchaseKey>{NoticeKey(2), NoticeKey(1), NoticeKey(3)}));
  for (const auto& [key, text] : {std::pair{7, 299}, std::pair{8, 314}, std::pair{9, 302}})
    EXPECT_TRUE(purchasenotices::ToldBefore(NoticeKey(key), text)) << key;
}

// An earlier version noted the purchases told as staying with the store in the preferences: they are
// still told before, and once the record of notices told in Documents holds them, the preferences no
// longer do.
TEST_F(CloudSaves, PurchasesAnEarlierVersionToldAreStillTold) {
  std::string hex;
  for (uint8_t b : NoticeKey(4)) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  host::UserDefaults::Standard().setObject(
      host::Value(host::ValueArray{host::Value(hex + " 314"), host::Value("junk")}),
      "skyvexer.purchases_told_held");
  purchasenotices::ForgetRun();
  EXPECT_TRUE(purchasenotices::ToldBefore(NoticeKey(4), 314));
  EXPECT_FALSE(purchasenotices::ToldBefore(NoticeKey(4), 302));
  EXPECT_FALSE(host::UserDefaults::Standard().arrayForKey("skyvexer.purchases_told_held").has_value());
  purchasenotices::ForgetRun();
  EXPECT_TRUE(purchasenotices::ToldBefore(NoticeKey(4), 314)) << "not kept in Documents";
}

// Two other programs each name their notice (each waiting) over this run's during one write of it, one
// at each of its namings: the write joins both, each into the join before it, so what the first says (a
// copy kept aside) is in the notice told. Two records of notices told named in so keep the identities of
// both.
TEST_F(CloudSaves, TwoNoticeFilesNamedInDuringOneWriteAreJoinedBoth) {
  {
    testsupport::CopiesNamedIn named(
        savefile::kCopiesNoticeFile,
        {savefile::EncodeCopiesNoticeOnFile({{savefile::kShortOfRoom, 900, 800}, 0x5e01, false}),
         savefile::EncodeCopiesNoticeOnFile({{savefile::kCountFollowsNewer, 800, 700}, 0x5e02, false})});
    copiesnotice::NoteMet("save59.rms", OwnedSettings(700, {}), OwnedSettings(600, {}));
    ASSERT_EQ(named.named(), 2u);
  }
  copiesnotice::ForgetRun();
  {
    testsupport::CopiesNamedIn named(savefile::kCopiesToldFile, {savefile::EncodeCopiesTold({0x7701}),
                                                                 savefile::EncodeCopiesTold({0x7702})});
    EXPECT_EQ(copiesnotice::Take(), (savefile::CopiesNotice{savefile::kShortOfRoom, 800, 600}))
        << "the first notice met in the write was lost";
    ASSERT_EQ(named.named(), 2u);
  }
  std::vector<uint64_t> told;
  std::string error;
  ASSERT_TRUE(savefile::DecodeCopiesTold(ReadAll(Doc(savefile::kCopiesToldFile)), told, error)) << error;
  for (uint64_t id : {uint64_t{0x7701}, uint64_t{0x7702}, uint64_t{0x5e02}})
    EXPECT_EQ(std::count(told.begin(), told.end(), id), 1) << std::hex << id << " is not recorded told";
}

// The game's merge of two copies that differ keeps what the player owns or reached on either side; a
// merge that adds nothing gives the newer copy as it is, and a file that keeps nothing of the
// player's apart has none (the newer copy wins whole).
TEST(CopyMerges, TwoCopiesKeepWhatThePlayerOwnsOrReachedOnEitherSide) {
  auto achievements = [](std::initializer_list<std::pair<int, int>> earned) {
    savefile::Achievement records[savefile::kAchievementRecords];
    for (const auto& [index, progress] : earned) records[index] = {true, progress};
    return savefile::EncodeAchievements(records);
  };
  auto update = [](bool rated, bool rewarded, int32_t launches, int32_t skin) {
    return savefile::EncodeUpdate(savefile::Update{rated, rewarded, launches, skin});
  };
  auto versus = [](int32_t raceWins, int32_t battleWins) {
    savefile::Record records[5];
    records[ExampleGame::MODE_RACE].bestScore = raceWins;
    records[ExampleGame::MODE_BATTLE].bestScore = battleWins;
    return savefile::EncodeVersus(records);
  };
  auto ghost = [](std::vector<savefile::GhostSample> samples) {
    return savefile::EncodeGhost(samples.data(), static_cast<int>(samples.size()));
  };
  const host::Bytes slow = ghost({{5000, 200}, {15010, 455}});
  const host::Bytes fast = ghost({{7000, 200}, {15200, 390}});
  const host::Bytes unfinished = ghost({{7000, 200}, {9000, 300}});
  const host::Bytes paid = savefile::EncodePurchase(GameApp::APP_TYPE_PAID);
  const host::Bytes free = savefile::EncodePurchase(GameApp::APP_TYPE_FREE);
  using savefile::Merge;
  struct Row {
    const char* name;
    const char* file;
    host::Bytes newer;
    host::Bytes older;
    Merge merges;
    host::Bytes merged;
  };
  const Row rows[] = {
      {"an achievement of each", "achieve.rms", achievements({{1, 5}}), achievements({{2, 7}}),
       Merge::kMerged, achievements({{1, 5}, {2, 7}})},
      {"the further counter", "achieve.rms", achievements({{1, 5}}), achievements({{1, 9}}), Merge::kMerged,
       achievements({{1, 9}})},
      {"nothing more in the older", "achieve.rms", achievements({{1, 5}, {2, 7}}), achievements({{2, 7}}),
       Merge::kMerged, achievements({{1, 5}, {2, 7}})},
      {"the ad removal paid in the older", "saveUpdateV121.rms", free, paid, Merge::kMerged, paid},
      {"the ad removal paid in the newer", "saveUpdateV121.rms", paid, free, Merge::kMerged, paid},
      {"neither paid", "saveUpdateV121.rms", free, free, Merge::kMerged, free},
      // The launches counted and the messages shown stay; the theme chosen is the newer's.
      {"the further launch count", "saveUpdate.rms", update(false, false, 7, 1), update(true, false, 12, 0),
       Merge::kMerged, update(true, false, 12, 1)},
      {"nothing more in the older update", "saveUpdate.rms", update(true, true, 12, 0),
       update(false, true, 3, 1), Merge::kMerged, update(true, true, 12, 0)},
      {"the further win counts", "saveUpdateV110.rms", versus(5, 1), versus(3, 4), Merge::kMerged,
       versus(5, 4)},
      {"no more wins in the older", "saveUpdateV110.rms", versus(5, 4), versus(3, 4), Merge::kMerged,
       versus(5, 4)},
      {"the older ghost finished faster", "saveRaceGhost.rms", slow, fast, Merge::kMerged, fast},
      {"the newer ghost finished faster", "saveRaceGhost.rms", fast, slow, Merge::kMerged, fast},
      {"the older ghost never finished", "saveRaceGhost.rms", slow, unfinished, Merge::kMerged, slow},
      {"no newer ghost", "saveRaceGhost.rms", {}, slow, Merge::kMerged, slow},
      {"the share lists", "achlists.rms", host::Bytes{0, 0}, host::Bytes{1, 3, 0}, Merge::kNewerStands, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host::Bytes merged;
    std::string why;
    EXPECT_EQ(
        savefile::MergeCopies(row.file, row.newer, row.older, savefile::Lineage::kConcurrent, merged, why),
        row.merges)
        << why;
    if (row.merges == Merge::kMerged) {
      EXPECT_EQ(merged, row.merged);
    }
  }
}

TEST_F(CloudSaves, EveryWrittenFileIsMirrored) {
  game()->achievements->obtain(9);
  game()->achievements->Save(true);
  int size = 0;
  unsigned char* copy = GameLoopLoad("achieve.rms", size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size, 412);
  EXPECT_EQ(copy[4 + 8 * 9], 1);
  delete[] copy;
}

}  // namespace
}  // namespace gametest

namespace gametest {
namespace {

// One rule names a version in a versions list, for the list as the theme download fetches it and
// as "theme.txt" keeps it: a whole entry, each entry ended by ';'.
TEST(ThemeVersions, AListNamesAVersionOnlyByAWholeEntryAsFetchedAndAsKept) {
  struct Row {
    const char* list;
    const char* version;
    bool named;
  };
  const Row rows[] = {
      {"1.2.0;", "1.2.0", true},
      {"1.1.0;1.2.0;", "1.2.0", true},
      {"1.2.0;1.1.0;", "1.2.0", true},
      {"0.9;\n1.2.0;\n", "1.2.0", true},
      {"0.9; 1.2.0 ;", "1.2.0", true},
      {"0.9;\r\n\t1.2.0;", "1.2.0", true},
      {"10.1.0;", "0.1.0", false},
      {"11.2.0;", "1.2.0", false},
      {"1.2.0.1;", "1.2.0", false},
      {"1.2.0", "1.2.0", false},  // not ended by ';'
      {"x1.2.0;", "1.2.0", false},
      {"1.2.0x;", "1.2.0", false},
      {"1.2.0,1.3.0;", "1.2.0", false},
      {";;1.2;", "1.2", true},
      {";;", "", false},
      {"", "1.2.0", false},
      {"1.2.0;", "", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(savefile::VersionsListHas(row.list, row.version), row.named)
        << "\"" << row.list << "\" as fetched, " << row.version;
    const host::Bytes kept = savefile::EncodeThemeText(row.list);
    ASSERT_FALSE(kept.empty()) << row.list;
    EXPECT_EQ(savefile::ThemeTextHasVersion(kept, row.version), row.named)
        << "\"" << row.list << "\" as kept, " << row.version;
  }
}

// The length byte is no part of the list: a list of 49 bytes (its length byte '1') that begins
// ".2.0;" does not name 1.2.0.
TEST(ThemeVersions, TheLengthByteIsNeverReadAsPartOfTheList) {
  host::Bytes bytes = {0x2e, 0x32, 0x2e, 0x30, 0x3b};
  for (int i = 0; i < 7; ++i) bytes.insert(bytes.end(), {0x31, 0x2e, 0x31, 0x2e, 0x30, 0x3b});
  bytes.insert(bytes.end(), {0x32, 0x3b});
  ASSERT_EQ(bytes.size(), 49u);
  const std::string list(bytes.begin(), bytes.end());
  const host::Bytes kept = savefile::EncodeThemeText(list);
  ASSERT_EQ(kept.size(), 50u);
  ASSERT_EQ(kept[0], '1');
  EXPECT_FALSE(savefile::ThemeTextHasVersion(kept, "1.2.0"));
  EXPECT_TRUE(savefile::ThemeTextHasVersion(kept, "1.1.0"));
  EXPECT_FALSE(savefile::VersionsListHas(list, "1.2.0"));
}

// "theme.txt" reads only as its writer writes it; the check of a cloud copy takes what the reader
// takes.
TEST(ThemeVersions, AThemeFileReadsOnlyAsItsWriterWritesIt) {
  struct Row {
    const char* what;
    host::Bytes bytes;
    bool reads;
  };
  host::Bytes noLengthByte = savefile::EncodeThemeText("1.2.0;");
  noLengthByte.erase(noLengthByte.begin());
  std::string longest(savefile::kMaxThemeVersionsBytes - 6, '9');
  longest += "1.2.0;";
  host::Bytes tooLong = savefile::EncodeThemeText(longest);
  tooLong.push_back(';');
  tooLong[0] = static_cast<uint8_t>((tooLong.size() - 1) & 0xFF);
  const Row rows[] = {
      {"a list", savefile::EncodeThemeText("1.1.0;1.2.0;"), true},
      {"an empty list", savefile::EncodeThemeText(""), true},
      {"the longest list", savefile::EncodeThemeText(longest), true},
      {"a list of 300 bytes (its length byte 44)",
       savefile::EncodeThemeText(std::string(294, '9') + "1.2.0;"), true},
      {"no bytes", {}, false},
      {"no length byte", noLengthByte, false},
      {"a length byte of another list", {0, '1', ';'}, false},
      {"a NUL in the list", {6, '1', '.', '2', ';', 0, ';'}, false},
      {"a list longer than any kept", tooLong, false},
  };
  for (const Row& row : rows) {
    std::string versions;
    std::string error;
    EXPECT_EQ(savefile::DecodeThemeText(row.bytes, versions, error), row.reads) << row.what;
    EXPECT_EQ(error.empty(), row.reads) << row.what << ": " << error;
    EXPECT_EQ(
        savefile::IsAcceptableSaveFile("theme.txt", row.bytes.data(), static_cast<int>(row.bytes.size())),
        row.reads)
        << row.what;
    if (row.reads) {
      EXPECT_EQ(savefile::EncodeThemeText(versions), row.bytes) << row.what;
    } else {
      EXPECT_FALSE(savefile::ThemeTextHasVersion(row.bytes, "1.2.0")) << row.what;
    }
  }
  EXPECT_TRUE(savefile::EncodeThemeText(std::string("1.2.0;\0", 7)).empty()) << "a list its reader refuses";
}

}  // namespace
}  // namespace gametest
