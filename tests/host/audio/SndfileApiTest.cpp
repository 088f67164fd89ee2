/*
 * Checks the table of libsndfile functions that is loaded at run time: the installed library must
 * fill the listed entries, and a failed load must come back as a table whose error gives the
 * reason.
 */
#include <gtest/gtest.h>

#include "host/audio/SndfileApi.h"

namespace host::audio {
namespace {

TEST(SndfileApiTest, TheInstalledLibraryGivesEveryEntryPoint) {
  const SndfileApi& sndfile = Sndfile();
  ASSERT_TRUE(sndfile.ok()) << sndfile.error;
#define HOST_SNDFILE_CHECK(name) EXPECT_NE(sndfile.name, nullptr) << "sf_" #name;
  HOST_SNDFILE_ENTRIES(HOST_SNDFILE_CHECK)
#undef HOST_SNDFILE_CHECK
  EXPECT_EQ(&Sndfile(), &sndfile) << "loaded once";
  // A call through the table reaches the library: 16-bit PCM in WAV is a format it writes.
  SF_INFO info{};
  info.channels = 1;
  info.samplerate = 44100;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  EXPECT_TRUE(sndfile.format_check(&info));
}

TEST(SndfileApiTest, AMissingOrWrongLibraryIsAReasonNotACrash) {
  const SndfileApi missing = LoadSndfileApi("libskyvexer-absent-sndfile.so.1");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("libskyvexer-absent-sndfile.so.1"), std::string::npos) << missing.error;
  EXPECT_EQ(missing.open, nullptr);
  // zlib is a real library without sf_open, so this load gets past finding the file and fails on
  // the symbol, which the error must name.
  const SndfileApi wrong = LoadSndfileApi("libz.so.1");
  EXPECT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error.find("sf_open"), std::string::npos) << wrong.error;
}

}  // namespace
}  // namespace host::audio
