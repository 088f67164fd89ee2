/*
 * Draws a caption in the middle of the widget's height and answers class questions through the
 * reflection library.
 */
#include "vuz/gui/StaticText.h"

#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"

namespace VUZ::GUI {

using VUZ::Metadata::ClassDesc;
using VUZ::Metadata::ClassLib;

ClassDesc* StaticText::CD =
    ClassLib::CreateClassDesc("StaticText", "Control", "StaticText", &StaticText::InstantiateClass, false);

void* StaticText::InstantiateClass() {
  return new StaticText();
}

StaticText::StaticText() {
  SetSize(10, 10);
}

StaticText::~StaticText() = default;

bool StaticText::IsKindOf(const char* name) {
  return IsKindOf(ClassLib::GetClassDesc(name));
}

bool StaticText::IsKindOf(ClassDesc* kind) {
  // GetCD is virtual, so a derived class that overrides it is tested by its own descriptor.
  return ClassLib::IsKindOf(GetCD(), kind);
}

void StaticText::OnPaint(Types::GraphicsInfo& info) {
  if (m_pFont == nullptr) return;
  info.graphics->SetColor(m_TxtColor);
  // A height of 30 and a font height of 12 put the text at y 9.
  PaintCaptionString(info.graphics, 0, (GetHeight() - m_pFont->GetFontHeight()) / 2, Types::kAnchorLeftTop);
}

}  // namespace VUZ::GUI
