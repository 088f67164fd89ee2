// RunLoop: timers kept in due-time order, a queue of posted tasks woken through an eventfd,
// and fd watches dispatched from poll(2). All state sits behind one mutex so timers and
// watches may also be changed from other threads; callbacks always run without the lock.
#include "host/core/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "host/core/Ending.h"
#include "host/core/Log.h"

namespace host {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A repeating timer never fires more often than this, so a zero interval cannot stall the loop.
constexpr double kMinRepeatIntervalMs = 0.1;

double SteadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int PollTimeout(double waitMs) {
  if (!(waitMs > 0.0)) return 0;
  if (waitMs >= static_cast<double>(INT_MAX)) return -1;
  return static_cast<int>(std::ceil(waitMs));
}

}  // namespace

namespace {

// The lane of the work this thread adds (LaneScope, or the lane of the work it runs).
thread_local RunLoop::Lane tLane = 0;

// Runs `fn` as work of `lane`: what it adds belongs to that lane.
template <typename Fn>
void InLane(RunLoop::Lane lane, Fn&& fn) {
  const RunLoop::Lane previous = std::exchange(tLane, lane);
  fn();
  tLane = previous;
}

// Which work a turn runs: every lane's, or one lane's alone.
struct Only {
  bool all = true;
  RunLoop::Lane lane = 0;
  bool Takes(RunLoop::Lane of) const { return all || of == lane; }
};

}  // namespace

struct RunLoop::Impl {
  struct Timer {
    double due = 0.0;
    double interval = 0.0;  // 0 for a one-shot timer
    // A repeating timer is due at origin + periods * interval: computed from the origin, not
    // summed up, so rounding errors do not accumulate into drift.
    double origin = 0.0;
    double periods = 1.0;
    std::shared_ptr<std::function<void()>> fn;
    Lane lane = 0;
  };
  struct Watch {
    int fd = -1;
    unsigned events = 0;
    std::shared_ptr<std::function<void(unsigned)>> fn;
    Lane lane = 0;
  };
  struct Posted {
    std::function<void()> fn;
    Lane lane = 0;
  };

  Clock& clock;
  std::thread::id owner = std::this_thread::get_id();
  int wakeFd = -1;
  std::atomic<bool> stopRequested{false};

  mutable std::mutex mu;
  std::deque<Posted> posted;
  std::map<TimerId, Timer> timers;
  std::set<std::pair<double, TimerId>> queue;  // (due, id): due order, then creation order
  TimerId nextTimerId = 1;
  std::map<WatchId, Watch> watches;
  WatchId nextWatchId = 1;
  std::map<EndCallId, std::function<void()>> endCalls;  // in the order they were added
  EndCallId nextEndCallId = 1;
  // What takes the program's end before any other work (SetEndTaker), and whether it was called.
  std::shared_ptr<std::function<void()>> endTaker;
  std::atomic<bool> hasEndTaker{false};
  std::atomic<bool> endTakerCalled{false};

  explicit Impl(Clock& c) : clock(c) {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
      Log::Errorf("RunLoop", "eventfd failed (errno %d): posts from other threads will not wake", errno);
  }

  ~Impl() {
    if (wakeFd >= 0) close(wakeFd);
  }

  bool OnOwnerThread() const { return std::this_thread::get_id() == owner; }

  void Wake() {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    // EAGAIN only means the counter is already saturated, i.e. a wake-up is pending anyway.
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }

  void WakeIfOtherThread() {
    if (!OnOwnerThread()) Wake();
  }

