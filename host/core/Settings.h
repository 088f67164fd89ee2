// Settings: the program's hosts, keys, secrets and tunables, read from a "key = value" text
// file named by the program (or by $SKYVEXER_SETTINGS). Every built-in value the code relies on
// is registered with DefineDefault, so the file only lists what differs. Secrets are masked in
// Describe() and never written to the log. Stands on Error, AtomicFile and Log.
//
// File format: one "key = value" per line; blank lines and lines whose first non-blank
// character is '#' are ignored; keys are letters, digits and ". _ -"; the value is the rest of
// the line with surrounding blanks removed, or the text between double quotes when it is
// quoted (to keep blanks). A later line for the same key wins. Strict settings (the program's,
// whose start stops at a bad line) also take a line as bad when no code reads its key
// (DefineKey): a misspelt key is reported instead of being kept where nothing looks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/core/Error.h"

namespace host {

class Settings {
 public:
  static constexpr const char* kErrorDomain = "host.settings";
  static constexpr int64_t kParseError = 1;
  static constexpr const char* kEnvironmentVariable = "SKYVEXER_SETTINGS";
  static constexpr const char* kMask = "********";

  Settings() = default;

  // The process-wide settings (built-in defaults only until a file is loaded).
  static Settings& Current();
  // Installs settings as the process-wide instance and returns the previous one; null
  // installs a fresh, empty one. Only start-up and tests call this.
  static std::shared_ptr<Settings> SetCurrent(std::shared_ptr<Settings> settings);

  // Registers the built-in value of key, process-wide. A secret's value is never shown. Every
  // instance answers it for keys its file does not set. Returns true, so that a file-scope
  // constant can register a default.
  static bool DefineDefault(const std::string& key, const std::string& value, bool isSecret = false);
  // Registers the check of a key's value, process-wide: it returns what is wrong with a value
  // ("" for a good one). A file line whose value fails it is a bad line (skipped and reported
  // with its number). Returns true, like DefineDefault.
  using ValueCheck = std::function<std::string(std::string_view value)>;
  static bool DefineValueCheck(const std::string& key, ValueCheck check);
  // Registers a key that code reads, process-wide; "*" in pattern stands for one or more
  // characters (keys built from a name, such as a product's). DefineDefault and DefineValueCheck
  // register their key too. Returns true, like DefineDefault.
  static bool DefineKey(const std::string& pattern);
  // True when key was registered by DefineKey, DefineDefault or DefineValueCheck.
  static bool IsKnownKey(std::string_view key);
  // What the registered check finds wrong with value ("" when fine or when key has none).
  static std::string CheckValue(std::string_view key, std::string_view value);
  // True when key was registered as a secret, or its name says it holds one ("secret",
  // "password", "token" or "private" in any case).
  static bool IsSecret(std::string_view key);

  // Strict loads (off by default) also take a line whose key is not known (IsKnownKey) as bad,
  // and report what is wrong only in the returned error, not in the log: their caller stops on
  // it and says so itself.
  void SetStrict(bool strict);
  bool strict() const;

  // Reads the file at path. Good lines take effect; each bad line is skipped (its key keeps
  // the value it had) and reported with its line number, in the log (unless strict) and in the
  // returned error
  // (user info "lines": the numbers of the bad lines; the description names the source, the
  // first bad line's number and what is wrong with it). A missing file is an error too.
  ErrorPtr LoadFile(const std::string& path);
  // The same for text; source names it in messages.
  ErrorPtr LoadText(std::string_view text, const std::string& source = "settings");
  // Loads path, or $SKYVEXER_SETTINGS when path is empty; nothing to load is not an error.
  ErrorPtr LoadFromPathOrEnvironment(const std::string& path);

  // The value set for key (file or Set), else its registered default, else fallback.
  std::string Get(std::string_view key, std::string_view fallback = {}) const;
  // Get() read as a decimal (or 0x hexadecimal) integer; fallback when absent or not a whole
  // integer (logged).
  int64_t GetInt(std::string_view key, int64_t fallback = 0) const;
  // Get() read as "1/0", "true/false", "yes/no" or "on/off"; fallback otherwise.
  bool GetBool(std::string_view key, bool fallback = false) const;
  bool Has(std::string_view key) const;
  void Set(const std::string& key, const std::string& value);

  // Every key with a value (set or default), one "key = value" line each, sorted, secrets
  // shown as kMask.
  std::string Describe() const;

  // Key syntax of the file; Set() accepts the same keys only.
  static bool IsValidKey(std::string_view key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
  bool strict_ = false;
};

}  // namespace host
