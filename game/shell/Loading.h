// Loading: the first screen. The application object enters it from its constructor, so Init
// runs before the first frame: it reads the downloaded configuration (WebLoadSettings), loads
// the settings save file and counts the launch, opens the skin's texture pack and loads the
// loading picture. Update then loads the rest of the game's assets in twelve steps, one per
// frame (texts, fonts, sprite banks, the card prototypes' sprites, sounds, effects), waiting
// while the persistent storage is busy once the save-dependent steps come; Paint shows the
// loading picture with a blinking progress text. When all steps are done a tap continues to
// the intro (first run) or the main menu. Stands on the game object, the save store, the
// engine's texture, text and sound managers.
#pragma once

#include <string>

#include "game/gameplay/ThemePictures.h"
#include "game/shell/BaseState.h"
#include "vuz/types/Stream.h"

// The step counter of the loading screen (0 at Init).
extern int loadStep;

class Loading final : public BaseState {
 public:
  static constexpr int kSteps = 12;
  static constexpr int kLoadingPicture = theme::kSplash;

  static Loading* Instance();
  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

  // A file of the skin: pattern "%s%d..." formed with an empty first part and the skin; skin 0
  // reads from the bundle, every other skin (a downloaded theme pack) from Documents.
  static std::string SkinFileName(const char* pattern, int skin);
  static Stream::FileType SkinFileLocation(int skin) {
    return skin == 0 ? Stream::FT_BUNDLE : Stream::FT_DOCUMENTS;
  }
  // The text below the picture: empty, "<167>..." while loading or the tap prompt (148).
  // Blinks on while whole milliseconds of elapsed mod 666 are below 333.
  static bool BlinkOn(float seconds);
  // The application's two fonts (character list, textures 27 and 29, "FONT_0.bin" and
  // "FONT_1.bin"); the skin change makes them again the same way.
  static void CreateFonts();
  // The eight players of each of the 16 card prototypes, made again on the card bank; the
  // first six take the prototype's animations, the last two keep their first.
  static void CreateCardPlayers();

  bool done = false;

 private:
  void RunStep(int step);
  // Fails the start (the Desktop's FailStart, one line naming the file) when a bundle file the
  // game's screens need is there and could not be read: theme 0's texture pack, the character list
  // and the fonts, the texts and the sprite banks, each once its step has read it.
  void CheckNeededFiles() const;
  void CountLaunch();
  static Loading* m_State;
  bool launchCounted = false;
  // The counted launch is still to be written (on the second frame).
  bool launchSavePending = false;
  // The store's products are registered once the saved settings are in: a purchase the store
  // delivers at registration is credited to the saved battery count, not to the default.
  bool productsRegistered = false;
};
