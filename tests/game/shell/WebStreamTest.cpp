// Tests of the shell's downloads: the game's CRC-32 against zlib's, the synchronous fetch and
// what counts as a body, and the asynchronous download with its poller writing only a file
// whose CRC-32 matches, on its way to disk as it arrives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "game/shell/WebConnection_SV.h"
#include "game/shell/WebLoadSettings.h"
#include "game/shell/WebStream.h"
#include "host/net/MemoryUrlCache.h"
#include "host/net/UrlCache.h"
#include "tests/game/shell/WebTestFixture.h"
#include "tests/support/HeapBytes.h"

namespace {

using testpeers::PeerReply;

TEST(CRC_Calc32Test, MatchesTheStandardCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(CRC_Calc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(CRC_Calc32(reinterpret_cast<const uint8_t*>(check.data()), 0), 0u);
  std::mt19937 random(7);
  for (size_t size : {1u, 3u, 255u, 4096u, 100000u}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    EXPECT_EQ(CRC_Calc32(bytes.data(), bytes.size()),
              crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())))
        << size;
  }
}

class WebStreamTest : public WebTestFixture {
 protected:
  // The fetches reach the configured server only; those that must succeed get a time-out far
  // beyond what a loaded machine needs.
  static constexpr double kGenerousTimeoutSeconds = 60;
  void SetUp() override {
    WebTestFixture::SetUp();
    host::Settings::Current().Set(WebLoadSettings::kHostSetting, peer_.host());
    WebStream::SetSyncTimeoutForTesting(kGenerousTimeoutSeconds);
  }
  void TearDown() override {
    WebStream::ResetSharedConnectionForTesting();
    WebStream::SetSyncTimeoutForTesting(0);
    WebTestFixture::TearDown();
  }
  static std::string Fetch(const std::string& url) {
    int length = -1;
    std::unique_ptr<uint8_t[]> body(WebStream::downloadFileWithTimeout(url.c_str(), length));
    EXPECT_GE(length, 0);
    EXPECT_EQ(body[static_cast<size_t>(length)], 0);  // always terminated
    return std::string(reinterpret_cast<const char*>(body.get()), static_cast<size_t>(length));
  }
  static std::string CrcText(const std::string& bytes) {
    return std::to_string(CRC_Calc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
};

TEST_F(WebStreamTest, OnlyASuccessfulAnswerCountsAsABody) {
  peer_.Serve("/sv/ok.txt", PeerReply::Text(200, "list\tof\tthings"));
  peer_.Serve("/sv/error.txt", PeerReply::Text(404, "<html>not found</html>"));
  peer_.Serve("/sv/empty.txt", PeerReply::Text(200, ""));
  peer_.Serve("/sv/slow.txt", PeerReply::Text(200, "too late").WithDelay(3000));
  peer_.Serve("/sv/moved.txt", PeerReply::Redirect("/sv/ok.txt"));
  peer_.Serve("/sv/drop.txt", PeerReply::Drop());
  struct Case {
    const char* path;
    std::string body;
  } cases[] = {{"/sv/ok.txt", "list\tof\tthings"},
               {"/sv/error.txt", ""},
               {"/sv/empty.txt", ""},
               {"/sv/slow.txt", ""},
               {"/sv/moved.txt", "list\tof\tthings"},
               {"/sv/drop.txt", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Only the slow answer runs into a shortened time-out.
    WebStream::SetSyncTimeoutForTesting(std::string(c.path) == "/sv/slow.txt" ? 0.5
                                                                              : kGenerousTimeoutSeconds);
    EXPECT_EQ(Fetch(peer_.http().Url(c.path)), c.body);
  }
  WebStream::SetSyncTimeoutForTesting(kGenerousTimeoutSeconds);
  EXPECT_EQ(Fetch("https://127.0.0.1:1/refused"), "");
  int length = -1;
  std::unique_ptr<uint8_t[]> none(WebStream::downloadFileWithTimeout(nullptr, length));
  EXPECT_EQ(length, 0);
}

TEST_F(WebStreamTest, PollerWritesTheFileOnlyWhenItsCrcMatches) {
  const std::string pack(70000, 'p');
  peer_.Serve("/packs/1_bg.bin", PeerReply::Text(200, pack));
  WebStream good("1_bg.bin", peer_.http().Url("/packs/1_bg.bin").c_str(), CrcText(pack).c_str());
  EXPECT_EQ(good.path(), documentsFile("1_bg.bin"));
  EXPECT_FALSE(good.IsFileOnDisk());
  EXPECT_EQ(good.getConnectionStatus(), 0);
  ASSERT_EQ(good.downloadFileCA(), 1);
  EXPECT_EQ(good.downloadFileCA(), 0);  // started once
  EXPECT_EQ(good.getConnectionStatus(), 1);
  ASSERT_TRUE(RunUntil([&] { return good.getConnectionStatus() == 2; }));
  EXPECT_TRUE(good.IsFileOnDisk());
  EXPECT_EQ(ReadFile(good.path()), pack);
  EXPECT_TRUE(WebStream::IsDownloadDone());
  EXPECT_EQ(WebStream::GetError(), -1);
  EXPECT_EQ(WebStream::getDownloadedSize(), pack.size());

  // A CRC field with a leading zero never matches: nothing is written.
  WebStream bad("1_slide.bin", peer_.http().Url("/packs/1_bg.bin").c_str(), ("0" + CrcText(pack)).c_str());
  ASSERT_EQ(bad.downloadFileCA(), 1);
  ASSERT_TRUE(RunUntil([&] { return bad.getConnectionStatus() == 3; }));
  EXPECT_FALSE(bad.IsFileOnDisk());
}

// What stands in a pack's place is the pack only when it is a regular file: a folder or a FIFO of
// its name is no download that arrived (the download screen would take it as one and never fetch
// the pack).
TEST_F(WebStreamTest, OnlyARegularFileIsThePackOnDisk) {
  WebStream folder("1_slide.bin", peer_.http().Url("/packs/1_slide.bin").c_str(), "1");
  std::filesystem::create_directories(folder.path());
  EXPECT_FALSE(folder.IsFileOnDisk());
  WebStream fifo("1_bg.bin", peer_.http().Url("/packs/1_bg.bin").c_str(), "1");
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
  EXPECT_FALSE(fifo.IsFileOnDisk());
  WebStream file("1_effects.bin", peer_.http().Url("/packs/1_effects.bin").c_str(), "1");
  std::ofstream(file.path()) << "pack";
  EXPECT_TRUE(file.IsFileOnDisk());
}

// A pack of many megabytes, served as it is listed, with a roomy shared URL cache installed (as
// the ad client installs one): the body goes to a temporary file as it arrives, checked as it
// goes, and is renamed into place; neither the connection nor the cache holds it, during the
// transfer or after.
TEST_F(WebStreamTest, APackGoesToDiskAsItArrivesAndNothingOfItStaysInMemory) {
  constexpr uint64_t kPackBytes = 12u * 1024 * 1024;
  // More than a few transfer buffers, far less than the pack.
  constexpr size_t kMostHeldBytes = 4u * 1024 * 1024;
  // What may stay allocated once the stream is gone: the shared connection's state, its kept-alive
  // TLS connection, a log line or two.
  constexpr size_t kMostKeptBytes = 1024u * 1024;
  std::string chunk(16 * 1024, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (uint64_t at = 0; at < kPackBytes; at += chunk.size())
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  // Streamed by the peer a chunk at a time, so the peer holds no copy of the pack either.
  peer_.Serve(
      "/packs/1_iphone_textures.bin",
      PeerReply::Stream("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPackBytes) + "\r\n\r\n",
                        chunk, kPackBytes));
  auto cache = std::make_shared<host::net::MemoryUrlCache>(64u * 1024 * 1024);
  const std::shared_ptr<host::net::UrlCache> previousCache = host::net::SharedUrlCache();
  host::net::SetSharedUrlCache(cache);

  const testsupport::HeapGrowth growth;
  size_t peak = 0;
  {
    WebStream stream("1_iphone_textures.bin", peer_.http().Url("/packs/1_iphone_textures.bin").c_str(),
                     std::to_string(crc).c_str());
    stream.setExpectedSize(kPackBytes);
    ASSERT_EQ(stream.downloadFileCA(), 1);
    ASSERT_TRUE(RunUntil(
        [&] {
          peak = std::max(peak, growth.Now());
          return stream.getConnectionStatus() >= 2 || WebStream::GetError() != -1 || peak > 2 * kPackBytes;
        },
        60000));
    EXPECT_LT(peak, kMostHeldBytes) << "the pack was held in memory on its way";
    EXPECT_EQ(stream.getConnectionStatus(), 2) << "error " << WebStream::GetError();
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(stream.path(), error), kPackBytes);
    EXPECT_EQ(WebStream::getDownloadedSize(), kPackBytes);
  }
  EXPECT_EQ(cache->entryCount(), 0u) << "a pack has no business in the shared URL cache";
  host::net::SetSharedUrlCache(previousCache);
  cache.reset();
  EXPECT_LT(growth.Now(), kMostKeptBytes) << "the shared connection keeps the body";
  // Only the pack itself is in Documents: its temporary file went with the rename.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host::Paths::Current().documents()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"1_iphone_textures.bin"});
}

TEST_F(WebStreamTest, FailedTransferLeavesThePollerWaitingAndTheErrorVisible) {
  peer_.Serve("/packs/gone.bin", PeerReply::Drop());
  peer_.Serve("/packs/second.bin", PeerReply::Text(200, "xy"));
  WebStream first("gone.bin", peer_.http().Url("/packs/gone.bin").c_str(), "1");
  EXPECT_EQ(WebStream::GetError(), -1);  // no connection yet
  EXPECT_FALSE(WebStream::IsDownloadDone());
  ASSERT_EQ(first.downloadFileCA(), 1);
  ASSERT_TRUE(RunUntil([&] { return WebStream::IsDownloadDone(); }));
  host::RunLoop::Main().RunUntil([] { return false; }, 700);  // one poll
  EXPECT_NE(WebStream::GetError(), -1);
  EXPECT_EQ(first.getConnectionStatus(), 1);
  EXPECT_FALSE(first.IsFileOnDisk());

  // The shared connection is the latest download's, for either stream.
  WebStream second("second.bin", peer_.http().Url("/packs/second.bin").c_str(), CrcText("xy").c_str());
  ASSERT_EQ(second.downloadFileCA(), 1);
  ASSERT_TRUE(RunUntil([&] { return second.getConnectionStatus() == 2; }));
  EXPECT_EQ(WebStream::GetError(), -1);
  EXPECT_EQ(WebStream::getDownloadedSize(), 2u);
}

TEST_F(WebStreamTest, NullArgumentsLeaveTheStreamEmpty) {
  WebStream empty(nullptr, "https://x/", "1");
  EXPECT_EQ(empty.path(), "");
  EXPECT_EQ(empty.url(), "");
  EXPECT_FALSE(empty.IsFileOnDisk());
}

}  // namespace
