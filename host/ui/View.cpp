// View: geometry, the tree, hit testing, drawing and named animations.
#include "host/ui/View.h"

#include <algorithm>
#include <cmath>

#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/ui/Screen.h"
#include "host/ui/TextMetrics.h"

namespace host::ui {

namespace {
// Keeps a tree of views, each placed by its centre and size, and works out frames, hit tests and
// drawing by chaining transforms between a view and its superview. A superview owns its subviews
// through shared pointers and they point back with a raw pointer, so every tree edit updates both
// sides. Size changes run down the tree through ResizeWithSuperview, and drawing runs down it from
// a window's snapshot through render. The animation log, screen, window list and key window are
// process-wide statics, so their contents last from one test to the next until cleared.
std::vector<AnimationRecord>& Log() {
  static std::vector<AnimationRecord> log;
  return log;
}
}  // namespace

View::View(Rect frame) {
  setFrame(frame);
}

View::~View() {
  // Subviews held elsewhere can outlive this view, so their raw back pointers must not be left
  // dangling.
  for (auto& child : subviews_) child->superview_ = nullptr;
}

// Derived on each call, not stored. Bounds of 100 x 50 centred at (50, 25) and given a quarter
// turn yield the frame (25, -25, 50, 100).
Rect View::frame() const {
  return transformToSuperview().apply(bounds());
}

void View::setFrame(const Rect& frame) {
  // A null rectangle leaves the geometry as it was.
  if (frame.isNull()) return;
  const Size old = size_;
  size_ = frame.size;
  center_ = frame.center();
  // A pure move keeps the size, so the subviews, placed relative to this view, need no adjustment.
  if (autoresizesSubviews_ && !(old == size_)) {
    for (auto& child : subviews_) child->ResizeWithSuperview(old, size_);
  }
}

// The centre stays put, so growth spreads to both sides: untransformed, a width of 100 centred at
// 50 set to 120 spans -10 to 110.
void View::setBoundsSize(Size size) {
  const Size old = size_;
  size_ = size;
  if (autoresizesSubviews_ && !(old == size_)) {
    for (auto& child : subviews_) child->ResizeWithSuperview(old, size_);
  }
}

namespace {
// Shares a change of the superview's extent among the flexible parts of one axis: the leading
// margin, the size and the trailing margin, in proportion to their current extents (evenly when
// they are all zero).
void Distribute(double delta, bool flexLead, bool flexSize, bool flexTrail, double lead, double size,
                double trail, double& newLead, double& newSize) {
  newLead = lead, newSize = size;
  const double total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
  const int parts = int{flexLead} + int{flexSize} + int{flexTrail};
  // With nothing flexible the axis keeps its old values, and the division by parts below is never
  // reached with zero.
  if (parts == 0) return;
  auto share = [&](bool flex, double extent) {
    if (!flex) return 0.0;
    // With lead 20, size 60, trail 20, flexible size and trail, and delta 40, the total is 80: the
    // size gains 30 and the trailing margin gets the remaining 10. A total that is zero or
    // negative is split evenly instead.
    return total > 0 ? delta * extent / total : delta / parts;
  };
  newLead = lead + share(flexLead, lead);
  // Shrinking stops at zero, so a size never turns negative.
  newSize = std::max(0.0, size + share(flexSize, size));
}
}  // namespace

// Margins are measured against the superview's old size, so the caller must pass the size from
// before the change. The two axes are shared out independently.
void View::ResizeWithSuperview(Size oldSize, Size newSize) {
  if (autoresizingMask_ == kAutoresizingNone) return;
  const Rect f = frame();
  Rect next = f;
  Distribute(newSize.width - oldSize.width, autoresizingMask_ & kFlexibleLeftMargin,
             autoresizingMask_ & kFlexibleWidth, autoresizingMask_ & kFlexibleRightMargin, f.minX(),
             f.width(), oldSize.width - f.maxX(), next.origin.x, next.size.width);
  Distribute(newSize.height - oldSize.height, autoresizingMask_ & kFlexibleTopMargin,
             autoresizingMask_ & kFlexibleHeight, autoresizingMask_ & kFlexibleBottomMargin, f.minY(),
             f.height(), oldSize.height - f.maxY(), next.origin.y, next.size.height);
  if (!(next == f)) {
    // setFrame resizes the deeper subviews by their masks first; layoutSubviews then runs with the
    // final size and can override those positions.
    setFrame(next);
    setNeedsLayout();
  }
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // The copy keeps the view owned while its entry is erased, which also invalidates the iterator.
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
}

void View::addSubview(const std::shared_ptr<View>& view) {
  // Adding a view to itself or to one of its own descendants would make a cycle, and the upward
  // walks over superviews would not end.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  auto keep = view;
  // Detaching first keeps a view under one superview. Adding a view again to the same superview
  // moves it to the front, and a moved view gets didMoveToSuperview twice, first with no
  // superview.
  view->removeFromSuperview();
  subviews_.push_back(view);
  view->superview_ = this;
  view->didMoveToSuperview();
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  auto keep = view;
  view->removeFromSuperview();
  // The search comes after the removal because removing the view can shift positions in this same
  // list. An unknown sibling puts the view in front of all others.
  auto it =
      std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
  subviews_.insert(it == subviews_.end() ? subviews_.end() : it + 1, view);
  view->superview_ = this;
  view->didMoveToSuperview();
}

void View::removeFromSuperview() {
  if (!superview_) return;
  View* parent = superview_;
  // The list may hold the last owner, so this reference keeps the object alive through
  // didMoveToSuperview. It requires the view to be managed by a shared_ptr.
  auto keep = shared_from_this();
  superview_ = nullptr;
  auto& list = parent->subviews_;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == this; }),
             list.end());
  didMoveToSuperview();
}

