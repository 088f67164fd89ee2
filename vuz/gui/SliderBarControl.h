// SliderBarControl: a widget holding a value from 0 to 1, set by touching along it: a track across
// its middle and a square thumb, drawn through the Desktop's theme hook. A reflected class
// ("SliderBarControl"). Stands on Control and the Desktop.
#pragma once

#include "vuz/gui/Control.h"

namespace VUZ::GUI {

class SliderBarControl : public Control {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "SliderBarControl", parent "Control"
  static void* InstantiateClass();

  // Value 0.5, track 0.3 of the height, the Desktop's second default font, 100 by 40.
  SliderBarControl();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // Any event within the slider's height sets the value from its x.
  void OnInput(Types::InputInfo& info) override;
  void OnPaint(Types::GraphicsInfo& info) override;

  // Where the thumb starts (never past width - height).
  int ThumbX() const;

  float m_fValue = 0.5f;
  float m_fTrackHeight = 0.3f;
};

}  // namespace VUZ::GUI
