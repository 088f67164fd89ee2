/*
 * Builds the text menus and value spinners of the shell and turns touches on them into callbacks.
 * A MenuList owns its MenuItems, stacks them in rows and shows a window of them that its arrows
 * scroll; an item sizes its plate from its label, so the area that takes a tap follows the text. A
 * press lights an item and lays a three-point wire over it in touch slot 0 of the game object,
 * which the items share; the release runs the callback only for the finger that holds the
 * selection. Spinners stand apart from lists and step a number or flip a yes/no. Lists and items
 * read plate sizes from the background bank and fall back to fixed numbers while it is not loaded.
 */
#include "game/shell/MenuWidgets.h"

#include <cmath>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/shell/ShellCommon.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/math/Rand.h"

namespace {

using VUZ::Managers::InputActions;
constexpr float kPi = 3.14159265358979f;
constexpr int kAnchorCentre = 3;
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);

VUZ::Types::String TextOf(int id) {
  VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
  return texts != nullptr ? texts->GetVUZString(id) : VUZ::Types::String();
}

// Null until the bank has loaded, which is what sends the callers to their fallbacks. The game
// object itself is not tested and must exist by now.
VUZ::Legacy::Rarazuv* BgBank() {
  ExampleGame* game = ExampleGame::Instance();
  return game->bgBank != nullptr && game->bgBank->IsLoaded() ? game->bgBank : nullptr;
}

// An item laid out on the fallback keeps that size until SetPos or UpdateTextId runs its layout
// again.
int FrameWidth(int frame, int fallback) {
  VUZ::Legacy::Rarazuv* bank = BgBank();
  return bank != nullptr && frame < bank->GetFrameCount() ? bank->GetFrameWidth(frame) : fallback;
}

int FrameHeight(int frame, int fallback) {
  VUZ::Legacy::Rarazuv* bank = BgBank();
  return bank != nullptr && frame < bank->GetFrameCount() ? bank->GetFrameHeight(frame) : fallback;
}

// Without a font the width is 0, and a plate laid out from it shrinks to nothing.
int TextWidth(VUZ::Legacy::Font* font, int id) {
  return font != nullptr ? font->GetStringWidth(id) : 0;
}

VUZ::Legacy::Font* SmallFont() {
  GameApp* app = GameApp::Instance();
  return app != nullptr ? app->smallFont : nullptr;
}

// A touch that begins as a double tap presses as a plain one does: its release needs the press.
bool Pressing(int action) {
  return action == InputActions::IA_PRESSED || action == InputActions::IA_MOVED ||
         action == InputActions::IA_DOUBLE_TAP;
}

}  // namespace

// --- MenuItem ---------------------------------------------------------------------------------------

void MenuItem::InitItem(MenuList* owner, int id, int px, int py, bool small) {
  // The list, the id and the font choice must be set before SetPos, since the layout it runs reads
  // all three.
  list = owner;
  textId = id;
  smallFont = small;
  selected = false;
  grayedOut = false;
  SetPos(px, py);
}

void MenuItem::SetPos(int px, int py) {
  x = px;
  y = py;
  // This left edge is provisional: layout, called below, replaces it with one taken from the
  // label's width. The top edge is set only here, so it stays right when UpdateTextId changes just
  // the text.
  left = x - static_cast<int>(list->scale * list->width / 2.0f);
  top = y - static_cast<int>(list->scale * list->itemHeight / 2.0f);
  layout();
}

void MenuItem::UpdateTextId(int id) {
  textId = id;
  layout();
}

// The plate (frame 8) stretches so that the label fits: its inner part is the plate less 70 px.
void MenuItem::layout() {
  // The text is fetched once and kept, so painting needs no lookup.
  text = TextOf(textId);
  const int textWidth = TextWidth(smallFont ? SmallFont() : list->font, textId);
  const int plateWidth = FrameWidth(8, 170);
  // With a plate of 170 px the inner part is 100, so a label of 200 px gives 200 / 100 * 0.9 =
  // 1.8. At list scale 1 the item is then 170 * 1.8 = 306 px wide and starts 153 px left of x.
  scaleX = static_cast<float>(textWidth) / static_cast<float>(plateWidth - 70) * 0.9f;
  width = static_cast<int>(list->scale * static_cast<float>(plateWidth) * scaleX);
  left = x - width / 2;
}