  double NextDue(Only only = {}) const {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& [due, id] : queue) {
      if (only.Takes(timers.at(id).lane)) return due;
    }
    return kInfinity;
  }

  // Before each piece of work: the end first, when the program is told to end and the end is not
  // taken yet (the taker runs once, in place of that piece). True when the taker ran and stopped
  // the loop: the turn runs nothing more, and what it had not run stays queued.
  bool EndComesFirst() {
    if (!hasEndTaker.load() || endTakerCalled.load() || !IsEnding() || IsTheEndTaken()) return false;
    if (endTakerCalled.exchange(true)) return false;
    std::shared_ptr<std::function<void()>> take;
    {
      std::lock_guard<std::mutex> lock(mu);
      take = endTaker;
    }
    if (take && *take) InLane(0, *take);
    return stopRequested.load();
  }

  // Whether the end waits to be taken (the turn then waits for nothing).
  bool EndWaits() const {
    return hasEndTaker.load() && !endTakerCalled.load() && IsEnding() && !IsTheEndTaken();
  }

  bool HasPosted() const {
    std::lock_guard<std::mutex> lock(mu);
    return !posted.empty();
  }

  TimerId AddTimer(double delayMs, double intervalMs, std::function<void()> fn) {
    if (!(delayMs > 0.0)) delayMs = 0.0;  // negative and NaN delays mean "now"
    Timer timer;
    timer.due = clock.NowMs() + delayMs;
    timer.interval = intervalMs;
    timer.origin = timer.due - delayMs;
    timer.fn = std::make_shared<std::function<void()>>(std::move(fn));
    timer.lane = tLane;
    TimerId id;
    {
      std::lock_guard<std::mutex> lock(mu);
      id = nextTimerId++;
      queue.emplace(timer.due, id);
      timers.emplace(id, std::move(timer));
    }
    WakeIfOtherThread();
    return id;
  }

  // Runs the posted tasks queued so far (of the lanes `only` takes; the others keep their order);
  // tasks they post wait for the next turn. *ended: the end came first and stopped the loop (the
  // tasks not run go back to the front of the queue, in their order).
  bool RunPosted(Only only = {}, bool* ended = nullptr) {
    std::deque<Posted> batch;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (only.all) {
        batch.swap(posted);
      } else {
        std::deque<Posted> others;
        for (Posted& task : posted) (only.Takes(task.lane) ? batch : others).push_back(std::move(task));
        posted.swap(others);
      }
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (EndComesFirst()) {
        std::lock_guard<std::mutex> lock(mu);
        for (size_t j = batch.size(); j-- > i;) posted.push_front(std::move(batch[j]));
        if (ended) *ended = true;
        return true;
      }
      if (batch[i].fn) InLane(batch[i].lane, batch[i].fn);
    }
    return !batch.empty();
  }

  // Fires, in due order, the timers due at or before cutoff when the turn started (of the lanes
  // `only` takes). A timer cancelled by an earlier callback of the same turn does not fire. *ended:
  // the end came first and stopped the loop (the timers not fired stay due).
  bool RunTimers(double cutoff, Only only = {}, bool* ended = nullptr) {
    std::vector<TimerId> due;
    {
      std::lock_guard<std::mutex> lock(mu);
      for (auto it = queue.begin(); it != queue.end() && it->first <= cutoff; ++it) {
        if (only.Takes(timers.at(it->second).lane)) due.push_back(it->second);
      }
    }
    bool fired = false;
    for (TimerId id : due) {
      if (EndComesFirst()) {
        if (ended) *ended = true;
        return true;
      }
      std::shared_ptr<std::function<void()>> fn;
      Lane lane = 0;
      {
        std::lock_guard<std::mutex> lock(mu);
        auto it = timers.find(id);
        if (it == timers.end()) continue;
        Timer& timer = it->second;
        queue.erase({timer.due, id});
        fn = timer.fn;
        lane = timer.lane;
        if (timer.interval > 0.0) {
          // Re-arm from the previous due time; skip periods that already went by.
          const double now = clock.NowMs();
          timer.periods += 1.0;
          double next = timer.origin + timer.periods * timer.interval;
          if (next <= now) {
            timer.periods = std::floor((now - timer.origin) / timer.interval) + 1.0;
            next = timer.origin + timer.periods * timer.interval;
            if (next <= now) {
              timer.periods += 1.0;
              next = timer.origin + timer.periods * timer.interval;
            }
          }
          timer.due = next;
          queue.emplace(next, id);
        } else {
          timers.erase(it);
        }
      }
      fired = true;
      if (*fn) InLane(lane, *fn);
    }
    return fired;
  }

  // Waits up to waitMs of real time (infinity: no limit) for fd events or a wake-up, then
  // calls the watches that became ready. Returns true if a watch callback ran. *ended: the end came
  // first and stopped the loop (the watches not called are called at a later turn).
  bool PollFds(double waitMs, Only only = {}, bool* ended = nullptr) {
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
    {
      std::lock_guard<std::mutex> lock(mu);
      fds.reserve(watches.size() + 1);
      fds.push_back({wakeFd, POLLIN, 0});
      for (const auto& [id, watch] : watches) {
        if (!only.Takes(watch.lane)) continue;
        short mask = 0;
        if (watch.events & kRead) mask |= POLLIN;
        if (watch.events & kWrite) mask |= POLLOUT;
        if (mask == 0) continue;
        fds.push_back({watch.fd, mask, 0});
        ids.push_back(id);
      }
      for (const Posted& task : posted) {
        if (only.Takes(task.lane)) waitMs = 0.0;
      }
    }
    if (EndWaits()) waitMs = 0.0;
    const int timeout = waitMs == kInfinity ? -1 : PollTimeout(waitMs);
    const int n = poll(fds.data(), fds.size(), timeout);
    if (n <= 0) return false;  // time-out, or EINTR: the caller's loop simply turns again
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = read(wakeFd, &count, sizeof count);
    }
    bool ran = false;
    for (size_t i = 1; i < fds.size(); ++i) {
      const short revents = fds[i].revents;
      if (revents == 0) continue;
      if (EndComesFirst()) {
        if (ended) *ended = true;
        return true;
      }
      const WatchId id = ids[i - 1];
      std::shared_ptr<std::function<void(unsigned)>> fn;
      unsigned events = 0;
      Lane lane = 0;
      {
        std::lock_guard<std::mutex> lock(mu);
        auto it = watches.find(id);
        // An earlier callback of this turn may have removed or changed the watch.
        if (it == watches.end() || it->second.fd != fds[i].fd) continue;
        Watch& watch = it->second;
        if (revents & (POLLIN | POLLPRI | POLLHUP | POLLERR | POLLNVAL)) events |= kRead;
        if (revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) events |= kWrite;
        events &= watch.events;
        if (revents & POLLNVAL) {
          // The descriptor was closed under the watch. Report it once, then stop polling it, or
          // every later poll would return at once and the loop would spin.
          Log::Warningf("RunLoop", "fd %d of watch %llu is no longer open; watch disabled", watch.fd,
                        static_cast<unsigned long long>(id));
          watch.events = 0;
        }
        fn = watch.fn;
        lane = watch.lane;
      }
      if (events == 0) continue;
      ran = true;
      if (*fn) InLane(lane, [&] { (*fn)(events); });
    }
    return ran;
  }

  // One turn with the given real-time wait: posted tasks, due timers, then fd events.
  // The end, when it comes first and stops the loop, ends the turn there.
  bool Turn(double maxWaitMs, Only only = {}) {
    if (EndComesFirst()) return true;
    bool ended = false;
    bool ran = RunPosted(only, &ended);
    if (ended) return true;
    ran |= RunTimers(clock.NowMs(), only, &ended);
    if (ended) return true;
    double wait = 0.0;
    if (!ran && !clock.IsManual()) wait = std::min(maxWaitMs, NextDue(only) - clock.NowMs());
    ran |= PollFds(wait, only, &ended);
    if (ended) return true;
    if (EndComesFirst()) return true;
    if (wait > 0.0) {
      ran |= RunPosted(only, &ended);
      if (ended) return true;
      ran |= RunTimers(clock.NowMs(), only);
    }
    return ran;
  }

  // On a manual clock, called when a turn ran nothing: jump to the next timer due by the
  // deadline; with none, wait in real time for posts or fd events from other threads while
  // the clock follows real time, up to the deadline.
  void ManualIdle(ManualClock& manual, double deadline) {
    const double now = manual.NowMs();
    const double next = NextDue();
    if (next <= deadline) {
      if (next > now) manual.SetMs(next);
      return;
    }
    if (now >= deadline) return;
    const double start = SteadyMs();
    PollFds(deadline - now);
    const double elapsed = SteadyMs() - start;
    manual.SetMs(std::min(now + elapsed, deadline));
  }
};

