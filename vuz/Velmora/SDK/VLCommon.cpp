// VLCommon: settings, log form, error table, install identifier, network status, environment.
#include "vuz/Velmora/SDK/VLCommon.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/core/UserDefaults.h"
#include "host/net/Interfaces.h"
#include "host/net/Reachability.h"
#include "host/services/UrlOpener.h"
#include "host/ui/Screen.h"
#include "vuz/Velmora/SDK/VLStringUtil.h"

namespace velmora {
namespace {

// Gathers what the ad client shares: base URLs and the access rules built on them, URL splitting,
// log masking, error objects, the install identifier and the facts about screen and network.
// Settings are read at each call, so a changed setting takes effect with the next one, and
// ApiUrlRule and ContentUrlRule both derive from ApiBaseUrl. VLLog sends its text through
// MaskSecrets, which hides the values RegisterSecret collected before that line. The secrets list
// is guarded by a mutex; the cached identifier and the environment provider are plain globals. The
// defaults here are chained with &&, so each is defined only if the one before it returned true.
const bool kDefaults = host::Settings::DefineDefault(kApiBaseUrlSetting, "https://api.velmora.example") &&
                       host::Settings::DefineDefault(kMediaBaseUrlSetting, "https://media.velmora.example") &&
                       host::Settings::DefineDefault(kAllowPlainHttpSetting, "0") &&
                       host::Settings::DefineDefault(kStoreHostSuffixSetting, "apps.store.example") &&
                       host::Settings::DefineDefault(kWifiInterfaceSetting, "");

std::string BaseUrl(const char* key) {
  (void)kDefaults;
  std::string url = host::Settings::Current().Get(key);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (SchemeOfUrl(url) == "http" && !host::Settings::Current().GetBool(kAllowPlainHttpSetting, false)) {
    // Dropping four characters removes "http" and leaves "://h:8080" to follow the new scheme.
    url = "https" + url.substr(4);
  }
  return url;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string ApiBaseUrl() {
  return BaseUrl(kApiBaseUrlSetting);
}

namespace {
// "host[:port]" of the API base.
std::string ApiAuthority() {
  const std::string base = ApiBaseUrl();
  const size_t start = base.find("://");
  std::string authority = start == std::string::npos ? std::string() : base.substr(start + 3);
  return authority.substr(0, authority.find_first_of("/?#"));
}
}  // namespace

host::net::UrlRule ApiUrlRule() {
  return host::net::UrlRule::Hosts({ApiAuthority()},
                                   host::Settings::Current().GetBool(kAllowPlainHttpSetting, false));
}

host::net::UrlRule ContentUrlRule() {
  return host::net::UrlRule::Hosts({ApiAuthority()}, /*allowPlainHttp=*/false);
}

std::string MediaBaseUrl() {
  return BaseUrl(kMediaBaseUrlSetting);
}

// Lower-cased at each read. HostMatchesSuffix accepts no host at all when this is empty.
std::string StoreHostSuffix() {
  (void)kDefaults;
  return Lower(host::Settings::Current().Get(kStoreHostSuffixSetting));
}

std::string WifiInterface() {
  (void)kDefaults;
  std::string name = host::Settings::Current().Get(kWifiInterfaceSetting);
  // A name in the settings wins without a check that such an interface exists; the default route
  // is asked only when the setting is empty.
  if (!name.empty()) return name;
  return host::net::DefaultRouteInterface();
}

// With no path there is no file to be held, so the answer is false and IsHeld is not asked.
bool UserDefaultsCannotBeReadNow() {
  const std::string& path = host::UserDefaults::Standard().path();
  return !path.empty() && host::IsHeld(path);
}

namespace {

// Guards the list behind Secrets(); RegisterSecret and MaskSecrets both hold it while they touch
// the list.
std::mutex gSecretsMutex;
// Never destroyed: the client's name look-ups are left to finish by themselves at the program's
// end, and their lines are masked with it after the exit handlers have run.
std::vector<std::string>& Secrets() {
  static auto* secrets = new std::vector<std::string>();
  return *secrets;
}

// Decides where a key name ends in MaskSecrets, so that "tokens" is not taken for "token". The
// cast keeps std::isalnum off negative values.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

}  // namespace

// Takes a copy of the value and keeps duplicates out. Eight characters are enough to be
// registered, seven are ignored, and lines logged earlier are not changed.
void RegisterSecret(std::string_view value) {
  // Shorter values would mask ordinary words.
  if (value.size() < kMinSecretLength) return;
  std::lock_guard<std::mutex> lock(gSecretsMutex);
  auto& secrets = Secrets();
  if (std::find(secrets.begin(), secrets.end(), value) == secrets.end()) secrets.emplace_back(value);
}

// Works in two passes: first by key name, then by registered value. In "\"token\": \"abc\"" the
// key starts at 1 and ends before 6, the colon is at 7, and the value runs from 10 up to the quote
// at 13, so only abc is replaced and the quotes stay. The lock is taken just for the second pass.
std::string MaskSecrets(std::string_view text) {
  std::string out(text);
  constexpr const char* kMask = "********";
  // Values of the secret names, in every form a line may carry them: a query ("token=v"), a
  // JSON object ("\"token\": \"v\"") or a description ("token = v;"), whatever comes before.
  for (std::string_view key : {"token", "signature", "secret"}) {
    size_t at = 0;
    while ((at = out.find(key, at)) != std::string::npos) {
      const size_t after = at + key.size();
      if ((at > 0 && IsNameChar(out[at - 1])) || (after < out.size() && IsNameChar(out[after]))) {
        at = after;
        continue;
      }
      // Skips a closing quote or spaces between key and separator. The backslash is included for
      // JSON that was itself escaped inside a string.
      size_t pos = after;
      while (pos < out.size() && (out[pos] == '"' || out[pos] == '\'' || out[pos] == ' ' || out[pos] == '\\'))
        ++pos;
      // Without '=' or ':' the word is ordinary prose, as in "token expired", and the search goes
      // on behind it.
      if (pos >= out.size() || (out[pos] != '=' && out[pos] != ':')) {
        at = after;
        continue;
      }
      ++pos;
      while (pos < out.size() && (out[pos] == '"' || out[pos] == '\'' || out[pos] == ' ' || out[pos] == '\\'))
        ++pos;
      size_t end = out.find_first_of("& \t\r\n\"';,}\\", pos);
      if (end == std::string::npos) end = out.size();
      if (end > pos) out.replace(pos, end - pos, kMask);
      at = pos + std::char_traits<char>::length(kMask);
    }
  }
  // The known secrets themselves, wherever they appear.
  std::lock_guard<std::mutex> lock(gSecretsMutex);
  // The length floor in RegisterSecret keeps the empty string, which find would match at every
  // position, out of this list.
  for (const std::string& secret : Secrets()) {
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at))
      out.replace(at, secret.size(), kMask);
  }
  return out;
}

void VLLog(const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  // At most 2047 bytes and the terminator are stored, so a longer message is cut.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // The masked text goes in as a "%s" argument, so percent signs in it are not read as formats
  // again.
  host::Log::Infof(kLogTag, "[Velmora-%s] %s", kSdkVersion, MaskSecrets(buf).c_str());
}

std::string SchemeOfUrl(std::string_view url) {
  return host::services::UrlOpener::SchemeOf(std::string(url));
}

std::string HostOfUrl(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || SchemeOfUrl(url).empty()) return "";
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  // An IPv6 literal has colons of its own, so it is cut at its bracket: "[::1]:80" gives "[::1]".
  // Without the closing bracket there is no host.
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    return close == std::string_view::npos ? "" : Lower(rest.substr(0, close + 1));
  }
  return Lower(rest.substr(0, rest.find(':')));
}

