// Pages of a picker's list as the Graph service answers them: JSON text decoded and handed to
// the paging loader, which feeds a data source grouped by name under the collation, then the
// sections are rebuilt and every row is looked up again. Malformed pages must end in the
// loader's error call, never in a crash, and every row found must map back to its own path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ios-sdk/src/FBGraphObjectPagingLoader.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"
#include "ios-sdk/src/FBUtility.h"

namespace {
class Titles : public fbsdk::FBGraphObjectViewControllerDelegate {
 public:
  std::string graphObjectTableDataSourceTitleOfItem(fbsdk::FBGraphObjectTableDataSource&,
                                                    const fbsdk::FBGraphObjectPtr& item) override {
    return fbsdk::FBGraphObjectText(item, "name");
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<host::Value> parsed = fbsdk::FBUtility::simpleJSONDecode(text);
  if (!parsed) return 0;
  Titles titles;
  auto ds = fbsdk::FBGraphObjectTableDataSource::init();
  ds->setControllerDelegate(&titles);
  ds->setGroupByField("name");
  ds->setUseCollation(size % 2 == 0);
  ds->setSortingByFields({"name", "id"}, true);
  auto loader =
      fbsdk::FBGraphObjectPagingLoader::initWithDataSource(ds, fbsdk::FBGraphObjectPagingModeImmediate);
  loader->requestCompleted(nullptr, fbsdk::FBGraphValue(*parsed), nullptr);
  loader->requestCompleted(nullptr, fbsdk::FBGraphValue(*parsed), nullptr);
  ds->update();
  host::ui::IndexedTableView table;
  for (int s = 0; s < ds->numberOfSections(table); ++s) {
    const int rows = ds->numberOfRowsInSection(table, s);
    for (int r = 0; r < rows; ++r) {
      fbsdk::FBGraphObjectPtr item = ds->itemAtIndexPath({s, r});
      if (!item) std::abort();
      auto back = ds->indexPathForItem(item);
      if (!back || back->section != s) std::abort();
    }
  }
  return 0;
}

// Pages like the service's: users with names, places, paging links, an empty end.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const char* pages[] = {
      R"({"data":[{"id":"1","name":"Ada Lovelace","first_name":"Ada"},{"id":"2","name":"alan"},)"
      R"({"id":"3","name":"\u00c9mile"},{"id":"4"},{"id":"5","name":"3com"},{"id":"6","name":"Zed"}],)"
      R"("paging":{"next":"https://graph.socialnetwork.example/me/friends?offset=6"}})",
      R"({"data":[{"id":"501","name":"Cafe","category":"cafe","were_here_count":1234,"picture":"x"}]})",
      R"({"data":[]})",
      R"({"data":{"id":"1"}})",
      R"([{"id":"1"}])",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* p : pages) out.emplace_back(p, p + std::char_traits<char>::length(p));
  return out;
}
