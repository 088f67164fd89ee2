// Ostrel: the facade's gate, guard, kept settings and forwarding.
#include "analytics/Ostrel.h"

#include <cmath>
#include <mutex>

#include "analytics/OstrelAgent.h"
#include "analytics/OstrelCrashReporting.h"
#include "analytics/OstrelNetworkUtil.h"
#include "analytics/OstrelPageViewDelegate.h"
#include "analytics/OstrelProtocolData.h"
#include "analytics/OstrelSession.h"
#include "analytics/OstrelUtil.h"
#include "analytics/SessionRecorder.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"

namespace {

// Forwards the application's analytics calls to the installed agent's current session and keeps
// the settings that must survive a change of session. A call usually passes Gate, runs inside
// OstrelUtil::Guard, writes its value into the one FacadeState and goes to Handle() if a session
// exists. startSession does its work once: it registers the lifecycle observers, starts the
// agent's services and opens the first session. A resume after a long pause opens another through
// CreateAndSendSession, which plays the kept settings back through the same public setters.
struct FacadeState {
  bool startSessionCalled = false;
  std::optional<std::string> apiKey;
  std::optional<std::string> appVersion;
  std::optional<host::ValueDictionary> launchOptions;
  std::optional<std::string> userID;
  std::optional<std::string> gender;
  // Sent to new sessions even while it is still -1, unlike userID and gender, which are sent only
  // once set.
  int32_t age = -1;
  int32_t continueSeconds = 10;
  bool reportsOnClose = true;
  bool reportsOnPause = true;
  bool eventLogging = true;
  bool crashReporting = false;
  // Written by pauseSession and read by resumeSession to measure how long the application was
  // away.
  OstrelDate pauseDate;
  std::optional<std::string> savedResponseURL;
  std::optional<std::string> pushToken;
  // Kept so that SetAgent can unregister them; without the tokens the handlers could not be
  // removed.
  std::vector<host::NotificationCenter::ObserverToken> observers;
};

// Covers only the test and setting of startSessionCalled, so that of two simultaneous starts just
// one goes on. It is released before the services and the session are started.
std::mutex gClassLock;
// The launch options, application version and saved-response URL are also read from the
// agent's queue (report writing, session creation); they are read and written under this lock.
std::mutex gSharedMu;

// Allocated once and never deleted, so it is not destroyed among the static objects at exit and
// late calls from the agent's queue still find it.
FacadeState& State() {
  static auto* state = new FacadeState();
  return *state;
}

// Starts out with an in-memory recorder, and SetAgent replaces null with one too. The slot is
// therefore never empty, and callers use the pointer without a check.
std::shared_ptr<OstrelAgent>& CurrentAgent() {
  static auto* agent = new std::shared_ptr<OstrelAgent>(std::make_shared<SessionRecorder>());
  return *agent;
}

// The agent owns the session. Callers test the result for null, since there is no session before
// the first setup, and use it at once instead of keeping it past a SetAgent.
IOstrelSession* Handle() {
  return CurrentAgent()->CurrentSession();
}

// The gate: true when usage may be sent; otherwise the disabled message is debug-logged.
bool Gate(const char* disabledMessage) {
  // sendUsageInfo() is a constant true in the header, so the gate stays open unless that function
  // is changed.
  if (Ostrel::sendUsageInfo()) return true;
  OstrelUtil::DebugLog("%s", disabledMessage);
  return false;
}

// The value's text as the launch options keep it; nothing for kinds that are skipped.
std::optional<std::string> LaunchText(const host::Value& v) {
  switch (v.type()) {
    case host::Value::Type::String:
      return v.asString();
    case host::Value::Type::Int:
    case host::Value::Type::Double:
    case host::Value::Type::Bool:
      return v.description();
    case host::Value::Type::Date:
      return std::to_string(OstrelProtocolData::Milliseconds(v.asDate()));
    default:
      // Nested arrays and dictionaries end up here, so texts are taken from one level only.
      return std::nullopt;
  }
}

// Creates the launch options when absent and returns their entry count.
size_t LaunchOptionCount() {
  std::lock_guard<std::mutex> lock(gSharedMu);
  if (!State().launchOptions) State().launchOptions = host::ValueDictionary();
  return State().launchOptions->size();
}

// Takes gSharedMu itself. The mutex is not recursive, so a caller that already holds it would lock
// itself out; this is why the parsing methods run without the lock and take it once per stored
// key.
void StoreLaunchOption(const std::string& key, host::Value value) {
  std::lock_guard<std::mutex> lock(gSharedMu);
  if (!State().launchOptions) State().launchOptions = host::ValueDictionary();
  State().launchOptions->set(key, std::move(value));
}

std::string StringsFileDescription(const host::ValueDictionary& d) {
  return host::Value(d).description();
}

// Has a guard of its own because RunAfterQueued may run it later on the agent's worker, outside
// the guard of startSession. A failure is only logged, and the session goes on without the
// reporter.
void EnableCrashReporter() {
  OstrelUtil::Guard([] {
    host::ErrorPtr error;
    if (!OstrelCrashReporting::Current().enableCrashReporter(&error)) {
      OstrelUtil::DebugLog("Ostrel: Failed to initialize crash reporter: %s",
                           error ? error->description().c_str() : "(null)");
    }
  });
}

}  // namespace

