// Bundle: builds the application bundle (and the downloadable theme) into a folder by running a
// list of stages in order; each stage is a function that writes its files through the shared
// BundleContext. The art, fonts and information stages live here; the text, sound and music
// stages plug into the same list (BundleStages in Stages.cpp). Called by the mkbundle program and
// by tests. Stands on the bundle writers of tools/bundle and on host's file helpers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/core/Value.h"
#include "tools/bundle/Encoded.h"
#include "tools/bundle/SpriteBank.h"
#include "tools/mkbundle/Canvas.h"

namespace mkbundle {

struct BundleOptions {
  std::string out;                // the bundle folder (created when missing)
  int theme = -1;                 // -1 every theme; 0 the built-in bundle only; 1 the downloadable theme only
  std::string preview;            // folder for PNG contact sheets of the art; empty for none
  std::string version = "0.1.0";  // CFBundleVersion, also the version "theme.txt" declares
  // Where the theme server will serve the downloadable packs from; "fcrc.txt" lists each file
  // under it. The folder DIR/themes/sv/ holds exactly what is served under "/sv/".
  std::string themeBaseUrl = "http://localhost:8080/sv/";
};

// Sub-folder of the bundle folder that holds the downloadable themes as served under "/sv/".
inline constexpr const char* kThemeServerFolder = "themes/sv";

class BundleContext {
 public:
  explicit BundleContext(BundleOptions options);

  const BundleOptions& options() const { return options_; }
  // Whether this build makes theme t (0 the bundle's, 1 the downloadable one).
  bool BuildsTheme(int theme) const { return options_.theme < 0 || options_.theme == theme; }

  // The character list every font and text shares: glyph number i is characters()[i] (8-bit,
  // Latin-1). Glyph 0 is the space, 2 the minus sign and 3 to 12 the digits, as the engine
  // expects.
  const std::string& characters() const { return characters_; }

  // Writes a file at a path relative to the bundle folder, creating its folders.
  host::ErrorPtr Write(const std::string& relative, const host::Bytes& bytes);
  host::ErrorPtr Write(const std::string& relative, const bundle::Encoded& encoded);
  std::string PathOf(const std::string& relative) const;

  // Preview sheets (nothing happens without a preview folder).
  bool previewing() const { return !options_.preview.empty(); }
  host::ErrorPtr PreviewImage(const std::string& name, const Pixels& pixels);
  host::ErrorPtr PreviewBank(const std::string& name, const bundle::SpriteBankDescription& bank,
                             const Pixels& atlas);

 private:
  BundleOptions options_;
  std::string characters_;
};

// One step of the build: writes some of the bundle's files.
struct Stage {
  std::string name;
  std::function<host::ErrorPtr(BundleContext&)> run;
};

// Every stage, in the order they run.
std::vector<Stage> BundleStages();

// Runs every stage into options.out; the first failure stops the build and is returned, with the
// stage's name in front of its description.
host::ErrorPtr BuildBundle(const BundleOptions& options);

}  // namespace mkbundle
