// The SDL2 window with its GLES 1.1 context, under the offscreen video driver the test main
// selects. Skipped where that driver offers no GL ES context.
#include <gtest/gtest.h>

#include "host/gl/Screenshot.h"
#include "host/gl/Window.h"

namespace host::gl {
namespace {

TEST(Window, OpensEs11ContextDrawsSwapsAndRestoresTable) {
  std::string error;
  auto window = Window::Create({.title = "test", .width = 48, .height = 32, .swapInterval = 0}, &error);
  if (!window) GTEST_SKIP() << "no windowed GL ES here: " << error;
  EXPECT_EQ(window->version().rfind("OpenGL ES-CM 1.1", 0), 0u) << window->version();
  EXPECT_EQ(window->width(), 48);
  EXPECT_EQ(window->height(), 32);
  EXPECT_NE(window->id(), 0u);
  EXPECT_EQ(&Api(), &window->api());
  EXPECT_TRUE(window->HasExtension("GL_OES_framebuffer_object"));
  Api().glClearColor(0, 1, 0, 1);
  Api().glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(ReadPixel(47, 31), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  window->Swap();
  EXPECT_TRUE(window->MakeCurrent());
  window.reset();
  EXPECT_EQ(&Api(), &NullApi());
}

TEST(Window, RefusesImpossibleSizes) {
  std::string error;
  EXPECT_FALSE(Window::Create({.width = 0, .height = 32}, &error));
  EXPECT_NE(error.find("invalid window size"), std::string::npos);
}

}  // namespace
}  // namespace host::gl
