// Fuzz target for an entry of the cloud key-value store as another device (or anything with the
// cloud's folder) leaves it: any bytes as an entry file give the entry's value or no entry, never a
// crash. An entry that is no property list of ours is set aside whole (its bytes kept beside it)
// and the key then has none; one that is read was a list the second reader (PlistReference.h)
// judges ours, and its value is written back as an entry and read again as the same tree. Only
// the store's public reads and writes are used, whatever an entry holds beside the value.
// The value read then goes through the save mirror's judgement of entries (iCloudKeyValueStore):
// this program's entry ({bytes, generation, digest}) only when its digest, recomputed here with
// another SHA-1 over the generation's 8 bytes (least significant first) and then the bytes, matches;
// an earlier version's only for data alone; and the entry the mirror writes of any bytes and
// generation, as a value and as the store's file, reads back as this program's with them.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/DigestReference.h"
#include "fuzz/PlistReference.h"
#include "fuzz/PlistSeeds.h"
#include "fuzz/RunFolder.h"
#include "host/core/Log.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/host/core/StrictValue.h"
#include "vuz/platform/iCloudKeyValueStore.h"

namespace {

using host::services::CloudKeyValueStore;
using Form = iCloudKeyValueStore::Form;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s\n", what);
    abort();
  }
}

// A private folder for the run, removed when the process ends.
const std::string& Folder() {
  static const fuzzing::RunFolder folder("cloud", [] { CloudKeyValueStore::SetDefault(nullptr); });
  return folder.path();
}

constexpr const char* kKey = "save59.rms";

const char* FormName(Form form) {
  switch (form) {
    case Form::kOurs:
      return "this program's";
    case Form::kEarlier:
      return "an earlier version's";
    case Form::kNotOurs:
      break;
  }
  return "no copy of ours";
}

bool Same(const iCloudKeyValueStore::Copy& a, const iCloudKeyValueStore::Copy& b) {
  return a.form == b.form && a.bytes == b.bytes && a.generation == b.generation;
}

// What the mirror makes of `value`, against what it holds.
void CheckJudged(const host::Value& value, const iCloudKeyValueStore::Copy& copy) {
  const host::Value bytes = value[iCloudKeyValueStore::kBytesKey];
  const host::Value generation = value[iCloudKeyValueStore::kGenerationKey];
  const host::Value digest = value[iCloudKeyValueStore::kDigestKey];
  switch (copy.form) {
    case Form::kOurs:
      Check(value.isDictionary() && bytes.isData() && generation.isInt() && digest.isData(),
            "an entry taken for this program's is no dictionary of bytes, generation and digest");
      Check(generation.intValue() >= 0 && copy.generation == generation.intValue(),
            "an entry taken for this program's with another generation than it holds");
      Check(copy.bytes == bytes.asData(), "an entry taken for this program's with other bytes than it holds");
      Check(digest.asData() == digestref::EntryDigest(bytes.asData(), generation.intValue()),
            "an entry taken for this program's whose digest does not match its bytes and generation");
      break;
    case Form::kEarlier:
      Check(value.isData(), "an entry taken for an earlier version's is not the bytes alone");
      Check(copy.bytes == value.asData() && copy.generation == 0,
            "an earlier version's entry read as other bytes than it holds");
      break;
    case Form::kNotOurs:
      Check(copy.bytes.empty() && copy.generation == 0, "an entry that is no copy of ours gave a copy");
      break;
  }
  // The bytes alone are always an earlier version's; the writer's own form with a digest that
  // matches, always this program's.
  if (value.isData())
    Check(copy.form == Form::kEarlier, "bytes alone not taken for an earlier version's entry");
  if (value.isDictionary() && value.asDictionary().size() == 3 && bytes.isData() && generation.isInt() &&
      generation.intValue() >= 0 && digest.isData() &&
      digest.asData() == digestref::EntryDigest(bytes.asData(), generation.intValue())) {
    Check(copy.form == Form::kOurs, "an entry of the writer's form whose digest matches, not taken for ours");
  }
}

