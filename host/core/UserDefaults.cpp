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

UserDefaults::UserDefaults(InMemoryTag) {
  Reindex();
}

UserDefaults::UserDefaults(std::string path)
    : path_(std::move(path)), file_(std::make_unique<PlayerFile>(path_)) {
  // A damaged file is set aside and a file that cannot be read now is held, each with its one
  // line; either way the store starts empty.
  ErrorPtr err;
  readOutcome_ = PropertyList::ReadPlayerDictionary(*file_, values_, kLogTag, &err);
  if (readOutcome_ != ReadOutcome::kMissing) lastError_ = err;
  seen_ = values_;
  Reindex();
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

namespace {

void AddText(const std::string& text, uint64_t& bytes, uint64_t& wide) {
  bytes += text.size();
  if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    wide += text.size();
}

// The values and bytes a reader counts for v (PropertyList::CheckWritable's count), and its text's
// bytes that are not ASCII.
void AddSize(const Value& v, uint64_t& values, uint64_t& bytes, uint64_t& wide) {
  ++values;
  if (v.isString()) {
    AddText(v.asString(), bytes, wide);
  } else if (v.isData()) {
    bytes += v.asData().size();
  } else if (v.isArray()) {
    for (const Value& e : v.asArray()) AddSize(e, values, bytes, wide);
  } else if (v.isDictionary()) {
    for (const auto& [key, value] : v.asDictionary()) {
      ++values;
      AddText(key, bytes, wide);
      AddSize(value, values, bytes, wide);
    }
  }
}

}  // namespace

UserDefaults::Size UserDefaults::SizeOf(const std::string& key, const Value& value) {
  Size size{1, 0, 0};
  AddText(key, size.bytes, size.wide);
  AddSize(value, size.values, size.bytes, size.wide);
  return size;
}

void UserDefaults::Reindex() {
  index_.clear();
  index_.reserve(values_.size());
  size_ = Size{1, 0, 0};  // the dictionary
  const auto& entries = values_.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    index_.emplace(entries[i].first, i);
    const Size entry = SizeOf(entries[i].first, entries[i].second);
    size_.values += entry.values;
    size_.bytes += entry.bytes;
    size_.wide += entry.wide;
  }
}

Value UserDefaults::Lookup(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = index_.find(std::string(key)); it != index_.end())
    return values_.entries()[it->second].second;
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
  // can stop a later save. The key and value are checked alone, and the store's totals with the
  // value in place: while the most its file could take is within the bound (each value at most 18
  // bytes of marker, count or number, offset and reference; text and data their bytes, text that is
  // not ASCII twice as UTF-16; 40 of header and trailer), the set stands without writing anything;
  // near the bound the store is serialised with the value in place, as the write will.
  const auto at = index_.find(key);
  ErrorPtr err = PropertyList::CheckWritable(Value(ValueDictionary{{key, value}}));
  Size next = size_;
  if (!err) {
    const Size added = SizeOf(key, value);
    const Size gone = at != index_.end() ? SizeOf(key, values_.entries()[at->second].second) : Size{};
    next.values = next.values - gone.values + added.values;
    next.bytes = next.bytes - gone.bytes + added.bytes;
    next.wide = next.wide - gone.wide + added.wide;
  }
  const bool withinBound = next.values <= PropertyList::kMaxValues &&
                           next.bytes <= PropertyList::kMaxContentBytes &&
                           40 + 18 * next.values + next.bytes + next.wide <= PropertyList::kMaxFileBytes;
  if (!err && !withinBound) {
    ValueDictionary whole = values_;
    whole.set(key, value);
    Bytes bytes;
    err = PropertyList::Serialize(Value(whole), PropertyListFormat::Binary, bytes);
    if (!err && bytes.size() > PropertyList::kMaxFileBytes) {
      err = Error::Make(PropertyList::kErrorDomain, PropertyList::kTooLarge,
                        "the store's file would take " + std::to_string(bytes.size()) +
                            " bytes, more than the " + std::to_string(PropertyList::kMaxFileBytes) +
                            " it may hold");
    }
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
  if (at != index_.end()) {
    values_.replaceValueAt(at->second, value);
  } else {
    index_.emplace(key, values_.size());
    values_.append(key, value);
  }
  size_ = next;
  dirty_ = true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = index_.find(key);
  if (at == index_.end()) return;
  const size_t position = at->second;
  const Size gone = SizeOf(key, values_.entries()[position].second);
  size_.values -= gone.values;
  size_.bytes -= gone.bytes;
  size_.wide -= gone.wide;
  index_.erase(at);
  values_.erase(key);
  for (auto& [other, where] : index_) {
    if (where > position) --where;
  }
  dirty_ = true;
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
          // What the other's copy was made from is known only with the base (a copy an earlier write
          // left to be met comes with none): without it, no key it lacks is taken for removed.
          return std::optional<ValueDictionary>(
              MergeDictionaries(base, ours, theirs, base ? &seen_ : nullptr));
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
    Reindex();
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
