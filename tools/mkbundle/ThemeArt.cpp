/*
 * Turns drawn art into what a theme's texture pack and sprite banks are written from. FinishBank
 * joins a bank's description with its atlas rendered at both scales; EncodeThemeTextures lays
 * pictures and their twins out by index, fills the gaps and hands the list to the pack encoder.
 */
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {

BankArt FinishBank(BankBuilder& builder, const std::string& file, int texture) {
  BankArt art;
  art.file = file;
  art.texture = texture;
  art.bank = builder.Finish();
  art.image1x = builder.atlas().Render(1);
  art.image2x = builder.atlas().Render(2);
  return art;
}

const std::vector<int>& GameTextureIndices() {
  static const std::vector<int> kIndices = {0,  1,  2,  3,  4,  6,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                                            19, 27, 29, 31, 34, 36, 39, 41, 43, 45, 46, 47, 48, 50, 54};
  return kIndices;
}

namespace {

bundle::TextureImage ImageOf(const Pixels& p) {
  bundle::TextureImage image;
  image.format = bundle::PixelFormat::kRGBA8888;
  image.header = bundle::ImageHeader::kOwn;
  image.width = p.width;
  image.height = p.height;
  image.texels = p.rgba;
  return image;
}

}  // namespace

bundle::Encoded EncodeThemeTextures(const std::map<int, TextureArt>& textures) {
  std::map<int, bundle::TextureEntry> entries;
  for (const auto& [index, art] : textures) {
    entries[index] = bundle::TextureEntry{art.name, ImageOf(art.image1x), bundle::BlockStorage::kCompressed};
  }
  // Twins wait for a second pass so that the check sees every picture, also those with higher
  // indices. Art at 48 puts its twin at 49; were 49 a picture as well, the whole pack would be
  // refused.
  for (const auto& [index, art] : textures) {
    if (art.image2x.width == 0) continue;
    if (entries.count(index + 1) != 0) {
      return bundle::Encoded{{},
                             bundle::MakeBundleError(bundle::BundleError::kInvalid,
                                                     "the twin of texture " + std::to_string(index) +
                                                         " would take index " + std::to_string(index + 1))};
    }
    entries[index + 1] = bundle::TextureEntry{bundle::TwinName(art.name), ImageOf(art.image2x),
                                              bundle::BlockStorage::kCompressed};
  }
  // An entry's position in the list is its texture index, so gaps must be filled rather than
  // skipped. With entries 0 and 3 only, count is 4 and positions 1 and 2 get placeholders.
  bundle::TexturePackDescription pack;
  const int count = entries.empty() ? 0 : entries.rbegin()->first + 1;
  for (int i = 0; i < count; ++i) {
    auto it = entries.find(i);
    if (it != entries.end()) {
      pack.entries.push_back(std::move(it->second));
    } else {
      Pixels blank;
      // One pixel of four zero bytes, fully transparent in RGBA.
      blank.width = blank.height = 1;
      blank.rgba.assign(4, 0);
      pack.entries.push_back(bundle::TextureEntry{"unused_" + std::to_string(i) + ".png", ImageOf(blank),
                                                  bundle::BlockStorage::kCompressed});
    }
  }
  return bundle::EncodeTexturePack(pack);
}

}  // namespace mkbundle
