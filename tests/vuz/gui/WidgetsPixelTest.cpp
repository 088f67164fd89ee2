// The widgets drawn through Mesa off-screen as a user sees them: a page with its title and back
// key, holding a combo box, a slider and an edit box, with the on-screen keyboard open over it,
// under a theme that fills the backgrounds the widgets ask for, every text in the game's small
// bitmap font (its glyph image in the Desktop's texture pack) and the keyboard's clear image in
// its square. The picture is written as "widgets-page-keyboard.png" into the test's build folder
// for a person to look at, wherever the test runs from (and "widgets-page.png" before the
// keyboard opens); the pixels read back show the page, its captions, the slider's thumb and
// track, the keyboard's keys and their captions, and the clear image whole in the middle of its
// square.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "host/audio/AudioDevice.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/FontFile.h"
#include "tools/bundle/TexturePack.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "vuz/gui/Button.h"
#include "vuz/gui/ComboBoxControl.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/EditBox.h"
#include "vuz/gui/Page.h"
#include "vuz/gui/SliderBarControl.h"
#include "vuz/gui/VirtualKeyboard.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextureManager.h"

namespace VUZ::GUI {
namespace {

using Rgba = std::array<uint8_t, 4>;
using IA = VUZ::Managers::InputActions;
using VUZ::Types::Color;
using VUZ::Types::DRect;

// A Desktop whose theme fills each background with its first colour.
class FillingDesktop : public Desktop {
 public:
  void Theme_DrawControlBackground(VUZ::Legacy::Graphics* g, int x, int y, int w, int h, Color first, Color,
                                   bool, bool, bool, bool) override {
    g->FillRect(x, y, w, h, first);
  }
};

// Writes the frame as `name` into the test's build folder, as the other pixel suites do.
void SaveShot(const std::string& name) {
  std::string error;
  EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + name, 480, 320, &error))
      << error;
}

// Side of the keyboard's clear image, an opaque white square (smaller than the clear square).
constexpr int kClearSide = 10;

// Entries of the test's texture pack.
enum : int { kFontImage = 0, kClearImage = 1 };

class WidgetsPixelTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
    ASSERT_TRUE(context_) << error;
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    host::audio::SetLoopbackOutput(true);
    previousStore_ =
        host::services::Store::SetDefault(host::services::Store::Create((dir_ / "store").string()));
    previousGame_ = host::services::GameService::SetDefault(
        host::services::GameService::Create((dir_ / "game").string(), "Ada"));
    Desktop::ResetForTesting();
    app_ = std::make_unique<FillingDesktop>();
    WriteFontAndImages();
  }
  void TearDown() override {
    app_.reset();
    font_.reset();
    VUZ::Legacy::Font::Release();
    host::services::GameService::SetDefault(previousGame_);
    host::services::Store::SetDefault(previousStore_);
    host::audio::SetLoopbackOutput(false);
    host::RunLoop::SetMain(nullptr);
    context_.reset();
  }
  // The game's small font over the shared character list, its glyph image and the clear image in
  // a texture pack the Desktop's texture manager opens.
  void WriteFontAndImages() {
    const std::string characters = mkbundle::CharacterListText();
    bundle::Encoded list = bundle::EncodeCharacterList(characters);
    ASSERT_TRUE(list.ok());
    VUZ::Legacy::Font::Release();
    ASSERT_TRUE(VUZ::Legacy::Font::InitFromMemory(list.bytes.data(), static_cast<int>(list.bytes.size())));
    const mkbundle::FontArt art = mkbundle::BuildFont(1, mkbundle::ThemePalette(0), characters);
    bundle_.Write("FONT_1.bin", bundle::EncodeFont(art.description));
    bundle::TexturePackDescription pack;
    bundle::TextureImage glyphs;
    glyphs.width = art.image1x.width;
    glyphs.height = art.image1x.height;
    glyphs.texels = art.image1x.rgba;
    pack.entries.push_back({"font.png", glyphs, bundle::BlockStorage::kCompressed});
    bundle::TextureImage clear;
    clear.width = clear.height = kClearSide;
    clear.texels.assign(static_cast<size_t>(kClearSide) * kClearSide * 4, 255);
    pack.entries.push_back({"clear.png", clear, bundle::BlockStorage::kCompressed});
    bundle_.Write("widgets.bin", bundle::EncodeTexturePack(pack));
    VUZ::Legacy::TextureManager* textures = app_->GetTextureManager();
    ASSERT_TRUE(textures->OpenBinaryPack("widgets.bin", Stream::FT_BUNDLE));
    textures->LoadTexture(kFontImage);
    textures->LoadTexture(kClearImage);
    font_ = std::make_unique<VUZ::Legacy::Font>();
    ASSERT_TRUE(font_->Load("FONT_1.bin", kFontImage));
  }
  // The pixel at (x, y) counted from the top left, as the screen shows it.
  Rgba At(int x, int y) { return host::gl::ReadPixel(x, 319 - y); }
  static bool Light(const Rgba& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
  // The bounds of the light (near white) pixels inside a rectangle of the screen, edges
  // included; left > right when there are none.
  struct Ink {
    int left = 10000, top = 10000, right = -1, bottom = -1;
  };
  Ink LightIn(int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = std::max(0, y0); y < std::min(320, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(480, x1); ++x)
        if (Light(At(x, y)))
          ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x),
                 std::max(ink.bottom, y)};
    return ink;
  }
  static void ScreenPos(Control* c, int& x, int& y) {
    x = c->m_Rect.left;
    y = c->m_Rect.top;
    for (Control* p = c->GetParent(); p != nullptr; p = p->GetParent()) {
      x += p->m_Rect.left;
      y += p->m_Rect.top;
    }
  }

  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>();
  std::shared_ptr<host::services::Store> previousStore_;
  std::shared_ptr<host::services::GameService> previousGame_;
  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<FillingDesktop> app_;
  std::unique_ptr<VUZ::Legacy::Font> font_;
  char touch_ = 0;
};

