// The program's composition root: wires the game, the service modules and the analytics agent
// into the engine, through the small interfaces the engine owns for them: the application
// factory of the frame loop and the unlock-state reader of the application delegate (the game
// shell), the delegate's service modules (AppServices), the analytics agent (AppAnalytics) and
// the game board's service (GameBoardService), the game's titles of its achievements for the game
// service's achievement list (GameServicePanel), and the two-player session's settings (from the
// current host settings). main() calls InstallApplication() before the
// launch; tests of the whole runtime call it too. Stands on vuz/platform, vuz/managers,
// game/shell, vuz/networkenet, modules/ and analytics/.
#pragma once

namespace host::gl {
class EventPump;
}

namespace app {

// Installs every part named above. Calling it again installs fresh adapters.
void InstallApplication();
// Takes every part out again, leaving the engine's stand-ins (tests).
void UninstallApplication();

// Connects the window's event pump to the host's text fields: while a field has focus, the
// typed text, Backspace and Return the pump drains go to the field (the engine's system text
// box stands on it) instead of becoming back, pause or tilt; Escape stays back. main() calls it
// for the windowed program.
void ConnectTextEntry(host::gl::EventPump& pump);

}  // namespace app