// Items in the small font never hit, which makes them plain captions. The left, right and top
// edges count as inside and the bottom one does not, so rows that touch do not share a pixel line
// there.
bool MenuItem::Hits(int px, int py) const {
  return !smallFont && left <= px && px <= left + width && top <= py &&
         static_cast<float>(py) < static_cast<float>(top) + list->scale * list->itemHeight;
}

// More than a test: a hit also writes the wire into touch slot 0. Callers that must leave the wire
// alone use Hits instead.
bool MenuItem::isSelected(int px, int py) {
  if (!Hits(px, py)) return false;
  ExampleGame* game = ExampleGame::Instance();
  VUZ::Types::Array<VUZ::Math::Vector2>& path = game->touchPaths[0];
  int& count = game->touchSlot[0].count;
  // A new wire is laid when there is none or when the present one starts at another row's top.
  // While the finger stays on the same item only the middle point follows it, in the branch below.
  if (count == 0 || (count == 3 && path.Length() > 0 && path[0].y != static_cast<float>(top))) {
    if (path.Length() < 3) path.SetLength(ExampleGame::PATH_POINTS);
    // The wire runs from the item's top left corner through the finger to its bottom right corner.
    // DropWire later knows the item's own wire by that first point.
    path[0] = VUZ::Math::Vector2(static_cast<float>(left), static_cast<float>(top));
    path[1] = VUZ::Math::Vector2(static_cast<float>(px), static_cast<float>(py));
    path[2] = VUZ::Math::Vector2(static_cast<float>(left + width),
                                 static_cast<float>(top) + list->scale * list->itemHeight);
    count = 3;
  } else {
    path[1] = VUZ::Math::Vector2(static_cast<float>(px), static_cast<float>(py));
  }
  return true;
}

void MenuItem::DropWire(int px, int py) {
  ExampleGame* game = ExampleGame::Instance();
  const VUZ::Types::Array<VUZ::Math::Vector2>& path = game->touchPaths[0];
  int& count = game->touchSlot[0].count;
  // Only a wire of three points that starts at this item's corner is this item's; a trail of
  // another shape, or another item's wire, is left as it is.
  if (count != 3 || path.Length() < 3 || path[0].x != static_cast<float>(left) ||
      path[0].y != static_cast<float>(top))
    return;
  // A wire the menu drew on to the finger off the item (the home page's perch pulls it there) is
  // the finger's, not the item's light: it stays.
  if (path[1].x == static_cast<float>(px) && path[1].y == static_cast<float>(py)) return;
  count = 0;
}

void MenuItem::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  float a = angle;
  // The item with text 170 picks the sign of its lean anew on each paint, so it rattles between
  // two tilts.
  if (textId == 170 && VUZ::Math::Rand::GENERIC.getRand(2) != 0) a = -angle;
  g->PushTransform(static_cast<float>(x), static_cast<float>(y), list->scale, list->scale, a);
  if (VUZ::Legacy::Rarazuv* bank = BgBank()) {
    // The stretch applies to the plate alone. It is popped before the icon and the label are
    // drawn, which would otherwise be widened along with it; the outer transform stays until the
    // end.
    g->PushScale(scaleX, 1.0f);
    if (textId == 170) {
      bank->PaintFrame(g, 9, 0, 0, 0, static_cast<int>(0xFF72F50Fu));
    } else if (grayedOut) {
      bank->PaintFrame(g, selected ? 9 : 8, 0, 0, 0, static_cast<int>(selected ? 0xFF4365D9u : 0xFF5375D9u));
    } else {
      bank->PaintFrame(g, selected ? 9 : 8, 0, 0, 0);
    }
    g->PopTransform();
    // Icons are placed from the label's left end: for a label 200 px wide the first pair of texts
    // puts its icon at -110, the second at -82.
    const int sw = TextWidth(list->font, textId);
    if (textId == 233 || textId == 238) {
      bank->PaintFrame(g, shell::BoardActive() ? 25 : 35, -sw / 2 - 10, 0, 0);
    } else if (textId == 163 || textId == 164) {
      bank->PaintFrame(g, 45, -sw / 2 + 18, -2, 0);
    }
  }
  VUZ::Legacy::Font* font = smallFont ? SmallFont() : list->font;
  if (font != nullptr) {
    const int colour = smallFont || !grayedOut ? kWhite : static_cast<int>(0xFFAAAAAAu);
    font->DrawStringS(g, text, 0, 0, kAnchorCentre, list->scale, colour);
  }
  g->PopTransform();
}

