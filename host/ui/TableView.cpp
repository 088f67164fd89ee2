// TableView: see TableView.h.
#include "host/ui/TableView.h"

namespace host::ui {

// Keeps cells in the view tree only for rows that meet the scrolled window, using a table of
// running row tops. reloadData pools the shown cells, rebuilds that table and sets the content
// size, which leads through didScroll to LayoutRows; later scrolls enter at the same point.
// LayoutRows pools departing cells before it asks for new ones, so the data source can take them
// straight back with dequeueReusableCell.
void TableViewCell::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  if (selected_ && selectionStyle_ != 0) canvas.fillRect(bounds(), toCanvas, Color{0.2, 0.45, 0.9, 1}, alpha);
  if (accessoryType_ != kAccessoryCheckmark) return;
  // A check mark of two strokes, drawn as small squares along each stroke, 24 points from the right.
  const Color blue{0.2, 0.3, 0.55, 1};
  const double x = bounds().width() - 24, y = bounds().height() / 2;
  for (int i = 0; i <= 6; ++i) canvas.fillRect(Rect(x + i, y + i * 0.8 - 1, 2.2, 2.2), toCanvas, blue, alpha);
  for (int i = 0; i <= 10; ++i)
    canvas.fillRect(Rect(x + 6 + i * 0.8, y + 4 - i * 1.3, 2.2, 2.2), toCanvas, blue, alpha);
}

TableView::TableView(Rect frame) : ScrollView(frame) {}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end()) return nullptr;
  auto cell = it->second;
  // Taking the cell out of the pool keeps it from being handed out twice; others with the same
  // identifier stay.
  pool_.erase(it);
  return cell;
}

void TableView::reloadData() {
  ++reloads_;
  for (auto& [row, cell] : visible_) {
    cell->removeFromSuperview();
    pool_.emplace(cell->reuseIdentifier(), cell);
  }
  visible_.clear();
  rowTops_.clear();
  double top = 0;
  const int rows = dataSource_ ? dataSource_->numberOfRows(*this) : 0;
  for (int r = 0; r < rows; ++r) {
    rowTops_.push_back(top);
    top += dataSource_->heightForRow(*this, r);
  }
  // One extra entry holds the last row's bottom, so row r spans rowTops_[r] to rowTops_[r + 1]:
  // three rows of 44 give 0, 44, 88, 132.
  rowTops_.push_back(top);
  setContentSize({bounds().width(), top});  // lays the rows out through didScroll
}

void TableView::didScroll() {
  // The flag stops a scroll raised during layout from starting a second pass while visible_ is
  // being changed.
  if (!laying_) LayoutRows();
}

void TableView::LayoutRows() {
  if (!dataSource_ || rowTops_.size() < 2) return;
  laying_ = true;
  const double y0 = contentOffset().y, y1 = y0 + bounds().height();
  const int rows = static_cast<int>(rowTops_.size()) - 1;
  // Cells that left the visible part go back to the pool.
  for (auto it = visible_.begin(); it != visible_.end();) {
    const int r = it->first;
    // The row count is tested first to keep the index in range. Rows that only touch an edge are
    // out: at offset 44, a first row 44 high leaves.
    if (r >= rows || rowTops_[r + 1] <= y0 || rowTops_[r] >= y1) {
      it->second->removeFromSuperview();
      pool_.emplace(it->second->reuseIdentifier(), it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  for (int r = 0; r < rows; ++r) {
    if (rowTops_[r + 1] <= y0 || rowTops_[r] >= y1 || visible_.count(r)) continue;
    auto cell = dataSource_->cellForRow(*this, r);
    if (!cell) continue;
    cell->setFrame(Rect(0, rowTops_[r], bounds().width(), rowTops_[r + 1] - rowTops_[r]));
    cell->layoutSubviews();
    content()->addSubview(cell);
    visible_[r] = cell;
  }
  laying_ = false;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(int row) const {
  auto it = visible_.find(row);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<int> TableView::visibleRows() const {
  std::vector<int> rows;
  for (const auto& [row, cell] : visible_) rows.push_back(row);
  return rows;
}

}  // namespace host::ui
