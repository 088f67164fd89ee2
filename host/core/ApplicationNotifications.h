// ApplicationNotifications: the names of the application's activity notifications on
// NotificationCenter::Default(). The engine's application delegate posts them (with itself as
// the sender); clients such as the analytics agent observe them. Stands on nothing.
#pragma once

namespace host {

inline constexpr const char* kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";

}  // namespace host
