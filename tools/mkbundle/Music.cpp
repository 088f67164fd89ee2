/*
 * Walks a fixed list of MP3 names and, for each, reads the text score of the same stem, parses it,
 * renders mono samples and hands them to the MP3 encoder. The first failure ends the run, leaving
 * files written before it in place. The stage function turns the error text into an error object.
 */
#include "tools/mkbundle/Music.h"

#include <filesystem>

#include "host/core/AtomicFile.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/MusicScore.h"

namespace mkbundle {

const std::vector<std::string>& GameMusicFiles() {
  static const std::vector<std::string> kFiles = {"gamebg.mp3", "easy_loop.mp3", "medium_loop.mp3",
                                                  "hard_loop.mp3", "intro.mp3"};
  return kFiles;
}

bool BuildMusic(const std::string& assetsDir, const std::string& outDir, std::string* error,
                const Mp3Settings& settings) {
  for (const std::string& file : GameMusicFiles()) {
    // "easy_loop.mp3" becomes the stem "easy_loop" and so reads "easy_loop.txt" in the score
    // folder.
    const std::filesystem::path scorePath = std::filesystem::path(assetsDir) / kMusicScoreFolder /
                                            (std::filesystem::path(file).stem().string() + ".txt");
    host::Bytes bytes;
    if (host::ErrorPtr e = host::ReadFile(scorePath.string(), bytes)) {
      *error = scorePath.string() + ": " + e->localizedDescription();
      return false;
    }
    MusicScore score;
    if (!ParseMusicScore(std::string(bytes.begin(), bytes.end()), scorePath.string(), &score, error))
      return false;
    const std::string out = (std::filesystem::path(outDir) / file).string();
    if (!EncodeMp3(RenderMusic(score, kMusicRate), 1, kMusicRate, out, settings, error)) return false;
  }
  return true;
}

host::ErrorPtr MusicStage(BundleContext& context) {
  // Null means success, so a build without theme 0 passes here with no music written.
  if (!context.BuildsTheme(0)) return nullptr;
  std::string error;
  if (!BuildMusic(AssetsFolder(), context.options().out, &error)) {
    return bundle::MakeBundleError(bundle::BundleError::kInvalid, error);
  }
  return nullptr;
}

}  // namespace mkbundle
