/*
 * Stores byte items by type name in named records, each a dictionary with a "persistent" flag and
 * an "items" dictionary. A Pasteboard is a thin handle: it keeps the store and a name, reloads the
 * record for each read, and sends each change through the store's Modify, which loads, edits and
 * saves under one lock. The store picks between the memory map, the file and the held records of
 * files that cannot be read now. mutex_ is not recursive, so the Locked methods expect their
 * caller to hold it and must not take it again.
 */
#include "host/core/Pasteboard.h"

#include <sys/stat.h>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"

namespace host {

namespace {

constexpr const char* kLogTag = "Pasteboard";
constexpr const char* kPersistentKey = "persistent";
constexpr const char* kItemsKey = "items";
// With the 11 characters of ".pasteboard" the longest file name is 211 bytes, within the 255 that
// common Linux file systems allow.
constexpr size_t kMaxNameLength = 200;

std::mutex gCurrentMutex;
std::shared_ptr<PasteboardStore> gCurrent;

}  // namespace

// ---- PasteboardStore ----

std::shared_ptr<PasteboardStore> PasteboardStore::InFolder(std::string folder) {
  // An empty folder_ marks a store in memory, so an empty argument becomes "." and still gives
  // files, such as "./a.pasteboard".
  if (folder.empty()) folder.push_back('.');
  // The constructor is private, which rules out make_shared. A shared_ptr must own the store,
  // because Named calls shared_from_this.
  return std::shared_ptr<PasteboardStore>(new PasteboardStore(std::move(folder)));
}

std::shared_ptr<PasteboardStore> PasteboardStore::InMemory() {
  return std::shared_ptr<PasteboardStore>(new PasteboardStore(std::string()));
}

std::shared_ptr<PasteboardStore> PasteboardStore::Current() {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  // The folder is looked up once, when the store is made. Configuring Paths later does not move
  // this store; SetCurrent(nullptr) makes the next call look again.
  if (!gCurrent) gCurrent = InFolder(Paths::Current().pasteboards());
  return gCurrent;
}

std::shared_ptr<PasteboardStore> PasteboardStore::SetCurrent(std::shared_ptr<PasteboardStore> store) {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  // Handles given out earlier own the store they came from, so they go on working with the old one
  // after the swap.
  std::shared_ptr<PasteboardStore> old = std::move(gCurrent);
  gCurrent = std::move(store);
  return old;
}

std::string PasteboardStore::FileOf(const std::string& name) const {
  return folder_ + "/" + name + ".pasteboard";
}

// The caller holds mutex_. Nothing returned means the pasteboard is absent; a held file gives a
// record, so it counts as present.
std::optional<ValueDictionary> PasteboardStore::LoadLocked(const std::string& name) {
  if (folder_.empty()) {
    auto it = memory_.find(name);
    if (it == memory_.end()) return std::nullopt;
    return it->second;
  }
  ValueDictionary record;
  ErrorPtr error;
  // A file that cannot be read now is said once for the whole store: a run out of descriptors
  // would otherwise say so for each of the slots its clients look through.
  switch (PropertyList::ReadStoreDictionary(FileOf(name), record, kLogTag, &error,
                                            PropertyList::kMaxFileBytes, false)) {
    case ReadOutcome::kRead:
      // A read that succeeds ends the hold: the held record is dropped and the file's content
      // counts again.
      held_.erase(name);
      return record;
    case ReadOutcome::kMissing:
    case ReadOutcome::kDamaged:  // set aside: the pasteboard starts afresh
      held_.erase(name);
      return std::nullopt;
    case ReadOutcome::kCannotReadNow:
      // A read given up for the end is no fault of the file: the door said so in its own line.
      if (!saidCannotReadNow_ && !GivenUpForTheEnd(error)) {
        // Set only when the line is written, so a read given up for the end does not use up the
        // one message.
        saidCannotReadNow_ = true;
        Log::Errorf(kLogTag,
                    "%s cannot be read now (%s); the defaults are used this run and the file is left as it "
                    "is (and so is any other pasteboard that cannot be read this run)",
                    FileOf(name).c_str(), error->description().c_str());
      }
      break;
  }
  // It is there, but what it holds is not known this run: it reads as what the run set on it.
  auto [it, fresh] = held_.try_emplace(name);
  if (fresh) it->second = {{kPersistentKey, Value(false)}, {kItemsKey, Value(ValueDictionary{})}};
  return it->second;
}

// The caller holds mutex_ and has just called LoadLocked, which brings held_ up to date for this
// name. Without that load, a file that cannot be read now could be written over.
ErrorPtr PasteboardStore::SaveLocked(const std::string& name, const ValueDictionary& record) {
  if (folder_.empty()) {
    memory_[name] = record;
    return nullptr;
  }
  if (auto it = held_.find(name); it != held_.end()) {
    it->second = record;
    // The change is kept in memory, yet an error is returned, because nothing reached the file.
    return HeldError(FileOf(name));
  }
  if (ErrorPtr err = MakeFolders(folder_)) return err;
  return PropertyList::WriteToFile(FileOf(name), Value(record), PropertyListFormat::Binary, 0600);
}

std::optional<ValueDictionary> PasteboardStore::Load(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadLocked(name);
}

ErrorPtr PasteboardStore::Modify(const std::string& name,
                                 const std::function<void(ValueDictionary& record)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An absent pasteboard starts from an empty record, so a change through a handle whose
  // pasteboard was removed creates it again.
  ValueDictionary record = LoadLocked(name).value_or(ValueDictionary{});
  // Runs with mutex_ held: the callback may only edit the record, as a call back into this store
  // would lock the mutex twice.
  change(record);
  return SaveLocked(name, record);
}

std::shared_ptr<Pasteboard> PasteboardStore::Named(const std::string& name, bool create) {
  if (!Pasteboard::IsValidName(name)) {
    Log::Write(LogLevel::kWarning, kLogTag,
               "refused pasteboard name of " + std::to_string(name.size()) + " bytes");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The check and the creation share one lock, so two threads cannot both find the name absent and
  // one wipe the other's new items.
  if (!LoadLocked(name)) {
    if (!create) return nullptr;
    ValueDictionary record{{kPersistentKey, Value(false)}, {kItemsKey, Value(ValueDictionary{})}};
    if (ErrorPtr err = SaveLocked(name, record)) {
      Log::Write(LogLevel::kWarning, kLogTag,
                 "cannot create pasteboard " + name + ": " + err->localizedDescription());
      return nullptr;
    }
  }
  return std::shared_ptr<Pasteboard>(new Pasteboard(shared_from_this(), name));
}

bool PasteboardStore::Remove(const std::string& name) {
  if (!Pasteboard::IsValidName(name)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder_.empty()) return memory_.erase(name) > 0;
  const std::string path = FileOf(name);
  struct stat st;
  // lstat looks at the entry itself, so a link counts as present even when its target is gone.
  if (lstat(path.c_str(), &st) != 0) return false;
  if (auto it = held_.find(name); it != held_.end()) {
    // The run's own changes go; the file stays as it is.
    it->second = {{kPersistentKey, Value(false)}, {kItemsKey, Value(ValueDictionary{})}};
    return false;
  }
  return RemoveFile(path) == nullptr;
}

// ---- Pasteboard ----

std::shared_ptr<Pasteboard> Pasteboard::Named(const std::string& name, bool create) {
  return PasteboardStore::Current()->Named(name, create);
}

bool Pasteboard::Remove(const std::string& name) {
  return PasteboardStore::Current()->Remove(name);
}

// Without a slash or a leading dot, a name stays one plain entry of the folder: "a..b" passes,
// while "../b" fails on its first character and "a/b" on its slash.
bool Pasteboard::IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

ValueDictionary Pasteboard::Record() const {
  return store_->Load(name_).value_or(ValueDictionary{});
}

void Pasteboard::Update(const std::function<void(ValueDictionary& record)>& change) {
  // Each change replaces lastError_, so a save that succeeds clears an earlier failure.
  lastError_ = store_->Modify(name_, change);
  // A file that cannot be read now said so when it was read; the change is kept for the run.
  if (lastError_ && !IsHeld(store_->FileOf(name_))) {
    Log::Write(LogLevel::kWarning, kLogTag,
               "cannot save pasteboard " + name_ + ": " + lastError_->localizedDescription());
  }
}

bool Pasteboard::persistent() const {
  return Record().get(kPersistentKey).boolValue();
}

void Pasteboard::setPersistent(bool persistent) {
  Update([&](ValueDictionary& record) { record.set(kPersistentKey, Value(persistent)); });
}

std::optional<Bytes> Pasteboard::dataForType(const std::string& type) const {
  Value item = Record().get(kItemsKey)[type];
  // An item of another kind, as a file may hold, reads as absent rather than being converted.
  if (!item.isData()) return std::nullopt;
  return item.asData();
}

void Pasteboard::setData(const Bytes& data, const std::string& type) {
  Update([&](ValueDictionary& record) {
    // The items are taken out, changed and put back whole, so the other types stay and an item of
    // the same type is replaced.
    ValueDictionary items = record.get(kItemsKey).asDictionary();
    items.set(type, Value::Data(data));
    record.set(kItemsKey, Value(std::move(items)));
  });
}

std::optional<std::string> Pasteboard::string() const {
  std::optional<Bytes> data = dataForType(kStringType);
  if (!data) return std::nullopt;
  // The bytes are taken as they are, with no check that they form valid UTF-8.
  return std::string(data->begin(), data->end());
}

void Pasteboard::setString(const std::string& text) {
  setData(Bytes(text.begin(), text.end()), kStringType);
}

std::vector<std::string> Pasteboard::types() const {
  std::vector<std::string> out;
  // The local keeps the items alive through the loop; a temporary record inside the range
  // expression could be gone before the first pass.
  const Value items = Record().get(kItemsKey);
  for (const auto& [type, value] : items.asDictionary()) out.push_back(type);
  return out;
}

}  // namespace host
