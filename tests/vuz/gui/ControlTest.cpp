// The widget base: the tree and its ownership, geometry and captions, reflection, the input pass
// (hit testing, coordinates, delivery of releases, handled events), drag-scrolling, the tick pass
// and the paint pass (translation to the widget, clip and scissor, order) on the GL recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/vuz/gui/WidgetFixtures.h"
#include "vuz/gui/Control.h"
#include "vuz/gui/StaticText.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/metadata/ClassLib.h"

namespace VUZ::GUI {
namespace {

using Types::GraphicsInfo;
using Types::InputInfo;
using VUZ::Managers::InputActions;
using VUZ::Types::DRect;
using widgetfixtures::FontScope;
using widgetfixtures::GraphicsScope;

// A control that logs what reaches it into a shared journal.
class Probe : public Control {
 public:
  struct Seen {
    std::string who;
    int action;
    int x;
    int y;
  };
  struct Painted {
    std::string who;
    int originX;
    int originY;
    DRect clip;
    DRect scissor;
    float tx;
    float ty;
  };
  struct Journal {
    std::vector<Seen> inputs;
    std::vector<Painted> paints;
    std::vector<std::string> ticks;
    std::vector<std::string> resizes;
    int destroyed = 0;
  };

  Probe(Control* parent, std::string name, Journal* journal, DRect rect = DRect(0, 0, 16, 16))
      : Control(parent), name_(std::move(name)), journal_(journal) {
    m_Rect = rect;
  }
  ~Probe() override { ++journal_->destroyed; }

  void OnInput(InputInfo& info) override {
    journal_->inputs.push_back({name_, info.action, info.x, info.y});
    if (handles) info.handled = true;
    if (setIndex >= 0) info.index = setIndex;
    if (holdUntilRelease) info.handledUntilRelease = true;
  }
  void OnPaint(GraphicsInfo& info) override {
    DRect scissor;
    info.graphics->GetScissor(scissor);
    const float* m = info.graphics->GetCurrentTransform()->GetValues();
    journal_->paints.push_back({name_, info.x, info.y, info.clip, scissor, m[12], m[13]});
    if (fill) info.graphics->FillRect(0, 0, GetWidth(), GetHeight(), static_cast<int>(0xFFFF0000u));
  }
  void OnPostPaint(GraphicsInfo& info) override {
    const float* m = info.graphics->GetCurrentTransform()->GetValues();
    journal_->paints.push_back({name_ + " post", info.x, info.y, info.clip, DRect(), m[12], m[13]});
  }
  void OnUpdate(int32_t ms) override {
    journal_->ticks.push_back(name_);
    Control::OnUpdate(ms);
  }
  void OnResize(int w, int h) override {
    journal_->resizes.push_back(name_ + " " + std::to_string(w) + "x" + std::to_string(h));
  }

  bool handles = false;
  bool holdUntilRelease = false;
  bool fill = false;
  int setIndex = -1;

