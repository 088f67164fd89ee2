// The periphery widgets driven through the Desktop's real input path: a page holding a combo box, a
// slider and an edit box; the edit box opening the on-screen keyboard, typed on through its keys
// and through the host's text input; the keyboard's layout and typing rules; the page's slides,
// back button and fade strips; the system text box; and the in-game browser over a page-view fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/ui/TextInput.h"
#include "tests/vuz/gui/DesktopScope.h"
#include "vuz/gui/Button.h"
#include "vuz/gui/ComboBoxControl.h"
#include "vuz/gui/EditBox.h"
#include "vuz/gui/Page.h"
#include "vuz/gui/SliderBarControl.h"
#include "vuz/gui/SysInputBox.h"
#include "vuz/gui/VirtualKeyboard.h"
#include "vuz/gui/WebBrowser.h"
#include "vuz/legacy/Image.h"

namespace VUZ::GUI {
namespace {

using IA = VUZ::Managers::InputActions;
using VUZ::Types::DRect;
using VUZ::Types::String;

// The screen position of a control's top-left corner (pages and the keyboard are roots).
void ScreenPos(Control* c, int& x, int& y) {
  x = c->m_Rect.left;
  y = c->m_Rect.top;
  for (Control* p = c->GetParent(); p != nullptr; p = p->GetParent()) {
    x += p->m_Rect.left + p->m_nScrollX;
    y += p->m_Rect.top + p->m_nScrollY;
  }
}

class WidgetsTest : public testing::Test {
 protected:
  Desktop& app() { return desktop_.app(); }
  void Press(int x, int y) { app().doPerformInput(IA::IA_PRESSED, &touch_, x, y, 1, 0.0f, nullptr); }
  void Release(int x, int y) { app().doPerformInput(IA::IA_RELEASED, &touch_, x, y, 1, 0.0f, nullptr); }
  void Tap(int x, int y) {
    Press(x, y);
    Release(x, y);
  }
  // A tap on the middle of a control of the tree (or a page).
  void TapControl(Control* c, float fx = 0.5f) {
    int x = 0;
    int y = 0;
    ScreenPos(c, x, y);
    Tap(x + static_cast<int>(static_cast<float>(c->GetWidth()) * fx), y + c->GetHeight() / 2);
  }
  // A tap on key i of the keyboard.
  void TapKey(int i) {
    VirtualKeyboard* k = app().GetKeyboard();
    Button* key = k->GetKey(i);
    ASSERT_NE(key, nullptr);
    const int x = k->m_Rect.left + key->m_Rect.left + key->GetWidth() / 2;
    const int y = k->m_Rect.top + k->GetKeys()->m_Rect.top + key->m_Rect.top + key->GetHeight() / 2;
    Tap(x, y);
  }
  int KeyIndex(const char* name) {
    VirtualKeyboard* k = app().GetKeyboard();
    for (int i = 0; i < VirtualKeyboard::kKeyCount; ++i) {
      if (k->GetButtonName(i).Equals(name)) return i;
    }
    return -1;
  }
  static std::string Typed(VirtualKeyboard* k) {
    return k->m_Caption.Length() > 0 ? std::string(k->m_Caption.toCharArray()) : std::string();
  }
  void Ticks(int n, int ms = 30) {
    for (int i = 0; i < n; ++i) app().PerformUpdate(ms);
  }

