// The chat page. See chatMenu.h.
#include "overlay/pages/chatMenu.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/core/Settings.h"
#include "host/ui/Alert.h"
#include "host/ui/TextMetrics.h"
#include "net/ChatPayloads.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Point;
using host::ui::Rect;

// Runs a chat room page from room lookup to disconnect. initMenu asks for a room and builds the
// table, the send row and a hidden entry bar; activeMenu, run once per tick, waits for the room,
// connects the shared NetworkManager and then drives it. Own lines go into m_MessageList and raise
// a flag; that flag or the manager's own makes activeMenu reload the table. Both deleteMenu and
// cleanupMenu go through leaveRoom, which closes the connection.
chatViewController* chatWindow = nullptr;
bool chatDisclaimerPending = true;

// Wraps the text in a temporary label of the given width and multiplies its line count by the
// height of one line, capped at maxHeight. If no metrics come back, 1.2 times the point size
// stands in: at 12 points that is 14.4 a line, so three lines give 43.2, or 40 under a cap of 40.
// The font name is ignored.
float OverlayTextMeasure(const std::string& text, const std::string&, float pointSize, float maxWidth,
                         float maxHeight) {
  OverlayLabel label(Rect(0, 0, maxWidth, maxHeight));
  label.setFontSize(pointSize);
  label.setNumberOfLines(0);
  label.setText(text);
  auto line = host::ui::TextMetrics::Measure("Ag", host::ui::Font{pointSize, false});
  const double lineHeight = line ? line->height : pointSize * 1.2;
  return std::min(maxHeight, static_cast<float>(lineHeight * static_cast<double>(label.Lines().size())));
}

// ---- cells and table ----

ChatCell::ChatCell(const std::string& identifier) : TableViewCell(identifier) {
  stringLabel = std::make_shared<OverlayLabel>();
  stringLabel->setFontSize(12);
  stringLabel->setTextColor(host::ui::Color::White());
  stringLabel->setNumberOfLines(2);
  stringLabel->setOpaque(false);
  myImageView = std::make_shared<host::ui::ImageView>();
  contentView().addSubview(stringLabel);
  contentView().addSubview(myImageView);
}

// A message measured at 30 gives a row of 38 (see heightForRow). The label then spans 2 to 40 and
// the divider starts at 38, the row's lower edge, so it is drawn on the border to the next row.
void ChatCell::layoutSubviews() {
  const double x0 = bounds().minX(), h = bounds().height();
  myImageView->setFrame(Rect(x0 + 9, h, 296, 3));
  stringLabel->setFrame(Rect(x0 + 9, 2, 296, h));
}

chatViewController::chatViewController()
    : table_(std::make_shared<host::ui::TableView>(Rect(0, 0, 300, 198))) {
  // The table gets a plain pointer to this object, so the controller must not be deleted while the
  // table can still ask for rows.
  table_->setDataSource(this);
}

int chatViewController::numberOfRows(host::ui::TableView&) {
  return GetNumMessages();
}

double chatViewController::heightForRow(host::ui::TableView&, int row) {
  return GetMessage(static_cast<unsigned long>(row)).height + 8.0;
}

std::shared_ptr<host::ui::TableViewCell> chatViewController::cellForRow(host::ui::TableView& table, int row) {
  auto cell = std::dynamic_pointer_cast<ChatCell>(table.dequeueReusableCell("Cell"));
  if (!cell) cell = std::make_shared<ChatCell>("Cell");
  const TovanNet::ChatMessage message = GetMessage(static_cast<unsigned long>(row));
  // Own lines are recognised by comparing the sender with m_ScreenName as it is when the cell is
  // filled. Cells are reused, so colour and text are set again for each row.
  cell->stringLabel->setTextColor(message.senderName == m_ScreenName ? host::ui::Color::White()
                                                                     : host::ui::Color{0.09, 0.51, 0.9, 1});
  cell->stringLabel->setAlignment(kAlignLeft);
  cell->stringLabel->setNumberOfLines(5);
  cell->stringLabel->setText(message.senderName + ": " + message.text);
  cell->myImageView->setImage(LoadBundleImage("ZUZ_DIVIDER.png"));
  return cell;
}

