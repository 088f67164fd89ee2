// The socket-wait watch of SocketWaitWatch.h: a thread asleep in a socket call, waiting on a peer
// that never answers, is caught, told by the call and its socket, and let go by the rescue (the
// default one shuts the socket down); a wait of two milliseconds is caught every time; calls that
// never wait and sleeps outside socket calls are never caught, nor another thread's wait; and
// where the system shows no thread's calls the watch says so instead of passing silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SocketWaitWatch.h"
#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

// A wait the watch misses would hold its test for good: past this, the backstop ends it and the
// test fails. Far above anything a busy machine makes of a caught wait's end.
constexpr auto kBackstop = std::chrono::seconds(60);

// Descriptors of one case, closed at its end.
struct Fds {
  std::vector<int> open;
  int Keep(int fd) {
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) open.push_back(fd);
    return fd;
  }
  ~Fds() {
    for (int fd : open) close(fd);
  }
};

// Runs `end` on a thread of its own when it is not disarmed (destroyed) within kBackstop.
class Backstop {
 public:
  explicit Backstop(std::function<void()> end)
      : thread_([this, end = std::move(end)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!wake_.wait_for(lock, kBackstop, [this] { return disarmed_; })) {
            fired_ = true;
            end();
          }
        }) {}
  ~Backstop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool Fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  bool fired_ = false;
  std::thread thread_;
};

int StreamPair(Fds& fds, int& other, int flags = 0) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0, pair), 0) << std::strerror(errno);
  other = fds.Keep(pair[1]);
  return fds.Keep(pair[0]);
}