  widgetfixtures::FontScope fonts_;
  widgetfixtures::DesktopScope<> desktop_;
  char touch_ = 0;
};

TEST_F(WidgetsTest, APageOfComboSliderAndEditBoxDrivenByTouchesAndTyping) {
  Page page;
  page.SetFont(&fonts_.font);
  page.SetCaption("Options");
  auto* client = new Control();
  client->m_Rect = DRect(0, 0, 400, 200);
  page.m_pClient = client;
  app().SetCurrentPage(&page);
  client->SetParent(page.GetContainer());

  auto* combo = new ComboBoxControl();
  combo->SetParent(client);
  combo->m_Rect = DRect(10, 10, 120, 20);
  combo->SetFont(&fonts_.font);
  for (const char* item : {"easy", "normal", "hard"}) combo->AddItem(item);
  auto* slider = new SliderBarControl();
  slider->SetParent(client);
  slider->m_Rect = DRect(10, 50, 200, 40);
  auto* edit = new EditBox();
  edit->SetParent(client);
  edit->m_Rect = DRect(10, 110, 200, 30);
  edit->SetFont(&fonts_.font);
  edit->m_TipText = "Your name";

  Ticks(10);  // the page has slid in
  EXPECT_FALSE(page.IsShowing());
  EXPECT_EQ(app().GetCurrentPage(), &page);

  // The combo box steps on each release, wrapping round; a press alone does nothing.
  const int expected[4] = {1, 2, 0, 1};
  for (int e : expected) {
    TapControl(combo);
    EXPECT_EQ(combo->GetCurrent(), e);
  }
  int cx = 0;
  int cy = 0;
  ScreenPos(combo, cx, cy);
  Press(cx + 5, cy + 5);
  EXPECT_EQ(combo->GetCurrent(), 1);
  Release(cx + 5, cy + 5);
  EXPECT_EQ(combo->GetCurrent(), 2);

  // The slider takes the touch's place along it.
  TapControl(slider, 0.25f);
  EXPECT_NEAR(slider->m_fValue, 0.25f, 0.01f);
  TapControl(slider, 0.9f);
  EXPECT_NEAR(slider->m_fValue, 0.9f, 0.01f);

  // The edit box opens the keyboard; it slides in over 8 ticks.
  VirtualKeyboard* keyboard = app().GetKeyboard();
  ASSERT_NE(keyboard, nullptr);
  EXPECT_FALSE(keyboard->IsVisible());
  TapControl(edit);
  ASSERT_TRUE(keyboard->IsCreated());
  EXPECT_TRUE(keyboard->IsVisible());
  Ticks(8);
  EXPECT_EQ(keyboard->m_Rect.bottom, app().GetHeight());
  EXPECT_TRUE(keyboard->GetTextLine()->m_Caption.Equals("Your name"));  // the tip while empty

  // Typed on the host's keyboard (the host's text input has the focus while the keyboard shows).
  ASSERT_NE(host::ui::TextInput::Focused(), nullptr);
  host::ui::TextInput::Focused()->Type("Ada");
  EXPECT_TRUE(keyboard->m_Caption.Equals("Ada"));
  // Then on the keyboard's own keys: "L", "DEL", "SPACE", "X".
  for (const char* key : {"L", "DEL", "SPACE", "X"}) {
    TapKey(KeyIndex(key));
    Ticks(1);
  }
  EXPECT_TRUE(keyboard->m_Caption.Equals("Ada X"));
  // While the keyboard shows, it takes every event: the combo does not step.
  TapControl(combo);
  EXPECT_EQ(combo->GetCurrent(), 2);
  // Enter: the edit box takes the text, the keyboard slides away.
  TapKey(KeyIndex("RET"));
  Ticks(1);
  EXPECT_TRUE(edit->m_Caption.Equals("Ada X"));
  EXPECT_EQ(keyboard->m_Caption.Length(), 0);
  Ticks(9);
  EXPECT_FALSE(keyboard->IsVisible());
  EXPECT_EQ(host::ui::TextInput::Focused(), nullptr);
  TapControl(combo);
  EXPECT_EQ(combo->GetCurrent(), 0);

  // One paint of the whole screen goes through the page and the keyboard without trouble.
  EXPECT_TRUE(app().PerformPaint());
  app().SetCurrentPage(nullptr);
  Ticks(10);
  EXPECT_FALSE(page.IsVisible());
}

TEST_F(WidgetsTest, KeyboardLayoutAndTypingRules) {
  VirtualKeyboard* k = app().GetKeyboard();
  app().m_Rect.right = 320;  // a 320-wide screen
  k->Create(&fonts_.font, 0, 0);
  EXPECT_EQ(k->GetButtonWidth("Q"), 32);
  EXPECT_EQ(k->GetButtonWidth("SHIFT"), 48);
  EXPECT_EQ(k->GetButtonWidth("DEL"), 48);
  EXPECT_EQ(k->GetButtonWidth("NUM"), 80);
  EXPECT_EQ(k->GetButtonWidth("RET"), 80);
  EXPECT_EQ(k->GetButtonWidth("SPACE"), 160);
  EXPECT_EQ(k->GetKeyboardHeight(), 4 * 32 + widgetfixtures::kFontHeight + 16);
  EXPECT_TRUE(k->GetButtonName(0).Equals("Q"));
  EXPECT_TRUE(k->GetButtonName(19).Equals("SHIFT"));
  EXPECT_TRUE(k->GetButtonText("NUM").Equals(".?123"));
  k->ProcessButton("NUM");
  EXPECT_TRUE(k->GetButtonText("NUM").Equals("ABC"));
  EXPECT_TRUE(k->GetButtonName(0).Equals("1"));
  EXPECT_TRUE(k->GetButtonName(19).Equals("\""));
  EXPECT_FALSE(k->GetKey(30)->IsVisible());  // the digits layout has 30 keys
  k->ProcessButton("NUM");
  EXPECT_TRUE(k->GetButtonName(0).Equals("Q"));
  EXPECT_TRUE(k->GetKey(30)->IsVisible());  // the letters use all 31
  k->ProcessButton("DEL");                  // on empty text: nothing
  EXPECT_EQ(k->m_Caption.Length(), 0);
  k->ProcessButton("SHIFT");
  EXPECT_EQ(k->m_Caption.Length(), 0);
  app().m_Rect.right = 480;
}

TEST_F(WidgetsTest, KeysReleasedInOneTickAreTypedInSuccessiveTicksAndClearEmptiesAtOnce) {
  VirtualKeyboard* k = app().GetKeyboard();
  k->Create(&fonts_.font);
  k->Show(true);
  Ticks(9);
  k->GetKey(KeyIndex("A"))->m_bReleased = true;
  k->GetKey(KeyIndex("B"))->m_bReleased = true;
  Ticks(1);
  EXPECT_TRUE(k->m_Caption.Equals("A"));
  Ticks(1);
  EXPECT_TRUE(k->m_Caption.Equals("AB"));
  // A press on the clear square empties the text at once.
  const DRect& line = k->GetTextLine()->m_Rect;
  Press(k->m_Rect.left + line.right + 2, k->m_Rect.top + line.top + 2);
  EXPECT_EQ(k->m_Caption.Length(), 0);
  Release(k->m_Rect.left + line.right + 2, k->m_Rect.top + line.top + 2);
  // Return through the host's text input presses Enter.
  host::ui::TextInput::Focused()->Type("Z");
  host::ui::TextInput::Focused()->PressReturn();
  EXPECT_TRUE(k->EnterPressed());
  Ticks(1);
  EXPECT_TRUE(k->EnterPressed());  // still seen in the first tick of the slide-out
  Ticks(1);
  EXPECT_FALSE(k->EnterPressed());
}

// The keyboard's keys are the fingers' that pressed them: while one finger holds "Q", another
// finger's taps (elsewhere, on "Q" itself, on "W"), a long press and another finger taken away
// neither type, light nor put out "Q"; the holding finger's lift types it. Taken away itself (a
// cancelled touch), the finger leaves "Q" unlit and untyped.
TEST_F(WidgetsTest, KeyboardKeysFollowTheFingerThatPressedThem) {
  VirtualKeyboard* k = app().GetKeyboard();
  k->Create(&fonts_.font);
  k->Show(true);
  Ticks(9);
  char fingers[2] = {};
  auto input = [&](IA::InputAction action, int finger, int x, int y) {
    app().doPerformInput(action, &fingers[finger], x, y, 1, 0.0f, nullptr);
  };
  auto centre = [&](const char* name, int& x, int& y) {
    Button* key = k->GetKey(KeyIndex(name));
    x = k->m_Rect.left + key->m_Rect.left + key->GetWidth() / 2;
    y = k->m_Rect.top + k->GetKeys()->m_Rect.top + key->m_Rect.top + key->GetHeight() / 2;
  };
  int qx = 0, qy = 0, wx = 0, wy = 0;
  centre("Q", qx, qy);
  centre("W", wx, wy);
  const DRect& line = k->GetTextLine()->m_Rect;
  const int lineX = k->m_Rect.left + line.left + line.GetWidth() / 2;
  const int lineY = k->m_Rect.top + line.top + line.GetHeight() / 2;
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // while finger 0 holds "Q"
    const char* typedMeanwhile;
    bool cancelled;  // finger 0 is taken away instead of lifted
    const char* typed;
  } const cases[] = {
      {"another finger taps the text line",
       [&] {
         input(IA::IA_PRESSED, 1, lineX, lineY);
         input(IA::IA_RELEASED, 1, lineX, lineY);
       },
       "", false, "Q"},
      {"another finger taps the key held",
       [&] {
         input(IA::IA_PRESSED, 1, qx, qy);
         input(IA::IA_RELEASED, 1, qx, qy);
       },
       "", false, "Q"},
      {"another finger taps another key",
       [&] {
         input(IA::IA_PRESSED, 1, wx, wy);
         input(IA::IA_RELEASED, 1, wx, wy);
       },
       "W", false, "WQ"},
      {"a long press", [&] { Ticks(11); }, "", false, "Q"},
      {"another finger is taken away",
       [&] {
         input(IA::IA_PRESSED, 1, wx, wy);
         app().doPerformCancel(&fingers[1]);
         input(IA::IA_RELEASED, 1, wx, wy);
       },
       "", false, "Q"},
      {"the finger holding it is taken away", [] {}, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k->m_Caption = "";
    input(IA::IA_PRESSED, 0, qx, qy);
    c.meanwhile();
    Ticks(2);
    EXPECT_TRUE(k->GetKey(KeyIndex("Q"))->m_bPressed) << "put out";
    EXPECT_EQ(Typed(k), c.typedMeanwhile);
    if (c.cancelled) app().doPerformCancel(&fingers[0]);
    input(IA::IA_RELEASED, 0, qx, qy);
    Ticks(2);
    EXPECT_FALSE(k->GetKey(KeyIndex("Q"))->m_bPressed);
    EXPECT_EQ(Typed(k), c.typed);
  }
}

TEST_F(WidgetsTest, PageSlidesBackButtonAndFadeStrips) {
  Page page;
  page.SetFont(&fonts_.font);
  page.SetPreviousButton(true, -1);
  page.m_nBackIndex = 2;
  app().SetCurrentPage(&page);
  // A 260 ms slide with 30 ms ticks ends on the ninth tick.
  for (int i = 1; i <= 9; ++i) {
    app().PerformUpdate(30);
    EXPECT_EQ(page.IsShowing(), i < 9) << i;
  }
  const DRect back = page.BackButtonRect();
  const int bx = page.m_Rect.left + back.left + back.GetWidth() / 2;
  const int by = page.m_Rect.top + back.top + back.GetHeight() / 2;
  Press(bx, by);
  EXPECT_TRUE(page.m_bBackPressed);
  // The release reports index 2 with this page as handler, unhandled, and no page remains.
  app().doPerformInput(IA::IA_RELEASED, &touch_, bx, by, 1, 0.0f, nullptr);
  EXPECT_EQ(app().m_nPageInputIndex, 2);
  EXPECT_EQ(app().GetCurrentPage(), nullptr);
  EXPECT_EQ(app().GetPreviousPage(), &page);
  EXPECT_TRUE(page.IsHiding());
  app().SetCurrentPage(nullptr);  // already none: nothing changes
  EXPECT_TRUE(page.IsHiding());
  Ticks(10);
  EXPECT_FALSE(page.IsVisible());

  // Going back to the back page instead.
  Page first;
  first.SetFont(&fonts_.font);
  Page second;
  second.SetFont(&fonts_.font);
  second.SetPreviousButton(true, -1);
  second.m_pBackPage = &first;
  app().SetCurrentPage(&second);
  Ticks(10);
  const DRect b2 = second.BackButtonRect();
  Tap(second.m_Rect.left + b2.left + 1, second.m_Rect.top + b2.top + 1);
  EXPECT_EQ(app().GetCurrentPage(), &first);
}

TEST_F(WidgetsTest, FadeStripsOnlyWhenTheContentScrolls) {
  Page page;
  page.SetFont(&fonts_.font);
  page.SetClientSize(300, 0);
  auto* content = new Control(page.GetContainer());
  content->m_Rect = DRect(0, 0, 300, 50);
  app().SetCurrentPage(&page);
  Ticks(10);
  EXPECT_FALSE(page.MustScroll());
  app().PerformPaint();
  EXPECT_EQ(page.m_TopBars.Length(), 0);
  content->m_Rect = DRect(0, 0, 300, 2000);
  EXPECT_TRUE(page.MustScroll());
  app().PerformPaint();
  // 300 pixels wide: two 256-pixel strips per edge.
  EXPECT_EQ(page.m_TopBars.Length(), 2);
  EXPECT_EQ(page.m_BottomBars.Length(), 2);
  app().SetCurrentPage(nullptr);
}

// The strips are drawn with depth writes turned off just before them and on again just after
// them: between the last other draw and the first strip the mask goes off, between the last
// strip and whatever is drawn next it comes back on.
TEST_F(WidgetsTest, FadeStripsAreDrawnWithDepthWritesOffAndTurnThemOnAfter) {
  Page page;
  page.SetFont(&fonts_.font);
  page.SetClientSize(300, 0);
  auto* content = new Control(page.GetContainer());
  content->m_Rect = DRect(0, 0, 300, 2000);
  app().SetCurrentPage(&page);
  Ticks(10);
  ASSERT_TRUE(page.MustScroll());
  app().PerformPaint();  // the strips exist from the first paint on
  host::gl::GlRecorder& gl = desktop_.recorder();
  gl.ClearCalls();
  app().PerformPaint();
  std::vector<GLuint> strips;
  for (int j = 0; j < page.m_TopBars.Length(); ++j) strips.push_back(page.m_TopBars[j]->GetTextureID());
  for (int j = 0; j < page.m_BottomBars.Length(); ++j) strips.push_back(page.m_BottomBars[j]->GetTextureID());
  auto isStrip = [&](GLuint name) { return std::find(strips.begin(), strips.end(), name) != strips.end(); };

  // Each event of the frame: a draw (strip or not), a copy of the frame buffer into a strip or a
  // depth-mask change.
  enum Kind { kOther, kStrip, kCapture, kMaskOff, kMaskOn };
  std::vector<Kind> events;
  GLuint bound = 0;
  for (const host::gl::GlCall& call : gl.calls()) {
    if (call.name == "glBindTexture") bound = static_cast<GLuint>(call.Int(1));
    if (call.name == "glDrawElements" || call.name == "glDrawArrays")
      events.push_back(isStrip(bound) ? kStrip : kOther);
    if (call.name == "glCopyTexSubImage2D" || call.name == "glCopyTexImage2D") events.push_back(kCapture);
    if (call.name == "glDepthMask") events.push_back(call.Int(0) != 0 ? kMaskOn : kMaskOff);
  }
  auto isDraw = [](Kind k) { return k == kOther || k == kStrip || k == kCapture; };
  const auto first = std::find(events.begin(), events.end(), kStrip);
  ASSERT_NE(first, events.end()) << "no strip was drawn";
  ASSERT_NE(std::find(events.begin(), first, kCapture), first) << "the strips were not captured first";
  const auto last = std::find(events.rbegin(), events.rend(), kStrip).base() - 1;
  // Before the first strip, back to the previous draw or capture: the mask was turned off.
  bool offBefore = false;
  for (auto it = first; it != events.begin() && !offBefore;) {
    --it;
    if (isDraw(*it)) break;
    offBefore = *it == kMaskOff;
  }
  EXPECT_TRUE(offBefore);
  // Between the strips nothing turns the mask on.
  EXPECT_EQ(std::count(first, last, kMaskOn), 0);
  // After the last strip, before any other draw: turned on again.
  bool onAfter = false;
  for (auto it = last + 1; it != events.end() && !isDraw(*it); ++it) onAfter |= *it == kMaskOn;
  EXPECT_TRUE(onAfter);
  EXPECT_EQ(app().GetGraphics()->GetDepth(), 0);
  app().SetCurrentPage(nullptr);
}

TEST_F(WidgetsTest, SysInputBoxAcceptsLettersAndDigitsUpToItsLength) {
  EXPECT_EQ(SysInputBox().GetText().Length(), 0);
  auto* box = new SysInputBox();
  box->Init(DRect(10, 10, 200, 30), 8, 16);
  InputView* view = box->GetView();
  ASSERT_NE(view, nullptr);
  host::ui::TextInput* field = view->tField();
  EXPECT_TRUE(field->IsFirstResponder());  // the keyboard opens at once
  EXPECT_FALSE(view->ShouldChangeCharacters("-"));
  EXPECT_FALSE(view->ShouldChangeCharacters(" "));
  EXPECT_TRUE(view->ShouldChangeCharacters(""));
  EXPECT_EQ(field->Type("Ab-c d12345"), 8);
  EXPECT_TRUE(box->GetText().Equals("Abcd1234"));
  EXPECT_FALSE(view->ShouldChangeCharacters("x"));  // a ninth character
  EXPECT_TRUE(view->ShouldChangeCharacters(""));    // deleting is always allowed
  EXPECT_TRUE(field->DeleteBackward());
  // Turning the device attaches the field to the view again.
  host::NotificationCenter::Default().Post(InputView::kOrientationDidChange);
  EXPECT_EQ(field->Attachments(), 2);
  EXPECT_TRUE(view->ShouldReturn());
  EXPECT_FALSE(field->IsFirstResponder());
  EXPECT_TRUE(box->GetText().Equals("Abcd123"));
  delete box;
  EXPECT_EQ(host::ui::TextInput::Focused(), nullptr);
  host::NotificationCenter::Default().Post(InputView::kOrientationDidChange);  // no field left to touch
}

// The caret shows while the field has focus and blinks on the run loop's clock, lit for the first
// half period after the field took focus and after each change of its text; Return takes the focus
// and the caret away, and a tap's Focus brings both back.
TEST_F(WidgetsTest, SysInputBoxCaretBlinksWhileTheFieldHasFocus) {
  const double half = SysInputBox::kCaretBlinkMs;
  SysInputBox box;
  EXPECT_FALSE(box.CaretLit()) << "no field";
  box.Init(DRect(10, 10, 200, 30), 8, 16);
  ASSERT_TRUE(box.HasFocus());
  host::RunLoop& loop = host::RunLoop::Main();
  struct Step {
    double advanceMs;
    bool lit;
  };
  const Step blink[] = {{0, true},         {half - 1, true}, {1, false},
                        {half - 1, false}, {1, true},        {3 * half, false}};
  for (const Step& step : blink) {
    loop.Advance(step.advanceMs);
    EXPECT_EQ(box.CaretLit(), step.lit) << "at " << step.advanceMs;
  }
  // Dark now; typing lights it at once.
  ASSERT_EQ(box.GetView()->tField()->Type("A"), 1);
  EXPECT_TRUE(box.CaretLit());
  loop.Advance(half);
  EXPECT_FALSE(box.CaretLit());
  ASSERT_TRUE(box.GetView()->ShouldReturn());
  EXPECT_FALSE(box.HasFocus());
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(box.CaretLit()) << "after Return";
    loop.Advance(half / 2);
  }
  box.Focus();
  EXPECT_TRUE(box.HasFocus());
  EXPECT_TRUE(box.CaretLit()) << "focus lights the caret at once";
  box.Release();
  EXPECT_FALSE(box.CaretLit());
}

// A page view that records what the browser asked of it.
struct FakePage : WebPageView {
  explicit FakePage(std::vector<std::string>* log) : log(log) {}
  ~FakePage() override { log->push_back("deleted"); }
  void SetFrame(const DRect& f) override { frame = f; }
  void SetScalesPageToFit(bool on) override { scales = on; }
  void SetAutoresizingMask(int m) override { mask = m; }
  void LoadUrl(const std::string& u) override { log->push_back("load " + u); }
  void Show(float a) override {
    angle = a;
    log->push_back("show");
  }
  void Remove() override { log->push_back("remove"); }
  std::vector<std::string>* log;
  DRect frame;
  bool scales = false;
  int mask = 0;
  float angle = 0.0f;
};

int g_ends = 0;
void CountEnd() {
  ++g_ends;
}

TEST_F(WidgetsTest, TheBrowserShowsThePageAndBackClosesItOnce) {
  std::vector<std::string> log;
  FakePage* made = nullptr;
  SetWebPageViewFactory([&] { return made = new FakePage(&log); });
  EXPECT_EQ(StartUIWebViewBrowser("", nullptr, &CountEnd), nullptr);
  g_ends = 0;
  UIWebController* browser = StartUIWebViewBrowser("http://example.test/a page", nullptr, &CountEnd);
  ASSERT_NE(browser, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(log[0], "load http://example.test/a%20page");
  EXPECT_EQ(made->frame.top, UIWebNavigationBarView::kBarHeight);
  EXPECT_EQ(made->frame.bottom, app().GetHeight());
  EXPECT_TRUE(made->scales);
  EXPECT_EQ(made->mask, 18);
  EXPECT_NEAR(made->angle, 1.5707964f, 1e-6f);
  ASSERT_NE(browser->GetNavBar(), nullptr);
  EXPECT_EQ(browser->GetNavBar()->m_LeftTitle, "Back");
  // "Back" twice within 0.4 s: one close, one end call, 0.4 s after the second tap.
  EXPECT_TRUE(browser->GetNavBar()->TapLeft());
  host::RunLoop::Main().Advance(200);
  EXPECT_TRUE(browser->GetNavBar()->TapLeft());
  host::RunLoop::Main().Advance(399);
  EXPECT_EQ(g_ends, 0);
  host::RunLoop::Main().Advance(2);  // the browser closes and deletes itself
  EXPECT_EQ(g_ends, 1);
  host::RunLoop::Main().Advance(1000);
  EXPECT_EQ(g_ends, 1);
  EXPECT_EQ(log.back(), "deleted");
  SetWebPageViewFactory(nullptr);
  EXPECT_EQ(StartUIWebViewBrowser("http://example.test", nullptr, &CountEnd), nullptr);

  UIWebNavigationBarView bar;
  bar.initBasicWithTitle("t", 20);
  EXPECT_EQ(bar.m_Frame.GetWidth(), 320);
  EXPECT_EQ(bar.m_nAutoresizingMask, 34);
  EXPECT_FALSE(bar.TapRight());
}

}  // namespace
}  // namespace VUZ::GUI