namespace {

std::mutex& MainMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<RunLoop>& MainSlot() {
  static std::shared_ptr<RunLoop> loop;
  return loop;
}

ManualClock* AsManual(Clock& clock) {
  return clock.IsManual() ? dynamic_cast<ManualClock*>(&clock) : nullptr;
}

}  // namespace

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : Clock::Real()), impl_(std::make_unique<Impl>(*clock_)) {}

RunLoop::~RunLoop() {
  // Whoever holds the loop lets go of it first, while its timers and watches are whole; a call
  // may remove (or add) others, so each is taken out before it runs.
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      if (impl_->endCalls.empty()) break;
      auto first = impl_->endCalls.begin();
      call = std::move(first->second);
      impl_->endCalls.erase(first);
    }
    if (call) call();
  }
}

RunLoop& RunLoop::Main() {
  std::lock_guard<std::mutex> lock(MainMutex());
  auto& slot = MainSlot();
  if (!slot) slot = std::make_shared<RunLoop>();
  return *slot;
}

void RunLoop::SetMain(std::shared_ptr<RunLoop> loop) {
  std::shared_ptr<RunLoop> old;
  {
    std::lock_guard<std::mutex> lock(MainMutex());
    old = std::exchange(MainSlot(), std::move(loop));
  }
  // The old loop dies outside the lock: tasks it still holds may refer to Main().
  old.reset();
}

