// Fixtures of the widget suites: one device class for the test, a temporary bundle folder, a small
// bitmap font made with the bundle writers that records every glyph it draws (with the transform
// it was drawn under), a one-module sprite bank, a 2D context on the GL recorder, and the host in
// test form that a Desktop needs. Stands on tools/bundle (CharacterList, FontFile, SpriteBank,
// TextPack), Font, Rarazuv, Graphics and the host's run loop, audio, store and game service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/AudioDevice.h"
#include "host/core/Clock.h"
#include "host/core/Device.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/gl/GlRecorder.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "tests/support/TempDir.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/FontFile.h"
#include "tools/bundle/SpriteBank.h"
#include "tools/bundle/TextPack.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"

namespace widgetfixtures {

// Glyph 0 the space, then '_', '-', the digits, letters and punctuation.
inline const std::string kCharacters =
    " _-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,'!?";

// Metrics of the test font: every drawable character advances 5, one letter spacing between
// glyphs, so a text of n characters without spaces is 6n - 1 wide.
constexpr int kFontHeight = 10;
constexpr int kSpaceWidth = 4;
constexpr int kLetterSpacing = 1;
constexpr int kAdvance = 5;
constexpr int kBaseline = 7;    // the glyphs' baseline offset
constexpr int kLineHeight = 8;  // the font's baseline below a line's top: 0.8 of its height

inline int TextWidth(const std::string& text) {
  return static_cast<int>(text.size()) * (kAdvance + kLetterSpacing) - kLetterSpacing;
}

// Device class "3": 480 x 320 logical points at scale 1, for one scope.
class DeviceScope {
 public:
  DeviceScope() {
    auto settings = std::make_shared<host::Settings>();
    settings->Set(host::Device::kClassKey, "3");
    previous_ = host::Settings::SetCurrent(settings);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
  ~DeviceScope() {
    host::Settings::SetCurrent(previous_);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

 private:
  std::shared_ptr<host::Settings> previous_;
};

// A temporary bundle folder installed as the current Paths while it lives.
class ScopedBundle {
 public:
  ScopedBundle() {
    std::filesystem::create_directories(dir_ / "bundle");
    previous_ = host::Paths::SetCurrent(std::make_shared<host::Paths>((dir_ / "data").string(), bundle()));
  }
  ~ScopedBundle() { host::Paths::SetCurrent(previous_); }
  ScopedBundle(const ScopedBundle&) = delete;
  ScopedBundle& operator=(const ScopedBundle&) = delete;

  std::string bundle() const { return (dir_ / "bundle").string(); }
  void Write(const std::string& name, const bundle::Encoded& encoded) const {
    ASSERT_TRUE(encoded.ok()) << name;
    ASSERT_EQ(bundle::WriteBundleFile(bundle() + "/" + name, encoded), nullptr) << name;
  }

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previous_;
};

// One glyph as the font drew it: its glyph number, the position handed to DrawFontLetter (baseline
// at y), the colour, and the translation and scale of the context's transform at that moment.
struct Letter {
  int glyph;
  int x;
  int y;
  int colour;
  float tx;
  float ty;
  float scale;
};

class RecordingFont : public VUZ::Legacy::Font {
 public:
  void DrawFontLetter(VUZ::Legacy::Graphics* g, int glyph, int x, int y, int colour) override {
    const float* m = g->GetCurrentTransform()->GetValues();
    letters.push_back({glyph, x, y, colour, m[12], m[13], m[0]});
    Font::DrawFontLetter(g, glyph, x, y, colour);
  }
  // Top-left corner of the first glyph in the widget's (untransformed) coordinates.
  int FirstX() const { return letters.empty() ? -1 : letters[0].x; }
  int FirstTop() const { return letters.empty() ? -1 : letters[0].y - kLineHeight; }

  std::vector<Letter> letters;
};

inline int GlyphOf(char c) {
  return static_cast<int>(kCharacters.find(c));
}

inline host::Bytes Glyphs(const std::string& text) {
  bundle::Encoded glyphs = bundle::ToGlyphs(kCharacters, text);
  EXPECT_TRUE(glyphs.ok()) << text;
  return glyphs.bytes;
}

// The character list, the test font "FONT_0.bin" and, when given, a text pack "texts" of one
// language and one pack, written to a temporary bundle; the character list is loaded and the font
// read from the bundle. Texts go to a text manager installed as the global one while this lives.
class FontScope {
 public:
  explicit FontScope(const std::vector<std::string>& texts = {}) {
    VUZ::Legacy::Font::Release();
    bundle::Encoded list = bundle::EncodeCharacterList(kCharacters);
    EXPECT_TRUE(list.ok());
    EXPECT_TRUE(VUZ::Legacy::Font::InitFromMemory(list.bytes.data(), static_cast<int>(list.bytes.size())));

    bundle::FontDescription description;
    description.height = kFontHeight;
    description.spaceWidth = kSpaceWidth;
    description.letterSpacing = kLetterSpacing;
    for (char c : std::string("-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.'")) {
      int g = GlyphOf(c);
      description.glyphs.push_back({g, kAdvance, 8, 8 * (g % 32), 8 * (g / 32), kBaseline});
    }
    bundle_.Write("FONT_0.bin", bundle::EncodeFont(description));
    EXPECT_TRUE(font.Load("FONT_0.bin", 0));

    if (!texts.empty()) {
      bundle::TextsDescription pack;
      std::vector<host::Bytes> glyphTexts;
      for (const std::string& t : texts) glyphTexts.push_back(Glyphs(t));
      pack.languages.push_back({{{0, glyphTexts}}});
      bundle_.Write("texts", bundle::EncodeTexts(pack));
      manager_.Initialize(static_cast<int>(texts.size()), 1);
      EXPECT_TRUE(manager_.TextPackLoad(0));
      VUZ::Legacy::TextManager::setInstance(&manager_);
    }
  }
  ~FontScope() {
    VUZ::Legacy::TextManager::setInstance(nullptr);
    VUZ::Legacy::Font::Release();
  }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

  RecordingFont font;

 private:
  ScopedBundle bundle_;
  VUZ::Legacy::TextManager manager_;
};

// A sprite bank of one 20 x 10 module shown by frame 0 (anchor at its top-left) and frame 1
// (anchor (6, 4)). Animation 0: frame 0 for 3 frames (0.1 s), then frame 1 for 3; animation 1:
// frame 1, held.
inline bundle::Encoded EncodeBank() {
  bundle::SpriteBankDescription description;
  description.modules = {{0, 0, 20, 10}};
  description.frames.resize(2);
  description.frames[0] = {20, 10, 0, 0, {{0, 0, 0, 0}}};
  description.frames[1] = {20, 10, 6, 4, {{0, 0, 0, 0}}};
  description.animations.resize(2);
  description.animations[0].steps = {{0, 3, 0, 0, 0}, {1, 3, 0, 0, 0}};
  description.animations[1].steps = {{1, 0, 0, 0, 0}};
  bundle::Encoded bytes = bundle::EncodeSpriteBank(description, std::nullopt);
  EXPECT_TRUE(bytes.ok());
  return bytes;
}

inline std::unique_ptr<VUZ::Legacy::Rarazuv> MakeBank() {
  bundle::Encoded bytes = EncodeBank();
  auto bank = std::make_unique<VUZ::Legacy::Rarazuv>();
  EXPECT_TRUE(bank->LoadAnims(bytes.bytes.data(), static_cast<int>(bytes.bytes.size())));
  return bank;
}

// A 480 x 320 context on the GL recorder for device class "3".
class GraphicsScope {
 public:
  DeviceScope device;
  host::gl::GlRecorder recorder;
  VUZ::Legacy::Graphics graphics{480, 320};
};

// What a Desktop needs from the host while it lives: a main run loop on a manual clock, audio
// mixed in memory, and the store and game service in a temporary folder. Create it before the
// Desktop and let it outlive it.
class DesktopHostScope {
 public:
  DesktopHostScope() {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    host::audio::SetLoopbackOutput(true);
    previousStore_ =
        host::services::Store::SetDefault(host::services::Store::Create((dir_ / "store").string()));
    previousGame_ = host::services::GameService::SetDefault(
        host::services::GameService::Create((dir_ / "game").string(), "Ada"));
  }
  ~DesktopHostScope() {
    host::services::GameService::SetDefault(previousGame_);
    host::services::Store::SetDefault(previousStore_);
    host::audio::SetLoopbackOutput(false);
    host::RunLoop::SetMain(nullptr);
  }
  DesktopHostScope(const DesktopHostScope&) = delete;
  DesktopHostScope& operator=(const DesktopHostScope&) = delete;

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>();
  std::shared_ptr<host::services::Store> previousStore_;
  std::shared_ptr<host::services::GameService> previousGame_;
};

}  // namespace widgetfixtures
