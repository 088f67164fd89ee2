// FBController: posts through the system's share sheet.
#include "modules/FBController.h"

#include <cjson/cJSON.h>

#include <exception>
#include <memory>
#include <optional>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/net/HttpClient.h"
#include "host/net/HttpsEndpoint.h"
#include "host/services/SystemAccountStore.h"
#include "host/ui/ShareSheet.h"
#include "modules/FBLibrary.h"
#include "modules/SheetImage.h"

using host::ui::ComposeSheet;
using host::ui::ShareResult;
using host::ui::ShareService;
using host::ui::ShareSheets;
using host::ui::SheetKind;
using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;

namespace {

// Two separate paths share the singleton. Posting goes straight to a share sheet, and its result
// callback reports to FBLibrary. Reading the user's names is asynchronous: the account store
// answers, the work moves to the main loop, a "/me" request goes out, and StoreMeReply writes the
// parsed names to the user defaults. The getters, Login and the account-change handler work on
// those defaults, so the names outlive the instance, and an accessor called before the reply has
// arrived finds nothing.
constexpr const char* kTag = "modules";
FBController* gInstance = nullptr;
constexpr size_t kMaxMeBytes = 64 * 1024;
constexpr double kMeTimeoutSeconds = 30.0;
// The most the profile reply may hold: one small JSON object.
constexpr uint64_t kMeMaxBytes = 64 * 1024;

// The same built-in value the social client registers for the setting.
constexpr const char* kBuiltInGraphBaseUrl = "https://graph.socialnetwork.example";
// The initialiser is run for its side effect, registering the setting's default during static
// initialisation; the bool is otherwise unused, which is why getUserInfo mentions it with a void
// cast.
const bool kDefaults =
    host::Settings::DefineDefault(FBController::kGraphBaseUrlSetting, kBuiltInGraphBaseUrl);

// A missing member and one of another type, such as a number or null, both give nothing:
// cJSON_IsString answers false for a null item. The returned string is a copy, so it stays valid
// after the tree is deleted.
std::optional<std::string> StringField(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (!cJSON_IsString(item) || item->valuestring == nullptr) return std::nullopt;
  return std::string(item->valuestring);
}

// Stores the names of a "/me" reply; on the main loop.
void StoreMeReply(const host::ErrorPtr& error, const host::net::HttpResponse& response,
                  const host::Bytes& body) {
  host::Log::Infof(kTag, "DONE");
  // Only 200 to 299 counts as success. A body of exactly 65536 bytes passes, one of 65537 does
  // not.
  if (error || response.status < 200 || response.status >= 300 || body.size() > kMaxMeBytes) {
    host::Log::Warningf(kTag, "user information not read (%s)",
                        error ? error->localizedDescription().c_str() : "bad reply");
    return;
  }
  const std::optional<FBController::MeReply> me = FBController::ParseMeReply(body);
  if (!me) {
    host::Log::Warningf(kTag, "user information not read (not a JSON object)");
    return;
  }
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  // Each name is written only when the reply has it, so a reply with just "first_name" replaces
  // that name and keeps the last name stored earlier.
  if (me->lastName) defaults.setObject(host::Value(*me->lastName), FBController::kLastNameKey);
  if (me->firstName) defaults.setObject(host::Value(*me->firstName), FBController::kFirstNameKey);
  defaults.synchronize();
  host::Log::Infof(kTag, "Connected FB Username Is: %s", me->name.c_str());
}

}  // namespace

// Repeats the size check because it is public and can be called without StoreMeReply. "{}" gives a
// reply with an empty name and neither optional set, while "[]" parses but gives nothing. Fields
// are copied out before the tree is deleted, and the delete runs for objects and non-objects
// alike.
std::optional<FBController::MeReply> FBController::ParseMeReply(const host::Bytes& body) {
  if (body.size() > kMaxMeBytes) return std::nullopt;
  // The body is raw bytes with no terminating zero, so its length has to be passed to the parser.
  cJSON* root = cJSON_ParseWithLength(reinterpret_cast<const char*>(body.data()), body.size());
  if (root == nullptr) return std::nullopt;
  std::optional<MeReply> reply;
  if (cJSON_IsObject(root)) {
    reply.emplace();
    reply->name = StringField(root, "name").value_or("");
    reply->firstName = StringField(root, "first_name");
    reply->lastName = StringField(root, "last_name");
  }
  cJSON_Delete(root);
  return reply;
}

