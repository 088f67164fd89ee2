// Theme packs and the skin change: the lookups in the pack list, the checksum, the addresses a
// pack may come from, the percentage, and the download screen against the loopback
// configuration server serving theme 1 as mkbundle builds it (whole, corrupted, cut off, for
// another version), followed by the skin change that loads the new theme.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/ThemePacks.h"
#include "game/gameplay/ThemePictures.h"
#include "game/shell/ChangeSkin.h"
#include "game/shell/Downloading.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Intro.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/WebConnection_SV.h"
#include "game/shell/WebLoadSettings.h"
#include "game/shell/WebStream.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Crc32.h"
#include "host/net/HttpClient.h"
#include "tests/peers/ConfigServerPeer.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/GameFixture.h"
#include "tests/support/HeapBytes.h"
#include "tests/support/RoundArt.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/Bundle.h"
#include "vuz/formats/TexturePackFormat.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/runny/RunnyDataAnimation.h"
#include "vuz/runny/RunnySprite.h"

namespace {

namespace fs = std::filesystem;
using testpeers::ConfigServerPeer;
using Fault = ConfigServerPeer::PackFault;

// --- The pack list -----------------------------------------------------------------------------------

constexpr const char* kList =
    "11_bg.bin\t5\t111\thttps://h/sv/11_bg.bin\n"
    "1_bg.bin\t1024\t3735928559\thttps://h/sv/1_bg.bin\n"
    "1_effects.bin\t77\t0123\thttps://h/sv/1_effects.bin\r\n"
    "1_slide.bin\t12\t42\n"
    "1_iphone_textures.bin\t9x\t7\tftp://nowhere then https://h/sv/t.bin\n";

TEST(PackList, LookupsFindTheLineThatBeginsWithTheNameAndATab) {
  struct Case {
    const char* name;
    uint64_t size;
    const char* crc;
    const char* url;
  } cases[] = {
      // 1_bg.bin is inside 11_bg.bin's line too: only a line's start counts.
      {"1_bg.bin", 1024, "3735928559", "https://h/sv/1_bg.bin"},
      {"11_bg.bin", 5, "111", "https://h/sv/11_bg.bin"},
      // Carriage-return line ends: the CR is not part of the address; a leading zero is kept (and
      // so never matches a CRC-32 written with "%u").
      {"1_effects.bin", 77, "0123", "https://h/sv/1_effects.bin"},
      // No tab after the CRC field: neither CRC nor address.
      {"1_slide.bin", 12, "", ""},
      // A size that is not all digits counts as none; the address starts at "http".
      {"1_iphone_textures.bin", 0, "7", "https://h/sv/t.bin"},
      {"2_bg.bin", 0, "", ""},
      {"bg.bin", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Downloading::SizeIn(kList, c.name), c.size);
    EXPECT_EQ(Downloading::CrcIn(kList, c.name), c.crc);
    EXPECT_EQ(Downloading::UrlIn(kList, c.name), c.url);
  }
  EXPECT_EQ(Downloading::SizeIn(nullptr, "1_bg.bin"), 0u);
  EXPECT_EQ(Downloading::UrlIn("", "1_bg.bin"), "");
  EXPECT_EQ(Downloading::SizeIn("x\t99999999999999999999999\t1\thttp://a\n", "x"), 0u) << "too large";
}

TEST(PackList, GameChecksumIsTheStandardCrc32) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
  for (size_t n : {size_t{1}, size_t{9}, size_t{255}, bytes.size()}) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(CRC_Calc32(data, n), static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(n)))) << n;
  }
  EXPECT_EQ(CRC_Calc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(CRC_Calc32(reinterpret_cast<const uint8_t*>("x"), 0), 0u);
}

class PackUrls : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = host::Settings::SetCurrent(std::make_shared<host::Settings>()); }
  void TearDown() override { host::Settings::SetCurrent(previous_); }
  std::shared_ptr<host::Settings> previous_;
};

TEST_F(PackUrls, OnlyTheConfiguredOrAllowedHostsOverHttpsUnlessLocal) {
  host::Settings& settings = host::Settings::Current();
  EXPECT_FALSE(Downloading::AcceptablePackUrl("https://cdn.example/sv/1_bg.bin")) << "no host configured";
  settings.Set(WebLoadSettings::kHostSetting, "config.example:8443");
  settings.Set(Downloading::kPackHostsSetting, "cdn.example, media.example:444");
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://config.example:8443/sv/1_bg.bin", true},
      {"HTTPS://CONFIG.example:8443/sv/1_bg.bin", true},
      {"https://cdn.example/packs/1_bg.bin", true},
      {"https://cdn.example:443/packs/1_bg.bin", true},
      {"https://media.example:444/x", true},
      {"https://media.example/x", false},
      {"http://config.example:8443/sv/1_bg.bin", false},
      {"https://evil.example/sv/1_bg.bin", false},
      {"https://config.example:8443@evil.example/", false},
      {"https://config.example.evil.example:8443/", false},
      {"file:///etc/passwd", false},
      {"https://cdn.example/a b", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Downloading::AcceptablePackUrl(c.url), c.ok) << c.url;
  settings.Set(Downloading::kLocalHostSetting, "1");
  EXPECT_TRUE(Downloading::AcceptablePackUrl("http://config.example:8443/sv/1_bg.bin"));
  EXPECT_FALSE(Downloading::AcceptablePackUrl("http://evil.example/sv/1_bg.bin"));
}

TEST(PackProgress, PercentageIsZeroWithoutATotalAndBeforeTheList) {
  struct Case {
    int step;
    uint64_t total, done, running;
    int64_t percentage;
  } cases[] = {
      {0, 100, 50, 0, 0},
      {1, 100, 50, 0, 0},
      {2, 0, 0, 0, 0},
      {3, 0, 10, 5, 0},
      {3, 400, 0, 0, 0},
      {4, 400, 100, 0, 25},
      {5, 400, 100, 100, 50},
      {7, 400, 400, 0, 100},
      {6, 400, 400, 90, 100},
      // Listed sizes whose remainder times 100 passes 64 bits.
      {4, 4000000000000000000u, 1000000000000000000u, 0, 25},
      {5, 3999999999999999999u, 1999999999999999999u, 1000000000000000000u, 74},
      {6, UINT64_MAX, UINT64_MAX / 2, 0, 49},
      {6, UINT64_MAX, UINT64_MAX, UINT64_MAX, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Downloading::Percentage(c.step, c.total, c.done, c.running), c.percentage)
        << c.step << " " << c.done;
}

// --- Against the loopback configuration server ----------------------------------------------------------

// Theme 1 as mkbundle packs it for the theme server (read once per process).
const ConfigServerPeer::ThemePack& ThemeOne() {
  static const ConfigServerPeer::ThemePack pack = ConfigServerPeer::ReadThemeFolder(
      (testsupport::ThemeOneBundle() / mkbundle::kThemeServerFolder).string());
  return pack;
}

// The menu shows `page` from its first frame: the page a download ends on is what the player
// sees next, with no slide to it from the page the menu showed before, and a board page shows its
// own message (that of the page the menu is at or goes to).
void ExpectMenuPageAtOnce(int page) {
  const MainMenuState* menu = MainMenuState::Instance();
  EXPECT_EQ(menu->CurrentPage(), page);
  EXPECT_EQ(menu->SubState(), 0) << "no slide to it";
  EXPECT_EQ(menu->GotoPage(), page) << "the board's message is the page's";
}

// The record of theme n's check for its files in Documents as they are now (the CRC-32s a list
// would have named for them): a check that passed them.
bool RecordAsTheyAre(int n) {
  std::array<uint32_t, 4> crcs{};
  for (int i = 0; i < 4; ++i) {
    if (host::crypto::Crc32::OfFile(Rms::DocumentPath(ThemePacks::PackName(n, i)),
                                    &crcs[static_cast<size_t>(i)], nullptr, 64u << 20) != nullptr)
      return false;
  }
  return ThemePacks::RecordPackChecked(n, crcs);
}

// The lines of a captured log whose message holds `text`.
size_t LinesWith(const host::CaptureLog& log, std::string_view text) {
  size_t n = 0;
  for (const host::CaptureLog::Line& line : log.lines()) n += line.message.find(text) != std::string::npos;
  return n;
}

class ThemeDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    host::net::HttpClient::SetExtraCAFile(peer_.caFile());
    host_.Set(WebLoadSettings::kHostSetting, peer_.host());
    WebStream::ResetSharedConnectionForTesting();
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  }
  void TearDown() override {
    Downloading::SetCheckHookForTesting(nullptr);
    host_.Stop();
    WebStream::ResetSharedConnectionForTesting();
    host::net::HttpClient::SetExtraCAFile("");
  }
  ExampleApp* app() { return host_.app(); }
  // Frames with the network served between them, until pred holds.
  // The transfers run on the peer's threads, so the wait is for the event, with a deadline far
  // beyond what a loaded machine needs, never a count of frames.
  template <typename Pred>
  bool Pump(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frames_.Frame();
      host::RunLoop::Main().RunUntil([] { return false; }, 4);
    }
    return true;
  }
  // The same with the network served in real time between frames (up to a tenth of a second
  // after each; the game's clock moves only the milliseconds the waits take), for a transfer of
  // many megabytes.
  template <typename Pred>
  bool PumpServing(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frames_.Frame();
      const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      while (!pred() && std::chrono::steady_clock::now() < slice)
        host::RunLoop::Main().RunUntil([&] { return pred(); }, 1);
    }
    return true;
  }
  void Download(int theme) {
    app()->skinToDownload = theme;
    app()->ChangeState(Downloading::Instance());
  }
  std::string Doc(const std::string& name) { return host_.documents() + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The files in Documents whose names start with a dot: the temporaries of downloads and saves.
  std::vector<std::string> HiddenFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host_.documents())) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.') names.push_back(name);
    }
    return names;
  }
  // Serves the network in real time (the game's clock held but for the few milliseconds the
  // waits take) until `pred` holds; a hang guard of a minute.
  template <typename Pred>
  bool Serve(Pred pred) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred() && std::chrono::steady_clock::now() < guard)
      host::RunLoop::Main().RunUntil([&] { return pred(); }, 1);
    return pred();
  }
  void Tap() { TapAt(200, 200); }
  void TapAt(int x, int y) {
    app()->doPerformInput(VUZ::Managers::InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    app()->doPerformInput(VUZ::Managers::InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }
  // The player's choice of theme 1 on the main menu's skins page (a tap on its item, the second).
  void ChooseThemeOneOnTheSkinsPage() {
    app()->OpenMainMenu(13);
    MainMenuState* menu = MainMenuState::Instance();
    ASSERT_TRUE(frames_.RunUntil(
        [&] { return menu->CurrentPage() == 13 && menu->SubState() == 0 && !menu->inputBlocked; }, 600));
    TapAt(290, 127);
  }

  ConfigServerPeer peer_;
  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  char finger_ = 0;
};

TEST_F(ThemeDownload, FourFilesArriveCheckedThenTheSkinChangeLoadsThemFromDocuments) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  ASSERT_EQ(pack.files.size(), 4u);
  peer_.ServeTheme(pack);
  Download(1);
  Downloading* screen = Downloading::Instance();
  ASSERT_TRUE(Pump([&] { return app()->getState() == ChangeSkin::Instance(); }));
  EXPECT_TRUE(screen->finished);
  uint64_t total = 0;
  for (const auto& [name, bytes] : pack.files) {
    EXPECT_EQ(Read(Doc(name)), bytes) << name;
    total += bytes.size();
  }
  EXPECT_EQ(screen->totalBytes, total);
  EXPECT_EQ(app()->skin, 1);
  EXPECT_TRUE(Downloading::PackExist(1));
  EXPECT_EQ(peer_.http().RequestCount("/sv/1_bg.bin"), 1u);

  // The skin change: one group a frame, the banks of theme 1 from Documents.
  ExampleGame* game = host_.game();
  EXPECT_EQ(game->cardBank, nullptr) << "dropped by Init";
  EXPECT_EQ(app()->smallFont, nullptr);
  EXPECT_EQ(changeStep, 0);
  frames_.Frame();
  EXPECT_NE(app()->smallFont, nullptr) << "step 0: fonts";
  EXPECT_EQ(game->cardBank, nullptr);
  frames_.Frame();
  ASSERT_NE(game->cardBank, nullptr) << "step 1: the birds";
  EXPECT_TRUE(game->cardBank->IsLoaded());
  EXPECT_EQ(game->bgBank, nullptr);
  frames_.Frames(2);
  ASSERT_NE(game->bgBank, nullptr) << "step 3: the background";
  EXPECT_EQ(game->effectsBank, nullptr);
  frames_.Frames(2);
  ASSERT_NE(game->effectsBank, nullptr) << "step 5: effects";
  EXPECT_TRUE(game->effectsBank->IsLoaded());
  EXPECT_NE(game->zapSprite, nullptr);
  EXPECT_NE(ExampleGame::m_cardProp[0].sprites[0], nullptr);
  EXPECT_FALSE(skinDone);
  frames_.Frames(2);
  EXPECT_TRUE(skinDone);
  EXPECT_NE(game->effHandler->LastOf(EFF_LASER), nullptr) << "the standing beams are back";
  Tap();
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  // The effects now draw from the new banks (the old ones are gone).
  frames_.Frames(3);
}

