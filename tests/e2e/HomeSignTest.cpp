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

// A box of screen points, edges included.
struct Box {
  int minX = 0, minY = 0, maxX = -1, maxY = -1;
  bool Empty() const { return maxX < minX || maxY < minY; }
  void Add(int x, int y) {
    if (Empty()) {
      minX = maxX = x;
      minY = maxY = y;
      return;
    }
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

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

class HomeSign : public ::testing::TestWithParam<DeviceClass> {
 protected:
  // The paid application's data after two launches (the second to come is the third, the first
  // with the rate-us sign): the store's price lookup on a loopback peer makes the first launch
  // paid, the second only counts.
  static void SetUpTestSuite() {
    paidDir_ = new testsupport::TempDir();
    testpeers::HttpPeer::Options options;
    options.tls = true;
    lookup_ = new testpeers::HttpPeer(options);
    lookup_->Route("GET", "/lookup",
                   testpeers::PeerReply::Text(200, R"({"resultCount":1,"results":[{"price":0.99}]})"));
    const std::string hostPort = lookup_->Url("").substr(std::string("https://").size());
    std::ofstream(paidDir_->path() / "settings.cfg") << "appinfo.lookup_host = " << hostPort << "\n"
                                                     << "net.extra_ca_file = " << lookup_->caFile() << "\n";
    e2e::WriteGlLeakSuppressions(paidDir_->path() / "lsan.supp");
    for (int launch = 1; launch <= 2; ++launch) {
      const fs::path log = paidDir_->path() / ("launch" + std::to_string(launch) + ".txt");
      std::vector<std::string> args = {"--headless",
                                       "--bundle",
                                       testsupport::DefaultBundle().string(),
                                       "--data",
                                       (paidDir_->path() / "data").string(),
                                       "--settings",
                                       (paidDir_->path() / "settings.cfg").string(),
                                       "--launch-wait",
                                       "0",
                                       "--device",
                                       "3",
                                       "--frames",
                                       launch == 1 ? "240" : "5"};
      paidReady_ = e2e::RunProgram(args, Env(paidDir_->path()), log) == 0 &&
                   (launch == 2 || e2e::ReadFile(log).find("APP_TYPE_PAID") != std::string::npos);
      if (!paidReady_) {
        paidFailure_ = e2e::ReadFile(log);
        return;
      }
      // After its first launch the paid application shows no sign on its next one.
      if (launch == 1)
        fs::copy(paidDir_->path() / "data", paidDir_->path() / "paid-once", fs::copy_options::recursive);
    }
    // The free application after one launch, so that its runs start as the paid ones' do.
    const fs::path log = paidDir_->path() / "free-launch.txt";
    const std::vector<std::string> args = {"--headless",
                                           "--bundle",
                                           testsupport::DefaultBundle().string(),
                                           "--data",
                                           (paidDir_->path() / "free").string(),
                                           "--launch-wait",
                                           "0",
                                           "--device",
                                           "3",
                                           "--frames",
                                           "5"};
    paidReady_ = e2e::RunProgram(args, Env(paidDir_->path()), log) == 0;
    if (!paidReady_) paidFailure_ = e2e::ReadFile(log);
  }
  static void TearDownTestSuite() {
    delete lookup_;
    delete paidDir_;
    lookup_ = nullptr;
    paidDir_ = nullptr;
  }
  static std::vector<std::string> Env(const fs::path& dir) {
    return {"LSAN_OPTIONS=suppressions=" + (dir / "lsan.supp").string(), "ALSOFT_DRIVERS=null",
            "LP_NUM_THREADS=2"};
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
    const fs::path from = paidDir_->path() / (data == Data::kFree   ? "free"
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
    std::vector<std::string> args = {
        "--headless",
        "--bundle",
        testsupport::DefaultBundle().string(),
        "--data",
        (work / "data").string(),
        "--launch-wait",
        "0",
        "--seed",
        "7",
        "--device",
        c.id,
        "--input",
        (work / "play.txt").string(),
        "--frames",
        std::to_string(lastFrame + 1),
        "--virtual-time",
        "--draw-shots-only",
        "--screenshot-at=" + std::to_string(kFirstTapMs / kFrameMs - 3) + ":" +
            (kept / (prefix + "before.png")).string(),
        "--screenshot-at=" + std::to_string(lastFrame) + ":" + (kept / (prefix + "after.png")).string()};
    if (paid) args.insert(args.end(), {"--settings", (paidDir_->path() / "settings.cfg").string()});
    const fs::path log = work / "log.txt";
    EXPECT_EQ(e2e::RunProgram(args, Env(work), log), 0) << e2e::ReadFile(log);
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
  static inline testsupport::TempDir* paidDir_ = nullptr;
  static inline testpeers::HttpPeer* lookup_ = nullptr;
  static inline bool paidReady_ = false;
  static inline std::string paidFailure_;
  testsupport::TempDir dir;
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
  ASSERT_TRUE(paidReady_) << paidFailure_;
  const Taps taps = FindTaps("free", Data::kFree);
  const std::string sky = Run("free-sky", taps.sky, Data::kFree);
  EXPECT_EQ(Count(sky, kPurchaseLine), 0u)
      << "a tap on the sky outside the sign started the purchase: " << Describe(taps.sky);
  const std::string caption = Run("free-caption", {taps.caption}, Data::kFree);
  EXPECT_EQ(Count(caption, kPurchaseLine), 1u) << "the tap on the caption at " << taps.caption.first << ","
                                               << taps.caption.second << " did not start the purchase";
}

TEST_P(HomeSign, RateUsIsTouchedWhereItIsDrawn) {
  ASSERT_TRUE(paidReady_) << paidFailure_;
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
