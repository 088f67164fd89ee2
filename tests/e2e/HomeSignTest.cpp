// The home page's sign (remove ads in the free application, rate us in the paid one, after its
// second launch) is touched where it is drawn, on every screen size the program imitates: an
// input script taps the middle of the drawn caption, and that tap alone starts what the sign
// does (the ad-removal purchase, or the review page with its reward); taps on the sky just
// outside the drawn sign (below, left of and above it) do nothing. Where the sign is drawn is
// read from the program's own screenshot: the home page with the sign against the same home page
// of a run without it (the paid application on its second launch, which shows no sign), on the
// same frame of the same script; the pixels that differ are the sign. The caption's middle lies
// on the drawn sign where the menu's layout puts it on the sign's art. The pictures are kept in
// the test's build folder (screenshots/homesign-<class>-<variant>-*.png) for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/shell/MainMenuState.h"
#include "tests/e2e/Prepared.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/HttpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/Recipes.h"
#include "tools/mkbundle/ThemeArt.h"

namespace {

namespace fs = std::filesystem;

using e2e::DeviceClass;

// The sign's picture at rest (the idle animation's first frame), as opaque pixels about the
// point the menu draws the frame at.
struct SignArt {
  int anchorX = 0, anchorY = 0;
  int width = 0, height = 0;
  std::vector<bool> opaque;  // width x height, row by row, from the frame's top left
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && opaque[static_cast<size_t>(y) * width + x];
  }
};

SignArt LoadSignArt() {
  const mkbundle::BankArt cards = mkbundle::BuildCardBank(mkbundle::ThemePalette(0), 0);
  SignArt art;
  const auto& steps = cards.bank.animations.at(80).steps;
  if (steps.empty()) return art;
  const bundle::SpriteFrame& frame = cards.bank.frames.at(static_cast<size_t>(steps[0].frame));
  art.anchorX = frame.anchorX;
  art.anchorY = frame.anchorY;
  art.width = frame.width;
  art.height = frame.height;
  art.opaque.assign(static_cast<size_t>(art.width) * art.height, false);
  for (const bundle::SpritePart& part : frame.parts) {
    const bundle::SpriteModule& m = cards.bank.modules.at(static_cast<size_t>(part.index));
    for (int y = 0; y < m.height; ++y) {
      for (int x = 0; x < m.width; ++x) {
        const size_t i = (static_cast<size_t>(m.y + y) * cards.image1x.width + m.x + x) * 4;
        const int fx = part.x + x, fy = part.y + y;
        if (cards.image1x.rgba[i + 3] > 24 && fx >= 0 && fy >= 0 && fx < art.width && fy < art.height)
          art.opaque[static_cast<size_t>(fy) * art.width + fx] = true;
      }
    }
  }
  return art;
}

using e2e::Box;

// The bounds of the art's opaque pixels, in the frame's own pixels.
Box ArtBounds(const SignArt& art) {
  Box box;
  for (int y = 0; y < art.height; ++y)
    for (int x = 0; x < art.width; ++x)
      if (art.At(x, y)) box.Add(x, y);
  return box;
}

// Where the sign is drawn, in screen points: the pixels where the picture with the sign differs
// from the picture without it (the screenshot's pixels scaled back to the screen's points).
Box DrawnSign(const e2e::Picture& with, const e2e::Picture& without, const DeviceClass& c) {
  Box box;
  if (with.width != without.width || with.height != without.height || with.width == 0) return box;
  const double sx = static_cast<double>(c.width) / with.width;
  const double sy = static_cast<double>(c.height) / with.height;
  for (int y = 0; y < with.height; ++y) {
    for (int x = 0; x < with.width; ++x) {
      const auto p = with.At(x, y);
      const auto q = without.At(x, y);
      if (!std::equal(p.begin(), p.begin() + 3, q.begin()))
        box.Add(static_cast<int>(x * sx), static_cast<int>(y * sy));
    }
  }
  return box;
}

