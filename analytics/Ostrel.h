// Ostrel: the analytics agent's facade, class methods only, called on the main thread by the
// application's start-up, its event bridge, its crash handler and the application's lifecycle
// notifications. Most methods pass the usage gate and run inside a guard, so no failure of the
// agent reaches the game; settings that must outlive a session are kept here and re-applied to
// every new session; session-directed calls go to the installed agent's current session
// handle. Stands on OstrelAgent, OstrelUtil and host::NotificationCenter.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "analytics/IOstrelSession.h"
#include "host/core/ApplicationNotifications.h"
#include "host/core/Value.h"

class OstrelAgent;
class OstrelPageController;

class Ostrel {
 public:
  Ostrel() = delete;

  // The application's lifecycle notifications that startSession observes.
  static constexpr const char* kApplicationWillResignActive = host::kApplicationWillResignActiveNotification;
  static constexpr const char* kApplicationDidBecomeActive = host::kApplicationDidBecomeActiveNotification;
  static constexpr const char* kApplicationWillTerminate = host::kApplicationWillTerminateNotification;

  static void startSession(const std::string& key);
  static void startSession(const std::string& key, const host::Value& options);
  static void setLaunchOptions(const host::Value& options);
  static void parsePropertyList(const host::Value& list);
  static void parseDictionary(const host::ValueDictionary& dictionary);
  static std::optional<host::ValueDictionary> launchOptions();
  static std::string getOstrelAgentVersion();
  static void setDebugLogEnabled(bool enabled);
  static void setAppVersion(const std::string& version);
  static std::optional<std::string> appVersion();
  static void setSessionContinueSeconds(int32_t seconds);
  static void setMaxSessionsSaved(int32_t count);
  static void createAndSendSession();
  static void setLatitude(double latitude, double longitude, float horizontalAccuracy,
                          float verticalAccuracy);
  static void endSession();
  static void pauseSession();
  static void resumeSession();
  static void logEvent(const std::string& name);
  static void logEvent(const std::string& name, const host::ValueDictionary& parameters);
  static void logEvent(const std::string& name, bool timed);
  static void logEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed);
  static void endTimedEvent(const std::string& name, const host::ValueDictionary& parameters);
  static void logError(const std::string& errorId, const std::string& message,
                       const OstrelException* exception);
  static void logError(const std::string& errorId, const std::string& message, const host::ErrorPtr& error);
  static void logAllPageViews(OstrelPageController* target);
  static void logPageView();
  static void setUserID(const std::string& userID);
  static void setEventLoggingEnabled(bool enabled);
  static void setSavedResponseURL(const std::string& url);
  static std::optional<std::string> savedResponseURL();
  static void setServerURL(const std::string& url);
  static void setSecureTransportEnabled(bool enabled);
  static void setCrashReportingEnabled(bool enabled);
  static void setSessionReportsOnCloseEnabled(bool enabled);
  static void setSessionReportsOnPauseEnabled(bool enabled);
  static void setGender(const std::string& gender);
  static void setAge(int32_t age);
  // The platform's device-token data.
  static void setPushToken(const std::optional<host::Bytes>& token);
  static void setShowErrorInLogEnabled(bool enabled);
  static bool udidEnabled() { return true; }
  static bool sendUsageInfo() { return true; }

  // The bundle's version ("CFBundleVersion" of its information file), for sessions whose
  // application set none.
  static std::string BundleVersion();

  // The agent the calls go to; installing one (null: a fresh in-memory recorder) also starts
  // the facade's state afresh. Start-up installs the real agent; tests install a recorder.
  static void SetAgent(std::shared_ptr<OstrelAgent> agent);
  static std::shared_ptr<OstrelAgent> Agent();
  // Waits at most `seconds` for the agent's queued work and posts in flight (at exit).
  static bool WaitForPendingWork(double seconds);
  // Ends the agent's worker at the program's end, before what it reads (the folders, the
  // settings) goes: what is queued runs first, until `deadlineMs` on the real clock (what has
  // not started then is dropped and done again at a later start); session calls made afterwards
  // do nothing. False when a task was still running at the deadline: the worker was left to
  // finish it, and what it reads must then stay.
  static bool StopWorker(double deadlineMs = std::numeric_limits<double>::infinity());

 private:
  // createAndSendSession, with work that runs once the new session is set up (before the kept
  // settings reach it).
  static void CreateAndSendSession(std::function<void()> afterSetup);
};
