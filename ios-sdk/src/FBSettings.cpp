// FBSettings: behaviours, client token, endpoints and the install ping.
#include "ios-sdk/src/FBSettings.h"

#include <mutex>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/net/HttpsEndpoint.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Registers the built-in endpoint values as defaults while static objects are initialised, so the
// getters below have a value to read when nothing else has set the key. The calls are joined with
// &&, so one that returned false would skip those after it.
const bool kDefaults =
    host::Settings::DefineDefault(kFBGraphBaseURLSetting, "https://graph.socialnetwork.example") &&
    host::Settings::DefineDefault(kFBRestBaseURLSetting, "https://api.socialnetwork.example/method/") &&
    host::Settings::DefineDefault(kFBDialogBaseURLSetting, "https://m.socialnetwork.example/dialog/") &&
    host::Settings::DefineDefault(kFBCDNSuffix1Setting, "socialcdn.example") &&
    host::Settings::DefineDefault(kFBCDNSuffix2Setting, "socialcdn-media.example");

// The mutex guards every field here. An empty behaviors optional means nothing has been chosen
// yet, which differs from a chosen set with no entries. The two flags together gate
// autoPublishInstall: the first permits the automatic ping, the second records that its timer was
// already scheduled.
struct SettingsState {
  std::mutex mutex;
  std::optional<std::set<std::string>> behaviors;
  std::optional<std::string> clientToken;
  bool shouldAutoPublishInstall = true;
  bool autoPublishFired = false;
};

// The object is created on first use and never deleted, so code that runs during static
// destruction can still lock the mutex.
SettingsState& State() {
  static SettingsState* state = new SettingsState();
  return *state;
}

// Lets autoPublishInstall schedule again after a failed attempt, provided shouldAutoPublishInstall
// is also true at that time. It takes the mutex itself, so it must not be called with the lock
// held.
void ResetAutoPublishGuard() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().autoPublishFired = false;
}

}  // namespace

std::set<std::string> FBSettings::loggingBehavior() {
  (void)kDefaults;
  std::lock_guard<std::mutex> lock(State().mutex);
  // The default is stored, not just returned, so later reads see the same set. A set passed in
  // empty stays empty and switches every behaviour off; only an unset optional brings the default
  // back.
  if (!State().behaviors) State().behaviors = std::set<std::string>{FBLoggingBehaviorDeveloperErrors};
  return *State().behaviors;
}

void FBSettings::setLoggingBehavior(std::optional<std::set<std::string>> behavior) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().behaviors = std::move(behavior);
}

// Works on the copy that loggingBehavior returns, so the lock is already released during the
// lookup. Calling this with the mutex held would deadlock, as the mutex is not recursive.
bool FBSettings::isBehaviorEnabled(const std::string& behavior) {
  return loggingBehavior().count(behavior) != 0;
}

std::optional<std::string> FBSettings::clientToken() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().clientToken;
}

void FBSettings::setClientToken(std::optional<std::string> token) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().clientToken = std::move(token);
}

bool FBSettings::shouldAutoPublishInstall() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().shouldAutoPublishInstall;
}

void FBSettings::setShouldAutoPublishInstall(bool value) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().shouldAutoPublishInstall = value;
}

namespace {
// Tokens travel in these URLs, so only https endpoints are used; anything else falls back to
// the built-in endpoint (logged).
std::string SecureEndpoint(const char* key, const char* fallback) {
  return host::net::HttpsEndpoint(key, fallback, kFBLogTag);
}
}  // namespace