void Ostrel::SetAgent(std::shared_ptr<OstrelAgent> agent) {
  // Must come before the state is reset, because the tokens live in it. Handlers left registered
  // would go on calling the facade, and a new startSession would add a second set, so that one
  // notification paused or resumed twice.
  for (auto token : State().observers) host::NotificationCenter::Default().RemoveObserver(token);
  std::lock_guard<std::mutex> lock(gSharedMu);
  // Also clears startSessionCalled, so startSession can run again for the new agent.
  State() = FacadeState();
  CurrentAgent() = agent ? std::move(agent) : std::make_shared<SessionRecorder>();
}

std::shared_ptr<OstrelAgent> Ostrel::Agent() {
  return CurrentAgent();
}

bool Ostrel::WaitForPendingWork(double seconds) {
  // Starts as true, so if the guard swallows a failure of the wait the caller is told that the
  // work is done. StopWorker does the same with its own result.
  bool done = true;
  OstrelUtil::Guard([&] { done = CurrentAgent()->WaitUntilIdle(seconds); });
  return done;
}

bool Ostrel::StopWorker(double deadlineMs) {
  bool ended = true;
  OstrelUtil::Guard([&] { ended = CurrentAgent()->Stop(deadlineMs); });
  return ended;
}

std::string Ostrel::BundleVersion() {
  host::Value info;
  // A result that tests true is an error from the reader. A file that can't be read and one whose
  // root is not a dictionary both give an empty version.
  if (host::PropertyList::ReadFromFile(host::Paths::Current().bundleFile("Info.plist"), info) ||
      !info.isDictionary()) {
    return {};
  }
  return info["CFBundleVersion"].stringValue();
}

void Ostrel::startSession(const std::string& key) {
  OstrelUtil::Guard([&] {
    {
      std::lock_guard<std::mutex> lock(gClassLock);
      if (State().startSessionCalled) {
        OstrelUtil::AlwaysLog(
            "Ostrel: startSession has been called already. It should only be called once. Returning.");
        // Leaves only the lambda; the lock is released on the way out and nothing after it in the
        // guard runs.
        return;
      }
      OstrelUtil::DebugLog("Ostrel: startSession called for the first time");
      // Set before the gate is asked, so a start that the gate turns away still uses up the single
      // call.
      State().startSessionCalled = true;
    }
    if (!Gate("Ostrel: startSession disabled.")) return;
    OstrelUtil::DebugLog("Ostrel: Start session called with apiKey[%s]", OstrelUtil::Mask(key).c_str());
    OstrelUtil::AlwaysLog("Ostrel: Starting session on Agent Version [%s] ", getOstrelAgentVersion().c_str());
    std::string trimmed;
    // Drops every blank, inside the key as well as at its ends: "AB CD " becomes "ABCD". Tabs and
    // line breaks stay.
    for (char c : key)
      if (c != ' ') trimmed += c;
    State().apiKey = trimmed;
    OstrelUtil::DebugLog("Ostrel: Trim white space and use apiKey[%s]", OstrelUtil::Mask(trimmed).c_str());
    auto& center = host::NotificationCenter::Default();
    State().observers.push_back(center.AddObserver(kApplicationWillTerminate, nullptr,
                                                   [](const host::Notification&) { endSession(); }));
    State().observers.push_back(
        center.AddObserver(kApplicationWillResignActive, nullptr, [](const host::Notification&) {
          // The flag changes before the pause is forwarded, so whatever the pause sets off already
          // finds the application inactive. The handler for becoming active keeps the same order.
          OstrelUtil::SetAppActive(false);
          pauseSession();
        }));
    State().observers.push_back(
        center.AddObserver(kApplicationDidBecomeActive, nullptr, [](const host::Notification&) {
          OstrelUtil::SetAppActive(true);
          resumeSession();
        }));
    CurrentAgent()->StartServices(trimmed);
    // The crash reporter starts once the new session has taken the crash log an earlier run left
    // (or left it waiting): a crash of this run never writes over a log not yet kept elsewhere.
    std::function<void()> enableCrashReporter;
    // Read once, here. The facade has no other place that starts the reporter, so for this to
    // happen crash reporting must be turned on before startSession.
    if (State().crashReporting) enableCrashReporter = EnableCrashReporter;
    CreateAndSendSession(std::move(enableCrashReporter));
    OstrelUtil::DebugLog("Ostrel: Finish starting session with apiKey[%s]",
                         OstrelUtil::Mask(trimmed).c_str());
  });
}

