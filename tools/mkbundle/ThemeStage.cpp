/*
 * Draws a theme on parallel threads, encodes its art and writes the result through the bundle
 * context. WriteTheme checks the fonts, has Draw collect everything in one ThemeBuild, passes that
 * to Preview and then encodes and writes it. The order of the banks in ThemeBuild carries meaning,
 * because themed and shared banks are told apart by position alone. Theme 0 also gets the shared
 * files, any other theme the list and version text for download.
 */
#include "tools/mkbundle/ThemeStage.h"

#include <future>
#include <map>

#include "host/crypto/Crc32.h"
#include "tools/bundle/AnimatedSprite.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/FontFile.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/Intro.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {
namespace {

// Picture names of the bank and font textures in the pack.
const std::map<int, std::string> kBankTextureNames = {
    {48, "cards.png"},        {8, "background.png"}, {13, "effects.png"},   {34, "interface.png"},
    {31, "achievements.png"}, {39, "menuitems.png"}, {41, "moregames.png"}, {36, "loadingsign.png"},
    {27, "font_large.png"},   {29, "font_small.png"}};

// Bank atlases and font images are held twice, with their bank or font and again in textures,
// because the description and the picture end up in different files.
struct ThemeBuild {
  std::vector<BankArt> banks;  // themed banks first (slide, bg, effects), then the shared ones
  std::map<int, TextureArt> textures;
  // Index 0 is the large font and 1 the small one, the same numbers BuildFont takes.
  FontArt fonts[2];
};

// Draws every bank, font and picture of a theme; the builders are independent, so they run at
// once on their own threads.
ThemeBuild Draw(const Palette& pal, int theme, const std::string& characters) {
  // The lambdas capture the parameters by reference. That holds because a future from std::async
  // waits for its task when destroyed, so no thread outlives this call even if a get() throws.
  std::vector<std::future<BankArt>> banks;
  banks.push_back(std::async(std::launch::async, [&] { return BuildCardBank(pal, theme); }));
  banks.push_back(std::async(std::launch::async, [&] { return BuildBackgroundBank(pal, theme); }));
  banks.push_back(std::async(std::launch::async, [&] { return BuildEffectsBank(pal, theme); }));
  banks.push_back(std::async(std::launch::async, [&] { return BuildInterfaceBank(pal); }));
  banks.push_back(std::async(std::launch::async, [&] { return BuildAchievementBank(pal); }));
  banks.push_back(std::async(std::launch::async, [&] { return BuildMenuItemsBank(pal); }));
  banks.push_back(std::async(std::launch::async, [&] { return BuildMoreGamesBank(pal); }));
  banks.push_back(std::async(std::launch::async, [&] { return BuildLoadingBank(pal); }));
  auto large = std::async(std::launch::async, [&] { return BuildFont(0, pal, characters); });
  auto small = std::async(std::launch::async, [&] { return BuildFont(1, pal, characters); });
  auto pictures = std::async(std::launch::async, [&] { return BuildPictures(pal); });
  auto intro = std::async(std::launch::async, [&] { return BuildIntroPictures(pal); });

  ThemeBuild build;
  // Results are taken in the order pushed, not the order they finish, so the first three banks
  // stay the themed ones that WriteTheme picks by position.
  for (auto& f : banks) build.banks.push_back(f.get());
  build.fonts[0] = large.get();
  build.fonts[1] = small.get();
  build.textures = pictures.get();
  // From here on later writes win: an intro picture replaces a loose one of the same index, and
  // the bank and font atlases replace either.
  for (auto& [index, art] : intro.get()) build.textures[index] = std::move(art);
  for (const BankArt& bank : build.banks) {
    // A bank whose texture index has no row in kBankTextureNames makes at() throw, so a new bank
    // needs a name there too.
    build.textures[bank.texture] = TextureArt{kBankTextureNames.at(bank.texture), bank.image1x, bank.image2x};
  }
  build.textures[kLargeFont.texture] =
      TextureArt{kBankTextureNames.at(kLargeFont.texture), build.fonts[0].image1x, build.fonts[0].image2x};
  build.textures[kSmallFont.texture] =
      TextureArt{kBankTextureNames.at(kSmallFont.texture), build.fonts[1].image1x, build.fonts[1].image2x};
  return build;
}

host::ErrorPtr Preview(BundleContext& context, const ThemeBuild& build, const std::string& prefix) {
  if (!context.previewing()) return nullptr;
  for (const BankArt& bank : build.banks) {
    // Cuts the extension, so "0_bg.bin" previews as "bank_0_bg". A name without a dot stays whole,
    // since rfind then returns npos.
    const std::string name = bank.file.substr(0, bank.file.rfind('.'));
    if (host::ErrorPtr e = context.PreviewBank(prefix + "bank_" + name, bank.bank, bank.image1x)) return e;
  }
  for (const auto& [index, art] : build.textures) {
    const std::string name = art.name.substr(0, art.name.rfind('.'));
    if (host::ErrorPtr e =
            context.PreviewImage(prefix + "texture_" + std::to_string(index) + "_" + name, art.image1x)) {
      return e;
    }
  }
  return nullptr;
}

}  // namespace

