// Page: a full-width screen of the widget toolkit: a title bar at the top, an optional back button
// at the bottom, and between them a scrolling container with the page's content, fading edges and
// a scroll bar when the content is taller than the space. The Desktop shows one page at a time
// (SetCurrentPage): the new one slides in from the top while the old one slides out to the left,
// both ticked and painted as roots of their own over the widget tree. A reflected class ("Page").
// Stands on Control, Font, Image, the texture manager and the Desktop.
#pragma once

#include <cstdint>

#include "vuz/gui/Control.h"

namespace VUZ::Legacy {
class Image;
}

namespace VUZ::GUI {

class Page : public Control {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Page", parent "Control"
  static void* InstantiateClass();
  static int32_t s_idTextureScrollIphone;  // texture-manager image of the scroll bar, -1 none
  static constexpr int kStripWidth = 256;

  // Desktop-wide, 30 high, centred; title from the caption.
  Page();
  ~Page() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnInput(Types::InputInfo& info) override;
  void OnPaint(Types::GraphicsInfo& info) override;
  void OnPostPaint(Types::GraphicsInfo& info) override;
  void OnUpdate(int32_t ms) override;
  virtual void OnPaintBackground(Types::GraphicsInfo& info);
  virtual void OnActivate(Types::InputInfo&) {}
  virtual void SetPreviousButton(bool show, int textId);

  void SetClientSize(int w, int h);
  void SetClientSize();
  void UpdateClientContainer();
  void StartShow();
  void StartHide();
  bool MustScroll();
  int GenericItemHeight() const;
  int FadeStripHeight() const { return static_cast<int>(static_cast<float>(GenericItemHeight()) * 0.16f); }
  // The back button's rectangle in page coordinates.
  VUZ::Types::DRect BackButtonRect();

  void PaintTitleOrButton(Types::GraphicsInfo& info, VUZ::Types::DRect& rect, int textId, bool title);
  void PaintTitleOrButton(Types::GraphicsInfo& info, VUZ::Types::DRect& rect, const VUZ::Types::String& text,
                          bool title);
  void PaintTitleOrButton(Types::GraphicsInfo& info, VUZ::Types::DRect& rect, int textId,
                          const VUZ::Types::String& text, bool title);
  void CreateFadeBars(VUZ::Legacy::Graphics* g);
  void PaintFadeBars(VUZ::Legacy::Graphics* g);
  void PaintScrollDots(VUZ::Legacy::Graphics* g);
  void DeleteFadeBars();

  bool IsShowing() const { return m_bShowing; }
  bool IsHiding() const { return m_bHiding; }
  Control* GetContainer() const { return m_pContainer; }

  Page* m_pBackPage = nullptr;
  Control* m_pContainer = nullptr;  // a child of the page
  Control* m_pClient = nullptr;
  int32_t m_nBackIndex = -1;
  bool m_bBackPressed = false;
  bool m_bHasBack = false;
  VUZ::Types::String m_BackCaption;
  int32_t m_nBackCaptionId = -1;
  VUZ::Types::Color m_FrameColor = VUZ::Types::Color::TRANSPARENCY;
  VUZ::Types::Array<VUZ::Legacy::Image*> m_TopBars;
  VUZ::Types::Array<VUZ::Legacy::Image*> m_BottomBars;
  int32_t m_nSlideX = 0;
  int32_t m_nSlideY = 0;
  int32_t m_nSlideLeft = 0;
  int32_t m_nSlideTime = 260;
  bool m_bShowing = false;
  bool m_bHiding = false;
};

}  // namespace VUZ::GUI
