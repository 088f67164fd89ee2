// FramePage: a page that shows the overlay frame (scroll window, window image, header with its
// title) and runs the home page's per-tick update; it leaves at once when asked. A page that
// needs an account hands a logged-out player over to the login page once no slide runs,
// remembering itself as the page to come back to. The pages whose own content is still to come
// (create account, recovery, account edit, records, leaderboard, chat, friends, help, more
// games) are shown with it.
#pragma once

#include <string>

#include "overlay/ZUZMenu.h"

class FramePage : public ZUZMenu {
 public:
  FramePage(std::string titleKey, bool needsLogin)
      : titleKey_(std::move(titleKey)), needsLogin_(needsLogin) {}
  bool initMenu() override;
  bool activeMenu() override;
  bool transitionOff() override { return true; }
  bool deleteMenu() override { return true; }
  void cleanupMenu() override { TearDownFrame(); }
  void initTransitionOff(ZUZMenu* next) override;
  const std::string& titleKey() const { return titleKey_; }

 private:
  std::string titleKey_;
  bool needsLogin_;
};
