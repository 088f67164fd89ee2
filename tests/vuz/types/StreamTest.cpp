// Tests of Stream on real files: folder resolution, the four open modes, positioning and the
// stream encoding. Each test runs with its own bundle and data folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/FileHoldsForTesting.h"
#include "host/core/Paths.h"
#include "host/core/StoreFile.h"
#include "tests/support/TempDir.h"
#include "vuz/types/Stream.h"

namespace {

class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bundle");
    paths_ = std::make_shared<host::Paths>((dir_ / "data").string(), (dir_ / "bundle").string());
    previous_ = host::Paths::SetCurrent(paths_);
  }
  void TearDown() override { host::Paths::SetCurrent(previous_); }

  std::string Documents() { return paths_->documents(); }
  std::string Bundle() { return paths_->bundle(); }

  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> paths_;
  std::shared_ptr<host::Paths> previous_;
};

TEST_F(StreamTest, NamesResolveToTheirFolders) {
  EXPECT_EQ(Stream(Stream::FT_DOCUMENTS, "x.bin").FullPath(), Documents() + "/x.bin");
  EXPECT_EQ(Stream("x.bin").FullPath(), Bundle() + "/x.bin");
  EXPECT_EQ(Stream(Stream::FT_BUNDLE, "x.bin").FullPath(), Bundle() + "/x.bin");
  EXPECT_STREQ(Stream::GetPath("snd.caf"), (Bundle() + "/snd.caf").c_str());
  EXPECT_EQ(Stream::GetPath(nullptr), nullptr);

  Stream unnamed(Stream::FT_DOCUMENTS, nullptr);
  EXPECT_TRUE(unnamed.FullPath().empty());
  EXPECT_FALSE(unnamed.Open(Stream::OM_CREATE));
  EXPECT_EQ(unnamed.ReadInt32(), 0);
  EXPECT_FALSE(unnamed.WriteInt32(1));
}

TEST_F(StreamTest, OpenModes) {
  const std::string path = Documents() + "/f.bin";
  Stream s(Stream::FT_DOCUMENTS, "f.bin");
  EXPECT_FALSE(s.Open(Stream::OM_READ));  // missing file
  EXPECT_FALSE(s.Open(static_cast<Stream::OpenMode>(3)));

  WriteFile(path, {1, 2, 3, 4});
  ASSERT_TRUE(s.Open(Stream::OM_UPDATE));
  EXPECT_EQ(s.Size(), 4);
  EXPECT_TRUE(s.WriteUInt8(9));  // update writes from the start, keeping the rest
  s.Close();
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{9, 2, 3, 4}));

  ASSERT_TRUE(s.Open(Stream::OM_CREATE));  // replaces with an empty file open for update
  EXPECT_EQ(s.Size(), 0);
  EXPECT_TRUE(s.WriteInt8(-1));
  EXPECT_TRUE(s.Seek(Stream::SP_BEGIN, 0));
  EXPECT_EQ(s.ReadInt8(), -1);
  EXPECT_TRUE(s.Open(static_cast<Stream::OpenMode>(3)));  // other modes report the held handle
  s.Close();
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{0xFF}));

  EXPECT_FALSE(s.Open(Stream::OM_DELETE));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(s.IsOpen());
}

// A read opens only a regular file, and never waits on what stands at the path: a FIFO (whose open
// for reading would wait for a writer) and a folder fail at once, errno saying what stood there.
TEST_F(StreamTest, AReadOpensOnlyARegularFileWithoutWaiting) {
  ASSERT_EQ(mkfifo((Documents() + "/fifo.bin").c_str(), 0600), 0);
  std::filesystem::create_directory(Documents() + "/folder.bin");
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"fifo.bin", EINVAL}, Case{"folder.bin", EISDIR}}) {
    SCOPED_TRACE(c.name);
    std::future<std::pair<bool, int>> opened = std::async(std::launch::async, [&c] {
      Stream s(Stream::FT_DOCUMENTS, c.name);
      errno = 0;
      const bool open = s.Open(Stream::OM_READ);
      return std::make_pair(open, errno);
    });
    if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // A writer lets the waiting open go, so that the test can end.
      const int writer = open((Documents() + "/" + c.name).c_str(), O_WRONLY | O_NONBLOCK);
      opened.wait();
      if (writer >= 0) close(writer);
      ADD_FAILURE() << "the open waited";
      continue;
    }
    const auto [open, error] = opened.get();
    EXPECT_FALSE(open);
    EXPECT_EQ(error, c.error);
  }
}

// A store's file that could not be read this run is neither truncated, updated nor deleted through
// a stream; it can still be read, and once let go it is the stream's again.
TEST_F(StreamTest, AFileHeldThisRunIsNeitherWrittenNorDeleted) {
  const std::string path = Documents() + "/held.bin";
  WriteFile(path, {1, 2, 3});
  host::Hold(path);
  Stream s(Stream::FT_DOCUMENTS, "held.bin");
  for (Stream::OpenMode mode : {Stream::OM_CREATE, Stream::OM_UPDATE, Stream::OM_DELETE}) {
    EXPECT_FALSE(s.Open(mode)) << mode;
    EXPECT_FALSE(s.IsOpen()) << mode;
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3})) << mode;
  }
  ASSERT_TRUE(s.Open(Stream::OM_READ));
  EXPECT_EQ(s.Size(), 3);
  s.Close();
  host::ReleaseHoldsForTesting();
  EXPECT_FALSE(s.Open(Stream::OM_DELETE));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Reopening a stream closes the handle it held, so no descriptor is lost.
