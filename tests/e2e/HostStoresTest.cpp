// What the player keeps in the host's stores and the analytics agent's files survives a start
// that cannot read it. For each store a normal start (or the program's own writer) leaves real
// content; then one start finds the file unreadable, either without permission (chmod 000, the
// program run as an unprivileged user) or out of descriptors (every open of the file fails with
// EMFILE, through the preloaded OpenFails library); then a normal start. The file's bytes are the
// same after the unreadable start as before it, nothing was set aside, exactly one log line named
// the file, and the normal start uses what the file holds: the ad identifier, the session count
// and the opt-out in the ad service's open report and the login token in the user defaults, the
// ad identifier's pasteboard slot, the game service's earlier reports, the purchase store's
// purchase, and the analytics agent's stored reports, saved sessions and a crashed session, each
// at the loopback service that receives them. Runs are headless with the default bundle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/OstrelSession.h"
#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/Clock.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/UserDefaults.h"
#include "host/core/Value.h"
#include "host/services/Store.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/peers/ReportCollector.h"
#include "tests/peers/ReportCollectorDecode.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::InterfaceWithAddress;
using e2e::RunAs;
using e2e::Unreadable;

constexpr const char* kAdToken = "store-test-token";
constexpr const char* kAdSecret = "store-test-secret";
constexpr const char* kTotalBirds = "com.korvane.skyvex.total_birds_score.leaderboard";
constexpr const char* kEarned = "com.korvane.skyvex.natural_selection";
constexpr const char* kNoAds = "org.skyvexer.game.noads";
constexpr const char* kTokenKey = "FBAccessTokenInformationKey";
constexpr const char* kSavedAppVersion = "7.7.7";  // the sessions the agent saved earlier

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first file of a folder whose name begins with prefix ("" when there is none).
fs::path FileStartingWith(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path();
  return {};
}

// Report blocks are named by their UUID text.
bool IsBlockName(const std::string& name) {
  return name.size() == 36 && name[8] == '-' && name[13] == '-' && name[18] == '-' && name[23] == '-';
}
size_t BlockFiles(const fs::path& folder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    n += IsBlockName(entry.path().filename().string());
  return n;
}

class HostStores;
struct StoreCase;
void PrintTo(const StoreCase& c, std::ostream* os);

// One store: its file, what leaves real content in it, how the runs are set up, and what the
// normal start after the unreadable one must show.
struct StoreCase {
  const char* name;
  // The file, once `prepare` has run.
  std::function<fs::path(HostStores&)> file;
  // Leaves real content in the file: normal starts, or the program's own writer.
  std::function<void(HostStores&)> prepare;
  // The settings of every start.
  std::function<std::string(HostStores&)> settings;
  // What the unreadable start does beyond starting (an input script on virtual time), if
  // anything, and how long it runs.
  std::string script;
  int frames = 60;
  // When given, the unreadable and the next start each run until what they are to send has
  // arrived (a predicate made when the start begins), and are then ended as by SIGTERM.
  std::function<std::function<bool()>(HostStores&)> until;
  std::function<std::function<bool()>(HostStores&)> untilNext;
  // Checks the normal start after the unreadable one (its log given), and the unreadable start's
  // own log.
  std::function<void(HostStores&, const std::string& unreadableLog, const std::string& nextLog)> expect;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.name;
}

class HostStores : public ::testing::TestWithParam<std::tuple<StoreCase, Unreadable>> {
 public:
  void SetUp() override {
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
    fs::create_directories(Data());
    // The peers' authorities, where the unprivileged user can read them.
    fs::copy_file(ads.caFile(), dir.path() / "ads-ca.pem");
    fs::copy_file(collector.caFile(), dir.path() / "collector-ca.pem");
  }

  fs::path Data() const { return dir.path() / "data"; }
  fs::path Preferences() const { return Data() / "Library" / "Preferences"; }
  fs::path Support() const { return Data() / "Library" / "Application Support"; }
  fs::path AgentFiles() const { return Support() / "OstrelFiles"; }

