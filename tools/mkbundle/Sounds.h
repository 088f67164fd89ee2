// Sounds: the stage of mkbundle that writes the bundle's sound effects. Every effect the game and
// the overlay load is synthesised from its recipe in assets/sounds/effects.txt and written as a
// 16-bit little-endian PCM mono WAV file, a format the engine's sound manager takes as it is. Called
// by the mkbundle driver; stands on SoundRecipe and host/audio's AudioWriter.
#pragma once

#include <string>
#include <vector>

#include "host/core/Error.h"

namespace mkbundle {

inline constexpr int kSoundRate = 22050;
inline constexpr const char* kSoundRecipeBook = "sounds/effects.txt";  // below the assets folder

// The effect files the program loads from the bundle: the game's loading steps (their sound table,
// in load order) and the overlay's three sounds.
const std::vector<std::string>& GameSoundFiles();

// Reads the recipe book below `assetsDir` and writes one WAV file per recipe into `outDir`. Fails,
// with the reason in *error, on a bad book, a game sound without a recipe, or a file that cannot be
// written.
bool BuildSounds(const std::string& assetsDir, const std::string& outDir, std::string* error);

class BundleContext;
// The driver's stage: the effects of the built-in bundle (theme 0), from AssetsFolder().
host::ErrorPtr SoundsStage(BundleContext& context);

}  // namespace mkbundle
