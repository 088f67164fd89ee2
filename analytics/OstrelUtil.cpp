// OstrelUtil: switches, failure handler, files, device facts, identifiers and helpers of the
// analytics agent.
#include "analytics/OstrelUtil.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/xattr.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "host/core/AtomicFile.h"
#include "host/core/Device.h"
#include "host/core/Log.h"
#include "host/core/Pasteboard.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/crypto/Crc32.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Uuid.h"
#include "host/net/Interfaces.h"
#include "host/net/UrlEncoding.h"
#include "host/services/AdvertisingIdentifier.h"
#include "host/ui/Screen.h"
#include "host/ui/View.h"

namespace {

// Gives the analytics agent its static helpers, with the switches, test replacements, clock and
// screen facts held in one process-wide object behind a mutex. Failures caught in agent code are
// rethrown by type, then logged when both logging switches are on. The system version, reduced to
// one integer, decides which directory holds the agent's files and how backup exclusion is done.
// Identifiers come either from hashing the hardware address or from a UID kept on a named
// pasteboard with a checksum. The orientation and bounds helpers work from the screen record last
// set.
constexpr const char* kTag = "analytics";

// The mutex is not recursive, so a method must release it before calling another method that reads
// this state.
struct UtilState {
  std::mutex mu;
  bool debugLog = false;
  bool showError = false;
  // Zero means not computed yet; the setter of the version text resets it to force a new
  // computation.
  int32_t systemVersion = 0;
  std::optional<std::string> systemVersionText;
  std::shared_ptr<host::Clock> clock;
  // When empty, the address is read from the host's interface list.
  OstrelUtil::MacLookup macLookup;
  OstrelUtil::Screen screen;
  bool appActive = true;
};

UtilState& S() {
  // The object is allocated once and not deleted, so code that runs during static destruction can
  // still use the switches and the mutex.
  static UtilState* state = new UtilState();
  return *state;
}

// Formats in two passes: the first only measures, the second writes into a buffer of exactly that
// size. Empty output and a formatting error both give an empty string.
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  // Measuring consumes an argument list, so it works on a copy and leaves the caller's list intact
  // for the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  // The extra byte is room for the terminator vsnprintf writes; the resize below drops it again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

bool MakeDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  ::chmod(path.c_str(), 0700);
  // The outcome is judged by whether a directory is there now, because create_directories also
  // returns false when it already existed.
  return std::filesystem::is_directory(path, ec);
}

// The link-level address of an interface from the host's interface list, as upper-case hex
// pairs joined by ':'; empty when the interface has none.
std::string SystemMacAddress(const std::string& interfaceName) {
  auto address = host::net::ReadHardwareAddress(interfaceName);
  if (!address) return {};
  std::string text = host::net::FormatHardwareAddress(*address);
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

void OstrelUtil::setDebugLogEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().debugLog = enabled;
}

bool OstrelUtil::isDebugLogEnabled() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().debugLog;
}

void OstrelUtil::setShowErrorInLogEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().showError = enabled;
}

bool OstrelUtil::isShowErrorInLogEnabled() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().showError;
}

void OstrelUtil::DebugLog(const char* format, ...) {
  // The switch is tested before formatting, so a disabled line costs one lock and no string work.
  if (!isDebugLogEnabled()) return;
  va_list args;
  va_start(args, format);
  std::string line = VFormat(format, args);
  va_end(args);
  host::Log::Write(host::LogLevel::kInfo, kTag, line);
}

void OstrelUtil::AlwaysLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = VFormat(format, args);
  va_end(args);
  host::Log::Write(host::LogLevel::kInfo, kTag, line);
}

// Only the length survives: "alice" becomes "****(5)". Empty text stays empty, which keeps an
// absent value distinguishable in the log.
std::string OstrelUtil::Mask(const std::string& text) {
  if (text.empty()) return text;
  return "****(" + std::to_string(text.size()) + ")";
}

void OstrelUtil::handleException(const OstrelFailure& failure) {
  // Both switches must be on. After this test the lines go through AlwaysLog, so a report is not
  // cut short if debug logging is turned off halfway.
  if (!isShowErrorInLogEnabled() || !isDebugLogEnabled()) return;
  AlwaysLog("Ostrel: Caught Exception in Ostrel Analytics Code");
  AlwaysLog("Ostrel: -----------------------------------------");
  AlwaysLog("Ostrel: Name:%s Reason:%s", failure.name.c_str(), failure.reason.c_str());
  AlwaysLog("Ostrel: %s", host::Value(failure.userInfo).description().c_str());
}