// Points of the screen: where to tap.
struct Taps {
  std::pair<int, int> caption;
  std::vector<std::pair<int, int>> sky;
};

// The caption's middle on the drawn sign: where the menu's layout puts it on the sign's art,
// measured from the art's opaque bounds and laid on the drawn sign's bounds; and a point of sky a
// few pixels past the drawn sign below it, left of it and above it.
Taps TapsFor(const DeviceClass& c, const SignArt& art, const Box& drawn) {
  const int restX = c.width - 90;
  const int anchorY = c.height / 2 + c.dy - 25;
  const int left = restX - art.anchorX, top = anchorY - art.anchorY;
  const MainMenuState::ButtonCaption caption =
      MainMenuState::LayOutButtonCaption(nullptr, "", static_cast<float>(restX), c.height, c.dy);
  const Box bounds = ArtBounds(art);
  EXPECT_TRUE(art.At(static_cast<int>(caption.plateX) - left, static_cast<int>(caption.plateY) - top))
      << "the caption's middle is not on the sign's picture";
  // What differs between the two runs is the sign alone: as big as its art.
  constexpr int kSlack = 3;
  EXPECT_NEAR(drawn.maxX - drawn.minX, bounds.maxX - bounds.minX, kSlack) << "the drawn sign's width";
  EXPECT_NEAR(drawn.maxY - drawn.minY, bounds.maxY - bounds.minY, kSlack) << "the drawn sign's height";
  Taps taps;
  taps.caption = {drawn.minX + static_cast<int>(caption.plateX) - (left + bounds.minX),
                  drawn.minY + static_cast<int>(caption.plateY) - (top + bounds.minY)};
  constexpr int kGap = 6;
  const int midX = (drawn.minX + drawn.maxX) / 2, midY = (drawn.minY + drawn.maxY) / 2;
  taps.sky = {{midX, drawn.maxY + kGap}, {drawn.minX - kGap, midY}, {midX, drawn.minY - kGap}};
  return taps;
}

// What a tap on the sign starts, by the program's log.
constexpr const char* kPurchaseLine = "ad removal purchase started";
constexpr const char* kReviewLine = "review page requested";

// The lookup that tells the store's price, paid, on a loopback peer, and the settings that send the
// program to it.
struct PaidLookup {
  PaidLookup() {
    testpeers::HttpPeer::Options options;
    options.tls = true;
    options.lifetimeSeconds = e2e::kPeerLifetimeSeconds;
    peer = std::make_unique<testpeers::HttpPeer>(options);
    peer->Route("GET", "/lookup",
                testpeers::PeerReply::Text(200, R"({"resultCount":1,"results":[{"price":0.99}]})"));
  }
  void WriteSettings(const fs::path& file) const {
    const std::string hostPort = peer->Url("").substr(std::string("https://").size());
    std::ofstream(file) << "appinfo.lookup_host = " << hostPort << "\n"
                        << "net.extra_ca_file = " << peer->caFile() << "\n";
  }
  std::unique_ptr<testpeers::HttpPeer> peer;
};

// A start on the small screen with no script and no wait on a clock of its own.
e2e::ProgramRun Launch(const fs::path& folder, const std::string& data) {
  e2e::ProgramRun run(testsupport::DefaultBundle(), folder / data);
  run.seed.reset();
  run.virtualTime = false;
  run.drawShotsOnly = false;
  run.leakSuppressions = folder / "lsan.supp";
  run.rasterThreads = 2;
  return run;
}

