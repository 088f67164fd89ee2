// The SDL2 window with its GLES 1.1 context, under the offscreen video driver the test main
// selects. Skipped where that driver offers no GL ES context.
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <set>
#include <string>

#include "host/gl/GlDriver.h"
#include "host/gl/Screenshot.h"
#include "host/gl/Window.h"

namespace host::gl {
namespace {

// The file names of the GL driver's libraries now loaded.
std::set<std::string> DriverLibrariesLoaded() {
  std::set<std::string> loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const char* slash = std::strrchr(path, '/');
        const std::string file = slash != nullptr ? slash + 1 : path;
#define HOST_GL_DRIVER_FOUND(name) \
  if (file.find(name) != std::string::npos) static_cast<std::set<std::string>*>(data)->insert(file);
        HOST_GL_DRIVER_LIBRARIES(HOST_GL_DRIVER_FOUND)
#undef HOST_GL_DRIVER_FOUND
        return 0;
      },
      &loaded);
  return loaded;
}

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
  const std::set<std::string> driver = DriverLibrariesLoaded();
  EXPECT_FALSE(driver.empty());
  window.reset();
  EXPECT_EQ(&Api(), &NullApi());
  // SDL closed its GL library with the window: the driver stays, so that the leak checker names
  // what it kept at the end.
  EXPECT_EQ(DriverLibrariesLoaded(), driver);
}

TEST(Window, RefusesImpossibleSizes) {
  std::string error;
  EXPECT_FALSE(Window::Create({.width = 0, .height = 32}, &error));
  EXPECT_NE(error.find("invalid window size"), std::string::npos);
}

}  // namespace
}  // namespace host::gl
