// VLURLCache: expiry decision, HTTP dates, the disk store with its index, maintenance.
#include "vuz/Velmora/SDK/VLURLCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/Clock.h"
#include "host/core/Device.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"

namespace fs = std::filesystem;

namespace {

// Keeps HTTP responses in memory and, where the system's major version is below five, also as one
// file per URL beside an index of last-use dates and sizes. A store goes to memory at once; if the
// response passes the privacy and lifetime tests, a job on a serial queue writes the file, then
// the index. A lookup tries memory, then disk, and puts a disk hit back into memory. The index is
// loaded on first need, and a main-loop timer queues its saves and evictions. indexMutex_ guards
// the index maps; where objectMutex_ is needed too, it is taken first.
constexpr const char* kTag = "VLURLCache";

// Compares numbers, not text, so "10.3" counts as 10 and passes while "4.3" does not. A version
// without leading digits reads as 0. The result switches the disk store off in the constructor.
bool MajorVersionAtLeastFive(const std::string& version) {
  const std::string major = version.substr(0, version.find('.'));
  // The integer value of the leading digits, as the platform's string conversion reads it.
  long value = 0;
  size_t i = 0;
  while (i < major.size() && std::isspace(static_cast<unsigned char>(major[i]))) ++i;
  bool negative = false;
  if (i < major.size() && (major[i] == '-' || major[i] == '+')) negative = major[i++] == '-';
  // The bound stops the loop after at most seven significant digits, so a long run of digits
  // cannot overflow `value`.
  for (; i < major.size() && std::isdigit(static_cast<unsigned char>(major[i])) && value < 1000000; ++i)
    value = value * 10 + (major[i] - '0');
  return !negative && value >= 5;
}

double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Days from 1970-01-01 to a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads a date from left to right. A failed step may already have moved the position, so a parser
// gives up at the first failure, and the next format starts with a new scanner.
class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : s_(text) {}
  bool atEnd() const { return i_ >= s_.size(); }
  bool literal(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void spaces() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool word(std::string* out) {
    const size_t start = i_;
    while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
    *out = std::string(s_.substr(start, i_ - start));
    return i_ > start;
  }
  // Stops after maxDigits even if more digits follow; the next literal or the final atEnd then
  // fails. The digit limits in use, four at most, also keep `value` from overflowing.
  bool number(int minDigits, int maxDigits, int* out) {
    const size_t start = i_;
    int value = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])) &&
           static_cast<int>(i_ - start) < maxDigits) {
      value = value * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (static_cast<int>(i_ - start) < minDigits) return false;
    *out = value;
    return true;
  }
  // "HH:mm:ss"
  bool time(int* h, int* m, int* sec) {
    // Seconds may be 60, the leap second; MakeDate then carries it into the next minute.
    return number(1, 2, h) && literal(':') && number(1, 2, m) && literal(':') && number(1, 2, sec) &&
           *h < 24 && *m < 60 && *sec < 61;
  }
  // A zone: "GMT", "UTC", "UT", "Z" or +hhmm / -hhmm; seconds east of GMT.
  bool zone(int* offset) {
    std::string name;
    if (word(&name)) {
      const std::string n = Lower(name);
      if (n == "gmt" || n == "utc" || n == "ut" || n == "z") {
        *offset = 0;
        // A name may be followed by an offset: "GMT+0100" gives 3600, while plain "GMT" gives 0.
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) return signedOffset(offset);
        return true;
      }
      return false;
    }
    return signedOffset(offset);
  }

 private:
  bool signedOffset(int* offset) {
    if (i_ >= s_.size() || (s_[i_] != '+' && s_[i_] != '-')) return false;
    const bool negative = s_[i_++] == '-';
    int hhmm;
    if (!number(4, 4, &hhmm)) return false;
    // The four digits are hours and minutes, not one number: "+0130" is 130, so 1 * 3600 + 30 * 60
    // = 5400 seconds.
    const int seconds = (hhmm / 100) * 3600 + (hhmm % 100) * 60;
    *offset = negative ? -seconds : seconds;
    return true;
  }
  std::string_view s_;
  size_t i_ = 0;
};

// Returns 0 for an unknown name, which MakeDate refuses as a month, so the parsers need no check
// of their own.
int MonthIndex(const std::string& name) {
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string n = Lower(name);
  for (int i = 0; i < 12; ++i) {
    if (n == kMonths[i]) return i + 1;
  }
  return 0;
}