// The entry the mirror writes of `bytes` and `generation` reads back as this program's with them,
// as a value and through the store.
void CheckWritten(const host::Bytes& bytes, int64_t generation) {
  const host::Value entry = iCloudKeyValueStore::EntryOf(bytes, generation);
  Check(entry[iCloudKeyValueStore::kDigestKey].isData() &&
            entry[iCloudKeyValueStore::kDigestKey].asData() == digestref::EntryDigest(bytes, generation),
        "an entry written with a digest over other bytes than its generation's and its own");
  iCloudKeyValueStore::Copy copy;
  iCloudKeyValueStore::ReadEntry(entry, copy);
  Check(copy.form == Form::kOurs && copy.bytes == bytes && copy.generation == generation,
        "an entry the mirror writes does not read back as this program's with its bytes and generation");
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return;
  Check(iCloudKeyValueStore().WriteFileToKey(kKey, bytes.data(), static_cast<int>(bytes.size()), generation,
                                             nullptr),
        "an entry could not be written");
  iCloudKeyValueStore::Copy stored;
  Check(
      iCloudKeyValueStore().ReadCopy(kKey, stored, nullptr) == host::ReadOutcome::kRead && Same(stored, copy),
      "an entry the mirror wrote to the store reads back as another");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    return true;
  }();
  (void)once;
  const std::string entry = Folder() + "/" + kKey + CloudKeyValueStore::kEntrySuffix;
  const std::string aside = entry + ".corrupt";
  {
    std::ofstream out(entry, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    auto shared = std::make_shared<CloudKeyValueStore>(Folder(), true);
    CloudKeyValueStore::SetDefault(shared);
    CloudKeyValueStore& store = *shared;
    host::Value value;
    const host::ReadOutcome outcome = store.ReadValue(kKey, value);
    Check(outcome == host::ReadOutcome::kRead || outcome == host::ReadOutcome::kDamaged,
          "an entry neither read nor damaged");
    if (outcome == host::ReadOutcome::kDamaged) {
      Check(value.isNull(), "a damaged entry gave a value");
      std::ifstream in(aside, std::ios::binary);
      const std::vector<uint8_t> kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      Check(kept == std::vector<uint8_t>(data, data + size), "a damaged entry was not set aside whole");
      host::Value again;
      Check(store.ReadValue(kKey, again) == host::ReadOutcome::kMissing, "a damaged entry is still an entry");
      iCloudKeyValueStore::Copy copy;
      Check(iCloudKeyValueStore().ReadCopy(kKey, copy, nullptr) == host::ReadOutcome::kMissing,
            "the mirror reads a copy from an entry set aside");
    } else {
      const plistref::Reference reference = plistref::Read(data, size);
      if (reference.verdict != plistref::Verdict::kOurs) {
        fprintf(stderr, "read an entry that %s, as %s\n",
                reference.verdict == plistref::Verdict::kNotOurs ? reference.why.c_str()
                                                                 : "the reference cannot read",
                value.description().c_str());
        abort();
      }
      // The mirror judges the value, alike from the value and from the store's entry.
      iCloudKeyValueStore::Copy copy;
      iCloudKeyValueStore::ReadEntry(value, copy);
      CheckJudged(value, copy);
      iCloudKeyValueStore::Copy read;
      Check(iCloudKeyValueStore().ReadCopy(kKey, read, nullptr) == host::ReadOutcome::kRead,
            "the mirror could not read an entry the store reads");
      if (!Same(read, copy)) {
        fprintf(stderr, "the mirror read the entry as %s, its value as %s\n", FormName(read.form),
                FormName(copy.form));
        abort();
      }
      // What was read is written back as an entry and read again as the same tree, and as the
      // same copy.
      Check(store.SetValue(kKey, value) == nullptr, "an entry read could not be written back");
      host::Value back;
      Check(store.ReadValue(kKey, back) == host::ReadOutcome::kRead,
            "an entry written back could not be read");
      const std::string differs = testsupport::StrictDiff(value, back);
      if (!differs.empty()) {
        fprintf(stderr, "written back and read as another tree: %s\n", differs.c_str());
        abort();
      }
      Check(
          iCloudKeyValueStore().ReadCopy(kKey, read, nullptr) == host::ReadOutcome::kRead && Same(read, copy),
          "an entry written back reads as another copy");
      // The bytes and generation it holds (any of the right types), written by the mirror, read back
      // as this program's.
      const host::Value bytes = value[iCloudKeyValueStore::kBytesKey];
      const host::Value generation = value[iCloudKeyValueStore::kGenerationKey];
      if (copy.form != Form::kNotOurs) {
        CheckWritten(copy.bytes, copy.generation);
      } else if (value.isDictionary() && bytes.isData() && generation.isInt() && generation.intValue() >= 0) {
        CheckWritten(bytes.asData(), generation.intValue());
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove(aside, ignored);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  // Entries as the save mirror writes them (a save file's bytes), and a record-like dictionary.
  std::vector<std::vector<uint8_t>> seeds =
      plistseeds::Seeds({{"launch", host::Value(int64_t{3})}, {"name", host::Value("h\xC3\xA9")}});
  for (const host::Value& value :
       {host::Value::Data(host::Bytes{5, 3, 4, 0, 0, 1, 160}), host::Value("text")}) {
    for (host::PropertyListFormat format :
         {host::PropertyListFormat::Binary, host::PropertyListFormat::Xml}) {
      host::Bytes out;
      if (host::PropertyList::Serialize(value, format, out) == nullptr) seeds.push_back(out);
    }
    for (int width : {1, 2, 4, 8, 16})
      seeds.push_back(testsupport::BinaryPlistWithWidths(value, {width, width, width}));
  }
  // This program's entries: of a save's bytes in every layout (and changed into each value the
  // writer refuses); of no bytes, of generations past 32 bits and the furthest; and near misses
  // (another digest, a generation below 0, a real for it, a fourth key), in both formats.
  const host::Bytes save{5, 3, 4, 0, 0, 1, 160};
  {
    const auto laid = plistseeds::Seeds(iCloudKeyValueStore::EntryOf(save, 2).asDictionary());
    seeds.insert(seeds.end(), laid.begin(), laid.end());
  }
  std::vector<host::Value> entries;
  for (const auto& [bytes, generation] :
       {std::pair{host::Bytes{}, int64_t{0}}, std::pair{save, int64_t{1} << 33},
        std::pair{host::Bytes{'x'}, int64_t{INT64_MAX}}})
    entries.push_back(iCloudKeyValueStore::EntryOf(bytes, generation));
  {
    host::ValueDictionary entry = iCloudKeyValueStore::EntryOf(save, 1).asDictionary();
    host::Bytes digest = entry.get(iCloudKeyValueStore::kDigestKey).asData();
    digest.back() ^= 0x80;
    entry.set(iCloudKeyValueStore::kDigestKey, host::Value::Data(digest));
    entries.push_back(host::Value(entry));
    entry = iCloudKeyValueStore::EntryOf(save, 1).asDictionary();
    entry.set("written", host::Value(int64_t{1}));
    entries.push_back(host::Value(entry));
    entries.push_back(host::Value(host::ValueDictionary{
        {iCloudKeyValueStore::kBytesKey, host::Value::Data(save)},
        {iCloudKeyValueStore::kGenerationKey, host::Value(int64_t{-1})},
        {iCloudKeyValueStore::kDigestKey, host::Value::Data(digestref::EntryDigest(save, -1))}}));
    entries.push_back(host::Value(host::ValueDictionary{
        {iCloudKeyValueStore::kBytesKey, host::Value::Data(save)},
        {iCloudKeyValueStore::kGenerationKey, host::Value(2.0)},
        {iCloudKeyValueStore::kDigestKey, host::Value::Data(digestref::EntryDigest(save, 2))}}));
  }
  for (const host::Value& value : entries) {
    for (host::PropertyListFormat format :
         {host::PropertyListFormat::Binary, host::PropertyListFormat::Xml}) {
      host::Bytes out;
      if (host::PropertyList::Serialize(value, format, out) == nullptr) seeds.push_back(out);
    }
  }
  // The entry files the mirror itself leaves in the store.
  CloudKeyValueStore::SetDefault(std::make_shared<CloudKeyValueStore>(Folder(), true));
  for (const int64_t generation : {int64_t{0}, int64_t{3}}) {
    if (iCloudKeyValueStore().WriteFileToKey(kKey, save.data(), static_cast<int>(save.size()), generation,
                                             nullptr)) {
      std::ifstream in(Folder() + "/" + kKey + CloudKeyValueStore::kEntrySuffix, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  CloudKeyValueStore::SetDefault(nullptr);
  return seeds;
}
