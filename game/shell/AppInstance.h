// createAppInstance: the game's factory of its application object, called once by the frame
// loop (GameLoop::Initialize), which owns and deletes the result (an ExampleApp) and which then
// asks for the social overlay (SocialOverlay); and the one field of that object the host reads,
// its unlock state (GameAppDelegate, on every activation). Stands on Desktop.
#pragma once

#include <cstdint>

namespace VUZ::GUI {
class Desktop;
}

// Creates the application object with new; never null.
VUZ::GUI::Desktop* createAppInstance();

// The unlock state of the application object (2: the paid game); 0 for an application object
// that keeps none, and for null.
int32_t GetAppUnlockState(VUZ::GUI::Desktop* app);
