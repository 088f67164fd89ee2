// Pasteboard: named pasteboards that programs of one data root share: each holds items (bytes)
// by type name, and a text item under kStringType. The clients keep their session string and
// device-identifier slots here. A PasteboardStore keeps every pasteboard as one property-list
// file in a 0700 folder (or in memory, for tests); names that could leave the folder are
// refused. A damaged file is moved aside and the pasteboard counts as absent; a file that cannot
// be read now is left as it is for the run: the pasteboard is there, empty but for the run's own
// changes, which stay in memory, and the store says so in one line, for the first such file. Stands on Value,
// PropertyList, StoreFile, AtomicFile, Paths and Log.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Error.h"
#include "host/core/Value.h"

namespace host {

class Pasteboard;

class PasteboardStore : public std::enable_shared_from_this<PasteboardStore> {
 public:
  // Pasteboards as files "<name>.pasteboard" in folder (created with mode 0700 when needed).
  static std::shared_ptr<PasteboardStore> InFolder(std::string folder);
  // Pasteboards that live as long as the store.
  static std::shared_ptr<PasteboardStore> InMemory();

  // The process-wide store: the folder Paths::Current().pasteboards() unless replaced.
  static std::shared_ptr<PasteboardStore> Current();
  // Installs store as the process-wide one and returns the previous; null makes the next
  // Current() open the folder of Paths::Current(). Only start-up and tests call this.
  static std::shared_ptr<PasteboardStore> SetCurrent(std::shared_ptr<PasteboardStore> store);

  // The pasteboard called name: an existing one, else a new empty one when create is true,
  // else null. Null too for a refused name (see Pasteboard::IsValidName).
  std::shared_ptr<Pasteboard> Named(const std::string& name, bool create);
  // Deletes the pasteboard and its items; false when there was none, or when its file cannot be
  // read now (it is left as it is).
  bool Remove(const std::string& name);

 private:
  friend class Pasteboard;
  explicit PasteboardStore(std::string folder) : folder_(std::move(folder)) {}

  // The stored record {"persistent": bool, "items": {type: data}} of name; nothing when the
  // pasteboard does not exist. A damaged file is moved aside and counts as absent; one that
  // cannot be read now gives the run's record (see held_).
  std::optional<ValueDictionary> Load(const std::string& name);
  // Loads the record (empty when absent), applies change and saves it, under the store's lock.
  ErrorPtr Modify(const std::string& name, const std::function<void(ValueDictionary& record)>& change);
  std::optional<ValueDictionary> LoadLocked(const std::string& name);
  ErrorPtr SaveLocked(const std::string& name, const ValueDictionary& record);
  std::string FileOf(const std::string& name) const;

  std::string folder_;  // empty: in memory
  std::mutex mutex_;
  std::map<std::string, ValueDictionary> memory_;
  // The pasteboards whose files could not be read now, with what this run set on them: never
  // written to their files.
  std::map<std::string, ValueDictionary> held_;
  // Whether the one line that says a file of the store cannot be read now was written.
  bool saidCannotReadNow_ = false;
};

class Pasteboard {
 public:
  // Type name of the text item.
  static constexpr const char* kStringType = "text/plain;charset=utf-8";

  // Pasteboards of PasteboardStore::Current().
  static std::shared_ptr<Pasteboard> Named(const std::string& name, bool create);
  static bool Remove(const std::string& name);

  // Names are 1 to 200 characters of letters, digits and ". _ -", not starting with a dot,
  // so that a name can never reach outside the store's folder.
  static bool IsValidName(std::string_view name);

  const std::string& name() const { return name_; }

  // Persistent pasteboards are meant to outlive the program that made them; the flag is kept
  // with the pasteboard for the programs that read it.
  bool persistent() const;
  void setPersistent(bool persistent);

  // The text item; nothing when there is none.
  std::optional<std::string> string() const;
  void setString(const std::string& text);
  // The item of the given type; nothing when there is none.
  std::optional<Bytes> dataForType(const std::string& type) const;
  void setData(const Bytes& data, const std::string& type);
  // Type names of the items present.
  std::vector<std::string> types() const;

  // Every change is saved at once; the error of the last failed save, if any.
  ErrorPtr lastError() const { return lastError_; }

 private:
  friend class PasteboardStore;
  Pasteboard(std::shared_ptr<PasteboardStore> store, std::string name)
      : store_(std::move(store)), name_(std::move(name)) {}
  ValueDictionary Record() const;
  void Update(const std::function<void(ValueDictionary& record)>& change);

  std::shared_ptr<PasteboardStore> store_;
  std::string name_;
  ErrorPtr lastError_;
};

}  // namespace host