void Ostrel::startSession(const std::string& key, const host::Value& options) {
  // Stored first, because the session opened by startSession may read the launch options from the
  // agent's queue.
  setLaunchOptions(options);
  startSession(key);
}

// Picks out the known launch keys, wrapping most values in a one-element array to match the lists
// parseDictionary stores. If this adds no key, the whole value is parsed generically. Null options
// return before the stored dictionary is even created.
void Ostrel::setLaunchOptions(const host::Value& options) {
  if (options.isNull()) return;
  const size_t count = LaunchOptionCount();
  // launchOptions() can be dereferenced here because LaunchOptionCount has just created the
  // dictionary if it was absent.
  OstrelUtil::DebugLog("OstrelSession: Setting launchOptions [%s], count %d ",
                       StringsFileDescription(*launchOptions()).c_str(), static_cast<int>(count));
  if (options.isDictionary()) {
    const host::ValueDictionary& o = options.asDictionary();
    if (const host::Value* v = o.find("UIApplicationLaunchOptionsURLKey")) {
      StoreLaunchOption("UIApplicationLaunchOptionsURLKey", host::ValueArray{*v});
      OstrelUtil::DebugLog("OstrelSession: Getting launchOptions from UIApplicationLaunchOptionsURLKey[%s] ",
                           StringsFileDescription(*launchOptions()).c_str());
    }
    if (const host::Value* v = o.find("UIApplicationLaunchOptionsSourceApplicationKey")) {
      StoreLaunchOption("UIApplicationLaunchOptionsSourceApplicationKey", host::ValueArray{*v});
      OstrelUtil::DebugLog(
          "OstrelSession: Getting launchOptions from UIApplicationLaunchOptionsSourceApplicationKey[%s] ",
          StringsFileDescription(*launchOptions()).c_str());
    }
    // Stored under a different name, with "Flag" added to the key; the location key below is
    // treated alike.
    if (const host::Value* v = o.find("UIApplicationLaunchOptionsRemoteNotificationKey"))
      StoreLaunchOption("UIApplicationLaunchOptionsRemoteNotificationKeyFlag", host::ValueArray{*v});
    if (const host::Value* v = o.find("UIApplicationLaunchOptionsLocationKey"))
      StoreLaunchOption("UIApplicationLaunchOptionsLocationKeyFlag", host::ValueArray{*v});
    // Stored as it came, without the wrapping array.
    if (const host::Value* v = o.find("UIApplicationLaunchOptionsNewsstandDownloadsKey"))
      StoreLaunchOption("UIApplicationLaunchOptionsNewsstandDownloadsKey", *v);
    // The annotation's own entries are merged in under their own keys; the annotation key itself
    // is not stored by this step.
    if (const host::Value* v = o.find("UIApplicationLaunchOptionsAnnotationKey")) parsePropertyList(*v);
  }
  // An unchanged count means that no new key was added above. For example, {"src": "mail"} holds
  // no known key, so with 0 entries before and 0 after it is parsed here and "src" is stored as
  // ["mail"].
  if (LaunchOptionCount() == count) parsePropertyList(options);
}

// Accepts a dictionary or an array of dictionaries. Other array items, and other kinds of value,
// are passed over without a message.
void Ostrel::parsePropertyList(const host::Value& list) {
  if (list.isDictionary()) {
    parseDictionary(list.asDictionary());
  } else if (list.isArray()) {
    for (const auto& item : list.asArray())
      if (item.isDictionary()) parseDictionary(item.asDictionary());
  }
}

