/*
 * Streams a sound file through a short queue of OpenAL buffers that a run loop timer keeps filled.
 * Play prepares the source and the first buffers if need be, then starts the timer; each Pump
 * takes back played buffers, refills them through ReadFrames, and calls Finish once nothing is
 * left. ReadFrames also does the looping, so the queue never notices where one pass ends. OpenAL
 * calls are made inside a ContextScope on the shared output's context, because source and buffer
 * names belong to it.
 */
#include "host/audio/MusicPlayer.h"

#include <algorithm>

#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"

namespace host::audio {
namespace {

constexpr const char* kLogTag = "music";

void SetError(ErrorPtr* error, AudioErrorCode code, const std::string& text) {
  if (error != nullptr) *error = Error::Make(kAudioErrorDomain, code, text);
}

}  // namespace

// Keeps only a weak reference: players alive together share one device, which closes with the last
// of them, and the next player opens another. A failed open is not remembered here.
std::shared_ptr<AudioDevice> MusicPlayer::SharedOutput() {
  // Main thread only, like every player.
  static std::weak_ptr<AudioDevice>* shared = new std::weak_ptr<AudioDevice>();
  std::shared_ptr<AudioDevice> output = shared->lock();
  if (output == nullptr) {
    output = AudioDevice::Open();
    *shared = output;
  }
  return output;
}

std::unique_ptr<MusicPlayer> MusicPlayer::Open(const std::string& path, ErrorPtr* error, RunLoop* loop) {
  std::unique_ptr<AudioFile> file = AudioFile::Open(path, error);
  if (file == nullptr) return nullptr;
  const int channels = file->format().channels;
  // Checked before the output is asked for, so a file that cannot play opens no device.
  if (AlFormatPcm16(channels) == 0) {
    SetError(error, kAudioErrorFormat,
             path + " has " + std::to_string(channels) + " channels; music takes 1 or 2");
    return nullptr;
  }
  std::shared_ptr<AudioDevice> output = SharedOutput();
  if (output == nullptr) {
    SetError(error, kAudioErrorNoOutput, "no audio output for music");
    return nullptr;
  }
  std::unique_ptr<MusicPlayer> player(new MusicPlayer());
  player->path_ = path;
  player->channels_ = channels;
  player->alFormat_ = AlFormatPcm16(channels);
  player->sampleRate_ = static_cast<int>(file->format().sampleRate);
  player->file_ = std::move(file);
  player->output_ = std::move(output);
  player->loop_ = loop != nullptr ? loop : &RunLoop::Main();
  player->scratch_.resize(static_cast<size_t>(kBufferFrames) * channels);
  return player;
}

// The timer goes first because its callback uses this object. The source must then drop its
// buffers before they are deleted, as OpenAL refuses to delete a buffer still attached to a
// source.
MusicPlayer::~MusicPlayer() {
  StopTimer();
  if (sourceMade_) {
    ContextScope scope(output_->context());
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    alDeleteBuffers(kBufferCount, buffers_.data());
  }
}

double MusicPlayer::duration() const {
  const int64_t frames = file_->format().frames;
  return frames > 0 && sampleRate_ > 0 ? static_cast<double>(frames) / sampleRate_ : 0.0;
}

void MusicPlayer::setVolume(float volume) {
  // Remembered even without a source; EnsureSource applies it when it makes one.
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  if (!sourceMade_) return;
  ContextScope scope(output_->context());
  alSourcef(source_, AL_GAIN, volume_);
}

bool MusicPlayer::EnsureSource() {
  if (sourceMade_) return true;
  ContextScope scope(output_->context());
  // Clears an older error, so that the check below speaks for alGenSources alone.
  alGetError();
  alGenSources(1, &source_);
  if (alGetError() != AL_NO_ERROR) {
    Log::Errorf(kLogTag, "no OpenAL source for %s", path_.c_str());
    return false;
  }
  alGenBuffers(kBufferCount, buffers_.data());
  if (alGetError() != AL_NO_ERROR) {
    // sourceMade_ stays false, so a later call starts again with a new source; this one would
    // otherwise leak.
    alDeleteSources(1, &source_);
    Log::Errorf(kLogTag, "no OpenAL buffers for %s", path_.c_str());
    return false;
  }
  // Music is not placed in space: it plays at the listener, at the player's volume.
  alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcef(source_, AL_GAIN, volume_);
  sourceMade_ = true;
  return true;
}

bool MusicPlayer::RestartFile() {
  framesSinceRestart_ = 0;
  if (file_->Rewind()) return true;
  // Some decoders cannot seek; opening the file again starts it over.
  std::unique_ptr<AudioFile> reopened = AudioFile::Open(path_);
  // scratch_ and alFormat_ were set up for the old channel count, so a file that now has another
  // cannot continue the stream.
  if (reopened == nullptr || reopened->format().channels != channels_) return false;
  file_ = std::move(reopened);
  return true;
}

// Fills across the end of a pass, so one buffer may hold the last frames of one pass and the first
// of the next, without a gap. With loops_ at 2 the file plays three times: a restart happens at 0
// and 1 loops started, and at 2 the stream ends. A negative loops_ repeats without end.
int64_t MusicPlayer::ReadFrames(int16_t* out, int64_t frames) {
  int64_t done = 0;
  while (done < frames && !endOfStream_) {
    const int64_t got = file_->ReadPcm16(out + done * channels_, frames - done);
    atStart_ = false;
    if (got > 0) {
      done += got;
      framesSinceRestart_ += got;
      continue;
    }
    // End of one pass: repeat while loops remain (an empty file never repeats).
    const bool more = loops_ < 0 || loopsStarted_ < loops_;
    // A pass that gave no frames ends the stream; repeating it would spin here for ever.
    if (!more || framesSinceRestart_ == 0 || !RestartFile()) {
      endOfStream_ = true;
      break;
    }
    ++loopsStarted_;
  }
  return done;
}

// False means the stream had nothing left and the buffer stays out of the queue. alBufferData
// copies the samples, so scratch_ is free for the next buffer at once.
bool MusicPlayer::QueueNext(ALuint buffer) {
  const int64_t frames = ReadFrames(scratch_.data(), kBufferFrames);
  if (frames <= 0) return false;
  alBufferData(buffer, alFormat_, scratch_.data(), static_cast<ALsizei>(frames * channels_ * sizeof(int16_t)),
               sampleRate_);
  alSourceQueueBuffers(source_, 1, &buffer);
  return true;
}

void MusicPlayer::ResetStream() {
  // A file nothing has read from is already at its first frame, which spares the seek or
  // reopening.
  if (!atStart_) {
    RestartFile();
    atStart_ = true;
  }
  framesSinceRestart_ = 0;
  loopsStarted_ = 0;
  endOfStream_ = false;
  prepared_ = false;
}

void MusicPlayer::UnqueueAll() {
  // The stop has to come first: OpenAL does not let the buffers of a playing or paused source be
  // detached.
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);  // a stopped source lets go of its whole queue
}

