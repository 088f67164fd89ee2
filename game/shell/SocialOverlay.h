// SocialOverlay: the game's one call to the social overlay. Once its application object exists
// (createAppInstance), the game asks for the overlay over its view; the program installs what
// makes it (app/: the overlay controller, its view over the game, handed to the engine's host),
// and without it the game runs with no overlay. Stands on nothing.
#pragma once

#include <functional>

// What makes the overlay (null: none).
using SocialOverlayFactory = std::function<void()>;
void SetSocialOverlayFactory(SocialOverlayFactory factory);
// Asks the installed factory for the overlay; false when none is installed.
bool CreateSocialOverlay();
