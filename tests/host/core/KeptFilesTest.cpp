// The files host/core's stores keep read back at the largest their writers take: the user defaults
// and a pasteboard, each holding one value whose file is exactly the property-list bound. One byte
// more is refused by the store (the user defaults as the value is set, so that it never stops a
// later save; a pasteboard as it writes the change) and the file on disk stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/FileHoldsForTesting.h"
#include "host/core/Pasteboard.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "host/core/UserDefaults.h"
#include "tests/support/FillTheBound.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

struct Store {
  const char* name;
  // The store's file in `folder`.
  std::function<fs::path(const fs::path& folder)> file;
  // Writes a value of `size` bytes through the store (a fresh one on `folder`); whether it was written.
  std::function<bool(const fs::path& folder, size_t size)> write;
  // The size of the value a fresh store on `folder` reads back (0 when none).
  std::function<size_t(const fs::path& folder)> readBack;
};

TEST(KeptFilesTest, EachStoreReadsBackAtTheLargestItsWriterTakes) {
  const std::vector<Store> stores = {
      {"user defaults", [](const fs::path& folder) { return folder / "defaults.plist"; },
       [](const fs::path& folder, size_t size) {
         UserDefaults defaults((folder / "defaults.plist").string());
         defaults.setObject(Value::Data(Bytes(size, 0x33)), "identifier");
         const auto kept = defaults.dataForKey("identifier");
         return kept && kept->size() == size && defaults.synchronize();
       },
       [](const fs::path& folder) {
         UserDefaults defaults((folder / "defaults.plist").string());
         const auto data = defaults.dataForKey("identifier");
         return data ? data->size() : size_t{0};
       }},
      {"pasteboard",
       [](const fs::path& folder) { return folder / "boards" / "com.ostrel.pasteboard.pasteboard"; },
       [](const fs::path& folder, size_t size) {
         auto board =
             PasteboardStore::InFolder((folder / "boards").string())->Named("com.ostrel.pasteboard", true);
         board->setData(Bytes(size, 0x44), "com.ostrel.UID");
         return board->lastError() == nullptr;
       },
       [](const fs::path& folder) {
         auto board =
             PasteboardStore::InFolder((folder / "boards").string())->Named("com.ostrel.pasteboard", false);
         const auto data = board ? board->dataForType("com.ostrel.UID") : std::nullopt;
         return data ? data->size() : size_t{0};
       }},
  };
  for (const Store& store : stores) {
    SCOPED_TRACE(store.name);
    ReleaseHoldsForTesting();
    testsupport::TempDir dir;
    const fs::path file = store.file(dir.path());
    const size_t size = testsupport::FillTheBound([&](size_t n) { return store.write(dir.path(), n); }, file,
                                                  PropertyList::kMaxFileBytes);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(store.readBack(dir.path()), size);
    EXPECT_FALSE(store.write(dir.path(), size + 1)) << "written past its bound";
    EXPECT_EQ(fs::file_size(file), PropertyList::kMaxFileBytes);
    EXPECT_EQ(store.readBack(dir.path()), size);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace host