void OstrelUtil::handleException(const host::Error& error) {
  if (!isShowErrorInLogEnabled() || !isDebugLogEnabled()) return;
  AlwaysLog("Ostrel: Caught Error in Ostrel Analytics Code");
  AlwaysLog("Ostrel: -----------------------------------------");
  AlwaysLog("Ostrel: Code:%d Domain:%s", static_cast<int>(error.code()), error.domain().c_str());
  AlwaysLog("Ostrel: %s", host::Value(error.userInfo()).description().c_str());
}

void OstrelUtil::handleException(const std::string& what) {
  if (!isShowErrorInLogEnabled() || !isDebugLogEnabled()) return;
  AlwaysLog("Ostrel: Caught Error in Ostrel Analytics Code");
  AlwaysLog("Ostrel: %s", what.c_str());
}

void OstrelUtil::HandleCurrentException() {
  try {
    // Rethrows the exception in flight to recover its type. It must run inside a catch block, as
    // Guard does; with no active exception this statement terminates the process.
    throw;
  } catch (const OstrelFailure& failure) {
    handleException(failure);
  } catch (const host::Error& error) {
    handleException(error);
  } catch (const std::exception& e) {
    // Other standard exceptions are wrapped as a failure, so they share the name and reason
    // layout.
    handleException(OstrelFailure{"std::exception", e.what(), {}});
  } catch (...) {
    handleException(std::string("unknown exception"));
  }
}

void OstrelUtil::SetClock(std::shared_ptr<host::Clock> clock) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().clock = std::move(clock);
}

// Creates the real clock on first use, or again after a null was set. The reference carries no
// ownership: it is valid only while the stored clock is not replaced.
host::Clock& OstrelUtil::clock() {
  std::lock_guard<std::mutex> lock(S().mu);
  if (!S().clock) S().clock = host::Clock::Real();
  return *S().clock;
}

double OstrelUtil::Now() {
  return clock().WallSeconds();
}

void OstrelUtil::SetSystemVersionForTesting(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().systemVersionText = std::move(text);
  // Drops the cached integer, so the next query derives it from the new text.
  S().systemVersion = 0;
}

std::string OstrelUtil::systemVersion() {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (S().systemVersionText) return *S().systemVersionText;
  }
  struct utsname name {};
  if (uname(&name) != 0) return {};
  // "6.1.0-18-amd64" is reported as "6.1.0".
  std::string release = name.release;
  // Keeps the leading run of digits and dots; a release that starts with any other character gives
  // an empty text.
  size_t end = 0;
  while (end < release.size() &&
         (std::isdigit(static_cast<unsigned char>(release[end])) || release[end] == '.'))
    ++end;
  return release.substr(0, end);
}

// Weighs up to three dotted parts as 10000, 100 and 1: "5.1" gives 50000 + 100 = 50100 and "6.1.0"
// gives 60100. Missing or non-numeric parts count as zero and a fourth part is ignored. Numeric
// order matches version order as long as the second and third parts stay below 100.
int32_t OstrelUtil::SystemVersionFromText(const std::string& text) {
  int32_t weights[3] = {10000, 100, 1};
  int64_t total = 0;
  size_t start = 0;
  for (int part = 0; part < 3 && start <= text.size(); ++part) {
    size_t dot = text.find('.', start);
    std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    total += std::strtol(piece.c_str(), nullptr, 10) * static_cast<int64_t>(weights[part]);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return static_cast<int32_t>(total);
}

int32_t OstrelUtil::getSystemVersionAsAnInteger() {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (S().systemVersion != 0) return S().systemVersion;
  }
  // Computed with the mutex released, since systemVersion locks it too. Two threads may both get
  // here; with the same version text they store the same value.
  int32_t value = SystemVersionFromText(systemVersion());
  std::lock_guard<std::mutex> lock(S().mu);
  S().systemVersion = value;
  return value;
}

