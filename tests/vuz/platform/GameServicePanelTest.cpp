// The game service's leaderboard and achievement views as the system panel over the game: where
// its parts lie on every screen, what it shows of the service's players, scores and achievements,
// and how it ends: its Done key (a tap that begins and ends on it) and the device's back key close
// the view through the service (whose view-closed handlers run), and no touch that begins on the
// panel, nor the back key, reaches the game. Headless, through the application delegate's doors
// (touches and keys), on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/services/GameService.h"
#include "host/ui/Painter.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/platform/GameAppDelegate.h"
#include "vuz/platform/GameServicePanel.h"

namespace {

using host::services::GameService;
using host::services::ViewRequest;
using Phase = host::gl::TouchPhase;
using Row = GameServicePanel::Row;

constexpr const char* kBlitz = "com.example.blitz_score.leaderboard";
constexpr const char* kZen = "com.example.zen_score.leaderboard";
// When the other players' scores were made: an hour before the manual clock's wall time.
constexpr double kAnHourAgo = 1.7e9 - 3600;

// The screens of the device classes, in points.
struct Screen {
  const char* name;
  double width;
  double height;
};
constexpr Screen kScreens[] = {{"phone", 480, 320}, {"tall phone", 568, 320}, {"tablet", 512, 384},
                               {"wide", 533, 320},  {"wider", 569, 320},      {"short", 512, 300}};

bool Inside(const host::ui::Rect& inner, const host::ui::Rect& outer) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

TEST(GameServicePanelLayout, EveryPartLiesOnThePanelAndThePanelOnTheScreen) {
  for (const Screen& s : kScreens) {
    SCOPED_TRACE(s.name);
    const GameServicePanel::Layout l = GameServicePanel::LayoutFor(s.width, s.height);
    EXPECT_TRUE(Inside(l.panel, host::ui::Rect(4, 4, s.width - 8, s.height - 8)));
    for (const host::ui::Rect& part : {l.title, l.subtitle, l.list, l.done})
      EXPECT_TRUE(Inside(part, l.panel));
    // Title, then the line under it, then the list, then Done, none over another.
    EXPECT_LE(l.title.maxY(), l.subtitle.minY());
    EXPECT_LE(l.subtitle.maxY(), l.list.minY());
    EXPECT_LE(l.list.maxY(), l.done.minY());
    EXPECT_GE(l.list.height(), 6 * GameServicePanel::kRowHeight) << "room for six rows at least";
    EXPECT_GE(l.done.width(), 88.0) << "a key a finger hits";
    EXPECT_GE(l.done.height(), 30.0);
  }
}

TEST(GameServicePanelNames, AnIdentifierWithoutATitleReadsAsWords) {
  const struct {
    const char* identifier;
    const char* name;
  } cases[] = {{"com.example.blitz_score.leaderboard", "Blitz score"},
               {"com.example.natural_selection", "Natural selection"},
               {"com.example.big-game.achievement", "Big game"},
               {"plain", "Plain"},
               {"", ""},
               {"...", "..."}};
  for (const auto& c : cases)
    EXPECT_EQ(GameServicePanel::NameForIdentifier(c.identifier), c.name) << c.identifier;
}

// The game's own title of an achievement names it first; without one, the service's title, then
// the identifier's words.
TEST(GameServicePanelNames, TheGamesTitleComesBeforeTheServicesAndTheIdentifiers) {
  GameServicePanel::SetAchievementTitles(
      [](const std::string& identifier) { return identifier == "com.example.variety" ? "Mixed Blast" : ""; });
  const struct {
    const char* identifier;
    const char* serviceTitle;
    const char* name;
  } cases[] = {{"com.example.variety", "", "Mixed Blast"},
               {"com.example.variety", "Variety", "Mixed Blast"},
               {"com.example.first", "First steps", "First steps"},
               {"com.example.extra_one", "", "Extra one"}};
  for (const auto& c : cases)
    EXPECT_EQ(GameServicePanel::AchievementName(c.identifier, c.serviceTitle), c.name)
        << c.identifier << " titled \"" << c.serviceTitle << "\"";
  GameServicePanel::SetAchievementTitles(nullptr);
  EXPECT_EQ(GameServicePanel::AchievementName("com.example.variety", ""), "Variety");
}

class GameServicePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ValueDictionary info;
    info.set("CFBundleIdentifier", host::Value("com.example.skyvexer"));
    ASSERT_EQ(host::PropertyList::WriteToFile(env.bundle() + "/Info.plist", host::Value(info),
                                              host::PropertyListFormat::Xml),
              nullptr);
    // The service the program's modules use, made before they start.
    service = GameService::Create(folder.str(), "Ann");
    previous = GameService::SetDefault(service);
    service->AddPlayer("G:Bob", "Bob");
    service->AddPlayer("G:Cid", "Cid");
    service->AddScore("G:Bob", kBlitz, 900, kAnHourAgo);
    service->AddScore("G:Cid", kBlitz, 400, kAnHourAgo);
    service->AddScore("G:Bob", kZen, 5, kAnHourAgo);
    GameAppDelegate::Options options;
    options.loop = &env.loop();
    options.launchWaitSeconds = 0.0;
    delegate = std::make_unique<GameAppDelegate>(std::move(options));
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(delegate.get())) << delegate->error();
    service->AddViewClosedHandler([this](ViewRequest::Kind kind) { closed.push_back(kind); });
    SignIn();
  }
  void TearDown() override {
    delegate->OnLifecycle(host::gl::LifecycleEvent::kTerminate);
    delegate.reset();
    GameService::SetDefault(previous);
  }

  void SignIn() {
    bool done = false;
    service->Authenticate([&](const host::ErrorPtr&) { done = true; });
    env.loop().RunUntilIdle();
    ASSERT_TRUE(done);
    ASSERT_TRUE(service->localPlayer().authenticated);
  }
  void Report(int64_t value, const std::string& category) {
    service->ReportScore(value, category);
    env.loop().RunUntilIdle();
  }
  // The panel's content once the service has answered its loads.
  const GameServicePanel::Content& Loaded() {
    panel.content();
    env.loop().RunUntilIdle();
    return panel.content();
  }
  static std::vector<std::string> Column(const std::vector<Row>& rows, std::string Row::*field) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.*field);
    return out;
  }
  size_t Touch(uint64_t id, Phase phase, double x, double y) {
    host::gl::Touch t;
    t.id = id;
    t.phase = phase;
    t.x = x;
    t.y = y;
    delegate->OnTouch(t);
    return env.seen.inputs.size();
  }
  GameServicePanel::Layout Layout() const {
    return GameServicePanel::LayoutFor(VUZ::Common::HardwareDevice::GetScreenWidth(),
                                       VUZ::Common::HardwareDevice::GetScreenHeight());
  }

  runtimetest::RuntimeEnvironment env;
  testsupport::TempDir folder;
  std::shared_ptr<GameService> service;
  std::shared_ptr<GameService> previous;
  std::unique_ptr<GameAppDelegate> delegate;
  GameServicePanel panel;
  std::vector<ViewRequest::Kind> closed;
};