bool MusicPlayer::PrepareToPlay() {
  if (prepared_) return true;
  if (state_ != State::kStopped) return true;  // already under way
  if (!EnsureSource()) return false;
  ContextScope scope(output_->context());
  // Buffers still queued cannot be given new data, so the queue is emptied before the loop below
  // fills it.
  UnqueueAll();
  ResetStream();
  for (ALuint buffer : buffers_) {
    // A short file uses fewer buffers. An empty one queues none and still counts as prepared; Pump
    // then finds nothing queued and finishes.
    if (!QueueNext(buffer)) break;
  }
  prepared_ = true;
  return true;
}

bool MusicPlayer::Play() {
  if (state_ == State::kPlaying) return true;
  // A paused player skips the preparation, which would rewind it, and goes on with the queue it
  // has.
  if (state_ == State::kStopped && !PrepareToPlay()) return false;
  ContextScope scope(output_->context());
  alGetError();
  alSourcePlay(source_);
  if (alGetError() != AL_NO_ERROR) {
    Log::Errorf(kLogTag, "OpenAL refused to play %s", path_.c_str());
    return false;
  }
  prepared_ = false;
  state_ = State::kPlaying;
  StartTimer();
  return true;
}

void MusicPlayer::Pause() {
  if (state_ != State::kPlaying) return;
  ContextScope scope(output_->context());
  alSourcePause(source_);
  state_ = State::kPaused;
  StopTimer();
}

// Rewinds like Finish but posts no notification, so observers hear only of music that ended by
// itself.
void MusicPlayer::Stop() {
  StopTimer();
  state_ = State::kStopped;
  if (!sourceMade_) return;
  ContextScope scope(output_->context());
  UnqueueAll();
  ResetStream();
}

void MusicPlayer::Pump() {
  if (state_ != State::kPlaying) return;
  {
    ContextScope scope(output_->context());
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // Played buffers go round: each is taken off the queue, refilled and put at its end. After the
    // end of the stream they stay off, and the queue drains.
    for (ALint i = 0; i < processed; ++i) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(source_, 1, &buffer);
      if (!endOfStream_) QueueNext(buffer);
    }
    ALint state = AL_STOPPED;
    ALint queued = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_PLAYING) return;
    // A source that used up its queue stops by itself, and queueing more does not restart it. What
    // is queued now is fresh, since the played buffers were taken off above.
    if (queued > 0) {  // ran dry before the refill came: carry on
      alSourcePlay(source_);
      return;
    }
  }
  Finish();
}

void MusicPlayer::Finish() {
  StopTimer();
  state_ = State::kStopped;
  {
    // The scope closes before the notification, so observers run with the previous context back in
    // place.
    ContextScope scope(output_->context());
    UnqueueAll();
    ResetStream();
  }
  // Last: an observer may delete this player.
  NotificationCenter::Default().Post(kDidFinishPlayingNotification, this);
}

void MusicPlayer::StartTimer() {
  if (timer_ != 0) return;
  // The callback holds a bare `this`, so the timer must be cancelled before the player goes; the
  // destructor sees to that.
  timer_ = loop_->AddRepeatingTimer(kRefillIntervalMs, [this] { Pump(); });
}

void MusicPlayer::StopTimer() {
  // Zero stands for no timer, so stopping twice is harmless.
  if (timer_ == 0) return;
  loop_->CancelTimer(timer_);
  timer_ = 0;
}

}  // namespace host::audio