// The fallback literal repeats the default registered for this key in kDefaults, as in the two
// getters below. Change both places together, or a rejected setting would lead to a different host
// than an unset one.
std::string FBSettings::graphBaseURL() {
  return SecureEndpoint(kFBGraphBaseURLSetting, "https://graph.socialnetwork.example");
}
std::string FBSettings::restBaseURL() {
  return SecureEndpoint(kFBRestBaseURLSetting, "https://api.socialnetwork.example/method/");
}
std::string FBSettings::dialogBaseURL() {
  return SecureEndpoint(kFBDialogBaseURLSetting, "https://m.socialnetwork.example/dialog/");
}
// A suffix is part of a host name and not a URL, so it is read directly and does not go through
// SecureEndpoint.
std::string FBSettings::cdnHostSuffix1() {
  return host::Settings::Current().Get(kFBCDNSuffix1Setting);
}
std::string FBSettings::cdnHostSuffix2() {
  return host::Settings::Current().Get(kFBCDNSuffix2Setting);
}

// Gives one record per application: id "123" yields "com.facebook.sdk:lastAttributionPing123".
// Changing the prefix would hide existing records, and installs already reported would be sent
// again.
std::string FBSettings::lastAttributionPingKey(const std::string& appID) {
  return "com.facebook.sdk:lastAttributionPing" + appID;
}

std::string FBSettings::lastInstallResponseKey(const std::string& appID) {
  return "com.facebook.sdk:lastInstallResponse" + appID;
}

void FBSettings::autoPublishInstall(const std::optional<std::string>& appID) {
  {
    // Test and set happen under one lock, so two callers cannot both schedule a timer. The block
    // ends before the run loop is called, which keeps the mutex free for publishInstall, whose
    // setter locks it again.
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().shouldAutoPublishInstall || State().autoPublishFired) return;
    State().autoPublishFired = true;
  }
  host::RunLoop::Main().AddTimer(100.0, [appID] { publishInstall(appID); });
}

void FBSettings::publishInstall(const std::optional<std::string>& appID) {
  publishInstall(appID, nullptr);
}

