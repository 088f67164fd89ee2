// Fuzz target for the cloud mirror's record ("CloudMirror.plist" in Application Support), read as
// the save mirror reads it: by the stores' one rule (PropertyList::ReadStoreDictionary), then its
// keys, "folder" (the mirror's folder, text) and "copies" (a digest, data, for each file name).
// Any bytes give the record or a damaged file set aside whole, never a crash; a record that is read
// is the tree the second reader (PlistReference.h) finds in the bytes, and its copies, written back
// as the mirror writes the record, read again as they were.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/PlistReference.h"
#include "fuzz/PlistSeeds.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s\n", what);
    abort();
  }
}

struct RunFolder {
  RunFolder()
      : path(
            (std::filesystem::temp_directory_path() / ("fuzz-record-" + std::to_string(getpid()))).string()) {
    std::filesystem::create_directories(path);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

const std::string& Folder() {
  static const RunFolder folder;
  return folder.path;
}

// The record's file name and keys, as the save mirror keeps them.
constexpr const char* kRecordFileName = "CloudMirror.plist";
constexpr const char* kFolderKey = "folder";
constexpr const char* kCopiesKey = "copies";
constexpr const char* kTag = "storage";

// The digests the record holds, as the mirror takes them: data under each file name.
std::map<std::string, host::Bytes> Copies(const host::ValueDictionary& root) {
  std::map<std::string, host::Bytes> copies;
  const host::Value listed = root.get(kCopiesKey);
  for (const auto& [name, digest] : listed.asDictionary()) {
    if (digest.isData()) copies[name] = digest.asData();
  }
  return copies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    return true;
  }();
  (void)once;
  const std::string path = Folder() + "/" + kRecordFileName;
  const std::string aside = path + ".corrupt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  host::ValueDictionary root;
  const host::ReadOutcome outcome = host::PropertyList::ReadStoreDictionary(path, root, kTag);
  Check(outcome == host::ReadOutcome::kRead || outcome == host::ReadOutcome::kDamaged,
        "a record neither read nor damaged");
  if (outcome == host::ReadOutcome::kDamaged) {
    Check(root.empty(), "a damaged record gave entries");
    std::ifstream in(aside, std::ios::binary);
    const std::vector<uint8_t> kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Check(kept == std::vector<uint8_t>(data, data + size), "a damaged record was not set aside whole");
  } else {
    const plistref::Reference reference = plistref::Read(data, size);
    if (reference.verdict != plistref::Verdict::kOurs) {
      fprintf(stderr, "read a record the reference %s\n",
              reference.verdict == plistref::Verdict::kNotOurs ? ("judges not ours: " + reference.why).c_str()
                                                               : "cannot read");
      abort();
    }
    const std::string differs = plistref::Differs(reference.root, host::Value(root));
    if (!differs.empty()) {
      fprintf(stderr, "read a record as other than the file holds: %s\n", differs.c_str());
      abort();
    }
    // Written back as the mirror writes it, the record reads again with the same folder and copies.
    const std::map<std::string, host::Bytes> copies = Copies(root);
    host::ValueDictionary listed;
    for (const auto& [name, digest] : copies) listed.set(name, host::Value::Data(digest));
    const host::Value folder = root.get(kFolderKey);
    const host::ValueDictionary written{{kFolderKey, folder.isString() ? folder : host::Value("")},
                                        {kCopiesKey, host::Value(std::move(listed))}};
    Check(host::PropertyList::WriteToFile(path, host::Value(written), host::PropertyListFormat::Binary) ==
              nullptr,
          "the record read could not be written back");
    host::ValueDictionary again;
    Check(host::PropertyList::ReadStoreDictionary(path, again, kTag) == host::ReadOutcome::kRead,
          "the record written back could not be read");
    Check(Copies(again) == copies && again.get(kFolderKey) == written.get(kFolderKey),
          "the record written back reads as another");
  }
  std::error_code ignored;
  std::filesystem::remove(aside, ignored);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  host::ValueDictionary copies;
  for (const char* name : {"save59.rms", "saveUpdate.rms", "achieve.rms"})
    copies.set(name, host::Value::Data(host::Bytes(20, static_cast<uint8_t>(name[4]))));
  return plistseeds::Seeds(
      {{kFolderKey, host::Value("/data/Cloud/KeyValue")}, {kCopiesKey, host::Value(std::move(copies))}});
}