// Turns each value into a list of texts, a single value becoming a list of one. {"a": "x", "b":
// ["y", {"c": "z"}]} stores "a" as ["x"] and "b" as ["y"], the inner dictionary being skipped.
void Ostrel::parseDictionary(const host::ValueDictionary& dictionary) {
  for (const auto& [key, value] : dictionary) {
    host::ValueArray texts;
    if (value.isArray()) {
      for (const auto& item : value.asArray())
        if (auto text = LaunchText(item)) texts.emplace_back(*text);
    } else if (auto text = LaunchText(value)) {
      texts.emplace_back(*text);
    }
    // A key with no usable text is not stored, so an entry already held under that key stays as it
    // was.
    if (texts.empty()) continue;
    StoreLaunchOption(key, texts);
  }
}

// Returns a copy made under the lock, so the agent's queue can go on reading it while the main
// thread stores more options.
std::optional<host::ValueDictionary> Ostrel::launchOptions() {
  std::lock_guard<std::mutex> lock(gSharedMu);
  return State().launchOptions;
}

std::string Ostrel::getOstrelAgentVersion() {
  return OstrelSession::getAgentVersion();
}

void Ostrel::setDebugLogEnabled(bool enabled) {
  OstrelUtil::setDebugLogEnabled(enabled);
}

void Ostrel::setAppVersion(const std::string& version) {
  if (!Gate("Ostrel: setAppVersion disabled.")) return;
  OstrelUtil::Guard([&] {
    // The version is accepted only while there is no session. It is not among the settings that
    // CreateAndSendSession passes on, so agent code has to fetch it through appVersion().
    if (Handle() != nullptr) {
      OstrelUtil::AlwaysLog("Ostrel: Please call setAppVersion before startSession.");
      return;
    }
    OstrelUtil::DebugLog("Ostrel: setAppVersion[%s]", version.c_str());
    std::lock_guard<std::mutex> lock(gSharedMu);
    State().appVersion = version;
  });
}

std::optional<std::string> Ostrel::appVersion() {
  std::lock_guard<std::mutex> lock(gSharedMu);
  return State().appVersion;
}

void Ostrel::setSessionContinueSeconds(int32_t seconds) {
  if (!Gate("Ostrel: setSessionContinueSeconds disabled.")) return;
  State().continueSeconds = seconds;
}

void Ostrel::setMaxSessionsSaved(int32_t count) {
  if (!Gate("Ostrel: setMaxSessionsSaved disabled.")) return;
  OstrelSession::setMaxSessions(count);
}

void Ostrel::createAndSendSession() {
  CreateAndSendSession({});
}

// Opens a session and brings it up to date. The order matters: the setup comes first so that the
// setters reach the new session, and the request to send comes last so that it follows all the
// settings.
void Ostrel::CreateAndSendSession(std::function<void()> afterSetup) {
  if (!Gate("Ostrel: createAndSendSession disabled.")) return;
  OstrelUtil::Guard([&] {
    FacadeState& s = State();
    CurrentAgent()->SetupCurrentSession(s.apiKey.value_or(""));
    if (afterSetup) CurrentAgent()->RunAfterQueued(std::move(afterSetup));
    // The setters write the same value back into the state and forward it, so a kept setting takes
    // the same path whether the application or a new session asks for it.
    setSessionReportsOnCloseEnabled(s.reportsOnClose);
    setSessionReportsOnPauseEnabled(s.reportsOnPause);
    setEventLoggingEnabled(s.eventLogging);
    setCrashReportingEnabled(s.crashReporting);
    setAge(s.age);
    if (s.userID) setUserID(*s.userID);
    if (s.gender) setGender(*s.gender);
    if (IOstrelSession* handle = Handle()) handle->sendSessionsToServerForCreateSession();
  });
}

// The position is not kept in the state, so a session opened later does not get it from the
// facade.
void Ostrel::setLatitude(double latitude, double longitude, float h, float v) {
  if (!Gate("Ostrel: setLatitude:longitude:horizontalAccuracy:verticalAccuracy disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->setLatitude(latitude, longitude, h, v);
  });
}

void Ostrel::endSession() {
  if (!Gate("Ostrel: endSession disabled.")) return;
  OstrelUtil::Guard([] {
    if (IOstrelSession* handle = Handle()) handle->endSession();
  });
}

void Ostrel::pauseSession() {
  if (!Gate("Ostrel: pauseSession disabled.")) return;
  OstrelUtil::Guard([] {
    // Noted even without a session, and taken at the call itself, so a delay in the agent's queue
    // does not shorten the measured pause.
    State().pauseDate = OstrelUtil::Now();
    if (IOstrelSession* handle = Handle()) handle->pauseSession();
  });
}

