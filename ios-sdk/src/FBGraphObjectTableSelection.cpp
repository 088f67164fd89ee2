// FBGraphObjectTableSelection: selected objects, check marks and delayed announcements.
#include "ios-sdk/src/FBGraphObjectTableSelection.h"

#include <algorithm>
#include <cstdio>

#include "host/core/RunLoop.h"

namespace fbsdk {

namespace {
// Selected items are matched through isGraphObjectID, not by comparing pointers. Lookup and
// removal both use this test, so they agree on what counts as already selected.
bool Same(const FBGraphObjectPtr& a, const FBGraphObjectPtr& b) {
  return FBGraphObject::isGraphObjectID(FBGraphValue(a), FBGraphValue(b));
}
}  // namespace

std::shared_ptr<FBGraphObjectTableSelection> FBGraphObjectTableSelection::initWithDataSource(
    FBGraphObjectTableDataSourcePtr dataSource) {
  // Built with new because the constructor is private. The object must be owned by a shared_ptr,
  // since selectionChanged calls shared_from_this.
  std::shared_ptr<FBGraphObjectTableSelection> out(new FBGraphObjectTableSelection());
  out->dataSource_ = std::move(dataSource);
  // The data source gets a raw pointer back to this selection while the selection owns the data
  // source. The destructor has to withdraw that pointer.
  if (out->dataSource_) out->dataSource_->setSelectionDelegate(out.get());
  return out;
}

FBGraphObjectTableSelection::~FBGraphObjectTableSelection() {
  // The pointer is withdrawn only if it is still ours: a later selection made for the same data
  // source has replaced it and must stay registered.
  if (dataSource_ && dataSource_->selectionDelegate() == this) dataSource_->setSelectionDelegate(nullptr);
}

bool FBGraphObjectTableSelection::selectionIncludesItem(const FBGraphObjectPtr& item) const {
  for (const auto& s : *selection_)
    if (Same(s, item)) return true;
  return false;
}

bool FBGraphObjectTableSelection::graphObjectTableDataSourceSelectionIncludesItem(
    FBGraphObjectTableDataSource&, const FBGraphObjectPtr& item) {
  return selectionIncludesItem(item);
}

void FBGraphObjectTableSelection::selectItem(const FBGraphObjectPtr& item, host::ui::TableViewCell* cell) {
  if (selectionIncludesItem(item)) return;
  // The list is copied, changed and swapped in, never edited in place, because callers of
  // selectionList() may still hold the old one.
  auto next = std::make_shared<std::vector<FBGraphObjectPtr>>(*selection_);
  next->push_back(item);
  selection_ = std::move(next);
  if (cell) {
    cell->setAccessoryType(host::ui::TableViewCell::kAccessoryCheckmark);
    cell->setSelected(true);
  }
  selectionChanged();
}

void FBGraphObjectTableSelection::deselectItem(const FBGraphObjectPtr& item, host::ui::TableViewCell* cell,
                                               bool raiseSelectionChanged) {
  // The iterator belongs to the old list, so its offset is carried over to the copy. With A, B, C
  // selected and B removed, the offset is 1 and the copy's second element goes.
  auto it =
      std::find_if(selection_->begin(), selection_->end(), [&](const auto& s) { return Same(s, item); });
  if (it == selection_->end()) return;
  auto next = std::make_shared<std::vector<FBGraphObjectPtr>>(*selection_);
  next->erase(next->begin() + (it - selection_->begin()));
  selection_ = std::move(next);
  if (cell) {
    cell->setAccessoryType(host::ui::TableViewCell::kAccessoryNone);
    cell->setSelected(false);
  }
  if (raiseSelectionChanged) selectionChanged();
}

std::shared_ptr<host::ui::TableViewCell> FBGraphObjectTableSelection::cellFor(
    host::ui::IndexedTableView* table, const FBGraphObjectPtr& item) {
  // Without a table, a data source or a row for the item there is no cell. Deselecting then still
  // updates the list and just leaves out the check mark.
  if (!table || !dataSource_) return nullptr;
  auto path = dataSource_->indexPathForItem(item);
  return path ? table->cellForRow(*path) : nullptr;
}

void FBGraphObjectTableSelection::deselectItems(const std::vector<FBGraphObjectPtr>& items,
                                                host::ui::IndexedTableView* tableView) {
  // The copy is needed because callers pass *selection_ itself. deselectItem replaces that list,
  // which could free it in the middle of the loop.
  const std::vector<FBGraphObjectPtr> copy = items;
  for (const auto& item : copy) deselectItem(item, cellFor(tableView, item).get(), false);
}

void FBGraphObjectTableSelection::clearSelectionInTableView(host::ui::IndexedTableView* tableView) {
  if (selection_->empty()) return;
  deselectItems(*selection_, tableView);
  // The items were removed silently, so the whole clearing is announced once instead of once per
  // item.
  selectionChanged();
}

void FBGraphObjectTableSelection::didSelectRow(host::ui::IndexedTableView& table, host::ui::IndexPath path) {
  if (!dataSource_) return;
  const FBGraphObjectPtr item = dataSource_->itemAtIndexPath(path);
  if (!item) return;
  std::shared_ptr<host::ui::TableViewCell> cell = table.cellForRow(path);
  // Tapping a selected row takes it off again. In single mode with A selected, tapping B removes A
  // without an announcement, then selectItem adds B and announces once.
  if (selectionIncludesItem(item)) {
    deselectItem(item, cell.get(), true);
  } else {
    if (!allowsMultipleSelection_) deselectItems(*selection_, &table);
    selectItem(item, cell.get());
  }
}

void FBGraphObjectTableSelection::didDeselectRow(host::ui::IndexedTableView& table,
                                                 host::ui::IndexPath path) {
  // With multiple selection a row is taken off by a second tap in didSelectRow, so the table's own
  // deselect call is ignored. In single mode the item is removed here without an announcement.
  if (allowsMultipleSelection_ || !dataSource_) return;
  const FBGraphObjectPtr item = dataSource_->itemAtIndexPath(path);
  if (!item) return;
  deselectItem(item, table.cellForRow(path).get(), false);
}

void FBGraphObjectTableSelection::selectionChanged() {
  if (!delegate_) return;
  // Announced on a later turn; the selection stays alive until then.
  std::shared_ptr<FBGraphObjectTableSelection> self = shared_from_this();
  // Each change sets its own timer, so two quick changes give two announcements, both seeing the
  // selection as it is when they run. The delegate is read again then, so one cleared in the
  // meantime is not called.
  host::RunLoop::Main().AddTimer(kAnnounceDelayMs, [self] {
    if (self->delegate_) self->delegate_->graphObjectTableSelectionDidChange(*self);
  });
}

std::string FBGraphObjectTableSelection::description() const {
  char head[160];
  std::snprintf(head, sizeof head,
                "<FBGraphObjectTableSelection: %p, allowsMultipleSelection: %s, delegate: %p, selection: [",
                static_cast<const void*>(this), allowsMultipleSelection_ ? "YES" : "NO",
                static_cast<const void*>(delegate_));
  std::string out = head;
  bool first = true;
  for (const auto& item : *selection_) {
    if (!first) out += ", ";
    first = false;
    const std::string id = item ? FBGraphObjectText(item, "id") : std::string();
    // An object without an "id" field, or a null one, is shown by a placeholder so that the number
    // of entries still matches the selection.
    out += (item && item->contains("id")) ? id : "<FBGraphObject>";
  }
  return out + "]>";
}

}  // namespace fbsdk