TEST_F(WidgetsPixelTest, APageWithTheKeyboardOpenOverIt) {
  Page page;
  page.SetFont(font_.get());
  page.SetBkgColor(Color(0, 0, 160, 255));
  page.SetTxtColor(Color::WHITE);
  page.SetCaption("Options");
  page.SetPreviousButton(true, -1);
  auto* client = new Control();
  client->m_Rect = DRect(0, 0, 400, 200);
  page.m_pClient = client;
  app_->SetCurrentPage(&page);
  client->SetParent(page.GetContainer());
  auto* combo = new ComboBoxControl();
  combo->SetParent(client);
  combo->m_Rect = DRect(10, 10, 120, 30);
  combo->SetFont(font_.get());
  combo->SetTxtColor(Color::WHITE);
  combo->AddItem("easy");
  auto* slider = new SliderBarControl();
  slider->SetParent(client);
  slider->m_Rect = DRect(10, 50, 200, 40);
  slider->SetBkgColor(Color(0, 200, 0, 255));
  slider->SetTxtColor(Color(255, 255, 0, 255));
  slider->m_fValue = 0.0f;
  auto* edit = new EditBox();
  edit->SetParent(client);
  edit->m_Rect = DRect(10, 110, 200, 30);
  edit->SetBkgColor(Color(200, 200, 200, 255));
  edit->SetFont(font_.get());
  for (int i = 0; i < 10; ++i) app_->PerformUpdate(30);

  app_->PerformPaint();
  SaveShot("widgets-page.png");
  // The title bar (the page colour times 1.2) above the page's blue body.
  const int item = page.GenericItemHeight();
  const DRect& at = page.m_Rect;
  EXPECT_EQ(At(at.left + 5, at.top + 2), (Rgba{0, 0, 192, 255}));
  EXPECT_EQ(At(at.left + 5, at.top + item + 5), (Rgba{0, 0, 160, 255}));
  // The title and the back key's caption: white letters in the middle of their bars.
  const Ink title = LightIn(at.left, at.top, at.right, at.top + item);
  ASSERT_LE(title.left, title.right) << "no title";
  EXPECT_NEAR((title.left + title.right) / 2, (at.left + at.right) / 2, 3);
  // The ink lies inside the measured width (glyph cells carry padding) and fills most of it.
  const double titleWidth = font_->GetStringWidth("Options") * 1.1;
  EXPECT_LE(title.right - title.left, titleWidth);
  EXPECT_GE(title.right - title.left, 0.7 * titleWidth);
  const Ink back = LightIn(at.left, at.bottom - item, at.right, at.bottom);
  ASSERT_LE(back.left, back.right) << "no back caption";
  EXPECT_NEAR((back.left + back.right) / 2, (at.left + at.right) / 2, 3);
  // The combo box shows its entry.
  int cx = 0;
  int cy = 0;
  ScreenPos(combo, cx, cy);
  const Ink entry = LightIn(cx, cy, cx + combo->GetWidth(), cy + combo->GetHeight());
  ASSERT_LE(entry.left, entry.right) << "no combo entry";
  EXPECT_LE(entry.right - entry.left, font_->GetStringWidth("easy"));
  EXPECT_GE(entry.right - entry.left, 0.7 * font_->GetStringWidth("easy"));
  // The slider's thumb (at the start, value 0) in its text colour, its track in the background one.
  int sx = 0;
  int sy = 0;
  ScreenPos(slider, sx, sy);
  EXPECT_EQ(At(sx + 10, sy + 20), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(At(sx + 150, sy + 20), (Rgba{0, 200, 0, 255}));

  // Open the keyboard through the edit box and let it slide in.
  int x = 0;
  int y = 0;
  ScreenPos(edit, x, y);
  x += 20;
  y += 10;
  app_->doPerformInput(IA::IA_PRESSED, &touch_, x, y, 1, 0.0f, nullptr);
  app_->doPerformInput(IA::IA_RELEASED, &touch_, x, y, 1, 0.0f, nullptr);
  VirtualKeyboard* keyboard = app_->GetKeyboard();
  keyboard->m_nClearImageId = kClearImage;
  for (int i = 0; i < 9; ++i) app_->PerformUpdate(30);
  keyboard->m_Caption = "Ada";
  keyboard->UpdateCaption();
  ASSERT_TRUE(keyboard->IsVisible());

  app_->PerformPaint();
  SaveShot("widgets-page-keyboard.png");
  // The page still shows above the keyboard.
  EXPECT_EQ(At(at.left + 5, at.top + item + 5), (Rgba{0, 0, 160, 255}));
  // A key of the keyboard: its body is the key colour times 1.25, its caption white in its middle.
  Button* q = keyboard->GetKey(0);
  const int kx = keyboard->m_Rect.left + q->m_Rect.left;
  const int ky = keyboard->m_Rect.top + keyboard->GetKeys()->m_Rect.top + q->m_Rect.top;
  const Color body = q->GetBkgColor();
  EXPECT_EQ(At(kx + 3, ky + 3)[0], static_cast<uint8_t>(body.r * 1.25f));
  const Ink letter = LightIn(kx, ky, kx + q->GetWidth(), ky + q->GetHeight());
  ASSERT_LE(letter.left, letter.right) << "no key caption";
  EXPECT_NEAR((letter.left + letter.right) / 2, kx + q->GetWidth() / 2, 3);
  EXPECT_NEAR((letter.top + letter.bottom) / 2, ky + q->GetHeight() / 2, 4);
  // Between the rows the keyboard's own background shows.
  EXPECT_EQ(At(2, keyboard->m_Rect.bottom - 2)[0], keyboard->GetBkgColor().r);
  // The clear image, whole and centred in its square (one pixel down and right), the rest of the
  // square in the key colour.
  const DRect& line = keyboard->GetTextLine()->m_Rect;
  const int side = line.GetHeight();
  const int qx = keyboard->m_Rect.left + line.right;
  const int qy = keyboard->m_Rect.top + line.top;
  const Ink clear = LightIn(qx, qy, qx + side, qy + side);
  ASSERT_LE(clear.left, clear.right) << "no clear image";
  EXPECT_EQ(clear.right - clear.left + 1, kClearSide);
  EXPECT_EQ(clear.bottom - clear.top + 1, kClearSide);
  EXPECT_EQ(clear.left, qx + (side - kClearSide) / 2 + 1);
  EXPECT_EQ(clear.top, qy + (side - kClearSide) / 2 + 1);
  app_->SetCurrentPage(nullptr);
}

}  // namespace
}  // namespace VUZ::GUI