// Climbs to the root and returns null when that is not a Window; a root window returns itself.
Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

bool View::isDescendantOf(const View* ancestor) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == ancestor) return true;
  }
  return false;
}

bool View::isVisible() const {
  if (!window()) return false;
  for (const View* v = this; v; v = v->superview_) {
    // The limit applies to each view's own alpha, not to the product: two nested views at 0.1
    // still count as visible.
    if (v->hidden_ || v->alpha_ <= 0.01) return false;
  }
  return true;
}

// Moves the centre of the bounds to the origin, applies the transform there, then moves it to
// center_. Untransformed, a 100 x 50 view centred at (200, 100) maps (0, 0) to (150, 75).
Transform View::transformToSuperview() const {
  return Transform::Translation(-size_.width / 2, -size_.height / 2)
      .concat(transform_)
      .concat(Transform::Translation(center_.x, center_.y));
}

Transform View::transformToWindow() const {
  Transform t;
  // Stops before the root, whose own placement is left out, so the result is in the root's
  // coordinates.
  for (const View* v = this; v->superview_; v = v->superview_) t = t.concat(v->transformToSuperview());
  return t;
}

View* View::hitTest(Point point) {
  if (hidden_ || alpha_ <= 0.01 || !interaction_) return nullptr;
  // Later subviews are drawn on top, so they are asked first. They are asked before this view's
  // bounds are checked, so a subview reaching outside can still be hit.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const Transform t = (*it)->transformToSuperview();
    // A view scaled to nothing has no inverse to carry the point into its coordinates.
    if (!t.invertible()) continue;
    if (View* hit = (*it)->hitTest(t.inverted().apply(point))) return hit;
  }
  return bounds().contains(point) ? this : nullptr;
}

void View::render(Painter& canvas, const Transform& toCanvas, double alpha) const {
  if (hidden_) return;
  // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25.
  const double a = alpha * alpha_;
  if (a <= 0) return;
  canvas.fillRect(bounds(), toCanvas, background_, a);
  // A view that clips to its bounds clips its own content (a picture filling it by aspect) and
  // its subviews.
  if (clipsToBounds_) canvas.pushClip(bounds(), toCanvas);
  drawContent(canvas, toCanvas, a);
  if (clipsToBounds_) canvas.popClip();
  // Drawn between the two clip scopes, so this view's clip does not cut the border, while subviews
  // still paint over it.
  if (borderWidth_ > 0) canvas.strokeRect(bounds(), toCanvas, borderColor_, borderWidth_, a);
  if (clipsToBounds_ && !subviews_.empty()) canvas.pushClip(bounds(), toCanvas);
  for (const auto& child : subviews_)
    child->render(canvas, child->transformToSuperview().concat(toCanvas), a);
  if (clipsToBounds_ && !subviews_.empty()) canvas.popClip();
}

void View::drawContent(Painter&, const Transform&, double) const {}

void View::Animate(std::string name, double durationSeconds, AnimationCurve curve,
                   const std::function<void()>& changes, std::function<void(bool)> completion) {
  // Logged before the changes run, so animations started inside them appear later in the log.
  Log().push_back({name, durationSeconds, curve});
  if (changes) changes();
  if (completion) {
    // Seconds become milliseconds, 0.3 giving 300, and a negative duration counts as zero.
    host::RunLoop::Main().AddTimer(std::max(0.0, durationSeconds) * 1000.0,
                                   [completion = std::move(completion)] { completion(true); });
  }
}

const std::vector<AnimationRecord>& View::AnimationLog() {
  return Log();
}

void View::ClearAnimationLog() {
  Log().clear();
}

