// The widgets of the menu pages, the pause menu and the tuning screens: MenuItem (a tappable
// label on a stretched plate of the skin's background bank), MenuList (a vertical list of items
// that reports a tap to one callback, with scroll arrows when it holds more than it shows) and
// Spinner (a labelled value with a left and a right arrow). Their owners create them, hand them
// input and paint them. Labels come from the text manager, plates from the game's bgBank; the
// hit test of an item lays the menu wire into the game's first drag path. An item, an arrow of a
// list or of a spinner acts on a release only when the finger that lifts is the one that lit it
// on this screen, and another finger's touches leave what one finger holds alone
// (VUZ::GUI::HeldKey).
#pragma once

#include "vuz/gui/HeldKey.h"
#include "vuz/types/Array.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {
class Font;
class Graphics;
}  // namespace VUZ::Legacy
namespace VUZ::GUI::Types {
class InputInfo;
}

class MenuList;

class MenuItem {
 public:
  void InitItem(MenuList* owner, int id, int px, int py, bool small);
  void UpdateTextId(int id);
  void SetPos(int px, int py);
  void SetAngle(float a) { angle = a; }
  bool IsGrayedOut() const { return grayedOut; }
  int GetTextId() const { return textId; }
  // The hit test: a caption never hits; a hit lays the menu wire.
  bool isSelected(int px, int py);
  // The hit test alone.
  bool Hits(int px, int py) const;
  // The menu wire laid on this item goes (its finger slid off it to (px, py)), unless it was drawn
  // on to that point.
  void DropWire(int px, int py);
  void Paint(VUZ::Legacy::Graphics* g);

  bool selected = false;
  bool grayedOut = false;
  int x = 0;
  int y = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int textId = -1;
  VUZ::Types::String text;
  bool smallFont = false;
  float angle = 0.0f;
  float scaleX = 1.0f;
  MenuList* list = nullptr;

 private:
  void layout();
};

class MenuList {
 public:
  using Callback = void (*)(int textId, bool grayedOut, void* data);

  MenuList(Callback cb, VUZ::Legacy::Font* f, int visible, float px, float py, float s);
  ~MenuList();
  MenuList(const MenuList&) = delete;
  MenuList& operator=(const MenuList&) = delete;

  void InitMenu(float px, float py, float w, VUZ::Legacy::Font* f, int titleTextId, int visible, float s);
  void AddItem(int id, bool small);
  void UnloadAll();
  // No item is selected any more, and no finger holds one.
  void ClearSelection();
  void UpdateMenuItemText(int index, int id) { items[index]->UpdateTextId(id); }
  int GetMenuItemsSize() const { return items.Length(); }
  MenuItem* GetMenuItem(int index) { return items[index]; }
  // A press or move selects the items under it (and the list remembers the finger); a release on
  // an item calls the callback when the same finger selected that item; a release on an arrow
  // scrolls when the same finger went down on or slid onto that arrow. While one finger holds the
  // selection or an arrow, another finger's touches change neither; the finger holding the
  // selection lets it go (with its wire) when it slides off every item.
  void OnInput(VUZ::GUI::Types::InputInfo& info);
  // Another finger than `finger` holds an item or an arrow of the list.
  bool HeldByAnother(void* finger) const {
    return hold.IsHeldByAnother(finger) || upHold.IsHeldByAnother(finger) || downHold.IsHeldByAnother(finger);
  }
  void Paint(VUZ::Legacy::Graphics* g);
  // Whether the arrows show: items above or below the window.
  bool HasUpArrow() const { return firstVisible > 0; }
  bool HasDownArrow() const { return firstVisible + visibleCount < items.Length(); }

  float width = 300.0f;
  float itemHeight = 10.0f;
  VUZ::Legacy::Font* font = nullptr;
  float scale = 1.0f;
  int visibleCount = 0;
  int firstVisible = 0;
  int selectedIndex = -1;
  Callback callback = nullptr;
  VUZ::Types::Array<MenuItem*> items;
  int x = 0;
  int y = 0;
  VUZ::Types::String title;

 private:
  int rowY(int n) const;
  bool onUpArrow(int px, int py) const;
  bool onDownArrow(int px, int py) const;

  VUZ::GUI::HeldKey hold;  // the finger of the selection
  VUZ::GUI::HeldKey upHold;
  VUZ::GUI::HeldKey downHold;
};

class Spinner {
 public:
  using Callback = void (*)(Spinner* spinner, int textId);

  Spinner(int id, int px, int py, bool v);
  Spinner(int id, int px, int py, float lo, float hi, float v, float st);

  float GetValue() const;
  void SetValue(float v) {
    value = v;
    boolValue = v != 0.0f;
  }
  bool isLSelected(int px, int py) const;
  bool isRSelected(int px, int py) const;
  // An arrow acts on a release when the same finger went down on it or slid onto it.
  void OnInput(VUZ::GUI::Types::InputInfo& info);
  void Paint(VUZ::Legacy::Graphics* g);
  int GetTextId() const { return textId; }
  // The value as drawn: "Yes"/"No" or "%0.2f".
  VUZ::Types::String ValueText() const;

  Callback callback = nullptr;
  VUZ::Legacy::Font* font = nullptr;
  int x = 0;
  int y = 0;
  int height = 0;
  int width = 120;
  int textId = -1;
  float step = 1.0f;
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  bool isBool = false;
  bool boolValue = false;
  VUZ::Types::String label;

 private:
  void InitItem(int id, int px, int py);

  VUZ::GUI::HeldKey leftHold;
  VUZ::GUI::HeldKey rightHold;
};
