// Texts: the stage of mkbundle that writes the game's texts: the language index "I" and the text
// file "texts" (417 text ids in 3 packs, for every language of assets/texts/languages.txt). A
// language without a table of its own, or without some ids, carries the texts of the first
// language. Called by the mkbundle driver with the character list the fonts are made of; stands on
// TextTable and the bundle's LanguageIndex, TextPack and CharacterList writers.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Error.h"

namespace mkbundle {

// The text manager's layout as the loading screen sets it up: 417 ids in 3 packs, each pack the
// run of ids from its first id up to the next pack's.
inline constexpr int kTextCount = 417;
inline constexpr std::array<int, 3> kTextPackFirstIds = {0, 146, 300};
inline constexpr const char* kLanguageList = "texts/languages.txt";  // below the assets folder

// Every text id the game shows (menus, HUD, tutorial, statistics, achievements, shop, skins,
// lobby, help pages), in increasing order. Each must have a non-empty text in every language.
const std::vector<int>& GameTextIds();

// Reads the language list and its tables below `assetsDir`, converts every text to glyph numbers
// of `characters` (glyph i is characters[i]) and writes "I" and "texts" into `outDir`. Fails, with
// the reason in *error, on a bad source, a game text id without text, a character the fonts lack,
// or texts too long for the file's 16-bit offsets.
bool BuildTexts(const std::string& assetsDir, std::string_view characters, const std::string& outDir,
                std::string* error);

class BundleContext;
// The driver's stage: the texts of the built-in bundle (theme 0), from AssetsFolder(), over the
// context's character list.
host::ErrorPtr TextsStage(BundleContext& context);

}  // namespace mkbundle
