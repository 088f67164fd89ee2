// Page base, shared slot globals, header bar and string lookup. See ZUZMenu.h.
#include "overlay/ZUZMenu.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "host/core/Paths.h"
#include "host/core/UserDefaults.h"
#include "host/ui/PngDecode.h"
#include "host/ui/ScrollView.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"

using host::ui::Point;
using host::ui::Rect;

// Holds what overlay pages share: two display slots, the text table, cached images and the header
// labels. A page builds its frame in the slot that is not active, so the outgoing and incoming
// pages can exist side by side, and IncrementActiveMenuView then swaps the roles. CreateHeaders
// makes one label per slot, which BuildFrame moves into the new page's window and TearDownFrame
// hides again. Titles and messages go through Localized, which falls back to the key itself.
ViewPtr displayMenuView[2];
ViewPtr scrollWindow[2];
ImagePtr scrollimage[2];
FieldPtr emailTextField[2], passwordTextField[2], screenNameTextField[2], firstNameTextField[2],
    lastNameTextField[2];
ZUZ_UI zuz_ui;
int activeMenuView = 0;
int transitionMenuScrollState = 0;
int transitionStyle = 0;
int activeMenuScrollState = 0;

namespace {
// Built on the first call, so a lookup made during static initialisation already finds a table.
host::ValueDictionary& Table() {
  static host::ValueDictionary table;
  return table;
}

// The one conversion a format text holds ('s', 'd'), 0 for none, '?' for several or others.
char SingleConversion(const std::string& text) {
  // Table text is checked here instead of being handed to printf. "50%% of %s" gives 's', while
  // "%5d", "%s %s" and a lone "%" at the end all give '?'.
  char found = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    if (found || i + 1 >= text.size()) return '?';
    const char c = text[i + 1];
    if (c != 's' && c != 'd') return '?';
    found = c;
    ++i;
  }
  return found;
}

// Expects a format that SingleConversion has accepted, because any pair other than "%%" is
// replaced by the value. "%s: 100%%" with "Ann" becomes "Ann: 100%".
std::string Fill(const std::string& format, const std::string& value) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%')
        out += '%';
      else
        out += value;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}
}  // namespace

std::string Localized(const std::string& key) {
  const host::Value* v = Table().find(key);
  // An empty entry counts as missing, so a blank translation shows its key.
  return v && v->isString() && !v->asString().empty() ? v->asString() : key;
}

void SetLocalizedTable(host::ValueDictionary table) {
  Table() = std::move(table);
}

// A format whose conversion doesn't fit the argument is dropped and the bare key returned. A key
// absent from the table serves as its own format, so "Hi %s" still gets filled.
std::string LocalizedFormat(const std::string& key, const std::string& argument) {
  const std::string format = Localized(key);
  return SingleConversion(format) == 's' ? Fill(format, argument) : key;
}

std::string LocalizedFormat(const std::string& key, int argument) {
  const std::string format = Localized(key);
  return SingleConversion(format) == 'd' ? Fill(format, std::to_string(argument)) : key;
}

// Views of the same file share one bitmap, so drawing into it would change them all. The key is
// the full path, which keeps equal names from different bundle folders apart. The map has no lock,
// so calls must not overlap on several threads.
std::shared_ptr<host::ui::Bitmap> LoadBundleImage(const std::string& name) {
  // Decoded once per file; a missing image is looked for again next time.
  static std::map<std::string, std::shared_ptr<host::ui::Bitmap>> cache;
  const std::string path = host::Paths::Current().bundleFile(name);
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  auto bitmap = host::ui::LoadPngFile(path);
  if (bitmap) cache[path] = bitmap;
  return bitmap;
}

// The view is returned even when the image is missing, with no frame set from it, so callers can
// use the pointer without a test.
ImagePtr MakeImageView(const std::string& name) {
  auto image = LoadBundleImage(name);
  auto view = std::make_shared<host::ui::ImageView>(image);
  if (image) view->setFrame(host::ui::Rect(0, 0, image->size().width, image->size().height));
  view->setAccessibilityLabel(name);
  return view;
}

// ---- slots ----

int GetActiveMenuView() {
  return activeMenuView;
}
// Only computes the other slot, 0 to 1 or 1 to 0; IncrementActiveMenuView is what stores it.
int GetNextActiveMenuView() {
  return (activeMenuView + 1) % 2;
}
int IncrementActiveMenuView() {
  return activeMenuView = GetNextActiveMenuView();
}
void InitActiveMenuView() {
  activeMenuView = 0;
}

// ---- page base ----

ViewPtr ZUZMenu::allocScrollWindow(int s, Rect rect) {
  scrollWindow[s] = std::make_shared<host::ui::ScrollView>(rect);
  return scrollWindow[s];
}

void ZUZMenu::centerScrollWindow(int s, Point point) {
  if (scrollWindow[s]) scrollWindow[s]->setCenter(point);
}

void ZUZMenu::clearBackground(int s) {
  if (scrollWindow[s]) scrollWindow[s]->setBackgroundColor(host::ui::Color::Clear());
}

// Works on the page's own slot, not on activeMenuView, so it still hits the right window after the
// roles are swapped. It must run before another page builds in that slot, or it would remove the
// newcomer's window.
void ZUZMenu::CleanupScrollWindow() {
  if (scrollWindow[slot]) {
    scrollWindow[slot]->removeFromSuperview();
    scrollWindow[slot].reset();
  }
  if (scrollimage[slot]) {
    scrollimage[slot]->removeFromSuperview();
    scrollimage[slot].reset();
  }
}

