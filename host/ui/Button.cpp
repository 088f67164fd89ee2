// Button, ImageView and ActivityIndicator.
#include "host/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "host/ui/TextMetrics.h"

namespace host::ui {

// Runs button taps and draws buttons, images and a wait indicator. A button keeps its looks in
// maps by state, and drawContent looks each up with state(), falling back to the normal entry,
// then layers background, image and title. A tap through sendTouchUpInside runs the stored actions
// directly and doesn't draw. The image view and the indicator work from their own fields, which
// their drawContent reads afresh on each call.
std::shared_ptr<Bitmap> Button::image(int state) const {
  auto it = images_.find(state);
  if (it != images_.end() && it->second) return it->second;
  it = images_.find(kControlStateNormal);
  return it != images_.end() ? it->second : nullptr;
}

std::shared_ptr<Bitmap> Button::backgroundImage(int state) const {
  auto it = backgrounds_.find(state);
  if (it != backgrounds_.end() && it->second) return it->second;
  it = backgrounds_.find(kControlStateNormal);
  return it != backgrounds_.end() ? it->second : nullptr;
}

std::string Button::title(int state) const {
  auto it = titles_.find(state);
  // An empty title stored for a state counts and hides the normal one, whereas a null image falls
  // back.
  if (it != titles_.end()) return it->second;
  it = titles_.find(kControlStateNormal);
  return it != titles_.end() ? it->second : std::string();
}

bool Button::sendTouchUpInside() {
  if (!enabled_) return false;
  highlighted_ = true;
  // The highlight is off before the actions run, even if setHighlighted had turned it on earlier.
  highlighted_ = false;
  // An action may release the last outside reference to this button, so it holds itself until the
  // loop ends. The button must therefore be owned by a shared_ptr.
  auto keep = shared_from_this();
  // Actions may add or clear actions while running. The copy keeps the loop valid, and such
  // changes count from the next tap.
  const auto actions = actions_;
  for (const auto& action : actions) action();
  return true;
}

void Button::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  if (auto background = backgroundImage(state())) canvas.drawBitmap(*background, bounds(), toCanvas, alpha);
  if (auto img = image(state())) {
    const Size s = img->size();
    const Rect b = bounds();
    // The image keeps its own size in points and is centred, so one larger than the button extends
    // past the bounds.
    canvas.drawBitmap(*img, Rect((b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height),
                      toCanvas, alpha);
  }
  const std::string t = title(state());
  if (t.empty()) return;
  const Font font{titleFontSize_, titleBold_};
  Point origin{4, 2};
  if (titleFontSet_) {
    // If measuring fails, the title stays at the top-left origin.
    if (auto size = TextMetrics::Measure(t, font))
      origin = Point{(bounds().width() - size->width) / 2, (bounds().height() - size->height) / 2};
  }
  // The shadow goes first so that the title covers it.
  if (titleShadowColor_.a > 0)
    canvas.drawText(t,
                      Point{origin.x + titleShadowOffset_.width, origin.y + titleShadowOffset_.height}, font,
                      titleShadowColor_, toCanvas, alpha);
  canvas.drawText(t, origin, font, titleColor_, toCanvas, alpha);
}

ImageView::ImageView(std::shared_ptr<Bitmap> image) : image_(std::move(image)) {
  // Only the constructor sizes the view to its image; setImage leaves the frame alone.
  if (image_) setFrame(Rect(0, 0, image_->size().width, image_->size().height));
}

Rect ImageView::imageRect() const {
  const Rect b = bounds();
  // This also keeps a zero image size out of the divisions below.
  if (!image_ || image_->empty()) return b;
  const Size s = image_->size();
  switch (contentMode_) {
    case ContentMode::ScaleToFill:
      return b;
    case ContentMode::Center:
      return Rect((b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height);
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      const double sx = b.width() / s.width, sy = b.height() / s.height;
      // A 40 by 20 image in 100 by 100 bounds has ratios 2.5 and 5. Fit takes 2.5, giving 100 by
      // 50 at y 25; fill takes 5, giving 200 by 100 at x -50.
      const double k = contentMode_ == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      const double w = s.width * k, h = s.height * k;
      return Rect((b.width() - w) / 2, (b.height() - h) / 2, w, h);
    }
  }
  return b;
}

void ImageView::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  if (image_) canvas.drawBitmap(*image_, imageRect(), toCanvas, alpha);
}

ActivityIndicator::ActivityIndicator(Style style) : style_(style) {
  const double side = style == Style::WhiteLarge ? 37 : 20;
  setFrame(Rect(0, 0, side, side));
  setHidden(true);
}

void ActivityIndicator::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicator::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // Turning this on hides an idle indicator at once, but turning it off doesn't reveal one already
  // hidden.
  if (hides && !animating_) setHidden(true);
}

void ActivityIndicator::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  if (!animating_) return;
  const Color c = style_ == Style::Gray ? Color::Gray() : Color::White();
  // Twelve spokes around the centre.
  const Rect b = bounds();
  const double r = b.width() / 2;
  for (int i = 0; i < 12; ++i) {
    const double angle = i * M_PI / 6;
    // Rotation comes first, while the spoke is still placed around the origin; moving to the
    // centre first would swing it around the view's corner.
    const Transform spoke =
        Transform::Rotation(angle).concat(Transform::Translation(b.width() / 2, b.height() / 2));
    // In a 20-point view each spoke runs from 10 to 5.5 points off centre, leaving the middle
    // open. Opacity rises from 0.3 at the first spoke to 1 at the last.
    canvas.fillRect(Rect(-r * 0.12, -r, r * 0.24, r * 0.45), spoke.concat(toCanvas), c,
                    alpha * (0.3 + 0.7 * i / 11.0));
  }
}

}  // namespace host::ui
