// Buttons: what presses, releases and moves do to the state, the callbacks and the handled flag
// (enabled or not, push or toggle), the pressed and released animations of sprite 0, the themed
// colours, and where the caption, the second label, the sprite and the toggle mark are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/vuz/gui/DesktopScope.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/gui/Button.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/RarazuvManager.h"
#include "vuz/types/Stream.h"

namespace VUZ::GUI {
namespace {

using Types::GraphicsInfo;
using Types::InputInfo;
using VUZ::Managers::InputActions;
using VUZ::Types::Color;
using VUZ::Types::DRect;
using widgetfixtures::FontScope;
using widgetfixtures::GraphicsScope;
using widgetfixtures::TextWidth;

// What the callbacks saw: one letter per call ('p' press, 'r' release, 'm' move).
struct CallLog {
  std::string calls;
  Control* control = nullptr;
};

void OnPress(Control* c, InputInfo&, void* user) {
  auto* log = static_cast<CallLog*>(user);
  log->calls += 'p';
  log->control = c;
}
void OnRelease(Control*, InputInfo&, void* user) {
  static_cast<CallLog*>(user)->calls += 'r';
}
void OnMove(Control*, InputInfo&, void* user) {
  static_cast<CallLog*>(user)->calls += 'm';
}

Button* MakeButton(CallLog* log, Control* parent = nullptr) {
  auto* b = new Button(parent, 0, 0, 80, 30, "ok", nullptr, Color::BLUE);
  b->m_pUserData = log;
  b->m_pfnOnPress = OnPress;
  b->m_pfnOnRelease = OnRelease;
  b->m_pfnOnMove = OnMove;
  return b;
}

bool Send(Button& b, InputActions::InputAction action) {
  InputInfo info(action, 5, 5, nullptr, nullptr);
  b.OnInput(info);
  return info.handled;
}

TEST(ButtonTest, ConstructionPlacesTheButtonInItsParent) {
  Control parent;
  FontScope fonts;
  auto* b = new Button(&parent, 12, 34, 80, 30, "ok", &fonts.font, Color::RED);
  EXPECT_EQ(b->GetParent(), &parent);
  EXPECT_EQ(b->m_Rect.left, 12);
  EXPECT_EQ(b->m_Rect.bottom, 64);
  EXPECT_EQ(b->GetFont(), &fonts.font);
  EXPECT_TRUE(b->m_Caption.Equals("ok"));
  EXPECT_EQ(b->m_BkgColor, Color::RED);
  EXPECT_EQ(b->m_TxtColor, Color::WHITE);
  EXPECT_EQ(b->m_nAlign, 3);
  EXPECT_EQ(b->m_nBankId, -1);
  EXPECT_TRUE(b->m_bConsumePress);
}

TEST(ButtonTest, EventsDriveStateCallbacksAndHandled) {
  struct Step {
    InputActions::InputAction action;
    bool handled;
    bool pressed;
    bool released;
  };
  struct Case {
    const char* name;
    bool enabled;
    bool consume;
    std::vector<Step> steps;
    std::string calls;
  };
  const Case cases[] = {
      {"press, move, release",
       true,
       true,
       {{InputActions::IA_PRESSED, true, true, false},
        {InputActions::IA_MOVED, true, true, false},
        {InputActions::IA_RELEASED, false, false, true}},
       "pmr"},
      {"press without consuming",
       true,
       false,
       {{InputActions::IA_PRESSED, false, true, false}, {InputActions::IA_DOUBLE_TAP, true, true, false}},
       "pp"},
      {"disabled: no calls, no state, double tap and moves still handled",
       false,
       true,
       {{InputActions::IA_PRESSED, false, false, false},
        {InputActions::IA_DOUBLE_TAP, true, false, false},
        {InputActions::IA_MOVED, true, false, false},
        {InputActions::IA_RELEASED, false, false, false}},
       ""},
      {"other actions are ignored",
       true,
       true,
       {{InputActions::IA_LONG_PRESS, false, false, false}, {InputActions::IA_SHAKE, false, false, false}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallLog log;
    std::unique_ptr<Button> b(MakeButton(&log));
    b->m_bEnabled = c.enabled;
    b->m_bConsumePress = c.consume;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(static_cast<int>(s.action));
      EXPECT_EQ(Send(*b, s.action), s.handled);
      EXPECT_EQ(b->m_bPressed, s.pressed);
      EXPECT_EQ(b->m_bReleased, s.released);
    }
    EXPECT_EQ(log.calls, c.calls);
    if (!c.calls.empty()) {
      EXPECT_EQ(log.control, b.get());
    }
  }
}

TEST(ButtonTest, ToggleFlipsOnEachPressAndShowsPressedAnimOnlyWhileSwitchingOn) {
  auto bank = widgetfixtures::MakeBank();
  CallLog log;
  std::unique_ptr<Button> b(MakeButton(&log));
  b->m_bToggle = true;
  b->m_nAnimReleased = 0;
  b->m_nAnimPressed = 1;
  auto* sprite = new VUZ::Legacy::Object2D(bank.get(), 0, 0);
  b->m_Sprites.Push(sprite);

  Send(*b, InputActions::IA_PRESSED);
  EXPECT_TRUE(b->m_bToggled);
  EXPECT_EQ(sprite->GetAnim(), 1);
  Send(*b, InputActions::IA_RELEASED);
  EXPECT_EQ(sprite->GetAnim(), 0);
  Send(*b, InputActions::IA_PRESSED);
  EXPECT_FALSE(b->m_bToggled);
  EXPECT_EQ(sprite->GetAnim(), 0);  // switching off shows the released animation
  Send(*b, InputActions::IA_RELEASED);
  EXPECT_EQ(sprite->GetAnim(), 0);

  // A push button shows the pressed animation while held.
  b->m_bToggle = false;
  Send(*b, InputActions::IA_PRESSED);
  EXPECT_EQ(sprite->GetAnim(), 1);
  // The button does not advance its own sprites.
  b->DoTick(1000);
  EXPECT_EQ(sprite->GetStep(), 0);
}

TEST(ButtonTest, ReachedThroughTheTreeAReleaseOutsideStillEndsThePress) {
  CallLog log;
  Control root;
  root.SetSize(480, 320);
  Button* b = MakeButton(&log, &root);
  b->SetPosition(100, 100);
  InputInfo press(InputActions::IA_PRESSED, 110, 110, nullptr, nullptr);
  root.DoInput(press);
  EXPECT_TRUE(press.handled);
  EXPECT_TRUE(b->m_bPressed);
  InputInfo release(InputActions::IA_RELEASED, 400, 300, nullptr, nullptr);
  root.DoInput(release);
  EXPECT_FALSE(b->m_bPressed);
  EXPECT_TRUE(b->m_bReleased);
  EXPECT_EQ(log.calls, "pr");
  // A press beside the button does not reach it.
  InputInfo beside(InputActions::IA_PRESSED, 300, 110, nullptr, nullptr);
  root.DoInput(beside);
  EXPECT_EQ(log.calls, "pr");
}

// Fingers on a button placed on the Desktop, through the Desktop's input path: a press is the
// finger's that made it. Another finger's press, move or release neither toggles, calls nor ends
// anything while one finger holds the button; a finger the system takes away, or one held when the
// screen changes, ends its press without a release (the button shows released from the next tick
// on) and calls nothing.
TEST(ButtonTest, APressIsTheFingersThatMadeIt) {
  struct Step {
    char what;  // 'd' down, 'm' move, 'u' up, 'c' cancelled (then the host's release), 'r' the
                // fingers retired, 't' a tick
    int finger = 0;
    int x = 0;
    int y = 0;
  };
  struct Case {
    const char* name;
    bool toggle;
    std::vector<Step> steps;
    std::string calls;
    bool toggled;
  };
  const Case cases[] = {
      {"two fingers lift from it",
       false,
       {{'d', 1, 110, 110}, {'d', 2, 120, 110}, {'u', 2, 120, 110}, {'u', 1, 110, 110}},
       "pr",
       false},
      {"another finger slides across it and lifts on it",
       false,
       {{'d', 1, 110, 110}, {'d', 2, 300, 300}, {'m', 2, 120, 110}, {'u', 2, 120, 110}, {'u', 1, 110, 110}},
       "pr",
       false},
      {"a toggle flips for the finger that holds it alone",
       true,
       {{'d', 1, 110, 110}, {'d', 2, 120, 110}, {'u', 2, 120, 110}, {'u', 1, 110, 110}},
       "pr",
       true},
      {"its finger is taken away", false, {{'d', 1, 110, 110}, {'c', 1, 110, 110}, {'t'}}, "p", false},
      {"another finger is taken away",
       false,
       {{'d', 1, 110, 110}, {'d', 2, 300, 300}, {'c', 2, 300, 300}, {'t'}, {'u', 1, 110, 110}},
       "pr",
       false},
      {"its finger is held across a change of screen",
       false,
       {{'d', 1, 110, 110}, {'r'}, {'t'}, {'u', 1, 110, 110}},
       "p",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    widgetfixtures::DesktopScope<> scope;
    Desktop& desktop = scope.app();
    CallLog log;
    Button* b = MakeButton(&log, &desktop);
    b->SetPosition(100, 100);
    b->m_bToggle = c.toggle;
    char fingers[3] = {};
    for (const Step& s : c.steps) {
      void* finger = &fingers[s.finger];
      auto input = [&](InputActions::InputAction action) {
        desktop.doPerformInput(action, finger, s.x, s.y, 1, 0.0f, nullptr);
      };
      switch (s.what) {
        case 'd':
          input(InputActions::IA_PRESSED);
          break;
        case 'm':
          input(InputActions::IA_MOVED);
          break;
        case 'u':
          input(InputActions::IA_RELEASED);
          break;
        case 'c':
          desktop.doPerformCancel(finger);
          input(InputActions::IA_RELEASED);
          break;
        case 'r':
          desktop.RetireTouches();
          break;
        default:
          desktop.PerformUpdate(16);
          break;
      }
    }
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_FALSE(b->m_bPressed);
    EXPECT_EQ(b->m_bToggled, c.toggled);
  }
}

TEST(ButtonTest, ThemeColoursPerState) {
  struct Case {
    Color background;
    bool pressed;
    Color light;
    Color dark;
  };
  const Case cases[] = {
      {Color(100, 40, 200, 128), false, Color(125, 50, 250, 128), Color(75, 30, 150, 128)},
      // Pressed, dark light colour (intensity 141 / ... below 129): brightened by 1.8.
      {Color(40, 40, 40, 255), true, Color(90, 90, 90, 255), Color(54, 54, 54, 255)},
      // Pressed, bright light colour: darkened to a tenth.
      {Color(200, 200, 200, 255), true, Color(25, 25, 25, 255), Color(15, 15, 15, 255)},
  };
  for (const Case& c : cases) {
    Button b(nullptr, 0, 0, 10, 10, "", nullptr, c.background);
    b.m_bPressed = c.pressed;
    Color light, dark;
    b.GetThemeColors(light, dark);
    EXPECT_EQ(light.GetARGB(), c.light.GetARGB());
    EXPECT_EQ(dark.GetARGB(), c.dark.GetARGB());
  }
}

// --- Painting -------------------------------------------------------------------------------------

// An 80 x 30 button at (40, 50) of a root control, with the test font.
class ButtonPaintTest : public testing::Test {
 protected:
  ButtonPaintTest() {
    button = new Button(&root, 40, 50, 80, 30, "ok", &fonts.font, Color::BLUE);
    root.SetSize(480, 320);
  }
  void Paint() {
    DRect screen(0, 0, 480, 320);
    GraphicsInfo info(&gfx.graphics, 0, 0, screen);
    gfx.graphics.SetDefaultClip();
    root.DoPaint(info);
  }
  std::vector<int> GlyphsDrawn() const {
    std::vector<int> out;
    for (const auto& l : fonts.font.letters) out.push_back(l.glyph);
    return out;
  }
  // The scissor boxes set while painting, as (x, width).
  std::vector<std::pair<int, int>> Scissors() const {
    std::vector<std::pair<int, int>> out;
    for (const host::gl::GlCall* c : gfx.recorder.Find("glScissor")) {
      out.push_back({static_cast<int>(c->Int(0)), static_cast<int>(c->Int(2))});
    }
    return out;
  }

  GraphicsScope gfx;
  FontScope fonts;
  Control root;
  Button* button;
};

TEST_F(ButtonPaintTest, CaptionPlacementByAlignment) {
  struct Case {
    int align;
    int x;
    int top;
  };
  const int w = TextWidth("ok");
  const Case cases[] = {
      {3, (80 - w) / 2, 10},                 // centred both ways: (30 - 10) / 2
      {1, (80 - w) / 2, 0 - 10 / 2 - 2},     // no picture: around the picture top 0
      {2, widgetfixtures::kSpaceWidth, 10},  // left at the margin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    fonts.font.letters.clear();
    button->m_nAlign = c.align;
    Paint();
    ASSERT_EQ(fonts.font.letters.size(), 2u);
    EXPECT_EQ(fonts.font.FirstX(), c.x);
    EXPECT_EQ(fonts.font.FirstTop(), c.top);
    // Drawn relative to the button, translated to its place on screen.
    EXPECT_FLOAT_EQ(fonts.font.letters[0].tx, 40);
    EXPECT_FLOAT_EQ(fonts.font.letters[0].ty, 50);
  }
}

TEST_F(ButtonPaintTest, CaptionColourFollowsTheEnabledState) {
  button->m_TxtColor = Color(200, 100, 50, 255);
  Paint();
  EXPECT_EQ(fonts.font.letters[0].colour, Color(200, 100, 50, 255).GetARGB());
  fonts.font.letters.clear();
  button->m_bEnabled = false;
  Paint();
  EXPECT_EQ(fonts.font.letters[0].colour, Color(120, 60, 30, 255).GetARGB());
}

TEST_F(ButtonPaintTest, WideCaptionOnAnOpaqueButtonIsRightAlignedAndClippedInsideTheMargins) {
  const std::string text = "abcdefghijklmn";  // 83 wide, more than 80 - 2 x 4
  button->SetCaption(text.c_str());
  button->m_nAlign = 2;
  Paint();
  EXPECT_EQ(fonts.font.FirstX(), 80 - widgetfixtures::kSpaceWidth - TextWidth(text));
  // The button's scissor, then the one narrowed by the margins, then the button's again.
  const auto scissors = Scissors();
  const std::pair<int, int> narrowed{40 + widgetfixtures::kSpaceWidth, 80 - 2 * widgetfixtures::kSpaceWidth};
  const std::pair<int, int> whole{40, 80};
  auto at = std::find(scissors.begin(), scissors.end(), narrowed);
  ASSERT_NE(at, scissors.end());
  ASSERT_NE(at + 1, scissors.end());
  EXPECT_EQ(*(at + 1), whole);

  // With a transparent background the caption is neither moved nor clipped.
  fonts.font.letters.clear();
  gfx.recorder.ClearCalls();
  button->m_BkgColor = Color::TRANSPARENCY;
  Paint();
  EXPECT_EQ(fonts.font.FirstX(), widgetfixtures::kSpaceWidth);
  const auto plain = Scissors();
  EXPECT_EQ(std::find(plain.begin(), plain.end(), narrowed), plain.end());
}

TEST_F(ButtonPaintTest, LabelToggleMarkAndMissingFont) {
  button->m_Label = "ab";
  button->m_fLabelScale = 2.0f;
  button->m_bToggle = true;
  button->m_bToggled = true;
  button->SetCaption("cd");
  // The caption list lacks 'x' only if the font lacks it; the test font has every letter.
  Paint();
  const int a = widgetfixtures::GlyphOf('a');
  const int c = widgetfixtures::GlyphOf('c');
  const int x = widgetfixtures::GlyphOf('x');
  EXPECT_EQ(GlyphsDrawn(),
            (std::vector<int>{a, widgetfixtures::GlyphOf('b'), c, widgetfixtures::GlyphOf('d'), x}));
  // The label: at ((80 - 11 x 2) / 2, 3), scaled by 2 about that point.
  const auto& label = fonts.font.letters[0];
  EXPECT_FLOAT_EQ(label.scale, 2.0f);
  EXPECT_FLOAT_EQ(label.tx, 40 + (80 - TextWidth("ab") * 2) / 2);
  EXPECT_FLOAT_EQ(label.ty, 50 + 3);
  EXPECT_EQ(label.colour, -1);
  // The toggle mark sits 10 points under the caption.
  const auto& caption = fonts.font.letters[2];
  const auto& mark = fonts.font.letters[4];
  EXPECT_EQ(mark.x, caption.x);
  EXPECT_EQ(mark.y, caption.y + 10);

  fonts.font.letters.clear();
  button->m_pFont = nullptr;
  Paint();
  EXPECT_TRUE(fonts.font.letters.empty());
}

TEST_F(ButtonPaintTest, SpriteIsCentredWithItsOffsetsAndSetsThePictureTop) {
  auto bank = widgetfixtures::MakeBank();
  auto* sprite = new VUZ::Legacy::Object2D(bank.get(), 0, 0);
  sprite->SetAnim(1);  // frame 1: 20 x 10 with its anchor at (6, 4)
  button->m_Sprites.Push(sprite);
  button->m_nSpriteOffsetX = 3;
  button->m_nSpriteOffsetY = -2;
  button->m_nAlign = 1;
  Paint();
  // Frame centred at ((80 - 20) / 2 + 3, (30 - 10) / 2 - 2) = (33, 8): the anchor lands 6, 4 further.
  EXPECT_FLOAT_EQ(sprite->m_fX, 39);
  EXPECT_FLOAT_EQ(sprite->m_fY, 12);
  EXPECT_FLOAT_EQ(sprite->GetScaleX(), 1.0f);
  // Caption without vertical centring: around the sprite's top.
  EXPECT_EQ(fonts.font.FirstTop(), 8 - widgetfixtures::kFontHeight / 2 - 2);
}

// --- Painting through the Desktop's theme hook and managers ---------------------------------------

namespace desktoptests {

// A Desktop whose theme hook records every background it is asked to draw.
class ThemedDesktop : public Desktop {
 public:
  struct Background {
    DRect rect;
    int first;
    int second;
  };
  void Theme_DrawControlBackground(VUZ::Legacy::Graphics*, int x, int y, int w, int h, Color first,
                                   Color second, bool, bool, bool, bool) override {
    backgrounds.push_back({DRect(x, y, w, h), first.GetARGB(), second.GetARGB()});
  }
  std::vector<Background> backgrounds;
};

// A Desktop with a texture pack (image 0: 32 x 32, image 1: 8 x 8) and a sprite bank registered
// as bank 0 of its sprite-bank manager; an 80 x 30 button at (40, 50) on it.
class ButtonDesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    Desktop::ResetForTesting();
    bundle::TexturePackDescription pack;
    for (int side : {32, 8}) {
      bundle::TextureImage image;
      image.width = side;
      image.height = side;
      image.texels.assign(static_cast<size_t>(side) * side * 4, 255);
      pack.entries.push_back(
          {"image" + std::to_string(side) + ".png", image, bundle::BlockStorage::kCompressed});
    }
    bundle_.Write("pack.bin", bundle::EncodeTexturePack(pack));
    bundle_.Write("bank.bin", widgetfixtures::EncodeBank());

    desktop_ = std::make_unique<ThemedDesktop>();
    VUZ::Legacy::TextureManager* textures = desktop_->GetTextureManager();
    ASSERT_TRUE(textures->OpenBinaryPack("pack.bin", Stream::FT_BUNDLE));
    textures->LoadTexture(0);
    textures->LoadTexture(1);
    VUZ::Managers::RarazuvManager* banks = desktop_->GetMMgManager();
    banks->m_Names.Push("bank.bin");
    ASSERT_NE(banks->LoadObject("bank.bin", 0, Stream::FT_BUNDLE), nullptr);

    button_ = new Button(desktop_.get(), 40, 50, 80, 30, "", nullptr, Color(100, 40, 200, 255));
    desktop_->GetGraphics()->BeginFrame();
  }
  void TearDown() override { desktop_.reset(); }

  void Paint() {
    DRect screen(0, 0, 480, 320);
    GraphicsInfo info(desktop_->GetGraphics(), 0, 0, screen);
    desktop_->DoPaint(info);
  }
  // Bounds of the last quad drawn, in screen points, and its first vertex colour.
  void LastQuad(DRect& bounds, int& argb) {
    const host::gl::GlCall* draw = recorder_.Last("glDrawElements");
    ASSERT_NE(draw, nullptr);
    const host::gl::GlArrayData* v = draw->Array(GL_VERTEX_ARRAY);
    const host::gl::GlArrayData* c = draw->Array(GL_COLOR_ARRAY);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(c, nullptr);
    const int n = v->count;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (int i = n - 4; i < n; ++i) {
      minX = std::min(minX, v->Value(i, 0));
      maxX = std::max(maxX, v->Value(i, 0));
      minY = std::min(minY, v->Value(i, 1));
      maxY = std::max(maxY, v->Value(i, 1));
    }
    bounds.Set(static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX),
               static_cast<int>(maxY));
    argb = Color(static_cast<uint8_t>(c->Value(n - 1, 0)), static_cast<uint8_t>(c->Value(n - 1, 1)),
                 static_cast<uint8_t>(c->Value(n - 1, 2)), static_cast<uint8_t>(c->Value(n - 1, 3)))
               .GetARGB();
  }

  widgetfixtures::DeviceScope device_;
  widgetfixtures::DesktopHostScope host_;
  widgetfixtures::ScopedBundle bundle_;
  host::gl::GlRecorder recorder_;
  std::unique_ptr<ThemedDesktop> desktop_;
  Button* button_ = nullptr;  // owned by the Desktop
};

TEST_F(ButtonDesktopTest, ThemedBackgroundRectanglesAndColours) {
  const Color bkg(100, 40, 200, 255);
  Paint();
  ASSERT_EQ(desktop_->backgrounds.size(), 1u);
  const auto& body = desktop_->backgrounds[0];
  EXPECT_EQ(body.rect.left, 0);
  EXPECT_EQ(body.rect.right, 80);
  EXPECT_EQ(body.rect.bottom, 30);
  EXPECT_EQ(body.first, (bkg * 1.25f).GetARGB());
  EXPECT_EQ(body.second, (bkg * 0.75f).GetARGB());

  desktop_->backgrounds.clear();
  button_->m_bShadow = 1;
  Paint();
  ASSERT_EQ(desktop_->backgrounds.size(), 2u);
  const auto& shadow = desktop_->backgrounds[0];
  EXPECT_EQ(shadow.rect.top, 2);
  EXPECT_EQ(shadow.rect.GetWidth(), 80);
  EXPECT_EQ(shadow.rect.GetHeight(), 28);
  Color shade = bkg * 0.25f;
  shade.a = 110;
  EXPECT_EQ(shadow.first, shade.GetARGB());
  shade.a = 190;
  EXPECT_EQ(shadow.second, shade.GetARGB());
  const auto& raised = desktop_->backgrounds[1];
  EXPECT_EQ(raised.rect.left, 1);
  EXPECT_EQ(raised.rect.top, 1);
  EXPECT_EQ(raised.rect.GetWidth(), 78);
  EXPECT_EQ(raised.rect.GetHeight(), 27);

  desktop_->backgrounds.clear();
  button_->m_BkgColor = Color::TRANSPARENCY;
  Paint();
  EXPECT_TRUE(desktop_->backgrounds.empty());
}

TEST_F(ButtonDesktopTest, SpriteBankModuleIsStretchedOverTheButton) {
  button_->m_nBankId = 0;
  button_->m_nModule = 0;
  Paint();
  EXPECT_TRUE(desktop_->backgrounds.empty());
  DRect quad;
  int argb = 0;
  LastQuad(quad, argb);
  EXPECT_EQ(quad.left, 40);
  EXPECT_EQ(quad.top, 50);
  EXPECT_EQ(quad.right, 120);
  EXPECT_EQ(quad.bottom, 80);
  EXPECT_EQ(argb, -1);

  // A module the bank does not have draws nothing.
  recorder_.ClearCalls();
  button_->m_nModule = 5;
  Paint();
  EXPECT_EQ(recorder_.Count("glDrawElements"), 0u);
}

TEST_F(ButtonDesktopTest, ImageIsCentredInTheTextColourOrGreyedWhenDisabled) {
  button_->m_BkgColor = Color::TRANSPARENCY;
  button_->m_nImageId = 1;
  button_->m_TxtColor = Color(10, 20, 30, 255);
  Paint();
  DRect quad;
  int argb = 0;
  LastQuad(quad, argb);
  EXPECT_EQ(quad.left, 40 + 40 - 4);
  EXPECT_EQ(quad.top, 50 + 15 - 4);
  EXPECT_EQ(quad.GetWidth(), 8);
  EXPECT_EQ(argb, Color(10, 20, 30, 255).GetARGB());

  button_->m_bEnabled = false;
  Paint();
  LastQuad(quad, argb);
  EXPECT_EQ(argb, Color(255, 255, 255, 40).GetARGB());
}

TEST_F(ButtonDesktopTest, CentreWithoutParentUsesTheDesktop) {
  Control loose;
  loose.SetSize(101, 41);
  loose.Center();
  EXPECT_EQ(loose.m_Rect.left, (480 - 101) / 2);
  EXPECT_EQ(loose.m_Rect.top, (320 - 41) / 2);
}

}  // namespace desktoptests

}  // namespace
}  // namespace VUZ::GUI