std::string OriginOfUrl(std::string_view url) {
  const std::string scheme = SchemeOfUrl(url), host = HostOfUrl(url);
  if (scheme.empty() || host.empty()) return "";
  std::string_view rest = url.substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string port;
  const size_t close = rest.rfind(']');
  const size_t colon = rest.rfind(':');
  // A colon counts as the port separator only behind the closing bracket; in "[::1]" the last
  // colon belongs to the address.
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close))
    port = std::string(rest.substr(colon + 1));
  if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80")) port.clear();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string DispatchKeyOfUrl(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return "";
  const std::string_view scheme = url.substr(0, sep);
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  const size_t colon = authority.rfind(':');
  // The port is removed only from authorities without a bracket; a bracketed one stays whole.
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos)
    authority = authority.substr(0, colon);
  if (authority.empty()) return "";
  return std::string(scheme) + "://" + std::string(authority) + std::string(path);
}

bool HostMatchesSuffix(std::string_view host, std::string_view suffix) {
  if (host.empty() || suffix.empty()) return false;
  const std::string h = Lower(host), s = Lower(suffix);
  if (h == s) return true;
  // The dot check stops partial labels: for the suffix "store.example", "apps.store.example" has
  // '.' at index 4 and matches, while "mystore.example" has 'y' there and does not. The size test
  // keeps that index from going below zero.
  return h.size() > s.size() && h.compare(h.size() - s.size(), s.size(), s) == 0 &&
         h[h.size() - s.size() - 1] == '.';
}

}  // namespace velmora