  // A headless start with the settings given; with a script it plays on virtual time. Every start
  // runs as the unprivileged user (when the test is the superuser), whose folders these are. With
  // `until` the start runs until that holds and is then ended by SIGTERM, the way a player's
  // session ends, rather than after `frames` frames.
  e2e::ProgramRun RunOf(const std::string& name, const std::string& settings, int frames) {
    e2e::ProgramRun run(testsupport::DefaultBundle(), Data());
    run.settings = dir.path() / (name + ".cfg");
    std::ofstream(run.settings) << settings;
    run.frames = frames;
    run.virtualTime = false;
    run.drawShotsOnly = false;
    run.leakSuppressions = dir.path() / "lsan.supp";
    run.rasterThreads = 2;
    run.who = RunAs::kUnprivileged;
    return run;
  }
  std::string Start(const std::string& name, const std::string& settings, int frames,
                    const std::string& script = "", const std::vector<std::string>& extraEnv = {},
                    const std::function<bool()>& until = {}) {
    e2e::ProgramRun run = RunOf(name, settings, until ? -1 : frames);
    if (!script.empty()) {
      run.script = dir.path() / (name + ".txt");
      std::ofstream(run.script) << script;
      run.virtualTime = true;
    }
    run.moreEnv = extraEnv;
    e2e::GiveFolder(dir.path(), RunAs::kUnprivileged);
    const fs::path log = dir.path() / (name + ".log");
    int status = -1;
    if (!until) {
      status = e2e::RunProgram(run, log);
    } else {
      // What the start sends goes out while it is still loading: on the peers' clock, the
      // request's time-out counts frames, not the wall time a loaded machine takes.
      run.OnPeersClock();
      const e2e::RunEnded ended = e2e::RunUntil(run, log, until);
      status = ended.status;
      EXPECT_TRUE(ended.ready) << name << ": what the start was to send never arrived"
                               << (ended.hung ? " (" + e2e::OutOfTime() + "; the run was killed)" : "")
                               << "\n"
                               << e2e::ReadFile(log);
    }
    const std::string text = e2e::ReadFile(log);
    EXPECT_EQ(status, 0) << name << ":\n" << text;
    return text;
  }

  // A predicate that holds once the ad service has had another open report.
  std::function<bool()> AnotherOpenReport() {
    const size_t before = ads.Calls("/v3/publisher/open/").size();
    return [this, before] { return ads.Calls("/v3/publisher/open/").size() > before; };
  }
  // Sessions the collector has received that pass `which`.
  size_t SessionsThat(const std::function<bool(const testpeers::DecodedSession&)>& which) const {
    size_t n = 0;
    for (const auto& s : Sessions()) n += which(s) ? 1 : 0;
    return n;
  }

  // The settings that point the ad client at the loopback ad service (and its hardware address
  // at an interface that has one, so that the open report carries it unless the player opted out).
  std::string AdServiceSettings() const {
    return std::string("velmora.api_base_url = ") + ads.BaseUrl() +
           "\nvelmora.media_base_url = " + ads.BaseUrl() + "\nvelmora.app_token = " + kAdToken +
           "\nvelmora.app_secret = " + kAdSecret + "\nvelmora.wifi_interface = " + wifi +
           "\nnet.extra_ca_file = " + (dir.path() / "ads-ca.pem").string() + "\n";
  }
  // The settings that send the agent's reports to the loopback collector, or to a closed port.
  std::string CollectorSettings(bool up) const {
    return std::string("analytics.report_url_secure = ") +
           (up ? collector.Url() : std::string("https://127.0.0.1:1/v26/report")) +
           "\nnet.extra_ca_file = " + (dir.path() / "collector-ca.pem").string() + "\n";
  }
  std::vector<testpeers::DecodedSession> Sessions() const {
    std::vector<testpeers::DecodedSession> out;
    for (const auto& report : collector.Reports())
      out.insert(out.end(), report.sessions.begin(), report.sessions.end());
    return out;
  }

  testsupport::TempDir dir;
  testpeers::AdServicePeer ads{kAdToken, kAdSecret, e2e::kPeerLifetimeSeconds};
  testpeers::ReportCollector collector{true, e2e::kPeerLifetimeSeconds};
  bool collectorUp = false;        // the analytics cases' final start sends there
  std::string adIdentifier;        // what the user defaults' case found in the file
  std::set<int64_t> storedStarts;  // the sessions in the reports the agent stored
  const std::string wifi = InterfaceWithAddress();
};

// --- The stores ----------------------------------------------------------------------------------

// The login token the social client caches in the user defaults.
host::ValueDictionary LoginToken() {
  return {{"com.facebook.sdk:TokenInformationTokenKey", host::Value("EAAtokenOfThePlayer")},
          {"com.facebook.sdk:TokenInformationExpirationDateKey", host::Value::Date(2.5e9)},
          {"com.facebook.sdk:TokenInformationLoginTypeLoginKey", host::Value(int64_t{3})}};
}

