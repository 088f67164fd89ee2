// Small helpers the shell's screens share: the application object, the game board's state, the
// text manager's strings, the menu click and the back request of the back key.
#pragma once

#include "vuz/types/String.h"

class ExampleApp;

namespace shell {

ExampleApp* App();
// The game board (leaderboards, achievements) is signed in.
bool BoardActive();
VUZ::Types::String Text(int id);
void Click();
// The back key's request: set by the application when the back key is pressed, read and
// cleared by the screen that takes it.
extern bool backRequested;
// Screen size (480 x 320 without an application object).
int ScreenW();
int ScreenH();

}  // namespace shell
