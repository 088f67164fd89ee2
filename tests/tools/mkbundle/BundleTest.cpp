// The bundle mkbundle builds, read back through the engine's own loaders: every texture index,
// sprite bank frame and animation, font and intro animation the game addresses by number exists
// and loads, the downloadable theme lists its packs with their true sizes and checksums, and two
// builds give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/gameplay/ThemePictures.h"
#include "host/core/PropertyList.h"
#include "host/crypto/Crc32.h"
#include "host/gl/GlRecorder.h"
#include "tests/support/TestBundles.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/InfoPlist.h"
#include "tools/mkbundle/Intro.h"
#include "tools/mkbundle/ThemeArt.h"
#include "tools/mkbundle/ThemeStage.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/runny/RunnyAnim.h"
#include "vuz/runny/RunnySprite.h"

namespace mkbundle {
namespace {

namespace fs = std::filesystem;
using legacytest::DeviceClassScope;
using legacytest::FoldersScope;

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// What the game draws from each bank, by number (frames it paints or measures, animations it
// plays), with `%d` standing for the theme.
struct BankUse {
  const char* file;
  bool themed;
  std::vector<int> frames;
  std::vector<int> anims;
};

std::vector<BankUse> GameBankUses() {
  return {
      // Cards: eggs 0-2, the hypno spiral 4; every animation of the board, eggs, chicks, menu
      // birds, the rate button and the card effects.
      {"%d_slide.bin", true, {0, 1, 2, 4}, Join({Range(0, 43), Range(45, 59), Range(63, 84)})},
      // Background: scenery 0-5 and 17, the pole sign and menu plates 6, 8, 9, keys 10-15, 21-24,
      // 26, 27, 29-34, icons 25, 35, 45, batteries 36, 37, 39, 41, banner 40, zen stop 42, record
      // pole 28; animation 4 the frost.
      {"%d_bg.bin", true, Join({Range(0, 6), Range(8, 15), {17}, Range(21, 37), Range(39, 42), {45}}), {4}},
      // Effects: particles 8-11, 13, 14, 16-21, 34-47, the panel ornaments 48 and 62; the wire
      // spark 2, results 3-6, record flourish 7.
      {"%d_effects.bin", true, Join({Range(8, 11), {13, 14}, Range(16, 21), Range(34, 48), {62}}),
       Range(2, 7)},
      {"interface.bin",
       false,
       {1, 5, 9, 10, 11, 14, 15, 16, 19, 25, 27, 29, 30, 72, 73, 74, 82, 83, 84, 85, 89},
       Join({Range(0, 8), {10, 11, 12, 14, 15}})},
      {"gc_achievements.bin", false, Join({Range(0, 47), {49, 50}}), {}},
      {"momongamenuitems.bin", false, {0, 2}, {}},
      {"moregames.bin", false, {}, {0}},
      {"loading.bin", false, {}, {0}},
  };
}

std::string Themed(const char* pattern, int theme) {
  std::string s = pattern;
  const size_t at = s.find("%d");
  if (at != std::string::npos) s.replace(at, 2, std::to_string(theme));
  return s;
}

host::Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return host::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Checks a theme's pack and banks as the game opens them from `location`.
void ExpectThemeLoads(int theme, Stream::FileType location) {
  SCOPED_TRACE("theme " + std::to_string(theme));
  VUZ::Legacy::TextureManager manager;
  ASSERT_TRUE(manager.OpenBinaryPack(Themed("%d_iphone_textures.bin", theme).c_str(), location));
  for (int index : GameTextureIndices()) {
    manager.LoadTexture(index);
    const VUZ::Legacy::Image* image = manager.GetImage(index);
    ASSERT_NE(image, nullptr) << "texture " << index;
    EXPECT_GT(image->GetWidth(), 0) << "texture " << index;
    EXPECT_GT(image->GetHeight(), 0) << "texture " << index;
  }
  for (const BankUse& use : GameBankUses()) {
    const std::string file = use.themed ? Themed(use.file, theme) : use.file;
    if (!use.themed && theme != 0) continue;  // the shared banks come from the bundle only
    SCOPED_TRACE(file);
    VUZ::Legacy::Rarazuv bank(file.c_str(), use.themed ? location : Stream::FT_BUNDLE);
    ASSERT_TRUE(bank.IsLoaded());
    for (int f : use.frames) {
      ASSERT_LT(f, bank.GetFrameCount()) << "frame " << f;
      EXPECT_GT(bank.GetFramePartCount(f), 0) << "frame " << f << " is empty";
      EXPECT_GT(bank.GetFrameWidth(f), 0) << "frame " << f;
    }
    for (int a : use.anims) {
      ASSERT_LT(a, bank.GetAnimCount()) << "animation " << a;
      ASSERT_GT(bank.GetAnimStepCount(a), 0) << "animation " << a;
      for (int s = 0; s < bank.GetAnimStepCount(a); ++s) {
        const int f = bank.GetAnimStepFrame(a, s);
        ASSERT_LT(f, bank.GetFrameCount()) << "animation " << a << " step " << s;
        EXPECT_GT(bank.GetFramePartCount(f), 0) << "animation " << a << " step " << s << " shows nothing";
      }
    }
  }
}

// A bundle folder built once per test, with the engine's folders pointing at it.
class BuiltBundle : public testing::Test {
 protected:
  void Build(int theme) {
    BundleOptions options;
    options.out = folders_.bundle();
    options.theme = theme;
    host::ErrorPtr error = BuildBundle(options);
    ASSERT_EQ(error, nullptr) << error->description();
  }
  // The bundle the build wrote for the suites with the same options (tests/support/TestBundles.h),
  // copied in instead of building it again.
  void UseBuilt(const fs::path& built) {
    fs::copy(built, folders_.bundle(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  fs::path Bundle() const { return fs::path(host::Paths::Current().bundle()); }

  DeviceClassScope device_{"4"};  // a device that takes double-resolution twins
  FoldersScope folders_;
  host::gl::GlRecorder recorder_;
};

TEST_F(BuiltBundle, EveryNumberTheGameUsesLoadsThroughTheEngine) {
  UseBuilt(testsupport::DefaultBundle());
  ExpectThemeLoads(0, Stream::FT_BUNDLE);

  // Twins: on this device the big pictures and atlases load their double-resolution art at the
  // same logical size.
  VUZ::Legacy::TextureManager manager;
  ASSERT_TRUE(manager.OpenBinaryPack("0_iphone_textures.bin", Stream::FT_BUNDLE));
  for (int index : {8, 13, 27, 29, 31, 34, 36, 39, 41, 48, 50}) {
    manager.LoadTexture(index);
    const VUZ::Legacy::Image* image = manager.GetImage(index);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->IsDoubleResolution()) << "texture " << index;
    EXPECT_EQ(image->GetTexelWidth(), 2 * image->GetWidth()) << "texture " << index;
  }

  // Fonts: both load with the loading screen's numbers, every glyph of the list has a picture,
  // and the program's own strings convert.
  ASSERT_TRUE(VUZ::Legacy::Font::Init("fontdesc"));
  ASSERT_EQ(VUZ::Legacy::Font::cCharList_length, static_cast<int>(CharacterListText().size()));
  {
    VUZ::Legacy::Font large, small;
    ASSERT_TRUE(large.Load(kLargeFont.file, kLargeFont.texture, kLargeFont.spaceWidth,
                           kLargeFont.letterSpacing, kLargeFont.height));
    ASSERT_TRUE(small.Load(kSmallFont.file, kSmallFont.texture, kSmallFont.spaceWidth,
                           kSmallFont.letterSpacing, kSmallFont.height));
    for (VUZ::Legacy::Font* font : {&large, &small}) {
      EXPECT_EQ(font->GetGlyphCount(), VUZ::Legacy::Font::cCharList_length);
      for (int g = 2; g < VUZ::Legacy::Font::cCharList_length; ++g) {
        EXPECT_GT(font->GetGlyphAdvance(g), -font->GetLetterSpacing()) << "glyph " << g;
      }
    }
    for (const char* text :
         {"Tap screen to continue...", "0:00", "x4", "+100", "/\\", "\\/", "<", ">", "Yes", "No", "%d / %d ",
          "Skyvexer! - Achievement unlocked: ", "\xC9t\xE9 \xDC\xDF \xF1 \xE7"}) {
      std::unique_ptr<VUZ::Legacy::TFormatFont> glyphs(VUZ::Legacy::Font::ConvertToFontFormat(text, -1));
      EXPECT_NE(glyphs, nullptr) << text;
      EXPECT_GT(large.GetStringWidth(text), 0) << text;
    }
  }
  VUZ::Legacy::Font::Release();

  // The intro: nine animations over the pack's pictures, each of which ends when played once.
  VUZ::Legacy::Graphics::SetTextureManager(&manager);
  std::unique_ptr<VUZ::Runny::RunnySprite> intro(VUZ::Runny::RunnySprite::LoadSprite(kIntroFile));
  ASSERT_NE(intro, nullptr);
  ASSERT_EQ(intro->GetAnimCount(), kIntroAnimationCount);
  for (int i = 0; i < intro->m_TextureIds.Length(); ++i)
    EXPECT_GE(intro->m_TextureIds[i], 0) << "entry " << i;
  for (int a = 0; a < kIntroAnimationCount; ++a) {
    VUZ::Runny::RunnyAnim player(intro.get());
    player.SetAnim(a, VUZ::Legacy::ANIM_PLAY_ONCE, true);
    int frames = 0;
    while (!player.IsAnimEnded() && frames < 300) {
      player.Update(1.0f / 30);
      ++frames;
    }
    EXPECT_TRUE(player.IsAnimEnded()) << "intro animation " << a << " never ends";
    EXPECT_GT(frames, 10) << "intro animation " << a;
  }
  intro.reset();
  VUZ::Legacy::Graphics::SetTextureManager(nullptr);

  // The information file.
  host::Value info;
  ASSERT_EQ(host::PropertyList::ReadFromFile((Bundle() / kInfoFile).string(), info), nullptr);
  EXPECT_EQ(info.asDictionary().find("CFBundleDisplayName")->asString(), "Skyvexer!");
  for (const char* key : {"CFBundleVersion", "FBApiKey", "FBSecretCode", "OSTREL_ID", "GAMEID",
                          "PUSHNOTIFICATIONSERVER", "PUSHNOTIFICATIONMODE"}) {
    const host::Value* value = info.asDictionary().find(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_FALSE(value->asString().empty()) << key;
  }

  // Placements the game reads from module positions and frame sizes: the share count bubble lies
  // inside the badge; the cloud strip repeats every 777 pixels.
  VUZ::Legacy::Rarazuv items("momongamenuitems.bin", Stream::FT_BUNDLE);
  EXPECT_GE(items.GetModuleX(2), items.GetModuleX(1));
  EXPECT_LE(items.GetModuleX(2) + items.GetModuleWidth(2), items.GetModuleX(1) + items.GetModuleWidth(1));
  EXPECT_LE(items.GetModuleY(2) + items.GetModuleHeight(2), items.GetModuleY(1) + items.GetModuleHeight(1));
  VUZ::Legacy::Rarazuv bg("0_bg.bin", Stream::FT_BUNDLE);
  EXPECT_EQ(bg.GetFrameWidth(0), 777);
}

// The shells of the three egg looks (card bank animations 41-43) break once: played through the
// engine's sprite player they show each picture of the break for its time, report their end once
// the last picture's time is up, and from then on hold that picture and stay ended.
TEST_F(BuiltBundle, EggShellsBreakOnceAndHoldTheirLastPicture) {
  // The card bank alone, drawn and written as the build writes it (the rest of the bundle takes
  // far longer).
  BundleOptions options;
  options.out = folders_.bundle();
  BundleContext context(options);
  const BankArt cards = BuildCardBank(ThemePalette(0), 0);
  ASSERT_EQ(cards.file, "0_slide.bin");
  ASSERT_EQ(context.Write(cards.file, bundle::EncodeSpriteBank(cards.bank)), nullptr);
  VUZ::Legacy::Rarazuv bank(cards.file.c_str(), Stream::FT_BUNDLE);
  ASSERT_TRUE(bank.IsLoaded());
  constexpr float kStep = 1.0f / 60;
  for (int a : {41, 42, 43}) {
    SCOPED_TRACE("animation " + std::to_string(a));
    ASSERT_LT(a, bank.GetAnimCount());
    // The break: the steps up to the first that holds (or all of them), and their time.
    std::vector<int> pictures;
    float breakSeconds = 0;
    for (int s = 0; s < bank.GetAnimStepCount(a) && bank.GetAnimStepDuration(a, s) > 0; ++s) {
      pictures.push_back(bank.GetAnimStepFrame(a, s));
      breakSeconds += bank.GetAnimStepDuration(a, s) / VUZ::Legacy::Object2D::m_mmgfps;
    }
    ASSERT_GE(pictures.size(), 2u) << "a break of one picture";
    ASSERT_NE(pictures.front(), pictures.back()) << "the broken shell looks like the whole one";

    VUZ::Legacy::Object2D shell(&bank, bank.GetImage(), 0);
    shell.SetAnim(a);
    std::vector<int> shown;  // each picture as it comes up
    float endedAt = -1;
    for (int frame = 1; frame * kStep < breakSeconds + 5; ++frame) {
      shell.Update(kStep);
      const int picture = bank.GetAnimStepFrame(a, shell.GetStep());
      if (endedAt < 0) {
        if (shown.empty() || shown.back() != picture) shown.push_back(picture);
        if (shell.IsAnimEnded()) endedAt = frame * kStep;
        continue;
      }
      ASSERT_TRUE(shell.IsAnimEnded()) << "no longer ended " << frame * kStep - endedAt << " s after its end";
      ASSERT_EQ(picture, pictures.back()) << frame * kStep - endedAt << " s after its end";
    }
    ASSERT_GE(endedAt, 0) << "never ends";
    EXPECT_GE(endedAt, breakSeconds - kStep) << "ended before its last picture's time was up";
    // Each step may run up to a frame over its time (the player drops the excess).
    EXPECT_LE(endedAt, breakSeconds + static_cast<float>(pictures.size() + 1) * kStep);
    std::vector<int> expected = pictures;
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(shown, expected) << "the pictures of the break, in order";
  }
}

TEST_F(BuiltBundle, DownloadableThemeListsItsPacksWithSizesAndChecksums) {
  BundleOptions options;
  options.version = testsupport::ThemeOneVersion();
  UseBuilt(testsupport::ThemeOneBundle());
  const fs::path server = Bundle() / kThemeServerFolder;
  std::ifstream list(server / "fcrc.txt");
  std::string line;
  std::vector<std::string> names;
  while (std::getline(list, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 4u) << line;
    const host::Bytes bytes = ReadFile(server / fields[0]);
    ASSERT_FALSE(bytes.empty()) << fields[0];
    EXPECT_EQ(fields[1], std::to_string(bytes.size()));
    EXPECT_EQ(fields[2], std::to_string(host::crypto::Crc32::Compute(bytes)));
    EXPECT_EQ(fields[3], options.themeBaseUrl + fields[0]);
    names.push_back(fields[0]);
  }
  EXPECT_EQ(names, ThemePackFiles(1));
  const host::Bytes versions = ReadFile(server / "theme.txt");
  EXPECT_EQ(std::string(versions.begin(), versions.end()), options.version + ";");
  EXPECT_FALSE(fs::exists(Bundle() / "0_iphone_textures.bin"));

  // Installed in Documents the way the download screen leaves them, the packs load like theme 0's.
  for (const std::string& name : names) fs::copy_file(server / name, fs::path(folders_.documents()) / name);
  ExpectThemeLoads(1, Stream::FT_DOCUMENTS);
}

// This process's build against the one the build ran with the same options.
TEST_F(BuiltBundle, TwoBuildsGiveTheSameBytes) {
  const fs::path& other = testsupport::DefaultBundle();
  Build(0);
  std::map<std::string, host::Bytes> first, second;
  for (const auto& e : fs::recursive_directory_iterator(Bundle())) {
    if (e.is_regular_file()) first[fs::relative(e.path(), Bundle()).string()] = ReadFile(e.path());
  }
  for (const auto& e : fs::recursive_directory_iterator(other)) {
    if (e.is_regular_file()) second[fs::relative(e.path(), other).string()] = ReadFile(e.path());
  }
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, bytes] : first) {
    ASSERT_TRUE(second.count(name)) << name;
    EXPECT_TRUE(bytes == second[name]) << name << " differs between builds";
  }
}

// --- Pieces ------------------------------------------------------------------------------------

TEST(CharacterList, PutsSpaceMinusAndDigitsWhereTheEngineDrawsNumbers) {
  const std::string list = CharacterListText();
  EXPECT_EQ(list[0], ' ');
  EXPECT_EQ(list[2], '-');
  for (int d = 0; d < 10; ++d) EXPECT_EQ(list[3 + d], '0' + d);
  EXPECT_LE(list.size(), 254u) << "glyph numbers 254 and 255 are taken";
  for (int c = 32; c < 127; ++c) EXPECT_NE(list.find(static_cast<char>(c)), std::string::npos) << c;
  for (int c = 0xC0; c <= 0xFF; ++c) EXPECT_NE(list.find(static_cast<char>(c)), std::string::npos) << c;
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.find(list[i]), i) << "duplicate at " << i;
}

TEST(ThemeTextures, TwinsTakeTheNextIndexAndGapsGetPlaceholders) {
  Pixels one{1, 1, {255, 255, 255, 255}}, two{2, 2, std::vector<uint8_t>(16, 255)};
  struct Case {
    const char* what;
    std::map<int, TextureArt> textures;
    bool ok;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"twin and gap",
       {{0, {"a.png", one, two}}, {3, {"b.png", one, {}}}},
       true,
       {"a.png", "a_2x.png", "unused_2.png", "b.png"}},
      {"twin collides", {{0, {"a.png", one, two}}, {1, {"b.png", one, {}}}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bundle::Encoded encoded = EncodeThemeTextures(c.textures);
    ASSERT_EQ(encoded.ok(), c.ok);
    if (!c.ok) continue;
    FoldersScope folders;
    std::ofstream(folders.documents() + "/pack.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded.bytes.data()),
               static_cast<std::streamsize>(encoded.bytes.size()));
    VUZ::Legacy::TextureManager manager;
    ASSERT_TRUE(manager.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS));
    ASSERT_EQ(manager.GetCount(), static_cast<int>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i)
      EXPECT_STREQ(manager.GetName(static_cast<int>(i)), c.names[i].c_str());
  }
}

// The pictures the bundle tool draws into every theme's pack are the ones the game loads from a
// theme (and its check of a downloaded theme requires): the two lists are the same.
TEST(ThemeTextures, TheToolDrawsEveryPictureTheGameLoadsFromATheme) {
  EXPECT_EQ(GameTextureIndices(), std::vector<int>(theme::kAll.begin(), theme::kAll.end()));
}

TEST(Atlas, FixedPicturesStayAndOthersPackBelowThemRepeatably) {
  auto layout = [] {
    Atlas atlas(64, 1);
    atlas.AddFixed(4, 2, 20, 10, [](cairo_t*) {});
    atlas.AddAlias(10, 5, 4, 4);
    for (int i = 0; i < 6; ++i) atlas.Add(10 + i * 3, 8 + (i % 3) * 4, [](cairo_t*) {});
    atlas.Pack();
    std::vector<AtlasRect> rects;
    for (int i = 0; i < atlas.count(); ++i) rects.push_back(atlas.rect(i));
    return std::make_tuple(rects, atlas.height(), atlas.width());
  };
  const auto [rects, height, width] = layout();
  EXPECT_EQ(rects[0].x, 4);
  EXPECT_EQ(rects[0].y, 2);
  EXPECT_EQ(rects[1].x, 10);
  for (size_t i = 2; i < rects.size(); ++i) {
    EXPECT_GE(rects[i].y, 2 + 10) << i;  // below the fixed picture
    EXPECT_LE(rects[i].x + rects[i].w, width) << i;
    EXPECT_LE(rects[i].y + rects[i].h, height) << i;
    for (size_t j = 2; j < i; ++j) {
      const bool apart = rects[i].x >= rects[j].x + rects[j].w || rects[j].x >= rects[i].x + rects[i].w ||
                         rects[i].y >= rects[j].y + rects[j].h || rects[j].y >= rects[i].y + rects[i].h;
      EXPECT_TRUE(apart) << i << " overlaps " << j;
    }
  }
  const auto again = layout();
  for (size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(std::get<0>(again)[i].x, rects[i].x);
    EXPECT_EQ(std::get<0>(again)[i].y, rects[i].y);
  }
}

// Pictures packed into the page of fewest texels: a wider page is taken where it is smaller.
TEST(Atlas, PicturesTakeThePageOfFewestTexels) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> sizes;
    int width, height;  // the page
  } cases[] = {
      // Three pictures 40 wide take three rows of a 64-wide page (64 x 128), one row of 128 x 32.
      {"a wider page", {{40, 30}, {40, 30}, {40, 30}}, 128, 32},
      // Equal pages: the narrowest.
      {"equal pages", {{32, 32}, {32, 32}}, 64, 32},
  };
  for (const Case& c : cases) {
    Atlas atlas(64, 0);
    for (auto [w, h] : c.sizes) atlas.Add(w, h, [](cairo_t*) {});
    atlas.Pack();
    EXPECT_EQ(atlas.width(), c.width) << c.what;
    EXPECT_EQ(atlas.height(), c.height) << c.what;
    for (int i = 0; i < atlas.count(); ++i) {
      const AtlasRect& r = atlas.rect(i);
      EXPECT_LE(r.x + r.w, atlas.width()) << c.what << " " << i;
      EXPECT_LE(r.y + r.h, atlas.height()) << c.what << " " << i;
      for (int j = 0; j < i; ++j) {
        const AtlasRect& o = atlas.rect(j);
        EXPECT_TRUE(r.x >= o.x + o.w || o.x >= r.x + r.w || r.y >= o.y + o.h || o.y >= r.y + r.h)
            << c.what << ": " << i << " overlaps " << j;
      }
    }
  }
}

TEST(ThemePack, ListLineHoldsNameSizeChecksumAndAddress) {
  const host::Bytes bytes = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // 0xCBF43926 is the CRC-32 of "123456789".
  EXPECT_EQ(PackListLine("1_bg.bin", bytes, "http://host/sv/"),
            "1_bg.bin\t9\t3421780262\thttp://host/sv/1_bg.bin\n");
}

}  // namespace
}  // namespace mkbundle
