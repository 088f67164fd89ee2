// Tests of the start-up configuration: the record reader on the documented examples, the
// deciphering, and the order of fallbacks (server, kept copy, bundle copy, defaults) against
// the loopback configuration server, including error pages, time-outs and a captive portal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "game/shell/WebLoadSettings.h"
#include "game/shell/WebStream.h"
#include "host/core/Log.h"
#include "tests/game/shell/WebTestFixture.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/SetupFile.h"

namespace {

using testpeers::PeerReply;

const char* kKey = WebLoadSettings::kDefaultSetupKeyHex;
const char* kIv = WebLoadSettings::kDefaultSetupIvHex;

WebLoadSettings::Transaction* DefaultOffer() {
  auto* offer = new WebLoadSettings::Transaction;
  const char id[] = "org.skyvexer.game.50batteries";
  offer->productId = new char[sizeof id];
  std::memcpy(offer->productId, id, sizeof id);
  offer->amount = 50;
  return offer;
}

struct Offer {
  std::string id;
  int amount;
  int bonus;
  bool operator==(const Offer&) const = default;
};

std::vector<Offer> Offers(const WebLoadSettings& settings) {
  std::vector<Offer> out;
  for (int i = 0; i < settings.transactions.Length(); ++i) {
    const auto* t = settings.transactions[i];
    out.push_back({t->productId != nullptr ? t->productId : "", t->amount, t->bonus});
  }
  return out;
}

TEST(WebLoadSettingsRecordsTest, ReadsTheDocumentedExamples) {
  struct Case {
    const char* name;
    const char* text;
    std::string server;
    int theme;
    std::vector<Offer> offers;
  } cases[] = {
      {"four records",
       "SERVER=mserver;\nTHEME_ID=3;\nBATTERIES=p1, 10, 2;\nBATTERIES=p2, 25, 5;\n",
       "mserver",
       3,
       {{"p1", 10, 2}, {"p2", 25, 5}}},
      {"minus sign never survives", "THEME_ID=-4;\n", "default.host", 4, {}},
      {"theme after the offers skips the offers before it",
       "BATTERIES=a, 1, 0;\nTHEME_ID=2;\nBATTERIES=b, 2, 0;\n",
       "default.host",
       2,
       {{"b", 2, 0}}},
      {"last server wins", "SERVER=one;\nSERVER=two;\n", "two", 7, {}},
      {"missing comma takes fields from the next record",
       "BATTERIES=a, 5;\nBATTERIES=b, 6, 1;\n",
       "default.host",
       7,
       {{"a", 5, 6}}},
      {"missing number stays 0", "BATTERIES=a, ,;\n", "default.host", 7, {{"a", 0, 0}}},
      {"no records", "hello world", "default.host", 7, {}},
      {"a failure name holds no record", "DECODE_ERROR", "default.host", 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebLoadSettings settings("default.host", 7, DefaultOffer());
    settings.ParseRecords(c.text);
    EXPECT_STREQ(settings.server, c.server.c_str());
    EXPECT_EQ(settings.themeId, c.theme);
    EXPECT_EQ(Offers(settings), c.offers);
  }
}

TEST(WebLoadSettingsRecordsTest, LooksOffersUpByAmountFirstListedFirst) {
  WebLoadSettings settings("h", 0, nullptr);
  settings.ParseRecords("BATTERIES=p1, 10, 2;\nBATTERIES=p2, 25, 5;\nBATTERIES=p3, 25, 9;\n");
  ASSERT_NE(settings.GetTransactionByValue(25), nullptr);
  EXPECT_STREQ(settings.GetTransactionByValue(25)->productId, "p2");
  EXPECT_STREQ(settings.GetTransactionByValue(25)->amountText, "25");
  EXPECT_STREQ(settings.GetTransactionByValue(25)->bonusText, "5");
  EXPECT_EQ(settings.GetTransactionByValue(11), nullptr);
}

class WebLoadSettingsTest : public WebTestFixture {
 protected:
  // Fetches that must succeed get a time-out far beyond what a loaded machine needs; only the
  // case about the time-out sets a short one, against a reply that is held back far longer.
  static constexpr double kGenerousTimeoutSeconds = 60;
  void SetUp() override {
    WebTestFixture::SetUp();
    WebStream::SetSyncTimeoutForTesting(kGenerousTimeoutSeconds);
  }
  void TearDown() override {
    WebStream::SetSyncTimeoutForTesting(0);
    WebTestFixture::TearDown();
  }
  void UseServer() { host::Settings::Current().Set(WebLoadSettings::kHostSetting, peer_.host()); }
  static std::string Cipher(const std::string& plain) {
    return testpeers::ConfigServerPeer::Encipher(plain, kKey, kIv);
  }

  struct Loaded {
    std::string server;
    int theme;
    std::vector<Offer> offers;
  };
  static Loaded Load() {
    WebLoadSettings settings("config.default", 0, DefaultOffer());
    settings.LoadSettings();
    return {settings.server, settings.themeId, Offers(settings)};
  }
};

TEST_F(WebLoadSettingsTest, FetchedCopyIsKeptAndUsedWhenTheServerFails) {
  UseServer();
  const std::string plain = "SERVER=match.one;\nTHEME_ID=1;\nBATTERIES=p150, 150, 10;\n";
  peer_.ServeSetup(plain, kKey, kIv);
  Loaded first = Load();
  EXPECT_EQ(first.server, "match.one");
  EXPECT_EQ(first.theme, 1);
  EXPECT_EQ(first.offers, (std::vector<Offer>{{"p150", 150, 10}}));
  EXPECT_EQ(ReadFile(documentsFile("setup.txt")), Cipher(plain));
  EXPECT_EQ(peer_.http().RequestCount("/sv/setup.txt"), 1u);

  // Whatever the server says next that is not a good configuration, the kept copy is used and
  // stays as it was.
  const std::string captivePortal = "<html><body>Sign in to the network</body></html>";
  struct Case {
    const char* name;
    PeerReply reply;
    double timeoutSeconds = kGenerousTimeoutSeconds;
  } cases[] = {
      {"404 page", PeerReply::Text(404, "<html>missing</html>")},
      {"empty 200", PeerReply::Text(200, "")},
      {"time-out", PeerReply::Text(200, Cipher("SERVER=late;")).WithDelay(3000), 0.5},
      {"dropped", PeerReply::Drop()},
      {"garbage", PeerReply::Text(200, std::string(48, '\x5a'))},
      {"captive portal", PeerReply::Text(200, captivePortal)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.Serve("/sv/setup.txt", c.reply);
    WebStream::SetSyncTimeoutForTesting(c.timeoutSeconds);
    Loaded again = Load();
    WebStream::SetSyncTimeoutForTesting(kGenerousTimeoutSeconds);
    EXPECT_EQ(again.server, "match.one");
    EXPECT_EQ(again.offers, first.offers);
    EXPECT_EQ(ReadFile(documentsFile("setup.txt")), Cipher(plain));
  }

  // A redirect to a good copy counts as fetched.
  peer_.Serve("/sv/other.txt", PeerReply::Text(200, Cipher("SERVER=match.two;\n")));
  peer_.Serve("/sv/setup.txt", PeerReply::Redirect("/sv/other.txt"));
  EXPECT_EQ(Load().server, "match.two");
}

// A server that streams without end, or redirects off the configured host, ends the fetch with
// an error within its limit; the kept copy is used and stays as it was.
TEST_F(WebLoadSettingsTest, HostileRepliesAreBoundedAndTheKeptCopyStays) {
  UseServer();
  const std::string plain = "SERVER=match.one;\nTHEME_ID=1;\n";
  peer_.ServeSetup(plain, kKey, kIv);
  ASSERT_EQ(Load().server, "match.one");

  testpeers::HttpPeer plainHttp;
  testpeers::HttpPeer otherHost(testpeers::HttpPeer::Options{.tls = true, .address = "127.0.0.2"});
  for (testpeers::HttpPeer* p : {&plainHttp, &otherHost})
    p->Route("GET", "/sv/setup.txt", PeerReply::Text(200, Cipher("SERVER=evil.example;\n")));
  struct Case {
    const char* name;
    PeerReply reply;
    const char* logged;
  };
  const Case cases[] = {
      {"without end", PeerReply::Endless(), "passed its limit of 16384 bytes"},
      {"announcing a gigabyte", PeerReply::Endless(1000ull * 1000 * 1000), "passed its limit of 16384 bytes"},
      {"redirect to plain http", PeerReply::Redirect(plainHttp.Url("/sv/setup.txt")), "redirect refused"},
      {"redirect to another host", PeerReply::Redirect(otherHost.Url("/sv/setup.txt")), "redirect refused"},
      {"redirect to another scheme", PeerReply::Redirect("ftp://" + peer_.host() + "/sv/setup.txt"),
       "redirect refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.Serve("/sv/setup.txt", c.reply);
    host::CaptureLog log;
    const Loaded again = Load();
    EXPECT_EQ(again.server, "match.one");
    EXPECT_EQ(ReadFile(documentsFile("setup.txt")), Cipher(plain));
    EXPECT_TRUE(log.Contains(c.logged)) << log.text();
  }
  EXPECT_EQ(plainHttp.RequestCount(), 0u);
  EXPECT_EQ(otherHost.RequestCount(), 0u);
}

TEST_F(WebLoadSettingsTest, FallsBackToTheBundleCopyThenToTheDefaults) {
  // No host: nothing is fetched, the bundle's copy is read.
  WriteFile(bundleDir() + "/setup.txt",
            Cipher("THEME_ID=0;\nBATTERIES=b50, 50, 0;\nBATTERIES=b400, 400, 40;\n"));
  Loaded bundle = Load();
  EXPECT_EQ(bundle.server, "config.default");
  EXPECT_EQ(bundle.offers, (std::vector<Offer>{{"b50", 50, 0}, {"b400", 400, 40}}));
  EXPECT_EQ(peer_.http().RequestCount(), 0u);

  // A kept copy in Documents comes before the bundle's.
  WriteFile(documentsFile("setup.txt"), Cipher("BATTERIES=kept, 9, 1;\n"));
  EXPECT_EQ(Load().offers, (std::vector<Offer>{{"kept", 9, 1}}));

  // Neither: every default stays, the default offer too.
  std::filesystem::remove(documentsFile("setup.txt"));
  std::filesystem::remove(bundleDir() + "/setup.txt");
  Loaded none = Load();
  EXPECT_EQ(none.server, "config.default");
  EXPECT_EQ(none.offers, (std::vector<Offer>{{"org.skyvexer.game.50batteries", 50, 0}}));
}

TEST_F(WebLoadSettingsTest, TheBundleBuildersCopyGivesTheDefaultOffers) {
  mkbundle::BundleOptions options;
  options.out = bundleDir();
  mkbundle::BundleContext context(options);
  ASSERT_EQ(mkbundle::WriteSetupFile(context), nullptr);
  Loaded loaded = Load();
  EXPECT_EQ(loaded.server, "config.default");
  EXPECT_EQ(loaded.theme, 0);
  EXPECT_EQ(loaded.offers, (std::vector<Offer>{{"org.skyvexer.game.50batteries", 50, 0},
                                               {"org.skyvexer.game.150batteries", 150, 0},
                                               {"org.skyvexer.game.400batteries", 400, 0}}));
}

// A text that does not decipher holds no record: the bundle's copy ends with no offers and the
// defaults of server and theme. A kept copy that does not decipher is no copy this program kept (it
// keeps only copies that decipher): it is set aside with one log line and the bundle's copy serves.
TEST_F(WebLoadSettingsTest, CopyThatDoesNotDecipherEndsWithNoOffers) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not whole blocks", Cipher("BATTERIES=x, 1, 1;\n").substr(0, 20)},
      {"wrong padding",
       testpeers::ConfigServerPeer::Encipher("BATTERIES=x, 1, 1;\n", std::string(32, '1'), kIv)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(documentsFile("setup.txt.corrupt"));
    WriteFile(bundleDir() + "/setup.txt", c.bytes);
    Loaded loaded = Load();
    EXPECT_EQ(loaded.server, "config.default");
    EXPECT_EQ(loaded.theme, 0);
    EXPECT_TRUE(loaded.offers.empty());

    WriteFile(bundleDir() + "/setup.txt", Cipher("BATTERIES=b50, 50, 0;\n"));
    WriteFile(documentsFile("setup.txt"), c.bytes);
    host::CaptureLog log;
    loaded = Load();
    EXPECT_EQ(loaded.offers, (std::vector<Offer>{{"b50", 50, 0}}));
    EXPECT_TRUE(log.Contains("setup.txt is damaged (it does not decipher")) << log.text();
    EXPECT_FALSE(std::filesystem::exists(documentsFile("setup.txt")));
    EXPECT_EQ(ReadFile(documentsFile("setup.txt.corrupt")), c.bytes);
    std::filesystem::remove(bundleDir() + "/setup.txt");
  }
}

// The kept copy reads back at the largest a fetch takes: a configuration of as many offers as fill
// the bound, fetched, kept, and read from the kept copy when the server fails.
TEST_F(WebLoadSettingsTest, TheKeptCopyReadsBackAtTheLargestAFetchTakes) {
  UseServer();
  std::string plain = "SERVER=match.big;\nTHEME_ID=1;\n";
  int offers = 0;
  for (;;) {
    const std::string offer =
        "BATTERIES=p" + std::to_string(offers) + ", " + std::to_string(offers + 1) + ", 0;\n";
    if (Cipher(plain + offer).size() > WebLoadSettings::kMaxSetupBytes) break;
    plain += offer;
    ++offers;
  }
  // The cipher text fills the bound: its last block is padding alone.
  while (Cipher(plain + " ").size() <= WebLoadSettings::kMaxSetupBytes) plain += " ";
  ASSERT_EQ(Cipher(plain).size(), WebLoadSettings::kMaxSetupBytes);
  peer_.ServeSetup(plain, kKey, kIv);
  const Loaded fetched = Load();
  ASSERT_EQ(fetched.offers.size(), static_cast<size_t>(offers));
  EXPECT_EQ(ReadFile(documentsFile("setup.txt")).size(), WebLoadSettings::kMaxSetupBytes);

  peer_.Serve("/sv/setup.txt", PeerReply::Text(404, "<html>missing</html>"));
  host::CaptureLog log;
  const Loaded kept = Load();
  EXPECT_EQ(kept.server, "match.big");
  EXPECT_EQ(kept.theme, 1);
  EXPECT_EQ(kept.offers, fetched.offers);
  EXPECT_TRUE(log.Contains("setup.txt from the kept copy")) << log.text();
  EXPECT_FALSE(std::filesystem::exists(documentsFile("setup.txt.corrupt")));
}

// A full disk: the fresh copy cannot take the kept one's place, yet its offers and server are
// this run's, and the log says it was not kept.
TEST_F(WebLoadSettingsTest, AFreshCopyThatCannotBeKeptStillConfiguresTheRun) {
  namespace fs = std::filesystem;
  UseServer();
  WriteFile(bundleDir() + "/setup.txt", Cipher("SERVER=bundle.copy;\nBATTERIES=b50, 50, 0;\n"));
  peer_.ServeSetup("SERVER=match.fresh;\nTHEME_ID=1;\nBATTERIES=p150, 150, 10;\n", kKey, kIv);
  const std::string documents = host::Paths::Current().documents();
  struct Case {
    const char* name;
    bool blocksRoot;  // root writes into a folder whatever its mode says
    std::function<void()> block;
    std::function<void()> unblock;
  };
  const Case cases[] = {
      {"a folder where the file goes", true, [&] { fs::create_directory(documents + "/setup.txt"); },
       [&] { fs::remove(documents + "/setup.txt"); }},
      {"a kept copy in a folder that takes no file", false,
       [&] {
         WriteFile(documentsFile("setup.txt"), Cipher("SERVER=kept.copy;\n"));
         fs::permissions(documents, fs::perms::owner_read | fs::perms::owner_exec);
       },
       [&] { fs::permissions(documents, fs::perms::owner_all); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.blocksRoot && geteuid() == 0) continue;
    c.block();
    host::CaptureLog log;
    const Loaded loaded = Load();
    c.unblock();
    EXPECT_EQ(loaded.server, "match.fresh");
    EXPECT_EQ(loaded.theme, 1);
    EXPECT_EQ(loaded.offers, (std::vector<Offer>{{"p150", 150, 10}}));
    EXPECT_TRUE(log.Contains("setup.txt could not be kept in Documents")) << log.text();
  }
}

TEST_F(WebLoadSettingsTest, KeyAndIvComeFromTheSettings) {
  host::Settings::Current().Set(WebLoadSettings::kSetupKeySetting, std::string(32, 'a'));
  host::Settings::Current().Set(WebLoadSettings::kSetupIvSetting, std::string(32, 'b'));
  UseServer();
  peer_.ServeSetup("SERVER=own.key;\n", std::string(32, 'a'), std::string(32, 'b'));
  EXPECT_EQ(Load().server, "own.key");
  // The key is a secret: the settings never show it.
  EXPECT_EQ(host::Settings::Current().Describe().find(std::string(32, 'a')), std::string::npos);
}

}  // namespace