TEST_F(GameServicePanelTest, ALeaderboardListsItsRankedScoresWithTheLocalPlayersLit) {
  Report(600, kBlitz);
  Report(700, kZen);
  EXPECT_FALSE(GameServicePanel::Showing());
  service->ShowLeaderboard(std::string(kBlitz), 2, true);
  ASSERT_TRUE(GameServicePanel::Showing());
  EXPECT_EQ(panel.content().note, GameServicePanel::kLoading) << "the service answers later";
  const GameServicePanel::Content& c = Loaded();
  EXPECT_EQ(c.title, "Blitz score");
  EXPECT_EQ(c.subtitle, "All time");
  EXPECT_EQ(c.note, "");
  EXPECT_EQ(Column(c.rows, &Row::rank), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(c.rows, &Row::name), (std::vector<std::string>{"Bob", "Ann", "Cid"}));
  EXPECT_EQ(Column(c.rows, &Row::value), (std::vector<std::string>{"900", "600", "400"}));
  ASSERT_EQ(c.rows.size(), 3u);
  EXPECT_TRUE(c.rows[1].local);
  EXPECT_FALSE(c.rows[0].local || c.rows[2].local);

  // The service's title for the board, and the first board it lists when the view names none.
  service->CloseView();
  service->SetLeaderboards({{kZen, "Zen"}, {kBlitz, "Blitz"}});
  service->ShowLeaderboard(std::nullopt, 1, true);
  const GameServicePanel::Content& z = Loaded();
  EXPECT_EQ(z.title, "Zen");
  EXPECT_EQ(z.subtitle, "This week");
  EXPECT_EQ(Column(z.rows, &Row::name), (std::vector<std::string>{"Ann", "Bob"}));
}

