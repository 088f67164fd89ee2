/*
 * Accepts loopback connections and holds them open without reading or writing. The serving thread
 * waits in poll and AcceptedByNow can accept on the caller's thread, so both go through
 * AcceptWaiting under mutex_, which guards held_. The descriptors stay open until the destructor.
 */
#include "tests/peers/SilentHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testpeers {

// thread_ is declared last in the class, so the members Serve uses exist before it starts.
SilentHost::SilentHost() : thread_([this] { Serve(); }) {}

SilentHost::~SilentHost() {
  // The flag is set before the wake-up so that the woken thread sees it. Only after the join can
  // held_ be read without the lock.
  stop_ = true;
  listener_.Wake();
  thread_.join();
  for (const int fd : held_) close(fd);
}

std::string SilentHost::host() const {
  return "127.0.0.1:" + std::to_string(listener_.port());
}

int SilentHost::AcceptedByNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  AcceptWaiting();
  return accepted_.load();
}

void SilentHost::Serve() {
  // Never blocks in accept: a connection the poll saw may have been taken by AcceptedByNow.
  fcntl(listener_.fd(), F_SETFL, fcntl(listener_.fd(), F_GETFL) | O_NONBLOCK);
  while (!stop_) {
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {listener_.wakeFd(), POLLIN, 0}};
    // The one-second limit makes the loop look at stop_ even without a wake-up.
    if (poll(fds, 2, 1000) <= 0) continue;
    if ((fds[0].revents & POLLIN) == 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    AcceptWaiting();
  }
}

void SilentHost::AcceptWaiting() {
  // Accepts until accept4 fails, which on a non-blocking listener is also how an empty queue ends
  // the loop.
  for (int fd; (fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    held_.push_back(fd);
    ++accepted_;
  }
}

std::string EveryHostAt(const std::string& h, const std::string& collectorHost) {
  return "velmora.api_base_url = https://" + h + "\nvelmora.media_base_url = https://" + h +
         "\nsocial.graphBaseUrl = https://" + h + "/\nsocial.restBaseUrl = https://" + h +
         "/method/\nsocial.dialogBaseUrl = https://" + h + "/dialog/\nservice.discovery_url = https://" + h +
         "/discovery\nanalytics.report_url_secure = https://" + collectorHost +
         "/v26/report\nanalytics.ad_server_url = https://" + h + "\nanalytics.ad_log_server_url = https://" + h +
         "\nanalytics.app_cloud_server_url = https://" + h + "\nanalytics.reachability_host = 127.0.0.1" +
         "\nconfig.host = " + h + "\nconfig.pack_hosts = " + h + "\nappinfo.lookup_host = " + h +
         "\nproduct.review_url = https://" + h + "/review\nproduct.icon_url = https://" + h +
         "/icon.png\nproduct.web_link = https://" + h + "/\nmultiplayer.server_host = 127.0.0.1" +
         "\nmultiplayer.reachability_host = 127.0.0.1\n";
}

}  // namespace testpeers
