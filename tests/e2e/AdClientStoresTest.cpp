// What the ad client makes of user defaults that a start cannot read, through the program and the
// loopback ad service. A first start makes the device identifier, keeps its record in the user
// defaults and mirrors it on the first pasteboard slot. Then one start finds the user defaults
// unreadable, without permission (chmod 000, the program run as an unprivileged user) or out of
// descriptors (every open of the file fails with EMFILE, through the preloaded OpenFails library):
// its open report carries the identifier the slot holds, and no hardware address (whether the
// player opted out is not known), and it claims no second slot for a record it could not read.
// The next normal start reports the same identifier, and its hardware address again. The user
// defaults' own survival is the host stores' test (HostStoresTest).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/UserDefaults.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::InterfaceWithAddress;
using e2e::RunAs;
using e2e::Unreadable;

constexpr const char* kAdToken = "client-store-token";
constexpr const char* kAdSecret = "client-store-secret";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AdClientStores : public ::testing::TestWithParam<Unreadable> {
 protected:
  void SetUp() override {
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
    fs::create_directories(Data());
    // The peer's authority, where the unprivileged user can read it.
    fs::copy_file(ads.caFile(), dir.path() / "ads-ca.pem");
    std::ofstream(dir.path() / "settings.cfg")
        << "velmora.api_base_url = " << ads.BaseUrl() << "\nvelmora.media_base_url = " << ads.BaseUrl()
        << "\nvelmora.app_token = " << kAdToken << "\nvelmora.app_secret = " << kAdSecret
        << "\nvelmora.wifi_interface = " << wifi
        << "\nnet.extra_ca_file = " << (dir.path() / "ads-ca.pem").string() << "\n";
  }

  fs::path Data() const { return dir.path() / "data"; }
  fs::path Defaults() const {
    return Data() / "Library" / "Preferences" / host::UserDefaults::kStandardFileName;
  }
  fs::path Slot(int n) const {
    return Data() / "Pasteboards" / ("org.SlotUDID.slot." + std::to_string(n) + ".pasteboard");
  }

  // A headless start as the unprivileged user (when the test is the superuser), run until the
  // service has had its open report and then ended by SIGTERM, the way a player's session ends;
  // its log. The open report is sent while the start is still loading, which on a loaded machine
  // keeps the main thread from the request for longer than its time-out on the wall clock: the
  // start runs on the peers' clock.
  std::string Start(const std::string& name, const std::vector<std::string>& extraEnv = {}) {
    e2e::ProgramRun run(testsupport::DefaultBundle(), Data());
    run.settings = dir.path() / "settings.cfg";
    run.OnPeersClock();
    run.leakSuppressions = dir.path() / "lsan.supp";
    run.rasterThreads = 2;
    run.moreEnv = extraEnv;
    run.who = RunAs::kUnprivileged;
    e2e::GiveFolder(dir.path(), RunAs::kUnprivileged);
    const fs::path log = dir.path() / (name + ".log");
    const size_t opens = ads.Calls("/v3/publisher/open/").size();
    const e2e::RunEnded ended =
        e2e::RunUntil(run, log, [&] { return ads.Calls("/v3/publisher/open/").size() > opens; });
    const std::string text = e2e::ReadFile(log);
    EXPECT_TRUE(ended.ready) << name << ": no open report"
                             << (ended.hung ? " (" + e2e::OutOfTime() + "; the run was killed)" : "") << "\n"
                             << text;
    EXPECT_EQ(ended.status, 0) << name << ":\n" << text;
    return text;
  }
  // The query of the last open report the service received.
  std::map<std::string, std::string> LastOpen() const {
    const auto opens = ads.Calls("/v3/publisher/open/");
    return opens.empty() ? std::map<std::string, std::string>{} : opens.back().query;
  }

  testsupport::TempDir dir;
  testpeers::AdServicePeer ads{kAdToken, kAdSecret, e2e::kPeerLifetimeSeconds};
  const std::string wifi = InterfaceWithAddress();
};

TEST_P(AdClientStores, UserDefaultsThatCannotBeReadMakeNoIdentifierRecordAndSendNoAddress) {
  const std::string first = Start("first");
  auto open = LastOpen();
  ASSERT_EQ(open.count("d_odid"), 1u) << first;
  const std::string identifier = open["d_odid"];
  ASSERT_EQ(identifier.size(), 40u);
  if (!wifi.empty()) {
    ASSERT_EQ(open.count("d_mac"), 1u) << "an open report carries the hardware address";
  }
  ASSERT_TRUE(fs::exists(Slot(0)));
  const std::string defaults = Slurp(Defaults());
  const std::string slot = Slurp(Slot(0));

  std::vector<std::string> env;
  if (GetParam() == Unreadable::kNoPermission) {
    ASSERT_EQ(chmod(Defaults().c_str(), 0), 0);
  } else {
    env = {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
           "SKYVEXER_TEST_FAIL_OPEN=" + Defaults().filename().string(),
           "SKYVEXER_TEST_FAIL_OPEN_MARK=" + (dir.path() / "failed-opens.txt").string()};
  }
  const std::string unreadable = Start("unreadable", env);
  ASSERT_EQ(chmod(Defaults().c_str(), 0600), 0);
  if (GetParam() == Unreadable::kNoDescriptor) {
    EXPECT_NE(e2e::ReadFile(dir.path() / "failed-opens.txt").find(Defaults().filename().string() + "\n"),
              std::string::npos)
        << "no open of the file failed";
  }
  open = LastOpen();
  EXPECT_EQ(open["d_odid"], identifier) << "the slot's identifier was not the one reported";
  EXPECT_EQ(open.count("d_mac"), 0u) << "a hardware address went out while the opt-out was unknown";
  EXPECT_FALSE(fs::exists(Slot(1))) << "a second slot was claimed";
  EXPECT_EQ(Slurp(Slot(0)), slot);
  EXPECT_EQ(Slurp(Defaults()), defaults);
  std::vector<std::string> naming;
  std::istringstream lines(unreadable);
  for (std::string line; std::getline(lines, line);)
    if (line.find(Defaults().filename().string()) != std::string::npos) naming.push_back(line);
  ASSERT_EQ(naming.size(), 1u) << unreadable;
  EXPECT_NE(naming[0].find(Defaults().string() + " cannot be read now"), std::string::npos) << naming[0];

  const std::string next = Start("next");
  open = LastOpen();
  EXPECT_EQ(open["d_odid"], identifier) << next;
  if (!wifi.empty()) {
    EXPECT_EQ(open.count("d_mac"), 1u) << next;
  }
  EXPECT_FALSE(fs::exists(Slot(1)));
}

INSTANTIATE_TEST_SUITE_P(Ways, AdClientStores,
                         ::testing::Values(Unreadable::kNoPermission, Unreadable::kNoDescriptor),
                         [](const ::testing::TestParamInfo<Unreadable>& info) {
                           return std::string(info.param == Unreadable::kNoPermission ? "WithoutPermission"
                                                                                      : "WithoutDescriptors");
                         });

}  // namespace
