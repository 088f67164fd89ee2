// Bar items, toolbars and navigation bars.
#include "host/ui/BarItems.h"

#include <algorithm>

#include "host/ui/TextMetrics.h"

namespace host::ui {

namespace {
// Builds bar buttons and arranges them in a row. The item factories wrap a title in a button, or
// adopt a given view, and each item keeps its action in a shared slot that its button reads on
// every tap. Toolbar::setItems turns the items' views into subviews and calls layoutSubviews,
// which places them from their widths. NavigationBar::showItem only translates a navigation item
// into such a list, so it relies on the toolbar for placing and drawing.
std::shared_ptr<Button> TitledButton(const std::string& title,
                                     const std::shared_ptr<BarButtonItem::Action>& action) {
  auto button = std::make_shared<Button>();
  button->setTitle(title);
  button->setTitleFont(13, true);
  button->setBackgroundColor(Color{0.35, 0.45, 0.6, 1});
  button->setBorderWidth(1);
  button->setBorderColor(Color{0.2, 0.25, 0.35, 1});
  // The item owns both button and slot, and the button holds the slot weakly, so a tap after the
  // item is gone does nothing. Because setAction writes into this same slot, a new action takes
  // effect without rebuilding the button.
  std::weak_ptr<BarButtonItem::Action> weak = action;
  button->addTouchUpInsideAction([weak] {
    if (auto a = weak.lock(); a && *a) {
      auto copy = *a;  // the action may replace itself
      copy();
    }
  });
  // If the title can't be measured, 40 points stand in for its width, giving a button 60 wide.
  const auto size = TextMetrics::Measure(title, Font{13, true});
  button->setFrame(Rect(0, 0, (size ? size->width : 40) + 20, 30));
  return button;
}
}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::System(SystemItem item, Action action) {
  std::shared_ptr<BarButtonItem> out(new BarButtonItem());
  out->item_ = item;
  *out->action_ = std::move(action);
  if (item == SystemItem::Done) {
    out->view_ = TitledButton("Done", out->action_);
    // Must follow TitledButton, which has already set the plain colour.
    out->view_->setBackgroundColor(Color{0.2, 0.4, 0.85, 1});
  } else if (item == SystemItem::Cancel) {
    out->view_ = TitledButton("Cancel", out->action_);
  }
  return out;
}

std::shared_ptr<BarButtonItem> BarButtonItem::WithCustomView(std::shared_ptr<View> view) {
  std::shared_ptr<BarButtonItem> out(new BarButtonItem());
  out->item_ = SystemItem::Custom;
  out->custom_ = view;
  out->view_ = std::move(view);
  return out;
}

std::shared_ptr<BarButtonItem> BarButtonItem::WithTitle(std::string title, Action action) {
  std::shared_ptr<BarButtonItem> out(new BarButtonItem());
  out->item_ = SystemItem::Custom;
  *out->action_ = std::move(action);
  out->view_ = TitledButton(title, out->action_);
  return out;
}

std::string BarButtonItem::title() const {
  // A custom view's text isn't reported, even when that view is a label, as with a navigation
  // bar's title.
  return view_ && !custom_ ? view_->text() : std::string();
}

double BarButtonItem::width() const {
  return view_ ? view_->frame().width() : 0;
}

Toolbar::Toolbar(Rect frame) : View(frame) {}

void Toolbar::setItems(std::vector<BarButtonItemPtr> items) {
  // The old views leave before the new ones enter, so an item present in both lists ends up
  // attached, in its new order.
  for (const auto& item : items_)
    if (item && item->view()) item->view()->removeFromSuperview();
  items_ = std::move(items);
  for (const auto& item : items_)
    if (item && item->view()) addSubview(item->view());
  layoutSubviews();
}

void Toolbar::sizeToFit() {
  const Rect f = frame();
  setFrame(Rect(f.minX(), f.minY(), f.width(), kHeight));
}

void Toolbar::layoutSubviews() {
  const double gap = 10, width = bounds().width(), height = bounds().height();
  double fixed = gap;
  int flexible = 0;
  for (const auto& item : items_) {
    if (!item) continue;
    if (item->isFlexibleSpace()) {
      ++flexible;
    } else {
      // A fixed space has no view and so no width, but it still adds one 10-point gap.
      fixed += item->width() + gap;
    }
  }
  // In a bar 320 wide with buttons of 60 and 50 around one flexible space, fixed is 10 + 70 + 60 =
  // 140 and the share 180. The buttons land at 10 and 260, leaving 10 at the right. When the items
  // don't fit, the share is 0 and they run past the right edge.
  const double share = flexible > 0 ? std::max(0.0, width - fixed) / flexible : 0;
  double x = gap;
  for (const auto& item : items_) {
    if (!item) continue;
    if (item->isFlexibleSpace()) {
      x += share;
      continue;
    }
    if (const auto& view = item->view()) {
      const Rect f = view->frame();
      view->setFrame(Rect(x, (height - f.height()) / 2, f.width(), f.height()));
    }
    x += item->width() + gap;
  }
}

void Toolbar::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  const Rect b = bounds();
  const Color top = style_ == BarStyle::Black ? Color{0.25, 0.25, 0.25, 1} : Color{0.55, 0.62, 0.72, 1};
  const Color bottom = style_ == BarStyle::Black ? Color{0.05, 0.05, 0.05, 1} : Color{0.35, 0.42, 0.55, 1};
  const int bands = 11;
  for (int i = 0; i < bands; ++i) {
    const double t = i / double(bands - 1);
    const Color c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                  top.b + (bottom.b - top.b) * t, 1};
    // Each band reaches half a point further down and the next one paints over the excess, so
    // rounding leaves no gap between them.
    canvas.fillRect(Rect(0, b.height() * i / bands, b.width(), b.height() / bands + 0.5), toCanvas, c, alpha);
  }
  canvas.fillRect(Rect(0, b.height() - 1, b.width(), 1), toCanvas, Color{0.15, 0.2, 0.3, 1}, alpha);
}

void NavigationBar::showItem(const NavigationItem* item) {
  // Only the pointer is kept, so the item must outlive its use through item(). Later changes to it
  // appear after another showItem call.
  item_ = item;
  std::vector<BarButtonItemPtr> items;
  if (item && item->leftBarButtonItem()) items.push_back(item->leftBarButtonItem());
  items.push_back(BarButtonItem::System(BarButtonItem::SystemItem::FlexibleSpace));
  if (item && !item->title().empty()) {
    auto label = std::make_shared<Label>();
    label->setText(item->title());
    label->setBold(true);
    label->setFontSize(20);
    label->setTextColor(Color::White());
    label->sizeToFit();
    items.push_back(BarButtonItem::WithCustomView(label));
    // Two equal spaces put the title midway between the side buttons, which is the bar's middle
    // only when both sides are equally wide. Without a title, the single space pushes the right
    // button to the end.
    items.push_back(BarButtonItem::System(BarButtonItem::SystemItem::FlexibleSpace));
  }
  if (item && item->rightBarButtonItem()) items.push_back(item->rightBarButtonItem());
  setItems(std::move(items));
}

}  // namespace host::ui