TEST_F(ThemeDownload, AFileWhosePackIsAlreadyThereIsNotFetchedAgain) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  peer_.ServeTheme(pack);
  for (const auto& [name, bytes] : pack.files) std::ofstream(Doc(name), std::ios::binary) << bytes;
  Download(1);
  ASSERT_TRUE(Pump([&] { return app()->getState() == ChangeSkin::Instance(); }));
  for (const auto& [name, bytes] : pack.files)
    EXPECT_EQ(peer_.http().RequestCount("/sv/" + name), 0u) << name;
  EXPECT_EQ(app()->skin, 1);
}

// Each fault breaks one file of the pack. A list whose size is wrong by one byte while the
// CRC-32 is the file's own is refused by the size check alone.
TEST_F(ThemeDownload, BrokenPacksLeadToPage19AndWriteNothing) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  for (Fault fault :
       {Fault::kCorrupted, Fault::kTruncated, Fault::kDropped, Fault::kListedLonger, Fault::kListedShorter}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Downloading::PackDelete(1);
    WebStream::ResetSharedConnectionForTesting();
    peer_.ServeTheme(pack, {{"1_effects.bin", fault}});
    Download(1);
    ASSERT_TRUE(Pump([&] { return app()->getState() != Downloading::Instance(); }));
    ASSERT_EQ(app()->getState(), MainMenuState::Instance()) << "the download went on";
    ExpectMenuPageAtOnce(19);
    EXPECT_FALSE(fs::exists(Doc("1_effects.bin")));
    EXPECT_TRUE(fs::exists(Doc("1_bg.bin"))) << "the file before stays until the next offer";
    EXPECT_FALSE(fs::exists(Doc("1_slide.bin")));
    // The old theme is intact: still theme 0, its banks in place.
    EXPECT_EQ(app()->skin, 0);
    EXPECT_FALSE(Downloading::PackExist(1));
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{}) << "a download's temporary file stays behind";
  }
}

TEST_F(ThemeDownload, AMissingListOrVersionsOrAForeignAddressLeadToPage19) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  struct Case {
    const char* what;
    std::function<void()> serve;
  } cases[] = {
      {"no list", [&] { peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(404, "gone")); }},
      {"empty list", [&] { peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(200, "")); }},
      {"no versions", [&] { peer_.Serve("/sv/theme.txt", testpeers::PeerReply::Text(200, "")); }},
      {"foreign host",
       [&] {
         std::string list;
         for (const auto& [name, bytes] : pack.files)
           list +=
               name + "\t" + std::to_string(bytes.size()) + "\t1\thttps://elsewhere.example/" + name + "\n";
         peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(200, list));
       }},
      {"theme not listed",
       [&] { peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(200, "2_bg.bin\t1\t1\thttps://x/\n")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_.ServeTheme(pack);
    c.serve();
    Download(1);
    ASSERT_TRUE(Pump([&] { return app()->getState() == MainMenuState::Instance(); }));
    ExpectMenuPageAtOnce(19);
    EXPECT_FALSE(fs::exists(Doc("1_bg.bin")));
  }
}

// A finger that went down while the download ran never gives the tap its failure page asks for:
// once the page shows, the finger's move and release reach nothing, and the menu's failure page
// follows as it does without the finger (the tap would have left for the home page).
TEST_F(ThemeDownload, AFingerDownWhileTheDownloadRunsActsOnNothingOfItsFailurePage) {
  peer_.ServeTheme(ThemeOne());
  peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(404, "gone"));
  MainMenuState::introPage = 0;
  Download(1);
  app()->doPerformInput(VUZ::Managers::InputActions::IA_PRESSED, &finger_, 200, 200, 1, -1.0f, nullptr);
  ASSERT_TRUE(Pump([&] { return Downloading::Instance()->downloadStep == Downloading::kFailedStep; }));
  ASSERT_EQ(app()->getState(), Downloading::Instance()) << "the failure page shows";
  app()->doPerformInput(VUZ::Managers::InputActions::IA_MOVED, &finger_, 200, 203, 1, -1.0f, nullptr);
  app()->doPerformInput(VUZ::Managers::InputActions::IA_RELEASED, &finger_, 200, 203, 1, -1.0f, nullptr);
  ASSERT_TRUE(Pump([&] { return app()->getState() == MainMenuState::Instance(); }));
  ExpectMenuPageAtOnce(19);
}

// What a failed download must leave: the failure page (its back key leaves it), theme 0 in
// place, and no file of the pack that failed.
void ExpectFailedWithNothingInstalled(ExampleApp* app, const std::string& failedFile) {
  EXPECT_EQ(app->getState(), MainMenuState::Instance());
  ExpectMenuPageAtOnce(19);
  EXPECT_EQ(app->skin, 0);
  EXPECT_FALSE(Downloading::PackExist(1));
  EXPECT_FALSE(fs::exists(host::Paths::Current().documents() + "/" + failedFile)) << failedFile;
}

TEST_F(ThemeDownload, APackServerThatSendsMoreThanListedIsCutOffAtTheListedSize) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string victim = "1_effects.bin";
  uint64_t listed = 0;
  for (const auto& [name, bytes] : pack.files) listed = name == victim ? bytes.size() : listed;
  ASSERT_GT(listed, 0u);
  struct Case {
    const char* name;
    testpeers::PeerReply reply;
    bool cutOff;  // else the transfer ends at the announced length and the checksum refuses it
  };
  const Case cases[] = {
      {"without end, no length", testpeers::PeerReply::Endless(), true},
      {"without end, announcing a gigabyte", testpeers::PeerReply::Endless(1000ull * 1000 * 1000), true},
      {"without end, chunked",
       testpeers::PeerReply::Stream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                    "4000\r\n" + std::string(0x4000, 'c') + "\r\n"),
       true},
      {"announcing the listed size, sending more", testpeers::PeerReply::LyingLength(listed, 100 * listed),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Downloading::PackDelete(1);
    WebStream::ResetSharedConnectionForTesting();
    peer_.ServeTheme(pack);
    peer_.Serve("/sv/" + victim, c.reply);
    host::CaptureLog log;
    Download(1);
    uint64_t most = 0;
    ASSERT_TRUE(Pump([&] {
      // The shared connection is the effects file's while its step runs.
      if (Downloading::Instance()->downloadStep == 4 && Downloading::Instance()->stream != nullptr)
        most = std::max(most, WebStream::getDownloadedSize());
      return app()->getState() == MainMenuState::Instance();
    }));
    EXPECT_LE(most, listed) << "never more in memory than the listed size";
    if (c.cutOff) {
      EXPECT_TRUE(log.Contains("passed its limit of " + std::to_string(listed) + " bytes")) << log.text();
    }
    ExpectFailedWithNothingInstalled(app(), victim);
  }
  // The failure page's back key leaves it.
  MainMenuState* menu = MainMenuState::Instance();
  ASSERT_TRUE(frames_.RunUntil(
      [&] { return menu->CurrentPage() == 19 && menu->SubState() == 0 && !menu->inputBlocked; }, 600));
  app()->doPerformInput(VUZ::Managers::InputActions::IA_PRESSED, &finger_, 45, 300, 1, -1.0f, nullptr);
  app()->doPerformInput(VUZ::Managers::InputActions::IA_RELEASED, &finger_, 45, 300, 1, -1.0f, nullptr);
  EXPECT_TRUE(frames_.RunUntil([&] { return menu->CurrentPage() == 13; }, 600));
}

