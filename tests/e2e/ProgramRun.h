// Running the skyvexer program from an end-to-end test: started with the arguments and extra
// environment given, its output (both streams) into a log file, and the bundle never inherited
// from the test's own environment (it is named on the command line or found by the program).
// Also the PNG reader and the whole-file read the tests check its output with.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace e2e {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  std::array<uint8_t, 4> At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

inline bool ReadPicture(const std::filesystem::path& path, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// Starts the program without waiting for it; the pid, or 0.
inline pid_t SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                          const std::filesystem::path& log, const std::string& program = SKYVEXER_PROGRAM) {
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("SKYVEXER_BUNDLE=", 0) != 0) envStore.emplace_back(*e);
  }
  envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Runs the program to its end; its exit status, or -1 when it could not run or died of a signal.
inline int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                      const std::filesystem::path& log, const std::string& program = SKYVEXER_PROGRAM) {
  const pid_t pid = SpawnProgram(args, extraEnv, log, program);
  if (pid == 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The leak checker's suppressions for a run of the program: the GL driver keeps a few allocations
// until the process ends; nothing of ours is listed.
inline void WriteGlLeakSuppressions(const std::filesystem::path& file) {
  std::ofstream(file) << "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\n"
                         "leak:libgallium\nleak:libLLVM\nleak:libglapi.so\n";
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace e2e
