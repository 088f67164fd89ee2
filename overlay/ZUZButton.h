// ZUZButton, the overlay's image button that shows its pressed image under a finger and
// posts the notification named by its function string when the finger lifts inside it; the
// tab bar (TabBar), a wrap-around carousel of six tab buttons scrolled by drags and taps, and
// ButtonPanel, whose view takes the strip's touches. Stands on host/ui and ZUZMenu.
#pragma once

#include <string>

#include "overlay/ZUZMenu.h"

// One row of the tab table.
struct ButtonRecord {
  int flag;
  const char* image;
  const char* imageDown;
  const char* function;
  const char* title;
};

class ZUZButton : public host::ui::ImageView {
 public:
  explicit ZUZButton(const std::string& image);

  void hide() { setHidden(true); }
  void unhide() { setHidden(false); }
  host::ui::Point getCenter() const { return center(); }
  void setButton(const ButtonRecord& row);
  void setFunction(std::string function) { function_ = std::move(function); }
  const std::string& getFunction() const { return function_; }
  const std::string& getimage() const { return image_; }
  const std::string& getimageDown() const { return imageDown_; }
  void setImageDown(std::string name) { imageDown_ = std::move(name); }
  // Shows the normal or the pressed image (nothing when that name is empty).
  void showImage(bool pressed);
  bool showingPressed() const { return pressed_; }

  // Touch phases at a point in the button's own coordinates.
  void touchesBegan(host::ui::Point p);
  void touchesMoved(host::ui::Point p);
  void touchesEnded(host::ui::Point p);
  // The system took the finger away: the normal image again, and no notification.
  void touchesCancelled();
  bool inside(host::ui::Point p) const;

  int getNumber() const { return tag(); }

 private:
  std::string function_;
  std::string image_;
  std::string imageDown_;
  bool pressed_ = false;
};

using ZUZButtonPtr = std::shared_ptr<ZUZButton>;

class TabBar {
 public:
  static constexpr int kButtons = 6;
  void SetCurrentButton(int n) { currentButton = n; }
  int GetScrollState() const { return scrollState; }
  void SetScrollState(int n) { scrollState = n; }
  int GetScrollCount() const { return scrollCount; }
  void SetScrollCount(int n) { scrollCount = n; }
  void createButtons(const ViewPtr& view, ZUZViewController* controller);
  void addButton(int s, int row, const ViewPtr& view);
  void removeButton(int s);
  void highlightCurrentButton();
  void TouchesBegan(int x);
  void TouchesMoved(int startX, int x, float steps);
  void TouchesEnded(int x, float steps);
  // The finger was taken away: no tap, so no scroll; the tabs show as before it went down.
  void TouchesCancelled();
  void HandleScrolling(const ViewPtr& view, ZUZViewController* controller);
  void Reset();

  ZUZButtonPtr buttons[kButtons];
  int currentButton = 0;
  int firstButton = 0;
  int scrollState = 0;
  int scrollCount = 0;

 private:
  void AllNormal();
  void Clamp();
};

extern TabBar tabBar;
extern int NUM_ACTIVE_BUTTONS;
extern ImagePtr scrollArrow[2];
extern const ButtonRecord mainButtons[6];
extern const char* const ZUZChatButton;
extern const char* const ZUZBackButton;
extern const char* const ZUZAcceptButton;

// The view controller of the tab strip: its view takes the touches and hands them on.
class ButtonPanel {
 public:
  ButtonPanel();
  const ViewPtr& view() const { return view_; }
  void touchesBegan(host::ui::Point p);
  void touchesMoved(host::ui::Point p);
  void touchesEnded(host::ui::Point p);
  void touchesCancelled();

  int Start_x = 0;
  float ScrollAmount = 0;

 private:
  ViewPtr view_;
};