// The back key gives a download up at any step, also while an answer hangs or trickles in: the
// menu is the screen at once, on the skins page (the player's own choice, as "no" on the download
// question leads there, and as the back key leads there from the failure page), theme 0 stays,
// and nothing of theme 1 stays in Documents, not the files done before and not the temporary
// file of the one arriving. An answer released afterwards reaches nobody.
TEST_F(ThemeDownload, TheBackKeyGivesTheDownloadUpAtAnyStep) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  struct Case {
    const char* name;
    std::string path;  // served hanging or trickling
    testpeers::PeerReply reply;
    int step;
    bool trickles;  // else held
  };
  uint64_t texturesSize = 0;
  for (const auto& [name, bytes] : pack.files)
    texturesSize = name == "1_iphone_textures.bin" ? bytes.size() : texturesSize;
  const Case cases[] = {
      {"the list trickling in", "/sv/fcrc.txt", testpeers::PeerReply::Trickle("x", 10), 1, true},
      {"the versions held back", "/sv/theme.txt", testpeers::PeerReply::Text(200, pack.versions).Held(), 2,
       false},
      {"the first pack held back", "/sv/1_bg.bin", testpeers::PeerReply::Text(200, "never").Held(), 3, false},
      {"the third pack trickling in", "/sv/1_iphone_textures.bin",
       testpeers::PeerReply::Trickle("t", 10, texturesSize), 5, true},
      // Every file is in; the pictures are being checked before the switch.
      {"the pictures being checked", "", testpeers::PeerReply::Text(200, ""), 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Downloading::PackDelete(1);
    WebStream::ResetSharedConnectionForTesting();
    peer_.ServeTheme(pack);
    if (!c.path.empty()) peer_.Serve(c.path, c.reply);
    const uint64_t streamed = peer_.http().StreamedBytes();
    Download(1);
    Downloading* screen = Downloading::Instance();
    ASSERT_TRUE(Pump([&] {
      return app()->getState() != screen ||
             (screen->downloadStep == c.step &&
              (c.path.empty() ||
               (c.trickles ? peer_.http().StreamedBytes() > streamed : peer_.http().HeldCount() >= 1)));
    }));
    ASSERT_EQ(app()->getState(), screen) << "the download ended by itself";
    if (c.step == 5) {
      ASSERT_TRUE(Serve([&] { return WebStream::getDownloadedSize() > 0; }));
      EXPECT_EQ(HiddenFiles().size(), 1u) << "the arriving pack's temporary file";
      EXPECT_TRUE(fs::exists(Doc("1_bg.bin")));
    }
    app()->doPerformBackKey();
    EXPECT_EQ(app()->getState(), MainMenuState::Instance()) << "the back key left the download at once";
    ExpectMenuPageAtOnce(13);
    EXPECT_EQ(app()->skin, 0);
    for (const auto& [name, bytes] : pack.files) EXPECT_FALSE(fs::exists(Doc(name))) << name;
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
    peer_.http().ReleaseHeld();
    frames_.Frames(10);  // the released answer reaches nobody
    for (const auto& [name, bytes] : pack.files) EXPECT_FALSE(fs::exists(Doc(name))) << name;
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
    EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  }
}

// A pack server that sends a byte every few milliseconds is never idle: the download ends at the
// deadline its listed size gives it (the time to connect and a poor link's rate for its size, never
// more than the ceiling a pack listed as large as our cap allows), on the game's clock (moved five
// seconds at a time while the bytes keep coming), as any failed transfer ends.
TEST_F(ThemeDownload, ATricklingPackEndsAtTheDeadlineOfItsSize) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  constexpr double kStepMs = 5000;
  struct Case {
    const char* name;
    std::string victim;
    int step;
    std::optional<uint64_t> listed;  // the file's own size when not set
    bool ceiling;                    // the deadline is the ceiling, not the size's
  };
  const Case cases[] = {
      {"a small pack", "1_bg.bin", 3, std::nullopt, false},
      {"a pack listed at 30 MB", "1_iphone_textures.bin", 5, 30000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Downloading::PackDelete(1);
    WebStream::ResetSharedConnectionForTesting();
    uint64_t listed = 0;
    std::string list;
    for (const auto& [name, bytes] : pack.files) {
      if (name == c.victim) listed = c.listed.value_or(bytes.size());
      list += peer_.ListLine(name, bytes, name == c.victim ? c.listed : std::nullopt);
    }
    ASSERT_LE(listed, ThemePacks::kMaxPackFileBytes);
    peer_.ServeTheme(pack);
    peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(200, list));
    peer_.Serve("/sv/" + c.victim, testpeers::PeerReply::Trickle("b", 10, listed));
    const double bySize = (WebStream::kPackDeadlineBaseSeconds +
                           static_cast<double>(listed) / WebStream::kPackMinBytesPerSecond) *
                          1000.0;
    const double ceiling = WebStream::kPackDeadlineCeilingSeconds * 1000.0;
    ASSERT_EQ(bySize > ceiling, c.ceiling) << bySize;
    const double deadlineMs = c.ceiling ? ceiling : bySize;
    Download(1);
    Downloading* screen = Downloading::Instance();
    double start = 0;
    ASSERT_TRUE(Pump([&] {
      if (start == 0 && screen->downloadStep == c.step && screen->stream != nullptr)
        start = host_.clock().NowMs();
      return start != 0 && WebStream::getDownloadedSize() > 0;
    }));
    while (app()->getState() == screen && host_.clock().NowMs() - start < 2 * deadlineMs) {
      const uint64_t before = WebStream::getDownloadedSize();
      ASSERT_TRUE(Serve([&] {
        return WebStream::getDownloadedSize() != before || WebStream::GetError() != -1;
      })) << "the trickle stopped";
      if (host_.clock().NowMs() - start + kStepMs < deadlineMs) {
        ASSERT_EQ(screen->downloadStep, c.step) << "ended before its deadline";
        ASSERT_EQ(WebStream::GetError(), -1);
      }
      host::RunLoop::Main().Advance(kStepMs);
      frames_.Frames(2);
    }
    const double elapsed = host_.clock().NowMs() - start;
    ExpectFailedWithNothingInstalled(app(), c.victim);
    EXPECT_GE(elapsed, deadlineMs - 100) << "the deadline is that of the listed size";
    EXPECT_LT(elapsed, deadlineMs + 2 * kStepMs);
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
    EXPECT_LT(peer_.http().StreamedBytes(), listed) << "the file did not arrive whole meanwhile";
  }
}

// A pack whose address answers with a redirect (to the same server, as a mirror would) keeps the
// deadline of its first request: the time the redirect took counts, the new hop does not start
// the time again.
TEST_F(ThemeDownload, APackKeepsItsDeadlineAcrossARedirect) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string victim = "1_bg.bin";
  uint64_t listed = 0;
  for (const auto& [name, bytes] : pack.files) listed = name == victim ? bytes.size() : listed;
  peer_.ServeTheme(pack);
  peer_.Serve("/sv/" + victim,
              testpeers::PeerReply::Redirect(peer_.http().Url("/sv/mirror/" + victim)).Held());
  peer_.Serve("/sv/mirror/" + victim, testpeers::PeerReply::Trickle("b", 10, listed));
  const double deadlineMs = WebStream::PackDeadlineSeconds(listed) * 1000.0;
  // The redirect comes after most of the deadline, well within the idle time-out.
  const double heldMs = std::min(deadlineMs - 5000, WebConnection_SV::kTimeoutSeconds * 1000.0 - 5000);
  ASSERT_GT(heldMs, 15000);
  constexpr double kStepMs = 5000;
  Download(1);
  Downloading* screen = Downloading::Instance();
  double start = 0;
  ASSERT_TRUE(Pump([&] {
    if (start == 0 && screen->downloadStep == 3 && screen->stream != nullptr) start = host_.clock().NowMs();
    return start != 0 && peer_.http().HeldCount() >= 1;
  }));
  host::RunLoop::Main().Advance(heldMs);
  peer_.http().ReleaseHeld();
  ASSERT_TRUE(Serve([&] { return WebStream::getDownloadedSize() > 0 || WebStream::GetError() != -1; }));
  ASSERT_EQ(WebStream::GetError(), -1) << "the redirect was not followed";
  while (app()->getState() == screen && host_.clock().NowMs() - start < 3 * deadlineMs) {
    const uint64_t before = WebStream::getDownloadedSize();
    ASSERT_TRUE(Serve([&] {
      return WebStream::getDownloadedSize() != before || WebStream::GetError() != -1;
    })) << "the trickle stopped";
    host::RunLoop::Main().Advance(kStepMs);
    frames_.Frames(2);
  }
  const double elapsed = host_.clock().NowMs() - start;
  ExpectFailedWithNothingInstalled(app(), victim);
  EXPECT_GE(elapsed, deadlineMs - 100);
  EXPECT_LT(elapsed, deadlineMs + 2 * kStepMs) << "the redirect started the deadline again";
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// The list trickling in never holds a frame: the frames go on while it arrives, and it is given up
// after its five seconds on the game's clock (the failure page), as the list that does not come,
// however steadily its bytes arrive.
TEST_F(ThemeDownload, ATricklingListLeavesTheFramesRunningAndEndsAfterItsFiveSeconds) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  peer_.ServeTheme(pack);
  peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Trickle("x", 10));
  Download(1);
  Downloading* screen = Downloading::Instance();
  ASSERT_TRUE(Pump([&] { return peer_.http().StreamedBytes() > 0 || screen->downloadStep != 1; }));
  const double start = host_.clock().NowMs();
  const uint64_t streamed = peer_.http().StreamedBytes();
  frames_.Frames(3);
  ASSERT_EQ(app()->getState(), screen) << "a frame waited for the list until it gave up";
  ASSERT_EQ(screen->downloadStep, 1) << "a frame waited for the list";
  ASSERT_TRUE(Serve([&] { return peer_.http().StreamedBytes() > streamed; })) << "the list stopped arriving";
  // The list keeps coming between the steps of the clock, so its idle time-out never ends it:
  // only its overall deadline does.
  while (app()->getState() == screen &&
         host_.clock().NowMs() - start < 4 * WebStream::kSyncTimeoutSeconds * 1000) {
    const uint64_t before = peer_.http().StreamedBytes();
    ASSERT_TRUE(Serve([&] {
      return peer_.http().StreamedBytes() > before + 1 || screen->stream == nullptr ||
             screen->stream->isFetchDone();
    })) << "the list stopped arriving";
    host::RunLoop::Main().Advance(1000);
    frames_.Frame();
  }
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  ExpectMenuPageAtOnce(19);
  EXPECT_LT(host_.clock().NowMs() - start, (WebStream::kSyncTimeoutSeconds + 2) * 1000);
  EXPECT_EQ(peer_.http().RequestCount("/sv/theme.txt"), 0u);
}

