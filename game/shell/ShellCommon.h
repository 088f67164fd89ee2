// Small helpers the shell's screens share: the application object, the game board's state, the
// text manager's strings, the sound manager, the menu click and the full-screen picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vuz/types/String.h"

class ExampleApp;
namespace VUZ::Managers {
class SoundManager;
}
namespace VUZ::Legacy {
class Graphics;
class Image;
}  // namespace VUZ::Legacy

namespace shell {

ExampleApp* App();
// The application's sound manager; null without an application object.
VUZ::Managers::SoundManager* Sounds();
// The game board (leaderboards, achievements) is signed in.
bool BoardActive();
VUZ::Types::String Text(int id);
// Text `id` of the text packs with "$1" replaced by `first` and "$2" by `second`.
std::string TextWithNumbers(int id, int64_t first, int64_t second);
void Click();
// Asks the ad service for `placement` (`paidPlacement` in the paid application); `show` shows
// it at once. `notShown`, when given, is called once if its content will not show (no
// connection, the service unreachable or with nothing to show).
void RequestAd(const char* placement, const char* paidPlacement, bool show,
               std::function<void()> notShown = nullptr);
// Screen size (480 x 320 without an application object).
int ScreenW();
int ScreenH();
// Draws a picture meant to fill the screen (the loading picture) centred on it: at its own size
// when it covers the whole screen, as it does on the screens of 480 and 512 points; scaled up
// otherwise, keeping its proportions, just enough to cover it, so that a screen wider than the
// picture (568 or 533 points) shows no black bands at its sides.
void DrawScreenPicture(VUZ::Legacy::Graphics* g, VUZ::Legacy::Image* picture);

}  // namespace shell
