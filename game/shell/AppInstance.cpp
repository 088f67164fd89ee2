#include "game/shell/AppInstance.h"

#include "game/gameplay/ThemePictures.h"
#include "game/shell/ExampleApp.h"
#include "host/core/Ending.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/types/Stream.h"

namespace {

// The bundle's files of the default font, as the game's loading screen names them: the
// character list, the first skin's texture pack, and the small font on its texture 29 with a
// space width of 16, a letter spacing of -10 and a height of 22.
constexpr const char* kCharacterList = "fontdesc";
constexpr const char* kTexturePack = "0_iphone_textures.bin";
constexpr const char* kSmallFont = "FONT_1.bin";
constexpr int kSmallFontTexture = theme::kSmallFont;

// Gives the Desktop the bundle's small font as its default font (the Desktop owns it). Without
// those files the Desktop stays without a font, and so it does once the program is ending (the
// window's close, SIGTERM): each file is a read of the bundle, and a slow disk would hold the end
// up by all of them.
void LoadDefaultFont(VUZ::GUI::Desktop* desktop) {
  if (host::LookForEnding() || !VUZ::Legacy::Font::Init(kCharacterList)) return;
  VUZ::Legacy::TextureManager* textures = desktop->GetTextureManager();
  if (textures == nullptr || host::LookForEnding()) return;
  // The loading screen opened the skin's pack already (opening it again would drop the loading
  // picture); only without it is the first skin's pack opened here.
  if (textures->GetCount() == 0 && !textures->OpenBinaryPack(kTexturePack, Stream::FT_BUNDLE)) return;
  // Without a mipmap chain: generating one would put the GL's first mipmap pass before the first
  // frame; the loading screen loads the texture again with its chain for the game's fonts.
  if (host::LookForEnding()) return;
  if (!textures->IsImageLoaded(kSmallFontTexture)) textures->LoadTexture(kSmallFontTexture, 0);
  if (!textures->IsImageLoaded(kSmallFontTexture) || host::LookForEnding()) return;
  auto* font = new VUZ::Legacy::Font();
  if (!font->Load(kSmallFont, kSmallFontTexture, 16, -10, 22)) {
    delete font;
    return;
  }
  desktop->m_pFonts[0] = font;
  desktop->SetFont(font);
}

}  // namespace

VUZ::GUI::Desktop* createAppInstance() {
  auto* app = new ExampleApp();
  LoadDefaultFont(app);
  // Until the loading screen loads the game's two fonts, the default font serves as both.
  app->smallFont = app->m_pFonts[0];
  app->largeFont = app->m_pFonts[0];
  return app;
}

int32_t GetAppUnlockState(VUZ::GUI::Desktop* app) {
  auto* game = dynamic_cast<ExampleApp*>(app);
  return game != nullptr ? game->appType : 0;
}