// A list that names a pack far larger than any real one, served without end and without a
// length: the file is refused by our own cap whatever the list says, and no more than the cap
// and a small margin is ever held; nothing large stays.
TEST_F(ThemeDownload, AHugeListedPackServedWithoutEndIsRefusedAndNeverHeld) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string victim = "1_iphone_textures.bin";
  constexpr uint64_t kListed = 4000000000u;
  // Besides the cap: the screens' own allocations (the loading sign, the menu it returns to).
  constexpr size_t kMargin = 4u * 1024 * 1024;
  peer_.ServeTheme(pack);
  std::string list;
  for (const auto& [name, bytes] : pack.files)
    list += peer_.ListLine(name, bytes, name == victim ? std::optional<uint64_t>(kListed) : std::nullopt);
  peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(200, list));
  peer_.Serve("/sv/" + victim, testpeers::PeerReply::Endless());
  const testsupport::HeapGrowth growth;
  size_t peak = 0;
  uint64_t most = 0;
  Download(1);
  Downloading* screen = Downloading::Instance();
  ASSERT_TRUE(PumpServing([&] {
    peak = std::max(peak, growth.Now());
    if (screen->downloadStep == 5 && screen->stream != nullptr)
      most = std::max(most, WebStream::getDownloadedSize());
    return app()->getState() == MainMenuState::Instance() || peak > ThemePacks::kMaxPackFileBytes + kMargin ||
           most > ThemePacks::kMaxPackFileBytes;
  }));
  EXPECT_LE(most, ThemePacks::kMaxPackFileBytes);
  EXPECT_LT(peak, ThemePacks::kMaxPackFileBytes + kMargin);
  ExpectFailedWithNothingInstalled(app(), victim);
  EXPECT_EQ(peer_.http().RequestCount("/sv/" + victim), 0u) << "a file listed beyond any pack is not fetched";
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
  EXPECT_LT(growth.Now(), kMargin) << "something large stayed";
}

TEST_F(ThemeDownload, RedirectsOfTheListAndOfThePacksAreCheckedAtEveryHop) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  testpeers::HttpPeer otherHost(testpeers::HttpPeer::Options{.tls = true, .address = "127.0.0.2"});
  testpeers::HttpPeer otherPort(testpeers::HttpPeer::Options{.tls = true});
  testpeers::HttpPeer plain;
  std::string list;
  for (const auto& [name, bytes] : pack.files) {
    list += peer_.ListLine(name, bytes);
    for (testpeers::HttpPeer* p : {&otherHost, &otherPort, &plain})
      p->Route("GET", "/sv/" + name, testpeers::PeerReply::Text(200, bytes));
  }
  for (testpeers::HttpPeer* p : {&otherHost, &otherPort, &plain}) {
    p->Route("GET", "/sv/fcrc.txt", testpeers::PeerReply::Text(200, list));
    p->Route("GET", "/sv/theme.txt", testpeers::PeerReply::Text(200, pack.versions));
  }
  struct Case {
    const char* name;
    std::string path;  // on the configuration server, answered with a redirect
    std::string location;
    const testpeers::HttpPeer* target;
  };
  const Case cases[] = {
      {"list to plain http on another port", "/sv/fcrc.txt", plain.Url("/sv/fcrc.txt"), &plain},
      {"list to another host", "/sv/fcrc.txt", otherHost.Url("/sv/fcrc.txt"), &otherHost},
      {"versions to another port", "/sv/theme.txt", otherPort.Url("/sv/theme.txt"), &otherPort},
      {"pack to plain http", "/sv/1_slide.bin", plain.Url("/sv/1_slide.bin"), &plain},
      {"pack to another host", "/sv/1_slide.bin", otherHost.Url("/sv/1_slide.bin"), &otherHost},
      {"pack to another port", "/sv/1_slide.bin", otherPort.Url("/sv/1_slide.bin"), &otherPort},
      {"pack to another scheme", "/sv/1_slide.bin", "ftp://" + peer_.host() + "/sv/1_slide.bin", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Downloading::PackDelete(1);
    WebStream::ResetSharedConnectionForTesting();
    peer_.ServeTheme(pack);
    peer_.Serve(c.path, testpeers::PeerReply::Redirect(c.location));
    host::CaptureLog log;
    Download(1);
    ASSERT_TRUE(Pump([&] { return app()->getState() == MainMenuState::Instance(); }));
    if (c.target != nullptr) {
      EXPECT_EQ(c.target->RequestCount(), 0u);
    }
    EXPECT_TRUE(log.Contains("redirect refused")) << log.text();
    ExpectFailedWithNothingInstalled(app(), "1_slide.bin");
  }
}

// A pack whose files match their listed sizes and checksums (the server lists what it serves)
// but whose pictures or banks do not read. A pack that lacks a picture only the intro or the
// loading screen shows (the intro's glow 54, the loading picture 50) is refused by the check's list
// of the pictures the game loads alone: that case runs without theme 0's pack in the bundle, where
// the check cannot compare the intro's names with theme 0's.
TEST_F(ThemeDownload, APackThatPassesItsChecksButDoesNotReadIsNotSwitchedTo) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(std::string&)> damage;
  };
  const auto withoutPicturesFrom = [](int first) {
    return [first](std::string& b) { b[0] = static_cast<char>(first); };
  };
  const Case byTheListAlone[] = {
      {"texture pack without the intro's last picture", "1_iphone_textures.bin", withoutPicturesFrom(54)},
      {"texture pack without the loading picture and the intro's last", "1_iphone_textures.bin",
       withoutPicturesFrom(50)},
  };
  const Case cases[] = {
      {"texture pack of garbage", "1_iphone_textures.bin",
       [](std::string& b) { b.assign(b.size(), '\x5a'); }},
      {"texture pack without its last pictures", "1_iphone_textures.bin", withoutPicturesFrom(8)},
      // Every picture in it decodes, but the intro's glow (picture 54) is not there.
      {"texture pack without the intro's last picture", "1_iphone_textures.bin", withoutPicturesFrom(54)},
      // The intro's sprite would not find its sky by name.
      {"texture pack whose intro picture has another name", "1_iphone_textures.bin",
       [](std::string& b) {
         const size_t at = b.find("intro_sky");
         ASSERT_NE(at, std::string::npos);
         b[at + 6] = 'S';
       }},
      {"a picture's stream damaged", "1_iphone_textures.bin",
       [](std::string& b) {
         for (size_t i = b.size() / 2; i < b.size(); i += 7) b[i] = static_cast<char>(b[i] ^ 0xA5);
       }},
      {"bank of garbage", "1_bg.bin", [](std::string& b) { b.assign(3, '\xff'); }},
      {"bank cut short", "1_slide.bin", [](std::string& b) { b.resize(b.size() / 3); }},
  };
  const auto refused = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    Downloading::PackDelete(1);
    WebStream::ResetSharedConnectionForTesting();
    ConfigServerPeer::ThemePack pack = ThemeOne();
    for (auto& [name, bytes] : pack.files) {
      if (name == c.file) c.damage(bytes);
    }
    peer_.ServeTheme(pack);
    host::CaptureLog log;
    Download(1);
    ASSERT_TRUE(Pump([&] { return app()->getState() == MainMenuState::Instance(); }));
    EXPECT_TRUE(log.Contains("theme 1 is not switched to")) << log.text();
    ExpectMenuPageAtOnce(19);
    EXPECT_EQ(app()->skin, 0);
    for (const auto& [name, bytes] : pack.files) EXPECT_FALSE(fs::exists(Doc(name))) << name;
  };
  // No theme 0 pack in the bundle: the intro's names cannot be compared.
  ASSERT_FALSE(fs::exists(host_.bundle() / "0_iphone_textures.bin"));
  for (const Case& c : byTheListAlone) refused(c);
  // The intro's names are theme 0's, the bundle's.
  host_.Stop();
  testsupport::InstallDefaultBundle(host_.bundle());
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  for (const Case& c : cases) refused(c);
  // What was saved is theme 0: a restart loads the bundle's theme.
  host_.Stop();
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  EXPECT_EQ(app()->skin, 0);
}

