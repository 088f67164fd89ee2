// FBUtility: query text, clock, permissions, resources, identifiers, JSON helpers and the
// app-settings fetch.
#include "ios-sdk/src/FBUtility.h"

#include <sys/stat.h>

#include <cmath>
#include <mutex>

#include "host/core/Log.h"
#include "host/core/Pasteboard.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/StoreFile.h"
#include "host/core/UserDefaults.h"
#include "host/crypto/SecureRandom.h"
#include "host/services/AdvertisingIdentifier.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBTKJSON.h"

namespace fbsdk {

namespace {

// The process-wide state, with one mutex guarding all of its fields. The mutex is not recursive,
// so callbacks and providers must be called after it is released.
struct UtilityState {
  std::mutex mutex;
  // Null means the main run loop's clock is used.
  std::shared_ptr<host::Clock> clock;
  FBFetchedAppSettingsPtr settings;
  // Set when a fetch failed. It is remembered as a result is, so later calls get the same error
  // without a new request.
  host::ErrorPtr fetchError;
  uint64_t settingsGeneration = 0;  // moved by each reset, so an older fetch stores nothing
  std::function<double()> screenScale;
};

// Allocated once and never destroyed, so code that still runs during process exit can lock the
// mutex.
UtilityState& State() {
  static UtilityState* state = new UtilityState();
  return *state;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is no hex digit, which lets the decoder tell it from the digit 0.
  return -1;
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty string.
std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // At the last part comma is npos; the length is then far too large and substr cuts it to the
    // end of the text.
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> FBQueryValue(const FBQueryDictionary& query, std::string_view key) {
  // Returns a copy of the first match. A linear search is enough, as the parser keeps keys unique.
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

// --- URL text ---

FBQueryDictionary FBUtility::dictionaryByParsingURLQueryPart(std::string_view query) {
  // Splits on '&' and keeps the order in which keys first appear. "a=1&&b=2&a=3" gives a=3, b=2:
  // the empty piece is skipped and the second a overwrites the first in place.
  FBQueryDictionary out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view piece = query.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) {
      if (amp >= query.size()) break;
      continue;
    }
    const size_t eq = piece.find('=');
    // Splitting comes before decoding, so an encoded "%26" or "%3D" ends up inside a value instead
    // of cutting it. Only the first '=' separates: "u=a=b" gives u the value "a=b". A piece
    // without '=' becomes a key with an empty value.
    std::string key = stringByURLDecodingString(piece.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : stringByURLDecodingString(piece.substr(eq + 1));
    bool replaced = false;
    for (auto& entry : out) {
      if (entry.first == key) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) out.emplace_back(std::move(key), std::move(value));
    if (amp >= query.size()) break;
  }
  return out;
}

std::string FBUtility::stringByURLDecodingString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. Output is not scanned again, so "%2B" yields a
      // plain '+' and not a space.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string FBUtility::stringByURLEncodingString(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Through a signed char, bytes from 0x80 up would be negative and index kHex out of range. As
    // unsigned, 0xC3 splits into 12 and 3 and becomes "%C3".
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // A space is written as "%20", not '+'; the decoder above reads both.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FBUtility::stringAppBaseUrlFromAppId(const std::string& appID,
                                                 const std::string& urlSchemeSuffix) {
  return "fb" + appID + urlSchemeSuffix + "://authorize";
}

std::string FBUtility::stringFBIDFromObject(const FBGraphValue& object) {
  host::Value id;
  if (object.object())
    id = object.object()->objectForKey("id").value();
  else if (object.value().isDictionary())
    id = object.value()["id"];
  // Only an id held as a string is taken. In other cases, a plain ID passed directly among them,
  // the description of the whole value is returned.
  if (id.isString()) return id.asString();
  return object.toValue().description();
}

std::string FBUtility::fragmentOfURL(std::string_view url) {
  const size_t hash = url.find('#');
  return hash == std::string_view::npos ? std::string() : std::string(url.substr(hash + 1));
}

std::string FBUtility::queryOfURL(std::string_view url) {
  // The fragment is cut off first, so a '?' behind the '#' is not taken for the start of the
  // query: "p?a=1#x?y" gives "a=1".
  url = url.substr(0, url.find('#'));
  const size_t q = url.find('?');
  return q == std::string_view::npos ? std::string() : std::string(url.substr(q + 1));
}

std::string FBUtility::hostOfURL(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  // The authority is isolated before '@' and ':' are looked for, since both may also occur in a
  // path or query. "u@Host:80" then loses its user part and its port and leaves "host".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) rest = rest.substr(0, colon);
  std::string host(rest);
  // The cast matters: tolower is undefined for negative values, which a signed char gives for
  // non-ASCII bytes.
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

// --- time ---

host::Clock& FBUtility::clock() {
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // The lock covers only the choice. The reference stays valid as long as this clock remains
    // set, so it must not be replaced while a caller still uses it.
    if (State().clock) return *State().clock;
  }
  return host::RunLoop::Main().clock();
}

void FBUtility::setClockForTesting(std::shared_ptr<host::Clock> clock) {
  std::lock_guard<std::mutex> lock(State().mutex);
  // A null clock switches back to the main run loop's.
  State().clock = std::move(clock);
}

double FBUtility::now() {
  return clock().WallSeconds();
}

uint32_t FBUtility::currentTimeInMilliseconds() {
  const double ms = std::floor(now() * 1000.0);
  // Going through 64-bit integers keeps the low 32 bits, where a direct conversion of so large a
  // double would be undefined. The count wraps about every 49.7 days, so compare two readings by
  // unsigned subtraction, which stays right across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(ms)));
}

double FBUtility::randomTimeInterval(double minimum, double maximum) {
  uint32_t r = 0;
  host::crypto::FillSecureRandom(&r, sizeof r);
  // Dividing by the largest 32-bit value makes both ends reachable: for 1 to 3, r = 0 gives 1 and
  // r = 4294967295 gives 3.
  return minimum + (maximum - minimum) * static_cast<double>(r) / 4294967295.0;
}

std::optional<double> FBUtility::expirationDateFromExpirationTimeString(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const int64_t seconds = host::Value(*text).intValue();
  // The text is a lifetime in seconds, not a date: "3600" means one hour from now. Zero means no
  // expiry is known and gives nothing rather than a date already reached.
  if (seconds == 0) return std::nullopt;
  return now() + static_cast<double>(seconds);
}

// --- permissions ---

bool FBUtility::isPublishPermission(std::string_view p) {
  // rfind with position 0 tests only for a prefix, so "publish_actions" and "manage_pages" both
  // match. The other three names must match in full.
  return p.rfind("publish", 0) == 0 || p.rfind("manage", 0) == 0 || p == "ads_management" ||
         p == "create_event" || p == "rsvp_event";
}

bool FBUtility::areAllPermissionsReadPermissions(const std::vector<std::string>& permissions) {
  for (const std::string& p : permissions)
    if (isPublishPermission(p)) return false;
  // An empty list counts as read-only.
  return true;
}

std::vector<std::string> FBUtility::addBasicInfoPermission(const std::vector<std::string>& permissions) {
  // The permission added is "email", and only if it is not there yet, so applying this twice
  // changes nothing.
  for (const std::string& p : permissions)
    if (p == "email") return permissions;
  std::vector<std::string> out = permissions;
  out.push_back("email");
  return out;
}

// --- resources ---

std::optional<std::string> FBUtility::facebookSDKBundle() {
  static std::once_flag once;
  static std::optional<std::string> bundle;
  // The folder is looked for once per process and a miss is remembered as well; a bundle that
  // appears later is not noticed.
  std::call_once(once, [] {
    const std::string path = host::Paths::Current().bundleFile("FacebookSDKResources.bundle");
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) bundle = path;
  });
  return bundle;
}

std::string FBUtility::localizedStringForKey(const std::string& key, const std::string& defaultText) {
  return localizedStringForKey(key, defaultText, facebookSDKBundle());
}

std::string FBUtility::localizedStringForKey(const std::string& key, const std::string& defaultText,
                                             const std::optional<std::string>& bundle) {
  if (!bundle) return defaultText;
  // The bundle's string table: a property-list dictionary "Localizable.strings".
  host::Value table;
  // ReadFromFile gives an error on failure, so a true result means the table could not be read.
  // The file is read again on each call, and a missing file, key or string value falls back to the
  // default text.
  if (host::PropertyList::ReadFromFile(*bundle + "/Localizable.strings", table) || !table.isDictionary())
    return defaultText;
  const host::Value text = table[key];
  return text.isString() ? text.asString() : defaultText;
}

// --- identifiers ---

bool FBUtility::userDefaultsCannotBeReadNow() {
  const std::string& path = host::UserDefaults::Standard().path();
  // Defaults without a file path count as readable.
  return !path.empty() && host::IsHeld(path);
}

std::optional<std::string> FBUtility::attributionID() {
  std::shared_ptr<host::Pasteboard> board = host::Pasteboard::Named("fb_app_attribution", false);
  if (!board) return std::nullopt;
  return board->string();
}

std::optional<std::string> FBUtility::advertiserID() {
  return host::services::AdvertisingIdentifier::Identifier();
}

int FBUtility::advertisingTrackingStatus() {
  // Three results: 2 without an identifier, 0 with tracking enabled, 1 with it disabled.
  if (!host::services::AdvertisingIdentifier::Identifier()) return 2;
  return host::services::AdvertisingIdentifier::TrackingEnabled() ? 0 : 1;
}

// --- JSON ---

std::optional<std::string> FBUtility::simpleJSONEncode(const host::Value& value) {
  host::ErrorPtr error;
  std::optional<std::string> text = FBTKJSON::write(value, &error);
  if (!text) host::Log::Warningf(kFBLogTag, "FBConditionalLog: %s", "Shouldn't get a JSON encoding error");
  return text;
}

std::optional<host::Value> FBUtility::simpleJSONDecode(const std::optional<std::string>& text) {
  // Missing text is an ordinary case and returns quietly; only text that fails to parse is logged.
  if (!text) return std::nullopt;
  host::ErrorPtr error;
  std::optional<host::Value> value = FBTKJSON::parse(*text, &error);
  if (!value) host::Log::Warningf(kFBLogTag, "FBConditionalLog: %s", "Shouldn't get a JSON decoding error");
  return value;
}

// --- views ---

FBGraphValue FBUtility::graphObjectInArray(const std::vector<FBGraphValue>& array, const FBGraphValue& item) {
  for (const FBGraphValue& element : array)
    if (element.identical(item) || FBGraphObject::isGraphObjectID(element, item)) return element;
  return {};
}

std::pair<double, double> FBUtility::centerPointForTable(double boundsWidth, double boundsHeight,
                                                         double rowHeight) {
  // Written as a negation so that NaN is caught along with zero and negative heights before the
  // division.
  if (!(rowHeight > 0)) return {boundsWidth / 2.0, 0.0};
  const double rows = std::floor(boundsHeight / rowHeight);
  // The centre is placed in the middle of a row, not on a line between two. For a height of 480
  // and rows of 44, 10 rows fit, and y is 22 + 44 * 5 = 242.
  return {boundsWidth / 2.0, rowHeight * 0.5 + rowHeight * std::floor(rows / 2.0)};
}

bool FBUtility::isRetinaDisplay() {
  std::function<double()> provider;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // The provider is copied and then called without the lock, because it may itself use FBUtility
    // and would otherwise deadlock. Without a provider the answer is false.
    provider = State().screenScale;
  }
  return provider && provider() == 2.0;
}

