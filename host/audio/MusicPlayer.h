// MusicPlayer: plays one music file (the game's music is MP3) by streaming it through an OpenAL
// source with a few queued buffers, refilled by a repeating timer on the run loop. It offers play,
// pause, stop, a loop count, volume, "is playing", and posts a notification when it finishes.
// Music has its own output device and context, so suspending the effects' context leaves it alone.
// The sound manager stands on it; it stands on AudioFile, AudioDevice, RunLoop and NotificationCenter.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioFile.h"
#include "host/core/Error.h"
#include "host/core/RunLoop.h"

namespace host::audio {

class MusicPlayer {
 public:
  // Posted on NotificationCenter::Default(), with the player as object, when playback reaches the
  // end of its last loop (not after Stop or Pause).
  static constexpr const char* kDidFinishPlayingNotification = "host.audio.MusicPlayerDidFinishPlaying";
  static constexpr double kRefillIntervalMs = 50.0;
  static constexpr int kBufferCount = 4;
  static constexpr int kBufferFrames = 8192;

  // Opens a file for streaming on `loop` (the main loop when null), which must outlive the player.
  // Null, with an error of kAudioErrorDomain when asked for, when the file does not open, has more
  // than two channels, or no output device is available.
  static std::unique_ptr<MusicPlayer> Open(const std::string& path, ErrorPtr* error = nullptr,
                                           RunLoop* loop = nullptr);
  // The output every player plays on: opened on first use, closed when nobody holds it. Tests take
  // it to render a loopback output.
  static std::shared_ptr<AudioDevice> SharedOutput();

  ~MusicPlayer();
  MusicPlayer(const MusicPlayer&) = delete;
  MusicPlayer& operator=(const MusicPlayer&) = delete;

  // Creates the source and queues the first buffers from the start of the file, so Play starts at
  // once. False when OpenAL refuses the source or buffers.
  bool PrepareToPlay();
  // Starts from the beginning (or the prepared start), or resumes after Pause. True when playing.
  bool Play();
  // Holds the position; Play resumes from it.
  void Pause();
  // Ends playback; the next Play starts from the beginning. No notification.
  void Stop();
  bool IsPlaying() const { return state_ == State::kPlaying; }

  // Repeats after the first play: 0 plays once, n plays n + 1 times, a negative count repeats
  // until stopped.
  int numberOfLoops() const { return loops_; }
  void setNumberOfLoops(int loops) { loops_ = loops; }
  // 0.0 (silent) to 1.0 (full); other values are clamped.
  float volume() const { return volume_; }
  void setVolume(float volume);
  // Length of one pass, in seconds, as the file announces it.
  double duration() const;
  const std::string& path() const { return path_; }

  // Moves the stream on: refills the buffers the source has played, restarts a source that ran
  // dry, and finishes once the last loop has been heard. The repeating timer calls it.
  void Pump();

 private:
  enum class State { kStopped, kPlaying, kPaused };

  MusicPlayer() = default;
  bool EnsureSource();
  // Fills `buffer` with the next frames (crossing loop boundaries) and queues it; false at the end.
  bool QueueNext(ALuint buffer);
  int64_t ReadFrames(int16_t* out, int64_t frames);
  bool RestartFile();
  void ResetStream();
  void UnqueueAll();
  void StartTimer();
  void StopTimer();
  void Finish();

  std::string path_;
  std::unique_ptr<AudioFile> file_;
  std::shared_ptr<AudioDevice> output_;
  RunLoop* loop_ = nullptr;
  RunLoop::TimerId timer_ = 0;
  int alFormat_ = 0;
  int channels_ = 0;
  int sampleRate_ = 0;
  bool sourceMade_ = false;
  ALuint source_ = 0;
  std::array<ALuint, kBufferCount> buffers_{};
  std::vector<int16_t> scratch_;
  State state_ = State::kStopped;
  bool prepared_ = false;     // the queue holds the start of the file and playback has not begun
  bool atStart_ = true;       // the file is positioned at its first frame
  bool endOfStream_ = false;  // everything the last loop needs has been queued
  int loops_ = 0;
  int loopsStarted_ = 0;  // repeats begun so far
  int64_t framesSinceRestart_ = 0;
  float volume_ = 1.0f;
};

}  // namespace host::audio