// The texture pack a hostile theme server lists with its right size and checksum: some 300 KB whose
// 255 entries all point at one 4096 x 4096 picture, 4 GiB once unpacked (made once per process).
const std::string& OverweightPack() {
  static const std::string pack = ConfigServerPeer::OverweightTexturePack();
  return pack;
}

// Bytes the heap may grow by while an overweight pack is refused: the pack's file and the screens'
// own allocations, far less than one of its pictures.
constexpr size_t kRefusalHeapMargin = 16u * 1024 * 1024;

// Such a pack is weighed from its pictures' headers and refused before any picture is unpacked or
// the theme switched to: neither a frame nor the check's worker unpacks any of its pictures, the
// heap never grows by anything like one, and nothing of the theme stays.
TEST_F(ThemeDownload, APackWhosePicturesUnpackToGigabytesIsRefusedBeforeAnyIsUnpacked) {
  ConfigServerPeer::ThemePack pack = ThemeOne();
  for (auto& [name, bytes] : pack.files) {
    if (name == "1_iphone_textures.bin") bytes = OverweightPack();
  }
  ASSERT_LT(OverweightPack().size(), 400u * 1000);
  peer_.ServeTheme(pack);
  host::CaptureLog log;
  // Every picture the check unpacks passes the tests' hook on the worker first.
  std::atomic<size_t> sentToUnpack{0};
  Downloading::SetCheckHookForTesting(
      [&sentToUnpack](size_t, const std::atomic<bool>&) { sentToUnpack.fetch_add(1); });
  const testsupport::HeapPeak heap;
  Download(1);
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (app()->getState() == Downloading::Instance() && std::chrono::steady_clock::now() < guard) {
    frames_.Frame();
    host::RunLoop::Main().RunUntil([] { return false; }, 4);
  }
  EXPECT_EQ(app()->getState(), MainMenuState::Instance()) << "still checking, or switched to";
  EXPECT_EQ(MainMenuState::Instance()->GotoPage(), 19);
  EXPECT_TRUE(
      log.Contains("theme 1 is not switched to: 1_iphone_textures.bin: its pictures decode to more than"))
      << log.text();
  EXPECT_EQ(app()->skin, 0);
  // Refused from the headers alone: neither a frame (the heap) nor the worker unpacked a picture.
  EXPECT_LT(heap.Peak(), kRefusalHeapMargin) << "a picture was unpacked";
  EXPECT_EQ(sentToUnpack.load(), 0u) << "pictures went to the worker to be unpacked";
  for (const auto& [name, bytes] : pack.files) EXPECT_FALSE(fs::exists(Doc(name))) << name;
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// A theme in Documents counts only with the record of its passed check naming its files as they
// are: names, sizes and CRC-32s. Otherwise it is removed at start, as a temporary file is, with one
// log line saying why, and theme 0 is used though the saved choice names it: the files of a
// download the game ended during its check (a kill, a power cut), a theme an earlier version kept
// (it wrote no record, or one without the CRC-32s), a checked theme whose texture pack changed
// since (here into one that decodes to gigabytes: it is removed unweighed), one whose birds' bank
// has three bytes changed since (the same size: a bank that still loads, its birds out of place),
// a record alone. Nothing of the theme is loaded.
TEST_F(ThemeDownload, AThemeWithoutARecordOfItsPassedCheckIsRemovedAtStart) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  struct Case {
    const char* name;
    bool record;
    std::function<void()> change;  // after the record is written
    const char* why;               // what the log line gives as the reason
  };
  const Case cases[] = {
      {"the files of a download ended during its check", false, [] {},
       "its files have no record of a passed check"},
      {"a theme an earlier version kept, with its record of names and sizes", true,
       [&] {
         std::string record;
         for (const auto& [name, bytes] : pack.files)
           record += name + " " + std::to_string(bytes.size()) + "\n";
         std::ofstream(Doc("1_checked.txt"), std::ios::binary | std::ios::trunc) << record;
       },
       "its files have no record of a passed check of their content"},
      {"a texture pack changed since its check", true,
       [&] {
         std::ofstream(Doc("1_iphone_textures.bin"), std::ios::binary | std::ios::trunc) << OverweightPack();
       },
       "1_iphone_textures.bin is not the file its check passed"},
      {"three bytes of the birds' bank changed since its check", true,
       [&] {
         std::string bytes = Read(Doc("1_slide.bin"));
         for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3; ++i)
           bytes[i] = static_cast<char>(bytes[i] ^ 1);
         std::ofstream(Doc("1_slide.bin"), std::ios::binary | std::ios::trunc) << bytes;
       },
       "1_slide.bin is not the file its check passed"},
      {"a record alone", true,
       [&] {
         for (const auto& [name, bytes] : pack.files) fs::remove(Doc(name));
       },
       "1_bg.bin is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : pack.files) std::ofstream(Doc(name), std::ios::binary) << bytes;
    if (c.record) {
      ASSERT_TRUE(RecordAsTheyAre(1));
    }
    app()->SetSkin(1);
    EXPECT_EQ(app()->skin, c.record ? 1 : 0) << "the skins page offers a theme without a record";
    app()->skin = 1;  // the choice saved as the game ends
    host_.Stop();
    c.change();
    host::CaptureLog log;
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    EXPECT_EQ(app()->skin, 0);
    EXPECT_EQ(LinesWith(log, std::string("theme 1 removed: ") + c.why), 1u) << log.text();
    EXPECT_EQ(LinesWith(log, "theme 1"), 1u) << log.text();
    EXPECT_FALSE(log.Contains("has no texture")) << "nothing of it was loaded";
    VUZ::Legacy::TextureManager* textures = app()->GetTextureManager();
    ASSERT_NE(textures->m_pPath, nullptr);
    EXPECT_STREQ(textures->m_pPath, "0_iphone_textures.bin");
    EXPECT_EQ(textures->m_nLocation, Stream::FT_BUNDLE);
    EXPECT_FALSE(Downloading::PackExist(1));
    for (const auto& [name, bytes] : pack.files) EXPECT_FALSE(fs::exists(Doc(name))) << name;
    EXPECT_FALSE(fs::exists(Doc(ThemePacks::PackRecordName(1))));
  }
}

// Bytes this process has read from files and sockets so far (the kernel's count).
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A start reads each theme's files once: it looks at them several times (the game object's first
// read of the settings, the loading screen's, the clean-up of themes without a record twice), and
// the theme's check is made at the first look only. Choosing the installed theme on the skins page
// then reads none of it again, only the pictures and banks the skin change loads. Measured as the
// bytes the process reads, against the same start and choice without theme 1's files beside them:
// the texture pack is 8 MB, and a second read of it would double the difference.
TEST_F(ThemeDownload, AStartReadsEachThemeFileOnceAndAChoiceReadsNoneAgain) {
  host_.Stop();
  testsupport::InstallDefaultBundle(host_.bundle());
  uint64_t packBytes = 0;
  for (const auto& [name, bytes] : ThemeOne().files) packBytes += bytes.size();
  // The bytes a start (through the loading screen) and then the choice of theme 1 read.
  struct Reads {
    uint64_t start = 0;
    uint64_t choice = 0;
  };
  const auto measure = [&]() {
    Reads reads;
    const uint64_t before = BytesReadSoFar();
    host_.Start();
    EXPECT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    const uint64_t started = BytesReadSoFar();
    reads.start = started - before;
    ChooseThemeOneOnTheSkinsPage();
    // The skin change's seven groups (or the download question without the theme).
    frames_.Frames(20);
    reads.choice = BytesReadSoFar() - started;
    host_.Stop();
    return reads;
  };
  const Reads without = measure();
  host_.Start();
  for (const auto& [name, bytes] : ThemeOne().files) std::ofstream(Doc(name), std::ios::binary) << bytes;
  ASSERT_TRUE(RecordAsTheyAre(1));
  host_.Stop();
  const Reads with = measure();
  ASSERT_EQ(app(), nullptr);
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  EXPECT_EQ(app()->skin, 1) << "the choice was theme 1's";
  std::printf("theme 1's files: %llu bytes; a start read %llu bytes more with them, their choice %llu\n",
              static_cast<unsigned long long>(packBytes),
              static_cast<unsigned long long>(with.start - without.start),
              static_cast<unsigned long long>(with.choice));
  EXPECT_GT(with.start, without.start + packBytes - packBytes / 10)
      << "the start did not read the theme's files";
  EXPECT_LT(with.start, without.start + packBytes + packBytes / 2) << "the start read a theme's files again";
  EXPECT_LT(with.choice, packBytes / 2) << "the choice read the theme's files again";
}

// --- A theme that passed its check but does not load when it is used -----------------------------

// The damages of a theme in Documents whose record names its files as they are (a check that
// missed the damage, or damage after the start looked at the files): what the next use of the
// theme reads fails where it is loaded.
struct Damage {
  const char* name;
  std::string file;
  std::function<void(std::string&)> apply;
};
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"the LZO streams of pictures 8 and 48", "1_iphone_textures.bin",
       [](std::string& b) {
         b = ConfigServerPeer::WithDamagedPictures(b, {8, 48});
       }},
      {"a directory of 20 entries", "1_iphone_textures.bin",
       [](std::string& b) { b[0] = static_cast<char>(20); }},
      {"a directory offset of -1000 for picture 48", "1_iphone_textures.bin",
       [](std::string& b) { b = ConfigServerPeer::WithEntryOffset(b, 48, -1000); }},
      {"a block length of 0x7fffff00 for picture 48", "1_iphone_textures.bin",
       [](std::string& b) { b = ConfigServerPeer::WithBlockLength(b, 48, 0x7fffff00); }},
      {"random bank bytes", "1_slide.bin", [](std::string& b) { b = ConfigServerPeer::Scrambled(b); }},
  };
  return damages;
}

