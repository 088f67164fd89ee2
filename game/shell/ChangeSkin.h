// ChangeSkin: the screen that swaps the look of the game to the theme the application object
// has selected (its skin). Init drops the textures, sprite banks and fonts that depend on the
// theme and opens the theme's texture pack (the bundle's for theme 0, Documents' otherwise);
// Update then reloads them one group a frame (fonts, birds, menus, background, the birds'
// players, effects and the game's players, the last pictures) while a loading animation turns,
// and a splash with a blinking prompt waits for a touch that returns to the main menu. Opened by
// the main menu after a theme choice whose files are present and by the download screen. Stands
// on the engine's texture manager, banks and fonts, the game object and the application object.
#pragma once

#include "game/gameplay/ThemePictures.h"
#include "game/shell/BaseState.h"

namespace VUZ::Legacy {
class Object2D;
class Rarazuv;
}  // namespace VUZ::Legacy

// All groups are loaded and the splash shows.
extern bool skinDone;
// The group to load in the next frame, then counting on.
extern int changeStep;

class ChangeSkin final : public BaseState {
 public:
  static constexpr int kLoadingTexture = theme::kLoadingAnimation;
  static constexpr int kSplashPicture = theme::kSplash;
  static constexpr int kLastStep = 6;
  // Textures Init removes, in this order.
  static constexpr int kRemovedTextures[8] = {
      theme::kBackgroundAtlas, theme::kCardAtlas, theme::kEffectsAtlas,     theme::kInterfaceAtlas,
      theme::kLargeFont,       theme::kSmallFont, theme::kAchievementAtlas, theme::kMoreGamesAtlas};

  static ChangeSkin* Instance();

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  void PaintSplash(VUZ::Legacy::Graphics* graphics);

  VUZ::Legacy::Object2D* loadingSprite = nullptr;
  VUZ::Legacy::Rarazuv* loadingBank = nullptr;

 private:
  ChangeSkin() = default;
  void loadGroup(int step);
};