void ZUZMenu::addDivider(ImagePtr* out, Point point, const ViewPtr& parentView) {
  *out = MakeImageView("ZUZ_Tab_line.png");
  if (parentView) parentView->addSubview(*out);
  (*out)->setCenter(point);
}

void ZUZMenu::setlable(const LabelPtr& label, const std::string& text, int alignment, double x, double y,
                       double size) {
  setlable(label, text, alignment, x, y, size, true, 1, 1, 1);
}

// The label must exist and already have its size, since only its centre is placed here. Without a
// parent page controller, x and y are used as given and no rotation is applied.
void ZUZMenu::setlable(const LabelPtr& label, const std::string& text, int alignment, double x, double y,
                       double size, bool rotate, double red, double green, double blue) {
  label->setAlignment(alignment);
  label->setNumberOfLines(0);
  label->setTextColor({red, green, blue, 1});
  label->setFontSize(size);
  label->setText(text);
  label->setBackgroundColor(host::ui::Color::Clear());
  label->setOpaque(false);
  Point p{x, y};
  if (rotate && parent) {
    double angle = 0;
    parent->setOrientedPosition(&p, &angle);
    label->setTransform(host::ui::Transform::Rotation(angle));
  }
  label->setCenter(p);
}

// Gives up focus and takes it back at once. A null field or one without focus is left alone and
// gives false, so another field's input is not interrupted.
bool ZUZMenu::rotateKeyboard(host::ui::TextField* field) {
  if (!field || !field->isFirstResponder()) return false;
  field->resignFirstResponder();
  field->becomeFirstResponder();
  return true;
}

// Takes the first entry as it stands, so a region suffix such as in "en-US" is kept. A missing,
// empty or non-text list gives "en".
std::string ZUZMenu::GetLanguage() {
  host::Value languages = host::UserDefaults::Standard().objectForKey("AppleLanguages");
  if (languages.isArray() && languages.size() > 0 && languages.at(0).isString())
    return languages.at(0).asString();
  return "en";
}

// No separator is added: "help" with language "en" gives "helpen", and file names must follow
// that.
std::string ZUZMenu::GetLocalizedHtmlName(const std::string& name) {
  return name + GetLanguage();
}

void ZUZMenu::BuildFrame(const std::string& titleKey) {
  // Chosen first because every later step, and the page's own clean-up, works on this slot. The
  // active slot doesn't change here, so a second page built before the swap would land in the same
  // place.
  slot = GetNextActiveMenuView();
  ViewPtr window = allocScrollWindow(slot, Rect(0, 0, 320, 300));
  centerScrollWindow(slot, {160, 150});
  clearBackground(slot);
  if (displayMenuView[slot]) displayMenuView[slot]->addSubview(window);
  scrollimage[slot] = MakeImageView("ZUZ_window.png");
  scrollimage[slot]->setFrame(Rect(0, 0, 316, 300));
  window->addSubview(scrollimage[slot]);
  // At 316 wide and centred on 162, the background spans x from 4 to 320.
  scrollimage[slot]->setCenter({162, 150});
  zuz_ui.SetHeaderText(slot, Localized(titleKey));
  zuz_ui.SetHeaderHidden(slot, false);
  // The label still hangs in the display view or an earlier window. It is detached and then added
  // after the background image, so that it lies above it.
  zuz_ui.RemoveHeader(slot);
  if (LabelPtr header = zuz_ui.GetHeader(slot)) window->addSubview(header);
}

void ZUZMenu::SendGuestToLogin() {
  // Does nothing while a page is moving or when this page is not the current one, so a late or
  // repeated call starts no second transition.
  if (activeMenuScrollState != 0 || !parent || parent->getCurrent() != this) return;
  // This and the two transition values are set before initTransitionOff, so they are in place for
  // whatever it starts.
  loggedMenu = this;
  transitionMenuScrollState = 1;
  transitionStyle = 2;
  initTransitionOff(menuLogin);
}

// The header label outlives the window because headers_ also holds it; the next BuildFrame for
// this slot shows it again.
void ZUZMenu::TearDownFrame() {
  CleanupScrollWindow();
  zuz_ui.SetHeaderHidden(slot, true);
}

// ---- header bar ----

void ZUZ_UI::NullHeader() {
  headers_[0].reset();
  headers_[1].reset();
}

// Call this once the display views exist, otherwise a label stays without a parent until
// BuildFrame adopts it. Position and rotation are fixed here, and BuildFrame sets neither.
void ZUZ_UI::CreateHeaders(ZUZViewController* controller) {
  for (int s = 0; s < 2; ++s) {
    auto label = std::make_shared<OverlayLabel>(Rect(0, 0, 320, 40));
    label->setTextColor(host::ui::Color::White());
    label->setFontSize(20);
    label->setBold(true);
    label->setAlignment(kAlignCenter);
    label->setOpaque(false);
    Point p{160, 22};
    double angle = 0;
    if (controller) controller->setOrientedPosition(&p, &angle);
    label->setTransform(host::ui::Transform::Rotation(angle));
    label->setCenter(p);
    if (displayMenuView[s]) displayMenuView[s]->addSubview(label);
    label->setHidden(true);
    headers_[s] = label;
  }
}

void ZUZ_UI::SetHeaderText(int s, const std::string& text) {
  // The mask keeps the index at 0 or 1 for any s, for example 2 becomes 0. Before CreateHeaders
  // the pointers are null and the call does nothing.
  if (headers_[s & 1]) headers_[s & 1]->setText(text);
}

void ZUZ_UI::SetHeaderHidden(int s, bool hidden) {
  if (headers_[s & 1]) headers_[s & 1]->setHidden(hidden);
}

void ZUZ_UI::RemoveHeader(int s) {
  if (headers_[s & 1]) headers_[s & 1]->removeFromSuperview();
}