// What the fallback leaves: theme 0 in use, read from the bundle (its pictures and its banks),
// theme 1 gone (record and files), and one line saying so.
void ExpectThemeZeroStoodIn(ExampleApp* app, ExampleGame* game, const host::CaptureLog& log,
                            std::initializer_list<int> pictures = {8, 13, 27, 29, 31, 34, 48, 50}) {
  EXPECT_EQ(app->skin, 0);
  EXPECT_EQ(LinesWith(log, "theme 1 does not load, theme 0 is used and theme 1 removed"), 1u) << log.text();
  EXPECT_EQ(LinesWith(log, "theme 1"), 1u) << "one line says so" << log.text();
  VUZ::Legacy::TextureManager* textures = app->GetTextureManager();
  ASSERT_NE(textures->m_pPath, nullptr);
  EXPECT_STREQ(textures->m_pPath, "0_iphone_textures.bin");
  EXPECT_EQ(textures->m_nLocation, Stream::FT_BUNDLE);
  EXPECT_EQ(textures->GetLoadFailures().size(), 0u);
  for (int index : pictures) {
    const VUZ::Legacy::Image* image = textures->GetImage(index);
    ASSERT_NE(image, nullptr) << index;
    EXPECT_NE(image->GetTextureID(), 0u) << index;
  }
  for (VUZ::Legacy::Rarazuv* bank : {game->cardBank, game->bgBank, game->effectsBank}) {
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->IsLoaded()) << bank->GetName().toCharArray();
    EXPECT_EQ(std::string(bank->GetName().toCharArray()).rfind("0_", 0), 0u) << bank->GetName().toCharArray();
  }
  EXPECT_NE(app->largeFont, nullptr);
  EXPECT_NE(app->smallFont, nullptr);
  EXPECT_FALSE(Downloading::PackExist(1));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(Rms::DocumentPath(ThemePacks::PackName(1, i)))) << i;
  EXPECT_FALSE(fs::exists(Rms::DocumentPath(ThemePacks::PackRecordName(1))));
}

// A theme whose record names damaged files is not decoded at start to find out: the loading screen
// and the skin change find it where they load its pictures and banks, and theme 0 stands in from
// there on, its resources loaded again, with one log line; the theme goes, so the skins page offers
// it afresh. Both ways a theme is used: the start with the theme in use, and the player's choice of
// it on the skins page.
TEST_F(ThemeDownload, ADamagedThemeFallsBackToThemeZeroWhereItIsLoaded) {
  host_.Stop();
  testsupport::InstallDefaultBundle(host_.bundle());
  for (const Damage& damage : Damages()) {
    for (const bool atStart : {true, false}) {
      SCOPED_TRACE(std::string(damage.name) + (atStart ? ", at start" : ", chosen on the skins page"));
      host_.Start();
      ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
      ConfigServerPeer::ThemePack pack = ThemeOne();
      for (auto& [name, bytes] : pack.files) {
        if (name == damage.file) damage.apply(bytes);
        std::ofstream(Doc(name), std::ios::binary | std::ios::trunc) << bytes;
      }
      ASSERT_TRUE(RecordAsTheyAre(1)) << "as if its check had passed these files";
      host::CaptureLog log;
      if (atStart) {
        app()->SetSkin(1);
        ASSERT_EQ(app()->skin, 1);
        host_.Stop();
        host_.Start();
        ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
      } else {
        ChooseThemeOneOnTheSkinsPage();
        ASSERT_EQ(app()->getState(), ChangeSkin::Instance());
        ASSERT_TRUE(frames_.RunUntil([&] { return skinDone; }, 40));
      }
      ExpectThemeZeroStoodIn(app(), host_.game(), log);
      frames_.Frames(30);  // the loading screen (or the splash) goes on with theme 0
      // The skins page now offers theme 1 afresh: its download question.
      ChooseThemeOneOnTheSkinsPage();
      EXPECT_EQ(app()->getState(), MainMenuState::Instance());
      EXPECT_EQ(MainMenuState::Instance()->GotoPage(), 18);
      // The next start is theme 0's and says nothing more of theme 1.
      host_.Stop();
      host::CaptureLog next;
      host_.Start();
      ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
      EXPECT_EQ(app()->skin, 0);
      EXPECT_EQ(LinesWith(next, "theme 1"), 0u) << next.text();
      host_.Stop();
    }
  }
  host_.Start();
}