std::string OstrelUtil::filePathDirectory() {
  host::Paths& paths = host::Paths::Current();
  // The threshold is version 5.1. Below it the caches folder is returned as it is, with no
  // subdirectory created.
  if (getSystemVersionAsAnInteger() < 50100) return paths.caches();
  std::string dir = paths.applicationSupport() + "/OstrelFiles";
  MakeDirectory(dir);
  // The version is already at least 50100 here, so the call takes the branch that returns true
  // without touching the directory.
  addSkipBackupAttributeToItemAtURL(dir);
  return dir;
}

std::string OstrelUtil::oldFilePathDirectoryUptilAgentVersion109() {
  host::Paths& paths = host::Paths::Current();
  // This cut-off differs from the one in filePathDirectory: for 5.0.1, which is 50001, this method
  // gives the library subfolder while the other still gives caches.
  if (getSystemVersionAsAnInteger() <= 50000) return paths.caches();
  // The library folder is the parent of the caches folder.
  std::string library = std::filesystem::path(paths.caches()).parent_path().string();
  std::string dir = library + "/OstrelFiles";
  MakeDirectory(dir);
  return dir;
}

// Three version ranges apply: up to 50000 there is no exclusion and the result is false, from
// 50001 to 50099 an extended attribute is written, and from 50100 the result is true.
bool OstrelUtil::addSkipBackupAttributeToItemAtURL(const std::string& path) {
  int32_t version = getSystemVersionAsAnInteger();
  if (version <= 50000) return false;
  if (version < 50100) {
    const uint8_t one = 1;
    // Flags of 0 create the attribute or replace an existing one, so repeating the call is
    // harmless. The path must already exist.
    return ::setxattr(path.c_str(), "user.com.apple.MobileBackup", &one, 1, 0) == 0;
  }
  // Nothing on this host is backed up: the exclusion holds without acting.
  return true;
}

// The percent sign is itself escaped, so different inputs cannot produce the same name. For
// example "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E", which leaves no path separators or dot
// steps.
std::string OstrelUtil::SafeFileComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string OstrelUtil::devicePlatform() {
  return host::Device::MachineIdentifier();
}

int32_t OstrelUtil::deviceMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // The kernel reports totalram in units of mem_unit bytes, so the product is needed to get bytes.
  uint64_t bytes = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  return static_cast<int32_t>(static_cast<uint32_t>(bytes) / 1048576u);
}

int32_t OstrelUtil::deviceCPUFrequency() {
  host::Bytes bytes;
  // A true result from ReadFile means failure, as on machines without this cpufreq entry, and
  // gives 0. The file holds kilohertz, hence the factor of 1000 below.
  if (host::ReadFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", bytes, 64)) return 0;
  std::string text(bytes.begin(), bytes.end());
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10) * 1000));
}

bool OstrelUtil::isIPad() {
  return host::Device::ModelFromMachine(host::Device::MachineIdentifier()) == "iPad";
}

bool OstrelUtil::theAppIsActive() {
  // The flag is copied out under the lock because DebugLog takes the same mutex.
  bool active;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    active = S().appActive;
  }
  if (!active) DebugLog("OstrelSession: The App is not active");
  return active;
}

void OstrelUtil::SetAppActive(bool active) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().appActive = active;
}

host::ValueDictionary OstrelUtil::iTunesMetadataPlist() {
  std::string bundle = host::Paths::Current().bundle();
  if (bundle.empty()) return {};
  // The metadata file is looked up beside the bundle, in its parent directory.
  std::string path = std::filesystem::path(bundle).parent_path().string() + "/iTunesMetadata.plist";
  host::Value plist;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || host::PropertyList::ReadFromFile(path, plist) ||
      !plist.isDictionary()) {
    return {};
  }
  // Null values become empty strings, so the result is either empty or has all four keys.
  auto text = [](const host::Value& v) { return v.isNull() ? std::string() : v.stringValue(); };
  host::ValueDictionary out;
  out.set("store.id", text(plist["itemId"]));
  out.set("pur.date", text(plist["com.apple.iTunesStore.downloadInfo"]["purchaseDate"]));
  out.set("pur.price", text(plist["price"]));
  out.set("rel.date", text(plist["releaseDate"]));
  return out;
}

void OstrelUtil::SetMacLookupForTesting(MacLookup lookup) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().macLookup = std::move(lookup);
}

