// Fuzz target for the cloud mirror's record ("CloudMirror.plist" in Application Support), read by
// the save mirror itself: any bytes as the record, then a start of PersistentStorage (the cloud on
// and chosen) that loads a few save files, each with fixed local and cloud copies, and saves each,
// and a next start that loads them again. The game's rules here take any copy but one starting with
// 'X', and merge two copies into the union of their bytes. Checked:
// - never a crash;
// - a record that is no property list of ours (the stores' one rule) is set aside whole; one that is
//   kept is a dictionary the second reader (PlistReference.h) judges ours;
// - the record written back is a list of ours that the next start keeps, names the copy each save
//   wrote, and says of every other file what the record said (nothing it did not);
// - whatever the record says, the copy that stands, at the load and at the next start, is the local
//   file and holds every byte of every copy the rules take (the local file's, the cloud's unless its
//   entry is no copy of ours) and of the copy saved since.
// The mirror's folder is laid out to a fixed length, and the seeds name it by a stand-in of that
// length, which each input has replaced by this run's folder: a record of this mirror is then no
// accident of the fuzzer's, and the bytes keep their layout (a binary list counts the text's bytes).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/DigestReference.h"
#include "fuzz/PlistReference.h"
#include "fuzz/PlistSeeds.h"
#include "fuzz/ScratchDocuments.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/services/CloudKeyValueStore.h"
#include "vuz/platform/PersistentStorage.h"
#include "vuz/platform/iCloudKeyValueStore.h"

namespace {

namespace fs = std::filesystem;
using host::Bytes;
using host::services::CloudKeyValueStore;
using plistref::Node;

[[noreturn]] void Fail(const std::string& what) {
  fprintf(stderr, "%s\n", what.c_str());
  abort();
}

void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// The mirror's folder is this many bytes long, and the seeds name it by this stand-in.
constexpr size_t kFolderBytes = 120;
std::string StandIn() {
  std::string folder = "/the-mirror-folder-of-the-run/";
  folder.resize(kFolderBytes, 'f');
  return folder;
}

bool Usable(const char* folder) {
  std::error_code error;
  return fs::is_directory(folder, error) && access(folder, W_OK | X_OK) == 0;
}

// The run's data folder (memory-backed where the system has one: every save syncs the disk) with
// its Documents, Application Support and the mirror's folder; removed when the process ends, and
// by the next run when the process was killed.
struct Scratch {
  Scratch() {
    const std::string base = Usable("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    const std::string prefix = base + "/skyvexer-fuzz-record";
    texturepackfuzz::ScratchDocuments::RemoveFoldersOfEndedRuns(prefix);
    std::string pattern = prefix + "-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch folder under " + base);
    // The storage's lines at every input would bury the run's own (SKYVEXER_FUZZ_LOG keeps them).
    const char* keepLog = getenv("SKYVEXER_FUZZ_LOG");
    if (keepLog == nullptr || *keepLog == '\0')
      host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    root = pattern;
    host::Paths::SetCurrent(std::make_shared<host::Paths>(root));
    documents = host::Paths::Current().documents();
    support = host::Paths::Current().applicationSupport();
    record = support + "/" + PersistentStorage::kRecordFileName;
    // A folder of a temp folder longer than the stand-in keeps its length: its inputs then never
    // name this mirror, and the run is shallower, not wrong.
    folder = root + "/Cloud";
    if (folder.size() < kFolderBytes) folder += std::string(kFolderBytes - folder.size(), '_');
    fs::create_directories(folder);
  }
  ~Scratch() {
    CloudKeyValueStore::SetDefault(nullptr);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string root;
  std::string documents;
  std::string support;
  std::string record;
  std::string folder;
};

const Scratch& Run() {
  static const Scratch scratch;
  return scratch;
}

Bytes Of(const char* text) {
  return Bytes(text, text + std::char_traits<char>::length(text));
}

// The whole file (empty when there is none).
Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  uint8_t buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    Check(n > 0, "could not read " + path);
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "could not write " + path);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    Check(n > 0, "could not write " + path);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// Every occurrence of `from` replaced by `to`, of the same length.
Bytes Replaced(Bytes bytes, const std::string& from, const std::string& to) {
  if (from.size() != to.size() || from.empty()) return bytes;
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end();
       at += from.size()) {
    std::copy(to.begin(), to.end(), at);
  }
  return bytes;
}