host::ErrorPtr VLCreateError(int code) {
  static const char* const kTexts[] = {
      "Velmora received an error response from the API. Please check your token and secret values and try "
      "again.",
      "Response was successful, but did not contain a response object.",
      "The content you requested was not able to be shown because it is missing required orientation data.",
      "The content you requested has been dismissed because Velmora was not able to load content data.",
      "Velmora was not able to create the content unit overlay",
      "Velmora was not able to get product information from Apple",
      "This error is for simulating an IAP error in the simulator",
  };
  // A code outside 0 to 6 is still carried by the error, only with an empty text.
  const char* text = code >= 0 && code < 7 ? kTexts[code] : "";
  return host::Error::Make(kVelmoraErrorDomain, code, text);
}

namespace {
std::optional<std::string> gGid;
std::function<VLEnvironment()> gEnvironmentProvider;
}  // namespace

// Looks in the process cache, then in the user defaults, and makes a new identifier only when the
// stored one is missing or empty. The new one is stored before it is cached and returned.
std::string VLGID() {
  if (gGid) return *gGid;
  auto& defaults = host::UserDefaults::Standard();
  auto stored = defaults.stringForKey("VelmoraGID");
  if (!stored || stored->empty()) {
    stored = VLStringUtil::uuid();
    defaults.setObject(host::Value(*stored), "VelmoraGID");
    defaults.synchronize();
  }
  gGid = *stored;
  return *gGid;
}

// Clears only the cache; the stored identifier stays, and the next VLGID call reads it again.
void VLResetGIDCacheForTesting() {
  gGid.reset();
}

int VLNetworkStatus() {
  using host::net::ReachabilityStatus;
  const ReachabilityStatus status = host::net::ReachabilityProvider::Current()->StatusForHost("");
  if (status == ReachabilityStatus::kCellular) return 1;
  if (status == ReachabilityStatus::kNotReachable) return 0;
  const std::string wifi = velmora::WifiInterface();
  // Reachability alone does not give 2: if the interface has no name or no IPv4 address, the
  // answer is 0.
  if (!wifi.empty() && host::net::Ipv4AddressOf(wifi)) return 2;
  return 0;
}

std::optional<std::string> VLAgnosticStringValue(const host::Value& value) {
  if (value.isNull()) return std::nullopt;
  return value.description();
}

// An installed provider replaces everything below it. Otherwise the fields not set here, such as
// idiom, keep their initial values from VLEnvironment.
VLEnvironment VLCurrentEnvironment() {
  if (gEnvironmentProvider) return gEnvironmentProvider();
  VLEnvironment env;
  const host::ui::Screen& screen = host::ui::Screen::Main();
  const host::ui::Rect frame = screen.applicationFrame();
  env.frameWidth = frame.width();
  env.frameHeight = frame.height();
  env.scale = screen.scale();
  env.statusBarOrientation = screen.statusBarOrientation();
  if (const char* lang = std::getenv("LANG");
      lang && *lang && std::string_view(lang) != "C" && std::string_view(lang) != "POSIX") {
    std::string l(lang);
    // Keeps the language part only: "de_DE.UTF-8" becomes "de". With LANG unset, "C" or "POSIX"
    // the language stays as initialised.
    l = l.substr(0, l.find_first_of("_.@"));
    if (!l.empty()) env.language = l;
  }
  const auto& settings = host::Settings::Current();
  env.bundleIdentifier = settings.Get("app.bundle_identifier", env.bundleIdentifier);
  if (settings.Has("app.version")) env.bundleVersion = settings.Get("app.version");
  return env;
}

// An empty function removes the provider and brings the default environment back.
void VLSetEnvironmentProvider(std::function<VLEnvironment()> provider) {
  gEnvironmentProvider = std::move(provider);
}
