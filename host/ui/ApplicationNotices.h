// ApplicationNotices: names of the application-wide notices posted on
// host::NotificationCenter::Default() by whoever drives the application's lifecycle (the
// engine's application delegate, tests): going to the background, coming back, terminating
// and a memory warning. Views and clients observe them. Stands on nothing.
#pragma once

namespace host::ui {

inline constexpr const char* kApplicationDidEnterBackground = "host.application.didEnterBackground";
inline constexpr const char* kApplicationWillEnterForeground = "host.application.willEnterForeground";
inline constexpr const char* kApplicationWillTerminate = "host.application.willTerminate";
inline constexpr const char* kApplicationDidReceiveMemoryWarning = "host.application.didReceiveMemoryWarning";

}  // namespace host::ui
