// Control: the engine's widget. A rectangle in its parent's client area that owns its child
// controls and animated sprites, carries a caption, a font and two colours, and takes part in the
// three recursive passes the Desktop drives: input (DoInput), paint (DoPaint) and tick (DoTick),
// with optional drag-scrolling of its children. Every widget, the frame-rate overlay and the
// Desktop derive from it. A reflected class ("Control"); stands on Marshal, Graphics, Font,
// TextManager and Object2D.
#pragma once

#include <cstdint>

#include "vuz/gui/GraphicsInfo.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/metadata/Marshal.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"
#include "vuz/types/Rect.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {
class Font;
class Graphics;
class Object2D;
}  // namespace VUZ::Legacy

namespace VUZ::GUI {

class Control;

// Event callback of the widgets: the control, the event and the widget's user data.
using EventCallback = void (*)(Control* control, Types::InputInfo& info, void* userData);

class Control : public VUZ::Metadata::Marshal {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Control", parent "Marshal"
  static void* InstantiateClass();      // new Control()

  // A drag must move further than this many points before it scrolls.
  static constexpr int kScrollThreshold = 5;

  // No parent, no font.
  Control();
  // Attaches to `parent` (front-most) and takes its font.
  explicit Control(Control* parent);
  // Deletes the children and sprites and leaves the parent (OnDestroy).
  ~Control() override;

  // Reflection.
  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  bool IsKindOf(const char* name) override;
  bool IsKindOf(VUZ::Metadata::ClassDesc* kind) override;
  VUZ::Types::String GetDescription() override;

  // Hooks of the passes.
  virtual void OnInput(Types::InputInfo& info);
  // Paints the first sprite and the centred caption (coordinates relative to the client origin).
  virtual void OnPaint(Types::GraphicsInfo& info);
  virtual void OnPostPaint(Types::GraphicsInfo& info);
  // Advances the sprites and smooths a drag-scroll.
  virtual void OnUpdate(int32_t ms);
  virtual void Refresh();
  virtual void OnResize(int w, int h);

  // Tree.
  // Leaves the old parent's children; with a new parent, joins its children at the end and
  // takes its font. The caller keeps a control from being a child twice.
  void SetParent(Control* parent);
  Control* GetParent() const { return m_pParent; }
  // Moves the control to the end of its parent's children, so it paints last.
  void BringToFront();
  // Deletes every child and sprite, then leaves the parent; run by the destructor.
  void OnDestroy();

  // Geometry and look.
  void SetPosition(int x, int y);
  // Right = left + w, bottom = top + h; then OnResize(w, h).
  void SetSize(int w, int h);
  int GetWidth() const { return m_Rect.GetWidth(); }
  int GetHeight() const { return m_Rect.GetHeight(); }
  // Centres the control in its parent, or in the Desktop without one.
  void Center();
  // Stores the text; the caption is no longer a text id.
  void SetCaption(const VUZ::Types::String& caption);
  void SetBkgColor(const VUZ::Types::Color& color) { m_BkgColor = color; }
  VUZ::Types::Color GetBkgColor() const { return m_BkgColor; }
  void SetTxtColor(const VUZ::Types::Color& color) { m_TxtColor = color; }
  VUZ::Types::Color GetTxtColor() const { return m_TxtColor; }
  void SetFont(VUZ::Legacy::Font* font) { m_pFont = font; }
  VUZ::Legacy::Font* GetFont() const { return m_pFont; }
  void SetVisible(bool visible) { m_bVisible = visible; }
  bool IsVisible() const { return m_bVisible; }
  void SetEnabled(bool enabled) { m_bEnabled = enabled; }
  bool IsEnabled() const { return m_bEnabled; }
  // Width of the caption (text id when above 0, else the string) in the font; 0 without a font.
  int GetCaptionWidth();
  // Draws the caption (text id when above 0, else a non-empty string) at (x, y) with the anchor,
  // in the context's current colour. Nothing without a font.
  void PaintCaptionString(VUZ::Legacy::Graphics* g, int x, int y, int anchor);

  // Scrolling of the client area.
  void EnableScrolling(bool horizontal, bool vertical);
  void ResetScroll();
  void GetScrollPosition(int& x, int& y) const;
  // Extent of the visible children's bounding box (with the client origin); 0 on an axis where it
  // fits inside the control, and 0, 0 when scrolling is off.
  void ComputeScrollingArea(int& w, int& h);
  // Tracks a drag for scrolling; marks the release of a drag-scroll handled.
  void OnScroll(Types::InputInfo& info);

  // The passes.
  void DoInput(Types::InputInfo& info);
  void DoPaint(Types::GraphicsInfo& info);
  void DoTick(int32_t ms);

  // Fields, in the engine's style: plain and public.
  Control* m_pParent = nullptr;
  bool m_bScrollH = false;
  bool m_bScrollV = false;
  int32_t m_nScrollX = 0;  // 0 or negative
  int32_t m_nScrollY = 0;
  int32_t m_nScrollStartX = 0;
  int32_t m_nScrollStartY = 0;
  int32_t m_nScrollAreaW = 0;
  int32_t m_nScrollAreaH = 0;
  int32_t m_nScrollTargetX = 0;
  int32_t m_nScrollTargetY = 0;
  bool m_bTouched = false;  // a touch pressed or moved on the control and has not been released
  // The touches that pressed or moved on the control since their release: a release reaches the
  // control only for one of them, whatever the other fingers do (a touch without identity is one).
  static constexpr int kTouchMemory = 8;
  void* m_TouchesSeen[kTouchMemory] = {};
  int32_t m_nTouchesSeen = 0;
  VUZ::Types::Color m_BkgColor = VUZ::Types::Color::TRANSPARENCY;
  VUZ::Types::Color m_TxtColor = VUZ::Types::Color::WHITE;
  bool m_bScrolling = false;
  VUZ::Types::DRect m_Rect{0, 0, 16, 16};
  VUZ::Types::Array<Control*> m_Children;  // owned; last is front-most
  VUZ::Types::String m_Caption;
  int32_t m_nCaptionId = -1;                            // text id, used when above 0
  VUZ::Types::Array<VUZ::Legacy::Object2D*> m_Sprites;  // owned
  VUZ::Legacy::Font* m_pFont = nullptr;                 // not owned
  bool m_bVisible = true;
  bool m_bEnabled = true;
};

}  // namespace VUZ::GUI