// Chooses between going on with the old session and opening a new one by the length of the pause.
void Ostrel::resumeSession() {
  if (!Gate("Ostrel: resumeSession disabled.")) return;
  OstrelUtil::Guard([] {
    int64_t interval = OstrelProtocolData::timeIntervalFrom(State().pauseDate, OstrelUtil::Now());
    IOstrelSession* handle = Handle();
    // The interval is compared in milliseconds. With the default of 10 seconds the limit is 10000:
    // a pause of 10000 ms resumes the session and one of 10001 ms opens a new one. Widening before
    // the multiplication matters from 2147484 seconds up, where the product no longer fits 32
    // bits.
    if (interval > static_cast<int64_t>(State().continueSeconds) * 1000) {
      createAndSendSession();
      // Asked for after the new session, since an agent restarts its numbering behind the work it
      // was given before. Events of the old session that are still queued keep their running
      // numbers.
      CurrentAgent()->RestartNumbering();
    } else if (handle != nullptr) {
      handle->resumeSession();
    }
  });
}

void Ostrel::logEvent(const std::string& name) {
  if (!Gate("Ostrel: logEvent disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->recordEvent(name, {}, false);
  });
}

void Ostrel::logEvent(const std::string& name, const host::ValueDictionary& parameters) {
  if (!Gate("Ostrel: logEvent:withParameters disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->recordEvent(name, parameters, false);
  });
}

void Ostrel::logEvent(const std::string& name, bool timed) {
  if (!Gate("Ostrel: logEvent:timed disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->recordEvent(name, {}, timed);
  });
}

void Ostrel::logEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) {
  if (!Gate("Ostrel: logEvent:withParameters:timed disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->recordEvent(name, parameters, timed);
  });
}

void Ostrel::endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) {
  if (!Gate("Ostrel: endTimedEvent disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->endTimedEvent(name, parameters);
  });
}

namespace {
// Gives empty bytes when crash reporting is off or the report fails, so logError still records the
// error, only without a report.
host::Bytes LiveReport() {
  if (!State().crashReporting) return {};
  host::ErrorPtr error;
  auto report = OstrelCrashReporting::Current().generateLiveReport(&error);
  if (!report) {
    OstrelUtil::DebugLog("OstrelSession: Failed to generate crash report: %s",
                         error ? error->description().c_str() : "(null)");
    return {};
  }
  return *report;
}
}  // namespace

void Ostrel::logError(const std::string& errorId, const std::string& message,
                      const OstrelException* exception) {
  if (!Gate("Ostrel: logError:message:exception disabled.")) return;
  OstrelUtil::Guard([&] {
    // Made on the calling thread before the error is forwarded, so it shows the program at the
    // time of the error and not when a queue gets round to it.
    host::Bytes live = LiveReport();
    std::optional<OstrelException> copy;
    // Copied because the pointer belongs to the caller and null is allowed; null is forwarded as
    // an absent exception.
    if (exception != nullptr) copy = *exception;
    if (IOstrelSession* handle = Handle()) handle->recordError(errorId, message, copy, live);
  });
}

void Ostrel::logError(const std::string& errorId, const std::string& message, const host::ErrorPtr& error) {
  if (!Gate("Ostrel: logError:message:error disabled.")) return;
  OstrelUtil::Guard([&] {
    host::Bytes live = LiveReport();
    if (IOstrelSession* handle = Handle()) handle->recordError(errorId, message, error, live);
  });
}

void Ostrel::logAllPageViews(OstrelPageController* target) {
  if (!Gate("Ostrel: logAllPageViews disabled.")) return;
  OstrelUtil::Guard([&] { OstrelPageViewDelegate::createDelegateOnTarget(target); });
}

void Ostrel::logPageView() {
  if (!Gate("Ostrel: logPageView disabled.")) return;
  OstrelUtil::Guard([] {
    if (IOstrelSession* handle = Handle()) handle->maybeIncrementPageView();
  });
}

void Ostrel::setUserID(const std::string& userID) {
  if (!Gate("Ostrel: setUserID disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->setUserID(userID);
    OstrelUtil::DebugLog("Ostrel: setUserID[%s]", OstrelUtil::Mask(userID).c_str());
    // Kept whether or not a session exists, so an ID set before startSession reaches the first
    // session. When CreateAndSendSession plays it back, the argument refers to this very string
    // and the assignment leaves it unchanged.
    State().userID = userID;
  });
}

