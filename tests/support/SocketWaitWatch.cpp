#include "tests/support/SocketWaitWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace testsupport {
namespace {

// At most this many descriptors of one poll are looked at.
constexpr size_t kMaxPolled = 256;
// The time slice the watch's thread asks for where it may not go first in line: far below the
// default, so that it is let in ahead of a thread that runs on.
constexpr uint64_t kShortSliceNs = 100'000;

// A call the watched thread is asleep in: its number and first six arguments.
struct Call {
  long number = -1;
  std::array<unsigned long, 6> args{};
};

// How a thread sleeps now: its state letter ('S' waits for something to happen, 'D' for a lock
// or memory, 'R' runs or is ready to) and how often it left the processor so far.
struct Sleep {
  char state = '?';
  unsigned long long switches = 0;
  bool Waits() const { return state == 'S'; }
};

// The files that show one thread: "syscall" and "status" in its folder, kept open and read afresh
// from their start at each look.
class TaskFiles {
 public:
  explicit TaskFiles(const std::string& task)
      : syscall_(open((task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC)),
        status_(open((task + "/status").c_str(), O_RDONLY | O_CLOEXEC)),
        error_(syscall_ < 0 || status_ < 0 ? errno : 0),
        missing_(syscall_ < 0  ? task + "/syscall"
                 : status_ < 0 ? task + "/status"
                               : "") {}
  ~TaskFiles() {
    if (syscall_ >= 0) close(syscall_);
    if (status_ >= 0) close(status_);
  }
  TaskFiles(const TaskFiles&) = delete;
  TaskFiles& operator=(const TaskFiles&) = delete;

  // Why the thread cannot be seen through them; empty when it can.
  std::string Unreadable() {
    if (!missing_.empty()) return missing_ + " cannot be read (" + std::strerror(error_) + ")";
    if (!AsleepIn() && !Running()) return "the thread's calls are not shown";
    if (!SleepOf()) return "the thread's sleep is not shown";
    return "";
  }

  // The call the thread is asleep in. The system shows one only while the thread sleeps (while it
  // runs, or is ready to, it shows "running"); none either when it sleeps outside a call.
  std::optional<Call> AsleepIn() {
    char text[256];
    if (!Read(syscall_, text, sizeof text)) return std::nullopt;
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

  std::optional<Sleep> SleepOf() {
    char text[4096];
    if (!Read(status_, text, sizeof text)) return std::nullopt;
    const auto field = [&](const char* name) -> const char* {
      const char* at = std::strstr(text, name);
      return at != nullptr ? at + std::strlen(name) : nullptr;
    };
    const char* state = field("\nState:\t");
    const char* voluntary = field("\nvoluntary_ctxt_switches:\t");
    const char* forced = field("\nnonvoluntary_ctxt_switches:\t");
    if (state == nullptr || voluntary == nullptr || forced == nullptr) return std::nullopt;
    Sleep sleep;
    sleep.state = *state;
    sleep.switches = std::strtoull(voluntary, nullptr, 10) + std::strtoull(forced, nullptr, 10);
    return sleep;
  }

 private:
  bool Running() {
    char text[16];
    return Read(syscall_, text, sizeof text) && std::string_view(text).starts_with("running");
  }
  static bool Read(int fd, char* text, size_t size) {
    if (fd < 0) return false;
    const ssize_t n = pread(fd, text, size - 1, 0);
    if (n <= 0) return false;
    text[n] = '\0';
    return true;
  }

  const int syscall_;
  const int status_;
  const int error_;
  const std::string missing_;
};

// Asks that the calling thread run as soon as it wakes: first in line (the lowest real-time
// priority) where the system lets it, else with a short time slice.
void RunAsSoonAsAwake() {
  sched_param first{};
  first.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &first) == 0) return;
  // The kernel's sched_attr (sched_runtime is the slice of an ordinary thread); older kernels
  // refuse it, and the thread runs as any other.
  struct {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
  } attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  attr.runtime = kShortSliceNs;
  syscall(SYS_sched_setattr, 0, &attr, 0);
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

// A call that waits on a socket: its name and the socket.
struct SocketCall {
  std::string name;
  int socket = -1;
  std::string What() const { return name + " on socket fd " + std::to_string(socket); }
};

// The socket call, when the call waits on a socket.
std::optional<SocketCall> SocketWait(const Call& call) {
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
  if (it == known.end()) return std::nullopt;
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
  if (fd < 0) return std::nullopt;
  return SocketCall{it->name, static_cast<int>(fd)};
}

}  // namespace

void SocketWaitWatch::ShutDown(int socket) {
  if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

std::string SocketWaitWatch::CannotSeeHere(const std::string& tasks) {
  // The thread reads its own files: a thread is always shown to itself where it is shown at all.
  TaskFiles files(tasks + "/" + std::to_string(syscall(SYS_gettid)));
  const std::string why = files.Unreadable();
  return why.empty() ? "" : "no wait on a socket can be seen here: " + why;
}

SocketWaitWatch::SocketWaitWatch(Rescue rescue, std::string tasks)
    : watched_(static_cast<pid_t>(syscall(SYS_gettid))),
      rescue_(std::move(rescue)),
      tasks_(std::move(tasks)),
      cannotSee_(CannotSeeHere(tasks_)) {
  if (!cannotSee_.empty()) return;
  // Watching from now on: the watch's thread is under way before the watched code goes on.
  thread_ = std::thread([this] { Watch(); });
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return watching_; });
}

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

