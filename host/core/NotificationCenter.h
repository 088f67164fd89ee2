// NotificationCenter: named broadcasts inside the process. Observers register for a name and,
// optionally, one sending object; Post calls the matching observers synchronously on the
// posting thread, in registration order. The application lifecycle, the clients' session and
// settings changes go through Default(). Stands on Value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/core/Value.h"

namespace host {

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, compared by address only
  ValueDictionary userInfo;
};

class NotificationCenter {
 public:
  using ObserverToken = uint64_t;  // 0 is never a valid token
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process-wide center.
  static NotificationCenter& Default();

  // An empty name observes every name; a null object accepts every sender. Thread-safe.
  ObserverToken AddObserver(std::string name, const void* object, Callback callback);
  // Once this returns, the observer is not called again, even by a Post already under way
  // (unless the observer is running at this moment on another thread). Unknown tokens are
  // ignored.
  void RemoveObserver(ObserverToken token);
  // Removes every observer (tests reset the default center with it).
  void RemoveAllObservers();
  size_t ObserverCount() const;

  void Post(std::string name, const void* object = nullptr, ValueDictionary userInfo = {});
  void Post(const Notification& notification);

 private:
  struct Observer {
    std::string name;
    const void* object;
    std::shared_ptr<const Callback> callback;
  };
  mutable std::mutex mu_;
  std::map<ObserverToken, Observer> observers_;  // token order is registration order
  ObserverToken nextToken_ = 1;
};

}  // namespace host
