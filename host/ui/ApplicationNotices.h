// ApplicationNotices: the lifecycle notices the views and the clients observe, under the names
// the engine's application delegate posts them with (host/core/ApplicationNotifications.h):
// going to the background, coming back, terminating and a memory warning. Stands on those names.
#pragma once

#include "host/core/ApplicationNotifications.h"

namespace host::ui {

inline constexpr const char* kApplicationDidEnterBackground = host::kApplicationDidEnterBackgroundNotification;
inline constexpr const char* kApplicationWillEnterForeground = host::kApplicationWillEnterForegroundNotification;
inline constexpr const char* kApplicationWillTerminate = host::kApplicationWillTerminateNotification;
inline constexpr const char* kApplicationDidReceiveMemoryWarning =
    host::kApplicationDidReceiveMemoryWarningNotification;

}  // namespace host::ui
