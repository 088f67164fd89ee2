// Button: a tappable view with an image and a title per control state (0 normal, 1
// highlighted, 2 disabled) and touch-up-inside actions. The test driver taps it; the windowed
// program has no pointer path into the view tree yet. Stands on View.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/View.h"

namespace host::ui {

enum ControlState : int { kControlStateNormal = 0, kControlStateHighlighted = 1, kControlStateDisabled = 2 };

class Button : public View {
 public:
  using Action = std::function<void()>;
  using View::View;

  void setImage(std::shared_ptr<Bitmap> image, int state) { images_[state] = std::move(image); }
  // The image for the state, falling back to the normal one.
  std::shared_ptr<Bitmap> image(int state) const;
  // A background image per state, drawn stretched over the bounds (through its caps) under the
  // image and the title; falls back to the normal one.
  void setBackgroundImage(std::shared_ptr<Bitmap> image, int state) {
    backgrounds_[state] = std::move(image);
  }
  std::shared_ptr<Bitmap> backgroundImage(int state) const;
  void setTitle(std::string title, int state = kControlStateNormal) { titles_[state] = std::move(title); }
  // Title looks. Once a title font is set the title is centred in the bounds; before, it is
  // drawn at the top left in bold white 15 points.
  void setTitleFont(double size, bool bold) {
    titleFontSize_ = size, titleBold_ = bold, titleFontSet_ = true;
  }
  void setTitleColor(Color color) { titleColor_ = color; }
  Color titleColor() const { return titleColor_; }
  void setTitleShadowColor(Color color) { titleShadowColor_ = color; }
  void setTitleShadowOffset(Size offset) { titleShadowOffset_ = offset; }
  std::string title(int state = kControlStateNormal) const;
  std::string text() const override { return title(); }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool highlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  int state() const {
    return !enabled_ ? kControlStateDisabled
                     : (highlighted_ ? kControlStateHighlighted : kControlStateNormal);
  }

  void addTouchUpInsideAction(Action action) { actions_.push_back(std::move(action)); }
  void removeAllActions() { actions_.clear(); }
  // A complete tap: highlight, release inside, run the actions. False when disabled.
  bool sendTouchUpInside();

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  std::map<int, std::shared_ptr<Bitmap>> images_;
  std::map<int, std::shared_ptr<Bitmap>> backgrounds_;
  std::map<int, std::string> titles_;
  double titleFontSize_ = 15;
  bool titleBold_ = true;
  bool titleFontSet_ = false;
  Color titleColor_ = Color::White();
  Color titleShadowColor_ = Color::Clear();
  Size titleShadowOffset_{0, 0};
  std::vector<Action> actions_;
  bool enabled_ = true;
  bool highlighted_ = false;
};

// How an image view places its image in its bounds.
enum class ContentMode { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Center = 4 };

// Shows an image, stretched to its bounds unless another content mode is set.
class ImageView : public View {
 public:
  explicit ImageView(std::shared_ptr<Bitmap> image = nullptr);
  void setImage(std::shared_ptr<Bitmap> image) { image_ = std::move(image); }
  const std::shared_ptr<Bitmap>& image() const { return image_; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode) { contentMode_ = mode; }
  // Where the image is drawn for the content mode (in the view's coordinates).
  Rect imageRect() const;

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  std::shared_ptr<Bitmap> image_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
};

// The spinning wait indicator: 20 x 20 points (37 for the large style), drawn as a grey ring
// while animating; hidden when stopped if hidesWhenStopped.
class ActivityIndicator : public View {
 public:
  enum class Style { WhiteLarge, White, Gray };
  explicit ActivityIndicator(Style style = Style::Gray);
  Style style() const { return style_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  Style style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace host::ui
