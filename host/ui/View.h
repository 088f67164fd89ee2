// View: a node of the headless view tree. A view has a frame in its superview's coordinates
// (kept through its centre and bounds, so a transform turns it about its centre), a transform,
// alpha, hidden flag, background, an optional border, an accessibility label and its subviews,
// and paints itself through a Painter (a Canvas for screenshots, the engine's 2D context on
// screen), clipping its subviews to its bounds when asked. Animations are named, apply their changes at
// once and complete on the main run loop's clock after their duration; tests read them from
// the animation log. Stands on Geometry, Bitmap and RunLoop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/Bitmap.h"
#include "host/ui/Geometry.h"

namespace host::ui {

class Window;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

struct AnimationRecord {
  std::string name;
  double durationSeconds = 0;
  AnimationCurve curve = AnimationCurve::EaseInOut;
};

// Autoresizing: which parts of a view follow a change of its superview's size.
enum AutoresizingMask : int {
  kAutoresizingNone = 0,
  kFlexibleLeftMargin = 1,
  kFlexibleWidth = 2,
  kFlexibleRightMargin = 4,
  kFlexibleTopMargin = 8,
  kFlexibleHeight = 16,
  kFlexibleBottomMargin = 32,
};

class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(Rect frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The frame is the bounding box of the transformed bounds around the centre; setting it
  // (with the identity transform) sets centre and bounds.
  Rect frame() const;
  void setFrame(const Rect& frame);
  Rect bounds() const { return Rect(0, 0, size_.width, size_.height); }
  void setBoundsSize(Size size);
  Point center() const { return center_; }
  void setCenter(Point center) { center_ = center; }
  const Transform& transform() const { return transform_; }
  void setTransform(const Transform& transform) { transform_ = transform; }
  double alpha() const { return alpha_; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  bool hidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool opaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  Color backgroundColor() const { return background_; }
  void setBackgroundColor(Color color) { background_ = color; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(Color color) { borderColor_ = color; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  bool userInteractionEnabled() const { return interaction_; }
  void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
  // Set on a subview: how it follows its superview's size changes (AutoresizingMask bits).
  int autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(int mask) { autoresizingMask_ = mask; }
  // Whether this view's subviews follow its size changes (true by default).
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  // Places the subviews; views with their own layout override it. setNeedsLayout lays out at
  // once (the headless tree has no display cycle to wait for).
  virtual void layoutSubviews() {}
  void setNeedsLayout() { layoutSubviews(); }

  // The tree.
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
  void removeFromSuperview();
  // Moves a subview behind its siblings (drawn first).
  void sendSubviewToBack(const View* view);
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  Window* window() const;
  bool isDescendantOf(const View* ancestor) const;
  // Visible on screen: in a window, neither it nor an ancestor hidden or fully transparent.
  bool isVisible() const;

  // From this view's coordinates to its superview's.
  Transform transformToSuperview() const;
  // From this view's coordinates to the window's (the root's).
  Transform transformToWindow() const;
  // The deepest visible, interactive view under a point of this view's coordinates.
  View* hitTest(Point point);

  // Paints this view and its subviews; `toCanvas` maps this view's coordinates to the target.
  void render(Painter& canvas, const Transform& toCanvas, double alpha) const;
  // The text a test driver finds this view by ("" for none); labels, buttons and web pages.
  virtual std::string text() const { return std::string(); }
  // Asks a text field to give up the keyboard; views without one do nothing.
  virtual void endEditing() {
    for (auto& v : subviews_) v->endEditing();
  }

  // Runs `changes` at once and `completion(true)` on the main run loop after the duration.
  static void Animate(std::string name, double durationSeconds, AnimationCurve curve,
                      const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = nullptr);
  // Animations started so far (tests clear it).
  static const std::vector<AnimationRecord>& AnimationLog();
  static void ClearAnimationLog();

 protected:
  // What the view draws over its background, before its subviews (in its own coordinates).
  virtual void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const;
  virtual void didMoveToSuperview() {}

 private:
  void ResizeWithSuperview(Size oldSize, Size newSize);
  Point center_;
  Size size_;
  Transform transform_;
  double alpha_ = 1.0;
  bool hidden_ = false;
  bool opaque_ = true;
  bool clipsToBounds_ = false;
  bool interaction_ = true;
  bool autoresizesSubviews_ = true;
  int autoresizingMask_ = kAutoresizingNone;
  Color background_ = Color::Clear();
  double borderWidth_ = 0;
  Color borderColor_ = Color::Black();
  std::string accessibilityLabel_;
  int tag_ = 0;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
};

enum class TextAlignment { Left, Center, Right };

// A view with a line of text (drawn with TextMetrics): at the top left by default; aligned
// horizontally and centred vertically when asked, with an optional shadow.
class Label : public View {
 public:
  using View::View;
  void setText(std::string text) { text_ = std::move(text); }
  std::string text() const override { return text_; }
  void setFontSize(double size) { fontSize_ = size; }
  double fontSize() const { return fontSize_; }
  void setBold(bool bold) { bold_ = bold; }
  bool bold() const { return bold_; }
  void setTextColor(Color color) { textColor_ = color; }
  Color textColor() const { return textColor_; }
  void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
  TextAlignment textAlignment() const { return alignment_; }
  void setCentersVertically(bool on) { centersVertically_ = on; }
  void setShadowColor(Color color) { shadowColor_ = color; }
  Color shadowColor() const { return shadowColor_; }
  void setShadowOffset(Size offset) { shadowOffset_ = offset; }
  Size shadowOffset() const { return shadowOffset_; }
  // 0: any number of lines (the headless label still draws one).
  void setNumberOfLines(int lines) { numberOfLines_ = lines; }
  int numberOfLines() const { return numberOfLines_; }
  // The size of the text in the label's font (whole points); keeps the origin.
  Size sizeThatFits() const;
  void sizeToFit();

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  std::string text_;
  double fontSize_ = 17;
  bool bold_ = false;
  Color textColor_ = Color::Black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool centersVertically_ = false;
  Color shadowColor_ = Color::Clear();
  Size shadowOffset_{0, -1};
  int numberOfLines_ = 1;
};

}  // namespace host::ui