// ---- page ----

std::string chatMenu::ChatRoomTitle() {
  const int room = Praxa_getChatRoom();
  return Localized("IDS_CHAT") + (room != 0 ? " #" + std::to_string(room) : std::string());
}

void chatMenu::setChatRoomTitle(int s) {
  zuz_ui.SetHeaderText(s, ChatRoomTitle());
}

bool chatMenu::initMenu() {
  if (chatDisclaimerPending) {
    chatDisclaimerPending = false;
    host::ui::Alert alert;
    alert.message = Localized("IDS_CHAT_DISCLAIMER");
    alert.cancelButton = Localized("IDS_OK_DISCLAIMER");
    host::ui::ShowAlert(alert, [](int) {});
  }
  setRequestTimer(5.0f);
  if (Praxa_IsLoggedIn()) Praxa_AttemptFindRoomByTopic();
  BuildFrame("IDS_CHAT");
  setChatRoomTitle(slot);
  ViewPtr window = scrollWindow[slot];

  delete chatWindow;
  chatWindow = new chatViewController();
  auto table = chatWindow->tableView();
  table->setCenter({160, 140});
  table->setSeparatorStyle(0);
  window->addSubview(table);
  table->reloadData();
  table->setIndicatorStyle(2);
  table->flashScrollIndicators();

  ZUZViewController* c = parent;
  MakeRow(
      window, 266, "ZUZ_CHAT_button.png", "IDS_SEND_A_MESSAGE",
      [c] {
        if (c) c->pressCHAT();
      },
      &sendButton, &sendIcon, &sendLabel);
  sendIcon->setFrame(Rect(0, 0, 32, 32));
  sendIcon->setCenter({60, 266});
  addDivider(&divider, {160, 36}, window);
  entryBar = std::make_shared<host::ui::View>(Rect(0, 200, 320, 60));
  entryBar->setCenter({160, 172});
  // The bar hangs on the controller's view, not on the scroll window, so taking down the window
  // does not remove it and cleanupMenu does that separately.
  if (parent && parent->getView()) parent->getView()->addSubview(entryBar);
  entryBarImage = MakeImageView("ZUZ_window.png");
  entryBarImage->setCenter({162, -84});
  entryBar->setClipsToBounds(true);
  entryBar->addSubview(entryBarImage);
  if (!emailTextField[slot])
    emailTextField[slot] = std::make_shared<host::ui::TextField>(Rect(0, 0, 290, 23));
  FieldPtr field = emailTextField[slot];
  field->setFontSize(16);
  field->setPlaceholder(Localized("IDS_ENTER_CHAT"));
  field->setKeyboardType(host::ui::TextField::kKeyboardAscii);
  field->setReturnKeyType(host::ui::TextField::kReturnDone);
  field->setBackgroundColor(host::ui::Color::White());
  field->setDelegate(parent);
  field->setCenter({160, 30});
  entryBar->addSubview(field);
  entryBar->setHidden(true);
  for (FieldPtr* fields : {passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField})
    fields[slot].reset();
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

// Counts down one per call and sends the friend request on the call that finds zero. The 5 seconds
// set by initMenu are 150 counts, so the first request goes out on the 151st call; 60 seconds are
// 1800.
void chatMenu::updateRequestTimer() {
  if (requestTimer == 0) {
    setRequestTimer(60.0f);
    PraxaFriendUpdate();
    return;
  }
  --requestTimer;
}

bool chatMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  // Connecting waits for this check because the server address comes from the room that was looked
  // up. The title is set again now that the room number is known.
  if (checkRoomReady()) {
    // The room's host on the chat port (the setting "chat.port", 9999 by default).
    NetworkManager::GetInstance()->SetSocketServerAddress(Praxa_getChatServerAddress(),
                                                          NetworkManager::ChatPort());
    NetworkManager::GetInstance()->AttemptConnect();
    setChatRoomTitle(GetActiveMenuView());
  }
  if (Praxa_IsLoggedIn()) {
    updateRequestTimer();
    NetworkManager::GetInstance()->HandleUpdate(1.0f / 30, Praxa_getChatRoom());
    if (getNewMessage() || NetworkManager::GetInstance()->recievedMessage()) {
      if (chatWindow) {
        auto table = chatWindow->tableView();
        table->reloadData();
        const double content = table->contentSize().height, frame = table->frame().height();
        // Brings the newest line to the bottom: content of 300 in a frame of 198 gives an offset
        // of 102. The size has to be read after reloadData, which brings in the new rows.
        if (content > frame) table->setContentOffset({0, content - frame});
      }
      Praxa_clearLeaderboardData();
    }
  } else {
    SendGuestToLogin();
  }
  return false;
}