StoreCase UserDefaultsCase() {
  StoreCase c;
  c.name = "UserDefaults";
  c.file = [](HostStores& t) { return t.Preferences() / host::UserDefaults::kStandardFileName; };
  c.settings = [](HostStores& t) { return t.AdServiceSettings(); };
  c.prepare = [](HostStores& t) {
    // A first start makes the ad identifier and counts its session; the player opted out of ads
    // and signed in since, and has started the game 41 times (the program's own writer).
    t.Start("first", t.AdServiceSettings(), 0, "", {}, t.AnotherOpenReport());
    const auto opens = t.ads.Calls("/v3/publisher/open/");
    ASSERT_FALSE(opens.empty());
    if (!t.wifi.empty()) {
      ASSERT_EQ(opens.back().query.count("d_mac"), 1u) << "an open report carries the hardware address";
    }
    host::UserDefaults defaults((t.Preferences() / host::UserDefaults::kStandardFileName).string());
    ASSERT_EQ(defaults.readOutcome(), host::ReadOutcome::kRead);
    const auto record = defaults.dictionaryForKey("SlotUDID");
    ASSERT_TRUE(record.has_value());
    t.adIdentifier = record->get("SlotUDID").stringValue();
    ASSERT_EQ(t.adIdentifier.size(), 40u);
    defaults.setInteger(41, "VLSessionCount");
    defaults.setBool(true, "VelmoraOptOutStatus");
    defaults.setObject(host::Value(LoginToken()), kTokenKey);
    ASSERT_TRUE(defaults.synchronize());
  };
  // The unreadable start counts its session when it reports its opening.
  c.until = [](HostStores& t) { return t.AnotherOpenReport(); };
  c.untilNext = c.until;
  c.expect = [](HostStores& t, const std::string&, const std::string& next) {
    // The open report of the normal start: the same identifier, the 41 sessions since the last
    // report, no hardware address (opted out).
    const auto opens = t.ads.Calls("/v3/publisher/open/");
    ASSERT_FALSE(opens.empty()) << next;
    const auto& open = opens.back().query;
    EXPECT_EQ(open.count("d_odid") ? open.at("d_odid") : "", t.adIdentifier);
    EXPECT_EQ(open.count("scount") ? open.at("scount") : "", "41") << "the session count restarted";
    EXPECT_EQ(open.count("d_mac"), 0u) << "the opt-out was lost";
    host::UserDefaults defaults((t.Preferences() / host::UserDefaults::kStandardFileName).string());
    EXPECT_TRUE(defaults.boolForKey("VelmoraOptOutStatus"));
    EXPECT_EQ(defaults.objectForKey(kTokenKey), host::Value(LoginToken())) << "the login token was lost";
  };
  return c;
}

StoreCase PasteboardCase() {
  StoreCase c;
  c.name = "Pasteboard";
  c.file = [](HostStores& t) { return t.Data() / "Pasteboards" / "org.SlotUDID.slot.0.pasteboard"; };
  c.settings = [](HostStores&) { return std::string(); };
  c.prepare = [](HostStores& t) { t.Start("first", "", 60); };
  c.expect = [](HostStores& t, const std::string&, const std::string&) {
    // The slot still mirrors the identifier of the user defaults.
    host::ValueDictionary slot;
    ASSERT_EQ(host::PropertyList::ReadStoreDictionary(
                  (t.Data() / "Pasteboards" / "org.SlotUDID.slot.0.pasteboard").string(), slot, "test"),
              host::ReadOutcome::kRead);
    host::Value record;
    ASSERT_EQ(host::Archive::Decode(slot.get("items")["org.SlotUDID"].asData(), record), nullptr);
    host::UserDefaults defaults((t.Preferences() / host::UserDefaults::kStandardFileName).string());
    EXPECT_EQ(record["SlotUDID"], defaults.dictionaryForKey("SlotUDID")->get("SlotUDID"));
    EXPECT_TRUE(slot.get("persistent").boolValue());
  };
  return c;
}

