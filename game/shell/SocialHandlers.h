// SocialHandlers: the game's answers to the service modules' callbacks. A post or tweet that
// finishes clears the game's in-progress flag and, when it went out, drops the shared
// achievement from its pending list and saves the lists; a failed or cancelled one only clears
// the flag. A change of the game-service player signs the engine's game board in or out.
// ExampleApp installs them when it is made. Stands on FBLibrary, TWTLibrary, GCLibrary, the game
// object with its achievements, and the Desktop's game board.
#pragma once

class SocialHandlers {
 public:
  // Installs every handler below with the modules (FBLibrary's callbacks, TWTLibrary's tweet
  // handlers, GCLibrary's player-changed handler). They find the game when they run, so
  // installing again, or before the game exists, is harmless.
  static void Install();

  // FBLibrary: a login with the user's id (nothing to do); a login failed (false) or cancelled,
  // or a share sheet cancelled (true); a post or invite finished, with an error text or null.
  static void UserLogedIn(char const* userId);
  static void didNotLogin(bool cancelled);
  static void dialogCompleted(bool success, char const* errorMessage);

  // TWTLibrary: the composer finished with "done", or was cancelled.
  static void TweetSucceded();
  static void TweetFailed();

  // GCLibrary: the signed-in player's alias, or null after a sign-out.
  static void PlayerChanged(char const* playerAlias);
};
