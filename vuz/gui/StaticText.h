// StaticText: a one-line label widget that draws its caption in its text colour, left-aligned and
// vertically centred. A reflected class ("StaticText" under "Control"); screens and dialogs create
// it directly or by class name. Stands on Control and Font.
#pragma once

#include "vuz/gui/Control.h"

namespace VUZ::GUI {

class StaticText : public Control {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "StaticText", parent "Control"
  static void* InstantiateClass();      // new StaticText()

  // No parent, size 10 by 10.
  StaticText();
  ~StaticText() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  bool IsKindOf(const char* name) override;
  bool IsKindOf(VUZ::Metadata::ClassDesc* kind) override;

  void OnPaint(Types::GraphicsInfo& info) override;
};

}  // namespace VUZ::GUI