// The intro's pictures of a theme whose record names them damaged (pictures 0 and 54): the intro
// finds them so as its sprite loads them, before its first frame, and theme 0 stands in there and
// then (one log line, the theme gone). The sprite keeps the images it took, which now hold theme
// 0's pictures: every picture the intro draws has a texture, none is a hole.
TEST_F(ThemeDownload, ADamagedIntroPictureGivesThemeZeroBeforeTheIntroIsDrawn) {
  host_.Stop();
  testsupport::InstallDefaultBundle(host_.bundle());
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  for (auto [name, bytes] : ThemeOne().files) {
    if (name == "1_iphone_textures.bin") bytes = ConfigServerPeer::WithDamagedPictures(bytes, {0, 54});
    std::ofstream(Doc(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  ASSERT_TRUE(RecordAsTheyAre(1));
  app()->SetSkin(1);
  host_.Stop();
  host::CaptureLog log;
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  ASSERT_EQ(app()->skin, 1) << "theme 1 is in use until its intro";
  ASSERT_TRUE(app()->firstRun);
  Tap();
  ASSERT_EQ(app()->getState(), Intro::Instance());
  ExpectThemeZeroStoodIn(app(), host_.game(), log, {0, 1, 2, 3, 4, 54, 8, 13, 27, 29, 48});
  VUZ::Legacy::TextureManager* textures = app()->GetTextureManager();
  const VUZ::Runny::RunnySprite* sprite = Intro::m_runnySprite;
  ASSERT_NE(sprite, nullptr);
  int meshes = 0;
  for (int a = 0; a < sprite->GetAnimCount(); ++a) {
    for (int m = 0; m < sprite->GetAnim(a)->GetMeshCount(); ++m) {
      const VUZ::Runny::RunnyDataSynthMesh* mesh = sprite->GetAnim(a)->GetMesh(m);
      if (mesh->m_nTextureId < 0) continue;
      ++meshes;
      ASSERT_EQ(mesh->m_pImage, textures->GetImage(mesh->m_nTextureId)) << "animation " << a << " mesh " << m;
      EXPECT_NE(mesh->m_pImage->GetTextureID(), 0u) << "a hole: animation " << a << " mesh " << m;
    }
  }
  EXPECT_GT(meshes, 0);
  for (int index : theme::kIntroPictures) {
    ASSERT_NE(textures->GetImage(index), nullptr) << index;
    EXPECT_NE(textures->GetImage(index)->GetTextureID(), 0u) << index;
  }
}

// A good theme in use, and a start that runs out of descriptors as it loads the theme's pictures
// (the pack cannot be opened): nothing was read and found bad, so the theme stays. Theme 0 stands
// in for this run (one log line says so), the theme's files and record are kept (held: nothing
// deletes them this run), and the next start, with descriptors again, is the theme's. Chosen on
// the skins page in that run, once descriptors are back, it is read again and switched to.
TEST_F(ThemeDownload, AGoodThemeSurvivesAStartWithoutDescriptors) {
  host_.Stop();
  testsupport::InstallDefaultBundle(host_.bundle());
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  for (const auto& [name, bytes] : ThemeOne().files) std::ofstream(Doc(name), std::ios::binary) << bytes;
  ASSERT_TRUE(RecordAsTheyAre(1));
  app()->SetSkin(1);
  ASSERT_EQ(app()->skin, 1);
  host_.Stop();
  host::CaptureLog log;
  host_.Start();
  ASSERT_EQ(app()->skin, 1) << "its record and files read";
  {
    // The loading screen's first pictures of the theme (its background, at step 1) cannot be read.
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    ASSERT_TRUE(frames_.RunUntil([&] { return loadStep > 1; }, 10));
  }
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  EXPECT_EQ(app()->skin, 0) << "theme 0 stands in for this run\n" << log.text();
  EXPECT_EQ(LinesWith(log, "theme 1 cannot be read now, theme 0 is used this run and theme 1 kept"), 1u)
      << log.text();
  EXPECT_EQ(LinesWith(log, "theme 1"), 1u) << log.text();
  for (const auto& [name, bytes] : ThemeOne().files)
    EXPECT_TRUE(Read(Doc(name)) == bytes) << name << " is not kept";
  EXPECT_TRUE(fs::exists(Doc(ThemePacks::PackRecordName(1)))) << "its record kept";
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(host::IsHeld(Doc(ThemePacks::PackName(1, i)))) << i;
  EXPECT_EQ(ThemePacks::CheckPack(1), ThemePacks::PackState::kCannotReadNow) << "held back for this run";
  // Descriptors are back: the run goes on with theme 0's pictures.
  VUZ::Legacy::TextureManager* textures = app()->GetTextureManager();
  ASSERT_NE(textures->m_pPath, nullptr);
  EXPECT_STREQ(textures->m_pPath, "0_iphone_textures.bin");
  for (int index : {theme::kLargeFont, theme::kSmallFont, theme::kCardAtlas, theme::kEffectsAtlas}) {
    ASSERT_NE(textures->GetImage(index), nullptr) << index;
    EXPECT_NE(textures->GetImage(index)->GetTextureID(), 0u) << index;
  }
  // The next start is the theme's again.
  host_.Stop();
  host::CaptureLog next;
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  EXPECT_EQ(app()->skin, 1);
  EXPECT_STREQ(app()->GetTextureManager()->m_pPath, "1_iphone_textures.bin");
  EXPECT_EQ(LinesWith(next, "theme 1"), 0u) << next.text();
}

// The same start out of descriptors, then the player chooses the theme on the skins page once they
// are back: the choice reads it again, finds it whole and switches to it; the holds of its files
// go with that read.
TEST_F(ThemeDownload, AThemeHeldBackForWantOfDescriptorsIsSwitchedToWhenChosenAgain) {
  host_.Stop();
  testsupport::InstallDefaultBundle(host_.bundle());
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  for (const auto& [name, bytes] : ThemeOne().files) std::ofstream(Doc(name), std::ios::binary) << bytes;
  ASSERT_TRUE(RecordAsTheyAre(1));
  app()->SetSkin(1);
  host_.Stop();
  host::CaptureLog log;
  host_.Start();
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    ASSERT_TRUE(frames_.RunUntil([&] { return loadStep > 1; }, 10));
  }
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  ASSERT_EQ(app()->skin, 0);
  ASSERT_EQ(app()->heldBackSkin, 1);
  ChooseThemeOneOnTheSkinsPage();
  EXPECT_EQ(app()->getState(), ChangeSkin::Instance()) << log.text();
  EXPECT_EQ(app()->skin, 1);
  EXPECT_EQ(app()->heldBackSkin, 0);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(host::IsHeld(Doc(ThemePacks::PackName(1, i)))) << i;
  ASSERT_TRUE(frames_.RunUntil([&] { return skinDone; }, 40));
  EXPECT_STREQ(app()->GetTextureManager()->m_pPath, "1_iphone_textures.bin");
  EXPECT_EQ(app()->skin, 1);
  EXPECT_EQ(LinesWith(log, "theme 1"), 1u) << "the line of the start alone\n" << log.text();
}

// --- The pictures' check on the worker, while it runs --------------------------------------------------

// Theme 1 with 200 more pictures in its texture pack (255 in all, some 157 MB decoded, within the
// budget): a check that takes many frames (made once per process).
const ConfigServerPeer::ThemePack& LargeThemeOne() {
  static const ConfigServerPeer::ThemePack pack = ConfigServerPeer::WithExtraPictures(ThemeOne());
  return pack;
}

// Holds the worker before one picture of a check until the check is given up or the test lets
// it go, and notes every picture the worker came to.
class HeldCheck {
 public:
  explicit HeldCheck(size_t hold) : hold_(hold) {
    Downloading::SetCheckHookForTesting([this](size_t picture, const std::atomic<bool>& givenUp) {
      reached_.fetch_add(1);
      last_.store(picture);
      if (picture != hold_) return;
      held_.store(true);
      // A guard far beyond any test's wait, so a broken test cannot hang the suite.
      const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
      while (!givenUp.load() && !released_.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  ~HeldCheck() { Downloading::SetCheckHookForTesting(nullptr); }
  bool held() const { return held_.load(); }
  void Release() { released_.store(true); }
  size_t last() const { return last_.load(); }
  size_t reached() const { return reached_.load(); }

 private:
  size_t hold_;
  std::atomic<bool> held_{false};
  std::atomic<bool> released_{false};
  std::atomic<size_t> last_{0};
  std::atomic<size_t> reached_{0};
};

// The check of a large theme runs on the worker while the frames go on; the worker is held at its
// picture 100 of 255. The player ends it through a real door while it runs: the back key (the
// skins page shows at once), or the end of the game (SIGTERM and the exit question's yes take the
// application's end, which stops the screen; here the host ends the application the same way).
// Either way the worker sees the give-up before its next picture, nothing half-made stays (no file
// of the theme, no record, no temporary file) and the next start offers the theme afresh. Let go
// instead, the check ends and the theme is switched to, with its record.
TEST_F(ThemeDownload, TheCheckOfAThemesPicturesIsEndedWhileItRuns) {
  enum class Door { kNone, kBackKey, kGameEnds };
  constexpr size_t kHeldAt = 100;
  for (const Door door : {Door::kBackKey, Door::kGameEnds, Door::kNone}) {
    SCOPED_TRACE(door == Door::kBackKey    ? "the back key"
                 : door == Door::kGameEnds ? "the game ends"
                                           : "let go");
    if (app() == nullptr) {
      host_.Start();
      ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    }
    Downloading::PackDelete(1);
    WebStream::ResetSharedConnectionForTesting();
    peer_.ServeTheme(LargeThemeOne());
    HeldCheck held(kHeldAt);
    host::CaptureLog log;
    Download(1);
    Downloading* screen = Downloading::Instance();
    ASSERT_TRUE(Pump([&] { return app()->getState() != screen || held.held(); }));
    ASSERT_EQ(app()->getState(), screen) << "the check ended by itself";
    ASSERT_EQ(screen->downloadStep, 7);
    ASSERT_NE(screen->check, nullptr) << "the check's job in flight";
    EXPECT_TRUE(log.Contains("theme 1: checking its 255 pictures")) << log.text();
    // The frames go on while the worker is on the check.
    const float elapsed = screen->elapsed;
    frames_.Frames(30);
    EXPECT_EQ(app()->getState(), screen);
    EXPECT_NEAR(screen->elapsed - elapsed, 30 * testsupport::FrameDriver::kFrameMs / 1000.0f, 0.01f);
    EXPECT_EQ(held.last(), kHeldAt) << "the worker is held";
    switch (door) {
      case Door::kBackKey:
        app()->doPerformBackKey();
        EXPECT_EQ(app()->getState(), MainMenuState::Instance()) << "the back key waited for the worker";
        ExpectMenuPageAtOnce(13);
        break;
      case Door::kGameEnds:
        host_.Stop();
        break;
      case Door::kNone:
        held.Release();
        ASSERT_TRUE(Pump([&] { return app()->getState() != screen; }));
        EXPECT_EQ(app()->getState(), ChangeSkin::Instance());
        EXPECT_EQ(app()->skin, 1);
        EXPECT_TRUE(Downloading::PackExist(1)) << "installed, with the record of its check";
        EXPECT_TRUE(fs::exists(Doc(ThemePacks::PackRecordName(1))));
        EXPECT_EQ(held.reached(), 255u) << "every picture checked";
        continue;
    }
    // The worker stopped before the picture after the one in hand.
    Downloading::WaitForCheckWorkerForTesting();
    EXPECT_EQ(held.last(), kHeldAt) << "the worker went on after the give-up";
    EXPECT_EQ(held.reached(), kHeldAt + 1);
    EXPECT_TRUE(log.Contains("theme 1: the check of its pictures is given up at picture 100 of 255"))
        << log.text();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(Doc(ThemePacks::PackName(1, i)))) << i;
    EXPECT_FALSE(fs::exists(Doc(ThemePacks::PackRecordName(1))));
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
    // The next start offers the theme afresh.
    if (door == Door::kBackKey) host_.Stop();
    host::CaptureLog next;
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    EXPECT_EQ(app()->skin, 0);
    EXPECT_FALSE(next.Contains("theme 1")) << "nothing of it was left to remove" << next.text();
    Tap();
    ChooseThemeOneOnTheSkinsPage();
    EXPECT_EQ(MainMenuState::Instance()->GotoPage(), 18) << "the download question";
  }
}

// A pack file changed while the check runs (here the texture pack, after the check's worker read
// it, the worker held at its picture 20): the files the check passed are no longer those the list
// named, so they are not recorded, the theme is not switched to and nothing of it stays. Recorded,
// a theme would be trusted at every start with files its check never read.
TEST_F(ThemeDownload, AFileChangedWhileItsCheckRunsIsNotRecorded) {
  peer_.ServeTheme(ThemeOne());
  HeldCheck held(20);
  host::CaptureLog log;
  Download(1);
  Downloading* screen = Downloading::Instance();
  ASSERT_TRUE(Pump([&] { return app()->getState() != screen || held.held(); }));
  ASSERT_EQ(app()->getState(), screen) << "the check ended by itself";
  // Three bytes of the pack's middle, its size kept: a change no size check sees.
  std::string bytes = Read(Doc("1_iphone_textures.bin"));
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3; ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x10);
  std::ofstream(Doc("1_iphone_textures.bin"), std::ios::binary | std::ios::trunc) << bytes;
  held.Release();
  ASSERT_TRUE(Pump([&] { return app()->getState() != screen; }));
  EXPECT_TRUE(log.Contains("1_iphone_textures.bin is not the file the list named")) << log.text();
  EXPECT_TRUE(log.Contains("theme 1 is not switched to: the record of its check could not be written"))
      << log.text();
  ExpectFailedWithNothingInstalled(app(), "1_iphone_textures.bin");
  EXPECT_FALSE(fs::exists(Doc(ThemePacks::PackRecordName(1))));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(Doc(ThemePacks::PackName(1, i)))) << i;
}

// A file the list names with a size of 0 is no pack: it is not asked for at all.
TEST_F(ThemeDownload, AFileListedAsEmptyIsNotFetched) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string victim = "1_effects.bin";
  peer_.ServeTheme(pack);
  std::string list;
  for (const auto& [name, bytes] : pack.files)
    list += peer_.ListLine(name, bytes, name == victim ? std::optional<uint64_t>(0) : std::nullopt);
  peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(200, list));
  host::CaptureLog log;
  Download(1);
  ASSERT_TRUE(Pump([&] { return app()->getState() == MainMenuState::Instance(); }));
  ExpectFailedWithNothingInstalled(app(), victim);
  EXPECT_EQ(peer_.http().RequestCount("/sv/" + victim), 0u);
  EXPECT_TRUE(log.Contains(victim + ": a listed size of 0 bytes")) << log.text();
}

// The disk takes no more of the pack (a file size limit here, as a full disk or a quota would): the
// transfer stops at the first write that fails rather than running on to the end, and the
// download ends on the failure page with nothing of the pack and no temporary file left.
TEST_F(ThemeDownload, APackTheDiskRefusesEndsItsTransferAndLeavesNothing) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string victim = "1_iphone_textures.bin";
  uint64_t listed = 0;
  for (const auto& [name, bytes] : pack.files) listed = name == victim ? bytes.size() : listed;
  constexpr rlim_t kLimit = 256 * 1024;
  ASSERT_GT(listed, 8 * kLimit);
  peer_.ServeTheme(pack);
  host::CaptureLog log;
  Download(1);
  Downloading* screen = Downloading::Instance();
  ASSERT_TRUE(Pump([&] { return app()->getState() != screen || screen->downloadStep == 5; }));
  ASSERT_EQ(screen->downloadStep, 5);
  // From here on no file may grow past the limit (the signal that would end the process is ignored,
  // so the write fails instead); both come back at the end of the test.
  struct FileSizeLimit {
    rlimit saved{};
    void (*handler)(int) = nullptr;
    FileSizeLimit() {
      getrlimit(RLIMIT_FSIZE, &saved);
      handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = saved;
      limit.rlim_cur = kLimit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, handler);
    }
  };
  uint64_t most = 0;
  {
    const FileSizeLimit limit;
    ASSERT_TRUE(PumpServing([&] {
      if (screen->downloadStep == 5 && screen->stream != nullptr)
        most = std::max(most, WebStream::getDownloadedSize());
      return app()->getState() == MainMenuState::Instance();
    }));
  }
  ExpectFailedWithNothingInstalled(app(), victim);
  EXPECT_TRUE(log.Contains("cannot write")) << log.text();
  EXPECT_LT(most, listed / 2) << "the transfer ran on after the disk refused its bytes";
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// Something takes the pack's place while it arrives (here a folder of its name): the finished
// pack cannot be renamed into place, the download ends on the failure page, and its temporary
// file goes.
TEST_F(ThemeDownload, APackThatCannotTakeItsPlaceLeavesNoTemporaryFile) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string victim = "1_bg.bin";
  peer_.ServeTheme(pack);
  host::CaptureLog log;
  Download(1);
  Downloading* screen = Downloading::Instance();
  // The frame that starts the transfer; the poller judges it once it ended, at its next look (every
  // half second of the game's clock), and no frame runs before that.
  ASSERT_TRUE(Pump([&] {
    return app()->getState() != screen || (screen->downloadStep == 3 && screen->stream != nullptr);
  }));
  ASSERT_EQ(screen->downloadStep, 3);
  ASSERT_TRUE(fs::create_directory(Doc(victim)));
  ASSERT_TRUE(Serve([&] { return WebStream::IsDownloadDone(); }));
  for (int i = 0; i < 10 && screen->stream->getConnectionStatus() == 1; ++i)
    host::RunLoop::Main().Advance(500);
  EXPECT_EQ(screen->stream->getConnectionStatus(), 3);
  EXPECT_TRUE(log.Contains("not written: cannot replace")) << log.text();
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{}) << "the temporary file stayed";
  frames_.Frames(2);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::Instance()->GotoPage(), 19);
  EXPECT_EQ(app()->skin, 0);
  EXPECT_TRUE(fs::is_directory(Doc(victim))) << "what took the place is left alone";
  fs::remove(Doc(victim));
}