RunLoop::TimerId RunLoop::AddTimer(double delayMs, std::function<void()> fn) {
  return impl_->AddTimer(delayMs, 0.0, std::move(fn));
}

RunLoop::TimerId RunLoop::AddRepeatingTimer(double intervalMs, std::function<void()> fn) {
  if (!(intervalMs >= kMinRepeatIntervalMs)) intervalMs = kMinRepeatIntervalMs;
  return impl_->AddTimer(intervalMs, intervalMs, std::move(fn));
}

bool RunLoop::CancelTimer(TimerId id) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return false;
  impl_->queue.erase({it->second.due, id});
  impl_->timers.erase(it);
  return true;
}

bool RunLoop::HasTimer(TimerId id) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->timers.count(id) != 0;
}

void RunLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->posted.push_back({std::move(fn), tLane});
  }
  impl_->Wake();
}

RunLoop::WatchId RunLoop::AddWatch(int fd, unsigned events, std::function<void(unsigned events)> fn) {
  if (fd < 0) return 0;
  WatchId id;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    id = impl_->nextWatchId++;
    impl_->watches.emplace(
        id, Impl::Watch{fd, events & (kRead | kWrite),
                        std::make_shared<std::function<void(unsigned)>>(std::move(fn)), tLane});
  }
  impl_->WakeIfOtherThread();
  return id;
}

void RunLoop::UpdateWatch(WatchId id, unsigned events) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    auto it = impl_->watches.find(id);
    if (it == impl_->watches.end()) return;
    it->second.events = events & (kRead | kWrite);
  }
  impl_->WakeIfOtherThread();
}

void RunLoop::RemoveWatch(WatchId id) {
  std::shared_ptr<std::function<void(unsigned)>> fn;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    auto it = impl_->watches.find(id);
    if (it == impl_->watches.end()) return;
    fn = std::move(it->second.fn);
    impl_->watches.erase(it);
  }
  impl_->WakeIfOtherThread();
}

