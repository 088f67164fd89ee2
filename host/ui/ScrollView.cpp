// ScrollView: see ScrollView.h.
#include "host/ui/ScrollView.h"

#include <algorithm>

namespace host::ui {

ScrollView::ScrollView(Rect frame) : View(frame), content_(std::make_shared<View>(Rect(0, 0, 0, 0))) {
  setClipsToBounds(true);
  addSubview(content_);
  Place();
}

void ScrollView::setContentSize(Size size) {
  contentSize_ = size;
  // Reapplies the old offset so that it is clamped to the new size, placed and reported through
  // didScroll.
  setContentOffset(offset_);
}

void ScrollView::setContentOffset(Point offset) {
  // Content 500 wide in a 480 view allows offsets from 0 to 20, so 50 becomes 20.
  const double maxX = std::max(0.0, contentSize_.width - bounds().width());
  const double maxY = std::max(0.0, contentSize_.height - bounds().height());
  offset_ = {std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)};
  Place();
  didScroll();
}

void ScrollView::Place() {
  content_->setBoundsSize(contentSize_);
  // Content 1000 high at offset 100 is centred at 400, putting its top at -100.
  content_->setCenter({contentSize_.width / 2 - offset_.x, contentSize_.height / 2 - offset_.y});
}

}  // namespace host::ui
