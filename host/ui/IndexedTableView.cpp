// IndexedTableView, SubtitleTableViewCell and IndexedCollation.
#include "host/ui/IndexedTableView.h"

#include <algorithm>
#include <cctype>

namespace host::ui {

// Shows sections of equal-height rows while keeping cells just for the rows on screen. reloadData
// asks the data source for counts and titles and turns them into section tops; rectForRow and
// indexPathForRowAtPoint compute positions from those. LayoutRows then compares row rectangles
// with the scroll offset, moves cells that left into the pool and asks the data source for the
// missing ones; scrolling runs it again. Changes to the data source, row height or data show up
// properly only after reloadData.
IndexedTableView::IndexedTableView(Rect frame) : ScrollView(frame) {
  setClipsToBounds(true);
  setBackgroundColor(Color::White());
}

int IndexedTableView::numberOfRowsInSection(int section) const {
  return section >= 0 && section < numberOfSections() ? rows_[static_cast<size_t>(section)] : 0;
}

// The cell leaves the pool, so the caller holds it alone and it cannot be handed out twice; null
// tells the data source to make a new one.
std::shared_ptr<TableViewCell> IndexedTableView::dequeueReusableCell(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end()) return nullptr;
  auto cell = it->second;
  pool_.erase(it);
  return cell;
}

void IndexedTableView::reloadData() {
  ++reloads_;
  // Shown cells go to the pool first, so the layout at the end can reuse them for the new data.
  for (auto& [path, cell] : visible_) {
    cell->removeFromSuperview();
    pool_.emplace(cell->reuseIdentifier(), cell);
  }
  visible_.clear();
  for (auto& header : headerViews_) header->removeFromSuperview();
  headerViews_.clear();
  rows_.clear();
  sectionTops_.clear();
  headers_.clear();
  indexTitles_.clear();
  double top = 0;
  if (dataSource_) {
    // Negative counts from the data source are treated as zero, which keeps the tops from running
    // backwards.
    const int sections = std::max(0, dataSource_->numberOfSections(*this));
    for (int s = 0; s < sections; ++s) {
      rows_.push_back(std::max(0, dataSource_->numberOfRowsInSection(*this, s)));
      headers_.push_back(dataSource_->titleForHeaderInSection(*this, s));
      // Recorded before the header is added, so it marks the header's top. With a header and three
      // 44-point rows, section 0 starts at 0, its rows at 22, 66 and 110, and section 1 at 154.
      sectionTops_.push_back(top);
      if (headers_.back()) {
        auto header = std::make_shared<Label>(Rect(0, top, bounds().width(), kHeaderHeight));
        header->setText("  " + *headers_.back());
        header->setBold(true);
        header->setFontSize(16);
        header->setCentersVertically(true);
        header->setTextColor(Color::White());
        header->setBackgroundColor(Color{0.6, 0.65, 0.72, 0.95});
        headerViews_.push_back(header);
        content()->addSubview(header);
        top += kHeaderHeight;
      }
      top += rows_.back() * rowHeight_;
    }
    indexTitles_ = dataSource_->sectionIndexTitles(*this);
  }
  // One extra entry holds the end of the last section, so sectionTops_ is one longer than rows_;
  // count sections by rows_.
  sectionTops_.push_back(top);
  // The index down the right edge, outside the scrolled content.
  if (indexView_) indexView_->removeFromSuperview();
  indexView_.reset();
  if (!indexTitles_.empty()) {
    indexView_ = std::make_shared<View>(Rect(bounds().width() - 16, 0, 16, bounds().height()));
    // Titles are 14 points apart at most and move closer when there are many: 27 titles in 270
    // points get 10 each, with a font size of 7.
    const double step = std::min(14.0, bounds().height() / indexTitles_.size());
    for (size_t i = 0; i < indexTitles_.size(); ++i) {
      auto label = std::make_shared<Label>(Rect(0, 4 + step * i, 16, step));
      label->setText(indexTitles_[i]);
      label->setFontSize(std::max(6.0, step - 3));
      label->setBold(true);
      label->setTextAlignment(TextAlignment::Center);
      label->setTextColor(Color{0.4, 0.45, 0.55, 1});
      indexView_->addSubview(label);
    }
    addSubview(indexView_);
  }
  // Read before the content size changes and set again after it, so the reader's place survives
  // the reload.
  const Point offset = contentOffset();
  setContentSize({bounds().width(), top});
  setContentOffset(offset);
  // Called directly because the offset may be the same as before, while every shown cell has just
  // been pooled.
  LayoutRows();
}