StoreCase GameServiceReportsCase() {
  StoreCase c;
  c.name = "GameServiceReports";
  c.file = [](HostStores& t) { return t.Support() / "GameService" / "reports.plist"; };
  c.settings = [](HostStores&) { return std::string(); };
  c.prepare = [](HostStores& t) {
    // The player's reports so far (the service's own format and writer), and a score the game
    // service could not take at the last start, which the next sign-in reports again.
    host::ValueDictionary score{{"player", host::Value("Player")},
                                {"category", host::Value(kTotalBirds)},
                                {"value", host::Value(int64_t{4321})},
                                {"date", host::Value(1.0e9)}};
    host::ValueDictionary achievement{{"player", host::Value("Player")},
                                      {"identifier", host::Value(kEarned)},
                                      {"percent", host::Value(100.0)},
                                      {"date", host::Value(1.0e9)}};
    ASSERT_EQ(host::MakeFolders((t.Support() / "GameService").string()), nullptr);
    ASSERT_EQ(host::PropertyList::WriteToFile(
                  (t.Support() / "GameService" / "reports.plist").string(),
                  host::Value(host::ValueDictionary{
                      {"scores", host::Value(host::ValueArray{host::Value(score)})},
                      {"achievements", host::Value(host::ValueArray{host::Value(achievement)})}}),
                  host::PropertyListFormat::Binary),
              nullptr);
    ASSERT_EQ(host::MakeFolders((t.Data() / "Documents").string()), nullptr);
    const host::Value cache(host::ValueDictionary{
        {"ScoresCache", host::Value(host::ValueArray{
                            host::Value(host::ValueDictionary{{kTotalBirds, host::Value(int64_t{77})}})})}});
    ASSERT_EQ(host::WriteFileAtomically((t.Data() / "Documents" / "scorescache.rms").string(),
                                        host::Archive::Encode(cache)),
              nullptr);
  };
  c.expect = [](HostStores& t, const std::string& unreadable, const std::string&) {
    EXPECT_NE(unreadable.find("GC Manager -> Error reporting score."), std::string::npos)
        << "the unreadable start reported no score\n"
        << unreadable;
    // The earlier reports are all there, and the score the unreadable start could not report
    // was reported by the next.
    host::ValueDictionary record;
    ASSERT_EQ(host::PropertyList::ReadStoreDictionary(
                  (t.Support() / "GameService" / "reports.plist").string(), record, "test"),
              host::ReadOutcome::kRead);
    std::multiset<int64_t> scores;
    for (const host::Value& s : record.get("scores").asArray()) scores.insert(s["value"].intValue());
    EXPECT_EQ(scores, (std::multiset<int64_t>{77, 4321}));
    const host::ValueArray& achievements = record.get("achievements").asArray();
    ASSERT_EQ(achievements.size(), 1u);
    EXPECT_EQ(achievements[0]["identifier"].stringValue(), kEarned);
  };
  return c;
}

// The shop's battery page from 8.5 s on (from the home page: the shop key, its batteries key), and
// a tap on its pack of 150.
std::string BuyBatteries() {
  return e2e::StartToTheHomePage() + e2e::Tap(5500, 450, 300) + e2e::Tap(7000, 450, 300) +
         e2e::Tap(8500, 290, 127);
}

std::string StoreSettings() {
  std::string out = "services.store.products = ";
  const char* const ids[] = {"50batteries", "150batteries", "400batteries", "noads"};
  for (const char* id : ids) out += std::string(id == ids[0] ? "" : ", ") + "org.skyvexer.game." + id;
  out += "\n";
  for (const char* id : ids)
    out += std::string("services.store.product.org.skyvexer.game.") + id + ".price = 0.99\n";
  return out + "services.store.product.org.skyvexer.game.noads.consumable = false\n";
}

// Finishes each purchase the store delivers, as the game does once it has credited it.
struct FinishPurchases : host::services::TransactionObserver {
  void UpdatedTransactions(host::services::Store& store,
                           const std::vector<host::services::Transaction>& transactions) override {
    for (const auto& t : transactions)
      if (t.state == host::services::TransactionState::kPurchased) store.FinishTransaction(t);
  }
};

