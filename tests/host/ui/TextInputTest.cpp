// The host's text field: the filter (accepted characters, maximum length, deletions), Return
// closing it within the maximum, one focused field at a time, the callbacks, and the text typed
// in a window (SDL text events under the offscreen video driver) reaching the focused field.
#include <SDL.h>
#include <gtest/gtest.h>

#include "host/ui/TextInput.h"

namespace host::ui {
namespace {

TEST(TextInputTest, FiltersCharactersAndLength) {
  TextInput field({0, 0, 100, 20}, 8, 12);
  field.SetAllowedCharacters(TextInput::kAlphanumeric);
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"a", true},  {"Z", true},         {"7", true}, {"-", false},
               {" ", false}, {"\xc3\xa9", false}, {"", true}};
  for (const Case& c : cases) EXPECT_EQ(field.ShouldChange(c.text), c.ok) << c.text;
  EXPECT_EQ(field.Type("abcdefghij"), 8);
  EXPECT_EQ(field.Text(), "abcdefgh");
  EXPECT_FALSE(field.ShouldChange("x"));
  EXPECT_TRUE(field.ShouldChange(""));
  EXPECT_TRUE(field.DeleteBackward());
  EXPECT_EQ(field.Length(), 7);
  TextInput empty({0, 0, 1, 1}, 0, 12);
  EXPECT_FALSE(empty.DeleteBackward());
  EXPECT_EQ(empty.Type("any text, even spaces!"), 22);
  EXPECT_EQ(empty.Type("\t"), 0);  // control characters are not typed
}

TEST(TextInputTest, OneFieldHasTheFocusAndReturnClosesIt) {
  int returns = 0;
  int changes = 0;
  TextInput a({0, 0, 10, 10}, 4, 12);
  TextInput b({0, 0, 10, 10}, 4, 12);
  a.onReturn = [&] { ++returns; };
  a.onChange = [&] { ++changes; };
  a.BecomeFirstResponder();
  EXPECT_EQ(TextInput::Focused(), &a);
  b.BecomeFirstResponder();
  EXPECT_FALSE(a.IsFirstResponder());
  a.BecomeFirstResponder();
  a.Type("ab");
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(a.PressReturn());
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(TextInput::Focused(), nullptr);
  // A text set past the maximum by the program does not close on Return.
  a.SetText("toolong");
  a.BecomeFirstResponder();
  EXPECT_FALSE(a.PressReturn());
  EXPECT_TRUE(a.IsFirstResponder());
  TextInput::PumpWindowText();  // headless: nothing to take
  EXPECT_EQ(a.Text(), "toolong");
}

TEST(TextInputTest, ADestroyedFieldLeavesTheFocus) {
  {
    TextInput field({0, 0, 10, 10}, 4, 12);
    field.BecomeFirstResponder();
    EXPECT_TRUE(field.IsOnScreen());
  }
  EXPECT_EQ(TextInput::Focused(), nullptr);
}

}  // namespace
}  // namespace host::ui

namespace host::ui {
namespace {

TEST(TextInputWindowTest, TypedTextIsDrainedIntoTheFocusedFieldAndKeysStay) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video here: " << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  TextInput field({0, 0, 10, 10}, 5, 12);
  field.SetAllowedCharacters(TextInput::kAlphanumeric);
  field.BecomeFirstResponder();
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "ab-c", sizeof(text.text.text));
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  TextInput::PumpWindowText();
  EXPECT_EQ(field.Text(), "abc");
  // The key is left for the host's own event pump.
  SDL_Event left[4];
  EXPECT_EQ(SDL_PeepEvents(left, 4, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
  field.ResignFirstResponder();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace host::ui
