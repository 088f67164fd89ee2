// FBGraphObjectTableCell: the row of the client's pickers: picture on the left, a title with an
// optional suffix in a second font, an optional subtitle, and a spinner for the loading row;
// every row is 43 points high. Built by FBGraphObjectTableDataSource. Stands on host/ui's
// subtitle cell, labels, image views and activity indicator.
#pragma once

#include <memory>
#include <string>

#include "host/ui/IndexedTableView.h"

namespace fbsdk {

class FBGraphObjectTableCell : public host::ui::SubtitleTableViewCell {
 public:
  static constexpr double kRowHeight = 43;
  static double rowHeight() { return kRowHeight; }

  explicit FBGraphObjectTableCell(std::string reuseIdentifier);

  std::string title() const { return textLabelPtr()->text(); }
  void setTitle(const std::string& title);
  std::string subtitle() const { return detailTextLabelPtr()->text(); }
  void setSubtitle(const std::string& subtitle);
  std::string titleSuffix() const { return titleSuffixLabel_ ? titleSuffixLabel_->text() : std::string(); }
  void setTitleSuffix(const std::string& suffix);
  const std::shared_ptr<host::ui::Bitmap>& picture() const { return pictureView_->image(); }
  void setPicture(std::shared_ptr<host::ui::Bitmap> picture);
  bool boldTitle() const { return boldTitle_; }
  void setBoldTitle(bool bold);
  bool boldTitleSuffix() const { return boldTitleSuffix_; }
  void setBoldTitleSuffix(bool bold);

  void startAnimatingActivityIndicator();
  void stopAnimatingActivityIndicator();

  const std::shared_ptr<host::ui::ImageView>& pictureView() const { return pictureView_; }
  const std::shared_ptr<host::ui::Label>& titleSuffixLabel() const { return titleSuffixLabel_; }
  const std::shared_ptr<host::ui::ActivityIndicator>& activityIndicator() const { return activityIndicator_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<host::ui::ImageView> pictureView_;
  std::shared_ptr<host::ui::Label> titleSuffixLabel_;
  std::shared_ptr<host::ui::ActivityIndicator> activityIndicator_;
  bool boldTitle_ = false;
  bool boldTitleSuffix_ = false;
};

}  // namespace fbsdk