 private:
  std::string name_;
  Journal* journal_;
};

InputInfo Event(InputActions::InputAction action, int x, int y) {
  return InputInfo(action, x, y, nullptr, nullptr);
}

std::vector<std::string> Names(const std::vector<Probe::Seen>& seen) {
  std::vector<std::string> out;
  for (const Probe::Seen& s : seen) out.push_back(s.who);
  return out;
}

// --- Records -------------------------------------------------------------------------------------

TEST(InputInfoTest, ConstructionAndCopiesKeepOnlyTheEventFields) {
  int touch = 0;
  InputInfo info(InputActions::IA_MOVED, 3, 4, &touch, &touch);
  EXPECT_EQ(info.dx, 0);
  EXPECT_EQ(info.downY, 0);
  EXPECT_EQ(info.index, -1);
  EXPECT_FALSE(info.handled);
  EXPECT_EQ(info.touch, &touch);

  info.dragX = 7;
  info.index = 2;
  info.handled = true;
  info.handledUntilRelease = true;
  info.accelX = 0.5f;
  info.handler = reinterpret_cast<Control*>(&touch);
  InputInfo copy(info);
  EXPECT_EQ(copy.action, InputActions::IA_MOVED);
  EXPECT_EQ(copy.x, 3);
  EXPECT_EQ(copy.dragX, 7);
  EXPECT_EQ(copy.index, 2);
  EXPECT_FALSE(copy.handled);
  EXPECT_FALSE(copy.handledUntilRelease);
  EXPECT_EQ(copy.accelX, 0.0f);
  EXPECT_EQ(copy.handler, nullptr);
  EXPECT_EQ(copy.touch, nullptr);

  // Restoring keeps the acceleration, handler and touch the record already had.
  InputInfo restored(InputActions::IA_PRESSED, 0, 0, nullptr, nullptr);
  restored.accelY = 1.5f;
  restored.handled = true;
  restored.Copy(info);
  EXPECT_EQ(restored.action, InputActions::IA_MOVED);
  EXPECT_EQ(restored.accelY, 1.5f);
  EXPECT_FALSE(restored.handled);
}

// --- Tree ----------------------------------------------------------------------------------------

TEST(ControlTreeTest, ParentsOwnChildrenInPaintOrder) {
  Probe::Journal journal;
  FontScope fonts;
  auto* root = new Probe(nullptr, "root", &journal);
  root->m_pFont = &fonts.font;
  auto* a = new Probe(root, "a", &journal);
  auto* b = new Probe(root, "b", &journal);
  auto* c = new Probe(b, "c", &journal);
  EXPECT_EQ(a->GetFont(), &fonts.font);  // children take their parent's font
  EXPECT_EQ(c->GetParent(), b);
  ASSERT_EQ(root->m_Children.Length(), 2);

  // Bringing the last child to front changes nothing; another one moves to the end.
  b->BringToFront();
  EXPECT_EQ(root->m_Children[1], b);
  a->BringToFront();
  EXPECT_EQ(root->m_Children[0], b);
  EXPECT_EQ(root->m_Children[1], a);

  // Reparenting leaves the old list.
  c->SetParent(a);
  EXPECT_EQ(b->m_Children.Length(), 0);
  EXPECT_EQ(a->m_Children[0], c);

  // Deleting a child unlinks it; deleting the root deletes every descendant exactly once.
  delete b;
  EXPECT_EQ(root->m_Children.Length(), 1);
  EXPECT_EQ(journal.destroyed, 1);
  delete root;
  EXPECT_EQ(journal.destroyed, 4);
}

TEST(ControlTreeTest, DestroyDeletesSprites) {
  auto bank = widgetfixtures::MakeBank();
  auto* control = new Control();
  control->m_Sprites.Push(new VUZ::Legacy::Object2D(bank.get(), 0, 0));
  control->m_Sprites.Push(new VUZ::Legacy::Object2D(bank.get(), 0, 0));
  delete control;  // LeakSanitizer reports sprites that were not deleted
}

// --- Geometry, captions, reflection --------------------------------------------------------------

TEST(ControlGeometryTest, SizePositionAndCentre) {
  Probe::Journal journal;
  Probe parent(nullptr, "parent", &journal, DRect(0, 0, 101, 51));
  auto* child = new Probe(&parent, "child", &journal, DRect(7, 8, 10, 10));
  child->SetSize(20, 10);
  EXPECT_EQ(journal.resizes, std::vector<std::string>{"child 20x10"});
  EXPECT_EQ(child->m_Rect.left, 7);
  EXPECT_EQ(child->GetWidth(), 20);
  child->SetPosition(1, 2);
  EXPECT_EQ(child->m_Rect.right, 21);
  EXPECT_EQ(child->m_Rect.bottom, 12);
  child->Center();
  EXPECT_EQ(child->m_Rect.left, 40);  // (101 - 20) / 2
  EXPECT_EQ(child->m_Rect.top, 20);   // (51 - 10) / 2
  EXPECT_EQ(child->GetWidth(), 20);
}

TEST(ControlCaptionTest, WidthFollowsFontAndTextId) {
  FontScope fonts({"unused", "abc"});  // text 1 is "abc"
  Control control;
  EXPECT_EQ(control.GetCaptionWidth(), 0);  // no font
  control.m_pFont = &fonts.font;
  EXPECT_EQ(control.GetCaptionWidth(), 0);  // empty caption
  control.SetCaption("hello");
  EXPECT_EQ(control.GetCaptionWidth(), widgetfixtures::TextWidth("hello"));
  control.m_nCaptionId = 0;  // 0 is no id: the string still counts
  EXPECT_EQ(control.GetCaptionWidth(), widgetfixtures::TextWidth("hello"));
  control.m_nCaptionId = 1;
  EXPECT_EQ(control.GetCaptionWidth(), widgetfixtures::TextWidth("abc"));
  control.SetCaption("xy");
  EXPECT_EQ(control.m_nCaptionId, -1);
}

TEST(ControlReflectionTest, CreatedAndTestedByClassName) {
  using VUZ::Metadata::ClassLib;
  auto* control = static_cast<Control*>(ClassLib::InvokeConstructor("Control"));
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetCD(), Control::CD);
  EXPECT_TRUE(control->IsKindOf("Marshal"));
  EXPECT_FALSE(control->IsKindOf("StaticText"));
  EXPECT_TRUE(control->GetDescription().Equals("Control"));
  EXPECT_EQ(control->GetWidth(), 16);
  delete control;

