/*
 * Reads "key = value" text into an instance's map and answers lookups from it, falling back first
 * to a process-wide registry of defaults and then to the caller's fallback. The registry also
 * holds value checks and known keys and patterns, which loading consults line by line, so modules
 * have to register before a file is loaded for them to count. The instance and the registry each
 * have their own mutex, and no function here holds both at once. Strict mode turns unknown keys
 * into errors and leaves reporting to the returned error instead of the log.
 */
#include "host/core/Settings.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"

namespace host {

namespace {

constexpr const char* kLogTag = "Settings";
constexpr size_t kMaxSettingsFileBytes = 1024 * 1024;

struct Default {
  std::string value;
  bool secret = false;
};

// Built-in defaults are process-wide: modules register them once, whichever instance is
// current.
struct Registry {
  // Guards the four containers below; it is not recursive, so code holding it must not call back
  // into functions that take it.
  std::mutex mutex;
  std::map<std::string, Default, std::less<>> defaults;
  std::map<std::string, Settings::ValueCheck, std::less<>> checks;
  // Keys code reads (DefineKey, DefineDefault, DefineValueCheck), and the patterns among them.
  std::set<std::string, std::less<>> keys;
  std::vector<std::string> patterns;
};

// Built on first call, so registration also works from another file's static initializer, whatever
// order those run in.
Registry& Defaults() {
  static Registry* registry = new Registry();  // outlives every static that reads settings
  return *registry;
}

// Guards only the pointer, not the settings it points to; those have their own mutex.
std::mutex gCurrentMutex;
std::shared_ptr<Settings> gCurrent;

// The result is a view into the argument, so the text must outlive it. Other white space, such as
// a carriage return, stays.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Whether key matches pattern, where each '*' stands for one or more characters.
bool MatchesPattern(std::string_view pattern, std::string_view key) {
  if (pattern.empty()) return key.empty();
  if (pattern[0] != '*') {
    return !key.empty() && key[0] == pattern[0] && MatchesPattern(pattern.substr(1), key.substr(1));
  }
  // Tries each length for the star, shortest first, until the rest fits. With "a.*.b", the key
  // "a.x.b" matches once the star takes "x", while "a..b" fails because the star cannot be empty.
  // A star may also span dots.
  for (size_t taken = 1; taken <= key.size(); ++taken) {
    if (MatchesPattern(pattern.substr(1), key.substr(taken))) return true;
  }
  return false;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The reference outlives the lock but does not keep the instance alive. SetCurrent hands the
// replaced instance to its caller, who has to hold it while such references are in use.
Settings& Settings::Current() {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  if (!gCurrent) gCurrent = std::make_shared<Settings>();
  return *gCurrent;
}

// Returns null when no instance existed yet; passing null installs a fresh one.
std::shared_ptr<Settings> Settings::SetCurrent(std::shared_ptr<Settings> settings) {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  std::shared_ptr<Settings> old = std::move(gCurrent);
  gCurrent = settings ? std::move(settings) : std::make_shared<Settings>();
  return old;
}

bool Settings::IsValidKey(std::string_view key) {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

bool Settings::DefineDefault(const std::string& key, const std::string& value, bool isSecret) {
  Registry& r = Defaults();
  std::lock_guard<std::mutex> lock(r.mutex);
  Default& d = r.defaults[key];
  d.value = value;
  d.secret = d.secret || isSecret;  // once a secret, always a secret
  r.keys.insert(key);
  return true;
}

bool Settings::DefineValueCheck(const std::string& key, ValueCheck check) {
  Registry& r = Defaults();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The last check registered for a key wins. The key is matched exactly, so a pattern here would
  // never be found.
  r.checks[key] = std::move(check);
  r.keys.insert(key);
  return true;
}

bool Settings::DefineKey(const std::string& pattern) {
  Registry& r = Defaults();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Exact names go into the set for quick lookup; only names with a star join the list that
  // IsKnownKey scans.
  if (pattern.find('*') == std::string::npos) {
    r.keys.insert(pattern);
  } else if (std::find(r.patterns.begin(), r.patterns.end(), pattern) == r.patterns.end()) {
    r.patterns.push_back(pattern);
  }
  return true;
}

bool Settings::IsKnownKey(std::string_view key) {
  Registry& r = Defaults();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.keys.find(key) != r.keys.end()) return true;
  return std::any_of(r.patterns.begin(), r.patterns.end(),
                     [key](const std::string& pattern) { return MatchesPattern(pattern, key); });
}

void Settings::SetStrict(bool strict) {
  std::lock_guard<std::mutex> lock(mutex_);
  strict_ = strict;
}

bool Settings::strict() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return strict_;
}

std::string Settings::CheckValue(std::string_view key, std::string_view value) {
  ValueCheck check;
  {
    Registry& r = Defaults();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.checks.find(key);
    if (it == r.checks.end()) return {};
    // The check is copied and called after the lock is released, so it may itself use functions
    // that take the registry mutex. An empty result means the value is accepted.
    check = it->second;
  }
  return check ? check(value) : std::string();
}

bool Settings::IsSecret(std::string_view key) {
  {
    Registry& r = Defaults();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.defaults.find(key);
    if (it != r.defaults.end() && it->second.secret) return true;
  }
  const std::string lower = Lower(key);
  // Matching by part of the name errs towards hiding: "tokenizer.path" counts as secret because it
  // contains "token".
  for (const char* word : {"secret", "password", "token", "private"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

ErrorPtr Settings::LoadFile(const std::string& path) {
  Bytes bytes;
  if (ErrorPtr err = ReadFile(path, bytes, kMaxSettingsFileBytes)) {
    if (!strict()) {
      Log::Write(LogLevel::kError, kLogTag, "cannot read settings file: " + err->localizedDescription());
    }
    return err;
  }
  return LoadText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

// An explicit path wins over the environment. With neither set, nothing is loaded and that counts
// as success.
ErrorPtr Settings::LoadFromPathOrEnvironment(const std::string& path) {
  if (!path.empty()) return LoadFile(path);
  const char* env = getenv(kEnvironmentVariable);
  if (env && env[0] != '\0') return LoadFile(env);
  return nullptr;
}

ErrorPtr Settings::LoadText(std::string_view text, const std::string& source) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 mark
  // Read once, so a whole load follows one mode even if SetStrict is called meanwhile.
  const bool refuse = strict();
  ValueArray badLines;
  std::string firstProblem;
  // Collected apart so that mutex_ is not held while checks run. A key repeated in the text keeps
  // its last good value.
  std::map<std::string, std::string> parsed;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    // Without a final newline this steps past the end, which stops the loop: for "a=1", end is 3
    // and pos becomes 4.
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;

    std::string problem;
    // Only the first '=' splits, so "k = a=b" gives the value "a=b".
    size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? line : Trim(line.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : Trim(line.substr(eq + 1));
    if (line.find('\0') != std::string_view::npos) {
      problem = "NUL character";
    } else if (eq == std::string_view::npos) {
      problem = "expected \"key = value\"";
    } else if (!IsValidKey(key)) {
      problem = "bad key";
    } else if (!value.empty() && value.front() == '"') {
      // The size test catches a lone quote, which is both the first and last character.
      if (value.size() < 2 || value.back() != '"') {
        problem = "unterminated quote";
      } else {
        // Blanks inside the quotes survive, and there are no escapes.
        value = value.substr(1, value.size() - 2);
      }
    }

    bool unknown = false;
    if (problem.empty() && refuse && !IsKnownKey(key)) {
      problem = "unknown key";
      unknown = true;
    }
    // The check sees the value without its quotes. Its message is logged and returned as it
    // stands, so it must not quote the value.
    if (problem.empty()) problem = CheckValue(key, value);
    if (problem.empty()) {
      parsed[std::string(key)] = std::string(value);
    } else {
      // The message names the line and (when readable) the key, never the value: the line may
      // hold a secret.
      std::string where = source + ":" + std::to_string(lineNo);
      std::string msg = where + ": " + problem;
      if (unknown) {
        msg += " \"" + std::string(key) + "\"";
      } else if (eq != std::string_view::npos && IsValidKey(key)) {
        msg += " for key \"" + std::string(key) + "\"";
      }
      if (!refuse) Log::Write(LogLevel::kWarning, kLogTag, msg + "; line ignored");
      if (firstProblem.empty()) firstProblem = msg;
      badLines.push_back(Value(static_cast<int64_t>(lineNo)));
    }
  }

  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Good lines are stored even when others are bad, and keys the text does not mention keep
    // their earlier values.
    for (auto& [key, value] : parsed) values_[key] = std::move(value);
  }
  if (badLines.empty()) return nullptr;
  // Three bad lines give the first problem followed by "(and 2 more bad lines)".
  const size_t more = badLines.size() - 1;
  ValueDictionary info{
      {Error::kDescriptionKey,
       Value(firstProblem +
             (more == 0 ? std::string()
                        : " (and " + std::to_string(more) + " more bad line" + (more == 1 ? ")" : "s)")))},
      {"lines", Value(std::move(badLines))},
      {"source", Value(source)},
  };
  return std::make_shared<Error>(kErrorDomain, kParseError, std::move(info));
}

std::string Settings::Get(std::string_view key, std::string_view fallback) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    // A stored empty string counts as set and hides both the default and the fallback.
    if (it != values_.end()) return it->second;
  }
  Registry& r = Defaults();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.defaults.find(key);
  if (it != r.defaults.end()) return it->second.value;
  return std::string(fallback);
}

bool Settings::Has(std::string_view key) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (values_.find(key) != values_.end()) return true;
  }
  Registry& r = Defaults();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.defaults.find(key) != r.defaults.end();
}