int LoopbackUdp(Fds& fds) {
  const int fd = fds.Keep(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

int LoopbackListener(Fds& fds, int flags = 0) {
  const int fd = fds.Keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  EXPECT_EQ(listen(fd, 4), 0) << std::strerror(errno);
  return fd;
}

// Fills the socket's way out without waiting, until it takes no more.
void Fill(int fd) {
  static const char block[4096] = {};
  while (send(fd, block, sizeof block, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
  EXPECT_EQ(errno, EAGAIN);
}

// A local peer whose queue of links is full and that accepts none (until Admit): a link to it
// waits for room. `address` is where to link.
struct FullPeer {
  int listener = -1;
  sockaddr_un address{};
  FullPeer(Fds& fds, const TempDir& dir) {
    listener = fds.Keep(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/peer", dir.str().c_str());
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    EXPECT_EQ(listen(listener, 0), 0);
    for (int i = 0; i < 64; ++i) {
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        EXPECT_EQ(errno, EAGAIN);
        close(fd);
        return;
      }
      fds.Keep(fd);
    }
    ADD_FAILURE() << "the queue of links never filled";
  }
  // Accepts one waiting link: a link that waits for room gets it.
  void Admit() const {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  int Link(Fds& fds) const {
    const int fd = fds.Keep(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
  }
};

// One wait of the watched thread on a socket; `begin` makes the sockets and returns the one the
// wait is on, `wait` waits (it returns once the wait ends), `end` ends it from another thread
// (the backstop; also the rescue, where the default rescue cannot end the wait).
struct Case {
  const char* name;
  std::vector<std::string> calls;  // what the watch may name the call (the C library picks it)
  std::function<int(Fds&, const TempDir&)> begin;
  std::function<void(int socket)> wait;
  std::function<void(int socket)> end;
  bool customRescue = false;
};

std::vector<Case> WaitsOnAPeerThatNeverAnswers(std::optional<FullPeer>& peer) {
  const auto shutDown = [](int socket) { shutdown(socket, SHUT_RDWR); };
  return {
      {"a receive on a stream with nothing to read",
       {"recvfrom"},
       [](Fds& fds, const TempDir&) {
         int other = -1;
         return StreamPair(fds, other);
       },
       [](int s) {
         char b[16];
         EXPECT_EQ(recv(s, b, sizeof b, 0), 0);
       },
       shutDown},
      {"a read of a datagram socket",
       {"read"},
       [](Fds& fds, const TempDir&) { return LoopbackUdp(fds); },
       [](int s) {
         char b[16];
         EXPECT_EQ(read(s, b, sizeof b), 0);
       },
       shutDown},
      {"a receive of a message",
       {"recvmsg"},
       [](Fds& fds, const TempDir&) { return LoopbackUdp(fds); },
       [](int s) {
         char b[16];
         iovec part{b, sizeof b};
         msghdr message{};
         message.msg_iov = &part;
         message.msg_iovlen = 1;
         EXPECT_EQ(recvmsg(s, &message, 0), 0);
       },
       shutDown},
      {"a send to a peer that reads nothing",
       {"sendto"},
       [](Fds& fds, const TempDir&) {
         int other = -1;
         const int s = StreamPair(fds, other);
         Fill(s);
         return s;
       },
       [](int s) {
         char b[4096] = {};
         EXPECT_EQ(send(s, b, sizeof b, MSG_NOSIGNAL), -1);
         EXPECT_EQ(errno, EPIPE);
       },
       shutDown},
      {"an accept with nobody linking",
       {"accept", "accept4"},
       [](Fds& fds, const TempDir&) { return LoopbackListener(fds); },
       [](int s) { EXPECT_LT(accept(s, nullptr, nullptr), 0); },
       shutDown},
      {"a poll without a time limit",
       {"poll", "ppoll"},
       [](Fds& fds, const TempDir&) {
         int other = -1;
         return StreamPair(fds, other);
       },
       [](int s) {
         pollfd p{s, POLLIN, 0};
         EXPECT_EQ(poll(&p, 1, -1), 1);
       },
       shutDown},
      {"a select without a time limit",
       {"select", "pselect6"},
       [](Fds& fds, const TempDir&) {
         int other = -1;
         return StreamPair(fds, other);
       },
       [](int s) {
         fd_set readable;
         FD_ZERO(&readable);
         FD_SET(s, &readable);
         EXPECT_EQ(select(s + 1, &readable, nullptr, nullptr, nullptr), 1);
       },
       shutDown},
      {"an epoll wait without a time limit",
       {"epoll_wait", "epoll_pwait", "epoll_pwait2"},
       [](Fds& fds, const TempDir&) {
         int other = -1;
         return StreamPair(fds, other);
       },
       [](int s) {
         const int epoll = epoll_create1(EPOLL_CLOEXEC);
         epoll_event watched{};
         watched.events = EPOLLIN;
         watched.data.fd = s;
         EXPECT_EQ(epoll_ctl(epoll, EPOLL_CTL_ADD, s, &watched), 0);
         epoll_event ready{};
         EXPECT_EQ(epoll_wait(epoll, &ready, 1, -1), 1);
         close(epoll);
       },
       shutDown},
      // Shutting the link down does not end its wait for the peer's room; the peer making room
      // does.
      {"a link to a peer that accepts no links",
       {"connect"},
       [&peer](Fds& fds, const TempDir& dir) {
         peer.emplace(fds, dir);
         return fds.Keep(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
       },
       [&peer](int s) {
         EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&peer->address), sizeof peer->address), 0)
             << std::strerror(errno);
       },
       [&peer](int) { peer->Admit(); },
       true},
  };
}

// Skips the test where the watch cannot see the calls.
#define SKIP_UNLESS_SEEN(watch) \
  if (!(watch).CannotSee().empty()) GTEST_SKIP() << (watch).CannotSee()

TEST(SocketWaitWatch, AWaitOnAPeerThatNeverAnswersIsCaughtNamedAndLetGo) {
  std::optional<FullPeer> peer;
  for (const Case& c : WaitsOnAPeerThatNeverAnswers(peer)) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Fds fds;
    const int socket = c.begin(fds, dir);
    ASSERT_GE(socket, 0);
    std::atomic<int> rescues{0};
    std::atomic<int> rescued{-2};
    {
      SocketWaitWatch::Rescue rescue = SocketWaitWatch::ShutDown;
      if (c.customRescue) rescue = c.end;
      SocketWaitWatch watch([&](int s) {
        ++rescues;
        rescued = s;
        rescue(s);
      });
      SKIP_UNLESS_SEEN(watch);
      Backstop backstop([&] { c.end(socket); });
      c.wait(socket);
      EXPECT_FALSE(backstop.Fired()) << "the wait was not caught, or the rescue did not end it";
      watch.Stop();
      ASSERT_TRUE(watch.Caught());
      bool named = false;
      for (const std::string& call : c.calls)
        named = named || watch.What() == "asleep in " + call + " on socket fd " + std::to_string(socket);
      EXPECT_TRUE(named) << watch.What();
    }
    EXPECT_EQ(rescues, 1);
    EXPECT_EQ(rescued, socket);
    peer.reset();
  }
}

// How long and how often the thread that made it has slept so far: the clock less the time the
// thread ran and waited to run, and the times it left the processor of its own accord (to sleep)
// and was made to (by the scheduler). Read without allocating (an allocation may sleep on a lock).
class Sleeps {
 public:
  struct Count {
    std::chrono::nanoseconds asleep{0};
    unsigned long long sleeps = 0;
    unsigned long long preempted = 0;
  };
  Sleeps() {
    const std::string task = "/proc/self/task/" + std::to_string(syscall(SYS_gettid));
    schedstat_ = open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
    status_ = open((task + "/status").c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~Sleeps() {
    if (schedstat_ >= 0) close(schedstat_);
    if (status_ >= 0) close(status_);
  }
  Sleeps(const Sleeps&) = delete;
  Sleeps& operator=(const Sleeps&) = delete;
  // None where the system keeps no such counts.
  std::optional<Count> Now() const {
    char status[4096], schedstat[128];
    const ssize_t s = status_ >= 0 ? pread(status_, status, sizeof status - 1, 0) : -1;
    const ssize_t n = schedstat_ >= 0 ? pread(schedstat_, schedstat, sizeof schedstat - 1, 0) : -1;
    const auto now = std::chrono::steady_clock::now();
    if (n <= 0 || s <= 0) return std::nullopt;
    schedstat[n] = status[s] = '\0';
    unsigned long long ran = 0, waited = 0;
    if (std::sscanf(schedstat, "%llu %llu", &ran, &waited) != 2) return std::nullopt;
    const char* voluntary = std::strstr(status, "\nvoluntary_ctxt_switches:");
    const char* forced = std::strstr(status, "\nnonvoluntary_ctxt_switches:");
    if (voluntary == nullptr || forced == nullptr) return std::nullopt;
    Count count;
    count.asleep = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()) -
                   std::chrono::nanoseconds(ran + waited);
    count.sleeps = std::strtoull(std::strchr(voluntary, ':') + 1, nullptr, 10);
    count.preempted = std::strtoull(std::strchr(forced, ':') + 1, nullptr, 10);
    return count;
  }

 private:
  int schedstat_ = -1;
  int status_ = -1;
};

// Each short wait, repeated until it has slept at least kShortWait this many times while the watch
// looked more often than that; each of those is caught. (A try that the machine kept the watch
// from looking through is not counted: no watch can see a sleep between two of its looks.) The
// sleep is measured from the scheduler's counts, which trail the thread's running time a little
// and, on a virtual machine whose processor is lent out, count the time it was away as asleep:
// a try counts only when its sleep outlasts the watch's longest gap by one more period of looks.
// A busy machine gives few such tries; they are sought for a while, and where too few came the
// case says how many and is passed over as unmeasured (any miss among them still fails).
constexpr auto kShortWait = std::chrono::milliseconds(2);
constexpr int kShortWaits = 25;
constexpr int kFewestWaits = 5;
constexpr auto kSeekFor = std::chrono::seconds(20);

struct ShortWait {
  const char* name;
  std::function<int(Fds&, const TempDir&)> begin;
  std::function<void(int socket)> wait;
};

TEST(SocketWaitWatch, AWaitOfTwoMillisecondsIsCaughtEveryTime) {
  const auto ms = static_cast<int>(kShortWait.count());
  const timeval limit{0, static_cast<suseconds_t>(std::chrono::microseconds(kShortWait).count()) + 1000};
  std::optional<FullPeer> peer;
  const ShortWait waits[] = {
      {"a receive with a time limit",
       [&](Fds& fds, const TempDir&) {
         int other = -1;
         const int s = StreamPair(fds, other);
         setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
         return s;
       },
       [](int s) {
         char b[16];
         recv(s, b, sizeof b, 0);
       }},
      {"a send with a time limit",
       [&](Fds& fds, const TempDir&) {
         int other = -1;
         const int s = StreamPair(fds, other);
         setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
         Fill(s);
         return s;
       },
       [](int s) {
         char b[4096] = {};
         send(s, b, sizeof b, MSG_NOSIGNAL);
       }},
      {"an accept with a time limit",
       [&](Fds& fds, const TempDir&) {
         const int s = LoopbackListener(fds);
         setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
         return s;
       },
       [](int s) { accept(s, nullptr, nullptr); }},
      {"a link with a time limit",
       [&](Fds& fds, const TempDir& dir) {
         peer.emplace(fds, dir);
         const int s = fds.Keep(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
         setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
         return s;
       },
       [&](int s) { connect(s, reinterpret_cast<const sockaddr*>(&peer->address), sizeof peer->address); }},
      {"a poll",
       [](Fds& fds, const TempDir&) {
         int other = -1;
         return StreamPair(fds, other);
       },
       [ms](int s) {
         pollfd p{s, POLLIN, 0};
         poll(&p, 1, ms);
       }},
      {"a select",
       [](Fds& fds, const TempDir&) {
         int other = -1;
         return StreamPair(fds, other);
       },
       [](int s) {
         fd_set readable;
         FD_ZERO(&readable);
         FD_SET(s, &readable);
         timeval t{0, static_cast<suseconds_t>(std::chrono::microseconds(kShortWait).count())};
         select(s + 1, &readable, nullptr, nullptr, &t);
       }},
      {"an epoll wait",
       [](Fds& fds, const TempDir&) {
         int other = -1;
         const int s = StreamPair(fds, other);
         const int epoll = fds.Keep(epoll_create1(EPOLL_CLOEXEC));
         epoll_event watched{};
         watched.events = EPOLLIN;
         EXPECT_EQ(epoll_ctl(epoll, EPOLL_CTL_ADD, s, &watched), 0);
         return epoll;
       },
       [ms](int epoll) {
         epoll_event ready{};
         epoll_wait(epoll, &ready, 1, ms);
       }},
  };
  std::string unmeasured;
  for (const ShortWait& w : waits) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    Fds fds;
    const int socket = w.begin(fds, dir);
    const Sleeps sleeps;
    int slept = 0, caught = 0, tries = 0, unwatched = 0;
    std::string missed;
    const auto seekUntil = std::chrono::steady_clock::now() + kSeekFor;
    for (; slept < kShortWaits && std::chrono::steady_clock::now() < seekUntil; ++tries) {
      // The wait ends by its own time limit; the rescue leaves the socket as it is.
      SocketWaitWatch watch([](int) {});
      SKIP_UNLESS_SEEN(watch);
      const auto before = sleeps.Now();
      if (!before) GTEST_SKIP() << "the system keeps no count of a thread's sleeps";
      w.wait(socket);
      const auto after = sleeps.Now();
      watch.Stop();
      ASSERT_TRUE(after);
      // A try counts when the call slept once, without a break, for kShortWait or more: a call let
      // in at once, or woken before its time (and asleep again), or kept from the processor, or a
      // sleep elsewhere (a lock, memory) is not the wait this is about.
      const auto asleep = after->asleep - before->asleep;
      if (after->sleeps - before->sleeps != 1 || after->preempted != before->preempted || asleep < kShortWait)
        continue;
      if (asleep <= watch.LongestGap() + SocketWaitWatch::kSampleEvery) {
        ++unwatched;
        continue;
      }
      ++slept;
      if (watch.Caught()) {
        ++caught;
      } else {
        missed += " " + std::to_string(std::chrono::duration<double, std::milli>(asleep).count()) +
                  " (looks up to " + std::to_string(watch.LongestGap().count()) + " us apart)";
      }
    }
    EXPECT_EQ(caught, slept) << "missed waits of (ms):" << missed;
    if (slept < kFewestWaits) {
      unmeasured += std::string(unmeasured.empty() ? "" : "; ") + w.name + ": " + std::to_string(slept) + " of " +
                    std::to_string(tries) + " tries slept " + std::to_string(ms) + " ms while watched (" +
                    std::to_string(unwatched) + " slept while the watch could not look)";
    }
    peer.reset();
  }
  if (!unmeasured.empty() && !HasFailure()) GTEST_SKIP() << "this machine gave too few clean tries: " << unmeasured;
}

// Socket calls that never wait, however often, and sleeps outside socket calls, for a while on
// the watched thread, while another thread waits on a socket for all that time.
TEST(SocketWaitWatch, CallsThatNeverWaitAndOtherThreadsWaitsAreNotCaught) {
  TempDir dir;
  Fds fds;
  int peerOfA = -1, peerOfB = -1;
  const int a = StreamPair(fds, peerOfA, SOCK_NONBLOCK);
  const int b = StreamPair(fds, peerOfB);  // waits, but always finds something to read
  const int udp = LoopbackUdp(fds);
  const int listener = LoopbackListener(fds, SOCK_NONBLOCK);
  const FullPeer full(fds, dir);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  fds.Keep(pipeFds[0]);
  fds.Keep(pipeFds[1]);
  const int epoll = fds.Keep(epoll_create1(EPOLL_CLOEXEC));
  epoll_event watched{};
  watched.events = EPOLLIN;
  ASSERT_EQ(epoll_ctl(epoll, EPOLL_CTL_ADD, a, &watched), 0);
  // Another thread waits on a socket all along.
  int otherPeer = -1;
  const int other = StreamPair(fds, otherPeer);
  std::thread waiter([other] {
    char c;
    recv(other, &c, 1, 0);
  });

  SocketWaitWatch watch([](int) {});
  if (!watch.CannotSee().empty()) {
    shutdown(other, SHUT_RDWR);
    waiter.join();
    GTEST_SKIP() << watch.CannotSee();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  char buffer[8192] = {};
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until || rounds < 50) {
    ++rounds;
    EXPECT_EQ(recv(a, buffer, sizeof buffer, 0), -1);
    Fill(a);
    while (recv(peerOfA, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    ASSERT_EQ(send(peerOfB, "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(recv(b, buffer, 1, 0), 1);
    EXPECT_EQ(recvfrom(udp, buffer, sizeof buffer, MSG_DONTWAIT, nullptr, nullptr), -1);
    pollfd p{a, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    epoll_event ready{};
    EXPECT_EQ(epoll_wait(epoll, &ready, 1, 0), 0);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(a, &readable);
    timeval now{0, 0};
    EXPECT_EQ(select(a + 1, &readable, nullptr, nullptr, &now), 0);
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    const int link = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    EXPECT_NE(connect(link, reinterpret_cast<const sockaddr*>(&full.address), sizeof full.address), 0);
    close(link);
    // Sleeps of other kinds: a time, a pipe, a lock.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    pollfd q{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&q, 1, 1), 0);
    std::mutex m;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(m);
    never.wait_for(lock, std::chrono::microseconds(500));
  }
  watch.Stop();
  EXPECT_FALSE(watch.Caught()) << watch.What();
  shutdown(other, SHUT_RDWR);
  waiter.join();
}

TEST(SocketWaitWatch, WhereTheSystemShowsNoCallsItSaysSoAndSeesNothing) {
  TempDir empty;
  Fds fds;
  int other = -1;
  const int s = StreamPair(fds, other);
  SocketWaitWatch blind({}, empty.str());
  const std::string why = blind.CannotSee();
  EXPECT_NE(why.find("no wait on a socket can be seen here"), std::string::npos) << why;
  EXPECT_NE(why.find(empty.str() + "/" + std::to_string(syscall(SYS_gettid)) + "/syscall"), std::string::npos)
      << why;
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
  // It looks at nothing: a wait goes unseen, and nothing is rescued.
  timeval limit{0, 20000};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char c;
  EXPECT_EQ(recv(s, &c, 1, 0), -1);
  blind.Stop();
  EXPECT_FALSE(blind.Caught());
  EXPECT_EQ(blind.What(), "");

  // Where the system shows them, the watch sees.
  SocketWaitWatch seeing;
  EXPECT_EQ(seeing.CannotSee(), "");
}

}  // namespace
}  // namespace testsupport
