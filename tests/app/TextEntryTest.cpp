// The windowed program's keyboard reaching the engine's system text box: the event pump drains
// SDL's queue, and the program's connection hands typed text, Backspace and Return to the focused
// host field before the pump would turn them into back, pause or tilt.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Composition.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/gl/EventPump.h"
#include "host/gl/HostEvents.h"
#include "host/ui/TextInput.h"
#include "vuz/gui/SysInputBox.h"

namespace {

struct BackCounter : host::gl::HostEventListener {
  void OnKey(host::gl::HostKey) override { ++backs; }
  void OnLifecycle(host::gl::LifecycleEvent) override { ++lifecycle; }
  int backs = 0;
  int lifecycle = 0;
};

SDL_Event Text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
  return e;
}

SDL_Event Key(SDL_Keycode key, Uint32 type = SDL_KEYDOWN) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  return e;
}

class TextEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    app::ConnectTextEntry(pump_);
  }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  // Queues the events as the window would and lets the pump drain them.
  void Deliver(std::initializer_list<SDL_Event> events) {
    for (SDL_Event e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    pump_.Pump();
  }
  static std::string TextOf(const VUZ::GUI::SysInputBox& box) {
    const VUZ::Types::String text = box.GetText();
    return text.toCharArray() != nullptr ? text.toCharArray() : "";
  }

  host::RunLoop loop_{std::make_shared<host::ManualClock>()};
  BackCounter listener_;
  host::gl::EventPump pump_{&listener_, {}, &loop_};
};

TEST_F(TextEntryTest, TypingDeletingAndReturnReachTheFocusedBox) {
  VUZ::GUI::SysInputBox box;
  box.Init(VUZ::Types::DRect(40, 60, 200, 30), 8, 14);
  ASSERT_NE(host::ui::TextInput::Focused(), nullptr);
  int returns = 0;
  host::ui::TextInput::Focused()->onReturn = [&] { ++returns; };

  Deliver({Text("Ab1-"), Key(SDLK_BACKSPACE), Key(SDLK_BACKSPACE, SDL_KEYUP), Text("x"), Key(SDLK_p),
           Key(SDLK_LEFT)});
  EXPECT_EQ(TextOf(box), "Abx") << "'-' refused, Backspace deleted the '1'";
  EXPECT_EQ(listener_.backs, 0) << "Backspace typed into the box is not back";
  EXPECT_FALSE(pump_.paused()) << "P typed into the box does not pause";

  // A held Backspace deletes on each repeat.
  SDL_Event repeat = Key(SDLK_BACKSPACE);
  repeat.key.repeat = 1;
  Deliver({repeat});
  EXPECT_EQ(TextOf(box), "Ab");

  // Return closes the field; the box keeps its text, and keys are the game's again.
  Deliver({Key(SDLK_RETURN)});
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(host::ui::TextInput::Focused(), nullptr);
  EXPECT_EQ(listener_.backs, 0);
  Deliver({Key(SDLK_BACKSPACE), Text("zz")});
  EXPECT_EQ(TextOf(box), "Ab");
  EXPECT_EQ(listener_.backs, 1);
}

TEST_F(TextEntryTest, EscapeIsBackAndKeypadEnterClosesTheField) {
  VUZ::GUI::SysInputBox box;
  box.Init(VUZ::Types::DRect(0, 0, 100, 20), 4, 12);
  Deliver({Text("abcdef"), Key(SDLK_ESCAPE)});
  EXPECT_EQ(TextOf(box), "abcd") << "four at most";
  EXPECT_EQ(listener_.backs, 1);
  ASSERT_NE(host::ui::TextInput::Focused(), nullptr);
  Deliver({Key(SDLK_KP_ENTER)});
  EXPECT_EQ(host::ui::TextInput::Focused(), nullptr);
}

TEST_F(TextEntryTest, WithoutAFocusedFieldTheKeysAreTheGames) {
  Deliver({Key(SDLK_BACKSPACE), Key(SDLK_RETURN), Text("a")});
  EXPECT_EQ(listener_.backs, 1);
  Deliver({Key(SDLK_p)});
  EXPECT_TRUE(pump_.paused());
}

}  // namespace