bool chatMenu::deleteMenu() {
  leaveRoom();
  return true;
}

// Called from both deleteMenu and cleanupMenu, so it can run twice for one visit to the page. A
// guest sends no leave request but is disconnected as well.
void chatMenu::leaveRoom() {
  if (Praxa_IsLoggedIn()) NetworkManager::GetInstance()->LeaveCurrentRoom(Praxa_getChatRoom());
  // Only this page takes what the chat server sends: once it is gone the connection is closed
  // (the leave frame has been handed to it first) rather than left to fill up.
  NetworkManager::GetInstance()->Disconnect();
}

void chatMenu::screenTouched() {
  if (emailTextField[slot]) emailTextField[slot]->resignFirstResponder();
  if (entryBar) entryBar->setHidden(true);
}

void chatMenu::StartMessage() {
  if (!entryBar) return;
  if (entryBar->hidden()) {
    entryBar->setHidden(false);
    if (emailTextField[slot]) {
      emailTextField[slot]->setText("");
      emailTextField[slot]->becomeFirstResponder();
    }
  } else {
    entryBar->setHidden(true);
  }
}

void chatMenu::textFieldReturn(host::ui::TextField* field) {
  if (!field || field != emailTextField[slot].get()) return;
  field->resignFirstResponder();
  if (entryBar) entryBar->setHidden(true);
  if (field->text().empty()) return;
  m_chatText = field->text();
  TovanNet::SendChatMessage payload(m_ScreenName, m_chatText);
  std::vector<uint8_t> buffer(payload.getSize());
  size_t length = 0;
  payload.serialize(buffer.data(), length);
  uint8_t recipient[36] = {};
  // The recipient block is zeroed and its first byte carries the room number, so room 5 gives 5
  // followed by 35 zeros.
  recipient[0] = static_cast<uint8_t>(Praxa_getChatRoom() & 0xff);
  setChatRoomTitle(GetActiveMenuView());
  TovanNet::ChatMessage line;
  line.senderName = m_ScreenName;
  line.text = m_chatText;
  // heightForRow reads the height stored in the message, so the line is measured before it joins
  // the list.
  line.measure();
  m_MessageList.push_back(line);
  setnewMessage();
  NetworkManager::GetInstance()->SendData(buffer.data(), static_cast<uint32_t>(length), 1, 0, recipient, 0);
}

void chatMenu::cleanupMenu() {
  leaveRoom();
  CleanupScrollWindow();
  zuz_ui.SetHeaderHidden(slot, true);
  // The table leaves the window before its data source is deleted, because it was given a plain
  // pointer to it.
  if (chatWindow) {
    chatWindow->tableView()->removeFromSuperview();
    delete chatWindow;
    chatWindow = nullptr;
  }
  if (sendButton) sendButton->removeFromSuperview(), sendButton.reset();
  for (ImagePtr* v : {&sendIcon, &divider, &entryBarImage})
    if (*v) (*v)->removeFromSuperview(), v->reset();
  if (sendLabel) sendLabel->removeFromSuperview(), sendLabel.reset();
  if (emailTextField[slot]) emailTextField[slot]->removeFromSuperview(), emailTextField[slot].reset();
  if (entryBar) entryBar->removeFromSuperview(), entryBar.reset();
}

void chatMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}
