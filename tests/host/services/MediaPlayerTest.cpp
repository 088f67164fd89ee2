// The music player stand-in: the queue, the song playing and its time, and the states it moves
// through, as recorded.
#include <gtest/gtest.h>

#include "host/services/MediaPlayer.h"

namespace host::services {
namespace {

// Drives the one player that MediaPlayer::System() returns through queue, play, pause and stop,
// checking state, index, time and log. The fixture resets that shared player around each test, so
// no queue or log entry carries over. `player` is bound before SetUp runs, so the reset has to act
// on the same object in place.
class MediaPlayerTest : public testing::Test {
 protected:
  void SetUp() override { MediaPlayer::ResetSystemForTesting(); }
  void TearDown() override { MediaPlayer::ResetSystemForTesting(); }
  MediaPlayer& player = MediaPlayer::System();
};

TEST_F(MediaPlayerTest, PlaysPausesAndStopsAQueue) {
  EXPECT_FALSE(player.play());  // nothing to play yet
  EXPECT_EQ(player.playbackState(), PlaybackState::kStopped);
  EXPECT_EQ(player.nowPlayingItem(), nullptr);
  player.setQueue({{"one", ""}, {"two", ""}});
  EXPECT_EQ(player.nowPlayingIndex(), 0);
  EXPECT_TRUE(player.play());
  EXPECT_EQ(player.playbackState(), PlaybackState::kPlaying);
  EXPECT_TRUE(player.setNowPlayingIndex(1));
  EXPECT_EQ(player.nowPlayingItem()->title, "two");
  // Valid indexes run from 0 to size - 1: with two songs, 2 and -1 are refused.
  EXPECT_FALSE(player.setNowPlayingIndex(2));
  EXPECT_FALSE(player.setNowPlayingIndex(-1));
  player.setCurrentPlaybackTime(42.5);
  player.pause();
  EXPECT_EQ(player.playbackState(), PlaybackState::kPaused);
  EXPECT_EQ(player.currentPlaybackTime(), 42.5);
  player.stop();
  EXPECT_EQ(player.playbackState(), PlaybackState::kStopped);
  EXPECT_EQ(player.currentPlaybackTime(), 0);
  // Refused calls leave no entry: the first play() and indexes 2 and -1 are absent. stop() sets
  // the time to 0 without a "time" entry.
  EXPECT_EQ(player.log(),
            (std::vector<std::string>{"queue 2", "play", "item 1", "time 42.5", "pause", "stop"}));
}

TEST_F(MediaPlayerTest, ANewQueueKeepsTheStateAndAnEmptyOneStops) {
  player.setQueue({{"one", ""}});
  player.play();
  // A negative time is clamped to 0.
  player.setCurrentPlaybackTime(-3);
  EXPECT_EQ(player.currentPlaybackTime(), 0);
  player.setQueue({{"one", ""}, {"two", ""}});
  EXPECT_EQ(player.playbackState(), PlaybackState::kPlaying);
  player.pause();
  player.setQueue({{"three", ""}});
  EXPECT_EQ(player.playbackState(), PlaybackState::kPaused);
  // With no song left, the paused state cannot be kept, and the index becomes -1.
  player.setQueue({});
  EXPECT_EQ(player.playbackState(), PlaybackState::kStopped);
  EXPECT_EQ(player.nowPlayingIndex(), -1);
}

}  // namespace
}  // namespace host::services