RunLoop::EndCallId RunLoop::AddEndCall(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const EndCallId id = impl_->nextEndCallId++;
  impl_->endCalls.emplace(id, std::move(fn));
  return id;
}

void RunLoop::RemoveEndCall(EndCallId id) {
  std::function<void()> call;  // released after the lock
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->endCalls.find(id);
  if (it == impl_->endCalls.end()) return;
  call = std::move(it->second);
  impl_->endCalls.erase(it);
}

void RunLoop::SetEndTaker(std::function<void()> take) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->endTaker = take ? std::make_shared<std::function<void()>>(std::move(take)) : nullptr;
    impl_->hasEndTaker.store(impl_->endTaker != nullptr);
    impl_->endTakerCalled.store(false);
  }
  impl_->WakeIfOtherThread();
}

bool RunLoop::RunOnce(double maxWaitMs) {
  return impl_->Turn(maxWaitMs);
}

bool RunLoop::RunOnceOf(Lane lane, double maxWaitMs) {
  return impl_->Turn(maxWaitMs, Only{false, lane});
}

RunLoop::Lane RunLoop::NewLane() {
  static std::atomic<Lane> next{1};
  return next.fetch_add(1);
}

RunLoop::LaneScope::LaneScope(Lane lane) : previous_(std::exchange(tLane, lane)) {}

RunLoop::LaneScope::~LaneScope() {
  tLane = previous_;
}

void RunLoop::RunUntilIdle() {
  // Timers count as due against the time at entry, so a fast repeating timer on the real
  // clock cannot keep this call busy for ever.
  const double cutoff = clock_->NowMs();
  bool ran;
  bool ended = false;
  do {
    ran = impl_->RunPosted({}, &ended);
    if (!ended)
      ran |= impl_->RunTimers(std::max(cutoff, clock_->IsManual() ? clock_->NowMs() : cutoff), {}, &ended);
    if (!ended) ran |= impl_->PollFds(0.0, {}, &ended);
  } while (ran && !ended);
}

bool RunLoop::RunUntil(const std::function<bool()>& pred, double limitMs) {
  if (!(limitMs > 0.0)) limitMs = 0.0;
  const double deadline = clock_->NowMs() + limitMs;
  ManualClock* manual = AsManual(*clock_);
  while (!pred()) {
    if (manual) {
      if (impl_->Turn(0.0)) continue;
      if (manual->NowMs() >= deadline && impl_->NextDue() > deadline) break;
      impl_->ManualIdle(*manual, deadline);
    } else {
      const double now = clock_->NowMs();
      if (now >= deadline) break;
      impl_->Turn(deadline - now);
    }
  }
  return pred();
}

void RunLoop::Advance(double ms) {
  if (!(ms > 0.0)) ms = 0.0;
  ManualClock* manual = AsManual(*clock_);
  if (!manual) {
    RunUntil([] { return false; }, ms);
    return;
  }
  const double target = manual->NowMs() + ms;
  for (;;) {
    RunUntilIdle();
    const double next = impl_->NextDue();
    if (next > target) break;
    if (next > manual->NowMs()) manual->SetMs(next);
  }
  if (manual->NowMs() < target) manual->SetMs(target);
  RunUntilIdle();
}

void RunLoop::Run() {
  ManualClock* manual = AsManual(*clock_);
  while (!impl_->stopRequested.load()) {
    if (manual) {
      if (!impl_->Turn(0.0)) impl_->ManualIdle(*manual, kInfinity);
    } else {
      impl_->Turn(kInfinity);
    }
  }
  impl_->stopRequested.store(false);
}

void RunLoop::Stop() {
  impl_->stopRequested.store(true);
  impl_->Wake();
}

bool RunLoop::IsCurrent() const {
  return impl_->OnOwnerThread();
}

}  // namespace host
