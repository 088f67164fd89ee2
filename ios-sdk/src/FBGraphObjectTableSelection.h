// FBGraphObjectTableSelection: the pickers' table delegate. It keeps the selected graph
// objects (a new list on every change), puts and takes check marks, enforces single or
// multiple selection, and announces changes to its delegate a tenth of a second later on the
// run loop. It answers the data source's "is this selected" question. Stands on
// FBGraphObjectTableDataSource and host/ui's indexed table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ui/IndexedTableView.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"

namespace fbsdk {

class FBGraphObjectTableSelection;

class FBGraphObjectSelectionChangedDelegate {
 public:
  virtual ~FBGraphObjectSelectionChangedDelegate() = default;
  virtual void graphObjectTableSelectionDidChange(FBGraphObjectTableSelection& selection) { (void)selection; }
};

class FBGraphObjectTableSelection : public std::enable_shared_from_this<FBGraphObjectTableSelection>,
                                    public FBGraphObjectSelectionQueryDelegate,
                                    public host::ui::IndexedTableDelegate {
 public:
  static constexpr double kAnnounceDelayMs = 100;

  static std::shared_ptr<FBGraphObjectTableSelection> initWithDataSource(
      FBGraphObjectTableDataSourcePtr dataSource);
  ~FBGraphObjectTableSelection() override;

  void selectItem(const FBGraphObjectPtr& item, host::ui::TableViewCell* cell);
  void deselectItem(const FBGraphObjectPtr& item, host::ui::TableViewCell* cell, bool raiseSelectionChanged);
  void deselectItems(const std::vector<FBGraphObjectPtr>& items, host::ui::IndexedTableView* tableView);
  void clearSelectionInTableView(host::ui::IndexedTableView* tableView);
  bool selectionIncludesItem(const FBGraphObjectPtr& item) const;
  std::string description() const;

  // FBGraphObjectSelectionQueryDelegate
  bool graphObjectTableDataSourceSelectionIncludesItem(FBGraphObjectTableDataSource& dataSource,
                                                       const FBGraphObjectPtr& item) override;
  // IndexedTableDelegate
  void didSelectRow(host::ui::IndexedTableView& table, host::ui::IndexPath path) override;
  void didDeselectRow(host::ui::IndexedTableView& table, host::ui::IndexPath path) override;

  const FBGraphObjectTableDataSourcePtr& dataSource() const { return dataSource_; }
  FBGraphObjectSelectionChangedDelegate* delegate() const { return delegate_; }
  void setDelegate(FBGraphObjectSelectionChangedDelegate* delegate) { delegate_ = delegate; }
  const std::vector<FBGraphObjectPtr>& selection() const { return *selection_; }
  // The list itself: a change replaces it, so a caller's copy of the pointer stays as it was.
  const std::shared_ptr<const std::vector<FBGraphObjectPtr>>& selectionList() const { return selection_; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

 private:
  FBGraphObjectTableSelection() = default;
  void selectionChanged();
  std::shared_ptr<host::ui::TableViewCell> cellFor(host::ui::IndexedTableView* table,
                                                   const FBGraphObjectPtr& item);

  FBGraphObjectTableDataSourcePtr dataSource_;
  FBGraphObjectSelectionChangedDelegate* delegate_ = nullptr;
  std::shared_ptr<const std::vector<FBGraphObjectPtr>> selection_ =
      std::make_shared<const std::vector<FBGraphObjectPtr>>();
  bool allowsMultipleSelection_ = true;
};
using FBGraphObjectTableSelectionPtr = std::shared_ptr<FBGraphObjectTableSelection>;

}  // namespace fbsdk
