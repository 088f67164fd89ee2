// EditBox: opening the keyboard and taking its text.
#include "vuz/gui/EditBox.h"

#include <cstring>

#include "vuz/gui/Desktop.h"
#include "vuz/gui/VirtualKeyboard.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"

namespace VUZ::GUI {

using Types::GraphicsInfo;
using Types::InputInfo;

VUZ::Metadata::ClassDesc* EditBox::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "EditBox", "Control", "EditBox", &EditBox::InstantiateClass, false);

// The pointer is turned into a Marshal pointer before it becomes void*, so whoever receives it
// must cast it back to Marshal and not to EditBox.
void* EditBox::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new EditBox());
}

EditBox::EditBox() {
  SetSize(10, 10);
}

void EditBox::OnInput(InputInfo& info) {
  if (info.action != InputInfo::InputAction::IA_PRESSED) return;
  Desktop* desktop = Desktop::Instance();
  VirtualKeyboard* keyboard = desktop != nullptr ? desktop->GetKeyboard() : nullptr;
  // A press is ignored while the keyboard is up, so a second box can't take over the edit another
  // box has started.
  if (keyboard == nullptr || keyboard->IsVisible()) return;
  // The keyboard is made on first use, with this box's font.
  if (!keyboard->IsCreated()) keyboard->Create(m_pFont != nullptr ? m_pFont : desktop->m_pFonts[0]);
  keyboard->SetTipText(m_TipText);
  // The keyboard starts from the current text, and this box's own caption stays as it is until
  // OnUpdate sees Enter.
  keyboard->m_Caption = m_Caption;
  keyboard->Show(true);
  m_bEditing = true;
}

void EditBox::OnUpdate(int32_t ms) {
  Control::OnUpdate(ms);
  Desktop* desktop = Desktop::Instance();
  VirtualKeyboard* keyboard = desktop != nullptr ? desktop->GetKeyboard() : nullptr;
  // Only the box that opened the keyboard takes its text.
  if (keyboard == nullptr || !m_bEditing || !keyboard->EnterPressed()) return;
  SetCaption(keyboard->m_Caption);
  keyboard->m_Caption = "";
  m_bEditing = false;
}

void EditBox::OnPaint(GraphicsInfo& info) {
  Desktop* desktop = Desktop::Instance();
  VUZ::Legacy::Graphics* g = info.graphics;
  const int w = GetWidth();
  const int h = GetHeight();
  if (desktop != nullptr)
    desktop->Theme_DrawControlBackground(g, 0, 0, w, h, m_BkgColor, m_BkgColor, false, false, false, false);
  if (m_Caption.Length() == 0 || m_pFont == nullptr) return;
  // Only the drawn text is cut, to 255 bytes at most. strncpy writes no terminator when the source
  // fills the space, so the last byte is set by hand.
  char buffer[256];
  std::strncpy(buffer, m_Caption.toCharArray(), sizeof(buffer) - 1);
  buffer[sizeof(buffer) - 1] = '\0';
  m_pFont->StringFit(buffer, w - 16, sizeof(buffer));
  g->SetColor(m_TxtColor);
  // The text is centred vertically: a box 40 high with a font height of 20 draws at y 10.
  m_pFont->DrawString(g, buffer, 8, (h - m_pFont->GetFontHeight()) / 2, Types::kAnchorLeftTop,
                      m_TxtColor.GetARGB());
}

}  // namespace VUZ::GUI
