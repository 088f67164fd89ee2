// FBGraphObjectTableDataSource: turns the graph objects a picker received (users, places) into
// the sections and rows of an indexed table: groups them by a field (or the English indexed
// collation), sorts them, builds the picker cells, loads row pictures through the client's
// cached URL connection, and shows a loading row while more objects are expected. The pickers
// configure it; the paging loader feeds it page by page. Stands on FBGraphObject,
// FBURLConnection, FBGraphObjectTableCell and host/ui's indexed table.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/ui/Bitmap.h"
#include "host/ui/IndexedTableView.h"
#include "ios-sdk/src/FBGraphObject.h"

namespace fbsdk {

class FBGraphObjectTableDataSource;
class FBGraphObjectTableCell;
class FBURLConnection;

// The picker's side: row texts, pictures and filtering.
class FBGraphObjectViewControllerDelegate {
 public:
  virtual ~FBGraphObjectViewControllerDelegate() = default;
  virtual std::string graphObjectTableDataSourceTitleOfItem(FBGraphObjectTableDataSource& dataSource,
                                                            const FBGraphObjectPtr& item) = 0;
  virtual std::string graphObjectTableDataSourceTitleSuffixOfItem(FBGraphObjectTableDataSource& dataSource,
                                                                  const FBGraphObjectPtr& item) {
    (void)dataSource, (void)item;
    return {};
  }
  virtual std::string graphObjectTableDataSourceSubtitleOfItem(FBGraphObjectTableDataSource& dataSource,
                                                               const FBGraphObjectPtr& item) {
    (void)dataSource, (void)item;
    return {};
  }
  virtual std::string graphObjectTableDataSourcePictureUrlOfItem(FBGraphObjectTableDataSource& dataSource,
                                                                 const FBGraphObjectPtr& item) {
    (void)dataSource, (void)item;
    return {};
  }
  // Absent: every object is included.
  virtual bool graphObjectTableDataSourceFilterIncludesItem(FBGraphObjectTableDataSource& dataSource,
                                                            const FBGraphObjectPtr& item) {
    (void)dataSource, (void)item;
    return true;
  }
  virtual void graphObjectTableDataSourceCustomizeTableCell(FBGraphObjectTableDataSource& dataSource,
                                                            FBGraphObjectTableCell& cell) {
    (void)dataSource, (void)cell;
  }
};

class FBGraphObjectSelectionQueryDelegate {
 public:
  virtual ~FBGraphObjectSelectionQueryDelegate() = default;
  virtual bool graphObjectTableDataSourceSelectionIncludesItem(FBGraphObjectTableDataSource& dataSource,
                                                               const FBGraphObjectPtr& item) = 0;
};

class FBGraphObjectDataSourceDataNeededDelegate {
 public:
  virtual ~FBGraphObjectDataSourceDataNeededDelegate() = default;
  virtual void graphObjectTableDataSourceNeedsData(FBGraphObjectTableDataSource& dataSource,
                                                   host::ui::IndexPath triggeredByIndexPath) = 0;
};

// Orders rows by a field, comparing texts without regard to case.
struct FBSortDescriptor {
  std::string key;
  bool ascending = true;
};

class FBGraphObjectTableDataSource : public std::enable_shared_from_this<FBGraphObjectTableDataSource>,
                                     public host::ui::IndexedTableDataSource {
 public:
  static constexpr const char* kCellIdentifier = "fbTableCell";

  static std::shared_ptr<FBGraphObjectTableDataSource> init();
  ~FBGraphObjectTableDataSource() override;

  void bindTableView(host::ui::IndexedTableView& tableView);
  void prepareForNewRequest();
  void clearGraphObjects();
  // Appends a page; nothing (nullopt) means no more will come.
  void appendGraphObjects(const std::optional<std::vector<FBGraphObjectPtr>>& data);
  bool hasGraphObjects() const { return data_ && !data_->empty(); }
  void update();
  void setSortingByFields(const std::vector<std::string>& fieldNames, bool ascending);
  void setSortingBySingleField(const std::string& fieldName, bool ascending);
  // The union of `fields`, `more` and the group field, sorted without regard to case and
  // joined with ",".
  std::string fieldsForRequestIncluding(const std::set<std::string>& fields,
                                        const std::vector<std::string>& more) const;
  void cancelPendingRequests();

  // Lookups.
  FBGraphObjectPtr itemAtIndexPath(host::ui::IndexPath path) const;
  std::optional<host::ui::IndexPath> indexPathForItem(const FBGraphObjectPtr& item) const;
  bool isLastSection(int section) const;
  bool isActivityIndicatorIndexPath(host::ui::IndexPath path) const;
  std::string titleForSection(int section) const;
  const std::vector<FBGraphObjectPtr>* sectionItemsForSection(int section) const;
  std::vector<std::string> sectionTitles() const;
  // The section key of an object.
  std::string indexKeyOfItem(const FBGraphObjectPtr& item) const;

  // The indexed table's questions.
  int numberOfSections(host::ui::IndexedTableView& table) override;
  int numberOfRowsInSection(host::ui::IndexedTableView& table, int section) override;
  std::optional<std::string> titleForHeaderInSection(host::ui::IndexedTableView& table, int section) override;
  std::vector<std::string> sectionIndexTitles(host::ui::IndexedTableView& table) override;
  int sectionForSectionIndexTitle(host::ui::IndexedTableView& table, const std::string& title,
                                  int index) override;
  std::shared_ptr<host::ui::TableViewCell> cellForRow(host::ui::IndexedTableView& table,
                                                      host::ui::IndexPath path) override;
  bool canEditRow(host::ui::IndexedTableView& table, host::ui::IndexPath path) override;

  // Fields.
  const std::optional<std::vector<FBGraphObjectPtr>>& data() const { return data_; }
  const std::shared_ptr<host::ui::Bitmap>& defaultPicture() const { return defaultPicture_; }
  void setDefaultPicture(std::shared_ptr<host::ui::Bitmap> picture) { defaultPicture_ = std::move(picture); }
  FBGraphObjectViewControllerDelegate* controllerDelegate() const { return controllerDelegate_; }
  void setControllerDelegate(FBGraphObjectViewControllerDelegate* d) { controllerDelegate_ = d; }
  const std::string& groupByField() const { return groupByField_; }
  void setGroupByField(std::string field) { groupByField_ = std::move(field); }
  bool useCollation() const { return useCollation_; }
  void setUseCollation(bool use);
  bool showSections() const { return showSections_; }
  const std::vector<std::string>& indexKeys() const { return indexKeys_; }
  bool itemTitleSuffixEnabled() const { return itemTitleSuffixEnabled_; }
  void setItemTitleSuffixEnabled(bool on) { itemTitleSuffixEnabled_ = on; }
  bool itemPicturesEnabled() const { return itemPicturesEnabled_; }
  void setItemPicturesEnabled(bool on) { itemPicturesEnabled_ = on; }
  bool itemSubtitleEnabled() const { return itemSubtitleEnabled_; }
  void setItemSubtitleEnabled(bool on) { itemSubtitleEnabled_ = on; }
  size_t pendingURLConnectionCount() const { return pendingURLConnections_.size(); }
  FBGraphObjectSelectionQueryDelegate* selectionDelegate() const { return selectionDelegate_; }
  void setSelectionDelegate(FBGraphObjectSelectionQueryDelegate* d) { selectionDelegate_ = d; }
  const std::vector<FBSortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
  FBGraphObjectDataSourceDataNeededDelegate* dataNeededDelegate() const { return dataNeededDelegate_; }
  void setDataNeededDelegate(FBGraphObjectDataSourceDataNeededDelegate* d) { dataNeededDelegate_ = d; }
  bool expectingMoreGraphObjects() const { return expectingMoreGraphObjects_; }
  // The table the data source is bound to (not owned).
  host::ui::IndexedTableView* tableView() const { return tableView_; }

 private:
  FBGraphObjectTableDataSource() = default;
  std::shared_ptr<host::ui::Bitmap> tableViewImageForItem(host::ui::IndexedTableView& table,
                                                          const FBGraphObjectPtr& item);

  std::optional<std::vector<FBGraphObjectPtr>> data_;
  std::shared_ptr<host::ui::Bitmap> defaultPicture_;
  FBGraphObjectViewControllerDelegate* controllerDelegate_ = nullptr;
  std::string groupByField_;
  bool useCollation_ = false;
  bool showSections_ = false;
  std::vector<std::string> indexKeys_;
  std::map<std::string, std::vector<FBGraphObjectPtr>> indexMap_;
  bool itemTitleSuffixEnabled_ = false;
  bool itemPicturesEnabled_ = false;
  bool itemSubtitleEnabled_ = false;
  std::set<std::shared_ptr<FBURLConnection>> pendingURLConnections_;
  FBGraphObjectSelectionQueryDelegate* selectionDelegate_ = nullptr;
  std::vector<FBSortDescriptor> sortDescriptors_;
  FBGraphObjectDataSourceDataNeededDelegate* dataNeededDelegate_ = nullptr;
  bool expectingMoreGraphObjects_ = true;
  const host::ui::IndexedCollation* collation_ = nullptr;
  host::ui::IndexedTableView* tableView_ = nullptr;
};
using FBGraphObjectTableDataSourcePtr = std::shared_ptr<FBGraphObjectTableDataSource>;

// Compares texts the way the pickers sort: case-insensitively (ASCII letters folded), then by
// bytes. Negative, zero or positive.
int FBCompareCaseInsensitive(const std::string& a, const std::string& b);
// The text of a field of a graph object ("" when absent; numbers in decimal).
std::string FBGraphObjectText(const FBGraphObjectPtr& item, const std::string& key);

}  // namespace fbsdk