void Label::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  const Font font{fontSize_, bold_};
  Point origin{0, 0};
  // Measuring is needed only to shift the text. In a width of 100, text 40 wide starts at 30 when
  // centred and at 60 when right-aligned; if measuring fails, nothing is drawn.
  if (alignment_ != TextAlignment::Left || centersVertically_) {
    const auto size = TextMetrics::Measure(text_, font);
    if (!size) return;
    if (alignment_ == TextAlignment::Center) origin.x = (bounds().width() - size->width) / 2;
    if (alignment_ == TextAlignment::Right) origin.x = bounds().width() - size->width;
    if (centersVertically_) origin.y = (bounds().height() - size->height) / 2;
  }
  // The shadow goes first so the text covers it.
  if (shadowColor_.a > 0) {
    canvas.drawText(text_, Point{origin.x + shadowOffset_.width, origin.y + shadowOffset_.height},
                      font, shadowColor_, toCanvas, alpha);
  }
  canvas.drawText(text_, origin, font, textColor_, toCanvas, alpha);
}

Size Label::sizeThatFits() const {
  const auto size = TextMetrics::Measure(text_, Font{fontSize_, bold_});
  // Rounds up so the text is not cut short: 20.2 becomes 21.
  return size ? Size{std::ceil(size->width), std::ceil(size->height)} : Size{};
}

void Label::sizeToFit() {
  const Rect f = frame();
  const Size s = sizeThatFits();
  // Passing the old corner keeps the top left fixed; the centre moves instead.
  setFrame(Rect(f.minX(), f.minY(), s.width, s.height));
}

// ---------------------------------------------------------------------------------------------
// Screen and Window

namespace {
Screen& MainScreen() {
  static Screen screen;
  return screen;
}
std::vector<std::shared_ptr<Window>>& WindowList() {
  static std::vector<std::shared_ptr<Window>> windows;
  return windows;
}
std::weak_ptr<Window>& KeyWindowRef() {
  static std::weak_ptr<Window> key;
  return key;
}
}  // namespace

Screen& Screen::Main() {
  return MainScreen();
}

void Screen::ResetForTesting() {
  // Assigns into the same object, so references obtained from Screen::Main() stay valid.
  MainScreen() = Screen();
}

void Screen::setStatusBarOrientation(int orientation) {
  if (orientation < 1 || orientation > 4 || orientation == orientation_) return;
  // Stored before posting, so observers that read the orientation see the new one.
  orientation_ = orientation;
  host::NotificationCenter::Default().Post(kDeviceOrientationDidChange);
}

// Takes the bar from the edge it occupies, without swapping width and height. Bounds of 320 x 480
// give (0, 20, 320, 460) in portrait and (20, 0, 300, 480) in landscape left.
Rect Screen::applicationFrame() const {
  const double bar = statusBarHidden_ ? 0 : 20;
  switch (orientation_) {
    case kPortraitUpsideDown:
      return Rect(bounds_.minX(), bounds_.minY(), bounds_.width(), bounds_.height() - bar);
    case kLandscapeRight:
      return Rect(bounds_.minX(), bounds_.minY(), bounds_.width() - bar, bounds_.height());
    case kLandscapeLeft:
      return Rect(bounds_.minX() + bar, bounds_.minY(), bounds_.width() - bar, bounds_.height());
    default:
      return Rect(bounds_.minX(), bounds_.minY() + bar, bounds_.width(), bounds_.height() - bar);
  }
}

const std::vector<std::shared_ptr<Window>>& Window::Windows() {
  return WindowList();
}

void Window::RemoveAllWindowsForTesting() {
  WindowList().clear();
}

void Window::makeKeyAndVisible() {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  auto& list = WindowList();
  // The list owns the window, and showing it again keeps its place in the order.
  if (std::find(list.begin(), list.end(), self) == list.end()) list.push_back(self);
  setHidden(false);
  KeyWindowRef() = self;
}

std::shared_ptr<Window> Window::KeyWindow() {
  std::shared_ptr<Window> key = KeyWindowRef().lock();
  const auto& list = WindowList();
  // A window can outlive its removal from the list, so a live reference alone does not make it
  // key.
  if (!key || std::find(list.begin(), list.end(), key) == list.end()) return nullptr;
  return key;
}

Canvas Window::snapshot() const {
  const double scale = Screen::Main().scale();
  // Fractions of a pixel are cut off; 320 x 480 at scale 2 gives 640 x 960.
  Canvas canvas(static_cast<int>(bounds().width() * scale), static_cast<int>(bounds().height() * scale));
  render(canvas, Transform::Scale(scale, scale), 1.0);
  return canvas;
}

}  // namespace host::ui
