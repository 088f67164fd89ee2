// NotificationCenter: observers in a token-ordered map. Post takes a snapshot of the matching
// observers and checks each is still registered just before calling it, so observers may add
// or remove observers (themselves included) from inside a callback.
#include "host/core/NotificationCenter.h"

#include <utility>
#include <vector>

namespace host {

NotificationCenter& NotificationCenter::Default() {
  static NotificationCenter* center = new NotificationCenter();  // lives until exit
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::AddObserver(std::string name, const void* object,
                                                                  Callback callback) {
  std::lock_guard<std::mutex> lock(mu_);
  const ObserverToken token = nextToken_++;
  observers_.emplace(
      token, Observer{std::move(name), object, std::make_shared<const Callback>(std::move(callback))});
  return token;
}

void NotificationCenter::RemoveObserver(ObserverToken token) {
  std::shared_ptr<const Callback> callback;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  auto it = observers_.find(token);
  if (it == observers_.end()) return;
  callback = std::move(it->second.callback);
  observers_.erase(it);
}

void NotificationCenter::RemoveAllObservers() {
  std::map<ObserverToken, Observer> old;
  std::lock_guard<std::mutex> lock(mu_);
  old.swap(observers_);
}

size_t NotificationCenter::ObserverCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return observers_.size();
}

void NotificationCenter::Post(std::string name, const void* object, ValueDictionary userInfo) {
  Post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::Post(const Notification& notification) {
  std::vector<ObserverToken> matching;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [token, observer] : observers_) {
      if (!observer.name.empty() && observer.name != notification.name) continue;
      if (observer.object && observer.object != notification.object) continue;
      matching.push_back(token);
    }
  }
  for (ObserverToken token : matching) {
    std::shared_ptr<const Callback> callback;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = observers_.find(token);
      if (it == observers_.end()) continue;  // removed by an earlier observer of this post
      callback = it->second.callback;
    }
    if (*callback) (*callback)(notification);
  }
}

}  // namespace host