// Works in stages, each of which may end with an answer: find the id, look for an earlier ping in
// the user defaults, collect the identifiers, fetch the application settings, then post the event.
// The ping date is written only at the end or when the application has insights turned off, so
// other failures leave a later call free to try again.
void FBSettings::publishInstall(const std::optional<std::string>& appIDIn, InstallHandler handler) {
  // The handler is called exactly once, whatever happens (also when a step raises).
  auto answered = std::make_shared<bool>(false);
  auto answer = [handler, answered](const FBGraphValue& reply, const host::ErrorPtr& error) {
    // The flag is shared by all copies of this lambda and is set before the handler runs. If the
    // handler itself throws, the catch block that follows calls answer again and that call does
    // nothing.
    if (*answered) return;
    *answered = true;
    if (handler) handler(reply, error);
  };
  auto codeTen = [](const std::string& text, std::shared_ptr<const host::Error> inner = nullptr) {
    return FBMakeError(FBErrorPublishInstallResponse, {{host::Error::kDescriptionKey, host::Value(text)}},
                       std::move(inner));
  };
  try {
    // The default id replaces only a missing argument. An empty string counts as supplied, so it
    // is not replaced and ends in the error below.
    std::optional<std::string> appID = appIDIn ? appIDIn : FBSession::defaultAppID();
    if (!appID || appID->empty()) {
      answer({},
             codeTen(
                 "A valid App ID was not supplied or detected.  Please call with a valid App ID or configure "
                 "the app correctly to include FB App ID."));
      return;
    }
    // A direct call also turns the automatic ping off, so the two do not both report the install.
    setShouldAutoPublishInstall(false);
    if (FBUtility::userDefaultsCannotBeReadNow()) {
      // Whether the install was reported before is not known this run; a second report is not sent.
      answer({},
             codeTen("The record of an earlier install ping cannot be read now; no ping is sent this run."));
      return;
    }
    host::UserDefaults& defaults = host::UserDefaults::Standard();
    const host::Value lastPing = defaults.objectForKey(lastAttributionPingKey(*appID));
    const host::Value lastResponse = defaults.objectForKey(lastInstallResponseKey(*appID));
    const std::optional<std::string> attribution = FBUtility::attributionID();
    const std::optional<std::string> advertiser = FBUtility::advertiserID();
    // An earlier ping is a success, not an error: the saved reply is handed back, or an empty one
    // if none was saved, and nothing is sent.
    if (!lastPing.isNull()) {
      answer(lastResponse.isNull() ? FBGraphValue() : FBGraphObject::graphObjectWrappingObject(lastResponse),
             nullptr);
      return;
    }
    if (!attribution && !advertiser) {
      answer({},
             codeTen(
                 "A valid attribution ID or advertiser ID was not found.  Publishing install when neither of "
                 "them is present is a no-op."));
      return;
    }
    const std::string id = *appID;
    FBUtility::fetchAppSettings(id, [answer, codeTen, id, attribution, advertiser](
                                        const FBFetchedAppSettingsPtr& settings,
                                        const host::ErrorPtr& error) {
      // This lambda can run after publishInstall has returned, when the outer try no longer covers
      // it, so it needs its own. The same holds for the completion handler further down.
      try {
        if (error || !settings) {
          ResetAutoPublishGuard();
          answer({}, codeTen("The application settings could not be fetched.", error));
          return;
        }
        host::UserDefaults& defaults = host::UserDefaults::Standard();
        // Recording the date here stops further settings fetches for this id. The first call gets
        // the error below; the next finds the date but no saved response, and so answers with an
        // empty reply and no error.
        if (!settings->supportsAttribution()) {
          defaults.setObject(host::Value::Date(FBUtility::now()), lastAttributionPingKey(id));
          defaults.removeObjectForKey(lastInstallResponseKey(id));
          defaults.synchronize();
          answer({},
                 codeTen("The application has not enabled install insights.  To enable them, turn on install "
                         "insights in the application's settings on the social network's developer site."));
          return;
        }
        FBGraphObjectPtr ping = FBGraphObject::graphObject();
        ping->setObject(host::Value("MOBILE_APP_INSTALL"), "event");
        // At least one of the two identifiers is present, because the check before the fetch
        // returned when both were missing.
        if (attribution) ping->setObject(host::Value(*attribution), "attribution");
        if (advertiser) ping->setObject(host::Value(*advertiser), "advertiser_id");
        FBRequestPtr request = FBRequest::initForPostWithSession(nullptr, id + "/activities", ping);
        request->startWithCompletionHandler([answer, codeTen, id](const FBRequestConnectionPtr&,
                                                                  const FBGraphValue& result,
                                                                  const host::ErrorPtr& error) {
          try {
            if (error) {
              ResetAutoPublishGuard();
              // The request's own error is passed on unchanged, whereas a settings failure is
              // wrapped by codeTen. No date has been written, so the install still counts as
              // unreported.
              answer({}, error);
              return;
            }
            host::UserDefaults& defaults = host::UserDefaults::Standard();
            defaults.setObject(host::Value::Date(FBUtility::now()), lastAttributionPingKey(id));
            const host::Value reply = result.toValue();
            if (!reply.isNull()) defaults.setObject(reply, lastInstallResponseKey(id));
            defaults.synchronize();
            answer(result, nullptr);
          } catch (const std::exception& e) {
            host::Log::Errorf(kFBLogTag, "Failure after install publish: %s", e.what());
            answer({}, codeTen(std::string("Failure after install publish: ") + e.what()));
          }
        });
      } catch (const std::exception& e) {
        host::Log::Errorf(kFBLogTag, "Failure during install publish: %s", e.what());
        answer({}, codeTen(std::string("Failure during install publish: ") + e.what()));
      }
    });
  } catch (const std::exception& e) {
    host::Log::Errorf(kFBLogTag, "Failure before/during install ping: %s", e.what());
    answer({}, codeTen(std::string("Failure before/during install ping: ") + e.what()));
  }
}

// Resets only the values in memory. Ping records in the user defaults remain, so publishInstall
// still treats those ids as reported.
void FBSettings::resetForTesting() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().behaviors.reset();
  State().clientToken.reset();
  State().shouldAutoPublishInstall = true;
  State().autoPublishFired = false;
}

}  // namespace fbsdk
