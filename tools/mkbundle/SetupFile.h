// SetupFile: the bundle's own "setup.txt", the start-up configuration the game reads when the
// configuration server cannot be reached and no copy was kept: no match server, theme 0 and the
// default battery offers (50, 150 and 400), enciphered with the game's built-in setup key and
// IV. Also the bundle identifier the information file names, which prefixes the product
// identifiers. Used by the configuration stage and the tests. Stands on host/crypto.
#pragma once

#include <string>

#include "host/core/Error.h"

namespace mkbundle {

inline constexpr const char* kSetupFile = "setup.txt";
inline constexpr const char* kBundleIdentifier = "org.skyvexer.game";
// The game's built-in setup.txt key and IV (its settings "config.setup_key" and
// "config.setup_iv" default to the same digits; a test checks that the game reads this file).
inline constexpr const char* kSetupKeyHex = "5A1C93E7B2046DF8A9C03E5176B4D28F";
inline constexpr const char* kSetupIvHex = "C47E0A92B315F86D2E7049BD61A3C58E";

// The plain text of the bundle's setup.txt.
std::string SetupPlainText();

class BundleContext;
// Writes the enciphered "setup.txt" into the bundle folder.
host::ErrorPtr WriteSetupFile(BundleContext& context);

}  // namespace mkbundle
