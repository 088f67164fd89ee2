// FPSControl: the frame-rate read-out that the frame loop adds to the top right corner of the
// Desktop. It paints "FPS:<rate>" (with the 3D renderer's triangle count when the Desktop has a
// 3D component) in translucent white with the Desktop's font, and nothing without a font.
// Created and owned by GameLoop; stands on Control, FramesPerSecond, Font and Graphics.
#pragma once

#include "vuz/gui/Control.h"

namespace VUZ::Common {

class FramesPerSecond;

class FPSControl : public VUZ::GUI::Control {
 public:
  // Joins `parent` (taking its font), keeps `meter` (not owned), 80 x 80 at (430, 2).
  FPSControl(VUZ::GUI::Control* parent, FramesPerSecond* meter);
  ~FPSControl() override;

  void OnPaint(VUZ::GUI::Types::GraphicsInfo& info) override;

  // The text the control shows now.
  VUZ::Types::String GetText() const;

  FramesPerSecond* m_pMeter = nullptr;
};

}  // namespace VUZ::Common
