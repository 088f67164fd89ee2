// MediaPlayer: the stand-in for the system's music player that applications share: a queue of
// songs, the song playing (by its place in the queue), the playback time and the playback state
// (stopped, playing, paused). There is no music library here: the overlay's music picker hands it
// the songs the player picked. Headless it plays nothing and records what it was asked, in order
// ("queue 3", "play", "pause", "stop", "item 1", "time 42"), for tests to read. Stands on
// nothing but the standard library.
#pragma once

#include <string>
#include <vector>

namespace host::services {

// One song: what the picker shows, and the file it would play (empty when it has none).
struct MediaItem {
  std::string title;
  std::string path;
};
using MediaItemCollection = std::vector<MediaItem>;

enum class PlaybackState { kStopped = 0, kPlaying = 1, kPaused = 2 };

class MediaPlayer {
 public:
  // The process-wide music player (what the phone called its music player application's).
  static MediaPlayer& System();
  // A stopped player with an empty queue and log; only tests call it.
  static void ResetSystemForTesting();

  // Replaces the queue; the first song becomes the one playing at time 0. The state stays as it
  // was, except that an empty queue stops the player.
  void setQueue(const MediaItemCollection& items);
  const MediaItemCollection& queue() const { return queue_; }
  // The song playing: its place in the queue, -1 for none. Setting a place outside the queue is
  // refused (false).
  int nowPlayingIndex() const { return nowPlaying_; }
  bool setNowPlayingIndex(int index);
  const MediaItem* nowPlayingItem() const;
  // Seconds into the song playing; negative times count as 0.
  double currentPlaybackTime() const { return time_; }
  void setCurrentPlaybackTime(double seconds);
  PlaybackState playbackState() const { return state_; }

  // Playing needs a song; false (and nothing recorded) with an empty queue.
  bool play();
  void pause();
  // Stops and rewinds the song playing to 0.
  void stop();

  const std::vector<std::string>& log() const { return log_; }

 private:
  MediaItemCollection queue_;
  int nowPlaying_ = -1;
  double time_ = 0;
  PlaybackState state_ = PlaybackState::kStopped;
  std::vector<std::string> log_;
};

}  // namespace host::services