// The data the runs start from, made once for all of them (Prepared.h) in `folder`: the paid
// application's after two launches ("data": the second to come is the third, the first with the
// rate-us sign) and after one ("paid-once": the paid application after its first launch shows no
// sign on its next one), the price lookup making the first launch paid and the second only
// counting; and the free application after one launch ("free"), so that its runs start as the paid
// ones' do.
void MakeHomeSignData(const fs::path& folder) {
  const PaidLookup lookup;
  lookup.WriteSettings(folder / "settings.cfg");
  e2e::WriteGlLeakSuppressions(folder / "lsan.supp");
  e2e::ProgramRun paid = Launch(folder, "data");
  paid.settings = folder / "settings.cfg";
  // The first launch runs until the lookup's answer has made it paid (and saved so), then ends;
  // on the peers' clock, so that the lookup's time-out counts frames, not a loaded machine's time.
  const fs::path first = folder / "launch1.txt";
  e2e::ProgramRun firstLaunch = paid;
  firstLaunch.OnPeersClock();
  const e2e::RunEnded ended = e2e::RunUntil(firstLaunch, first, [&] {
    return e2e::ReadFile(first).find("GotResponseFromMarket APP_TYPE_PAID") != std::string::npos;
  });
  ASSERT_TRUE(ended.ready) << "the lookup did not make the application paid\n" << e2e::ReadFile(first);
  ASSERT_EQ(ended.status, 0) << e2e::ReadFile(first);
  fs::copy(folder / "data", folder / "paid-once", fs::copy_options::recursive);
  paid.frames = 5;
  ASSERT_EQ(e2e::RunProgram(paid, folder / "launch2.txt"), 0) << e2e::ReadFile(folder / "launch2.txt");
  e2e::ProgramRun free = Launch(folder, "free");
  free.frames = 5;
  ASSERT_EQ(e2e::RunProgram(free, folder / "free-launch.txt"), 0)
      << e2e::ReadFile(folder / "free-launch.txt");
}

TEST(Prepare, HomeSignData) {
  e2e::Prepared::MakeForRows("HomeSignData", MakeHomeSignData);
}

class HomeSign : public ::testing::TestWithParam<DeviceClass> {
 protected:
  void SetUp() override {
    prepared = std::make_unique<e2e::Prepared>("HomeSignData", MakeHomeSignData);
    ASSERT_TRUE(prepared->ok());
    // The paid application's runs have their price lookup as the first launch had.
    lookup.WriteSettings(dir.path() / "settings.cfg");
  }

