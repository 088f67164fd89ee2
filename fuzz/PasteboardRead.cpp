// Fuzz target for a named pasteboard's file as another program of the data root (or anything with
// the folder) leaves it: any bytes give the pasteboard or none (a damaged file set aside whole,
// the pasteboard then absent), never a crash. A pasteboard that is read came from a list the second
// reader (PlistReference.h) finds in the bytes, item for item; a change is then saved, and a fresh
// store reads the items with the change.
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
#include "fuzz/RunFolder.h"
#include "host/core/Log.h"
#include "host/core/Pasteboard.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "%s\n", what);
    abort();
  }
}

const std::string& Folder() {
  static const fuzzing::RunFolder folder("boards");
  return folder.path();
}

constexpr const char* kName = "org.SlotUDID.slot.0";

// The items of the reference's tree: text under "items" holding data, in order.
std::vector<std::pair<std::string, std::string>> ReferenceItems(const plistref::Node& root) {
  std::vector<std::pair<std::string, std::string>> items;
  for (size_t i = 0; i < root.keys.size() && i < root.items.size(); ++i) {
    if (root.keys[i] != "items" || root.items[i].kind != plistref::Node::Kind::kDict) continue;
    const plistref::Node& listed = root.items[i];
    for (size_t k = 0; k < listed.keys.size() && k < listed.items.size(); ++k)
      items.emplace_back(listed.keys[k],
                         listed.items[k].kind == plistref::Node::Kind::kData ? listed.items[k].bytes : "");
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    return true;
  }();
  (void)once;
  const std::string path = Folder() + "/" + kName + ".pasteboard";
  const std::string aside = path + ".corrupt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    auto store = host::PasteboardStore::InFolder(Folder());
    std::shared_ptr<host::Pasteboard> board = store->Named(kName, false);
    if (!board) {
      std::ifstream in(aside, std::ios::binary);
      const std::vector<uint8_t> kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      Check(kept == std::vector<uint8_t>(data, data + size), "a damaged pasteboard was not set aside whole");
    } else {
      const plistref::Reference reference = plistref::Read(data, size);
      if (reference.verdict != plistref::Verdict::kOurs) {
        fprintf(stderr, "read a pasteboard the reference %s\n",
                reference.verdict == plistref::Verdict::kNotOurs
                    ? ("judges not ours: " + reference.why).c_str()
                    : "cannot read");
        abort();
      }
      const auto items = ReferenceItems(reference.root);
      const std::vector<std::string> types = board->types();
      Check(types.size() == items.size(), "the pasteboard's items are not the file's");
      for (size_t i = 0; i < items.size(); ++i) {
        Check(types[i] == items[i].first, "an item's type is not the file's");
        const auto item = board->dataForType(types[i]);
        if (item)
          Check(std::string(item->begin(), item->end()) == items[i].second,
                "an item's bytes are not the file's");
      }
      // A change is saved, and a fresh store reads it beside what was there.
      board->setString("fuzz");
      Check(board->lastError() == nullptr, "a change to a pasteboard read was not saved");
      auto fresh = host::PasteboardStore::InFolder(Folder())->Named(kName, false);
      Check(fresh && fresh->string() == std::optional<std::string>("fuzz"),
            "a saved pasteboard did not read back");
      Check(fresh->types().size() >= types.size(), "a saved pasteboard lost items");
    }
  }
  std::error_code ignored;
  std::filesystem::remove(aside, ignored);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return plistseeds::Seeds(
      {{"persistent", host::Value(true)},
       {"items", host::Value(host::ValueDictionary{
                     {host::Pasteboard::kStringType, host::Value::Data(host::Bytes{'a', 'b'})},
                     {"com.ostrel.reply", host::Value::Data(host::Bytes(40, 7))}})}});
}