std::string OstrelUtil::ostrelGetMacAddress(const std::string& interfaceName) {
  MacLookup lookup;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    // Copying the function lets it run outside the lock, so a replacement lookup may itself call
    // methods that use the shared state.
    lookup = S().macLookup;
  }
  return lookup ? lookup(interfaceName) : SystemMacAddress(interfaceName);
}

namespace {
std::string ConfiguredInterface() {
  return host::Settings::Current().Get(OstrelUtil::kInterfaceSetting, OstrelUtil::kDefaultInterface);
}
}  // namespace

std::optional<host::Bytes> OstrelUtil::getMACUID() {
  std::string address = ostrelGetMacAddress(ConfiguredInterface());
  // Without an address there is no identifier; hashing the empty string instead would give the
  // same value on different devices.
  if (address.empty()) return std::nullopt;
  // The hash covers the address as text, upper-case with colons when read from the system, not its
  // raw bytes. Changing that format would change the identifier.
  return hashData(host::Bytes(address.begin(), address.end()));
}

std::optional<host::Bytes> OstrelUtil::getMACBasedUID() {
  std::string address = ostrelGetMacAddress(ConfiguredInterface());
  if (address.empty()) return std::nullopt;
  std::string text = "IPHONE" + address + devicePlatform();
  return hashData(host::Bytes(text.begin(), text.end()));
}

std::optional<std::string> OstrelUtil::getIdentifierForAdvertiser() {
  return host::services::AdvertisingIdentifier::Identifier();
}

std::optional<std::string> OstrelUtil::getIdentifierForVendor() {
  // The platform has no per-vendor identifier.
  return std::nullopt;
}

host::Bytes OstrelUtil::hashData(const host::Bytes& data) {
  return host::crypto::Sha1(data);
}

// The length counts input bytes, not characters, and is capped at the data size: a 20-byte SHA-1
// digest gives 40 lower-case digits.
std::string OstrelUtil::hashDataToHexString(const host::Bytes& data, size_t length) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < length && i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += buf;
  }
  return out;
}

std::string OstrelUtil::generateCFUUID() {
  return host::crypto::Uuid::Random().ToString();
}

// Two prefix characters and a 36-character UUID make 38, the length getCFUUIDBasedUIDAndStatus
// relies on when it splits the stored text.
std::string OstrelUtil::generateCFUUIDBasedUID() {
  return "ID" + generateCFUUID();
}

std::string OstrelUtil::getCFUUIDBasedUIDWithChecksum(const std::string& uid) {
  char buf[16];
  // Zero padding keeps the checksum at eight digits, so the stored text is 38 + 8 = 46 characters
  // long.
  std::snprintf(buf, sizeof buf, "%08X", generateCFUUIDBasedUIDChecksum(uid));
  return uid + buf;
}

// Runs a binary long division over the text's bits, most significant first, by sliding a 32-bit
// window one bit at a time. Text under four bytes gives 0. Stored UIDs are checked against this
// result, so any change to it makes them fail and be replaced.
uint32_t OstrelUtil::generateCFUUIDBasedUIDChecksum(const std::string& text) {
  std::vector<uint8_t> bits;
  for (unsigned char c : text)
    for (int b = 7; b >= 0; --b) bits.push_back((c >> b) & 1);
  if (bits.size() < 32) return 0;
  constexpr int64_t kDivisor = 0xB2733599LL;
  int c = 0;
  int64_t t = 0;
  for (size_t p = 0; p + 32 <= bits.size(); ++p) {
    uint32_t w = 0;
    for (size_t i = 0; i < 32; ++i) w = (w << 1) | bits[p + i];
    // The bit that left the window in the previous step becomes bit 32 of the value. The divisor's
    // top bit is set, so one subtraction per position is enough.
    int64_t v = (static_cast<int64_t>(c) << 32) + static_cast<int64_t>(w);
    t = v - kDivisor;
    if (t >= 0) {
      uint32_t low = static_cast<uint32_t>(t);
      for (size_t i = 0; i < 32; ++i) bits[p + i] = (low >> (31 - i)) & 1;
      if (c == 1 && p > 0) bits[p - 1] = 0;
      c = bits[p];
    } else {
      // Nothing was subtracted, so the window stays unchanged and its top bit is carried into the
      // next position.
      c = (w >> 31) & 1;
    }
  }
  // Returns the last trial difference, wrapped to 32 bits when negative. For "AAAA" the only
  // window is 0x41414141, and subtracting the divisor gives 0x8ECE0BA8.
  return static_cast<uint32_t>(t);
}

