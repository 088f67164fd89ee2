#include "tests/support/SocketWaitWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace testsupport {
namespace {

constexpr auto kSampleEvery = std::chrono::milliseconds(1);
// The same call found asleep this many samples in a row is a wait. A call that never waits may
// sleep for a moment inside the kernel (a lock, memory); it is not found there twice.
constexpr int kSamplesInARow = 2;
// At most this many descriptors of one poll are looked at.
constexpr size_t kMaxPolled = 256;

// A call the watched thread is asleep in: its number and first six arguments.
struct Call {
  long number = -1;
  std::array<unsigned long, 6> args{};
  bool operator==(const Call&) const = default;
};

// The call the thread is asleep in; none when it runs, or sleeps outside a call (a fault).
std::optional<Call> AsleepIn(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[256];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  // "running", "-1 sp pc", or "number arg0 ... arg5 sp pc" (the arguments in hexadecimal).
  Call call;
  char* end = nullptr;
  call.number = std::strtol(text, &end, 10);
  if (end == text || call.number < 0) return std::nullopt;
  for (unsigned long& arg : call.args) {
    const char* from = end;
    arg = std::strtoul(from, &end, 16);
    if (end == from) return std::nullopt;
  }
  return call;
}

bool IsSocket(long fd) {
  if (fd < 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%ld", fd);
  char target[64];
  const ssize_t n = readlink(path, target, sizeof target);
  return n > 0 && std::string_view(target, static_cast<size_t>(n)).starts_with("socket:");
}

// Copies size bytes of this process from address; false where they are not readable (the watched
// thread's memory is read without trusting the address).
bool ReadOwn(unsigned long address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The first socket among the descriptors a poll waits for, or -1.
long PolledSocket(unsigned long fds, unsigned long count) {
  count = std::min<unsigned long>(count, kMaxPolled);
  if (count == 0) return -1;
  std::vector<pollfd> polled(count);
  if (!ReadOwn(fds, polled.data(), count * sizeof(pollfd))) return -1;
  for (const pollfd& p : polled) {
    if (IsSocket(p.fd)) return p.fd;
  }
  return -1;
}

// The first socket among the descriptors a select waits for, or -1.
long SelectedSocket(unsigned long count, const unsigned long* sets) {
  count = std::min<unsigned long>(count, FD_SETSIZE);
  // The kernel reads only the words that hold the first `count` descriptors, and so do we.
  const size_t bytes = (count + 63) / 64 * 8;
  for (int i = 0; i < 3; ++i) {
    fd_set set;
    FD_ZERO(&set);
    if (sets[i] == 0 || bytes == 0 || !ReadOwn(sets[i], &set, bytes)) continue;
    for (unsigned long fd = 0; fd < count; ++fd) {
      if (FD_ISSET(static_cast<int>(fd), &set) && IsSocket(static_cast<long>(fd)))
        return static_cast<long>(fd);
    }
  }
  return -1;
}

// The first socket an epoll instance watches, or -1 (its "tfd:" lines in fdinfo).
long EpolledSocket(long epfd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%ld", epfd);
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return -1;
  long found = -1;
  char line[256];
  while (found < 0 && std::fgets(line, sizeof line, file) != nullptr) {
    long fd = -1;
    if (std::sscanf(line, "tfd: %ld", &fd) == 1 && IsSocket(fd)) found = fd;
  }
  std::fclose(file);
  return found;
}

// "sendto on socket fd 7" when the call waits on a socket; "" otherwise.
std::string SocketWait(const Call& call) {
  enum class Kind { kOnDescriptor, kPoll, kSelect, kEpoll };
  struct Known {
    long number;
    const char* name;
    Kind kind;
  };
  static const std::vector<Known> known = {
      {SYS_read, "read", Kind::kOnDescriptor},
      {SYS_write, "write", Kind::kOnDescriptor},
      {SYS_readv, "readv", Kind::kOnDescriptor},
      {SYS_writev, "writev", Kind::kOnDescriptor},
      {SYS_sendto, "sendto", Kind::kOnDescriptor},
      {SYS_recvfrom, "recvfrom", Kind::kOnDescriptor},
      {SYS_sendmsg, "sendmsg", Kind::kOnDescriptor},
      {SYS_recvmsg, "recvmsg", Kind::kOnDescriptor},
      {SYS_sendmmsg, "sendmmsg", Kind::kOnDescriptor},
      {SYS_recvmmsg, "recvmmsg", Kind::kOnDescriptor},
      {SYS_connect, "connect", Kind::kOnDescriptor},
      {SYS_accept, "accept", Kind::kOnDescriptor},
      {SYS_accept4, "accept4", Kind::kOnDescriptor},
      {SYS_ppoll, "ppoll", Kind::kPoll},
      {SYS_pselect6, "pselect6", Kind::kSelect},
      {SYS_epoll_pwait, "epoll_pwait", Kind::kEpoll},
#ifdef SYS_poll
      {SYS_poll, "poll", Kind::kPoll},
#endif
#ifdef SYS_select
      {SYS_select, "select", Kind::kSelect},
#endif
#ifdef SYS_epoll_wait
      {SYS_epoll_wait, "epoll_wait", Kind::kEpoll},
#endif
#ifdef SYS_epoll_pwait2
      {SYS_epoll_pwait2, "epoll_pwait2", Kind::kEpoll},
#endif
  };
  const auto it =
      std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.number == call.number; });
  if (it == known.end()) return "";
  long fd = -1;
  switch (it->kind) {
    case Kind::kOnDescriptor:
      fd = IsSocket(static_cast<long>(call.args[0])) ? static_cast<long>(call.args[0]) : -1;
      break;
    case Kind::kPoll:
      fd = PolledSocket(call.args[0], call.args[1]);
      break;
    case Kind::kSelect:
      fd = SelectedSocket(call.args[0], &call.args[1]);
      break;
    case Kind::kEpoll:
      fd = EpolledSocket(static_cast<long>(call.args[0]));
      break;
  }
  if (fd < 0) return "";
  return std::string(it->name) + " on socket fd " + std::to_string(fd);
}

}  // namespace

