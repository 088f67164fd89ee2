// Music stage: every music file the game plays is a real MP3 that host/audio decodes, as long as
// its score and loud enough without clipping; the same scores give the same bytes; a failed
// encoding or a bad score fails the build and leaves no file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioFile.h"
#include "host/core/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/tools/mkbundle/BuiltStage.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/Music.h"
#include "tools/mkbundle/MusicScore.h"

namespace mkbundle {
namespace {

double ScoreSeconds(const std::string& musicFile) {
  const std::filesystem::path path = std::filesystem::path(AssetsFolder()) / kMusicScoreFolder /
                                     (std::filesystem::path(musicFile).stem().string() + ".txt");
  host::Bytes bytes = ReadBytes(path);
  MusicScore score;
  std::string error;
  EXPECT_TRUE(ParseMusicScore(std::string(bytes.begin(), bytes.end()), path.string(), &score, &error))
      << error;
  return score.LengthSeconds();
}

// The game's music built from the scores in assets/.
struct MusicStage {
  static bool Build(const std::string& outDir, std::string* error) {
    return BuildMusic(AssetsFolder(), outDir, error);
  }
};

class MusicTest : public BuiltStage<MusicStage> {};

TEST_F(MusicTest, EveryMusicFileDecodesAsTheScoreWasWritten) {
  for (const std::string& name : GameMusicFiles()) {
    SCOPED_TRACE(name);
    const std::string path = (built_->path() / name).string();
    std::unique_ptr<host::audio::AudioFile> file = host::audio::AudioFile::Open(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->format().container, "mp3");

    host::audio::DecodedAudio audio;
    ASSERT_TRUE(host::audio::DecodeAudioFile(path, &audio));
    EXPECT_EQ(audio.channels, 1);
    EXPECT_EQ(audio.sampleRate, kMusicRate);
    const double seconds = static_cast<double>(audio.frames()) / audio.sampleRate;
    EXPECT_NEAR(seconds, ScoreSeconds(name), 0.1);
    const int peak = host::audio::PeakLevel(audio.samples);
    EXPECT_GT(peak, 10000);
    EXPECT_LT(peak, 32000);
  }
}

TEST_F(MusicTest, SameScoresGiveTheSameBytes) {
  testsupport::TempDir again;
  std::string error;
  ASSERT_TRUE(BuildMusic(AssetsFolder(), again.str(), &error)) << error;
  for (const std::string& name : GameMusicFiles()) {
    EXPECT_EQ(ReadBytes(built_->path() / name), ReadBytes(again.path() / name)) << name;
  }
}

TEST(MusicStageTest, FailedEncodingLeavesNoFiles) {
  testsupport::TempDir out;
  std::string error;
  Mp3Settings settings;
  settings.program = (out.path() / "no-such-encoder").string();
  EXPECT_FALSE(BuildMusic(AssetsFolder(), out.str(), &error, settings));
  EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));

  // An encoder that runs but fails (here: one that exits with an error).
  settings.program = "false";
  EXPECT_FALSE(BuildMusic(AssetsFolder(), out.str(), &error, settings));
  EXPECT_NE(error.find("exit status 1"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST(MusicStageTest, MissingOrBadScoreNamesTheFile) {
  testsupport::TempDir assets;
  testsupport::TempDir out;
  std::string error;
  EXPECT_FALSE(BuildMusic(assets.str(), out.str(), &error));
  EXPECT_NE(error.find("gamebg.txt"), std::string::npos) << error;

  std::filesystem::create_directories(assets.path() / kMusicScoreFolder);
  std::ofstream(assets.path() / kMusicScoreFolder / "gamebg.txt") << "tempo 120\nbars 1\ntrack lead C5\n";
  EXPECT_FALSE(BuildMusic(assets.str(), out.str(), &error));
  EXPECT_NE(error.find("gamebg.txt:3:"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace mkbundle