// Status 2 means a stored UID passed its check and is returned. Otherwise a new UID is made: 1
// when nothing was stored or no pasteboard was available, 3 for a bad checksum, 4 for a wrong
// length. The status pointer may be null.
std::string OstrelUtil::getCFUUIDBasedUIDAndStatus(int* status) {
  auto board = host::Pasteboard::Named("com.ostrel.pasteboard", true);
  int result = 1;
  if (board) {
    board->setPersistent(true);
    auto item = board->dataForType("com.ostrel.UID");
    if (item) {
      std::string text(item->begin(), item->end());
      if (text.size() != 46) {
        result = 4;
      } else {
        std::string uid = text.substr(0, 38);
        std::string sum = text.substr(38);
        char* end = nullptr;
        unsigned long long value = std::strtoull(sum.c_str(), &end, 16);
        // All eight characters must be consumed, and the first must be a hex digit because
        // strtoull would also accept leading spaces or a sign.
        bool scanned = end == sum.c_str() + sum.size() && std::isxdigit(static_cast<unsigned char>(sum[0]));
        if (scanned && value == generateCFUUIDBasedUIDChecksum(uid)) {
          if (status) *status = 2;
          return uid;
        }
        result = 3;
      }
    }
  }
  std::string uid = generateCFUUIDBasedUID();
  if (board) {
    // The stored form carries the checksum while the caller gets the bare UID. Writing it here
    // replaces a rejected entry.
    std::string stored = getCFUUIDBasedUIDWithChecksum(uid);
    board->setData(host::Bytes(stored.begin(), stored.end()), "com.ostrel.UID");
  }
  if (status) *status = result;
  return uid;
}

std::string OstrelUtil::encodeToPercentEscapeString(const std::string& text) {
  // Everything but letters, digits and "-._~": the URL syntax's reserved characters
  // "!*'();:@&=+$,/?%#[]" included.
  return host::net::PercentEncode(text);
}

std::string OstrelUtil::decodeFromPercentEscapeString(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after it; otherwise the percent sign is copied as it is, as
    // in "50%" or "%2G". Decoding is a single pass, so "%2541" gives "%41", and "+" is not turned
    // into a space.
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at the first "?". For "p?a=1&b&a=2" the header is "p", and the map holds a = "2", since
// the last duplicate wins, and b = "". Names and values are not percent-decoded. Without a "?" the
// header gets the whole text, pairs is left untouched and the result is empty.
std::optional<std::map<std::string, std::string>> OstrelUtil::createParamKeysDictFromUrlParams(
    const std::string& text, std::string* header, std::string* pairs) {
  size_t q = text.find('?');
  if (q == std::string::npos) {
    if (header) *header = text;
    return std::nullopt;
  }
  if (header) *header = text.substr(0, q);
  std::string rest = text.substr(q + 1);
  if (pairs) *pairs = rest;
  std::map<std::string, std::string> out;
  size_t start = 0;
  // Equality is allowed so that a trailing "&" reads one last empty pair, which is skipped, and
  // the loop then ends.
  while (start <= rest.size()) {
    size_t amp = rest.find('&', start);
    std::string pair = rest.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    // A pair without "=" maps its whole text to "".
    if (!pair.empty())
      out[pair.substr(0, eq)] = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// Finds the first occurrence. No match gives length 0, and callers must test the length, since
// location 0 is also a valid match.
OstrelUtil::Range OstrelUtil::ostrelRangeOfData(const host::Bytes& needle, const host::Bytes& haystack) {
  if (needle.empty() || haystack.empty() || needle.size() > haystack.size()) return {};
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<std::ptrdiff_t>(i)))
      return {i, needle.size()};
  }
  return {};
}

std::optional<double> OstrelUtil::convertStrToNum(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "12abc" and "3.5 " are refused. Leading space needs its own
  // test because strtod skips it.
  if (end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  return value;
}

bool OstrelUtil::addToSet(std::set<std::string>& set, const std::string& object) {
  return set.insert(object).second;
}

uint32_t OstrelUtil::dataChecksum(const host::Bytes& data) {
  return host::crypto::Crc32::Compute(data);
}

void OstrelUtil::SetScreen(const Screen& screen) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().screen = screen;
}

OstrelUtil::Screen OstrelUtil::screen() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().screen;
}