void IndexedTableView::didScroll() {
  // The flag stops a scroll reported during a layout from starting a second one while visible_ is
  // being changed.
  if (!laying_) LayoutRows();
}

Rect IndexedTableView::rectForRow(IndexPath path) const {
  if (path.section < 0 || path.section >= numberOfSections() || path.row < 0 ||
      path.row >= rows_[static_cast<size_t>(path.section)])
    return Rect::Null();
  const double top = sectionTops_[static_cast<size_t>(path.section)] +
                     (headers_[static_cast<size_t>(path.section)] ? kHeaderHeight : 0);
  return Rect(0, top + path.row * rowHeight_, bounds().width(), rowHeight_);
}

// A point on a header, or past the last row, finds no row.
std::optional<IndexPath> IndexedTableView::indexPathForRowAtPoint(Point point) const {
  for (int s = 0; s < numberOfSections(); ++s) {
    const double top =
        sectionTops_[static_cast<size_t>(s)] + (headers_[static_cast<size_t>(s)] ? kHeaderHeight : 0);
    const double y = point.y - top;
    if (y < 0 || rowHeight_ <= 0) continue;
    // With 44-point rows starting at 22, y = 100 gives 78 / 44, cut to row 1. A row past this
    // section's count sends the search on to the next section.
    const int row = static_cast<int>(y / rowHeight_);
    if (row < rows_[static_cast<size_t>(s)]) return IndexPath{s, row};
  }
  return std::nullopt;
}

std::optional<std::string> IndexedTableView::headerTitle(int section) const {
  return section >= 0 && section < numberOfSections() ? headers_[static_cast<size_t>(section)] : std::nullopt;
}

void IndexedTableView::LayoutRows() {
  if (!dataSource_) return;
  laying_ = true;
  const double y0 = contentOffset().y, y1 = y0 + bounds().height();
  // Any overlap counts. For an offset of 100, a height of 200 and 44-point rows from 0, rows 2 (88
  // to 132) to 6 (264 to 308) are shown.
  auto shown = [&](const Rect& r) { return !r.isNull() && r.maxY() > y0 && r.minY() < y1; };
  // Evicting comes before filling, so that cells that just left can be dequeued by cellForRow
  // below.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!shown(rectForRow(it->first))) {
      it->second->removeFromSuperview();
      pool_.emplace(it->second->reuseIdentifier(), it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  // Rows give up 16 points on the right when the index strip is there.
  const double width = bounds().width() - (indexTitles_.empty() ? 0 : 16);
  for (int s = 0; s < numberOfSections(); ++s) {
    for (int r = 0; r < rows_[static_cast<size_t>(s)]; ++r) {
      const IndexPath path{s, r};
      const Rect rect = rectForRow(path);
      // Rows run downwards, so the rest of this section lies below the view too.
      if (rect.minY() >= y1) break;
      // A row that already has a cell keeps it; the data source is asked only about rows coming
      // into view.
      if (!shown(rect) || visible_.count(path)) continue;
      auto cell = dataSource_->cellForRow(*this, path);
      if (!cell) continue;
      cell->setFrame(Rect(0, rect.minY(), width, rect.height()));
      cell->layoutSubviews();
      content()->addSubview(cell);
      visible_[path] = cell;
    }
  }
  laying_ = false;
}

std::shared_ptr<TableViewCell> IndexedTableView::cellForRow(IndexPath path) const {
  auto it = visible_.find(path);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<IndexPath> IndexedTableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  // The map is ordered by section and then row, which gives the order of the result.
  for (const auto& [path, cell] : visible_) out.push_back(path);
  return out;
}

void IndexedTableView::scrollToRow(IndexPath path) {
  const Rect r = rectForRow(path);
  if (!r.isNull()) setContentOffset({0, r.minY()});
}

// Answers -1 without a data source or for an index outside the titles; otherwise the data source's
// answer is passed on unchecked.
int IndexedTableView::sectionForIndexTitleAt(int index) {
  if (!dataSource_ || index < 0 || index >= static_cast<int>(indexTitles_.size())) return -1;
  return dataSource_->sectionForSectionIndexTitle(*this, indexTitles_[static_cast<size_t>(index)], index);
}

void IndexedTableView::tapRow(IndexPath path) {
  if (rectForRow(path).isNull()) return;
  if (!multiple_ && selected_ && *selected_ != path) {
    const IndexPath previous = *selected_;
    // Cleared before the delegate is told, so during didDeselectRow the table reports no selected
    // row.
    selected_.reset();
    // The previous row may have scrolled away and have no cell, while the delegate hears of it all
    // the same.
    if (auto cell = cellForRow(previous)) cell->setSelected(false);
    if (delegate_) delegate_->didDeselectRow(*this, previous);
  }
  selected_ = path;
  if (delegate_) delegate_->didSelectRow(*this, path);
}

SubtitleTableViewCell::SubtitleTableViewCell(std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier)),
      textLabel_(std::make_shared<Label>()),
      detailLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
  setBackgroundColor(Color::White());
  textLabel_->setBold(true);
  textLabel_->setFontSize(18);
  detailLabel_->setFontSize(14);
  detailLabel_->setTextColor(Color::Gray());
  addSubview(imageView_);
  addSubview(textLabel_);
  addSubview(detailLabel_);
}

