// The program's composition root: wires the game, the service modules and the analytics agent
// into the engine, through the small interfaces the engine owns for them: the application
// factory of the frame loop and the unlock-state reader of the application delegate (the game
// shell), the delegate's service modules (AppServices), the analytics agent (AppAnalytics) and
// the game board's service (GameBoardService). main() calls InstallApplication() before the
// launch; tests of the whole runtime call it too. Stands on vuz/platform, vuz/managers,
// game/shell, modules/ and analytics/.
#pragma once

namespace app {

// Installs every part named above. Calling it again installs fresh adapters.
void InstallApplication();
// Takes every part out again, leaving the engine's stand-ins (tests).
void UninstallApplication();

}  // namespace app
