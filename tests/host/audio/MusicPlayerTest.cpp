#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/audio/AudioWriter.h"
#include "host/audio/MusicPlayer.h"
#include "host/core/NotificationCenter.h"
#include "tests/support/TempDir.h"

namespace host::audio {
namespace {

constexpr int kRate = 44100;
constexpr int kToneFrames = 4410;  // 0.1 s
constexpr int kSliceFrames = 441;  // 10 ms of output per step

// Plays music into a loopback output on a manual run loop: each Step renders 10 ms of output and
// advances the loop's clock by the same 10 ms, so the refill timer runs as it would in real time.
class MusicPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLoopbackOutput(true, kRate);
    output_ = MusicPlayer::SharedOutput();
    ASSERT_NE(output_, nullptr);
    ASSERT_TRUE(output_->isLoopback());
    token_ = NotificationCenter::Default().AddObserver(
        MusicPlayer::kDidFinishPlayingNotification, nullptr,
        [this](const Notification& n) { finished_.push_back(n.object); });
  }
  void TearDown() override {
    NotificationCenter::Default().RemoveObserver(token_);
    SetLoopbackOutput(false);
  }

  std::string WriteTone(const std::string& name, int frames, int channels = 1) {
    std::string path = (dir_ / name).string();
    AudioWriteFormat format;
    format.channels = channels;
    format.sampleRate = kRate;
    EXPECT_TRUE(WriteAudioFile(path, format, SineTone(frames, channels, kRate, 440.0)));
    return path;
  }

  std::unique_ptr<MusicPlayer> OpenPlayer(const std::string& path) {
    ErrorPtr error;
    std::unique_ptr<MusicPlayer> player = MusicPlayer::Open(path, &error, &loop_);
    EXPECT_NE(player, nullptr) << (error ? error->description() : "");
    return player;
  }

  // Renders `steps` slices and returns the output, interleaved stereo.
  std::vector<int16_t> Run(int steps) {
    std::vector<int16_t> all;
    for (int i = 0; i < steps; ++i) {
      std::vector<int16_t> slice = output_->Render(kSliceFrames);
      all.insert(all.end(), slice.begin(), slice.end());
      loop_.Advance(kSliceFrames * 1000.0 / kRate);
    }
    return all;
  }

  // The mixer ramps a source down over the slice after it stops or pauses, so silence is checked
  // from the slice after that.
  void Settle() { Run(1); }

  // Frames from the first to the last loud frame of a stereo mix.
  static int LoudSpan(const std::vector<int16_t>& mix) {
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < mix.size(); ++i) {
      if (std::abs(mix[i]) > 1000) {
        if (first < 0) first = static_cast<int>(i / 2);
        last = static_cast<int>(i / 2);
      }
    }
    return first < 0 ? 0 : last - first + 1;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  RunLoop loop_{clock_};
  std::shared_ptr<AudioDevice> output_;
  NotificationCenter::ObserverToken token_ = 0;
  std::vector<const void*> finished_;
};

TEST_F(MusicPlayerTest, PlaysEveryLoopThenStopsAndPostsOneFinishedNotification) {
  struct Case {
    int loops;
    int passes;
  };
  for (const Case& c : {Case{0, 1}, Case{2, 3}}) {
    SCOPED_TRACE(c.loops);
    finished_.clear();
    std::unique_ptr<MusicPlayer> player = OpenPlayer(WriteTone("tone.wav", kToneFrames));
    ASSERT_NE(player, nullptr);
    player->setNumberOfLoops(c.loops);
    EXPECT_NEAR(player->duration(), 0.1, 1e-9);
    ASSERT_TRUE(player->Play());
    EXPECT_TRUE(player->IsPlaying());

    const std::vector<int16_t> mix = Run(60);  // 0.6 s
    EXPECT_NEAR(LoudSpan(mix), c.passes * kToneFrames, 200);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(finished_, std::vector<const void*>{player.get()});
    EXPECT_LT(PeakLevel(Run(5)), 100);
  }
}

TEST_F(MusicPlayerTest, StreamsAFileLongerThanTheQueueAndLoopsForeverWhenNegative) {
  // 1.5 s is more than the four queued buffers hold, so the timer has to refill them.
  std::unique_ptr<MusicPlayer> player = OpenPlayer(WriteTone("long.wav", 66150, 2));
  ASSERT_NE(player, nullptr);
  player->setNumberOfLoops(-1);
  ASSERT_TRUE(player->Play());
  const std::vector<int16_t> mix = Run(400);  // 4 s: more than two passes
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_TRUE(finished_.empty());
  // No gap anywhere: every 10 ms slice is loud.
  for (size_t slice = 0; slice + 1 < mix.size() / (2 * kSliceFrames); ++slice) {
    std::vector<int16_t> part(mix.begin() + slice * 2 * kSliceFrames,
                              mix.begin() + (slice + 1) * 2 * kSliceFrames);
    ASSERT_GT(PeakLevel(part), 4000) << "slice " << slice;
  }
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
  Settle();
  EXPECT_LT(PeakLevel(Run(5)), 100);
  EXPECT_TRUE(finished_.empty()) << "stopping is not finishing";
}