// --- MenuList ---------------------------------------------------------------------------------------

MenuList::MenuList(Callback cb, VUZ::Legacy::Font* f, int visible, float px, float py, float s) {
  InitMenu(px, py, 300.0f, f, -1, visible, s);
  callback = cb;
}

MenuList::~MenuList() {
  UnloadAll();
}

void MenuList::InitMenu(float px, float py, float w, VUZ::Legacy::Font* f, int titleTextId, int visible,
                        float s) {
  // The list's x is the centre of its rows, and y is the centre line of the first row.
  x = static_cast<int>(px);
  y = static_cast<int>(py);
  width = w;
  font = f;
  visibleCount = visible;
  scale = s;
  firstVisible = 0;
  selectedIndex = -1;
  // Kept unscaled; users that need screen pixels multiply by the scale. With the fallback it is 40
  // + 10 = 50.
  itemHeight = static_cast<float>(FrameHeight(6, 40) + 10);
  title = titleTextId < 0 ? VUZ::Types::String() : TextOf(titleTextId);
  // This forgets the items without deleting them, so a list that has items needs UnloadAll first.
  items.SetLength(0);
}

// Row n counts from the top of the visible window, not from the first item. With y 100, item
// height 50 and scale 1, row 2 is at 200.
int MenuList::rowY(int n) const {
  return static_cast<int>(static_cast<float>(y) + static_cast<float>(n) * itemHeight * scale);
}

void MenuList::AddItem(int id, bool small) {
  const int n = items.Length();
  auto* item = new MenuItem();
  item->InitItem(this, id, x, rowY(n), small);
  // Neighbours lean opposite ways, by between pi/50 and pi/40.
  float a = 0.0f;
  // Draws again until the lean is large enough to see: a factor under 0.8 in size gives less than
  // pi/50, so about one draw in five is kept. Even indexes lean to the positive side, odd ones to
  // the negative.
  do {
    const float f = n % 2 == 0 ? VUZ::Math::Rand::GENERIC.Gen(0.0f, 0.999999f)
                               : VUZ::Math::Rand::GENERIC.Gen(-1.0f, -0.000001f);
    a = f * kPi / 40.0f;
  } while (std::fabs(a) < kPi / 50.0f);
  item->angle = a;
  // The list owns the item from here on; UnloadAll deletes it.
  items.Push(item);
}

void MenuList::UnloadAll() {
  for (int i = 0; i < items.Length(); ++i) delete items[i];
  items.SetLength(0);
}

void MenuList::ClearSelection() {
  for (int i = 0; i < items.Length(); ++i) items[i]->selected = false;
  hold.Reset();
}

// A band one item height tall that ends at the first row's centre line. It overlaps the upper half
// of that row, which is why OnInput gives items precedence over arrows.
bool MenuList::onUpArrow(int px, int py) const {
  const float half = width / 2.0f;
  const float top = static_cast<float>(y);
  const float fy = static_cast<float>(py);
  return static_cast<float>(px) >= static_cast<float>(x) - half &&
         static_cast<float>(px) <= static_cast<float>(x) + half && fy >= top - itemHeight && fy <= top;
}

bool MenuList::onDownArrow(int px, int py) const {
  const float half = width / 2.0f;
  const float top = static_cast<float>(y);
  const float fy = static_cast<float>(py);
  // With y 100, item height 50 and three visible rows the band runs from 200 to 250, so it begins
  // at the last row's centre line.
  return static_cast<float>(px) >= static_cast<float>(x) - half &&
         static_cast<float>(px) <= static_cast<float>(x) + half &&
         fy >= top + static_cast<float>(visibleCount - 1) * itemHeight &&
         fy <= top + static_cast<float>(visibleCount) * itemHeight;
}