bool IsDayName(const std::string& name, bool full) {
  static const char* kShort[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  static const char* kFull[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  const std::string n = Lower(name);
  for (int i = 0; i < 7; ++i) {
    if (n == (full ? kFull[i] : kShort[i])) return true;
  }
  return false;
}

// Gives seconds since 1970 in GMT. 08:49:37 on 6 November 1994 is day 9075, so 9075 * 86400 +
// 31777 = 784111777. The offset is subtracted because it counts east of GMT: 12:00 +0100 is 11:00
// GMT.
std::optional<double> MakeDate(int year, int month, int day, int h, int m, int s, int offset) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table allows 29 days in February, so common years are sorted out here: 29 February 1900
  // fails and 2000 passes.
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return static_cast<double>(days * 86400 + h * 3600 + m * 60 + s - offset);
}

// Form "Sun, 06 Nov 1994 08:49:37 GMT". The day name must be a real one but is not compared with
// the date.
std::optional<double> ParseRfc1123(std::string_view text) {
  DateScanner sc(text);
  std::string dayName, monthName;
  int day, year, h, m, s, offset;
  if (!sc.word(&dayName) || !IsDayName(dayName, false) || !sc.literal(',')) return std::nullopt;
  sc.spaces();
  if (!sc.number(1, 2, &day)) return std::nullopt;
  sc.spaces();
  if (!sc.word(&monthName)) return std::nullopt;
  sc.spaces();
  if (!sc.number(4, 4, &year)) return std::nullopt;
  sc.spaces();
  if (!sc.time(&h, &m, &s)) return std::nullopt;
  sc.spaces();
  if (!sc.zone(&offset)) return std::nullopt;
  sc.spaces();
  // Text left over after the zone makes the whole date invalid.
  if (!sc.atEnd()) return std::nullopt;
  return MakeDate(year, MonthIndex(monthName), day, h, m, s, offset);
}

// Form "Sun Nov  6 08:49:37 1994". Skipping runs of blanks accepts the padded one-digit day. The
// form has no zone, so the time is taken as GMT.
std::optional<double> ParseAnsiC(std::string_view text) {
  DateScanner sc(text);
  std::string dayName, monthName;
  int day, year, h, m, s;
  if (!sc.word(&dayName) || !IsDayName(dayName, false)) return std::nullopt;
  sc.spaces();
  if (!sc.word(&monthName)) return std::nullopt;
  sc.spaces();
  if (!sc.number(1, 2, &day)) return std::nullopt;
  sc.spaces();
  if (!sc.time(&h, &m, &s)) return std::nullopt;
  sc.spaces();
  if (!sc.number(4, 4, &year)) return std::nullopt;
  sc.spaces();
  if (!sc.atEnd()) return std::nullopt;
  return MakeDate(year, MonthIndex(monthName), day, h, m, s, 0);
}

// Form "Sunday, 06-Nov-94 08:49:37 GMT", with the day name in full.
std::optional<double> ParseRfc850(std::string_view text) {
  DateScanner sc(text);
  std::string dayName, monthName;
  int day, year, h, m, s, offset;
  if (!sc.word(&dayName) || !IsDayName(dayName, true) || !sc.literal(',')) return std::nullopt;
  sc.spaces();
  if (!sc.number(1, 2, &day) || !sc.literal('-') || !sc.word(&monthName) || !sc.literal('-') ||
      !sc.number(2, 2, &year))
    return std::nullopt;
  // Two-digit years from 70 on belong to the 1900s and the rest to the 2000s: 94 is 1994 and 69 is
  // 2069.
  year += year < 70 ? 2000 : 1900;
  sc.spaces();
  if (!sc.time(&h, &m, &s)) return std::nullopt;
  sc.spaces();
  if (!sc.zone(&offset)) return std::nullopt;
  sc.spaces();
  if (!sc.atEnd()) return std::nullopt;
  return MakeDate(year, MonthIndex(monthName), day, h, m, s, offset);
}

// An array of pairs, not a dictionary, keeps the order of the headers and lets a name such as
// Set-Cookie occur more than once.
host::Value HeadersToValue(const host::net::HttpHeaders& headers) {
  host::ValueArray out;
  for (const auto& [name, value] : headers)
    out.push_back(host::Value(host::ValueArray{host::Value(name), host::Value(value)}));
  return host::Value(std::move(out));
}

// A plain substring test; the caller must have lowered the value first, as the tokens are given in
// lower case.
bool ContainsToken(const std::string& lowerValue, std::string_view token) {
  return lowerValue.find(token) != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// VLCachedURLResponse

host::Bytes VLCachedURLResponse::Encode() const {
  host::ValueDictionary response{
      {"status", host::Value(response_.response.status)},
      {"url", host::Value(response_.response.url)},
      {"headers", HeadersToValue(response_.response.headers)},
  };
  host::ValueDictionary root{
      {"data", host::Value::Data(response_.data)},
      {"response", host::Value(std::move(response))},
      {"userInfo", host::Value(response_.userInfo)},
      {"storagePolicy", host::Value(static_cast<int>(response_.storagePolicy))},
      {"storedAt", host::Value::Date(response_.storedAtSeconds)},
  };
  return host::Archive::Encode(host::Value(std::move(root)));
}

// Checks the type of each field before using it and gives up on the whole entry at the first
// mismatch, so a caller gets a complete response or nothing.
std::optional<VLCachedURLResponse> VLCachedURLResponse::Decode(const host::Bytes& archive) {
  host::Value root;
  if (host::Archive::Decode(archive, root) != nullptr || !root.isDictionary()) return std::nullopt;
  const host::Value data = root["data"], response = root["response"], userInfo = root["userInfo"],
                    policy = root["storagePolicy"], storedAt = root["storedAt"];
  if (!data.isData() || !response.isDictionary() || !(userInfo.isDictionary() || userInfo.isNull()) ||
      !policy.isInt() || !storedAt.isDate())
    return std::nullopt;
  const int64_t p = policy.intValue();
  // The number is cast to the enum further down, so values outside 0 to 2 must be stopped first.
  if (p < 0 || p > 2) return std::nullopt;
  const host::Value status = response["status"], url = response["url"], headers = response["headers"];
  if (!status.isInt() || status.intValue() < 100 || status.intValue() > 999 || !url.isString() ||
      !headers.isArray())
    return std::nullopt;
  host::net::CachedResponse out;
  out.response.status = static_cast<int>(status.intValue());
  out.response.url = url.asString();
  for (const host::Value& pair : headers.asArray()) {
    if (!pair.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
      return std::nullopt;
    out.response.headers.Add(pair.at(0).asString(), pair.at(1).asString());
  }
  out.data = data.asData();
  out.userInfo = userInfo.asDictionary();
  out.storagePolicy = static_cast<host::net::CacheStoragePolicy>(p);
  out.storedAtSeconds = storedAt.asDate();
  return VLCachedURLResponse(std::move(out));
}

// ---------------------------------------------------------------------------------------------
// Class operations

std::string VLURLCache::defaultCachePath() {
  return host::Paths::Current().caches() + "/VLURLCache";
}

// Hashing gives a file name of fixed length whatever the URL holds. The version prefix separates
// entries of different formats. Pass a URL without its fragment, or the same page gets another
// key.
std::string VLURLCache::cacheKeyForURL(const std::string& url) {
  return std::string(kVLURLCacheVersion) + "_" + host::crypto::HexEncode(host::crypto::Md5(url));
}

bool VLURLCache::IsCacheKey(std::string_view key) {
  // 35 is the three characters of "V3_" plus the 32 hex digits of an MD5. A key that passes holds
  // no slash or dot, so joined to the cache directory it names a file directly inside it.
  if (key.size() != 35 || key.substr(0, 3) != "V3_") return false;
  return std::all_of(key.begin() + 3, key.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "page#a" and "page#b" fetch the same resource, so the fragment is cut and both share one entry.
host::net::HttpRequest VLURLCache::canonicalRequestForRequest(const host::net::HttpRequest& request) {
  const size_t hash = request.url.find('#');
  if (hash == std::string::npos) return request;
  host::net::HttpRequest copy = request;
  copy.url = request.url.substr(0, hash);
  return copy;
}

// No text fits two of the formats: the first needs a short day name and a comma, the second a
// short name without one, the third a full name. The order therefore does not affect the result.
std::optional<double> VLURLCache::dateFromHttpDateString(std::string_view text) {
  if (auto d = ParseRfc1123(text)) return d;
  if (auto d = ParseAnsiC(text)) return d;
  return ParseRfc850(text);
}

// Returns the time until which a response counts as fresh, or nullopt if it should not be kept.
// The steps run from the strongest statement to the weakest and the first that applies decides, so
// their order is part of the result.
std::optional<double> VLURLCache::expirationDateFromHeaders(const host::net::HttpHeaders& headers, int status,
                                                            double nowSeconds) {
  // 1.
  static const int kCacheable[] = {200, 203, 300, 301, 302, 307, 410};
  if (std::find(std::begin(kCacheable), std::end(kCacheable), status) == std::end(kCacheable))
    return std::nullopt;
  // 2.
  if (auto pragma = headers.Get("Pragma"); pragma && *pragma == "no-cache") return std::nullopt;
  // 3. A "Date" that does not parse leaves no reference date: nothing is worth keeping.
  double reference = nowSeconds;
  if (auto date = headers.Get("Date")) {
    auto parsed = dateFromHttpDateString(*date);
    if (!parsed) return std::nullopt;
    reference = *parsed;
  }
  // 4.
  if (auto cacheControl = headers.Get("Cache-Control")) {
    const std::string value = Lower(*cacheControl);
    if (ContainsToken(value, "no-store")) return std::nullopt;
    const size_t at = value.find("max-age");
    if (at != std::string::npos) {
      size_t i = at + 7;
      while (i < value.size() && value[i] == ' ') ++i;
      if (i < value.size() && value[i] == '=') ++i;
      while (i < value.size() && value[i] == ' ') ++i;
      bool negative = false;
      if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
      const size_t digits = i;
      int64_t seconds = 0;
      while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) {
        // Digits past 2^40 are read but no longer added, so an absurdly long max-age cannot
        // overflow.
        if (seconds < (int64_t{1} << 40)) seconds = seconds * 10 + (value[i] - '0');
        ++i;
      }
      // "max-age" without a number is passed over, and the later steps decide. "max-age=600" gives
      // the response's Date plus 600 seconds, or now plus 600 if there is no Date.
      if (i > digits) {
        if (negative || seconds < 1) return std::nullopt;
        return reference + static_cast<double>(seconds);
      }
    }
  }
  // 5.
  if (auto expires = headers.Get("Expires")) {
    auto parsed = dateFromHttpDateString(*expires);
    // The lifetime is Expires minus Date, both from the server, and is then counted from the local
    // clock, so a server clock that is off cancels out. An Expires that does not parse gives 0 and
    // counts as expired.
    const double interval = parsed ? *parsed - reference : 0.0;
    if (interval > 0) return nowSeconds + interval;
    return std::nullopt;
  }
  // 6.
  if (status == 302 || status == 307) return std::nullopt;
  // 7.
  if (auto lastModified = headers.Get("Last-Modified")) {
    auto parsed = dateFromHttpDateString(*lastModified);
    const double age = parsed ? reference - *parsed : 0.0;
    // With no stated lifetime, a tenth of the age is used: a page last changed ten days (864000 s)
    // before its Date stays fresh for about one day (86400 s).
    if (age > 0) return nowSeconds + age * static_cast<double>(0.1f);
    return std::nullopt;
  }
  // 8.
  return reference + 3600.0;
}

// ---------------------------------------------------------------------------------------------
// Instance

VLURLCache::VLURLCache(size_t memoryCapacity, size_t diskCapacity, std::string diskPath,
                       std::optional<std::string> systemVersion)
    : disabled_(
          MajorVersionAtLeastFive(systemVersion ? *systemVersion : host::Device::Facts().systemVersion)),
      diskCapacity_(diskCapacity),
      diskCachePath_(std::move(diskPath)),
      memory_(memoryCapacity) {
  // Without a queue, queue() drops its work and the draining calls have nothing to wait for, so
  // memory-only mode starts no disk jobs.
  if (!disabled_) ioQueue_ = std::make_unique<host::SerialQueue>("VLURLCache io");
}

VLURLCache::~VLURLCache() {
  // The order matters: with the timer cancelled first, it adds no more maintenance. Queued jobs
  // hold a bare `this`, so they must finish while the index and its mutex still exist.
  if (timer_ != 0) host::RunLoop::Main().CancelTimer(timer_);
  if (ioQueue_) ioQueue_->Sync([] {});
  ioQueue_.reset();
}

double VLURLCache::now() const {
  return now_ ? now_() : WallNow();
}

std::string VLURLCache::fileFor(const std::string& key) const {
  return diskCachePath_ + "/" + key;
}

// Errors are not reported from here; a directory that cannot be made shows up when the file write
// fails. The mode is set on an existing directory too.
void VLURLCache::createDiskCachePath() {
  std::error_code ec;
  fs::create_directories(diskCachePath_, ec);
  ::chmod(diskCachePath_.c_str(), 0700);
}

void VLURLCache::queue(std::shared_ptr<Operation> op, std::function<void()> work) {
  if (!ioQueue_) return;
  ioQueue_->Async([op = std::move(op), work = std::move(work)] {
    // The flag is read once, as the job's turn comes, so cancelling stops a waiting job but not
    // one already running.
    if (!op->cancelled.load()) work();
  });
}

void VLURLCache::WaitForIoForTesting() {
  // The queue is serial, so an empty job run with Sync returns after everything queued before it.
  if (ioQueue_) ioQueue_->Sync([] {});
}

bool VLURLCache::StopIo(double deadlineMs) {
  return !ioQueue_ || ioQueue_->Stop(deadlineMs, *host::Clock::Real());
}

namespace {

// The entries of an index file as its writer writes them: "accesses" and "sizes" name the same keys,
// each a cache key with a date and a size of at most kMaxEntryFileBytes. What is wrong with it
// otherwise ("" when it is whole).
std::string TakeIndex(const host::Bytes& bytes, std::map<std::string, double>& accesses,
                      std::map<std::string, uint64_t>& sizes) {
  host::Value info;
  if (host::ErrorPtr error = host::PropertyList::Parse(bytes, info)) return error->description();
  if (!info.isDictionary() || !info[VLURLCache::kVLURLCacheInfoAccessesKey].isDictionary() ||
      !info[VLURLCache::kVLURLCacheInfoSizesKey].isDictionary())
    return "no index of dates and sizes";
  const auto& dates = info[VLURLCache::kVLURLCacheInfoAccessesKey].asDictionary();
  const auto& lengths = info[VLURLCache::kVLURLCacheInfoSizesKey].asDictionary();
  // Equal counts, plus finding each date's key among the sizes below, prove that both dictionaries
  // hold the same keys.
  if (dates.size() != lengths.size()) return "dates and sizes of different entries";
  for (const auto& [key, when] : dates) {
    const host::Value* size = lengths.find(key);
    if (!VLURLCache::IsCacheKey(key)) return "an entry that is no cache key";
    if (!when.isDate() || size == nullptr || !size->isInt() || size->intValue() < 0 ||
        static_cast<uint64_t>(size->intValue()) > VLURLCache::kMaxEntryFileBytes)
      return "an entry without a date or a size in bounds";
    // The maps are filled while checking, so a fault in a later entry leaves them partly filled;
    // the caller must clear them when a message comes back.
    accesses[key] = when.asDate();
    sizes[key] = static_cast<uint64_t>(size->intValue());
  }
  return {};
}

}  // namespace

// Does its work once until loaded_ is reset, so callers can run it before each disk access.
// objectMutex_ makes a second thread wait for the finished index. The four outcomes of the read
// are: unreadable now, missing, damaged and good.
void VLURLCache::loadDiskCacheInfo() {
  std::lock_guard<std::mutex> objectLock(objectMutex_);
  if (loaded_) return;
  std::lock_guard<std::mutex> lock(indexMutex_);
  accesses_.clear();
  sizes_.clear();
  diskCacheUsage_ = 0;
  diskCacheInfoDirty_ = false;
  const std::string index = diskCachePath_ + "/" + kVLURLCacheInfoFileName;
  host::Bytes bytes;
  host::ErrorPtr error;
  const host::ReadOutcome read = host::ReadStoreFile(index, bytes, kMaxIndexFileBytes, kTag, &error);
  if (read == host::ReadOutcome::kCannotReadNow) {
    // Said once and held for the run: the index and the entries it counts stay as they are, and
    // the cache keeps responses in memory only until the next run.
    diskOff_ = true;
    // Marked as loaded although nothing was read, so later calls do not try again and the maps
    // stay empty.
    loaded_ = true;
    return;
  }
  std::string damage = read == host::ReadOutcome::kDamaged ? error->description() : std::string();
  if (read == host::ReadOutcome::kRead) damage = TakeIndex(bytes, accesses_, sizes_);
  std::error_code ec;
  if (read == host::ReadOutcome::kMissing) {
    // A new index: entry files left from before cannot be counted, so they go.
    for (fs::directory_iterator it(diskCachePath_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (IsCacheKey(name) && !it->is_symlink(ec)) host::RemoveFile(it->path().string());
    }
  } else if (!damage.empty()) {
    // A damaged index is kept aside whole, and nothing of it is taken: the entry files are counted
    // afresh from the files themselves (last used when last written), and the next maintenance
    // writes the index they make.
    host::SetAsideDamaged(index, damage, kTag);
    accesses_.clear();
    sizes_.clear();
    for (fs::directory_iterator it(diskCachePath_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      struct stat st {};
      // lstat does not follow links, so a symbolic link fails the regular-file test even when its
      // name looks like a key. Oversized files are left out by the same limit the entry reader
      // uses.
      if (!IsCacheKey(name) || lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          static_cast<uint64_t>(st.st_size) > kMaxEntryFileBytes)
        continue;
      accesses_[name] = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
      sizes_[name] = static_cast<uint64_t>(st.st_size);
    }
    // No more entries than an index holds.
    keepAtMostEntriesLocked(kMaxEntries);
    // Makes the next maintenance write the rebuilt index, even if nothing is stored or read before
    // then.
    diskCacheInfoDirty_ = true;
  }
  // The total is summed from the sizes rather than taken from the figure saved in the index, so it
  // agrees with the entries held.
  for (const auto& [key, size] : sizes_) diskCacheUsage_ += size;
  loaded_ = true;
  // One maintenance timer per cache, on the main run loop.
  if (timer_ == 0) {
    // The timer holds a weak pointer, so it does not keep the cache alive. The cache must be owned
    // by a shared_ptr, or the weak pointer is empty and maintenance does nothing.
    std::weak_ptr<VLURLCache> weak = weak_from_this();
    timer_ = host::RunLoop::Main().AddRepeatingTimer(kMaintenanceIntervalMs, [weak] {
      if (auto self = weak.lock()) self->periodicMaintenance();
    });
  }
}

// Removes the least recently used entries until `most` remain; the caller holds indexMutex_. Held
// entries are passed over in favour of the next oldest, so the result can be false when too many
// are held. With five entries and a limit of three, the two oldest that are not held go.
bool VLURLCache::keepAtMostEntriesLocked(size_t most) {
  if (accesses_.size() <= most) return true;
  std::vector<std::pair<double, std::string>> byAge;
  for (const auto& [entry, when] : accesses_) byAge.emplace_back(when, entry);
  std::sort(byAge.begin(), byAge.end());
  std::vector<std::string> oldest;
  for (size_t i = 0; i < byAge.size() && accesses_.size() - oldest.size() > most; ++i) {
    if (!host::IsHeld(fileFor(byAge[i].second))) oldest.push_back(byAge[i].second);
  }
  removeCachedResponseForCachedKeysLocked(oldest);
  return accesses_.size() <= most;
}

// Takes indexMutex_ itself, so it must be called without it. The index is turned into bytes under
// the lock and written after it is released, so lookups do not wait for the disk.
void VLURLCache::saveCacheInfo() {
  if (diskOff_) return;
  createDiskCachePath();
  host::Bytes bytes;
  host::ErrorPtr error;
  {
    std::lock_guard<std::mutex> lock(indexMutex_);
    host::ValueDictionary accesses, sizes;
    for (const auto& [key, when] : accesses_) accesses.append(key, host::Value::Date(when));
    for (const auto& [key, size] : sizes_) sizes.append(key, host::Value(size));
    host::ValueDictionary info{{kVLURLCacheInfoDiskUsageKey, host::Value(diskCacheUsage_)},
                               {kVLURLCacheInfoAccessesKey, host::Value(std::move(accesses))},
                               {kVLURLCacheInfoSizesKey, host::Value(std::move(sizes))}};
    error =
        host::PropertyList::Serialize(host::Value(std::move(info)), host::PropertyListFormat::Binary, bytes);
    // Cleared inside the lock: a change made while the file is being written sets the flag again
    // and is saved next time.
    diskCacheInfoDirty_ = false;
  }
  // loadDiskCacheInfo reads with the same limit, so an index above it is not written and the
  // previous file stays.
  if (error == nullptr && bytes.size() <= kMaxIndexFileBytes)
    host::WriteFileAtomically(diskCachePath_ + "/" + kVLURLCacheInfoFileName, bytes, 0600);
}

// Runs on the I/O queue. The entry file is written before the index learns of it, so a failed
// write leaves no record of a file that is not there.
void VLURLCache::storeToDisk(const host::net::CachedResponse& response,
                             const host::net::HttpRequest& request) {
  const std::string key = cacheKeyForURL(request.url);
  createDiskCachePath();
  const host::Bytes archive = VLCachedURLResponse(response).Encode();
  if (archive.empty() || archive.size() > kMaxEntryFileBytes) return;
  {
    // Room in the index for one more entry.
    std::lock_guard<std::mutex> lock(indexMutex_);
    // One less than the maximum, because the new entry takes the last place. Replacing an existing
    // key needs no room. If held entries block the eviction, the response is not written to disk.
    if (accesses_.count(key) == 0 && !keepAtMostEntriesLocked(kMaxEntries - 1)) return;
  }
  if (host::WriteFileAtomically(fileFor(key), archive, 0600) != nullptr) return;
  std::error_code ec;
  // The size on disk is counted, which includes the headers and the archive's own bytes and not
  // just the body.
  const uintmax_t size = fs::file_size(fileFor(key), ec);
  if (ec) return;
  {
    std::lock_guard<std::mutex> lock(indexMutex_);
    // Storing over a key replaces its earlier size.
    auto old = sizes_.find(key);
    // With a total of 1000, replacing a 300-byte entry by one of 500 gives 1000 - 300 + 500 =
    // 1200. The minimum keeps the unsigned total from wrapping below zero.
    if (old != sizes_.end()) diskCacheUsage_ -= std::min<uint64_t>(old->second, diskCacheUsage_);
    diskCacheUsage_ += size;
    accesses_[key] = now();
    sizes_[key] = size;
  }
  saveCacheInfo();
}

// Memory takes the response first; the tests after that decide about the disk alone, so a return
// below still leaves it cached for this run.
void VLURLCache::StoreCachedResponse(std::shared_ptr<const host::net::CachedResponse> response,
                                     const host::net::HttpRequest& original) {
  if (!response) return;
  if (disabled_) {
    memory_.StoreCachedResponse(response, original);
    return;
  }
  const host::net::HttpRequest request = canonicalRequestForRequest(original);
  using host::net::CachePolicy;
  using host::net::CacheStoragePolicy;
  // A request that asks to bypass the cache does not fill it either, not even in memory.
  if (request.cachePolicy == CachePolicy::kReloadIgnoringLocalCacheData ||
      request.cachePolicy == CachePolicy::kReloadIgnoringLocalAndRemoteCacheData)
    return;
  memory_.StoreCachedResponse(response, request);
  if (!(response->storagePolicy == CacheStoragePolicy::kAllowed ||
        (response->storagePolicy == CacheStoragePolicy::kAllowedInMemoryOnly &&
         ignoreMemoryOnlyStoragePolicy_)))
    return;
  // Status 0 is no HTTP answer and Decode would refuse it. A body as large as the whole disk
  // capacity would push out everything else.
  if (response->response.status == 0 || response->data.size() >= diskCapacity_) return;
  // Private exchanges stay in memory.
  if (request.headers.Has("Authorization") || request.headers.Has("Cookie") ||
      response->response.headers.Has("Set-Cookie"))
    return;
  if (auto cc = response->response.headers.Get("Cache-Control"); cc && ContainsToken(Lower(*cc), "private"))
    return;
  // An Etag lets a stale copy be revalidated with the server, so such a response is kept whatever
  // its lifetime. Others must outlive minCacheInterval_: if that were 300, a max-age of 300 dated
  // now leaves 0 and stays off the disk.
  if (!response->response.headers.Has("Etag")) {
    const double t = now();
    auto expiry = expirationDateFromHeaders(response->response.headers, response->response.status, t);
    if (!expiry || *expiry - t - minCacheInterval_ <= 0) return;
  }
  loadDiskCacheInfo();
  if (diskOff_) return;
  // The response is shared and const, so the time stamp goes on a copy, which the queued job then
  // owns.
  host::net::CachedResponse copy = *response;
  if (copy.storedAtSeconds == 0) copy.storedAtSeconds = now();
  queue(std::make_shared<Operation>(),
        [this, copy = std::move(copy), request] { storeToDisk(copy, request); });
}

// A disk hit is not tested for expiry here; the lifetime was judged when it was stored.
std::shared_ptr<const host::net::CachedResponse> VLURLCache::CachedResponseForRequest(
    const host::net::HttpRequest& original) {
  if (disabled_) return memory_.CachedResponseForRequest(original);
  const host::net::HttpRequest request = canonicalRequestForRequest(original);
  if (auto found = memory_.CachedResponseForRequest(request)) return found;
  loadDiskCacheInfo();
  const std::string key = cacheKeyForURL(request.url);
  std::shared_ptr<const host::net::CachedResponse> result;
  {
    // Held through the file read as well, so an eviction on the I/O queue cannot delete the entry
    // between finding and reading it.
    std::lock_guard<std::mutex> lock(indexMutex_);
    auto it = accesses_.find(key);
    // With the disk switched off the maps are empty, so this also ends the lookup before a file is
    // touched.
    if (it == accesses_.end()) return nullptr;
    // An entry that cannot be read now is a miss, and is held: no eviction removes it this run.
    host::Bytes bytes;
    if (host::ReadStoreFile(fileFor(key), bytes, kMaxEntryFileBytes, kTag) != host::ReadOutcome::kRead)
      return nullptr;
    auto decoded = VLCachedURLResponse::Decode(bytes);
    if (!decoded) return nullptr;
    it->second = now();
    // A lookup changes just the last-use date, so the index is not written at once; the flag
    // leaves that to the next maintenance.
    diskCacheInfoDirty_ = true;
    result = std::make_shared<const host::net::CachedResponse>(decoded->response());
  }
  // Puts the entry into memory so that the next lookup need not read and decode the file again.
  memory_.StoreCachedResponse(result, request);
  return result;
}

// The caller holds indexMutex_ and must save the index afterwards, since this changes the maps and
// files alone. A key missing from the index counts as 0 bytes, but its file is still removed.
void VLURLCache::removeCachedResponseForCachedKeysLocked(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    // An entry that could not be read this run stays, counted, for a later run to remove.
    if (IsCacheKey(key) && host::IsHeld(fileFor(key))) continue;
    auto size = sizes_.find(key);
    const uint64_t bytes = size != sizes_.end() ? size->second : 0;
    accesses_.erase(key);
    sizes_.erase(key);
    if (IsCacheKey(key)) host::RemoveFile(fileFor(key));
    diskCacheUsage_ -= std::min(bytes, diskCacheUsage_);
  }
}

void VLURLCache::RemoveCachedResponseForRequest(const host::net::HttpRequest& original) {
  if (disabled_) {
    memory_.RemoveCachedResponseForRequest(original);
    return;
  }
  const host::net::HttpRequest request = canonicalRequestForRequest(original);
  memory_.RemoveCachedResponseForRequest(request);
  loadDiskCacheInfo();
  if (diskOff_) return;
  {
    // The lock ends with this block because saveCacheInfo takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(indexMutex_);
    removeCachedResponseForCachedKeysLocked({cacheKeyForURL(request.url)});
  }
  saveCacheInfo();
}

void VLURLCache::RemoveAllCachedResponses() {
  memory_.RemoveAllCachedResponses();
  if (disabled_) return;
  // Stores queued earlier finish first; otherwise they would write their files back into the
  // emptied directory.
  WaitForIoForTesting();
  std::lock_guard<std::mutex> objectLock(objectMutex_);
  if (diskOff_) return;
  if (host::RemoveFile(diskCachePath_)) {
    // A file in it could not be read this run and stays; everything else goes.
    std::error_code ec;
    for (fs::directory_iterator it(diskCachePath_, ec), end; !ec && it != end; it.increment(ec))
      host::RemoveFile(it->path().string());
  }
  std::lock_guard<std::mutex> lock(indexMutex_);
  accesses_.clear();
  sizes_.clear();
  diskCacheUsage_ = 0;
  // The index file goes with the directory, so the next use loads again and starts a new index.
  // The maintenance timer is kept, as timer_ is still set.
  loaded_ = false;
}

uint64_t VLURLCache::largestStoredBodyBytes() const {
  // The larger of the two stores decides. A disk capacity of 1000 takes bodies up to 999, as 1000
  // itself is refused. Zero is handled apart, because 0 - 1 would wrap to a huge number.
  const uint64_t memory = memory_.capacity();
  // The disk store takes bodies below its capacity only (see StoreCachedResponse).
  if (disabled_ || diskCapacity_ == 0) return memory;
  return std::max<uint64_t>(memory, diskCapacity_ - 1);
}

size_t VLURLCache::currentDiskUsage() {
  if (disabled_) return 0;
  // The total is 0 until the index is loaded, so the load has to come first.
  loadDiskCacheInfo();
  if (diskOff_) return 0;
  std::lock_guard<std::mutex> lock(indexMutex_);
  return static_cast<size_t>(diskCacheUsage_);
}

bool VLURLCache::isCached(const std::string& url) {
  if (memory_.CachedResponseForRequest(canonicalRequestForRequest(host::net::HttpRequest(url)))) return true;
  if (disabled_ || diskOff_) return false;
  std::error_code ec;
  // Tests for the file without reading it, so the last-use date stays as it is, and a file that
  // turns out unreadable still counts as cached.
  return fs::exists(fileFor(cacheKeyForURL(url)), ec);
}

// Runs on the main run loop, so it takes the lock just long enough to read two values and leaves
// the disk work to the I/O queue.
void VLURLCache::periodicMaintenance() {
  if (disabled_ || diskOff_) return;
  // A job from the last round that is still waiting is dropped. Nothing is lost, because the total
  // and the dirty flag are read afresh and queue the same work again if it is still needed.
  if (periodicMaintenanceOperation_) periodicMaintenanceOperation_->cancelled = true;
  periodicMaintenanceOperation_.reset();
  bool over, dirty;
  {
    std::lock_guard<std::mutex> lock(indexMutex_);
    over = diskCacheUsage_ > diskCapacity_;
    dirty = diskCacheInfoDirty_;
  }
  // Eviction comes first because it ends by saving the index, which also covers the dirty case.
  if (over) {
    periodicMaintenanceOperation_ = std::make_shared<Operation>();
    queue(periodicMaintenanceOperation_, [this] { balanceDiskUsage(); });
  } else if (dirty) {
    periodicMaintenanceOperation_ = std::make_shared<Operation>();
    queue(periodicMaintenanceOperation_, [this] { saveCacheInfo(); });
  }
}

void VLURLCache::balanceDiskUsage() {
  {
    std::lock_guard<std::mutex> lock(indexMutex_);
    // Checked again because other jobs may have freed space between queueing and running.
    if (diskCacheUsage_ < diskCapacity_) return;
    // Signed, because the last entry chosen usually frees more than is needed. With a capacity of
    // 100, a total of 130 and oldest entries of 20 and 25, toFree goes 30, 10, -15, and those two
    // are selected.
    int64_t toFree = static_cast<int64_t>(diskCacheUsage_) - static_cast<int64_t>(diskCapacity_);
    std::vector<std::pair<double, std::string>> byAge;
    for (const auto& [key, when] : accesses_) byAge.emplace_back(when, key);
    // Pairs sort by date first, so the least recently used entries come first; equal dates fall
    // back to the key.
    std::sort(byAge.begin(), byAge.end());
    std::vector<std::string> selected;
    for (size_t i = 0; toFree > 0 && i < byAge.size(); ++i) {
      selected.push_back(byAge[i].second);
      auto size = sizes_.find(byAge[i].second);
      toFree -= size != sizes_.end() ? static_cast<int64_t>(size->second) : 0;
    }
    removeCachedResponseForCachedKeysLocked(selected);
  }
  saveCacheInfo();
}