TEST_F(StreamTest, ReopenClosesThePreviousHandle) {
  WriteFile(Bundle() + "/r.bin", {1, 2});
  Stream s("r.bin");
  auto openDescriptors = [] {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  ASSERT_TRUE(s.Open(Stream::OM_READ));
  int before = openDescriptors();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(s.Open(Stream::OM_READ));
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(s.Pos(), 0);
}

TEST_F(StreamTest, SeekPositionsAndSize) {
  WriteFile(Bundle() + "/ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Stream s("ten.bin");
  ASSERT_TRUE(s.Open(Stream::OM_READ));
  EXPECT_EQ(s.Size(), 10);
  EXPECT_TRUE(s.Seek(Stream::SP_END, 4));
  EXPECT_EQ(s.Pos(), 6);
  EXPECT_TRUE(s.Seek(Stream::SP_CURRENT, -2));
  EXPECT_EQ(s.Pos(), 4);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Pos(), 4);  // Size leaves the position where it was
  EXPECT_FALSE(s.Seek(static_cast<Stream::SeekPos>(3), 0));
  EXPECT_FALSE(s.Seek(Stream::SP_BEGIN, -1));
  EXPECT_EQ(s.Pos(), 4);
  unsigned char buf[16];
  EXPECT_EQ(s.ReadBuffer(buf, 16), 6);  // short at the end of the file
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(s.ReadBuffer(buf, 0), 0);
  EXPECT_EQ(s.ReadBuffer(static_cast<unsigned char*>(nullptr), 4), 0);
}

TEST_F(StreamTest, EncodingRoundTrip) {
  Stream w(Stream::FT_DOCUMENTS, "enc.bin");
  ASSERT_TRUE(w.Open(Stream::OM_CREATE));
  EXPECT_TRUE(w.WriteInt32(0x01020304));
  EXPECT_TRUE(w.WriteInt32(-2));
  EXPECT_TRUE(w.WriteString("abc"));
  EXPECT_FALSE(w.WriteString(""));  // the length byte 0 is written all the same
  unsigned char raw[] = {0x01, 0x02, 0xFF, 0xFF, 0x80};
  EXPECT_EQ(w.WriteBuffer(raw, 5), 5);
  w.Close();
  EXPECT_EQ(ReadFile(Documents() + "/enc.bin"),
            (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 3, 'a', 'b', 'c', 0, 1, 2, 0xFF, 0xFF,
                                  0x80}));

  Stream r(Stream::FT_DOCUMENTS, "enc.bin");
  ASSERT_TRUE(r.Open(Stream::OM_READ));
  EXPECT_EQ(r.ReadInt32(), 0x01020304);
  EXPECT_EQ(r.ReadInt32(), -2);
  char text[256];
  EXPECT_EQ(r.ReadString(text), 3);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(r.ReadString(text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(r.ReadInt16BE(), 258);
  EXPECT_EQ(r.ReadInt16(), -1);
  EXPECT_EQ(r.ReadInt8(), -128);
  EXPECT_EQ(r.ReadInt32(), 0);  // nothing left: missing bytes read as 0
}

TEST_F(StreamTest, ReadersOfEveryWidth) {
  WriteFile(Bundle() + "/w.bin", {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x01, 0x80, 0x01, 0x02});
  Stream s("w.bin");
  ASSERT_TRUE(s.Open(Stream::OM_READ));
  EXPECT_EQ(s.ReadUInt16(), 65535);
  EXPECT_EQ(s.ReadUInt16BE(), 65535);
  EXPECT_EQ(s.ReadUInt8(), 0x80);
  EXPECT_EQ(s.ReadUInt8(), 1);
  EXPECT_EQ(s.ReadInt16BE(), static_cast<int16_t>(0x8001));
  EXPECT_EQ(s.ReadInt16(), 2);  // one byte left: the missing high byte reads as 0
}

// A string whose text is cut off by the end of the file ends after the bytes obtained.
TEST_F(StreamTest, TruncatedStringIsTerminatedAfterWhatWasRead) {
  WriteFile(Bundle() + "/s.bin", {10, 'h', 'i'});
  Stream s("s.bin");
  ASSERT_TRUE(s.Open(Stream::OM_READ));
  char text[256];
  std::fill(std::begin(text), std::end(text), 'X');
  EXPECT_EQ(s.ReadString(text), 2);
  EXPECT_STREQ(text, "hi");
}

// A text the one length byte cannot describe is refused instead of being written corrupt.
TEST_F(StreamTest, WriteStringRefusesTextsOver255Bytes) {
  Stream w(Stream::FT_DOCUMENTS, "long.bin");
  ASSERT_TRUE(w.Open(Stream::OM_CREATE));
  std::string fits(255, 'a');
  std::string tooLong(256, 'b');
  EXPECT_TRUE(w.WriteString(fits.c_str()));
  EXPECT_FALSE(w.WriteString(tooLong.c_str()));
  EXPECT_FALSE(w.WriteString(nullptr));
  EXPECT_EQ(w.Size(), 256);
}

TEST_F(StreamTest, ContentsOfFileFromThePosition) {
  WriteFile(Bundle() + "/c.txt", {'k', 'e', 'y', '=', 'v'});
  Stream s("c.txt");
  ASSERT_TRUE(s.Open(Stream::OM_READ));
  s.Seek(Stream::SP_BEGIN, 1);
  int length = -1;
  char* text = s.ContentsOfFile(&length);
  EXPECT_STREQ(text, "ey=v");
  EXPECT_EQ(length, 4);
  delete[] text;
  text = s.ContentsOfFile();
  EXPECT_STREQ(text, "");
  delete[] text;

  Stream closed("c.txt");
  text = closed.ContentsOfFile(&length);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(length, 0);
  delete[] text;
}

}  // namespace
