// WorkersEnd: the order in which the program's worker threads are stopped at its end, and the
// end without exit handlers when one is left running.
//
// Threads no stop waits for, because they touch nothing that the end frees: the ad client's name
// look-ups (a copy of the host name, the log and the client's list of secrets it masks lines
// with, which are never freed; a look-up cannot be cut short), the web transfers' look-ups (their
// own memory: a transfer removed while its name is looked up does not wait for it), the name
// look-ups of reachability, the TCP streams and the two-player session (their own copy of the
// question and the slot of the answer), the URL opener's reaper (a process id), and the theme
// check's worker (the job it was handed, which it holds; the log is not written there). The GL
// driver's and the sound library's own threads end with their contexts and devices, or with the
// process; the driver's start, when it still runs, ends the process without its exit handlers.
#include "app/WorkersEnd.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "analytics/Ostrel.h"
#include "host/audio/AudioDevice.h"
#include "host/core/ApplicationNotifications.h"
#include "host/core/Clock.h"
#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "host/gl/GlDriver.h"
#include "host/net/HttpClient.h"
#include "host/net/UrlCache.h"
#include "host/services/SystemAccountStore.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "vuz/Velmora/SDK/VLURLCache.h"
#include "vuz/networkenet/Network.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace app {

namespace {

// The program is ending: nothing waits on a name any more (the two-player monitor's check returns
// at once), and no web transfer makes a new connection (those not connected yet fail now, keeping
// what they carried for a later start). The end is taken: its own work (the save written at the
// end, the agent's last report) reads the store files it needs.
void MarkTheEnd() {
  host::TakeTheEnd();
  host::net::HttpClient::GiveUpUnconnectedTransfers();
}

}  // namespace

bool StopWorkers(double deadlineMs) {
  MarkTheEnd();
  bool ended = true;
  // The analytics agent first: its queued work (the session's end, the reports) is written
  // while the folders and the settings are there.
  ended = Ostrel::StopWorker(deadlineMs) && ended;
  // The two-player session, when the game left one open: its monitor thread.
  VUZ::NetworkEnet::Network::Release();
  // The clients' disk queues.
  if (auto* cache = dynamic_cast<VLURLCache*>(host::net::SharedUrlCache().get()))
    ended = cache->StopIo(deadlineMs) && ended;
  ended = fbsdk::FBDataDiskCache::stopSharedCacheWorkers(deadlineMs) && ended;
  ended = host::services::SystemAccountStore::StopCurrentWorker(deadlineMs) && ended;
  // The audio device opened for a sound manager that never started.
  host::audio::DiscardPreparedOutputDevice();
  return ended;
}

WorkersEnd::WorkersEnd()
    : terminating_(host::NotificationCenter::Default().AddObserver(
          host::kApplicationWillTerminateNotification, nullptr,
          [](const host::Notification&) { MarkTheEnd(); })) {}

WorkersEnd::~WorkersEnd() {
  host::NotificationCenter::Default().RemoveObserver(terminating_);
  if (!ended_) StopWorkers(DeadlineMs());
}

void WorkersEnd::Begin() {
  if (!deadlineMs_) deadlineMs_ = host::Clock::Real()->NowMs() + kEndWaitSeconds * 1000.0;
}

double WorkersEnd::SecondsLeft() const {
  if (!deadlineMs_) return kEndWaitSeconds;
  return std::max(0.0, (*deadlineMs_ - host::Clock::Real()->NowMs()) / 1000.0);
}

double WorkersEnd::DeadlineMs() {
  Begin();
  return *deadlineMs_;
}

int WorkersEnd::End(int status) {
  ended_ = true;
  const bool workersEnded = StopWorkers(DeadlineMs());
  // The GL driver's start, given up for the end, is not waited for either: the exit handlers
  // would unload the libraries it runs in.
  const bool driverStarting = host::gl::DriverStartRunning();
  if (workersEnded && !driverStarting) return status;
  if (!workersEnded)
    host::Log::Warningf("main",
                        "a worker was still busy at the end; the program ends without waiting for it");
  if (driverStarting)
    host::Log::Infof("main",
                     "the GL driver was still starting at the end; the program ends without waiting for it");
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  _exit(status);
}

}  // namespace app
