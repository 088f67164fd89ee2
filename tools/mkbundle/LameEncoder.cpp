/*
 * Turns samples into an MP3 by writing a temporary WAV, running the encoder on it as a child
 * process and renaming the result into place. Run starts the child and waits; EncodeMp3 judges the
 * exit status. The target path is touched only by the final rename, so a failure before it leaves
 * an existing file there as it was.
 */
#include "tools/mkbundle/LameEncoder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/audio/AudioWriter.h"

extern char** environ;

namespace mkbundle {
namespace {

// Runs argv[0] with the arguments and waits for it; the exit status in *status.
bool Run(const std::vector<std::string>& args, int* status, std::string* error) {
  // These pointers refer into `args`, which must stay unchanged until the spawn returns. The list
  // has to end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno, so the message is made from rc.
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    *error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return false;
  }
  int waited = 0;
  // A signal can interrupt the wait while the child is still running; in that case wait again.
  while (waitpid(pid, &waited, 0) < 0) {
    if (errno != EINTR) {
      *error = "cannot wait for " + args[0] + ": " + std::strerror(errno);
      return false;
    }
  }
  *status = waited;
  // True means that the child ran and ended, not that it succeeded.
  return true;
}

}  // namespace

bool EncodeMp3(const std::vector<int16_t>& samples, int channels, int rate, const std::string& path,
               const Mp3Settings& settings, std::string* error) {
  // The channel check comes first, which keeps the modulo from dividing by zero. Five samples in
  // stereo are refused as an incomplete frame.
  if ((channels != 1 && channels != 2) || rate <= 0 || samples.empty() || samples.size() % channels != 0) {
    *error = path + ": nothing to encode (no samples, or a channel count other than 1 or 2)";
    return false;
  }
  // Both temporary files lie beside the target, so the rename stays within one file system.
  const std::string wav = path + ".encoding.wav";
  const std::string mp3 = path + ".encoding.mp3";
  std::error_code ignored;
  // Errors are ignored, since either file may not exist at the time.
  auto cleanUp = [&]() {
    std::filesystem::remove(wav, ignored);
    std::filesystem::remove(mp3, ignored);
  };

  host::audio::AudioWriteFormat format;
  format.container = host::audio::AudioWriteFormat::Container::kWav;
  format.sample = host::audio::AudioWriteFormat::Sample::kPcm16;
  format.order = host::audio::AudioWriteFormat::Order::kLittle;
  format.channels = channels;
  format.sampleRate = rate;
  host::ErrorPtr writeError;
  if (!host::audio::WriteAudioFile(wav, format, samples, &writeError)) {
    *error = wav + ": " + (writeError ? writeError->localizedDescription() : std::string("not written"));
    cleanUp();
    return false;
  }

  char khz[32];
  // lame takes the rate in kHz; %g writes 44100 as 44.1 and 22050 as 22.05, without trailing
  // zeros.
  std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
  const std::vector<std::string> args = {settings.program,
                                         "--quiet",
                                         "--cbr",
                                         "-b",
                                         std::to_string(settings.bitrateKbps),
                                         "-q",
                                         std::to_string(settings.quality),
                                         "-m",
                                         channels == 1 ? "m" : "j",
                                         "--resample",
                                         khz,
                                         "--noreplaygain",
                                         wav,
                                         mp3};
  int status = 0;
  if (!Run(args, &status, error)) {
    *error = path + ": " + *error;
    cleanUp();
    return false;
  }
  // The exit code is meaningful only after a normal exit, so WIFEXITED is tested first; a child
  // ended by a signal is reported by its number.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = path + ": " + settings.program + " failed (" +
             (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             ")";
    cleanUp();
    return false;
  }
  std::error_code renameError;
  std::filesystem::rename(mp3, path, renameError);
  if (renameError) {
    *error = path + ": " + renameError.message();
    cleanUp();
    return false;
  }
  // The MP3 has been moved by now, so this removes the WAV.
  cleanUp();
  return true;
}

}  // namespace mkbundle
