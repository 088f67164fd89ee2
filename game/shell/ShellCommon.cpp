/*
 * Gives the shell's screens one place to reach the engine's singletons without repeating null
 * checks. The sound manager, the screen size and the ad request go through App(), which is null
 * while no desktop exists; the lookups then fall back to a null manager or a default size. Click()
 * relies on the game object instead and makes no such check.
 */
#include "game/shell/ShellCommon.h"

#include <algorithm>
#include <utility>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/shell/ExampleApp.h"
#include "modules/VelmoraManager.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/GameBoard.h"

namespace shell {

ExampleApp* App() {
  // The cast is unchecked, so the desktop must be an ExampleApp; a null desktop stays null.
  return static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance());
}

VUZ::Managers::SoundManager* Sounds() {
  ExampleApp* app = App();
  return app != nullptr ? app->GetSoundManager() : nullptr;
}

bool BoardActive() {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr && desktop->GetBoard() != nullptr && desktop->GetBoard()->IsActive();
}

VUZ::Types::String Text(int id) {
  VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
  return texts != nullptr ? texts->GetVUZString(id) : VUZ::Types::String();
}

std::string TextWithNumbers(int id, int64_t first, int64_t second) {
  const VUZ::Types::String text = Text(id);
  // A std::string must not be built from a null pointer, so a string without characters becomes
  // "".
  std::string out = text.toCharArray() != nullptr ? text.toCharArray() : "";
  // Only the first occurrence of each mark is replaced, "$1" before "$2": "$1 of $2" with 3 and 10
  // becomes "3 of 10".
  for (const auto& [mark, value] : {std::pair{"$1", first}, std::pair{"$2", second}}) {
    const size_t at = out.find(mark);
    if (at != std::string::npos) out.replace(at, 2, std::to_string(value));
  }
  return out;
}

void RequestAd(const char* placement, const char* paidPlacement, bool show, std::function<void()> notShown) {
  ExampleApp* app = App();
  const bool paid = app != nullptr && app->appType == GameApp::APP_TYPE_PAID;
  if (VelmoraManager* ads = VelmoraManager::GetInstance())
    ads->SendRequest(paid ? paidPlacement : placement, show, std::move(notShown));
}

void Click() {
  ExampleGame::Instance()->playSound(SND_MENU_CLICK);
}

int ScreenW() {
  ExampleApp* app = App();
  return app != nullptr && app->GetScreenWidth() > 0 ? app->GetScreenWidth() : 480;
}

int ScreenH() {
  ExampleApp* app = App();
  return app != nullptr && app->GetScreenHeight() > 0 ? app->GetScreenHeight() : 320;
}

void DrawScreenPicture(VUZ::Legacy::Graphics* g, VUZ::Legacy::Image* picture) {
  if (g == nullptr || picture == nullptr) return;
  const int W = ScreenW();
  const int H = ScreenH();
  const int w = picture->GetWidth();
  const int h = picture->GetHeight();
  // Sizes of zero or less leave here too, before they could be divisors below.
  if (w <= 0 || h <= 0 || (w >= W && h >= H)) {
    g->DrawImage(picture, W / 2, H / 2, 3);
    return;
  }
  // The larger ratio covers both directions: a 480 x 320 picture on a 568 x 320 screen gets
  // max(1.183, 1) = 1.183 and loses about 29 points at the top and at the bottom.
  const float scale =
      std::max(static_cast<float>(W) / static_cast<float>(w), static_cast<float>(H) / static_cast<float>(h));
  g->PushTransform(static_cast<float>(W) / 2.0f, static_cast<float>(H) / 2.0f, scale, scale, 0.0f);
  g->DrawImage(picture, 0, 0, 3);
  g->PopTransform();
}

}  // namespace shell