StoreCase PurchaseStoreCase() {
  StoreCase c;
  c.name = "PurchaseStore";
  c.file = [](HostStores& t) { return t.Support() / "Store" / host::services::Store::kStateFileName; };
  c.settings = [](HostStores&) { return StoreSettings(); };
  c.prepare = [](HostStores& t) {
    // The player bought the game without ads (the store's own writer).
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    {
      auto store = host::services::Store::Create((t.Support() / "Store").string());
      FinishPurchases finisher;
      store->AddTransactionObserver(&finisher);
      store->AddProduct({kNoAds, "No ads", "", 0.99, "en_US", false});
      store->AddPayment(kNoAds);
      host::RunLoop::Main().RunUntilIdle();
      store->RemoveTransactionObserver(&finisher);
      ASSERT_EQ(store->PurchasedProducts(), std::vector<std::string>{kNoAds});
      ASSERT_TRUE(store->UnfinishedTransactions().empty());
    }
    host::RunLoop::SetMain(nullptr);
  };
  // The unreadable start buys batteries.
  c.script = BuyBatteries();
  c.frames = 12000 / e2e::kScriptFrameMs;
  c.expect = [](HostStores& t, const std::string& unreadable, const std::string&) {
    EXPECT_NE(unreadable.find("the store's state is not saved"), std::string::npos)
        << "the unreadable start bought nothing\n"
        << unreadable;
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    auto store = host::services::Store::Create((t.Support() / "Store").string());
    EXPECT_EQ(store->PurchasedProducts(), std::vector<std::string>{kNoAds});
    store.reset();
    host::RunLoop::SetMain(nullptr);
  };
  return c;
}

StoreCase StoredReportsCase() {
  StoreCase c;
  c.name = "StoredReports";
  c.file = [](HostStores& t) { return t.AgentFiles() / "OstrelSenderIndex.info"; };
  c.settings = [](HostStores& t) { return t.CollectorSettings(t.collectorUp); };
  c.prepare = [](HostStores& t) {
    // The service was down: the start's and the end's reports are stored, the end's with the
    // session.
    t.Start("first", t.CollectorSettings(false), 5);
    ASSERT_EQ(BlockFiles(t.AgentFiles()), 2u);
    for (const auto& entry : fs::directory_iterator(t.AgentFiles())) {
      if (!IsBlockName(entry.path().filename().string())) continue;
      std::string why;
      const auto report = testpeers::DecodeReport(Slurp(entry.path()), &why);
      ASSERT_TRUE(report.has_value()) << why;
      for (const auto& session : report->sessions) t.storedStarts.insert(session.start);
    }
    ASSERT_EQ(t.storedStarts.size(), 1u);
    t.collectorUp = false;  // the unreadable start does not reach it either
  };
  c.frames = 5;
  // The first start's session, in a block the index lists, arrives with the next start.
  c.untilNext = [](HostStores& t) {
    return [&t] {
      return t.SessionsThat([&t](const auto& s) { return t.storedStarts.count(s.start) != 0; }) >= 1;
    };
  };
  c.expect = [](HostStores& t, const std::string&, const std::string& next) {
    EXPECT_EQ(t.SessionsThat([&t](const auto& s) { return t.storedStarts.count(s.start) != 0; }), 1u)
        << "the stored report was lost\n"
        << next;
    EXPECT_TRUE(t.collector.Rejections().empty());
  };
  return c;
}

StoreCase SavedSessionsCase() {
  StoreCase c;
  c.name = "SavedSessions";
  c.file = [](HostStores& t) { return FileStartingWith(t.AgentFiles(), ".ostrelStored"); };
  c.settings = [](HostStores& t) { return t.CollectorSettings(true); };
  c.prepare = [](HostStores& t) {
    t.Start("first", t.CollectorSettings(true), 5);
    const fs::path saved = FileStartingWith(t.AgentFiles(), ".ostrelStored");
    ASSERT_FALSE(saved.empty());
    // Two sessions the agent saved and has not sent yet (made and written by the agent's own
    // code, in a folder of their own).
    testsupport::TempDir scratch;
    auto paths = host::Paths::SetCurrent(std::make_shared<host::Paths>(scratch.str()));
    std::vector<host::Bytes> records;
    for (int i = 0; i < 2; ++i) {
      OstrelSession session("KEY", kSavedAppVersion, 1.0e9 + i);
      session.recordEvent("earlier", {});
      session.finishSession();
      records.push_back(*session.data());
    }
    host::Paths::SetCurrent(paths);
    host::ValueArray list;
    for (const auto& r : records) list.push_back(host::Value::Data(r));
    ASSERT_EQ(host::Archive::WriteToFile(saved.string(), host::Value(std::move(list))), nullptr);
  };
  c.frames = 5;
  c.untilNext = [](HostStores& t) {
    return
        [&t] { return t.SessionsThat([](const auto& s) { return s.appVersion == kSavedAppVersion; }) >= 2; };
  };
  c.expect = [](HostStores& t, const std::string&, const std::string& next) {
    EXPECT_EQ(t.SessionsThat([](const auto& s) { return s.appVersion == kSavedAppVersion; }), 2u)
        << "the saved sessions were lost\n"
        << next;
  };
  return c;
}

