// Sounds stage: every effect the game and the overlay load is written, loads through the engine's
// sound manager as 16-bit mono PCM, is short and loud enough without clipping; the sounds the game
// loops join seamlessly; a missing recipe fails the build; the same recipes give the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioFile.h"
#include "host/core/AtomicFile.h"
#include "host/core/Clock.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "tests/support/TempDir.h"
#include "tests/tools/mkbundle/BuiltStage.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/Sounds.h"
#include "vuz/managers/SoundManager.h"

namespace mkbundle {
namespace {

// The game's effects built from the recipe book in assets/.
struct SoundsStage {
  static bool Build(const std::string& outDir, std::string* error) {
    return BuildSounds(AssetsFolder(), outDir, error);
  }
};

class SoundsTest : public BuiltStage<SoundsStage> {};

TEST_F(SoundsTest, EveryGameSoundLoadsThroughTheSoundManager) {
  testsupport::TempDir data;
  auto previous = host::Paths::SetCurrent(std::make_shared<host::Paths>(data.str(), built_->str()));
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
  host::audio::SetLoopbackOutput(true, 44100);
  {
    for (const std::string& name : GameSoundFiles()) {
      int format = 0, size = 0, frequency = 0;
      void* samples = nullptr;
      ASSERT_TRUE(VUZ::Managers::LoadAudioFileData(name.c_str(), &format, samples, &size, &frequency))
          << name;
      EXPECT_EQ(format, AL_FORMAT_MONO16) << name;
      EXPECT_EQ(frequency, kSoundRate) << name;
      EXPECT_GT(size, 0) << name;
      std::free(samples);
    }
    VUZ::Managers::SoundManager manager;
    std::set<int> ids;
    for (const std::string& name : GameSoundFiles()) {
      const int id = manager.load(VUZ::Types::String(name.c_str()));
      EXPECT_GE(id, 0) << name;
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), GameSoundFiles().size());
  }
  host::audio::SetLoopbackOutput(false);
  host::RunLoop::SetMain(nullptr);
  host::Paths::SetCurrent(previous);
}

TEST_F(SoundsTest, EffectsAreShortAndLoudWithoutClipping) {
  for (const std::string& name : GameSoundFiles()) {
    host::audio::DecodedAudio audio;
    ASSERT_TRUE(host::audio::DecodeAudioFile((built_->path() / name).string(), &audio)) << name;
    const double seconds = static_cast<double>(audio.frames()) / audio.sampleRate;
    EXPECT_GT(seconds, 0.02) << name;
    EXPECT_LT(seconds, 2.0) << name;
    const int peak = host::audio::PeakLevel(audio.samples);
    EXPECT_GT(peak, 8000) << name;   // clearly audible
    EXPECT_LT(peak, 30000) << name;  // head-room: nothing touches full scale
  }
}

TEST_F(SoundsTest, SoundsTheGameLoopsJoinSeamlessly) {
  // The wire hum, the blitz countdown and the low-energy warning play looped.
  for (const char* name : {"zap.wav", "low.wav", "lowenergy.wav"}) {
    host::audio::DecodedAudio audio;
    ASSERT_TRUE(host::audio::DecodeAudioFile((built_->path() / name).string(), &audio)) << name;
    const std::vector<int16_t>& s = audio.samples;
    ASSERT_GT(s.size(), 100u);
    int largestStep = 0;
    for (size_t i = 1; i < s.size(); ++i) largestStep = std::max(largestStep, std::abs(s[i] - s[i - 1]));
    EXPECT_LE(std::abs(s.front() - s.back()), largestStep) << name;
  }
}

TEST_F(SoundsTest, SameRecipesGiveTheSameBytes) {
  testsupport::TempDir again;
  std::string error;
  ASSERT_TRUE(BuildSounds(AssetsFolder(), again.str(), &error)) << error;
  for (const std::string& name : GameSoundFiles()) {
    EXPECT_EQ(ReadBytes(built_->path() / name), ReadBytes(again.path() / name)) << name;
  }
}

TEST(SoundsStageTest, MissingRecipeOrBookFailsTheBuild) {
  testsupport::TempDir assets;
  testsupport::TempDir out;
  std::string error;
  EXPECT_FALSE(BuildSounds(assets.str(), out.str(), &error));
  EXPECT_NE(error.find("effects.txt"), std::string::npos) << error;

  std::filesystem::create_directories(assets.path() / "sounds");
  std::ofstream(assets.path() / kSoundRecipeBook) << "[zap.wav]\ntone freq=440 dur=0.1\n";
  EXPECT_FALSE(BuildSounds(assets.str(), out.str(), &error));
  EXPECT_NE(error.find("no recipe for bomb.wav"), std::string::npos) << error;
}

}  // namespace
}  // namespace mkbundle