int64_t Settings::GetInt(std::string_view key, int64_t fallback) const {
  if (!Has(key)) return fallback;
  const std::string text = Get(key);
  // Decimal, or hexadecimal after "0x"; a leading zero does not mean octal.
  size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // The prefix is looked for after the sign: "-0x10" gives -16, while "010" gives 10.
  int base = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0 ? 16 : 10;
  // Turns away empty text and blanks that strtoll would skip, such as in "- 5" or " 5".
  if (text.size() > digits && std::isalnum(static_cast<unsigned char>(text[digits]))) {
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text.c_str(), &end, base);
    // Rejects overflow and trailing characters; "0x" alone fails because parsing stops at the "x".
    if (errno == 0 && end != text.c_str() && *end == '\0') return v;
  }
  Log::Write(LogLevel::kWarning, kLogTag,
             "setting \"" + std::string(key) + "\" is not an integer" +
                 (IsSecret(key) ? std::string() : " (\"" + text + "\")") + "; using " +
                 std::to_string(fallback));
  return fallback;
}

bool Settings::GetBool(std::string_view key, bool fallback) const {
  if (!Has(key)) return fallback;
  const std::string v = Lower(Get(key));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  Log::Write(LogLevel::kWarning, kLogTag,
             "setting \"" + std::string(key) + "\" is not a boolean; using default");
  return fallback;
}

// Only the key's form is checked here; value checks and strict mode apply to loaded text.
void Settings::Set(const std::string& key, const std::string& value) {
  if (!IsValidKey(key)) {
    Log::Write(LogLevel::kWarning, kLogTag,
               "refused bad setting key of " + std::to_string(key.size()) + " bytes");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

std::string Settings::Describe() const {
  std::map<std::string, std::string> all;
  {
    Registry& r = Defaults();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Defaults go in first so that the instance's own values overwrite them below.
    for (const auto& [key, d] : r.defaults) all[key] = d.value;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : values_) all[key] = value;
  }
  std::string out;
  // Runs with no lock held, because IsSecret takes the registry mutex itself. Lines come out
  // sorted by key.
  for (const auto& [key, value] : all) {
    out += key + " = " + (IsSecret(key) ? std::string(kMask) : value) + "\n";
  }
  return out;
}

}  // namespace host
