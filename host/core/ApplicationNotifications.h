// ApplicationNotifications: the names of the application's lifecycle notifications on
// NotificationCenter::Default(). The engine's application delegate posts them (with itself as
// the sender): resigning active and then entering the background when the application pauses,
// entering the foreground and then becoming active when it resumes, terminating, and a memory
// warning. Clients (the analytics agent, the ad and social-network clients, views) observe them.
// Stands on nothing.
#pragma once

namespace host {

inline constexpr const char* kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

}  // namespace host