// A pack file this run could not read is held: a download of its theme neither writes over it nor
// removes it. Still there, it is taken for present (not fetched), fails the check, and stays when
// the theme's other files go; gone since it was held, its fetched bytes are not named into its
// place. Either way the download ends on the failure page, nothing of the theme is recorded, and no
// temporary file is left.
TEST_F(ThemeDownload, ADownloadNeitherReplacesNorRemovesAPackFileHeldThisRun) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string held = "1_slide.bin";
  const std::string bytes = "the bytes the run could not read";
  peer_.ServeTheme(pack);
  struct Case {
    const char* name;
    bool there;  // the held file is still in its place
    const char* said;
  };
  const Case cases[] = {{"still there", true, "1_slide.bin is kept: "},
                        {"gone since", false, "no temporary file for "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ReleaseHoldsForTesting();
    if (c.there) std::ofstream(Doc(held), std::ios::binary) << bytes;
    host::Hold(Doc(held));
    host::CaptureLog log;
    Download(1);
    ASSERT_TRUE(PumpServing([&] { return app()->getState() == MainMenuState::Instance(); })) << log.text();
    ExpectMenuPageAtOnce(19);
    EXPECT_EQ(app()->skin, 0);
    EXPECT_EQ(LinesWith(log, c.said), 1u) << log.text();
    EXPECT_FALSE(Downloading::PackExist(1));
    EXPECT_FALSE(fs::exists(Doc("1_checked.txt")));
    if (c.there) {
      EXPECT_EQ(Read(Doc(held)), bytes);
      // The failed check removed the theme's other files.
      for (const auto& [name, content] : pack.files) {
        if (name != held) {
          EXPECT_FALSE(fs::exists(Doc(name))) << name;
        }
      }
    } else {
      EXPECT_FALSE(fs::exists(Doc(held)));
    }
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
    fs::remove(Doc(held));
  }
}

// The player closes the game while a pack arrives (the screen goes without the back key): the
// transfer stops with it, its temporary file goes, and nothing of the theme is written
// afterwards.
TEST_F(ThemeDownload, ClosingTheGameWhileAPackArrivesStopsItsTransfer) {
  const ConfigServerPeer::ThemePack& pack = ThemeOne();
  const std::string victim = "1_iphone_textures.bin";
  uint64_t listed = 0;
  for (const auto& [name, bytes] : pack.files) listed = name == victim ? bytes.size() : listed;
  peer_.ServeTheme(pack);
  peer_.Serve("/sv/" + victim, testpeers::PeerReply::Trickle(std::string(512, 't'), 10, listed));
  Download(1);
  Downloading* screen = Downloading::Instance();
  ASSERT_TRUE(Pump([&] {
    return app()->getState() != screen || (screen->downloadStep == 5 && screen->stream != nullptr);
  }));
  ASSERT_EQ(screen->downloadStep, 5);
  ASSERT_TRUE(Serve([&] { return WebStream::getDownloadedSize() > 0; }));
  ASSERT_EQ(HiddenFiles().size(), 1u) << "the arriving pack's temporary file";
  host_.Stop();
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{}) << "the temporary file stayed";
  const uint64_t received = WebStream::getDownloadedSize();
  // The network and the clock go on (a poller would have looked several times meanwhile).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) host::RunLoop::Main().RunUntil([] { return false; }, 5);
  host::RunLoop::Main().Advance(2000);
  EXPECT_EQ(WebStream::getDownloadedSize(), received) << "the transfer went on";
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(Doc(victim)));
}

TEST_F(ThemeDownload, AnotherVersionLeadsToPage20WithTheVersionsSaved) {
  ConfigServerPeer::ThemePack pack = ThemeOne();
  pack.versions = "1.1.0;11.2.0;";
  peer_.ServeTheme(pack);
  Download(1);
  ASSERT_TRUE(Pump([&] { return app()->getState() == MainMenuState::Instance(); }));
  ExpectMenuPageAtOnce(20);
  const std::string saved = Read(Doc("theme.txt"));
  const host::Bytes bytes(saved.begin(), saved.end());
  EXPECT_TRUE(savefile::ThemeTextHasVersion(bytes, "11.2.0"));
  // The start reads the kept list by the downloader's rule: 1.2.0 is not listed there either.
  EXPECT_EQ(Rms::ThemeVersionOnFile(), Rms::ThemeVersion::kDoesNotFit) << "11.2.0 taken for 1.2.0";
  EXPECT_FALSE(fs::exists(Doc("1_bg.bin")));
  EXPECT_EQ(peer_.http().RequestCount("/sv/1_bg.bin"), 0u);
}

TEST_F(ThemeDownload, SkinChangeToThemeZeroReadsTheBundleAndDropsEveryLoadedTexture) {
  host_.Stop();
  testsupport::InstallDefaultBundle(host_.bundle());
  host_.Start();
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  VUZ::Legacy::TextureManager* textures = app()->GetTextureManager();
  ASSERT_NE(textures, nullptr);
  ASSERT_NE(textures->GetImage(8), nullptr) << "the loading screen's pictures";
  ASSERT_NE(textures->GetImage(15), nullptr);
  app()->SetSkin(0);
  app()->ChangeState(ChangeSkin::Instance());
  // Every picture of the old pack went with the switch; only the loading picture is back.
  for (int index = 0; index < textures->GetCount(); ++index) {
    if (index != ChangeSkin::kLoadingTexture) {
      EXPECT_EQ(textures->GetImage(index), nullptr) << index;
    }
  }
  frames_.Frames(8);
  EXPECT_TRUE(skinDone);
  ExampleGame* game = host_.game();
  ASSERT_NE(game->cardBank, nullptr);
  EXPECT_STREQ(game->cardBank->GetName().toCharArray(), "0_slide.bin");
  EXPECT_TRUE(game->cardBank->IsLoaded()) << "from the bundle";
  EXPECT_TRUE(game->bgBank->IsLoaded());
  for (int index : {8, 13, 15, 27, 29, 31, 34, 39, 41, 48, 50})
    EXPECT_NE(textures->GetImage(index), nullptr) << index;
}

}  // namespace

namespace {

TEST_F(ThemeDownload, AnotherThemeNumberReadsItsOwnPackFromDocuments) {
  // Theme 1's files stored under theme 3's names.
  for (const auto& [name, bytes] : ThemeOne().files)
    std::ofstream(Doc("3" + name.substr(1)), std::ios::binary) << bytes;
  ASSERT_TRUE(RecordAsTheyAre(3));
  app()->SetSkin(3);
  ASSERT_EQ(app()->skin, 3);
  app()->ChangeState(ChangeSkin::Instance());
  VUZ::Legacy::TextureManager* textures = app()->GetTextureManager();
  ASSERT_NE(textures->m_pPath, nullptr);
  EXPECT_STREQ(textures->m_pPath, "3_iphone_textures.bin");
  EXPECT_EQ(textures->m_nLocation, Stream::FT_DOCUMENTS);
  EXPECT_GT(textures->GetCount(), 0);
  frames_.Frames(2);
  Tap();
  EXPECT_EQ(app()->getState(), ChangeSkin::Instance()) << "a touch before the splash does nothing";
  frames_.Frames(6);
  ASSERT_TRUE(skinDone);
  for (VUZ::Legacy::Rarazuv* bank :
       {host_.game()->cardBank, host_.game()->bgBank, host_.game()->effectsBank}) {
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->IsLoaded()) << bank->GetName().toCharArray();
    EXPECT_EQ(std::string(bank->GetName().toCharArray()).rfind("3_", 0), 0u);
  }
  Tap();
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

}  // namespace
