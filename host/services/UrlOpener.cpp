// UrlOpener: the process-wide opener, the xdg-open one and the recording one.
#include "host/services/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "host/core/Threads.h"

// Hands URLs to the desktop by spawning xdg-open, or merely records them, behind one process-wide
// opener that is made on first use. Both openers let Open go ahead only when CanOpen accepts the
// URL, and both judge the scheme that SchemeOf extracts in lower case. The system opener returns
// once the child has started and leaves waiting for it to a detached thread.
extern char** environ;

namespace host::services {

namespace {
std::mutex gMutex;
std::shared_ptr<UrlOpener> gCurrent;
}  // namespace

std::shared_ptr<UrlOpener> UrlOpener::Current() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gCurrent) gCurrent = std::make_shared<SystemUrlOpener>();
  return gCurrent;
}

std::shared_ptr<UrlOpener> UrlOpener::SetCurrent(std::shared_ptr<UrlOpener> opener) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto previous = gCurrent;
  gCurrent = std::move(opener);
  return previous;
}

std::string UrlOpener::SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return "";
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

bool SystemUrlOpener::CanOpen(const std::string& url) {
  const std::string scheme = SchemeOf(url);
  // A URL starting with "-" could pass for an option; control bytes have no place in a URL.
  return (scheme == "http" || scheme == "https") && std::none_of(url.begin(), url.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

bool SystemUrlOpener::Open(const std::string& url) {
  if (!CanOpen(url)) return false;
  std::string program = "xdg-open";
  std::string argument = url;
  // argv needs writable char pointers, so both strings are local copies that outlive the spawn
  // call.
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // Its exit is collected in the background so no zombie stays behind.
  StartThread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

void RecordingUrlOpener::SetOpenableSchemes(std::set<std::string> schemes) {
  std::lock_guard<std::mutex> lock(mutex_);
  schemes_ = std::move(schemes);
}

bool RecordingUrlOpener::CanOpen(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  return schemes_.count(SchemeOf(url)) > 0;
}

bool RecordingUrlOpener::Open(const std::string& url) {
  // CanOpen locks mutex_ itself and the mutex is not recursive, so it must be called before the
  // lock below.
  if (!CanOpen(url)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.push_back(url);
  return true;
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

}  // namespace host::services