// The callbacks below capture no pointer to this object, so a reply arriving after
// ResetInstanceForTesting still stores its names without touching the deleted instance.
void FBController::getUserInfo() {
  if (!ShareSheets::Default().HasSheet(SheetKind::kShareSheet)) return;
  using host::services::SystemAccountStore;
  std::shared_ptr<SystemAccountStore> store = SystemAccountStore::Current();
  host::ValueDictionary options;
  options.set(SystemAccountStore::kAppIdOption, host::Value(m_sAppID));
  options.set(SystemAccountStore::kPermissionsOption,
              host::Value(host::ValueArray{host::Value("email"), host::Value("user_location"),
                                           host::Value("user_birthday")}));
  // The callback holds the store weakly, so a pending request does not itself keep the store
  // alive.
  std::weak_ptr<SystemAccountStore> weakStore = store;
  // The store answers on its own thread; everything after it runs on the main loop.
  store->RequestAccess(
      SystemAccountStore::kSocialNetworkAccountType, options,
      [weakStore](bool granted, const host::ErrorPtr& error) {
        host::RunLoop::Main().Post([weakStore, granted, error] {
          auto store = weakStore.lock();
          std::vector<host::services::SystemAccount> accounts;
          if (store && granted) accounts = store->Accounts(SystemAccountStore::kSocialNetworkAccountType);
          // Refused access, a store that is gone and a granted request without accounts all end
          // here, leaving the stored names untouched.
          if (accounts.empty()) {
            host::Log::Infof(kTag, "NOT GRANTED");
            host::Log::Infof(kTag, "[%s]", error ? error->localizedDescription().c_str() : "no account");
            return;
          }
          (void)kDefaults;
          // The account's token goes with the request: over https only, as the social client's.
          std::string base = host::net::HttpsEndpoint(kGraphBaseUrlSetting, kBuiltInGraphBaseUrl, kTag);
          while (!base.empty() && base.back() == '/') base.pop_back();
          // Trailing slashes were stripped from the base, so one ending in "/v1//" gives "/v1/me"
          // and not "/v1///me".
          host::net::HttpRequest request(base + "/me?name=name&first_name=first&last_name=last");
          request.timeoutSeconds = kMeTimeoutSeconds;
          request.maxBodyBytes = kMeMaxBytes;
          // The list is known not to be empty here; with several accounts the last one's token is
          // used.
          request.headers.Set("Authorization", "Bearer " + accounts.back().oauthToken);
          // The token rides on every hop: redirects stay on the service's own origin.
          request.urlRule = host::net::UrlRule::SameOrigin(request.url);
          // Once this lambda returns, the holder is the client's only owner, and the completion
          // callback carries the holder. That keeps the client alive during the transfer. The
          // extra shared_ptr level lets the callback release the client through its const capture.
          auto client = std::make_shared<host::net::HttpClient>(host::RunLoop::Main());
          auto holder = std::make_shared<std::shared_ptr<host::net::HttpClient>>(client);
          client->Start(std::move(request),
                        [holder](const host::ErrorPtr& e, const host::net::HttpResponse& response,
                                 const host::Bytes& body) {
                          // The client must not be destroyed inside its own callback.
                          host::RunLoop::Main().Post([holder] { holder->reset(); });
                          StoreMeReply(e, response, body);
                        });
        });
      });
}

// Only the first name is checked, so a stored first name with no last name starts no request here;
// getLastName does that.
void FBController::Login() {
  if (!host::UserDefaults::Standard().stringForKey(kFirstNameKey)) getUserInfo();
}

// The names are stored from a task posted to the main loop, so a caller on that loop normally gets
// "" first and the name on a later call. Each call made while the name is missing asks again.
std::string FBController::getFirstName() {
  if (auto name = host::UserDefaults::Standard().stringForKey(kFirstNameKey)) return *name;
  getUserInfo();
  return host::UserDefaults::Standard().stringForKey(kFirstNameKey).value_or("");
}

std::string FBController::getLastName() {
  if (auto name = host::UserDefaults::Standard().stringForKey(kLastNameKey)) return *name;
  getUserInfo();
  return host::UserDefaults::Standard().stringForKey(kLastNameKey).value_or("");
}

// The names may belong to an account that is gone. With the first name removed, the next Login
// asks afresh.
void FBController::receivedAccountStoreChangedNotification() {
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  defaults.removeObjectForKey(kFirstNameKey);
  defaults.removeObjectForKey(kLastNameKey);
  defaults.synchronize();
}

FBController* FBController::GetInstance() {
  if (gInstance == nullptr) gInstance = new FBController();
  return gInstance;
}

// Pointers from earlier GetInstance calls dangle after this; the next call makes an instance with
// an empty application id.
void FBController::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

bool FBController::canPostStatus() const {
  return ShareSheets::Default().IsAvailable(SheetKind::kShareSheet, ShareService::kSocialNetwork);
}

void FBController::SendInviteWithMessage(char const* /*message*/, bool /*friendsUsing*/) {
  host::Log::Infof(kTag, "SendInviteWithMessage not available in IOS6.0 SDK");
}

// True means the sheet was handed over for presentation, not that anything was posted; the outcome
// comes later through the callback. Unlike canPostStatus, this does not require an account to be
// set up.
bool FBController::PostMessageWithName(char const* name, char const* link, char const* imageLink,
                                       char const* /*description*/, const FBActionLinks& /*actionLinks*/) {
  if (!ShareSheets::Default().HasSheet(SheetKind::kShareSheet)) return false;
  auto sheet = std::make_shared<ComposeSheet>(SheetKind::kShareSheet, ShareService::kSocialNetwork);
  // The sheet shows the name only; description and action links are not used.
  sheetimage::FillAndPresent(sheet, name, link, imageLink, [](ShareResult result) {
    // Any result other than kDone is reported as a cancelled login.
    if (result == ShareResult::kDone) {
      FBLibrary::dialogCompleted(true, nullptr);
    } else {
      FBLibrary::didNotLogin(true);
    }
  });
  return true;
}