TEST_F(MusicPlayerTest, PauseHoldsThePositionAndStopRewinds) {
  std::unique_ptr<MusicPlayer> player = OpenPlayer(WriteTone("tone.wav", kToneFrames));
  ASSERT_NE(player, nullptr);
  auto loudFrames = [](const std::vector<int16_t>& mix) {
    int loud = 0;
    for (size_t i = 0; i < mix.size(); i += 2) loud += std::abs(mix[i]) > 1000 ? 1 : 0;
    return loud;
  };
  ASSERT_TRUE(player->Play());
  const int whole = loudFrames(Run(30));
  ASSERT_GT(whole, kToneFrames / 2);
  EXPECT_EQ(finished_.size(), 1u);

  // Paused half-way: silence while paused, and the rest of the tone (not all of it) after.
  finished_.clear();
  ASSERT_TRUE(player->Play());
  const int before = loudFrames(Run(5));
  player->Pause();
  EXPECT_FALSE(player->IsPlaying());
  Settle();
  EXPECT_LT(PeakLevel(Run(20)), 100);
  EXPECT_TRUE(finished_.empty());
  ASSERT_TRUE(player->Play());
  const int after = loudFrames(Run(30));
  EXPECT_GT(before, whole / 4);
  EXPECT_GT(after, whole / 4);
  EXPECT_NEAR(before + after, whole, whole / 50);
  EXPECT_EQ(finished_.size(), 1u);

  // Stopped half-way, then played again: the whole tone again.
  finished_.clear();
  ASSERT_TRUE(player->Play());
  Run(5);
  player->Stop();
  Settle();
  EXPECT_LT(PeakLevel(Run(5)), 100);
  ASSERT_TRUE(player->Play());
  EXPECT_NEAR(loudFrames(Run(30)), whole, whole / 50);
  EXPECT_EQ(finished_.size(), 1u);
}

TEST_F(MusicPlayerTest, VolumeScalesTheOutputAndIsClamped) {
  std::unique_ptr<MusicPlayer> player = OpenPlayer(WriteTone("tone.wav", kToneFrames * 5));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->volume(), 1.0f);
  ASSERT_TRUE(player->Play());
  const int full = PeakLevel(Run(5));
  player->setVolume(0.5f);
  Run(2);  // let the gain change settle
  const int half = PeakLevel(Run(5));
  EXPECT_NEAR(half, full / 2, full / 10);
  player->setVolume(0.0f);
  Run(2);
  EXPECT_LT(PeakLevel(Run(5)), 100);
  player->setVolume(3.0f);
  EXPECT_EQ(player->volume(), 1.0f);
  player->setVolume(-1.0f);
  EXPECT_EQ(player->volume(), 0.0f);
}

TEST_F(MusicPlayerTest, PlaysMp3) {
  if (std::system("command -v lame >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the lame encoder is not installed";
  const std::string wav = WriteTone("music.wav", 22050, 2);
  const std::string mp3 = (dir_ / "music.mp3").string();
  ASSERT_EQ(std::system(("lame --quiet '" + wav + "' '" + mp3 + "'").c_str()), 0);
  std::unique_ptr<MusicPlayer> player = OpenPlayer(mp3);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->Play());
  EXPECT_GT(PeakLevel(Run(20)), 4000);
  Run(60);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(finished_.size(), 1u);
}

TEST_F(MusicPlayerTest, OpenRefusesMissingFilesAndMoreThanTwoChannels) {
  ErrorPtr error;
  EXPECT_EQ(MusicPlayer::Open((dir_ / "missing.mp3").string(), &error, &loop_), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioErrorOpen);

  error.reset();
  EXPECT_EQ(MusicPlayer::Open(WriteTone("surround.wav", 100, 3), &error, &loop_), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioErrorFormat);
}

TEST_F(MusicPlayerTest, AnObserverMayDeleteThePlayerWhenItFinishes) {
  std::unique_ptr<MusicPlayer> player = OpenPlayer(WriteTone("tone.wav", kToneFrames));
  ASSERT_NE(player, nullptr);
  NotificationCenter::ObserverToken token = NotificationCenter::Default().AddObserver(
      MusicPlayer::kDidFinishPlayingNotification, player.get(), [&](const Notification&) { player.reset(); });
  ASSERT_TRUE(player->Play());
  Run(40);
  EXPECT_EQ(player, nullptr);
  NotificationCenter::Default().RemoveObserver(token);
}

}  // namespace
}  // namespace host::audio
