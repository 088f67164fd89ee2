// The window's back key from SDL's event queue to the game's screens: Escape pushed into the
// queue, drained by the event pump into the application delegate, through the view, the frame
// loop and the Desktop to the screen on show, the game's own (the program's composition root
// installed, headless on a manual clock).
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "game/shell/BuyState.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "host/audio/AudioDevice.h"
#include "host/core/PropertyList.h"
#include "host/gl/EventPump.h"
#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/platform/EAGLView.h"
#include "vuz/platform/GameAppDelegate.h"

namespace {

SDL_Event Key(SDL_Keycode key, Uint32 type = SDL_KEYDOWN) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  return e;
}

class WindowBackKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    host::audio::SetLoopbackOutput(true);
    host::ValueDictionary info;
    info.set("CFBundleDisplayName", host::Value("Skyvexer!"));
    info.set("CFBundleVersion", host::Value("1.2.0"));
    ASSERT_EQ(host::PropertyList::WriteToFile(env.bundle() + "/Info.plist", host::Value(info),
                                              host::PropertyListFormat::Xml),
              nullptr);
    GameAppDelegate::Options options;
    options.loop = &env.loop();
    options.launchWaitSeconds = 0.0;
    delegate = std::make_unique<GameAppDelegate>(std::move(options));
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(delegate.get())) << delegate->error();
    pump = std::make_unique<host::gl::EventPump>(delegate.get(), host::gl::EventPumpOptions{}, &env.loop());
    env.loop().Advance(100.0);  // a few frames of the loading screen
  }
  void TearDown() override {
    pump.reset();
    delegate.reset();
    host::audio::SetLoopbackOutput(false);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  // The game's application object, as the view's frame loop made it.
  ExampleApp* App() const { return static_cast<ExampleApp*>(game); }
  // Queues the events as the window would and lets the pump drain them.
  void Deliver(std::initializer_list<SDL_Event> events) {
    for (SDL_Event e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    pump->Pump();
  }

  runtimetest::RuntimeEnvironment env{false};
  std::unique_ptr<GameAppDelegate> delegate;
  std::unique_ptr<host::gl::EventPump> pump;
};

// Escape on the shop leaves it for the main menu's home page, as the shop's back key does, before
// the next frame; Escape on the home page opens the exit question; the key's release and repeats
// are no presses.
TEST_F(WindowBackKeyTest, EscapeInTheWindowReachesTheScreenOnShowAsItsBackKey) {
  ASSERT_NE(App(), nullptr);
  App()->ChangeState(BuyState::Instance());
  env.loop().Advance(50.0);
  ASSERT_EQ(App()->getState(), BuyState::Instance());

  Deliver({Key(SDLK_ESCAPE)});
  ASSERT_EQ(App()->getState(), MainMenuState::Instance()) << "at once, with no frame between";
  MainMenuState* menu = MainMenuState::Instance();
  EXPECT_EQ(menu->CurrentPage(), 0);
  EXPECT_EQ(menu->SubState(), 0);

  SDL_Event repeat = Key(SDLK_ESCAPE);
  repeat.key.repeat = 1;
  Deliver({Key(SDLK_ESCAPE, SDL_KEYUP), repeat});
  EXPECT_EQ(menu->SubState(), 0) << "neither the release nor a repeat is a press";

  Deliver({Key(SDLK_ESCAPE)});
  EXPECT_EQ(menu->GotoPage(), 15) << "the exit question";
  env.loop().Advance(2000.0);
  EXPECT_EQ(menu->CurrentPage(), 15);
}

}  // namespace
