// FBSessionStateWatch: observes one session's "state" (new values only) for the views and
// pickers, and stops observing when told or when destroyed. Stands on FBSession's observers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ios-sdk/src/FBSession.h"

namespace fbsdk {

class FBSessionStateWatch {
 public:
  FBSessionStateWatch() = default;
  ~FBSessionStateWatch() { stop(); }
  FBSessionStateWatch(const FBSessionStateWatch&) = delete;
  FBSessionStateWatch& operator=(const FBSessionStateWatch&) = delete;

  // Observes the session's "state"; `changed` runs after each change.
  void watch(const FBSessionPtr& session, std::function<void()> changed) {
    stop();
    if (!session) return;
    session_ = session;
    auto callback = std::make_shared<std::function<void()>>(std::move(changed));
    token_ = session->addObserver([callback](const std::string& key, bool prior) {
      if (key == "state" && !prior && *callback) (*callback)();
    });
  }
  void stop() {
    if (auto session = session_.lock(); session && token_) session->removeObserver(token_);
    session_.reset();
    token_ = 0;
  }

 private:
  std::weak_ptr<FBSession> session_;
  uint64_t token_ = 0;
};

}  // namespace fbsdk
