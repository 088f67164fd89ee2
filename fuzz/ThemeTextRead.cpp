// Fuzz target for "theme.txt", the installed theme's versions list (a length byte and the list):
// any bytes are read by the kept file's reader, checked by the save-file check that guards a cloud
// copy of it, and asked for versions. The check takes exactly what the reader takes; what the reader
// takes the writer writes back byte for byte; a version is found only where the list names it whole;
// and the list as fetched names what its kept copy names (the downloader and the start decide alike).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/VersionsList.h"
#include "game/gameplay/SaveCodec.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The list's first entry, trimmed ("" when it has none): a version the list names.
std::string FirstEntry(const std::string& list) {
  const size_t end = list.find(';');
  if (end == std::string::npos) return {};
  const size_t first = list.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || first >= end) return {};
  return list.substr(first, list.find_last_not_of(" \t\r\n", end - 1) + 1 - first);
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* list : {"1.2;", "1.1.0;1.2.0;", "10.1.0;", "0.9;\n1.2.0;\n", " 1.2.0 ;", ""}) {
    const host::Bytes bytes = savefile::EncodeThemeText(list);
    seeds.emplace_back(bytes.begin(), bytes.end());
  }
  // A list of 49 bytes: its length byte is '1', and ".2.0;" follows it.
  std::string tricky = ".2.0;";
  for (int i = 0; i < 7; ++i) tricky += "1.1.0;";
  tricky += "2;";
  const host::Bytes bytes = savefile::EncodeThemeText(tricky);
  seeds.emplace_back(bytes.begin(), bytes.end());
  seeds.push_back({0xFF, '1', ';'});
  seeds.push_back({});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const host::Bytes bytes(data, data + size);
  std::string versions;
  std::string error;
  const bool reads = savefile::DecodeThemeText(bytes, versions, error);
  Check(savefile::IsAcceptableSaveFile("theme.txt", data, static_cast<int>(size)) == reads);
  if (reads) {
    Check(savefile::EncodeThemeText(versions) == bytes);
  } else {
    Check(!error.empty());
  }
  const std::string first = reads ? FirstEntry(versions) : std::string();
  if (!first.empty()) Check(savefile::ThemeTextHasVersion(bytes, first));
  for (const std::string& version : {std::string("1.2.0"), std::string("0.1.0"), std::string("1.2"),
                                     std::string("0"), std::string(), first}) {
    Check(savefile::ThemeTextHasVersion(bytes, version) ==
          (reads && fuzzsupport::ListNames(versions, version)));
  }
  // The same bytes as a list fetched from the server (a text, up to a NUL): the downloader's answer
  // is the start's once the list is kept.
  const char* text = reinterpret_cast<const char*>(data);
  const std::string fetched(text, std::find(text, text + size, '\0'));
  const host::Bytes kept = savefile::EncodeThemeText(fetched);
  if (fetched.size() <= savefile::kMaxThemeVersionsBytes) {
    Check(!kept.empty());
    const std::string fetchedFirst = FirstEntry(fetched);
    for (const std::string& version : {std::string("1.2.0"), std::string("0.1.0"), fetchedFirst}) {
      const bool listed = savefile::VersionsListHas(fetched, version);
      Check(listed == fuzzsupport::ListNames(fetched, version));
      Check(savefile::ThemeTextHasVersion(kept, version) == listed);
    }
  } else {
    Check(kept.empty());
  }
  return 0;
}
