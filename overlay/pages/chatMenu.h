// chatMenu: the chat page: looks the service's chat room up, connects the chat connection
// manager to the room's server on the chat-port setting, shows the room's lines in a table
// (own lines white, others blue, each row its measured height + 8) and sends the player's own
// lines from an entry bar. A guest is sent to the login page; the disclaimer alert shows on the
// first build of the run. Stands on the page base, the home page, host/ui's table view and
// alerts, the chat connection manager and the service client.
#pragma once

#include <memory>
#include <string>

#include "host/ui/TableView.h"
#include "overlay/ZUZMenu.h"

class ChatCell : public host::ui::TableViewCell {
 public:
  explicit ChatCell(const std::string& identifier);
  void layoutSubviews() override;
  LabelPtr stringLabel;
  ImagePtr myImageView;
};

class chatViewController : public host::ui::TableViewDataSource {
 public:
  chatViewController();
  const std::shared_ptr<host::ui::TableView>& tableView() const { return table_; }
  int numberOfRows(host::ui::TableView&) override;
  double heightForRow(host::ui::TableView&, int row) override;
  std::shared_ptr<host::ui::TableViewCell> cellForRow(host::ui::TableView& table, int row) override;

 private:
  std::shared_ptr<host::ui::TableView> table_;
};

class chatMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override;
  void screenTouched() override;
  void screenRotated() override { screenTouched(); }
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void textFieldReturn(host::ui::TextField* field) override;

  void StartMessage();
  void leaveRoom();
  void setChatRoomTitle(int s);
  void updateRequestTimer();
  void setRequestTimer(float seconds) { requestTimer = static_cast<int>(seconds * 30); }
  // The title: the chat word, then " #<room>" once a room other than 0 is known.
  static std::string ChatRoomTitle();

  ButtonPtr sendButton;
  ImagePtr sendIcon;
  LabelPtr sendLabel;
  ImagePtr divider;
  ViewPtr entryBar;
  ImagePtr entryBarImage;
  int requestTimer = 0;
};

extern chatViewController* chatWindow;
// Set when the program starts; the first build of the chat page clears it.
extern bool chatDisclaimerPending;

// Measures chat lines with host/ui's text metrics (word wrap within the width); the chat
// connection manager's measuring hook.
float OverlayTextMeasure(const std::string& text, const std::string& font, float pointSize, float maxWidth,
                         float maxHeight);