TEST_F(GameServicePanelTest, ALocalPlayerBelowTheListedScoresFollowsThemWithItsRank) {
  for (int i = 0; i < GameServicePanel::kMostScores + 5; ++i) {
    const std::string id = "G:P" + std::to_string(i);
    service->AddPlayer(id, "P" + std::to_string(i));
    service->AddScore(id, kBlitz, 10000 - i, kAnHourAgo);
  }
  Report(50, kBlitz);
  service->ShowLeaderboard(std::string(kBlitz), 2, true);
  const GameServicePanel::Content& c = Loaded();
  ASSERT_EQ(c.rows.size(), static_cast<size_t>(GameServicePanel::kMostScores) + 1);
  EXPECT_EQ(c.rows.front().name, "P0");
  EXPECT_EQ(c.rows.back().name, "Ann");
  EXPECT_EQ(c.rows.back().rank, std::to_string(GameServicePanel::kMostScores + 5 + 3));  // Bob, Cid above
  EXPECT_TRUE(c.rows.back().local);
}

TEST_F(GameServicePanelTest, AchievementsShowTheirProgressAndWhatIsEarned) {
  service->SetAchievementDescriptions({{"com.example.first", "First steps", "", "", 10, false},
                                       {"com.example.secret", "Secret", "", "", 10, true},
                                       {"com.example.hidden_found", "Found", "", "", 10, true},
                                       {"com.example.halfway", "", "", "", 10, false}});
  for (const auto& [id, percent] :
       std::vector<std::pair<std::string, double>>{{"com.example.first", 100.0},
                                                   {"com.example.hidden_found", 45.5},
                                                   {"com.example.extra_one", 12.0}}) {
    service->ReportAchievement(id, percent);
  }
  env.loop().RunUntilIdle();
  service->ShowAchievements(true);
  const GameServicePanel::Content& c = Loaded();
  EXPECT_EQ(c.title, GameServicePanel::kAchievementsTitle);
  // A hidden one shows once it has progress; one the service does not describe comes last.
  EXPECT_EQ(Column(c.rows, &Row::name),
            (std::vector<std::string>{"First steps", "Found", "Halfway", "Extra one"}));
  EXPECT_EQ(Column(c.rows, &Row::value), (std::vector<std::string>{"Earned", "45%", "0%", "12%"}));
  EXPECT_EQ(c.subtitle, "1 of 4 earned");
}

// What a paint of the panel shows of its text: each line whose place lies inside every clip
// around it (the list shows only what lies in it), and how many lines were drawn in all.
class ShownText : public host::ui::Painter {
 public:
  std::vector<std::string> lines;
  size_t drawn = 0;

  void fillRect(const host::ui::Rect&, const host::ui::Transform&, host::ui::Color, double) override {}
  void drawBitmap(const host::ui::Bitmap&, const host::ui::Rect&, const host::ui::Transform&,
                  double) override {}
  void drawText(std::string_view text, host::ui::Point origin, const host::ui::Font&, host::ui::Color,
                const host::ui::Transform& transform, double) override {
    ++drawn;
    const host::ui::Point at = transform.apply(origin);
    for (const host::ui::Rect& clip : clips_) {
      if (!clip.contains(at)) return;
    }
    lines.emplace_back(text);
  }
  void pushClip(const host::ui::Rect& rect, const host::ui::Transform& transform) override {
    clips_.push_back(transform.apply(rect));
  }
  void popClip() override { clips_.pop_back(); }