SocketWaitWatch::SocketWaitWatch(std::function<void()> rescue)
    : watched_(static_cast<pid_t>(syscall(SYS_gettid))),
      rescue_(std::move(rescue)),
      thread_([this] { Watch(); }) {}

SocketWaitWatch::~SocketWaitWatch() {
  Stop();
}

void SocketWaitWatch::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SocketWaitWatch::Caught() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return caught_;
}

std::string SocketWaitWatch::What() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return what_;
}

void SocketWaitWatch::Watch() {
  const auto start = std::chrono::steady_clock::now();
  std::optional<Call> last;
  int inARow = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && !caught_) {
    lock.unlock();
    std::string wait;
    const std::optional<Call> call = AsleepIn(watched_);
    if (call) wait = SocketWait(*call);
    if (wait.empty()) {
      inARow = 0;
    } else {
      inARow = last && *last == *call ? inARow + 1 : 1;
    }
    last = wait.empty() ? std::nullopt : call;
    std::string caught;
    if (inARow >= kSamplesInARow) {
      caught = "asleep in " + wait + " (" + std::to_string(inARow) + " samples " +
               std::to_string(kSampleEvery.count()) + " ms apart)";
    } else if (std::chrono::steady_clock::now() - start > kSpinGuard) {
      caught =
          "still running after " + std::to_string(kSpinGuard.count()) + " s (a loop that spins on its peer?)";
    }
    if (!caught.empty()) {
      {
        std::lock_guard<std::mutex> relock(mutex_);
        caught_ = true;
        what_ = caught;
      }
      if (rescue_) rescue_();
    }
    lock.lock();
    wake_.wait_for(lock, kSampleEvery, [this] { return stop_; });
  }
}

}  // namespace testsupport
