// A library an end-to-end test preloads into the program (LD_PRELOAD) to stop it at chosen lines of
// its log, so that the test changes its data folder, or lets another program act, at that very
// moment whatever the machine's load. $SKYVEXER_TEST_STOP_AT lists parts of lines, separated by '|',
// in order: right after the program writes to stderr the first line that holds the first part, it
// appends that part as a line to $SKYVEXER_TEST_STOP_MARK and stops itself (SIGSTOP), as the system
// stops a process; the test lets it go on with SIGCONT. It stops again after the first later line
// that holds the second part, and so on; past the last part nothing stops it. A run on virtual time
// does not move while it is stopped. The program itself has no such door; without the variables
// nothing stops.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tests/e2e/Preloaded.h"

namespace {

// How many parts of the list the program has stopped at.
std::atomic<size_t> gStops{0};

// The part of $SKYVEXER_TEST_STOP_AT at `index` (empty past the last).
std::string_view Part(size_t index) {
  const char* list = std::getenv("SKYVEXER_TEST_STOP_AT");
  if (list == nullptr) return {};
  std::string_view rest(list);
  for (size_t i = 0; i < index; ++i) {
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return {};
    rest.remove_prefix(bar + 1);
  }
  return rest.substr(0, rest.find('|'));
}

void Mark(std::string_view part) {
  const char* mark = std::getenv("SKYVEXER_TEST_STOP_MARK");
  if (mark == nullptr) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, part.data(), part.size()) < 0 || write(fd, "\n", 1) < 0) {
    // The test sees no mark and says so.
  }
  close(fd);
}

// After `text` went to stderr: stops the process when it holds the part whose turn it is.
void AfterLogged(const char* text, size_t size) {
  size_t stops = gStops.load();
  const std::string_view part = Part(stops);
  if (part.empty() || std::string_view(text, size).find(part) == std::string_view::npos) return;
  if (!gStops.compare_exchange_strong(stops, stops + 1)) return;
  Mark(part);
  kill(getpid(), SIGSTOP);
}

}  // namespace

extern "C" {

// The log's one door: each line is one fwrite to stderr (host/core/Log.cpp).
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static const auto real = preloaded::Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (real == nullptr) return 0;
  const size_t written = real(data, size, count, stream);
  if (stream == stderr) AfterLogged(static_cast<const char*>(data), written * size);
  return written;
}

}  // extern "C"
