// FBGraphObjectTableCell: fonts, frames and the spinner of a picker row.
#include "ios-sdk/src/FBGraphObjectTableCell.h"

#include "host/ui/TextMetrics.h"

namespace fbsdk {

using host::ui::Rect;

// Lays out a picker row by hand: the setters only store text, image or font flags and ask for a
// layout, and layoutSubviews() then derives fonts, frames and visibility from what is stored. The
// suffix label and the spinner are created on first use and kept, so a reused cell hides them
// instead of removing them. The spinner runs outside this path, through its own start and stop
// calls.
FBGraphObjectTableCell::FBGraphObjectTableCell(std::string reuseIdentifier)
    : host::ui::SubtitleTableViewCell(std::move(reuseIdentifier)),
      pictureView_(std::make_shared<host::ui::ImageView>()) {
  // The platform cell's own image view stays empty; the picture has a view of its own.
  imageView().setHidden(true);
  pictureView_->setClipsToBounds(true);
  pictureView_->setContentMode(host::ui::ContentMode::ScaleAspectFill);
  addSubview(pictureView_);
  detailTextLabel().setAutoresizingMask(host::ui::kFlexibleWidth);
  detailTextLabel().setTextColor(host::ui::Color{0.4, 0.6, 0.8, 1.0});
  detailTextLabel().setFontSize(12);
  detailTextLabel().setBold(false);
  textLabel().setAutoresizingMask(host::ui::kFlexibleWidth);
  textLabel().setFontSize(16);
  textLabel().setBold(false);
  contentView().setClipsToBounds(true);
}

void FBGraphObjectTableCell::setTitle(const std::string& title) {
  textLabel().setText(title);
  setNeedsLayout();
}

void FBGraphObjectTableCell::setSubtitle(const std::string& subtitle) {
  detailTextLabel().setText(subtitle);
  setNeedsLayout();
}

void FBGraphObjectTableCell::setTitleSuffix(const std::string& suffix) {
  // An empty suffix creates no label, but an existing label still has its text cleared, so a
  // reused cell does not show the previous row's suffix.
  if (!suffix.empty() && !titleSuffixLabel_) {
    titleSuffixLabel_ = std::make_shared<host::ui::Label>();
    titleSuffixLabel_->setAutoresizingMask(host::ui::kFlexibleWidth);
    titleSuffixLabel_->setFontSize(16);
    contentView().addSubview(titleSuffixLabel_);
  }
  if (titleSuffixLabel_) titleSuffixLabel_->setText(suffix);
  setNeedsLayout();
}

// Null is allowed: the next layout hides the picture view and moves the text left.
void FBGraphObjectTableCell::setPicture(std::shared_ptr<host::ui::Bitmap> picture) {
  pictureView_->setImage(std::move(picture));
  setNeedsLayout();
}

void FBGraphObjectTableCell::setBoldTitle(bool bold) {
  // Only the flag changes here; layoutSubviews() applies the font, and measures the title with the
  // same weight.
  boldTitle_ = bold;
  setNeedsLayout();
}

void FBGraphObjectTableCell::setBoldTitleSuffix(bool bold) {
  boldTitleSuffix_ = bold;
  setNeedsLayout();
}

void FBGraphObjectTableCell::startAnimatingActivityIndicator() {
  if (!activityIndicator_) {
    activityIndicator_ =
        std::make_shared<host::ui::ActivityIndicator>(host::ui::ActivityIndicator::Style::Gray);
    // Stopping is therefore enough to hide it; layoutSubviews() does not touch the spinner.
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setAutoresizingMask(host::ui::kFlexibleLeftMargin | host::ui::kFlexibleRightMargin |
                                            host::ui::kFlexibleTopMargin | host::ui::kFlexibleBottomMargin);
    addSubview(activityIndicator_);
  }
  const Rect b = bounds();
  // Centred again on every start, since the cell's size may have changed since the last one.
  activityIndicator_->setCenter(b.center());
  activityIndicator_->startAnimating();
}

void FBGraphObjectTableCell::stopAnimatingActivityIndicator() {
  if (activityIndicator_) activityIndicator_->stopAnimating();
}

void FBGraphObjectTableCell::layoutSubviews() {
  // Fonts.
  textLabel().setFontSize(16);
  textLabel().setBold(boldTitle_);
  if (titleSuffixLabel_) {
    titleSuffixLabel_->setFontSize(16);
    titleSuffixLabel_->setBold(boldTitleSuffix_);
  }
  const bool hasPicture = pictureView_->image() != nullptr;
  // Serves as both the picture's height and its share of the left margin; without an image both
  // are 0.
  const double p = hasPicture ? 40 : 0;
  pictureView_->setFrame(Rect(1, 1, 40, p));
  // Text starts at 4 + 40 + 2 = 46 beside a picture and at 4 without one. In a row 320 wide that
  // leaves 270 or 312 points, with 4 kept free on the right.
  const double x = hasPicture ? 4 + p + 2 : 4;
  const double w = bounds().width() - x - 4;
  detailTextLabel().setFrame(Rect(x, 23, w, 15));
  const bool hasSubtitle = !subtitle().empty();
  // With a subtitle the title spans 3 to 23 and the subtitle 23 to 38. Alone, the title spans 11
  // to 31, about the middle of the 43-point row.
  const double y = hasSubtitle ? 3 : 11;
  const std::string suffix = titleSuffix();
  if (!suffix.empty()) {
    const host::ui::Font font{16, boldTitle_};
    const auto titleSize = host::ui::TextMetrics::Measure(title(), font);
    const auto spaceSize = host::ui::TextMetrics::Measure(" ", font);
    // The suffix begins one space after the title: with x 46, w 270, a title 100 wide and a space
    // 4 wide, it starts at 150 and gets 166. A failed measurement counts as 0.
    const double t = (titleSize ? titleSize->width : 0) + (spaceSize ? spaceSize->width : 0);
    textLabel().setFrame(Rect(x, y, t, 20));
    // The label exists here, because titleSuffix() returns text only when there is one.
    titleSuffixLabel_->setFrame(Rect(x + t, y, w - t, 20));
  } else {
    textLabel().setFrame(Rect(x, y, w, 20));
  }
  pictureView_->setHidden(!hasPicture);
  detailTextLabel().setHidden(!hasSubtitle);
  if (titleSuffixLabel_) titleSuffixLabel_->setHidden(suffix.empty());
}

}  // namespace fbsdk