void MenuList::OnInput(VUZ::GUI::Types::InputInfo& info) {
  // The selection is one key (which item it lights follows its finger), each arrow another: a
  // finger's touches change none that another finger holds.
  const bool selectionFree = !hold.IsHeldByAnother(info.touch);
  if (Pressing(info.action)) {
    bool any = false;
    if (selectionFree) {
      // Noted before the loop, which overwrites selectedIndex; it names the item whose wire may
      // have to go.
      const int before = hold.IsHeld() ? selectedIndex : -1;
      for (int i = 0; i < items.Length(); ++i) {
        items[i]->selected = items[i]->isSelected(info.x, info.y);
        if (items[i]->selected) {
          selectedIndex = i;
          any = true;
        }
      }
      if (any) {
        hold.Take(info.touch);
      } else {
        hold.Reset();
        // Slid off every item: the wire laid on the item it held goes with its light.
        if (before >= 0 && before < items.Length()) items[before]->DropWire(info.x, info.y);
      }
    } else {
      // Another finger holds the selection, so this one only asks whether it is over an item. Hits
      // changes neither the lights nor the wire, as isSelected would.
      for (int i = 0; i < items.Length() && !any; ++i) any = items[i]->Hits(info.x, info.y);
    }
    // An arrow is held where no item lies.
    upHold.Feed(info, !any && onUpArrow(info.x, info.y));
    downHold.Feed(info, !any && onDownArrow(info.x, info.y));
    return;
  }
  if (info.action != InputActions::IA_RELEASED) return;
  int hit = -1;
  for (int i = firstVisible; i < firstVisible + visibleCount && i < items.Length() && hit < 0; ++i)
    hit = items[i]->Hits(info.x, info.y) ? i : -1;
  // A release on an item is the item's: no arrow acts for it.
  const bool up = upHold.Feed(info, hit < 0 && onUpArrow(info.x, info.y));
  // Both arrows are fed even when an item was hit, so that the release reaches the finger they may
  // be holding.
  const bool down = downHold.Feed(info, hit < 0 && onDownArrow(info.x, info.y));
  if (selectionFree) {
    // Only the finger that selected the item on this screen makes it act.
    const bool holder = hold.IsHeldBy(info.touch);
    // The order matters: the holder is read before the reset, and the item's light is read into
    // acts before the loop below puts all lights out.
    hold.Reset();
    const bool acts = hit >= 0 && holder && items[hit]->selected;
    for (int i = 0; i < items.Length(); ++i) items[i]->selected = false;
    // Called for its side effect, which leaves the wire on the released item; the result is not
    // needed.
    if (hit >= 0) items[hit]->isSelected(info.x, info.y);
    if (acts) {
      selectedIndex = hit;
      // The callback may change the menu: nothing of the list is touched after it.
      if (callback != nullptr) callback(items[hit]->textId, items[hit]->grayedOut, info.touch);
      return;
    }
  }
  bool scrolled = false;
  // One release scrolls by one row. With six items and four visible, firstVisible runs from 0 to
  // 2; a list no longer than its window does not scroll.
  if (up && firstVisible > 0) {
    --firstVisible;
    scrolled = true;
  } else if (down && firstVisible < items.Length() - visibleCount) {
    ++firstVisible;
    scrolled = true;
  }
  if (!scrolled) return;
  // Items carry their own screen position, so the ones now in the window must be moved to its
  // rows, or taps and painting would still use the old places.
  for (int i = firstVisible; i < firstVisible + visibleCount && i < items.Length(); ++i)
    items[i]->SetPos(x, rowY(i - firstVisible));
}

