// ComboBoxControl: a widget that shows one entry of a list (strings, or text ids of the text
// manager) and steps to the next entry on every release, wrapping round. The application fills
// the entries and their count. A reflected class ("ComboBoxControl"). Stands on Control, Font and
// the Desktop's second default font.
#pragma once

#include <cstdint>

#include "vuz/gui/Control.h"

namespace VUZ::GUI {

class ComboBoxControl : public Control {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "ComboBoxControl", parent "Control"
  static void* InstantiateClass();

  // Empty, the Desktop's second default font, 10 by 10.
  ComboBoxControl();
  ~ComboBoxControl() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnInput(Types::InputInfo& info) override;
  void OnPaint(Types::GraphicsInfo& info) override;

  // Appends a string entry (a convenience over filling the arrays directly).
  void AddItem(const VUZ::Types::String& item);
  int GetCurrent() const { return m_nCurrent; }

  VUZ::Types::Array<VUZ::Types::String> m_Items;
  VUZ::Types::Array<int> m_ItemIds;
  bool m_bUseIds = false;
  int32_t m_nItemCount = 0;
  int32_t m_nCurrent = 0;
};

}  // namespace VUZ::GUI
