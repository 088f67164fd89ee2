// The common ground of the 2D pixel tests (Graphics, sprite frames, ribbons, animated sprites):
// device class 3, a Mesa off-screen context of its 480 x 320 pixels, and a Graphics with a frame
// begun on a black screen. Header-only; stands on host GlContext and Screenshot, the legacy
// Graphics and DeviceClassScope from GraphicsTestSupport.h.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/types/Color.h"

namespace legacytest {

// Screen size of device class 3 in points, which are pixels there.
inline constexpr int kScreenWidth = 480;
inline constexpr int kScreenHeight = 320;

// The pixel at (x, y) in points from the top left of a class 3 screen; the framebuffer counts rows
// from the bottom.
inline std::array<uint8_t, 4> ScreenPixel(int x, int y) {
  return host::gl::ReadPixel(x, kScreenHeight - 1 - y);
}

// Each test starts with the context current and a frame begun; it ends the frame itself before it
// reads pixels back. The texture manager is cleared on the way out so no test leaves a dangling one.
class GraphicsPixelFixture : public testing::Test {
 protected:
  using Rgba = std::array<uint8_t, 4>;

  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = kScreenWidth, .height = kScreenHeight}, &error);
    ASSERT_TRUE(context_) << error;
    graphics_ = std::make_unique<VUZ::Legacy::Graphics>(kScreenWidth, kScreenHeight);
    VUZ::Types::Color black = VUZ::Types::Color::BLACK;
    graphics_->InitGraphics(black);
    graphics_->BeginFrame();
  }
  void TearDown() override {
    VUZ::Legacy::Graphics::SetTextureManager(nullptr);
    graphics_.reset();
    context_.reset();
  }

  static Rgba At(int x, int y) { return ScreenPixel(x, y); }
  VUZ::Legacy::Graphics& g() { return *graphics_; }

  DeviceClassScope device_{"3"};
  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<VUZ::Legacy::Graphics> graphics_;
};

}  // namespace legacytest
