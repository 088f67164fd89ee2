// OverlayLabel: see OverlayLabel.h.
#include "overlay/OverlayLabel.h"

#include "host/ui/TextMetrics.h"

namespace {
double Width(const std::string& text, const host::ui::Font& font) {
  auto size = host::ui::TextMetrics::Measure(text, font);
  // A failed measurement counts as width 0, so the text is treated as fitting.
  return size ? size->width : 0;
}
}  // namespace

std::vector<std::string> OverlayLabel::Lines() const {
  const host::ui::Font font{fontSize_, bold_};
  // A single-line label is never wrapped, even when the text is wider than the bounds.
  if (lines_ == 1) return {text_};
  std::vector<std::string> out;
  std::string line;
  size_t pos = 0;
  // The last word sets pos to size + 1, which ends the loop.
  while (pos <= text_.size()) {
    size_t end = text_.find(' ', pos);
    if (end == std::string::npos) end = text_.size();
    const std::string word = text_.substr(pos, end - pos);
    const std::string candidate = line.empty() ? word : line + " " + word;
    // A word wider than the label gets a line of its own and is not split.
    if (!line.empty() && Width(candidate, font) > bounds().width()) {
      out.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    pos = end + 1;
  }
  if (!line.empty()) out.push_back(line);
  // Lines beyond the limit are dropped without an ellipsis.
  if (lines_ > 0 && static_cast<int>(out.size()) > lines_) out.resize(static_cast<size_t>(lines_));
  return out;
}

void OverlayLabel::drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                               double alpha) const {
  if (text_.empty()) return;
  const host::ui::Font font{fontSize_, bold_};
  const std::vector<std::string> lines = Lines();
  // A fixed sample gives every line the same height, whatever its letters.
  auto lineSize = host::ui::TextMetrics::Measure("Ag", font);
  const double lineHeight = lineSize ? lineSize->height : fontSize_ * 1.2;
  // Height 100 with three lines of 20 starts at (100 - 60) / 2 = 20.
  double y = (bounds().height() - lineHeight * static_cast<double>(lines.size())) / 2;
  for (const std::string& line : lines) {
    const double w = Width(line, font);
    const double x =
        alignment_ == 1 ? (bounds().width() - w) / 2 : (alignment_ == 2 ? bounds().width() - w : 0);
    canvas.drawText(line, {x, y}, font, textColor_, toCanvas, alpha);
    y += lineHeight;
  }
}
