// A library an end-to-end test preloads into the program (LD_PRELOAD) to stop it at chosen moments,
// so that the test changes its data folder, or lets another program act, at that very moment whatever
// the machine's load. $SKYVEXER_TEST_STOP_AT lists the moments, separated by '|', in order; each is
//   log:<text>       right after the program writes to stderr a log line that holds the text, or
//   renamed:<text>   right after a rename succeeds whose target's path ends with the text (the
//                    moment an atomic write names a file into place; an exchange of two files, or a
//                    rename into a free place only, counts as a rename);
//   exchanging:<text> just before an exchange of two files (renameat2 RENAME_EXCHANGE) whose target's
//                    path ends with the text: the moment between an atomic write's last look at the
//                    file it replaces and its exchange with it;
//   syncing:<text>   as the program asks the disk to flush a file whose path holds the text (fsync,
//                    fdatasync), before the flush: stopped there, the program waits in the flush as it
//                    would on a slow disk.
// At the first moment of the list, the program appends it as a line to $SKYVEXER_TEST_STOP_MARK and
// stops itself (SIGSTOP), as the system stops a process; the test lets it go on with SIGCONT. It
// stops again at the first later moment of the second kind and text, and so on; past the last,
// nothing stops it. A run on virtual time does not move while it is stopped. The program itself has
// no such door; without the variables nothing stops.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tests/e2e/Preloaded.h"

namespace {

// How many moments of the list have come.
std::atomic<size_t> gStops{0};

// The moment of $SKYVEXER_TEST_STOP_AT at `index` (empty past the last).
std::string_view Moment(size_t index) {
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

void Mark(std::string_view moment) {
  const char* mark = std::getenv("SKYVEXER_TEST_STOP_MARK");
  if (mark == nullptr) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, moment.data(), moment.size()) < 0 || write(fd, "\n", 1) < 0) {
    // The test sees no mark and says so.
  }
  close(fd);
}

// Stops the process when the moment whose turn it is is of `kind` and `matches` its text.
template <typename Matches>
void AtMoment(std::string_view kind, const Matches& matches) {
  size_t stops = gStops.load();
  const std::string_view moment = Moment(stops);
  if (moment.substr(0, kind.size()) != kind || !matches(moment.substr(kind.size()))) return;
  if (!gStops.compare_exchange_strong(stops, stops + 1)) return;
  Mark(moment);
  kill(getpid(), SIGSTOP);
}

void AfterRename(const char* to) {
  if (to == nullptr) return;
  const std::string_view target(to);
  AtMoment("renamed:", [&](std::string_view end) {
    return !end.empty() && target.size() >= end.size() && target.substr(target.size() - end.size()) == end;
  });
}

// Before an exchange onto `to`: stops when it is the moment's file.
void BeforeExchange(const char* to) {
  if (to == nullptr) return;
  const std::string_view target(to);
  AtMoment("exchanging:", [&](std::string_view end) {
    return !end.empty() && target.size() >= end.size() && target.substr(target.size() - end.size()) == end;
  });
}

// Before a flush of `fd`: stops when it is the moment's file.
void BeforeSync(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  const std::string_view file(path, static_cast<size_t>(n));
  AtMoment("syncing:", [&](std::string_view text) { return !text.empty() && file.find(text) != file.npos; });
}

}  // namespace

extern "C" {

// The log's one door: each line is one fwrite to stderr (host/core/Log.cpp).
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static const auto real = preloaded::Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (real == nullptr) return 0;
  const size_t written = real(data, size, count, stream);
  if (stream == stderr) {
    const std::string_view line(static_cast<const char*>(data), written * size);
    AtMoment("log:", [&](std::string_view text) { return !text.empty() && line.find(text) != line.npos; });
  }
  return written;
}

int rename(const char* from, const char* to) {
  static const auto real = preloaded::Next<int (*)(const char*, const char*)>("rename");
  const int rc = real != nullptr ? real(from, to) : (errno = ENOSYS, -1);
  if (rc == 0) AfterRename(to);
  return rc;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto real = preloaded::Next<int (*)(int, const char*, int, const char*)>("renameat");
  const int rc = real != nullptr ? real(fromDir, from, toDir, to) : (errno = ENOSYS, -1);
  if (rc == 0) AfterRename(to);
  return rc;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  static const auto real =
      preloaded::Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  constexpr unsigned int kExchange = 1u << 1;  // RENAME_EXCHANGE
  if ((flags & kExchange) != 0) BeforeExchange(to);
  const int rc = real != nullptr ? real(fromDir, from, toDir, to, flags) : (errno = ENOSYS, -1);
  if (rc == 0) AfterRename(to);
  return rc;
}

int fsync(int fd) {
  BeforeSync(fd);
  static const auto real = preloaded::Next<int (*)(int)>("fsync");
  return real != nullptr ? real(fd) : (errno = ENOSYS, -1);
}

int fdatasync(int fd) {
  BeforeSync(fd);
  static const auto real = preloaded::Next<int (*)(int)>("fdatasync");
  return real != nullptr ? real(fd) : (errno = ENOSYS, -1);
}

}  // extern "C"
