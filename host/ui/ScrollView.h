// ScrollView: a view that clips a larger content view and shows the part at its content offset;
// pages add their rows to content(). Scroll indicators have a style and can be flashed (a flash
// is counted, for tests). TableView stands on it. Stands on View.
#pragma once

#include <memory>

#include "host/ui/View.h"

namespace host::ui {

class ScrollView : public View {
 public:
  explicit ScrollView(Rect frame = {});
  // The view the scrolled subviews go into (its origin is the content's top left).
  const std::shared_ptr<View>& content() const { return content_; }
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return offset_; }
  // Offsets are kept within the content (0 when the content is smaller than the view).
  void setContentOffset(Point offset);
  int indicatorStyle() const { return indicatorStyle_; }
  void setIndicatorStyle(int style) { indicatorStyle_ = style; }
  void flashScrollIndicators() { ++flashes_; }
  int flashCount() const { return flashes_; }

 protected:
  // Called after every change of the offset or the content size.
  virtual void didScroll() {}

 private:
  void Place();
  std::shared_ptr<View> content_;
  Size contentSize_;
  Point offset_;
  int indicatorStyle_ = 0;
  int flashes_ = 0;
};

}  // namespace host::ui
