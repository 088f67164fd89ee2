// UserDefaults: the application's key-value preferences, kept in memory and saved as a binary
// property list (mode 0600, in a 0700 folder) when synchronize() is called. The engine's
// storage, the service modules and the clients keep their small persistent values here. A
// damaged file is moved aside and the store starts empty; a file that cannot be read now is left
// as it is and never written in that run (the store runs on its registered defaults and what the
// run sets, in memory). Stands on Value, PropertyList, StoreFile, AtomicFile, Paths and Log.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/Error.h"
#include "host/core/KeyedHash.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host {

class UserDefaults {
 public:
  // File name of the standard store inside Paths::Current().preferences().
  static constexpr const char* kStandardFileName = "skyvexer.plist";

  // A store backed by the property list at path, read now. A missing file gives an empty
  // store; a damaged one (including one that holds a value the store could not write back) is
  // renamed to "<path>.corrupt" (kept, not lost) and logged; one that cannot be read now gives an
  // empty store that never writes the file (synchronize() fails).
  explicit UserDefaults(std::string path);
  // A store that lives in memory only (tests); synchronize() succeeds without writing.
  static std::shared_ptr<UserDefaults> InMemory();

  // The process-wide store, created from Paths::Current() on first use.
  static UserDefaults& Standard();
  // Installs defaults as the process-wide store and returns the previous one; null makes the
  // next Standard() reopen the file of Paths::Current(). Only start-up and tests call this.
  static std::shared_ptr<UserDefaults> SetStandard(std::shared_ptr<UserDefaults> defaults);

  // The value set for key, else the registered default, else null.
  Value objectForKey(std::string_view key) const;
  // A string as it is, a number as its text; nothing for absent keys and other types.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // Numbers and numeric strings converted; 0 / 0.0 / false for absent keys and other types.
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  // The value when it has that type; nothing otherwise.
  std::optional<Bytes> dataForKey(std::string_view key) const;
  std::optional<ValueDictionary> dictionaryForKey(std::string_view key) const;
  std::optional<ValueArray> arrayForKey(std::string_view key) const;

  // Sets key to value; a null value removes the key. A key or value a property list cannot hold
  // (PropertyList::CheckWritable: a null inside a container, text that is not UTF-8 or holds a
  // NUL, a date out of range), or one that would take the store's file past
  // PropertyList::kMaxFileBytes, is refused with one log line (the key keeps what it held), so that
  // it can never stop later saves. A set costs what its value holds, not what the store holds: the
  // store's file is written at synchronize() only (a set serialises the store only when the file
  // would come near its bound).
  void setObject(const Value& value, const std::string& key);
  void setInteger(int64_t value, const std::string& key) { setObject(Value(value), key); }
  void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
  void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
  void removeObjectForKey(const std::string& key);

  // Values answered for keys that were never set; not saved.
  void registerDefaults(const ValueDictionary& defaults);
  // The keys set, in the order first set.
  ValueDictionary dictionaryRepresentation() const;

  // Writes the store atomically when it changed since the last write. False on failure (the
  // error is logged and kept in lastError()); the values stay in memory for the next try. A store
  // whose file could not be read now fails without writing or logging again (its read said so). A
  // file that is not the one this store last read or wrote (another program on the same folder wrote
  // it, or it was put back) is read first, and the keys this store set or removed since are applied
  // over what it holds (one log line); the store goes on with the result. One that cannot be read now
  // is not written over (false).
  bool synchronize();
  ErrorPtr lastError() const;

  // How reading the file went when the store was made (kRead for an in-memory store).
  ReadOutcome readOutcome() const { return readOutcome_; }

  // Empty for an in-memory store.
  const std::string& path() const { return path_; }

 private:
  struct InMemoryTag {};
  explicit UserDefaults(InMemoryTag);
  Value Lookup(std::string_view key) const;
  // Rebuilds the index and the totals from values_ (after a read or a merge).
  void Reindex();

  // What the store's file holds as a property-list reader counts it: its values (every container, key
  // and other value) and the bytes of its text and data; and the bytes of its text that is not ASCII
  // (which the writer keeps as UTF-16).
  struct Size {
    uint64_t values = 0;
    uint64_t bytes = 0;
    uint64_t wide = 0;
  };
  static Size SizeOf(const std::string& key, const Value& value);

  std::string path_;
  std::unique_ptr<PlayerFile> file_;  // null for an in-memory store
  mutable std::mutex mutex_;
  ValueDictionary values_;
  // Each key of values_ and where it stands among values_'s entries.
  std::unordered_map<std::string, size_t, KeyedHash> index_;
  // values_ as its file holds it (the dictionary and every entry).
  Size size_;
  // What this store and the file's other writers last shared: the file as the store read it, or as
  // it last merged it. A key another program's copy lacks is its removal only if this held it.
  ValueDictionary seen_;
  ValueDictionary registered_;
  bool dirty_ = false;
  ErrorPtr lastError_;
  ReadOutcome readOutcome_ = ReadOutcome::kRead;
};

}  // namespace host
