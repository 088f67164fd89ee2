// Fuzz target for an entry of the cloud key-value store as another device (or anything with the
// cloud's folder) leaves it: any bytes as an entry file give the entry's value or no entry, never a
// crash. An entry that is no property list of ours is set aside whole (its bytes kept beside it)
// and the key then has none; one that is read was a list the second reader (PlistReference.h)
// judges ours, and its value is written back as an entry and read again as the same tree. Only
// the store's public reads and writes are used, whatever an entry holds beside the value.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/PlistReference.h"
#include "fuzz/PlistSeeds.h"
#include "host/core/Log.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/host/core/StrictValue.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s\n", what);
    abort();
  }
}

// A private folder for the run, removed when the process ends.
struct RunFolder {
  RunFolder()
      : path((std::filesystem::temp_directory_path() / ("fuzz-cloud-" + std::to_string(getpid()))).string()) {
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

constexpr const char* kKey = "save59.rms";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    return true;
  }();
  (void)once;
  const std::string entry = Folder() + "/" + kKey + host::services::CloudKeyValueStore::kEntrySuffix;
  const std::string aside = entry + ".corrupt";
  {
    std::ofstream out(entry, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    host::services::CloudKeyValueStore store(Folder(), true);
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
    } else {
      const plistref::Reference reference = plistref::Read(data, size);
      if (reference.verdict != plistref::Verdict::kOurs) {
        fprintf(stderr, "read an entry that %s, as %s\n",
                reference.verdict == plistref::Verdict::kNotOurs ? reference.why.c_str()
                                                                 : "the reference cannot read",
                value.description().c_str());
        abort();
      }
      // What was read is written back as an entry and read again as the same tree.
      Check(store.SetValue(kKey, value) == nullptr, "an entry read could not be written back");
      host::Value back;
      Check(store.ReadValue(kKey, back) == host::ReadOutcome::kRead,
            "an entry written back could not be read");
      const std::string differs = testsupport::StrictDiff(value, back);
      if (!differs.empty()) {
        fprintf(stderr, "written back and read as another tree: %s\n", differs.c_str());
        abort();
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
  return seeds;
}