  // Which data a run starts from: the free application's after one launch, the paid one's after
  // two (the rate-us sign) or after one (no sign).
  enum class Data { kFree, kPaid, kNoSign };
  // One run of the program on the class: the loading screen tapped past, the sign at rest on the
  // home page, then the taps; a screenshot just before the first of them and one after the last.
  // Returns the log.
  std::string Run(const std::string& variant, const std::vector<std::pair<int, int>>& taps, Data data) {
    const DeviceClass c = GetParam();
    const fs::path work = dir.path() / variant;
    fs::create_directories(work);
    const bool paid = data != Data::kFree;
    const fs::path from = prepared->path() / (data == Data::kFree   ? "free"
                                              : data == Data::kPaid ? "data"
                                                                    : "paid-once");
    fs::copy(from, work / "data", fs::copy_options::recursive);
    e2e::WriteGlLeakSuppressions(work / "lsan.supp");
    std::ostringstream script;
    int ms = 1500;
    auto tap = [&](int x, int y) {
      const int vx = static_cast<int>(x * c.touchScale), vy = static_cast<int>(y * c.touchScale);
      script << ms << " down 0 " << vx << ' ' << vy << '\n' << ms + 50 << " up 0 " << vx << ' ' << vy << '\n';
    };
    tap(60, 160);  // the loading screen
    ms = 3500;
    tap(60, 160);  // the intro (a first run) or the home page's sky (a later one)
    // Frames follow each other about 30 ms apart on the script's clock; the sign has long come to
    // rest at 12 s, and what a tap on it starts is under way a second after the tap.
    ms = kFirstTapMs;
    for (const auto& [x, y] : taps) {
      tap(x, y);
      ms += 700;
    }
    const int lastFrame = (ms + 1500) / kFrameMs;
    std::ofstream(work / "play.txt") << script.str();
    const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS);
    fs::create_directories(kept);
    const std::string prefix = std::string("homesign-") + c.id + "-" + variant + "-";
    e2e::ProgramRun run(testsupport::DefaultBundle(), work / "data");
    if (paid) run.settings = dir.path() / "settings.cfg";
    run.device = c.id;
    run.script = work / "play.txt";
    run.frames = lastFrame + 1;
    run.shots = {{kFirstTapMs / kFrameMs - 3, kept / (prefix + "before.png")},
                 {lastFrame, kept / (prefix + "after.png")}};
    run.leakSuppressions = work / "lsan.supp";
    run.rasterThreads = 2;
    const fs::path log = work / "log.txt";
    EXPECT_EQ(e2e::RunProgram(run, log), 0) << e2e::ReadFile(log);
    return e2e::ReadFile(log);
  }
  e2e::Picture Before(const std::string& variant) const {
    e2e::Picture p;
    const fs::path file = fs::path(SKYVEXER_E2E_SHOTS) /
                          (std::string("homesign-") + GetParam().id + "-" + variant + "-before.png");
    EXPECT_TRUE(e2e::ReadPicture(file, p)) << file;
    return p;
  }
  // The taps for the sign of a run from `data`: the home page with the sign against the one
  // without it.
  Taps FindTaps(const std::string& variant, Data data) {
    const SignArt art = LoadSignArt();
    EXPECT_GT(art.width, 0);
    Run(variant + "-sign", {}, data);
    Run(variant + "-nosign", {}, Data::kNoSign);
    const Box drawn = DrawnSign(Before(variant + "-sign"), Before(variant + "-nosign"), GetParam());
    EXPECT_FALSE(drawn.Empty()) << "no sign on the home page";
    return TapsFor(GetParam(), art, drawn);
  }

  static constexpr int kFirstTapMs = 12000;
  static constexpr int kFrameMs = 30;
  const PaidLookup lookup;
  testsupport::TempDir dir;
  std::unique_ptr<e2e::Prepared> prepared;
};

size_t Count(const std::string& log, const std::string& line) {
  size_t n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

std::string Describe(const std::vector<std::pair<int, int>>& points) {
  std::string out;
  for (const auto& [x, y] : points)
    out += (out.empty() ? "" : ", ") + std::to_string(x) + "," + std::to_string(y);
  return out;
}

TEST_P(HomeSign, RemoveAdsIsTouchedWhereItIsDrawn) {
  const Taps taps = FindTaps("free", Data::kFree);
  const std::string sky = Run("free-sky", taps.sky, Data::kFree);
  EXPECT_EQ(Count(sky, kPurchaseLine), 0u)
      << "a tap on the sky outside the sign started the purchase: " << Describe(taps.sky);
  const std::string caption = Run("free-caption", {taps.caption}, Data::kFree);
  EXPECT_EQ(Count(caption, kPurchaseLine), 1u) << "the tap on the caption at " << taps.caption.first << ","
                                               << taps.caption.second << " did not start the purchase";
}

TEST_P(HomeSign, RateUsIsTouchedWhereItIsDrawn) {
  const Taps taps = FindTaps("paid", Data::kPaid);
  const std::string sky = Run("paid-sky", taps.sky, Data::kPaid);
  EXPECT_EQ(Count(sky, kReviewLine), 0u)
      << "a tap on the sky outside the sign asked for the review page: " << Describe(taps.sky);
  const std::string caption = Run("paid-caption", {taps.caption}, Data::kPaid);
  EXPECT_EQ(Count(caption, kReviewLine), 1u) << "the tap on the caption at " << taps.caption.first << ","
                                             << taps.caption.second << " did not ask for the review page";
}

INSTANTIATE_TEST_SUITE_P(Devices, HomeSign, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

}  // namespace