void MenuList::Paint(VUZ::Legacy::Graphics* g) {
  // A selection let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  if (!hold.IsHeld()) {
    for (int i = 0; i < items.Length(); ++i) items[i]->selected = false;
  }
  for (int i = firstVisible; i < firstVisible + visibleCount && i < items.Length(); ++i) items[i]->Paint(g);
  if (font == nullptr || g == nullptr) return;
  if (HasUpArrow()) font->DrawString(g, "/\\", x, y - static_cast<int>(itemHeight), kAnchorCentre, kWhite);
  if (HasDownArrow())
    font->DrawString(g, "\\/", x, y + static_cast<int>(itemHeight * static_cast<float>(visibleCount)),
                     kAnchorCentre, kWhite);
}

// --- Spinner ----------------------------------------------------------------------------------------

Spinner::Spinner(int id, int px, int py, bool v) {
  InitItem(id, px, py);
  isBool = true;
  boolValue = v;
  // A yes/no is read through boolValue; GetValue turns it into 1 or 0 and does not look at this
  // number.
  value = v ? 1.0f : -1.0f;
  min = -1.0f;
  max = 1.0f;
  step = 1.0f;
}

// The limits are tested before a step, not after, so the value stops exactly on lo and hi only if
// v lies a whole number of steps from both: 0 to 1 by 0.25 from 0.5 does, after two taps either
// way.
Spinner::Spinner(int id, int px, int py, float lo, float hi, float v, float st) {
  InitItem(id, px, py);
  isBool = false;
  min = lo;
  max = hi;
  value = v;
  step = st;
}

void Spinner::InitItem(int id, int px, int py) {
  textId = id;
  x = px;
  y = py;
  GameApp* app = GameApp::Instance();
  font = app != nullptr ? app->largeFont : nullptr;
  height = font != nullptr ? 3 * font->GetFontHeight() : 0;
  width = 120;
  label = TextOf(id);
}

float Spinner::GetValue() const {
  if (isBool) return boolValue ? 1.0f : 0.0f;
  return value;
}

// The box is 40 px square at the left end. With a width of 120 it spans x - 60 to x - 20, the
// right one x + 20 to x + 60, and the 40 px between them do nothing.
bool Spinner::isLSelected(int px, int py) const {
  return x - width / 2 <= px && px <= x - width / 2 + 40 && y <= py && py <= y + 40;
}

bool Spinner::isRSelected(int px, int py) const {
  return x + width / 2 - 40 <= px && px <= x + width / 2 && y <= py && py <= y + 40;
}

void Spinner::OnInput(VUZ::GUI::Types::InputInfo& info) {
  // Both holds see the touch before the check for a release, because the press is what ties a
  // finger to an arrow.
  const bool left = leftHold.Feed(info, isLSelected(info.x, info.y));
  const bool right = rightHold.Feed(info, isRSelected(info.x, info.y));
  if (info.action != InputActions::IA_RELEASED) return;
  if (left) {
    // Either arrow flips a yes/no. A numeric spinner flips the flag too, but GetValue and
    // ValueText do not read it there.
    boolValue = !boolValue;
    if (value > min) {
      value -= step;
      if (callback != nullptr) callback(this, textId);
    }
    if (isBool && callback != nullptr) callback(this, textId);
  }
  if (right) {
    boolValue = !boolValue;
    if (value < max) {
      value += step;
      if (callback != nullptr) callback(this, textId);
    }
    if (isBool && callback != nullptr) callback(this, textId);
  }
}

VUZ::Types::String Spinner::ValueText() const {
  VUZ::Types::String s;
  if (isBool) {
    s.Printf("%s", boolValue ? "Yes" : "No");
  } else {
    s.Printf("%0.2f", static_cast<double>(value));
  }
  return s;
}

// Draws nothing without the small font. The two arrow signs stand at x - 40 and x + 40, 20 px
// below y, which are the centres of the tap boxes.
void Spinner::Paint(VUZ::Legacy::Graphics* g) {
  VUZ::Legacy::Font* font2 = SmallFont();
  if (g == nullptr || font2 == nullptr) return;
  font2->DrawString(g, label, x, y, 0x21, kWhite);
  font2->DrawString(g, "<", x - width / 2 + 20, y + 20, kAnchorCentre, kWhite);
  font2->DrawString(g, ">", x + width / 2 - 20, y + 20, kAnchorCentre, kWhite);
  font2->DrawString(g, ValueText(), x, y + 20, kAnchorCentre, kWhite);
}
