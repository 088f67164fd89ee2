// FramePage: a page that shows the overlay frame (scroll window, window image, header with its
// title) and runs the home page's per-tick update; it leaves at once when asked. The account,
// records, friends, chat, help and more-games tabs are shown with it.
#pragma once

#include <string>

#include "overlay/ZUZMenu.h"

class FramePage : public ZUZMenu {
 public:
  explicit FramePage(std::string titleKey) : titleKey_(std::move(titleKey)) {}
  bool initMenu() override;
  bool activeMenu() override;
  bool transitionOff() override { return true; }
  bool deleteMenu() override { return true; }
  void cleanupMenu() override { TearDownFrame(); }
  void initTransitionOff(ZUZMenu* next) override;
  const std::string& titleKey() const { return titleKey_; }

 private:
  std::string titleKey_;
};