std::optional<std::string> OstrelUtil::getOrientationStrFromInterfaceOrientation(int orientation) {
  switch (orientation) {
    case 1:
      return "portrait";
    case 2:
      return "portraitUpsideDown";
    case 3:
      return "landscapeRight";
    case 4:
      return "landscapeLeft";
    default:
      return std::nullopt;
  }
}

bool OstrelUtil::canvasInLandscapeRight() {
  return screen().statusBarOrientation == 3;
}
bool OstrelUtil::canvasInLandscapeLeft() {
  return screen().statusBarOrientation == 4;
}
bool OstrelUtil::canvasInPortraitUpsideDown() {
  return screen().statusBarOrientation == 2;
}
bool OstrelUtil::canvasInLandscape() {
  return canvasInLandscapeRight() || canvasInLandscapeLeft();
}

std::string OstrelUtil::getCanvasOrientation() {
  if (canvasInLandscapeRight()) return "landscapeRight";
  if (canvasInLandscapeLeft()) return "landscapeLeft";
  if (canvasInPortraitUpsideDown()) return "portraitUpsideDown";
  // Any other code counts as portrait here, whereas getOrientationStrFromInterfaceOrientation
  // returns nothing for codes outside 1 to 4.
  return "portrait";
}

bool OstrelUtil::canvasInLandscapeRight(const std::optional<std::string>& o) {
  // A given name decides alone, ignoring case; the status bar is consulted only when none is
  // given. An unknown name therefore matches no orientation.
  return o ? IEquals(*o, "landscapeRight") : canvasInLandscapeRight();
}
bool OstrelUtil::canvasInLandscapeLeft(const std::optional<std::string>& o) {
  return o ? IEquals(*o, "landscapeLeft") : canvasInLandscapeLeft();
}
bool OstrelUtil::canvasInPortraitUpsideDown(const std::optional<std::string>& o) {
  return o ? IEquals(*o, "portraitUpsideDown") : canvasInPortraitUpsideDown();
}
bool OstrelUtil::canvasInLandscape(const std::optional<std::string>& o) {
  return canvasInLandscapeRight(o) || canvasInLandscapeLeft(o);
}

int OstrelUtil::currentInterfaceOrientation() {
  Screen s = screen();
  // Device codes outside 1 to 4 name no interface orientation, so the status bar's code is used
  // instead.
  return s.deviceOrientation >= 1 && s.deviceOrientation <= 4 ? s.deviceOrientation : s.statusBarOrientation;
}

OstrelUtil::Rect OstrelUtil::screenBounds() {
  return screenBounds(std::nullopt);
}

OstrelUtil::Rect OstrelUtil::screenBounds(const std::optional<std::string>& orientation) {
  Screen s = screen();
  double w = s.present ? s.width : 0;
  // The 0.1 is added before the sides are swapped, so it follows the long side of the default
  // screen: 320 by 480 gives 320 by 480.1 in portrait and 480.1 by 320 in landscape.
  double h = (s.present ? s.height : 0) + 0.1;
  if (canvasInLandscape(orientation)) return {0, 0, h, w};
  return {0, 0, w, h};
}

void OstrelUtil::ResetForTesting() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().debugLog = false;
  S().showError = false;
  S().systemVersion = 0;
  S().systemVersionText.reset();
  // With no stored clock, the next call to clock creates the real one.
  S().clock.reset();
  S().macLookup = nullptr;
  S().screen = Screen{};
  S().appActive = true;
}

bool OstrelUtil::viewIsVisible(const host::ui::View* view) {
  if (view == nullptr) return false;
  const std::shared_ptr<host::ui::Window> key = host::ui::Window::KeyWindow();
  // Only the view's own hidden flag is tested; a hidden ancestor does not count.
  if (!key || view->window() != key.get() || view->hidden()) return false;
  const host::ui::Point centre = view->transformToWindow().apply(view->bounds().center());
  return key->bounds().contains(centre);
}

bool OstrelUtil::isKeyWindowAlertView() {
  const std::shared_ptr<host::ui::Window> key = host::ui::Window::KeyWindow();
  return key && key->isAlertWindow();
}

void OstrelUtil::removeViewFromSuperview(host::ui::View* view) {
  if (view != nullptr && view->superview() != nullptr) view->removeFromSuperview();
}