void Ostrel::setEventLoggingEnabled(bool enabled) {
  if (!Gate("Ostrel: setEventLoggingEnabled disabled.")) return;
  OstrelUtil::Guard([&] {
    // Stored before it is forwarded, so the setting is kept for the next session even if the
    // current one fails on it.
    State().eventLogging = enabled;
    if (IOstrelSession* handle = Handle()) handle->setEventLoggingEnabled(enabled);
  });
}

void Ostrel::setSavedResponseURL(const std::string& url) {
  if (!Gate("Ostrel: setSavedResponseURL disabled.")) return;
  OstrelUtil::Guard([&] {
    std::lock_guard<std::mutex> lock(gSharedMu);
    State().savedResponseURL = url;
  });
}

std::optional<std::string> Ostrel::savedResponseURL() {
  std::lock_guard<std::mutex> lock(gSharedMu);
  return State().savedResponseURL;
}

// Does not ask the gate, so the address is set whatever the usage setting says.
void Ostrel::setServerURL(const std::string& url) {
  OstrelUtil::Guard([&] { OstrelNetworkUtil::setServerURL(url); });
}

void Ostrel::setSecureTransportEnabled(bool enabled) {
  if (!Gate("Ostrel: setSecureTransportEnabled disabled.")) return;
  OstrelUtil::Guard([&] { OstrelNetworkUtil::setSecureTransportEnabled(enabled); });
}

void Ostrel::setCrashReportingEnabled(bool enabled) {
  if (!Gate("Ostrel: setCrashReportingEnabled disabled.")) return;
  State().crashReporting = enabled;
  if (IOstrelSession* handle = Handle()) handle->setCrashReportingEnabled(enabled);
}

void Ostrel::setSessionReportsOnCloseEnabled(bool enabled) {
  if (!Gate("Ostrel: setSessionReportsOnCloseEnabled disabled.")) return;
  OstrelUtil::Guard([&] {
    State().reportsOnClose = enabled;
    if (IOstrelSession* handle = Handle()) handle->setSessionReportsOnCloseEnabled(enabled);
  });
}

void Ostrel::setSessionReportsOnPauseEnabled(bool enabled) {
  if (!Gate("Ostrel: setSessionReportsOnPauseEnabled disabled.")) return;
  OstrelUtil::Guard([&] {
    State().reportsOnPause = enabled;
    if (IOstrelSession* handle = Handle()) handle->setSessionReportsOnPauseEnabled(enabled);
  });
}

void Ostrel::setGender(const std::string& gender) {
  if (!Gate("Ostrel: setGender disabled.")) return;
  OstrelUtil::Guard([&] {
    if (IOstrelSession* handle = Handle()) handle->setGenderAsString(gender);
    OstrelUtil::DebugLog("Ostrel: setGender[%s]", OstrelUtil::Mask(gender).c_str());
    State().gender = gender;
  });
}

void Ostrel::setAge(int32_t age) {
  if (!Gate("Ostrel: setAge disabled.")) return;
  OstrelUtil::Guard([&] {
    State().age = age;
    if (IOstrelSession* handle = Handle()) handle->setAgeInYears(age);
  });
}

// Turns the token into plain lowercase hex by writing its description and then taking the brackets
// and blanks out again. Five bytes 1 to 5 give "<01020304 05>" and then "0102030405". An absent
// token changes nothing, while one of zero bytes is forwarded as empty text.
void Ostrel::setPushToken(const std::optional<host::Bytes>& token) {
  if (!token) return;
  // The token's description: hex digits in angle brackets, a blank after every four bytes.
  static const char* hex = "0123456789abcdef";
  std::string description = "<";
  for (size_t i = 0; i < token->size(); ++i) {
    if (i > 0 && i % 4 == 0) description += ' ';
    // The high four bits come first, so each byte gives exactly two digits and the byte 10 is
    // written "0a".
    description += hex[(*token)[i] >> 4];
    description += hex[(*token)[i] & 15];
  }
  description += ">";
  std::string text;
  for (char c : description)
    if (c != '<' && c != '>' && c != ' ') text += c;
  if (IOstrelSession* handle = Handle()) handle->setPushToken(text);
  OstrelUtil::DebugLog("Ostrel: setPushToken[%s]", OstrelUtil::Mask(text).c_str());
  State().pushToken = text;
}

void Ostrel::setShowErrorInLogEnabled(bool enabled) {
  if (!Gate("Ostrel: setShowErrorInLogEnabled disabled.")) return;
  OstrelUtil::setShowErrorInLogEnabled(enabled);
}
