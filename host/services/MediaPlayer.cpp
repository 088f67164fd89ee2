// MediaPlayer: see MediaPlayer.h.
#include "host/services/MediaPlayer.h"

#include <cstdio>

namespace host::services {

namespace {
MediaPlayer& Shared() {
  static MediaPlayer player;
  return player;
}
}  // namespace

MediaPlayer& MediaPlayer::System() {
  return Shared();
}

void MediaPlayer::ResetSystemForTesting() {
  // Assigns over the one instance rather than making another, so references handed out by System()
  // stay valid and see the emptied player.
  Shared() = MediaPlayer();
}

void MediaPlayer::setQueue(const MediaItemCollection& items) {
  queue_ = items;
  nowPlaying_ = queue_.empty() ? -1 : 0;
  time_ = 0;
  if (queue_.empty()) state_ = PlaybackState::kStopped;
  log_.push_back("queue " + std::to_string(queue_.size()));
}

bool MediaPlayer::setNowPlayingIndex(int index) {
  // With three songs, 0 to 2 pass; 3 or -1 is refused and leaves item, time and log as they were.
  if (index < 0 || index >= static_cast<int>(queue_.size())) return false;
  nowPlaying_ = index;
  time_ = 0;
  log_.push_back("item " + std::to_string(index));
  return true;
}

const MediaItem* MediaPlayer::nowPlayingItem() const {
  // The pointer leads into queue_, so it holds only until the queue is next replaced.
  return nowPlaying_ >= 0 && nowPlaying_ < static_cast<int>(queue_.size())
             ? &queue_[static_cast<size_t>(nowPlaying_)]
             : nullptr;
}

void MediaPlayer::setCurrentPlaybackTime(double seconds) {
  // NaN fails the comparison too and becomes 0.
  time_ = seconds > 0 ? seconds : 0;
  char text[48];
  std::snprintf(text, sizeof text, "time %g", time_);
  log_.push_back(text);
}

bool MediaPlayer::play() {
  if (queue_.empty()) return false;
  state_ = PlaybackState::kPlaying;
  log_.push_back("play");
  return true;
}

void MediaPlayer::pause() {
  // Pausing a stopped player leaves it stopped, yet the call is still logged.
  if (state_ == PlaybackState::kPlaying) state_ = PlaybackState::kPaused;
  log_.push_back("pause");
}

void MediaPlayer::stop() {
  state_ = PlaybackState::kStopped;
  time_ = 0;
  log_.push_back("stop");
}

}  // namespace host::services