void FBUtility::setMainScreenScaleProvider(std::function<double()> provider) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().screenScale = std::move(provider);
}

// --- app settings ---

void FBUtility::callTheFetchAppSettingsCallback(const AppSettingsCallback& callback) {
  if (!callback) return;
  FBFetchedAppSettingsPtr settings;
  host::ErrorPtr error;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // Both results are copied under the lock and the callback runs after it, so the callback may
    // call fetchAppSettings again. A remembered error takes precedence; with neither result
    // present the callback is not called.
    settings = State().settings;
    error = State().fetchError;
  }
  if (error)
    callback(nullptr, error);
  else if (settings)
    callback(settings, nullptr);
}

// The first answer, good or bad, is kept and served to later callers at once, before this returns.
// Until it arrives, each further call sends its own request.
void FBUtility::fetchAppSettings(const std::string& appID, AppSettingsCallback callback) {
  bool remembered = false;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    remembered = State().settings || State().fetchError;
  }
  if (remembered) {
    callTheFetchAppSettingsCallback(callback);
    return;
  }
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // Taken before the request starts, so the completion handler can tell whether a reset happened
    // in between.
    generation = State().settingsGeneration;
  }
  FBRequestPtr request = FBRequest::initWithSession(
      nullptr, appID + "?fields=supports_attribution,supports_implicit_sdk_logging");
  request->startWithCompletionHandler([callback, generation](const FBRequestConnectionPtr&,
                                                             const FBGraphValue& result,
                                                             const host::ErrorPtr& error) {
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      // A fetch started before a reset leaves the settings as the reset left them.
      if (generation != State().settingsGeneration) return;
      if (error) {
        State().fetchError = error;
      } else {
        // A reply that is not an object still stores settings, with both flags at their defaults,
        // and so ends further fetching.
        auto settings = std::make_shared<FBFetchedAppSettings>();
        if (result.object()) {
          settings->setSupportsAttribution(
              result.object()->objectForKey("supports_attribution").value().boolValue());
          settings->setSupportsImplicitSdkLogging(
              result.object()->objectForKey("supports_implicit_sdk_logging").value().boolValue());
        }
        State().settings = settings;
      }
    }
    // Outside the block above because this call locks the same mutex. A reply that a reset made
    // stale returned earlier, so its callback does not run.
    callTheFetchAppSettingsCallback(callback);
  });
}

void FBUtility::resetForTesting() {
  std::lock_guard<std::mutex> lock(State().mutex);
  // Raising the count under the same lock as the clearing leaves no gap in which an old reply
  // could store its result. The test clock and the screen scale provider stay as they are.
  ++State().settingsGeneration;
  State().settings.reset();
  State().fetchError.reset();
}

// --- content links ---

FBContentLink::FBContentLink(const std::string& url) {
  // The parameters are read from the URL's fragment, the part behind '#', not from its query. A
  // key that is absent leaves its member at the default.
  originalQueryParameters_ = FBUtility::dictionaryByParsingURLQueryPart(FBUtility::fragmentOfURL(url));
  if (auto v = FBQueryValue(originalQueryParameters_, "target_url")) targetURL_ = *v;
  // Split after decoding, so an encoded comma separates too. A key that is present but empty gives
  // a list with one empty string, not an empty list.
  if (auto v = FBQueryValue(originalQueryParameters_, "fb_action_types")) actionTypes_ = SplitComma(*v);
  if (auto v = FBQueryValue(originalQueryParameters_, "fb_source")) source_ = *v;
  if (auto v = FBQueryValue(originalQueryParameters_, "fb_ref")) ref_ = SplitComma(*v);
}

}  // namespace fbsdk
