// Bar items, toolbars and navigation bars: a BarButtonItem is a system button (Done, Cancel),
// a flexible space or a custom view, with an action; a Toolbar lays its items out left to right
// with the flexible spaces sharing what is left; a NavigationItem holds a screen's title and
// bar buttons, which a NavigationBar shows. Used by view controllers and the social-network
// client's screens; the test driver taps the items' buttons by their titles. Stands on View,
// Button and TextMetrics.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/Button.h"
#include "host/ui/View.h"

namespace host::ui {

class BarButtonItem {
 public:
  enum class SystemItem { Done, Cancel, FlexibleSpace, FixedSpace, Custom };
  using Action = std::function<void()>;

  // A system item; Done and Cancel get a button titled "Done" or "Cancel".
  static std::shared_ptr<BarButtonItem> System(SystemItem item, Action action = nullptr);
  // An item that shows a view of its own (its frame's size is kept).
  static std::shared_ptr<BarButtonItem> WithCustomView(std::shared_ptr<View> view);
  // A plain button item with a title.
  static std::shared_ptr<BarButtonItem> WithTitle(std::string title, Action action = nullptr);

  SystemItem systemItem() const { return item_; }
  bool isFlexibleSpace() const { return item_ == SystemItem::FlexibleSpace; }
  // The button of a titled item, or the custom view (null for spaces).
  const std::shared_ptr<View>& view() const { return view_; }
  const std::shared_ptr<View>& customView() const { return custom_; }
  std::string title() const;
  // Replaces the item's action (the button runs the current one).
  void setAction(Action action) { *action_ = std::move(action); }
  bool hasAction() const { return static_cast<bool>(*action_); }
  // Runs the action as a tap would.
  void press() const {
    if (*action_) (*action_)();
  }
  // Width in a bar: a custom view's width, a title's width plus 20, 0 for spaces.
  double width() const;

 private:
  BarButtonItem() = default;
  SystemItem item_ = SystemItem::Custom;
  std::shared_ptr<View> view_;
  std::shared_ptr<View> custom_;
  std::shared_ptr<Action> action_ = std::make_shared<Action>();
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

enum class BarStyle { Default = 0, Black = 1 };

// Places items in a row: fixed items at their widths with 10 points between and at the ends,
// flexible spaces sharing what is left; every item centred vertically.
class Toolbar : public View {
 public:
  static constexpr double kHeight = 44;
  explicit Toolbar(Rect frame = {});
  void setItems(std::vector<BarButtonItemPtr> items);
  const std::vector<BarButtonItemPtr>& items() const { return items_; }
  BarStyle barStyle() const { return style_; }
  void setBarStyle(BarStyle style) { style_ = style; }
  // The bar's height is always kHeight; the width is kept.
  Size sizeThatFits(Size size) const { return {size.width, kHeight}; }
  void sizeToFit();
  void layoutSubviews() override;

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  std::vector<BarButtonItemPtr> items_;
  BarStyle style_ = BarStyle::Default;
};

// A screen's title and bar buttons as a navigation bar shows them.
class NavigationItem {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const BarButtonItemPtr& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(BarButtonItemPtr item) { right_ = std::move(item); }
  const BarButtonItemPtr& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(BarButtonItemPtr item) { left_ = std::move(item); }

 private:
  std::string title_;
  BarButtonItemPtr right_;
  BarButtonItemPtr left_;
};

// Shows one navigation item: left button, centred title, right button.
class NavigationBar : public Toolbar {
 public:
  using Toolbar::Toolbar;
  void showItem(const NavigationItem* item);
  const NavigationItem* item() const { return item_; }

 private:
  const NavigationItem* item_ = nullptr;
};

}  // namespace host::ui