// WriteTheme looks these names up with at(), so they must equal the keys it takes from the banks'
// file names; a mismatch throws.
std::vector<std::string> ThemePackFiles(int theme) {
  const std::string n = std::to_string(theme);
  return {n + "_bg.bin", n + "_effects.bin", n + "_iphone_textures.bin", n + "_slide.bin"};
}

// The name follows baseUrl with no separator added, so baseUrl has to end in its own slash.
std::string PackListLine(const std::string& name, const host::Bytes& bytes, const std::string& baseUrl) {
  return name + "\t" + std::to_string(bytes.size()) + "\t" +
         std::to_string(host::crypto::Crc32::Compute(bytes)) + "\t" + baseUrl + name + "\n";
}

host::ErrorPtr WriteTheme(BundleContext& context, int theme) {
  // Every face the art and the fonts draw with must be readable before anything is drawn.
  for (Face face : {Face::kSansBold, Face::kSans}) {
    if (CairoFace(face) == nullptr) {
      return bundle::MakeBundleError(bundle::BundleError::kInvalid, "cannot read the font " + FacePath(face) +
                                                                        " (package fonts-dejavu-core)");
    }
  }
  const Palette& pal = ThemePalette(theme);
  ThemeBuild build = Draw(pal, theme, context.characters());
  if (host::ErrorPtr e = Preview(context, build, theme == 0 ? "" : "theme" + std::to_string(theme) + "_"))
    return e;

  // The themed files, by name.
  std::map<std::string, bundle::Encoded> themed;
  themed[std::to_string(theme) + "_iphone_textures.bin"] = EncodeThemeTextures(build.textures);
  // Positions 0 to 2 are the slide, background and effects banks; with the texture pack they make
  // the four themed files.
  for (size_t i = 0; i < 3; ++i) themed[build.banks[i].file] = bundle::EncodeSpriteBank(build.banks[i].bank);
  // All four are checked before the first write, so a failed encoding leaves no partial set of
  // themed files behind.
  for (const auto& [name, encoded] : themed) {
    if (!encoded.ok())
      return bundle::MakeBundleError(bundle::BundleError::kInvalid,
                                     name + ": " + encoded.error->description());
  }

  if (theme == 0) {
    for (const auto& [name, encoded] : themed) {
      if (host::ErrorPtr e = context.Write(name, encoded)) return e;
    }
    // The shared banks are written with theme 0 only. Another theme still carries their atlases in
    // its texture pack, drawn in its own palette.
    for (size_t i = 3; i < build.banks.size(); ++i) {
      if (host::ErrorPtr e =
              context.Write(build.banks[i].file, bundle::EncodeSpriteBank(build.banks[i].bank)))
        return e;
    }
    // This is the same character list Draw gave to BuildFont, so the list and both fonts agree on
    // their glyphs.
    if (host::ErrorPtr e = context.Write("fontdesc", bundle::EncodeCharacterList(context.characters())))
      return e;
    if (host::ErrorPtr e = context.Write(kLargeFont.file, bundle::EncodeFont(build.fonts[0].description)))
      return e;
    if (host::ErrorPtr e = context.Write(kSmallFont.file, bundle::EncodeFont(build.fonts[1].description)))
      return e;
    return context.Write(kIntroFile, bundle::EncodeAnimatedSprite(BuildIntroSprite()));
  }

  // A downloadable theme: the four files, the list of their sizes and checksums, and the versions.
  const std::string folder = std::string(kThemeServerFolder) + "/";
  std::string list;
  for (const std::string& name : ThemePackFiles(theme)) {
    const bundle::Encoded& encoded = themed.at(name);
    if (host::ErrorPtr e = context.Write(folder + name, encoded)) return e;
    // Size and checksum come from the same bytes just written, and the lines keep the order of
    // ThemePackFiles.
    list += PackListLine(name, encoded.bytes, context.options().themeBaseUrl);
  }
  if (host::ErrorPtr e = context.Write(folder + "fcrc.txt", host::Bytes(list.begin(), list.end()))) return e;
  const std::string versions = context.options().version + ";";
  return context.Write(folder + "theme.txt", host::Bytes(versions.begin(), versions.end()));
}

}  // namespace mkbundle