  auto* text = static_cast<Control*>(ClassLib::InvokeConstructor("StaticText"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->IsKindOf("Control"));
  EXPECT_TRUE(text->IsKindOf(StaticText::CD));
  EXPECT_EQ(text->GetWidth(), 10);
  delete text;
}

// --- Input ---------------------------------------------------------------------------------------

// A root at (10, 20) scrolled by (-2, -4), holding a back child at (0, 0)-(30, 30) and a front child
// at (20, 20)-(50, 50) that overlaps it.
class ControlInputTest : public testing::Test {
 protected:
  ControlInputTest() {
    root.m_nScrollX = -2;
    root.m_nScrollY = -4;
  }
  void Send(InputActions::InputAction action, int x, int y) {
    InputInfo info = Event(action, x, y);
    root.DoInput(info);
    last = info.handled;
  }

  Probe::Journal journal;
  Probe root{nullptr, "root", &journal, DRect(10, 20, 200, 200)};
  Probe* back = new Probe(&root, "back", &journal, DRect(0, 0, 30, 30));
  Probe* front = new Probe(&root, "front", &journal, DRect(20, 20, 30, 30));
  bool last = false;
};

TEST_F(ControlInputTest, HitTestingInClientCoordinates) {
  struct Case {
    int x, y;  // screen point handed to the root
    std::vector<std::string> reached;
  };
  // Client x = screen x - 10 + 2, client y = screen y - 20 + 4.
  const Case cases[] = {
      {8, 16, {"back", "root"}},            // client (0, 0): back's corner, edges included
      {38, 46, {"back", "front", "root"}},  // client (30, 30): inside both
      {58, 66, {"front", "root"}},          // client (50, 50): front's far corner
      {59, 66, {"root"}},                   // one point past it
      {100, 100, {"root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    journal.inputs.clear();
    Send(InputActions::IA_PRESSED, c.x, c.y);
    EXPECT_EQ(Names(journal.inputs), c.reached);
  }
  // Children see their parent's client coordinates; the parent sees its own parent's.
  journal.inputs.clear();
  Send(InputActions::IA_MOVED, 38, 46);
  ASSERT_EQ(journal.inputs.size(), 3u);
  EXPECT_EQ(journal.inputs[0].x, 30);
  EXPECT_EQ(journal.inputs[0].y, 30);
  EXPECT_EQ(journal.inputs[2].x, 38);
  EXPECT_EQ(journal.inputs[2].y, 46);
}

// Two fingers on one control: each one's release reaches it, whichever is lifted first; a finger
// that touched nothing there is not delivered.
TEST_F(ControlInputTest, EachFingersReleaseReachesTheControlsItTouched) {
  char one = 0, two = 0, three = 0;
  auto send = [&](InputActions::InputAction action, void* finger, int x, int y) {
    InputInfo info(action, x, y, finger, nullptr);
    root.DoInput(info);
  };
  send(InputActions::IA_PRESSED, &one, 8, 16);  // back only
  send(InputActions::IA_PRESSED, &two, 10, 18);
  journal.inputs.clear();
  send(InputActions::IA_RELEASED, &two, 150, 150);
  EXPECT_EQ(Names(journal.inputs), (std::vector<std::string>{"back", "root"})) << "the second finger";
  journal.inputs.clear();
  send(InputActions::IA_RELEASED, &three, 8, 16);
  EXPECT_TRUE(journal.inputs.empty()) << "a finger that touched nothing";
  send(InputActions::IA_RELEASED, &one, 150, 150);
  EXPECT_EQ(Names(journal.inputs), (std::vector<std::string>{"back", "root"}))
      << "the first finger, lifted last";
}

TEST_F(ControlInputTest, ReleaseReachesOnlyControlsThatSawTheTouch) {
  Send(InputActions::IA_PRESSED, 8, 16);  // back only
  journal.inputs.clear();
  // Released far outside both children: back saw the press, front saw nothing.
  Send(InputActions::IA_RELEASED, 150, 150);
  EXPECT_EQ(Names(journal.inputs), (std::vector<std::string>{"back", "root"}));
  // A second release finds nobody touched.
  journal.inputs.clear();
  Send(InputActions::IA_RELEASED, 8, 16);
  EXPECT_TRUE(journal.inputs.empty());
}

TEST_F(ControlInputTest, HandledStopsDeliveryAndKeepsTheReceiversChoices) {
  back->handles = true;
  back->setIndex = 4;
  back->holdUntilRelease = true;
  InputInfo info = Event(InputActions::IA_PRESSED, 38, 46);
  root.DoInput(info);
  EXPECT_EQ(Names(journal.inputs), std::vector<std::string>{"back"});
  EXPECT_TRUE(info.handled);
  EXPECT_EQ(info.index, 4);
  EXPECT_TRUE(info.handledUntilRelease);
  EXPECT_EQ(info.x, 38);  // restored to the root's coordinates
  EXPECT_EQ(info.y, 46);
}

TEST_F(ControlInputTest, InvisibleAndDisabledControls) {
  front->m_bVisible = false;
  Send(InputActions::IA_PRESSED, 38, 46);
  EXPECT_EQ(Names(journal.inputs), (std::vector<std::string>{"back", "root"}));

  // A disabled control keeps its children out but still gets the event itself.
  journal.inputs.clear();
  root.m_bEnabled = false;
  Send(InputActions::IA_PRESSED, 38, 46);
  EXPECT_EQ(Names(journal.inputs), std::vector<std::string>{"root"});

  journal.inputs.clear();
  root.m_bVisible = false;
  Send(InputActions::IA_PRESSED, 38, 46);
  EXPECT_TRUE(journal.inputs.empty());
}

// --- Scrolling ------------------------------------------------------------------------------------

// A 100 x 100 container with vertical scrolling and content 60 wide and 300 high.
class ControlScrollTest : public testing::Test {
 protected:
  ControlScrollTest() {
    box.EnableScrolling(false, true);
    new Probe(&box, "top", &journal, DRect(0, 0, 60, 100));
    new Probe(&box, "bottom", &journal, DRect(0, 200, 60, 100));
  }
  // A touch inside the box (events outside it do not scroll): pressed, moved by (dx, dy) (at most
  // 98 each way), one tick, released where it moved to. Returns whether the release was handled.
  bool Drag(int dx, int dy) {
    const int x = 50 - dx / 2;
    const int y = 50 - dy / 2;
    InputInfo press = Event(InputActions::IA_PRESSED, x, y);
    box.DoInput(press);
    InputInfo move = Event(InputActions::IA_MOVED, x + dx, y + dy);
    move.dragX = dx;
    move.dragY = dy;
    box.DoInput(move);
    box.DoTick(16);
    InputInfo release = Event(InputActions::IA_RELEASED, x + dx, y + dy);
    release.dragX = dx;
    release.dragY = dy;
    box.DoInput(release);
    return release.handled;
  }
  int ScrollX() {
    int x, y;
    box.GetScrollPosition(x, y);
    return x;
  }
  int ScrollY() {
    int x, y;
    box.GetScrollPosition(x, y);
    return y;
  }

  Probe::Journal journal;
  Control box;
  int setup_ = (box.SetSize(100, 100), 0);
};

TEST_F(ControlScrollTest, DragMustExceedFivePoints) {
  EXPECT_FALSE(Drag(0, -5));
  EXPECT_EQ(ScrollY(), 0);
  EXPECT_FALSE(box.m_bScrolling);

  journal.inputs.clear();
  EXPECT_TRUE(Drag(0, -6));  // the release of a drag is not a tap
  EXPECT_EQ(ScrollY(), -6);
  // The handled release never reached the children.
  for (const Probe::Seen& s : journal.inputs) EXPECT_NE(s.action, InputActions::IA_RELEASED) << s.who;
}

TEST_F(ControlScrollTest, VerticalOnlyOffsetStaysInsideTheContent) {
  // Each drag starts from where the last one left the content; the horizontal part is ignored.
  struct Case {
    int dx, dy;
    int expectedY;
  };
  const Case cases[] = {
      {30, -50, -50}, {0, -90, -140}, {-30, -90, -200},  // never below height - extent = 100 - 300
      {0, 90, -110},  {0, 90, -20},   {40, 90, 0},       // never above 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    Drag(c.dx, c.dy);
    EXPECT_EQ(ScrollX(), 0);
    EXPECT_EQ(ScrollY(), c.expectedY);
  }
}

TEST_F(ControlScrollTest, ScrolledContentMovesTheChildrensHitArea) {
  Drag(0, -50);
  journal.inputs.clear();
  // Screen y 160 is client y 210: inside "bottom".
  InputInfo press = Event(InputActions::IA_PRESSED, 10, 160);
  box.DoInput(press);
  EXPECT_EQ(Names(journal.inputs), std::vector<std::string>{"bottom"});
}

TEST_F(ControlScrollTest, ScrollingArea) {
  int w = -1, h = -1;
  box.ComputeScrollingArea(w, h);
  EXPECT_EQ(w, 0);  // 60 fits in 100
  EXPECT_EQ(h, 300);
  // The box always contains the client origin; invisible children do not count.
  auto* left = new Probe(&box, "left", &journal, DRect(-90, 10, 20, 20));
  box.ComputeScrollingArea(w, h);
  EXPECT_EQ(w, 150);  // from -90 to 60
  left->m_bVisible = false;
  box.ComputeScrollingArea(w, h);
  EXPECT_EQ(w, 0);
  box.EnableScrolling(false, false);
  box.ComputeScrollingArea(w, h);
  EXPECT_EQ(h, 0);
}

TEST_F(ControlScrollTest, DoubleTapStartsADragLikeAPress) {
  box.m_nScrollY = -40;
  InputInfo tap = Event(InputActions::IA_DOUBLE_TAP, 50, 50);
  box.DoInput(tap);
  InputInfo move = Event(InputActions::IA_MOVED, 50, 40);
  move.dragY = -10;
  box.DoInput(move);
  box.DoTick(16);
  EXPECT_EQ(ScrollY(), -50);  // from where the touch began, not from an older start
}

// --- Ticks ----------------------------------------------------------------------------------------

TEST(ControlTickTest, ParentFirstThenChildrenInOrderVisibleOrNot) {
  Probe::Journal journal;
  Probe root(nullptr, "root", &journal);
  auto* a = new Probe(&root, "a", &journal);
  new Probe(a, "a1", &journal);
  auto* b = new Probe(&root, "b", &journal);
  b->m_bVisible = false;
  root.DoTick(16);
  EXPECT_EQ(journal.ticks, (std::vector<std::string>{"root", "a", "a1", "b"}));
}

TEST(ControlTickTest, SpritesAdvanceByTheTickInSeconds) {
  auto bank = widgetfixtures::MakeBank();
  Control control;
  auto* sprite = new VUZ::Legacy::Object2D(bank.get(), 0, 0);
  sprite->SetAnim(0);  // steps of 0.1 s
  control.m_Sprites.Push(sprite);
  for (int i = 0; i < 6; ++i) control.DoTick(16);  // 96 ms
  EXPECT_EQ(sprite->GetStep(), 0);
  control.DoTick(16);  // 112 ms
  EXPECT_EQ(sprite->GetStep(), 1);
}

// --- Paint ----------------------------------------------------------------------------------------

// A root at (10, 20) 200 x 100, scrolled by (0, -5), with child "a" at (5, 7) 20 x 20 and child
// "b" at (190, 90) 30 x 30 that sticks out of the root's bottom-right corner.
class ControlPaintTest : public testing::Test {
 protected:
  ControlPaintTest() { root.m_nScrollY = -5; }

  void Paint() {
    DRect screen(0, 0, 480, 320);
    GraphicsInfo info(&gfx.graphics, 0, 0, screen);
    gfx.graphics.SetDefaultClip();
    root.DoPaint(info);
    // Everything the pass changed in the record is restored.
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.y, 0);
    EXPECT_EQ(info.clip.right, 480);
  }
  const Probe::Painted* Find(const std::string& who) {
    for (const Probe::Painted& p : journal.paints) {
      if (p.who == who) return &p;
    }
    return nullptr;
  }

  GraphicsScope gfx;
  Probe::Journal journal;
  Probe root{nullptr, "root", &journal, DRect(10, 20, 200, 100)};
  Probe* a = new Probe(&root, "a", &journal, DRect(5, 7, 20, 20));
  Probe* b = new Probe(&root, "b", &journal, DRect(190, 90, 30, 30));
};

TEST_F(ControlPaintTest, HooksRunTranslatedToTheClientOrigin) {
  Paint();
  std::vector<std::string> order;
  for (const Probe::Painted& p : journal.paints) order.push_back(p.who);
  EXPECT_EQ(order, (std::vector<std::string>{"root", "a", "a post", "b", "b post", "root post"}));

  const Probe::Painted* r = Find("root");
  EXPECT_EQ(r->originX, 10);
  EXPECT_EQ(r->originY, 15);  // 20 plus the scroll of -5
  EXPECT_FLOAT_EQ(r->tx, 10);
  EXPECT_FLOAT_EQ(r->ty, 15);
  const Probe::Painted* pa = Find("a");
  EXPECT_EQ(pa->originX, 15);
  EXPECT_EQ(pa->originY, 22);
  EXPECT_FLOAT_EQ(pa->tx, 15);
  EXPECT_FLOAT_EQ(pa->ty, 22);
  // Post-paint runs under the same translation, after the children reset theirs.
  const Probe::Painted* post = Find("root post");
  EXPECT_FLOAT_EQ(post->tx, 10);
  EXPECT_FLOAT_EQ(post->ty, 15);
  // The pass leaves the transform at identity.
  EXPECT_FLOAT_EQ(gfx.graphics.GetCurrentTransform()->GetValues()[12], 0);
}

TEST_F(ControlPaintTest, ClipIsTheIntersectionWithTheParentsClip) {
  Paint();
  const Probe::Painted* r = Find("root");
  EXPECT_EQ(r->clip.left, 10);
  EXPECT_EQ(r->clip.top, 20);  // the control's own rectangle, not scrolled
  EXPECT_EQ(r->clip.right, 210);
  EXPECT_EQ(r->clip.bottom, 120);
  EXPECT_EQ(r->scissor.left, 10);
  EXPECT_EQ(r->scissor.bottom, 120);
  const Probe::Painted* pb = Find("b");
  // b's absolute rectangle is (200, 105)-(230, 135); only the part inside the root remains.
  EXPECT_EQ(pb->clip.left, 200);
  EXPECT_EQ(pb->clip.top, 105);
  EXPECT_EQ(pb->clip.right, 210);
  EXPECT_EQ(pb->clip.bottom, 120);
  EXPECT_EQ(pb->scissor.GetWidth(), 10);
  EXPECT_EQ(pb->scissor.GetHeight(), 15);
  // The scissor in force before the pass comes back.
  DRect after;
  gfx.graphics.GetScissor(after);
  EXPECT_EQ(after.left, 0);
  EXPECT_EQ(after.right, 480);
  EXPECT_EQ(after.bottom, 320);
}

TEST_F(ControlPaintTest, ControlOutsideItsParentGetsAnEmptyScissor) {
  b->SetPosition(400, 10);
  Paint();
  const Probe::Painted* pb = Find("b");
  EXPECT_EQ(pb->scissor.GetWidth(), 0);
  EXPECT_GE(pb->scissor.GetHeight(), 0);
  for (const host::gl::GlCall* call : gfx.recorder.Find("glScissor")) {
    EXPECT_GE(call->Int(2), 0);
    EXPECT_GE(call->Int(3), 0);
  }
}

TEST_F(ControlPaintTest, FillAtZeroLandsOnTheWidgetsScreenPlace) {
  a->fill = true;
  gfx.graphics.BeginFrame();
  Paint();
  const host::gl::GlCall* draw = gfx.recorder.Last("glDrawElements");
  ASSERT_NE(draw, nullptr);
  const host::gl::GlArrayData* vertices = draw->Array(GL_VERTEX_ARRAY);
  ASSERT_NE(vertices, nullptr);
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (int i = 0; i < vertices->count; ++i) {
    minX = std::min(minX, static_cast<float>(vertices->Value(i, 0)));
    minY = std::min(minY, static_cast<float>(vertices->Value(i, 1)));
    maxX = std::max(maxX, static_cast<float>(vertices->Value(i, 0)));
    maxY = std::max(maxY, static_cast<float>(vertices->Value(i, 1)));
  }
  EXPECT_FLOAT_EQ(minX, 15);
  EXPECT_FLOAT_EQ(minY, 22);
  EXPECT_FLOAT_EQ(maxX, 35);
  EXPECT_FLOAT_EQ(maxY, 42);
}

TEST_F(ControlPaintTest, HiddenControlsAndMissingContextPaintNothing) {
  a->m_bVisible = false;
  Paint();
  EXPECT_EQ(Find("a"), nullptr);
  EXPECT_NE(Find("b"), nullptr);

  journal.paints.clear();
  DRect screen(0, 0, 480, 320);
  GraphicsInfo none(nullptr, 0, 0, screen);
  root.DoPaint(none);
  EXPECT_TRUE(journal.paints.empty());
}

TEST_F(ControlPaintTest, BroughtToFrontPaintsLast) {
  a->BringToFront();
  Paint();
  std::vector<std::string> order;
  for (const Probe::Painted& p : journal.paints) order.push_back(p.who);
  EXPECT_EQ(order, (std::vector<std::string>{"root", "b", "b post", "a", "a post", "root post"}));
}

TEST(ControlDefaultPaintTest, CentresTheCaptionInTheTextColour) {
  GraphicsScope gfx;
  FontScope fonts;
  Control control;
  control.m_pFont = &fonts.font;
  control.SetSize(100, 40);
  control.SetCaption("abc");
  control.m_TxtColor = VUZ::Types::Color(0, 255, 0, 255);
  DRect screen(0, 0, 480, 320);
  GraphicsInfo info(&gfx.graphics, 0, 0, screen);
  control.DoPaint(info);
  ASSERT_EQ(fonts.font.letters.size(), 3u);
  EXPECT_EQ(fonts.font.FirstX(), (100 - widgetfixtures::TextWidth("abc")) / 2);
  // y = (40 - 10) / 2 with a vertically centred anchor: the top is half a font height above it.
  EXPECT_EQ(fonts.font.FirstTop(), 15 - widgetfixtures::kFontHeight / 2);
  EXPECT_EQ(fonts.font.letters[0].colour, static_cast<int>(0xFF00FF00u));
}

}  // namespace
}  // namespace VUZ::GUI