StoreCase CrashedSessionCase() {
  StoreCase c;
  c.name = "CrashedSession";
  c.file = [](HostStores& t) { return FileStartingWith(t.AgentFiles(), ".ostrelCurrent"); };
  c.settings = [](HostStores& t) { return t.CollectorSettings(true); };
  c.prepare = [](HostStores& t) {
    // A start killed outright leaves its running session's file.
    e2e::ProgramRun run = t.RunOf("killed", t.CollectorSettings(true), -1);
    run.seed.reset();
    e2e::GiveFolder(t.dir.path(), RunAs::kUnprivileged);
    const e2e::RunEnded killed = e2e::RunUntil(
        run, t.dir.path() / "killed.log",
        [&t] { return !FileStartingWith(t.AgentFiles(), ".ostrelCurrent").empty(); }, SIGKILL);
    ASSERT_TRUE(killed.ready) << "the killed start's running session never had its file\n"
                              << e2e::ReadFile(t.dir.path() / "killed.log");
  };
  c.frames = 5;
  c.untilNext = [](HostStores& t) {
    return [&t] { return t.SessionsThat([](const auto& s) { return s.length == -1; }) >= 1; };
  };
  c.expect = [](HostStores& t, const std::string&, const std::string& next) {
    EXPECT_EQ(t.SessionsThat([](const auto& s) { return s.length == -1; }), 1u)
        << "the killed start's session was lost\n"
        << next;
  };
  return c;
}

// --- The test ------------------------------------------------------------------------------------

TEST_P(HostStores, SurviveAStartThatCannotReadThemAndAreUsedByTheNext) {
  const StoreCase& store = std::get<0>(GetParam());
  const Unreadable way = std::get<1>(GetParam());
  store.prepare(*this);
  if (HasFatalFailure()) return;
  const fs::path file = store.file(*this);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  const std::string before = Slurp(file);
  ASSERT_FALSE(before.empty());

  // The unreadable start.
  std::vector<std::string> env;
  const fs::path mark = dir.path() / "failed-opens.txt";
  if (way == Unreadable::kNoPermission) {
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
  } else {
    env = {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
           "SKYVEXER_TEST_FAIL_OPEN=" + file.filename().string(),
           "SKYVEXER_TEST_FAIL_OPEN_MARK=" + mark.string()};
  }
  const std::string unreadable = Start("unreadable", store.settings(*this), store.frames, store.script, env,
                                       store.until ? store.until(*this) : std::function<bool()>());
  ASSERT_TRUE(fs::exists(file)) << "the unreadable start removed the file\n" << unreadable;
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  if (way == Unreadable::kNoDescriptor) {
    EXPECT_NE(e2e::ReadFile(mark).find(file.filename().string() + "\n"), std::string::npos)
        << "no open of the file failed";
  }

  EXPECT_EQ(Slurp(file), before) << "the unreadable start changed the file";
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().rfind(file.filename().string() + ".corrupt", 0) == 0)
      aside.push_back(entry.path().filename().string());
  EXPECT_TRUE(aside.empty()) << "set aside: " << aside.front();
  // The lines naming it (but the end's: a read given up because the program is ending, such as the
  // agent's at its last report, names the first file it leaves unread, and says no fault of it).
  std::vector<std::string> naming;
  std::istringstream lines(unreadable);
  for (std::string line; std::getline(lines, line);)
    if (line.find(file.filename().string()) != std::string::npos &&
        line.find("are left unread") == std::string::npos)
      naming.push_back(line);
  ASSERT_EQ(naming.size(), 1u) << unreadable;
  EXPECT_NE(naming[0].find(file.string() + " cannot be read now"), std::string::npos) << naming[0];

  // The normal start.
  collectorUp = true;
  const std::string next = Start("next", store.settings(*this), 60, "", {},
                                 store.untilNext ? store.untilNext(*this) : std::function<bool()>());
  store.expect(*this, unreadable, next);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<StoreCase, Unreadable>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Unreadable::kNoPermission ? "WithoutPermission" : "WithoutDescriptors");
}

INSTANTIATE_TEST_SUITE_P(
    Stores, HostStores,
    ::testing::Combine(::testing::Values(UserDefaultsCase(), PasteboardCase(), GameServiceReportsCase(),
                                         PurchaseStoreCase(), StoredReportsCase(), SavedSessionsCase(),
                                         CrashedSessionCase()),
                       ::testing::Values(Unreadable::kNoPermission, Unreadable::kNoDescriptor)),
    CaseName);

}  // namespace
