// SystemPanel: see SystemPanel.h.
#include "vuz/platform/SystemPanel.h"

#include <algorithm>
#include <cmath>

#include "host/ui/Button.h"
#include "host/ui/TextMetrics.h"
#include "host/ui/View.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/managers/InputManager.h"
#include "vuz/platform/ViewPainter.h"

using host::ui::Color;
using host::ui::Point;
using host::ui::Rect;

namespace {

// Text longer than this is cut before it is measured: nothing on a panel line is that long.
constexpr size_t kLongestLine = 200;
constexpr const char* kEllipsis = "...";

// The byte length of the first n code points of UTF-8 text (a cut never splits a character).
size_t CodePointPrefix(const std::string& text, size_t n) {
  // Each round steps over one leading byte and then its continuation bytes (10xxxxxx). For "aéb"
  // (4 bytes) and n = 2 the first round ends at 1 and the second at 3. An n beyond the text's
  // length gives text.size().
  size_t i = 0;
  for (size_t seen = 0; i < text.size() && seen < n; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

}  // namespace

SystemPanel::SystemPanel() = default;
// Defined here because deleting the unique_ptr's painter needs the whole ViewPainter type, which
// the header only declares.
SystemPanel::~SystemPanel() = default;

double SystemPanel::ScreenWidth() const {
  return VUZ::Common::HardwareDevice::GetScreenWidth();
}
double SystemPanel::ScreenHeight() const {
  return VUZ::Common::HardwareDevice::GetScreenHeight();
}

void SystemPanel::SetRoot(std::shared_ptr<host::ui::View> root, std::shared_ptr<host::ui::Button> key) {
  root_ = std::move(root);
  key_ = std::move(key);
}

Rect SystemPanel::CentredPanel(double width, double height, double maxWidth, double maxHeight,
                               double sideMargin, double topMargin) {
  // With maxWidth 400 and sideMargin 20 a 480-point screen gives 400, a 320-point one 280. The
  // floor below puts the corner on a whole point, so a 481-point screen leaves 40 on the left and
  // 41 on the right.
  const double w = std::min(maxWidth, width - 2 * sideMargin);
  const double h = std::min(maxHeight, height - 2 * topMargin);
  return Rect(std::floor((width - w) / 2), std::floor((height - h) / 2), w, h);
}

Rect SystemPanel::TitleLine(const Rect& panel, double height) {
  return Rect(panel.minX() + 10, panel.minY() + 14, panel.width() - 20, height);
}

std::shared_ptr<host::ui::View> SystemPanel::MakeVeil(double width, double height) {
  auto veil = std::make_shared<host::ui::View>(Rect(0, 0, width, height));
  veil->setBackgroundColor(kVeil);
  return veil;
}

std::shared_ptr<host::ui::View> SystemPanel::MakePanel(const Rect& rect) {
  auto panel = std::make_shared<host::ui::View>(rect);
  panel->setBackgroundColor(kPanelColour);
  panel->setBorderWidth(2);
  panel->setBorderColor(kPanelRim);
  return panel;
}

std::shared_ptr<host::ui::Label> SystemPanel::MakeText(const Rect& rect, const std::string& text, double size,
                                                       bool bold, bool centred) {
  auto label = std::make_shared<host::ui::Label>(rect);
  // Fit must measure with the same size and weight as the label gets below, or the cut would suit
  // another font.
  label->setText(Fit(text, size, bold, rect.width()));
  label->setFontSize(size);
  label->setBold(bold);
  label->setTextColor(Color::White());
  label->setCentersVertically(true);
  if (centred) label->setTextAlignment(host::ui::TextAlignment::Center);
  return label;
}

std::shared_ptr<host::ui::View> SystemPanel::MakeVeiledPanel(double width, double height, const Rect& panel,
                                                             const Rect& titleRect, const std::string& title,
                                                             double titleSize) {
  auto root = MakeVeil(width, height);
  root->addSubview(MakePanel(panel));
  // titleRect is in screen points, not relative to the panel: both views hang on the veil, which
  // starts at (0, 0).
  root->addSubview(MakeText(titleRect, title, titleSize, true, true));
  return root;
}

std::shared_ptr<host::ui::Button> SystemPanel::MakeKey(const Rect& rect, const std::string& title) {
  auto key = std::make_shared<host::ui::Button>(rect);
  key->setTitle(title);
  key->setTitleFont(16, true);
  key->setTitleColor(Color::White());
  key->setBackgroundColor(kKeyColour);
  key->setBorderWidth(1);
  key->setBorderColor(kKeyRim);
  return key;
}

std::string SystemPanel::Fit(const std::string& text, double size, bool bold, double width) {
  const host::ui::Font font{size, bold};
  std::string line = text.substr(0, CodePointPrefix(text, kLongestLine));
  auto fits = [&](const std::string& s) {
    const auto measured = host::ui::TextMetrics::Measure(s, font);
    // Text that cannot be measured counts as fitting, so it is not cut down for want of a
    // measurement.
    return !measured || measured->width <= width;
  };
  // The sizes differ only when the cut at kLongestLine dropped something; such text takes the
  // ellipsis even if the rest fits.
  if (line.size() == text.size() && fits(line)) return line;
  // The longest run of whole characters that fits with the ellipsis after it.
  const size_t characters = host::ui::TextMetrics::DecodeUtf8(line).size();
  size_t lo = 0, hi = characters;
  while (lo < hi) {
    // lo is a count that fits, or 0, which is not tried: a very narrow line becomes just the
    // ellipsis. mid rounds up so that lo = mid makes progress; with lo 4 and hi 5, rounding down
    // would try 4 for ever. If 6 of 10 characters fit, mid runs 5, 8, 6, 7 and lo ends at 6.
    const size_t mid = (lo + hi + 1) / 2;
    if (fits(line.substr(0, CodePointPrefix(line, mid)) + kEllipsis)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return line.substr(0, CodePointPrefix(line, lo)) + kEllipsis;
}

bool SystemPanel::KeyPressed() const {
  // A finger that slid on from elsewhere does not light the key; one that began on it and slid off
  // lights it again on its return.
  return std::any_of(fingers_.begin(), fingers_.end(),
                     [](const auto& f) { return f.second.beganOnKey && f.second.onKey; });
}

bool SystemPanel::ReadyToPaint() {
  if (!Up()) return false;
  const double width = ScreenWidth(), height = ScreenHeight();
  if (width <= 0 || height <= 0) return false;
  if (root_ == nullptr || width != builtWidth_ || height != builtHeight_) {
    Build(width, height);
    builtWidth_ = width;
    builtHeight_ = height;
  }
  if (root_ == nullptr) return false;
  // WillPaint must not call Rebuild: root_ was checked just above, and both Paint methods
  // dereference it afterwards.
  WillPaint();
  if (key_ != nullptr) key_->setBackgroundColor(KeyPressed() ? kKeyPressedColour : kKeyColour);
  return true;
}

void SystemPanel::Paint(VUZ::Legacy::Graphics& graphics) {
  if (!ReadyToPaint()) return;
  // The painter keeps textures and converted lines between frames, so it is replaced only when the
  // context it draws with changes.
  if (painter_ == nullptr || painterGraphics_ != &graphics) {
    painter_ = std::make_unique<ViewPainter>(&graphics);
    painterGraphics_ = &graphics;
  }
  painter_->Paint(*root_, host::ui::Transform::Identity());
}

void SystemPanel::Paint(host::ui::Painter& painter) {
  if (ReadyToPaint()) root_->render(painter, host::ui::Transform::Identity(), 1.0);
}

Point SystemPanel::ScreenPoint(const host::gl::Touch& touch) const {
  int x = 0, y = 0;
  // Fractions go before the conversion, so a finger shifting from 10.2 to 10.8 gives the same
  // point and no FingerMoved.
  VUZ::Managers::InputManager::ConvertInputCoords(x, y, static_cast<int>(touch.x), static_cast<int>(touch.y));
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

bool SystemPanel::HandleTouch(const host::gl::Touch& touch) {
  const Point at = ScreenPoint(touch);
  // The rect comes from KeyRect and not from key_, so the key answers even before a first paint
  // has built the tree.
  const bool onKey = KeyRect(ScreenWidth(), ScreenHeight()).contains(at);
  auto it = fingers_.find(touch.id);
  if (it == fingers_.end()) {
    // Only a touch that begins while the panel is up is the panel's; the game's fingers that
    // were down when it came up were retired there, and end acting on nothing.
    if (touch.phase != host::gl::TouchPhase::kBegan || !Up()) return false;
    fingers_[touch.id] = Finger{at, at, onKey, onKey};
    return true;
  }
  Finger& finger = it->second;
  finger.onKey = onKey;
  if (at.x != finger.last.x || at.y != finger.last.y) {
    const Point from = finger.last;
    finger.last = at;
    if (Up()) FingerMoved(finger.began, from, at);
  }
  if (touch.phase == host::gl::TouchPhase::kEnded || touch.phase == host::gl::TouchPhase::kCancelled) {
    // Worked out before the erase, which ends the life of `finger`. KeyTapped comes last, and only
    // if FingerMoved above has not taken the panel down.
    const bool tapped = touch.phase == host::gl::TouchPhase::kEnded && finger.beganOnKey && onKey;
    fingers_.erase(it);
    if (tapped && Up()) KeyTapped();
  }
  return true;
}

bool SystemPanel::CameUp() {
  const bool up = Up();
  const bool came = up && !wasUp_;
  // Each call uses up the change: a second call straight after a true one gives false.
  wasUp_ = up;
  return came;
}

bool SystemPanel::HandleBackKey() {
  if (!Up()) return false;
  BackKeyPressed();
  return true;
}