  bool Shows(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

 private:
  std::vector<host::ui::Rect> clips_;
};

// However many achievements there are, the line under the title counts all that are listed and
// those earned, and a finger drags the list down to the last; only the rows in sight are drawn.
TEST_F(GameServicePanelTest, EveryAchievementOfALongListIsCountedAndListed) {
  constexpr int kDescribed = 250;
  std::vector<host::services::AchievementDescription> described;
  for (int i = 1; i <= kDescribed; ++i)
    described.push_back(
        {"com.example.feat" + std::to_string(i), "Feat " + std::to_string(i), "", "", 5, false});
  service->SetAchievementDescriptions(described);
  // Earned: one near the top, two past the two hundredth; one more under way at the end.
  for (const auto& [feat, percent] :
       std::vector<std::pair<int, double>>{{3, 100.0}, {220, 100.0}, {250, 100.0}, {245, 60.0}})
    service->ReportAchievement("com.example.feat" + std::to_string(feat), percent);
  env.loop().RunUntilIdle();
  service->ShowAchievements(true);
  const GameServicePanel::Content& c = Loaded();
  EXPECT_EQ(c.subtitle, "3 of 250 earned");
  ASSERT_EQ(c.rows.size(), static_cast<size_t>(kDescribed));
  EXPECT_EQ(c.rows[219].name, "Feat 220");
  EXPECT_EQ(c.rows[219].value, "Earned");
  EXPECT_EQ(c.rows.back().name, "Feat 250");
  EXPECT_EQ(c.rows.back().value, "Earned");

  const GameServicePanel::Layout l = Layout();
  const auto inSight = static_cast<size_t>(std::ceil(l.list.height() / GameServicePanel::kRowHeight));
  ShownText top;
  panel.Paint(top);
  EXPECT_TRUE(top.Shows("3 of 250 earned"));
  EXPECT_TRUE(top.Shows("Feat 1"));
  EXPECT_TRUE(top.Shows("Feat " + std::to_string(inSight - 1)));
  EXPECT_FALSE(top.Shows("Feat " + std::to_string(inSight + 1)));
  // Title, the line under it, Done, and a name and a value for each row in sight.
  EXPECT_LE(top.drawn, 3 + 2 * (inSight + 1)) << "rows out of sight were made too";

  // A finger drags the list up to its end.
  host::gl::Touch t;
  t.id = 1;
  t.phase = Phase::kBegan;
  t.x = l.list.center().x;
  t.y = l.list.maxY() - 5;
  ASSERT_TRUE(panel.HandleTouch(t));
  t.phase = Phase::kMoved;
  t.y -= kDescribed * GameServicePanel::kRowHeight;
  panel.HandleTouch(t);
  t.phase = Phase::kEnded;
  panel.HandleTouch(t);
  ShownText end;
  panel.Paint(end);
  EXPECT_TRUE(end.Shows("3 of 250 earned"));
  EXPECT_TRUE(end.Shows("Feat 250")) << "the last achievement is not listed";
  EXPECT_TRUE(end.Shows("Feat 245"));
  EXPECT_TRUE(end.Shows("60%"));
  EXPECT_EQ(std::count(end.lines.begin(), end.lines.end(), "Earned"), 1) << "Feat 250";
  EXPECT_FALSE(end.Shows("Feat 1"));
  EXPECT_LE(end.drawn, 3 + 2 * (inSight + 1));
}

TEST_F(GameServicePanelTest, AnEmptyOrFailedLoadSaysSoInTheList) {
  service->ShowLeaderboard(std::string("com.example.nobody.leaderboard"), 2, true);
  EXPECT_EQ(Loaded().note, GameServicePanel::kNoScores);
  service->CloseView();
  service->ShowAchievements(true);
  EXPECT_EQ(Loaded().note, GameServicePanel::kNoAchievements);
  service->CloseView();
  service->FailLoads(
      host::Error::Make(GameService::kErrorDomain, GameService::kCommunicationsFailure, "down"));
  service->ShowLeaderboard(std::string(kBlitz), 2, true);
  EXPECT_EQ(Loaded().note, GameServicePanel::kScoresFailed);
  EXPECT_TRUE(panel.content().rows.empty());
  service->CloseView();
  service->ShowAchievements(true);
  EXPECT_EQ(Loaded().note, GameServicePanel::kAchievementsFailed);
}

// Done acts on the release of a finger that pressed it and is still on it; every touch that
// begins while the view is open is the panel's, and a finger that was down in the game when the
// view opened acts on nothing more: its moves and its release reach neither the panel nor the game.
TEST_F(GameServicePanelTest, DoneClosesTheViewThroughTheServiceAndNoTouchOfThePanelReachesTheGame) {
  env.loop().Advance(100.0);
  const GameServicePanel::Layout l = Layout();
  const double doneX = l.done.center().x, doneY = l.done.center().y;
  env.seen.inputs.clear();
  EXPECT_EQ(Touch(1, Phase::kBegan, 10, 10), 1u);
  service->ShowLeaderboard(std::string(kBlitz), 2, true);
  env.loop().Advance(100.0);
  EXPECT_EQ(Touch(1, Phase::kMoved, doneX, doneY), 1u) << "the game's finger was retired";
  EXPECT_EQ(Touch(1, Phase::kEnded, doneX, doneY), 1u);
  EXPECT_EQ(service->openViewCount(), 1u) << "a finger of the game does not press Done";

  // Begun beside Done and slid onto it; begun on Done and slid off; begun outside the panel.
  EXPECT_EQ(Touch(2, Phase::kBegan, l.panel.minX() + 4, l.panel.minY() + 4), 1u);
  EXPECT_EQ(Touch(2, Phase::kMoved, doneX, doneY), 1u);
  EXPECT_EQ(Touch(2, Phase::kEnded, doneX, doneY), 1u);
  EXPECT_EQ(Touch(3, Phase::kBegan, doneX, doneY), 1u);
  EXPECT_EQ(Touch(3, Phase::kMoved, l.panel.minX() + 4, l.panel.minY() + 4), 1u);
  EXPECT_EQ(Touch(3, Phase::kEnded, l.panel.minX() + 4, l.panel.minY() + 4), 1u);
  EXPECT_EQ(Touch(4, Phase::kBegan, 2, 2), 1u);
  EXPECT_EQ(Touch(4, Phase::kEnded, 2, 2), 1u);
  EXPECT_EQ(service->openViewCount(), 1u);
  EXPECT_TRUE(closed.empty());

  // A tap on Done while another finger rests on the panel.
  EXPECT_EQ(Touch(5, Phase::kBegan, l.list.minX() + 5, l.list.minY() + 5), 1u);
  EXPECT_EQ(Touch(6, Phase::kBegan, doneX, doneY), 1u);
  EXPECT_EQ(Touch(6, Phase::kEnded, doneX, doneY), 1u);
  EXPECT_EQ(service->openViewCount(), 0u);
  EXPECT_EQ(closed, std::vector<ViewRequest::Kind>{ViewRequest::Kind::kLeaderboard});
  EXPECT_FALSE(GameServicePanel::Showing());
  // The resting finger ends on the panel that is gone; new touches are the game's again.
  EXPECT_EQ(Touch(5, Phase::kEnded, l.list.minX() + 5, l.list.minY() + 5), 1u);
  EXPECT_EQ(Touch(7, Phase::kBegan, 40, 40), 2u);
  EXPECT_EQ(Touch(7, Phase::kEnded, 40, 40), 3u);

  // A view that opens while the game's finger is down, with no touch in between: the next frame
  // retires it too.
  EXPECT_EQ(Touch(8, Phase::kBegan, 40, 40), 4u);
  service->ShowAchievements(true);
  env.loop().Advance(100.0);
  service->CloseView();
  EXPECT_EQ(Touch(8, Phase::kMoved, 60, 60), 4u);
  EXPECT_EQ(Touch(8, Phase::kEnded, 60, 60), 4u);
}

TEST_F(GameServicePanelTest, TheBackKeyClosesTheViewAndTheGameDoesNotHearIt) {
  env.loop().Advance(100.0);
  service->ShowAchievements(true);
  env.loop().Advance(100.0);
  env.seen.backKeys = 0;
  delegate->OnKey(host::gl::HostKey::kBack);
  EXPECT_EQ(service->openViewCount(), 0u);
  EXPECT_EQ(closed, std::vector<ViewRequest::Kind>{ViewRequest::Kind::kAchievements});
  EXPECT_EQ(env.seen.backKeys, 0) << "the game heard the back key that closed the view";
  // With the view gone the back key is the game's again.
  delegate->OnKey(host::gl::HostKey::kBack);
  EXPECT_EQ(env.seen.backKeys, 1);
  EXPECT_EQ(closed.size(), 1u);
}

// A finger that goes down on the list drags it, as far as its rows go; one that goes down on Done
// drags nothing.
TEST_F(GameServicePanelTest, AFingerDragsALongListWithinItsRows) {
  std::vector<host::services::AchievementDescription> many;
  for (int i = 0; i < 30; ++i)
    many.push_back({"com.example.a" + std::to_string(i), "A" + std::to_string(i), "", "", 1, false});
  service->SetAchievementDescriptions(many);
  env.loop().Advance(100.0);
  service->ShowAchievements(true);
  ASSERT_EQ(Loaded().rows.size(), 30u);
  const GameServicePanel::Layout l = Layout();
  const double most = 30 * GameServicePanel::kRowHeight - l.list.height();
  // The delegate's panel is the view's; this one follows the same view, driven here directly.
  host::gl::Touch t;
  t.id = 1;
  t.phase = Phase::kBegan;
  t.x = l.list.center().x;
  t.y = l.list.maxY() - 5;
  ASSERT_TRUE(panel.HandleTouch(t));
  t.phase = Phase::kMoved;
  t.y -= 40;
  panel.HandleTouch(t);
  EXPECT_EQ(panel.scroll(), 40.0);
  t.y -= 2000;
  panel.HandleTouch(t);
  EXPECT_EQ(panel.scroll(), most);
  t.y += 3000;
  panel.HandleTouch(t);
  EXPECT_EQ(panel.scroll(), 0.0);
  t.phase = Phase::kEnded;
  panel.HandleTouch(t);

  t.id = 2;
  t.phase = Phase::kBegan;
  t.x = l.done.center().x;
  t.y = l.done.center().y;
  panel.HandleTouch(t);
  t.phase = Phase::kMoved;
  t.y -= 100;
  panel.HandleTouch(t);
  EXPECT_EQ(panel.scroll(), 0.0);
}

}  // namespace
