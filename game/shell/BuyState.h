// BuyState: the battery screen the main menu's shop key opens. Over the dimmed game background
// a tilted panel shows the player's battery count and how many more birds earn the next free
// battery; the back key returns to the menu's home page and the right key to its battery shop
// page (17), where packs are bought. The application's purchase overlay stays live here: it gets
// every input first and is updated every frame. Stands on the game object (background, banks,
// effects, batteries, the birds counter), the application object and the main menu.
#pragma once

#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/types/Rect.h"
#include "vuz/types/String.h"

class BuyState final : public BaseState {
 public:
  static BuyState* Instance();
  // The text of the page to show; the main menu sets 257, the battery page.
  static int txtID;

  // Text 261 with "$1" replaced by the birds still needed for the next free battery
  // (1000 - birds % 1000), unless "$1" is missing or at the text's first character.
  static VUZ::Types::String BatteryMessage(const char* text, int birds);

  void Init() override;
  void Cleanup() override {}
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key is the screen's back key; while the purchase overlay shows it is the
  // overlay's (its cancel key).
  void OnBackKey() override;
  bool ShowsPurchaseOverlay() const override { return true; }

  VUZ::Types::DRect backKeyRect;
  VUZ::Types::DRect rightKeyRect;
  bool backLit = false;
  bool rightLit = false;
  VUZ::GUI::HeldKey backKey;
  VUZ::GUI::HeldKey rightKey;

 private:
  BuyState() = default;
  // The back key's action: the menu's home page.
  void back();
  static BuyState* m_State;
};
