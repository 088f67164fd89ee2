// friendMenu: the friends page: the relation list of the online service (friends, outgoing and
// incoming requests) or the blocked players, a name entry that asks a player as friend or
// blocks one, and the pop-ups that answer incoming friend requests or report a failed change.
// friendViewController runs the list (friendCell rows, FriendButton controls). Stands on the
// page base, the home page, host/ui's table view and the service client's relation state.
#pragma once

#include <memory>
#include <string>

#include "host/ui/TableView.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZMenu.h"

class friendViewController;

class FriendButton : public host::ui::Button {
 public:
  FriendButton(const std::string& normal, const std::string& highlighted, host::ui::Point origin,
               host::ui::Size fallbackSize);
  void setID(int id) { cellID_ = id; }
  int cellID() const { return cellID_; }
  void setState(bool on) { removeState_ = on; }
  bool getState() const { return removeState_; }
  void setAnim(double radians);
  void clearAnim();

 private:
  int cellID_ = 0;
  bool removeState_ = false;
};
using FriendButtonPtr = std::shared_ptr<FriendButton>;

class friendCell : public host::ui::TableViewCell {
 public:
  explicit friendCell(const std::string& identifier);
  void layoutSubviews() override;
  void setFriendButtons(bool hide);
  void setHide(bool hide);
  void setParent(friendViewController* list);
  void clearAnim() { remove_btn->clearAnim(); }
  void setID(int row);
  int getID() const { return cellID; }

  LabelPtr stringLabel, statsLabel, removeText;
  ImagePtr myImageView, circleView;
  FriendButtonPtr removeButton, remove_btn, add_btn, block_btn, decline_btn;
  friendViewController* parent = nullptr;
  int cellID = 0;
};

class friendViewController : public host::ui::TableViewDataSource {
 public:
  friendViewController();
  const std::shared_ptr<host::ui::TableView>& tableView() const { return table_; }
  void setState(bool state) { removeState = state; }
  int numberOfRows(host::ui::TableView&) override;
  double heightForRow(host::ui::TableView&, int) override { return 32; }
  std::shared_ptr<host::ui::TableViewCell> cellForRow(host::ui::TableView& table, int row) override;
  bool canEditRow(int row) const;

  void addFriend(FriendButton& sender);
  void blockUser(FriendButton& sender);
  void declineInvite(FriendButton& sender);
  void declineCellInvite(FriendButton& sender);
  void doRemoveButton(FriendButton& sender);
  bool getNewData();

  std::shared_ptr<host::ui::Bitmap> m_Remove;
  bool removeState = false;
  int removeCell = 0;
  bool newData = false;

 private:
  std::shared_ptr<host::ui::TableView> table_;
};

class friendMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void doMenu(const host::Notification& notification) override;
  void textFieldReturn(host::ui::TextField* field) override;

  void updateRequestTimer();
  void setRequestTimer(float seconds) { requestTimer = static_cast<int>(seconds * 30); }
  bool checkPopup() const { return popupState == 0 && findMode == 0; }
  void pressAdd();
  void pressOK();

  int lastTotalCount = -1, lastFriendCount = -1, lastPendingCount = -1, lastRequestCount = -1;
  int findMode = 0;
  int popupState = 0;
  bool requestPromptArmed = true;
  ViewPtr popupView;
  ImagePtr popupImage;
  LabelPtr popupMessageLabel, popupRequestLabel;
  LabelPtr acceptHintLabel, blockHintLabel, declineHintLabel;
  ImagePtr acceptHintIcon, blockHintIcon, declineHintIcon;
  int requestTimer = 0;
  ButtonPtr friendTabButton, blockedTabButton, okButton;
  LabelPtr friendTabLabel, blockedTabLabel, okLabel;
  ButtonPtr findButton;
  ImagePtr findIcon;
  LabelPtr findLabel;
  ImagePtr divider;
  ZUZButtonPtr popupAcceptButton, popupBlockButton, popupDeclineButton;
  LabelPtr popupAcceptLabel, popupBlockLabel, popupDeclineLabel;
  ViewPtr entryBar;
  ImagePtr entryBarImage;
  int shownViewMode = 0;

 private:
  void HidePopupParts();
  void StoreCounts();
  void ReloadList();
  std::vector<host::NotificationCenter::ObserverToken> observers_;
};

extern friendViewController* friendWindow;
extern const ButtonRecord friendButtons[8];
extern const char* const ZUZAddButton;
extern const char* const ZUZBlockButton;
extern const char* const ZUZAdd2Button;
extern const char* const ZUZBlock2Button;
extern const char* const ZUZReject2Button;

// A tab button of 145 x 28, the selected or the plain tab image, placed and added to parent.
void addTabButton(ButtonPtr* out, host::ui::Point centre, bool selected, const ViewPtr& parent,
                  std::function<void()> action);
// A tab caption: white 14-point bold, centred, 320 x 40, the localised key.
void addTabLabel(LabelPtr* out, const std::string& key, host::ui::Point centre, const ViewPtr& parent);