void SubtitleTableViewCell::layoutSubviews() {
  const Rect b = bounds();
  const bool picture = imageView_->image() != nullptr;
  // The picture is a square as high as the cell: at 44 points the text starts at 50, and without a
  // picture at 10.
  const double x = picture ? b.height() + 6 : 10;
  imageView_->setFrame(Rect(0, 0, picture ? b.height() : 0, b.height()));
  textLabel_->setFrame(Rect(x, 2, b.width() - x - 4, 22));
  detailLabel_->setFrame(Rect(x, 24, b.width() - x - 4, 18));
}

const IndexedCollation& IndexedCollation::Current() {
  static const IndexedCollation collation;
  return collation;
}

IndexedCollation::IndexedCollation() {
  // "A" to "Z" take sections 0 to 25 and "#" takes 26, which sectionForString relies on when it
  // subtracts 'A'.
  for (char c = 'A'; c <= 'Z'; ++c) titles_.emplace_back(1, c);
  titles_.emplace_back("#");
}

int IndexedCollation::sectionForString(const std::string& text) const {
  const int other = static_cast<int>(titles_.size()) - 1;
  if (text.empty()) return other;
  unsigned char c = static_cast<unsigned char>(text[0]);
  // Two-byte UTF-8 for Latin-1 letters: fold the common accented ones to their base letter.
  if ((c == 0xC3) && text.size() > 1) {
    const unsigned char d = static_cast<unsigned char>(text[1]);
    static const char kFold[64] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'E', 'I',
                                   'I', 'I', 'I', 'D', 'N', 'O', 'O', 'O', 'O', 'O', 0,   'O', 'U',
                                   'U', 'U', 'U', 'Y', 0,   'S', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
                                   'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I', 'D', 'N', 'O', 'O',
                                   'O', 'O', 'O', 0,   'O', 'U', 'U', 'U', 'U', 'Y', 0,   'Y'};
    // The second byte less 0x80 picks the base letter: É is C3 89, entry 9, 'E', so section 4. A
    // zero entry leaves c at 0xC3, which ends up under "#".
    if (d >= 0x80 && d < 0xC0 && kFold[d - 0x80]) c = static_cast<unsigned char>(kFold[d - 0x80]);
  }
  // c is unsigned, as isalpha needs for bytes above 0x7F; the second test rejects those that some
  // locales count as letters.
  if (std::isalpha(c) && c < 0x80) return std::toupper(c) - 'A';
  return other;
}

}  // namespace host::ui
