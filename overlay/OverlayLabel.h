// OverlayLabel: the overlay's text view: a text in the system face at a size, bold or not, in a
// colour, aligned left, centred or right, wrapped at word boundaries into as many lines as the
// label allows (0: any) and centred vertically in its bounds. Layout and drawing both measure
// with host/ui's TextMetrics. Stands on View and TextMetrics.
#pragma once

#include <string>
#include <vector>

#include "host/ui/View.h"

class OverlayLabel : public host::ui::View {
 public:
  using View::View;
  std::string text() const override { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  double fontSize() const { return fontSize_; }
  void setFontSize(double size) { fontSize_ = size; }
  void setBold(bool bold) { bold_ = bold; }
  host::ui::Color textColor() const { return textColor_; }
  void setTextColor(host::ui::Color color) { textColor_ = color; }
  int alignment() const { return alignment_; }
  void setAlignment(int alignment) { alignment_ = alignment; }  // 0 left, 1 centre, 2 right
  void setNumberOfLines(int lines) { lines_ = lines; }
  // The lines the text is broken into for the label's width.
  std::vector<std::string> Lines() const;

 protected:
  void drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                   double alpha) const override;

 private:
  std::string text_;
  double fontSize_ = 17;
  bool bold_ = false;
  host::ui::Color textColor_ = host::ui::Color::Black();
  int alignment_ = 0;
  int lines_ = 1;
};
