// ZUZMenu: the base of every overlay page, driven by the controller's page machine through
// fourteen operations; the two view slots pages alternate between, the shared per-slot
// globals (containers, scroll windows, frame images, account text fields, header labels), the
// header bar ZUZ_UI and the three globals that coordinate a page slide. Also the overlay's
// string lookup and bounded formatter. Stands on host/ui.
#pragma once

#include <memory>
#include <string>

#include "host/core/NotificationCenter.h"
#include "host/ui/Button.h"
#include "host/ui/TextField.h"
#include "host/ui/View.h"
#include "overlay/OverlayLabel.h"

class ZUZViewController;

using ViewPtr = std::shared_ptr<host::ui::View>;
using LabelPtr = std::shared_ptr<OverlayLabel>;
using ImagePtr = std::shared_ptr<host::ui::ImageView>;
using ButtonPtr = std::shared_ptr<host::ui::Button>;
using FieldPtr = std::shared_ptr<host::ui::TextField>;

// The localised text of an "IDS_" key (the key itself when the table has no entry).
std::string Localized(const std::string& key);
// Installs the string table (tests and the program's start-up); an empty table shows keys.
void SetLocalizedTable(host::ValueDictionary table);
// A localised text used as a format with exactly one "%s" (or one "%d"): the argument is
// filled in; a text holding any other conversion, or none, shows the key instead.
std::string LocalizedFormat(const std::string& key, const std::string& argument);
std::string LocalizedFormat(const std::string& key, int argument);

// An image view of a bundle image; its accessibility label names the image so that tests and
// the painter find it.
ImagePtr MakeImageView(const std::string& name);
// Loads a bundle image (null when the bundle has none).
std::shared_ptr<host::ui::Bitmap> LoadBundleImage(const std::string& name);

class ZUZMenu {
 public:
  ZUZMenu() = default;
  virtual ~ZUZMenu() = default;

  virtual bool initMenu() { return false; }
  virtual bool transitionOn() { return false; }
  virtual bool transitionOff() { return false; }
  virtual bool activeMenu() { return false; }
  virtual bool deleteMenu() { return false; }
  virtual void screenTouched() {}
  virtual void screenRotated() {}
  virtual void scrollFinish() {}
  virtual void cleanupMenu() {}
  virtual void initTransitionOff(ZUZMenu* next) { nextMenu = next; }
  virtual void doMenu(const host::Notification&) {}
  virtual void adjustScrollView(host::ui::TextField*, int) {}
  virtual void textFieldReturn(host::ui::TextField*) {}
  virtual void doLogin() {}

  void setParent(ZUZViewController* controller) { parent = controller; }
  ZUZMenu* getNextMenu() const { return nextMenu; }
  void SetFontSize(float size) { fontSize = size; }
  float GetFontSize() const { return fontSize; }

  ViewPtr allocScrollWindow(int s, host::ui::Rect rect);
  void centerScrollWindow(int s, host::ui::Point point);
  void clearBackground(int s);
  void CleanupScrollWindow();
  void addDivider(ImagePtr* out, host::ui::Point point, const ViewPtr& parentView);
  void setlable(const LabelPtr& label, const std::string& text, int alignment, double x, double y,
                double size);
  void setlable(const LabelPtr& label, const std::string& text, int alignment, double x, double y,
                double size, bool rotate, double red, double green, double blue);
  bool rotateKeyboard(host::ui::TextField* field);
  static std::string GetLanguage();
  static std::string GetLocalizedHtmlName(const std::string& name);

  // The common first steps of building a page in the next slot, with its title key.
  void BuildFrame(const std::string& titleKey);
  // The common part of tearing a page down.
  void TearDownFrame();
  // A page that needs an account hands a guest over to the login page once no slide runs,
  // remembering itself as the page a successful login returns to.
  void SendGuestToLogin();

  int slot = 0;
  ZUZMenu* previousMenu = nullptr;
  ZUZMenu* backMenu = nullptr;
  ZUZMenu* nextMenu = nullptr;
  ZUZViewController* parent = nullptr;
  ViewPtr homePanel;
  ViewPtr extraView;
  LabelPtr tickerLabel;
  int tickerWidth = 0, tickerX = 0;
  ViewPtr bubbleClipView;
  LabelPtr bubbleLabel;
  int bubbleWidth = 0, bubbleX = 0;
  ImagePtr avatarFrame;
  LabelPtr nameShadowLabel, nameLabel;
  float fontSize = 0;
};

// The header bar: one title label per view slot.
class ZUZ_UI {
 public:
  void NullHeader();
  void CreateHeaders(ZUZViewController* controller);
  void SetHeaderText(int s, const std::string& text);
  void SetHeaderHidden(int s, bool hidden);
  LabelPtr GetHeader(int s) const { return headers_[s & 1]; }
  void RemoveHeader(int s);

 private:
  LabelPtr headers_[2];
};

// Shared per-slot globals.
extern ViewPtr displayMenuView[2];
extern ViewPtr scrollWindow[2];
extern ImagePtr scrollimage[2];
extern FieldPtr emailTextField[2], passwordTextField[2], screenNameTextField[2], firstNameTextField[2],
    lastNameTextField[2];
extern ZUZ_UI zuz_ui;
extern int activeMenuView;
extern int transitionMenuScrollState;
extern int transitionStyle;
extern int activeMenuScrollState;

int GetActiveMenuView();
int GetNextActiveMenuView();
int IncrementActiveMenuView();
void InitActiveMenuView();

// Text alignment codes of setlable.
enum { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };
