// The art of a round in test form: the default bundle (TestBundles.h) copied into a test host's
// bundle folder, and what the loading screen loads for a round (the texture pack's pictures, the
// four sprite banks, the large font), handed to the game with its sprite players, zap beams and
// leaves. Used by the painting tests and the frame benchmark.
// Stands on tools/mkbundle, the engine's banks, fonts and texture manager, and the game.
#pragma once

#include <filesystem>
#include <memory>

class ExampleGame;

namespace VUZ::Legacy {
class Font;
class Rarazuv;
}  // namespace VUZ::Legacy

namespace testsupport {

// Copies the default bundle (theme 0) into `folder`, keeping a file of that name already there
// (the host's information file).
void InstallDefaultBundle(const std::filesystem::path& folder);

// Loads the round's art into `game` (after the host started, so the Desktop and its texture
// manager exist). The banks become the game's; the large font stays the art's, so keep it alive
// until the game is gone.
class RoundArt {
 public:
  explicit RoundArt(ExampleGame* game);
  ~RoundArt();
  RoundArt(const RoundArt&) = delete;
  RoundArt& operator=(const RoundArt&) = delete;

 private:
  std::unique_ptr<VUZ::Legacy::Font> large_;
};

}  // namespace testsupport
