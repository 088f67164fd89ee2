// Small helpers the shell's screens share: the application object, the game board's state, the
// text manager's strings, the sound manager and the menu click.
#pragma once

#include "vuz/types/String.h"

class ExampleApp;
namespace VUZ::Managers {
class SoundManager;
}

namespace shell {

ExampleApp* App();
// The application's sound manager; null without an application object.
VUZ::Managers::SoundManager* Sounds();
// The game board (leaderboards, achievements) is signed in.
bool BoardActive();
VUZ::Types::String Text(int id);
void Click();
// Asks the ad service for `placement` (`paidPlacement` in the paid application); `show` shows
// it at once.
void RequestAd(const char* placement, const char* paidPlacement, bool show);
// Screen size (480 x 320 without an application object).
int ScreenW();
int ScreenH();

}  // namespace shell