// --- The files and their copies ------------------------------------------------------------------

enum class Entry { kNone, kOurs, kEarlier, kNotOurs };
struct FileCopies {
  const char* name;
  const char* local;  // null: no local file
  const char* cloud;  // null: no cloud entry
  Entry entry;        // how the cloud's entry holds it
  int64_t generation;
};
constexpr FileCopies kFiles[] = {
    {"save59.rms", "abc", "bcd", Entry::kOurs, 2},           // both differ: merged
    {"saveUpdate.rms", "ab", "ae", Entry::kEarlier, 0},      // an earlier version's entry
    {"achieve.rms", "pq", "pq", Entry::kOurs, 1},            // the copies agree
    {"achlists.rms", "lm", nullptr, Entry::kNone, 0},        // no cloud copy
    {"saveRaceGhost.rms", nullptr, "gh", Entry::kOurs, 3},   // no local file
    {"saveUpdateV110.rms", "uv", "uw", Entry::kNotOurs, 1},  // an entry whose digest does not match
    {"saveUpdateV121.rms", "Xr", "rs", Entry::kOurs, 1},     // a local file the rules refuse
    {"extra.rms", "k", "Xk", Entry::kEarlier, 0},            // a cloud copy the rules refuse
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];
// A file of the record's that the run never touches.
constexpr const char* kOtherFile = "other.rms";

bool IsRunFile(const std::string& name) {
  return std::any_of(std::begin(kFiles), std::end(kFiles),
                     [&name](const FileCopies& f) { return name == f.name; });
}

bool Accepted(const Bytes& copy) {
  return copy.empty() || copy[0] != 'X';
}

PersistentStorage::CopyRules Rules() {
  PersistentStorage::CopyRules rules;
  rules.accepts = [](const std::string&, const Bytes& copy) { return Accepted(copy); };
  rules.merge = [](const std::string&, const Bytes& newer, const Bytes& older, PersistentStorage::Lineage,
                   Bytes& merged, std::string&, PersistentStorage::MergeShort&) {
    merged = newer;
    for (uint8_t b : older) {
      if (std::find(merged.begin(), merged.end(), b) == merged.end()) merged.push_back(b);
    }
    return PersistentStorage::Merge::kMerged;
  };
  return rules;
}

// The bytes of the copies of f that the rules take: none of them may be lost.
std::set<uint8_t> Owned(const FileCopies& f) {
  std::set<uint8_t> owned;
  if (f.local != nullptr && Accepted(Of(f.local))) {
    for (uint8_t b : Of(f.local)) owned.insert(b);
  }
  if (f.cloud != nullptr && f.entry != Entry::kNotOurs && Accepted(Of(f.cloud))) {
    for (uint8_t b : Of(f.cloud)) owned.insert(b);
  }
  return owned;
}

host::Value CloudEntry(const FileCopies& f) {
  switch (f.entry) {
    case Entry::kOurs:
      return iCloudKeyValueStore::EntryOf(Of(f.cloud), f.generation);
    case Entry::kEarlier:
      return host::Value::Data(Of(f.cloud));
    case Entry::kNotOurs:
    case Entry::kNone:
      break;
  }
  host::ValueDictionary entry = iCloudKeyValueStore::EntryOf(Of(f.cloud), f.generation).asDictionary();
  Bytes digest = entry.get(iCloudKeyValueStore::kDigestKey).asData();
  digest[0] ^= 1;
  entry.set(iCloudKeyValueStore::kDigestKey, host::Value::Data(digest));
  return host::Value(std::move(entry));
}

void SetWriteTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  Check(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "could not date " + path);
}

