// Music: the stage of mkbundle that writes the bundle's music. Every music file the game plays is
// rendered from its score in assets/music/<name>.txt and encoded as MP3 (mono, 22050 Hz, constant bit
// rate) by lame at build time, so the same scores always give the same bytes. Called by the mkbundle
// driver; stands on MusicScore and LameEncoder.
#pragma once

#include <string>
#include <vector>

#include "host/core/Error.h"
#include "tools/mkbundle/LameEncoder.h"

namespace mkbundle {

inline constexpr int kMusicRate = 22050;
inline constexpr const char* kMusicScoreFolder = "music";  // below the assets folder

// The music files the game plays: the menu music, the three board-size loops and the intro.
const std::vector<std::string>& GameMusicFiles();

// Renders the score of every game music file (assets/music/<stem>.txt) and writes <outDir>/<file>.
// Fails, with the reason in *error, on a missing or bad score or a failed encoding.
bool BuildMusic(const std::string& assetsDir, const std::string& outDir, std::string* error,
                const Mp3Settings& settings = {});

class BundleContext;
// The driver's stage: the music of the built-in bundle (theme 0), from AssetsFolder(), encoded by
// the lame on PATH.
host::ErrorPtr MusicStage(BundleContext& context);

}  // namespace mkbundle
