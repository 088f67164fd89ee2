#include <gtest/gtest.h>

#include "host/gl/SdlApi.h"

namespace host::gl {
namespace {

TEST(SdlApiTest, TheInstalledLibraryGivesEveryEntryPoint) {
  const SdlApi& sdl = Sdl();
  ASSERT_TRUE(sdl.ok()) << sdl.error;
#define HOST_SDL_CHECK(name) EXPECT_NE(sdl.name, nullptr) << "SDL_" #name;
  HOST_SDL_ENTRIES(HOST_SDL_CHECK)
#undef HOST_SDL_CHECK
  EXPECT_EQ(&Sdl(), &sdl) << "loaded once";
  // The table and the library the tests link are one and the same SDL.
  EXPECT_EQ(sdl.WasInit(SDL_INIT_VIDEO), SDL_WasInit(SDL_INIT_VIDEO));
  // In the tests SDL is in the process from the start, so the no-load look-up finds it.
  EXPECT_EQ(SdlIfLoaded(), &sdl);
}

TEST(SdlApiTest, AMissingLibraryIsAReasonNotACrash) {
  const SdlApi missing = LoadSdlApi("libskyvexer-absent-sdl.so.0");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("libskyvexer-absent-sdl.so.0"), std::string::npos) << missing.error;
  EXPECT_EQ(missing.InitSubSystem, nullptr);
}

TEST(SdlApiTest, ALibraryWithoutTheEntryPointsIsRefusedByName) {
  const SdlApi wrong = LoadSdlApi("libz.so.1");
  EXPECT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error.find("SDL_InitSubSystem"), std::string::npos) << wrong.error;
}

}  // namespace
}  // namespace host::gl