void Clear(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

// The clocks of the copies: fixed, so that an input decides alike at every run.
constexpr time_t kLocalWritten = 1600000000;
constexpr time_t kCloudWritten = kLocalWritten + 3600;

// The files of the cloud's entries, as the store wrote them at the first input (laid again as bytes:
// the store's writes are the run's slowest step).
const std::vector<Bytes>& EntryFiles() {
  static const std::vector<Bytes> files = [] {
    const Scratch& run = Run();
    CloudKeyValueStore store(run.folder, true);
    std::vector<Bytes> written(kFileCount);
    for (size_t i = 0; i < kFileCount; ++i) {
      if (kFiles[i].cloud == nullptr) continue;
      Check(store.SetValue(kFiles[i].name, CloudEntry(kFiles[i])) == nullptr,
            std::string("could not write the cloud copy of ") + kFiles[i].name);
      written[i] = ReadFile(run.folder + "/" + kFiles[i].name + CloudKeyValueStore::kEntrySuffix);
    }
    return written;
  }();
  return files;
}

// A data folder with the cloud chosen, the files' copies and, unless null, the record.
void Lay(const Bytes* record) {
  const Scratch& run = Run();
  const std::vector<Bytes>& entries = EntryFiles();
  Clear(run.documents);
  Clear(run.support);
  Clear(run.folder);
  WriteFile(run.documents + "/" + PersistentStorage::kConfigFileName, Bytes{1, 0});
  CloudKeyValueStore::SetDefault(std::make_shared<CloudKeyValueStore>(run.folder, true));
  for (size_t i = 0; i < kFileCount; ++i) {
    const std::string name = kFiles[i].name;
    if (kFiles[i].local != nullptr) {
      WriteFile(run.documents + "/" + name, Of(kFiles[i].local));
      SetWriteTime(run.documents + "/" + name, kLocalWritten);
    }
    if (kFiles[i].cloud != nullptr) {
      const std::string entry = run.folder + "/" + name + CloudKeyValueStore::kEntrySuffix;
      WriteFile(entry, entries[i]);
      SetWriteTime(entry, kCloudWritten);
    }
  }
  if (record != nullptr) WriteFile(run.record, *record);
}

std::unique_ptr<PersistentStorage> Start() {
  auto storage = std::make_unique<PersistentStorage>();
  Check(storage->m_bCloudStorageOnly && !storage->m_bLocalStorageOnly, "the storage did not take the cloud");
  storage->SetCopyRules(Rules());
  return storage;
}

// Loads f: the copy that stands holds every byte of `owned` and is the local file.
Bytes Stands(PersistentStorage& storage, const FileCopies& f, const std::set<uint8_t>& owned,
             const char* when) {
  int size = -1;
  std::unique_ptr<unsigned char[]> got(storage.Load(f.name, size));
  const std::string at = std::string(when) + ", " + f.name + ": ";
  Check(got != nullptr && size >= 0, at + "no copy stands");
  const Bytes stands(got.get(), got.get() + size);
  for (uint8_t b : owned) {
    if (std::find(stands.begin(), stands.end(), b) == stands.end())
      Fail(at + "the copy that stands lost the byte '" + std::string(1, static_cast<char>(b)) +
           "' of a copy");
  }
  Check(ReadFile(Run().documents + "/" + f.name) == stands,
        at + "the copy that stands is not the local file");
  return stands;
}

// --- The record, as the second reader sees it ----------------------------------------------------

const Node* Find(const Node* dict, const std::string& key) {
  if (dict == nullptr || dict->kind != Node::Kind::kDict) return nullptr;
  for (size_t i = 0; i < dict->keys.size() && i < dict->items.size(); ++i) {
    if (dict->keys[i] == key) return &dict->items[i];
  }
  return nullptr;
}
const Node* Dict(const Node* node) {
  return node != nullptr && node->kind == Node::Kind::kDict ? node : nullptr;
}
bool IsData(const Node* node) {
  return node != nullptr && node->kind == Node::Kind::kData;
}
bool IsGeneration(const Node* node) {
  return node != nullptr && node->kind == Node::Kind::kInt && node->integer >= 0;
}
std::string Hexed(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

// The generation a record of an earlier writer gives a copy of the mirror's: its own when it is a
// whole number from 0 on, 0 when it names none (or no number); null when another reading is as
// right (a real or a boolean, which no writer of ours writes).
const int64_t* SyncedGeneration(const Node* named, int64_t* zero) {
  if (IsGeneration(named)) return &named->integer;
  if (named != nullptr && (named->kind == Node::Kind::kReal || named->kind == Node::Kind::kBool))
    return nullptr;
  *zero = 0;
  return zero;
}

// The record written back (`out`) against the one read (`in`, null when none was kept): the
// folder is the mirror's, each save's copy is named, and every other file has what `in` said of it.
void CheckWrittenBack(const Node* in, const Node& out, const std::vector<Bytes>& saved) {
  const std::string& folder = Run().folder;
  const Node* outFolder = Find(&out, PersistentStorage::kRecordFolderKey);
  Check(outFolder != nullptr && outFolder->kind == Node::Kind::kText && outFolder->bytes == folder,
        "the record written back names another folder than the mirror's");
  const Node* outWritten = Dict(Find(&out, PersistentStorage::kRecordWrittenKey));
  const Node* outCopies = Dict(Find(&out, PersistentStorage::kRecordCopiesKey));
  const Node* outGenerations = Dict(Find(&out, PersistentStorage::kRecordGenerationsKey));
  Check(outWritten != nullptr && outCopies != nullptr && outGenerations != nullptr,
        "the record written back lacks a dictionary of its own");
  for (size_t i = 0; i < kFileCount; ++i) {
    const Node* entry = Find(outWritten, kFiles[i].name);
    const Node* digest = Find(entry, PersistentStorage::kRecordDigestKey);
    const Bytes expected = digestref::Sha1(saved[i]);
    Check(IsData(digest) && digest->bytes == std::string(expected.begin(), expected.end()) &&
              IsGeneration(Find(entry, PersistentStorage::kRecordGenerationKey)),
          std::string("the record written back does not name the copy saved of ") + kFiles[i].name);
  }
  const Node* inWritten = Dict(Find(in, PersistentStorage::kRecordWrittenKey));
  const Node* inFolder = Find(in, PersistentStorage::kRecordFolderKey);
  const bool sameFolder =
      inFolder != nullptr && inFolder->kind == Node::Kind::kText && inFolder->bytes == folder;
  const Node* inCopies = sameFolder ? Dict(Find(in, PersistentStorage::kRecordCopiesKey)) : nullptr;
  const Node* inGenerations = Find(in, PersistentStorage::kRecordGenerationsKey);

  // What this device wrote to other files: as the record said, and all of it that is in the
  // writer's form.
  for (size_t i = 0; i < outWritten->keys.size(); ++i) {
    const std::string& name = outWritten->keys[i];
    if (IsRunFile(name)) continue;
    const Node* was = Find(inWritten, name);
    const Node* wasDigest = Find(was, PersistentStorage::kRecordDigestKey);
    const Node* isDigest = Find(&outWritten->items[i], PersistentStorage::kRecordDigestKey);
    const Node* isGeneration = Find(&outWritten->items[i], PersistentStorage::kRecordGenerationKey);
    Check(IsData(wasDigest) && IsData(isDigest) && wasDigest->bytes == isDigest->bytes &&
              !isDigest->bytes.empty(),
          "the record written back names a copy of " + name + " written here that the record did not");
    const Node* wasGeneration = Find(was, PersistentStorage::kRecordGenerationKey);
    Check(IsGeneration(isGeneration) &&
              (!IsGeneration(wasGeneration) || wasGeneration->integer == isGeneration->integer),
          "the record written back gives the copy of " + name + " written here another generation");
  }
  for (size_t i = 0; inWritten != nullptr && i < inWritten->keys.size(); ++i) {
    const std::string& name = inWritten->keys[i];
    const Node* digest = Find(&inWritten->items[i], PersistentStorage::kRecordDigestKey);
    if (IsRunFile(name) || !IsData(digest) || digest->bytes.empty() ||
        !IsGeneration(Find(&inWritten->items[i], PersistentStorage::kRecordGenerationKey)))
      continue;
    Check(Find(outWritten, name) != nullptr,
          "the record written back dropped the copy of " + name + " written here");
  }
  // The copies last synced of other files: of this mirror's folder only, as the record said.
  for (size_t i = 0; i < outCopies->keys.size(); ++i) {
    const std::string& name = outCopies->keys[i];
    const Node* generation = Find(outGenerations, name);
    Check(IsData(&outCopies->items[i]) && IsGeneration(generation),
          "the record written back holds the copy synced of " + name + " in no form of its writer's");
    if (IsRunFile(name)) continue;
    const Node* was = Find(inCopies, name);
    Check(IsData(was) && was->bytes == outCopies->items[i].bytes,
          "the record written back names a copy of " + name + " synced (" + Hexed(outCopies->items[i].bytes) +
              ") that the record did not");
    int64_t zero = 0;
    const int64_t* expected = SyncedGeneration(Find(inGenerations, name), &zero);
    Check(expected == nullptr || *expected == generation->integer,
          "the record written back gives the copy of " + name + " synced another generation");
  }
  for (size_t i = 0; inCopies != nullptr && i < inCopies->keys.size(); ++i) {
    const std::string& name = inCopies->keys[i];
    if (IsRunFile(name) || !IsData(&inCopies->items[i]) || inCopies->items[i].bytes.empty()) continue;
    Check(Find(outCopies, name) != nullptr,
          "the record written back dropped the copy of " + name + " synced");
  }
}

// Runs a start and the next with the record (none when null); `written`, when given, gets the
// records the storage wrote after each start (for seeds).
void RunStarts(const Bytes* record, std::vector<Bytes>* written) {
  const Scratch& run = Run();
  Lay(record);
  const std::string aside = run.record + ".corrupt";
  std::vector<Bytes> stands(kFileCount);
  std::vector<Bytes> saved(kFileCount);
  plistref::Reference kept;
  {
    std::unique_ptr<PersistentStorage> storage = Start();
    for (size_t i = 0; i < kFileCount; ++i)
      stands[i] = Stands(*storage, kFiles[i], Owned(kFiles[i]), "at the load");
    // The record has been read: set aside whole, or a dictionary of ours.
    if (fs::exists(aside)) {
      Check(record != nullptr && ReadFile(aside) == *record, "a record set aside was not kept whole");
    } else if (record != nullptr) {
      kept = plistref::Read(record->data(), record->size());
      if (kept.verdict != plistref::Verdict::kOurs) {
        Fail("kept a record that the reference " + (kept.verdict == plistref::Verdict::kNotOurs
                                                        ? "judges not ours: " + kept.why
                                                        : std::string("cannot read")));
      }
      Check(kept.root.kind == Node::Kind::kDict, "kept a record whose root is no dictionary");
    }
    // The game saves each file: a copy that holds what stands and more.
    for (size_t i = 0; i < kFileCount; ++i) {
      saved[i] = stands[i];
      saved[i].push_back(static_cast<uint8_t>('0' + i));
      const std::string path = run.documents + "/" + kFiles[i].name;
      WriteFile(path, saved[i]);
      Check(storage->Save(kFiles[i].name, saved[i].data(), static_cast<int>(saved[i].size())) == 1,
            std::string("a save of ") + kFiles[i].name + " failed");
      Check(ReadFile(path) == saved[i],
            std::string("a save of ") + kFiles[i].name + " changed the local file");
    }
  }
  const Bytes after = ReadFile(run.record);
  if (written != nullptr) written->push_back(after);
  const plistref::Reference back = plistref::Read(after.data(), after.size());
  Check(back.verdict == plistref::Verdict::kOurs && back.root.kind == Node::Kind::kDict,
        "the record written back is no dictionary of ours");
  CheckWrittenBack(kept.verdict == plistref::Verdict::kOurs ? &kept.root : nullptr, back.root, saved);
  {
    std::unique_ptr<PersistentStorage> next = Start();
    for (size_t i = 0; i < kFileCount; ++i) {
      std::set<uint8_t> owned = Owned(kFiles[i]);
      owned.insert(saved[i].begin(), saved[i].end());
      Stands(*next, kFiles[i], owned, "at the next start");
    }
  }
  if (written != nullptr) written->push_back(ReadFile(run.record));
  // The record written back was kept by the next start: nothing else lies beside it.
  for (const auto& entry : fs::directory_iterator(run.support)) {
    const std::string name = entry.path().string();
    Check(name == run.record || (name == aside && record != nullptr),
          "the next start left " + name + " beside the record written back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes record = Replaced(Bytes(data, data + size), StandIn(), Run().folder);
  RunStarts(&record, nullptr);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using host::Value;
  using host::ValueDictionary;
  std::vector<std::vector<uint8_t>> seeds;
  // A record of an earlier version (the folder and each file's digest), in every layout.
  {
    ValueDictionary copies;
    for (const char* name : {"save59.rms", "saveUpdate.rms", "achieve.rms"})
      copies.set(name, Value::Data(Bytes(20, static_cast<uint8_t>(name[4]))));
    const auto earlier =
        plistseeds::Seeds({{PersistentStorage::kRecordFolderKey, Value("/data/Cloud/KeyValue")},
                           {PersistentStorage::kRecordCopiesKey, Value(std::move(copies))}});
    seeds.insert(seeds.end(), earlier.begin(), earlier.end());
  }
  // Records of this mirror naming the run's copies: the cloud's as synced, the local files' as
  // written here, and a file the run never touches; in every layout, and as an earlier version, with
  // the furthest generations and of another folder.
  const auto digest = [](const char* text) { return Value::Data(digestref::Sha1(Of(text))); };
  const auto writtenEntry = [](Value digest, int64_t generation) {
    return Value(ValueDictionary{{PersistentStorage::kRecordDigestKey, std::move(digest)},
                                 {PersistentStorage::kRecordGenerationKey, Value(generation)}});
  };
  for (const int64_t furthest : {int64_t{0}, INT64_MAX}) {
    ValueDictionary copies;
    ValueDictionary generations;
    ValueDictionary written;
    for (const FileCopies& f : kFiles) {
      if (f.cloud != nullptr) {
        copies.set(f.name, digest(f.cloud));
        generations.set(f.name, Value(furthest != 0 ? furthest : f.generation));
      }
      if (f.local != nullptr)
        written.set(f.name, writtenEntry(digest(f.local), furthest != 0 ? furthest : 1));
    }
    copies.set(kOtherFile, Value::Data(Bytes(20, 7)));
    generations.set(kOtherFile, Value(int64_t{7}));
    written.set(kOtherFile, writtenEntry(Value::Data(Bytes(20, 4)), 4));
    ValueDictionary record{{PersistentStorage::kRecordFolderKey, Value(StandIn())},
                           {PersistentStorage::kRecordCopiesKey, Value(copies)},
                           {PersistentStorage::kRecordGenerationsKey, Value(generations)},
                           {PersistentStorage::kRecordWrittenKey, Value(written)}};
    if (furthest == 0) {
      const auto laid = plistseeds::Seeds(record);
      seeds.insert(seeds.end(), laid.begin(), laid.end());
    }
    std::vector<ValueDictionary> forms{record,
                                       {{PersistentStorage::kRecordFolderKey, Value(StandIn())},
                                        {PersistentStorage::kRecordCopiesKey, Value(copies)}},
                                       {{PersistentStorage::kRecordFolderKey, Value("/data/Cloud/KeyValue")},
                                        {PersistentStorage::kRecordCopiesKey, Value(copies)},
                                        {PersistentStorage::kRecordGenerationsKey, Value(generations)},
                                        {PersistentStorage::kRecordWrittenKey, Value(written)}}};
    for (const ValueDictionary& form : forms) {
      Bytes out;
      if (host::PropertyList::Serialize(Value(form), host::PropertyListFormat::Binary, out) == nullptr)
        seeds.push_back(out);
    }
  }
  // Records the storage itself wrote: after each start of a run without one, and after an earlier
  // start that saved every local copy, or every cloud copy the rules take, with nothing mirrored yet.
  std::vector<Bytes> written;
  RunStarts(nullptr, &written);
  for (const bool fromCloud : {false, true}) {
    Lay(nullptr);
    Clear(Run().folder);
    {
      std::unique_ptr<PersistentStorage> earlier = Start();
      for (const FileCopies& f : kFiles) {
        const char* copy = fromCloud ? (f.entry != Entry::kNotOurs ? f.cloud : nullptr) : f.local;
        if (copy == nullptr || !Accepted(Of(copy))) continue;
        Bytes bytes = Of(copy);
        WriteFile(Run().documents + "/" + f.name, bytes);
        earlier->Save(f.name, bytes.data(), static_cast<int>(bytes.size()));
      }
    }
    written.push_back(ReadFile(Run().record));
  }
  for (const Bytes& record : written) seeds.push_back(Replaced(record, Run().folder, StandIn()));
  return seeds;
}
