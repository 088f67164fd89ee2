// TableView: a one-section table on a scroll view. Its data source gives the row count, the row
// height and a cell per row; only the rows that meet the visible part are built, cells that
// scroll out go to a reuse pool by identifier and come back through dequeueReusableCell.
// reloadData asks the data source again. Stands on ScrollView.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/ScrollView.h"

namespace host::ui {

class TableView;

class TableViewCell : public View {
 public:
  explicit TableViewCell(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {}
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // The view the cell's own views go into (the cell's whole bounds).
  View& contentView() { return *this; }
  // The table calls layoutSubviews() once it has sized the cell.
  // A check mark (or none) drawn at the right edge, and the selected look.
  enum Accessory { kAccessoryNone = 0, kAccessoryCheckmark = 3 };
  int accessoryType() const { return accessoryType_; }
  void setAccessoryType(int type) { accessoryType_ = type; }
  bool selected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  // 0: no highlight when selected.
  int selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(int style) { selectionStyle_ = style; }

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  std::string reuseIdentifier_;
  int accessoryType_ = kAccessoryNone;
  bool selected_ = false;
  int selectionStyle_ = 1;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfRows(TableView& table) = 0;
  virtual double heightForRow(TableView&, int) { return 44; }
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, int row) = 0;
};

class TableView : public ScrollView {
 public:
  explicit TableView(Rect frame = {});
  void setDataSource(TableViewDataSource* source) { dataSource_ = source; }
  TableViewDataSource* dataSource() const { return dataSource_; }
  void reloadData();
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
  // The cell shown for a row (null when the row is not visible).
  std::shared_ptr<TableViewCell> cellForRow(int row) const;
  std::vector<int> visibleRows() const;
  int reloadCount() const { return reloads_; }
  void setSeparatorStyle(int style) { separatorStyle_ = style; }

 protected:
  void didScroll() override;

 private:
  void LayoutRows();
  TableViewDataSource* dataSource_ = nullptr;
  std::map<int, std::shared_ptr<TableViewCell>> visible_;
  std::multimap<std::string, std::shared_ptr<TableViewCell>> pool_;
  std::vector<double> rowTops_;
  int reloads_ = 0;
  int separatorStyle_ = 1;
  bool laying_ = false;
};

}  // namespace host::ui
