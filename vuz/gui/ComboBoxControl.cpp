// ComboBoxControl: stepping through entries and drawing the current one.
#include "vuz/gui/ComboBoxControl.h"

#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"

namespace VUZ::GUI {

using Types::GraphicsInfo;
using Types::InputInfo;

VUZ::Metadata::ClassDesc* ComboBoxControl::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "ComboBoxControl", "Control", "ComboBoxControl", &ComboBoxControl::InstantiateClass, false);

void* ComboBoxControl::InstantiateClass() {
  // The cast to Marshal fixes which base the void* points to, so it must be cast back to that same
  // type.
  return static_cast<VUZ::Metadata::Marshal*>(new ComboBoxControl());
}

ComboBoxControl::ComboBoxControl() {
  m_Items.clear();
  m_ItemIds.clear();
  if (Desktop* desktop = Desktop::Instance()) m_pFont = desktop->m_pFonts[1];
  SetSize(10, 10);
}

ComboBoxControl::~ComboBoxControl() {
  m_Items.clear();
  m_ItemIds.clear();
}

void ComboBoxControl::AddItem(const VUZ::Types::String& item) {
  m_Items.Add(item);
  // Overwrites any count set by hand. Entries in m_ItemIds are not counted here, so with m_bUseIds
  // the application sets m_nItemCount itself.
  m_nItemCount = m_Items.Length();
}

void ComboBoxControl::OnInput(InputInfo& info) {
  // Only a release steps, so one tap moves one entry. With three entries the index runs 0, 1, 2,
  // 0.
  if (m_nItemCount < 1 || info.action != InputInfo::InputAction::IA_RELEASED) return;
  m_nCurrent += 1;
  if (m_nCurrent >= m_nItemCount) m_nCurrent = 0;
}

void ComboBoxControl::OnPaint(GraphicsInfo& info) {
  // The index and count are public fields, so the range is tested on every paint.
  if (m_nItemCount < 1 || m_nCurrent < 0 || m_nCurrent >= m_nItemCount || m_pFont == nullptr) return;
  VUZ::Legacy::Graphics* g = info.graphics;
  g->SetColor(m_TxtColor);
  if (m_bUseIds) {
    // The count is kept apart from the arrays and may exceed their length; such an entry draws
    // nothing.
    if (m_nCurrent < m_ItemIds.Length())
      m_pFont->DrawText(g, m_ItemIds[m_nCurrent], 0, 1, Types::kAnchorLeftTop);
  } else if (m_nCurrent < m_Items.Length()) {
    m_pFont->DrawString(g, m_Items[m_nCurrent], 0, 1, Types::kAnchorLeftTop, m_TxtColor.GetARGB());
  }
}

}  // namespace VUZ::GUI
