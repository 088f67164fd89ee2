// The widgets drawn through Mesa off-screen: a page of a combo box, a slider and an edit box with
// the on-screen keyboard open over it, under a theme that fills the backgrounds the widgets ask
// for. The picture is written as "widgets-page-keyboard.png" beside the test for a person to look
// at (and "widgets-page.png" before the keyboard opens); the pixels read back show the page, the
// slider's thumb and track and the keyboard's keys in place.
#include <gtest/gtest.h>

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
#include "vuz/gui/Button.h"
#include "vuz/gui/ComboBoxControl.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/EditBox.h"
#include "vuz/gui/Page.h"
#include "vuz/gui/SliderBarControl.h"
#include "vuz/gui/VirtualKeyboard.h"
#include "vuz/legacy/Graphics.h"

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
  }
  void TearDown() override {
    app_.reset();
    host::services::GameService::SetDefault(previousGame_);
    host::services::Store::SetDefault(previousStore_);
    host::audio::SetLoopbackOutput(false);
    host::RunLoop::SetMain(nullptr);
    context_.reset();
  }
  // The pixel at (x, y) counted from the top left, as the screen shows it.
  Rgba At(int x, int y) { return host::gl::ReadPixel(x, 319 - y); }

  widgetfixtures::FontScope fonts_;
  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>();
  std::shared_ptr<host::services::Store> previousStore_;
  std::shared_ptr<host::services::GameService> previousGame_;
  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<FillingDesktop> app_;
  char touch_ = 0;
};

TEST_F(WidgetsPixelTest, APageWithTheKeyboardOpenOverIt) {
  Page page;
  page.SetFont(&fonts_.font);
  page.SetBkgColor(Color(0, 0, 160, 255));
  auto* client = new Control();
  client->m_Rect = DRect(0, 0, 400, 200);
  page.m_pClient = client;
  app_->SetCurrentPage(&page);
  client->SetParent(page.GetContainer());
  auto* combo = new ComboBoxControl();
  combo->SetParent(client);
  combo->m_Rect = DRect(10, 10, 120, 20);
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
  edit->SetFont(&fonts_.font);
  for (int i = 0; i < 10; ++i) app_->PerformUpdate(30);

  app_->PerformPaint();
  std::string error;
  EXPECT_TRUE(host::gl::SaveScreenshot("widgets-page.png", 480, 320, &error)) << error;
  // The title bar (the page colour times 1.2) above the page's blue body.
  const int item = page.GenericItemHeight();
  EXPECT_EQ(At(page.m_Rect.left + 5, page.m_Rect.top + 2), (Rgba{0, 0, 192, 255}));
  EXPECT_EQ(At(page.m_Rect.left + 5, page.m_Rect.top + item + 5), (Rgba{0, 0, 160, 255}));
  // The slider's thumb (at the start, value 0) in its text colour, its track in the background one.
  int sx = slider->m_Rect.left;
  int sy = slider->m_Rect.top;
  for (Control* p = slider->GetParent(); p != nullptr; p = p->GetParent()) {
    sx += p->m_Rect.left;
    sy += p->m_Rect.top;
  }
  EXPECT_EQ(At(sx + 10, sy + 20), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(At(sx + 150, sy + 20), (Rgba{0, 200, 0, 255}));

  // Open the keyboard through the edit box and let it slide in.
  int x = edit->m_Rect.left + 20;
  int y = edit->m_Rect.top + 10;
  for (Control* p = edit->GetParent(); p != nullptr; p = p->GetParent()) {
    x += p->m_Rect.left;
    y += p->m_Rect.top;
  }
  app_->doPerformInput(IA::IA_PRESSED, &touch_, x, y, 1, 0.0f, nullptr);
  app_->doPerformInput(IA::IA_RELEASED, &touch_, x, y, 1, 0.0f, nullptr);
  for (int i = 0; i < 9; ++i) app_->PerformUpdate(30);
  VirtualKeyboard* keyboard = app_->GetKeyboard();
  ASSERT_TRUE(keyboard->IsVisible());

  app_->PerformPaint();
  EXPECT_TRUE(host::gl::SaveScreenshot("widgets-page-keyboard.png", 480, 320, &error)) << error;
  // The page still shows above the keyboard.
  EXPECT_EQ(At(page.m_Rect.left + 5, page.m_Rect.top + item + 5), (Rgba{0, 0, 160, 255}));
  // A key of the keyboard: its body is the key colour times 1.25.
  Button* q = keyboard->GetKey(0);
  const int kx = keyboard->m_Rect.left + q->m_Rect.left + q->GetWidth() / 2;
  const int ky = keyboard->m_Rect.top + keyboard->GetKeys()->m_Rect.top + q->m_Rect.top + q->GetHeight() / 2;
  const Color body = q->GetBkgColor();
  const Rgba key = At(kx, ky);
  EXPECT_EQ(key[0], static_cast<uint8_t>(body.r * 1.25f));
  // Between the rows the keyboard's own background shows.
  EXPECT_EQ(At(2, keyboard->m_Rect.bottom - 2)[0], keyboard->GetBkgColor().r);
  app_->SetCurrentPage(nullptr);
}

}  // namespace
}  // namespace VUZ::GUI
