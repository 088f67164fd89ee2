// The stages of a bundle build, in order. Each is a function writing its files into the bundle
// folder through the BundleContext; a new kind of content (texts, sounds, music) adds its stage to
// this list.
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/InfoPlist.h"
#include "tools/mkbundle/Music.h"
#include "tools/mkbundle/OverlayArt.h"
#include "tools/mkbundle/SetupFile.h"
#include "tools/mkbundle/SocialResources.h"
#include "tools/mkbundle/Sounds.h"
#include "tools/mkbundle/Texts.h"
#include "tools/mkbundle/ThemeStage.h"

namespace mkbundle {

std::vector<Stage> BundleStages() {
  return {
      {"theme 0 art",
       [](BundleContext& c) -> host::ErrorPtr { return c.BuildsTheme(0) ? WriteTheme(c, 0) : nullptr; }},
      {"information",
       [](BundleContext& c) -> host::ErrorPtr { return c.BuildsTheme(0) ? WriteInformation(c) : nullptr; }},
      {"configuration",
       [](BundleContext& c) -> host::ErrorPtr { return c.BuildsTheme(0) ? WriteSetupFile(c) : nullptr; }},
      {"texts", TextsStage},
      {"sounds", SoundsStage},
      {"music", MusicStage},
      {"overlay", OverlayStage},
      {"social", SocialStage},
      {"theme 1 pack",
       [](BundleContext& c) -> host::ErrorPtr { return c.BuildsTheme(1) ? WriteTheme(c, 1) : nullptr; }},
  };
}

}  // namespace mkbundle
