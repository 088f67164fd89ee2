// Fuzz target for the user-defaults store as a start finds its file: any bytes give a store (empty
// when the file is damaged, which is then set aside whole), never a crash; what the store read is
// what the file holds, as a second reader (PlistReference.h) reads it, which must judge every file
// the store read (no key merged or lost, no number changed: else a save would lose it for good); and whatever
// the store read, it saves again: a change and a save succeed, and the file then reads back to what the store
// holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/PlistReference.h"
#include "fuzz/PlistSeeds.h"
#include "fuzz/RunFolder.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/UserDefaults.h"
#include "tests/host/core/StrictValue.h"
#include "tests/support/MisreadPlists.h"
#include "tests/support/UnwritablePlists.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

// A private folder for the run, removed when the process ends.
const std::string& Folder() {
  static const fuzzing::RunFolder folder("defaults");
  return folder.path();
}

// The values a start of the program keeps in its defaults.
host::ValueDictionary Defaults() {
  using host::Value;
  return {{"SlotUDID",
           Value(host::ValueDictionary{{"SlotUDID", Value("0123456789abcdef0123456789abcdef01234567")},
                                       {"SlotUDIDTimestamp", Value::Date(1.7e9)},
                                       {"SlotUDIDSlot", Value("org.SlotUDID.slot.0")}})},
          {"VLSessionCount", Value(int64_t{41})},
          {"VelmoraOptOutStatus", Value(true)},
          {"launchCount", Value(int64_t{7})},
          {"ratio", Value(0.5)},
          {"blob", Value::Data(host::Bytes{0, 1, 2})},
          {"languages", Value(host::ValueArray{Value("en"), Value("h\xC3\xA9")})}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    return true;
  }();
  (void)once;
  const std::string path = Folder() + "/skyvexer.plist";
  const std::string aside = path + ".corrupt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    host::UserDefaults defaults(path);
    const host::ReadOutcome outcome = defaults.readOutcome();
    Check(outcome == host::ReadOutcome::kRead || outcome == host::ReadOutcome::kDamaged);
    // A damaged file was set aside whole; the store starts empty.
    Check(outcome == host::ReadOutcome::kRead ||
          (defaults.dictionaryRepresentation().empty() && std::filesystem::file_size(aside) == size));
    if (outcome == host::ReadOutcome::kRead) {
      const plistref::Reference reference = plistref::Read(data, size);
      const host::Value read(defaults.dictionaryRepresentation());
      if (reference.verdict == plistref::Verdict::kNotOurs) {
        fprintf(stderr, "kept a file that holds %s, as %s\n", reference.why.c_str(),
                read.description().c_str());
        abort();
      }
      if (reference.verdict != plistref::Verdict::kOurs) {
        fprintf(stderr, "kept a file the reference cannot read, as %s\n", read.description().c_str());
        abort();
      }
      const std::string differs = plistref::Differs(reference.root, read);
      if (!differs.empty()) {
        fprintf(stderr, "kept as other than the file holds: %s\n", differs.c_str());
        abort();
      }
    }
    defaults.setInteger(static_cast<int64_t>(size), "fuzz.size");
    Check(defaults.synchronize());
    host::UserDefaults again(path);
    Check(again.readOutcome() == host::ReadOutcome::kRead);
    // The same tree, to the bit.
    const std::string differs = testsupport::StrictDiff(host::Value(defaults.dictionaryRepresentation()),
                                                        host::Value(again.dictionaryRepresentation()));
    if (!differs.empty()) {
      fprintf(stderr, "saved and read back as another tree: %s\n", differs.c_str());
      abort();
    }
  }
  std::error_code ignored;
  std::filesystem::remove(aside, ignored);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return plistseeds::Seeds(Defaults());
}
