// IndexedTableView: a table of sections on a scroll view, with section headers, an index of
// section titles down the right edge, fixed-height rows and row selection. Its data source
// gives the sections, rows, titles and a cell per visible row; cells that scroll out go to a
// reuse pool by identifier. Its delegate hears rows being selected and deselected (a tap on a
// row deselects the previously selected one first unless several may be selected).
// SubtitleTableViewCell is the cell with a title, a smaller detail line and an image; the
// English IndexedCollation files names under A to Z and "#". Used by the social-network
// client's pickers. Stands on ScrollView, TableViewCell and Label.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/Button.h"
#include "host/ui/ScrollView.h"
#include "host/ui/TableView.h"

namespace host::ui {

struct IndexPath {
  int section = 0;
  int row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

class IndexedTableView;

class IndexedTableDataSource {
 public:
  virtual ~IndexedTableDataSource() = default;
  virtual int numberOfSections(IndexedTableView& table) {
    (void)table;
    return 1;
  }
  virtual int numberOfRowsInSection(IndexedTableView& table, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRow(IndexedTableView& table, IndexPath path) = 0;
  // The header of a section; none (no header drawn) by default.
  virtual std::optional<std::string> titleForHeaderInSection(IndexedTableView& table, int section) {
    (void)table, (void)section;
    return std::nullopt;
  }
  // The index down the right edge; none by default.
  virtual std::vector<std::string> sectionIndexTitles(IndexedTableView& table) {
    (void)table;
    return {};
  }
  // The section an index title leads to.
  virtual int sectionForSectionIndexTitle(IndexedTableView& table, const std::string& title, int index) {
    (void)table, (void)title;
    return index;
  }
  virtual bool canEditRow(IndexedTableView& table, IndexPath path) {
    (void)table, (void)path;
    return false;
  }
};

class IndexedTableDelegate {
 public:
  virtual ~IndexedTableDelegate() = default;
  virtual void didSelectRow(IndexedTableView& table, IndexPath path) = 0;
  virtual void didDeselectRow(IndexedTableView& table, IndexPath path) { (void)table, (void)path; }
};

class IndexedTableView : public ScrollView {
 public:
  static constexpr double kHeaderHeight = 22;

  explicit IndexedTableView(Rect frame = {});
  void setDataSource(IndexedTableDataSource* source) { dataSource_ = source; }
  IndexedTableDataSource* dataSource() const { return dataSource_; }
  void setDelegate(IndexedTableDelegate* delegate) { delegate_ = delegate; }
  IndexedTableDelegate* delegate() const { return delegate_; }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  bool allowsMultipleSelection() const { return multiple_; }
  void setAllowsMultipleSelection(bool multiple) { multiple_ = multiple; }

  // Asks the data source again for everything; the content offset is kept (within the content).
  void reloadData();
  int reloadCount() const { return reloads_; }
  int numberOfSections() const { return static_cast<int>(rows_.size()); }
  int numberOfRowsInSection(int section) const;
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
  // The cell shown for a row (null when the row is not visible).
  std::shared_ptr<TableViewCell> cellForRow(IndexPath path) const;
  // Visible rows in order.
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // The row's rectangle in content coordinates (null rectangle for no such row).
  Rect rectForRow(IndexPath path) const;
  // The row under a point of content coordinates.
  std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
  const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
  std::optional<std::string> headerTitle(int section) const;
  // Scrolls so that the row is at the top (as far as the content allows).
  void scrollToRow(IndexPath path);
  // The section an index title leads to, asked of the data source.
  int sectionForIndexTitleAt(int index);

  // A tap on a row: the previous selection is deselected first (single selection), then the
  // row is selected; the delegate hears both.
  void tapRow(IndexPath path);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

 protected:
  void didScroll() override;

 private:
  void LayoutRows();
  IndexedTableDataSource* dataSource_ = nullptr;
  IndexedTableDelegate* delegate_ = nullptr;
  double rowHeight_ = 44;
  bool multiple_ = false;
  std::vector<int> rows_;            // rows per section
  std::vector<double> sectionTops_;  // top of each section (its header first)
  std::vector<std::optional<std::string>> headers_;
  std::vector<std::string> indexTitles_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::multimap<std::string, std::shared_ptr<TableViewCell>> pool_;
  std::vector<std::shared_ptr<Label>> headerViews_;
  std::shared_ptr<View> indexView_;
  std::optional<IndexPath> selected_;
  int reloads_ = 0;
  bool laying_ = false;
};

// The cell of the subtitle style: image on the left, a title line and a detail line.
class SubtitleTableViewCell : public TableViewCell {
 public:
  explicit SubtitleTableViewCell(std::string reuseIdentifier);
  Label& textLabel() { return *textLabel_; }
  Label& detailTextLabel() { return *detailLabel_; }
  ImageView& imageView() { return *imageView_; }
  const std::shared_ptr<Label>& textLabelPtr() const { return textLabel_; }
  const std::shared_ptr<Label>& detailTextLabelPtr() const { return detailLabel_; }
  const std::shared_ptr<ImageView>& imageViewPtr() const { return imageView_; }
  std::string text() const override { return textLabel_->text(); }
  // The platform's own placement: image 40 points square, title above detail.
  void layoutSubviews() override;

 private:
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailLabel_;
  std::shared_ptr<ImageView> imageView_;
};

// The English indexed collation: sections "A" to "Z" and "#", the index titles the same.
class IndexedCollation {
 public:
  static const IndexedCollation& Current();
  const std::vector<std::string>& sectionTitles() const { return titles_; }
  const std::vector<std::string>& sectionIndexTitles() const { return titles_; }
  // The section of a text: its first letter (accents of Latin-1 letters folded, case ignored),
  // "#" for anything else or an empty text.
  int sectionForString(const std::string& text) const;
  int sectionForSectionIndexTitleAtIndex(int index) const { return index; }

 private:
  IndexedCollation();
  std::vector<std::string> titles_;
};

}  // namespace host::ui
