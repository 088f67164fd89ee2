#include "host/core/UserDefaults.h"

#include <algorithm>

#include "host/core/AtomicFile.h"
#include "host/core/DictionaryMerge.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/PropertyList.h"

namespace host {

namespace {

constexpr const char* kLogTag = "UserDefaults";

std::mutex gStandardMutex;
std::shared_ptr<UserDefaults> gStandard;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

UserDefaults::UserDefaults(InMemoryTag) {}

UserDefaults::UserDefaults(std::string path)
    : path_(std::move(path)), file_(std::make_unique<PlayerFile>(path_)) {
  // A damaged file is set aside and a file that cannot be read now is held, each with its one
  // line; either way the store starts empty.
  ErrorPtr err;
  readOutcome_ = PropertyList::ReadPlayerDictionary(*file_, values_, kLogTag, &err);
  if (readOutcome_ != ReadOutcome::kMissing) lastError_ = err;
  seen_ = values_;
}

std::shared_ptr<UserDefaults> UserDefaults::InMemory() {
  return std::shared_ptr<UserDefaults>(new UserDefaults(InMemoryTag{}));
}

UserDefaults& UserDefaults::Standard() {
  std::lock_guard<std::mutex> lock(gStandardMutex);
  if (!gStandard) {
    gStandard = std::make_shared<UserDefaults>(Paths::Current().preferences() + "/" + kStandardFileName);
  }
  return *gStandard;
}

std::shared_ptr<UserDefaults> UserDefaults::SetStandard(std::shared_ptr<UserDefaults> defaults) {
  std::lock_guard<std::mutex> lock(gStandardMutex);
  std::shared_ptr<UserDefaults> old = std::move(gStandard);
  gStandard = std::move(defaults);
  return old;
}

Value UserDefaults::Lookup(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Value* v = values_.find(key)) return *v;
  return registered_.get(key);
}

Value UserDefaults::objectForKey(std::string_view key) const {
  return Lookup(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  Value v = Lookup(key);
  if (v.isString()) return v.asString();
  if (v.isInt() || v.isDouble() || v.isBool()) return v.stringValue();
  return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  return Lookup(key).intValue();
}
double UserDefaults::doubleForKey(std::string_view key) const {
  return Lookup(key).doubleValue();
}
bool UserDefaults::boolForKey(std::string_view key) const {
  return Lookup(key).boolValue();
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
  Value v = Lookup(key);
  if (!v.isData()) return std::nullopt;
  return v.asData();
}

std::optional<ValueDictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  Value v = Lookup(key);
  if (!v.isDictionary()) return std::nullopt;
  return v.asDictionary();
}

std::optional<ValueArray> UserDefaults::arrayForKey(std::string_view key) const {
  Value v = Lookup(key);
  if (!v.isArray()) return std::nullopt;
  return v.asArray();
}

void UserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.isNull()) {
    removeObjectForKey(key);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked as the store's file will be written, with the value in place: a key or value the
  // writer refuses, or one that takes the file past its bound, is not kept, so that no value kept
  // can stop a later save. (The store's file is a few kilobytes: writing it here costs little.)
  ValueDictionary next = values_;
  next.set(key, value);
  Bytes bytes;
  ErrorPtr err = PropertyList::Serialize(Value(next), PropertyListFormat::Binary, bytes);
  if (!err && bytes.size() > PropertyList::kMaxFileBytes) {
    err =
        Error::Make(PropertyList::kErrorDomain, PropertyList::kTooLarge,
                    "the store's file would take " + std::to_string(bytes.size()) + " bytes, more than the " +
                        std::to_string(PropertyList::kMaxFileBytes) + " it may hold");
  }
  if (err) {
    // The key is named as it is when it is printable ASCII, else by its size.
    const bool printable = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    const std::string name =
        printable ? "\"" + key + "\"" : "a key of " + std::to_string(key.size()) + " bytes";
    Log::Write(LogLevel::kWarning, kLogTag,
               "value for " + name + " not stored: " + err->localizedDescription());
    return;
  }
  values_ = std::move(next);
  dirty_ = true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (values_.erase(key)) dirty_ = true;
}

void UserDefaults::registerDefaults(const ValueDictionary& defaults) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, value] : defaults) registered_.set(key, value);
}

ValueDictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!dirty_ || path_.empty()) return true;
  if (readOutcome_ == ReadOutcome::kCannotReadNow) {
    // What the file holds was never read: the run's values (on the registered defaults) stay in
    // memory, and the file as it is.
    lastError_ = HeldError(path_);
    return false;
  }
  ErrorPtr err;
  std::string folder = FolderOf(path_);
  if (!folder.empty()) err = MakeFolders(folder);
  // A file another program wrote since this store last read or wrote it (or a backup put back, or one
  // that could not be read until now) takes the keys this store set or removed since over what it
  // holds; the store goes on with the result.
  ValueDictionary merged;
  PlayerFileWrite written;
  if (!err) {
    written = PropertyList::WritePlayerDictionary(
        *file_, values_, kLogTag,
        [this](const ValueDictionary* base, const ValueDictionary& ours, const ValueDictionary& theirs,
               std::string&) {
          return std::optional<ValueDictionary>(MergeDictionaries(base, ours, theirs, &seen_));
        },
        &merged, 0600);
    err = written.error;
  }
  if (written.outcome == PlayerFileWrite::Outcome::kHeld) {
    // The file cannot be read now (its read said so): the values stay in memory for the next try.
    lastError_ = err ? err : HeldError(path_);
    return false;
  }
  lastError_ = err;
  if (err || !written.written()) {
    Log::Write(
        LogLevel::kWarning, kLogTag,
        "cannot save " + path_ + ": " + (err ? err->localizedDescription() : std::string("not written")));
    return false;
  }
  if (written.merged) {
    values_ = std::move(merged);
    seen_ = values_;
    Log::Write(LogLevel::kWarning, kLogTag,
               path_ +
                   " is not the file this run last read or wrote (another program wrote it, or it was put "
                   "back): the keys this run changed are set over it");
  }
  dirty_ = false;
  return true;
}

ErrorPtr UserDefaults::lastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

}  // namespace host