std::chrono::microseconds SocketWaitWatch::LongestGap() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return longestGap_;
}

void SocketWaitWatch::Watch() {
  using Clock = std::chrono::steady_clock;
  RunAsSoonAsAwake();
  TaskFiles files(tasks_ + "/" + std::to_string(watched_));
  const auto start = Clock::now();
  // The start of the look before: the watched code goes on once the watch is under way, which
  // counts as one.
  auto lookedBefore = start;
  auto next = start;
  std::unique_lock<std::mutex> lock(mutex_);
  watching_ = true;
  wake_.notify_all();
  while (!stop_ && !caught_) {
    lock.unlock();
    const auto looks = Clock::now();
    std::string caught;
    int socket = -1;
    // Seen asleep in a socket call: it waits there when it sleeps the waiting kind of sleep, the
    // same sleep from before the call was read to after (never woken in between).
    if (const std::optional<Call> seen = files.AsleepIn(); seen && SocketWait(*seen)) {
      const std::optional<Sleep> before = files.SleepOf();
      const std::optional<Call> call = files.AsleepIn();
      const std::optional<Sleep> after = files.SleepOf();
      const std::optional<SocketCall> wait = call ? SocketWait(*call) : std::nullopt;
      if (wait && before && after && before->Waits() && after->Waits() &&
          before->switches == after->switches) {
        caught = "asleep in " + wait->What();
        socket = wait->socket;
      }
    }
    const auto looked = Clock::now();
    if (caught.empty() && looked - start > kSpinGuard) {
      caught =
          "still running after " + std::to_string(kSpinGuard.count()) + " s (a loop that spins on its peer?)";
    }
    {
      std::lock_guard<std::mutex> relock(mutex_);
      // A sleep that began after the look before began and ended before this one ended went unseen.
      longestGap_ =
          std::max(longestGap_, std::chrono::duration_cast<std::chrono::microseconds>(looked - lookedBefore));
      if (!caught.empty()) {
        caught_ = true;
        what_ = caught;
      }
    }
    lookedBefore = looks;
    if (!caught.empty() && rescue_) rescue_(socket);
    // Looks keep their pace: one late is followed at once by the next.
    next = std::max(next + kSampleEvery, Clock::now());
    lock.lock();
    wake_.wait_until(lock, next, [this] { return stop_; });
  }
  // So does a sleep after the last look that ended before the watch stopped.
  if (!caught_) {
    longestGap_ = std::max(
        longestGap_, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - lookedBefore));
  }
}

}  // namespace testsupport
