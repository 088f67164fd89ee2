// The screens the main menu dispatches to whose own pages come later: the shop (BuyState), the
// skin change (ChangeSkin), and the theme download (Downloading). Each is a singleton screen that, until its
// page exists, remembers what it was opened with, draws a plain veil and returns to the main menu's page it
// came from at a tap or the back key. Downloading also answers whether a theme pack is complete
// and deletes a partial one. Stand on the application object and the save store.
#pragma once

#include "game/shell/BaseState.h"

class ReturnToMenuScreen : public BaseState {
 public:
  void Init() override { opened = true; }
  void Cleanup() override { opened = false; }
  void Update(ExampleApp*, float) override {}
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

  bool opened = false;
  // The main menu page a tap returns to.
  int returnPage = 0;

 protected:
  ~ReturnToMenuScreen() = default;
};

class BuyState final : public ReturnToMenuScreen {
 public:
  static BuyState* Instance();
  // The text shown as the shop's title (257 from the menu).
  int textId = -1;
};

class ChangeSkin final : public ReturnToMenuScreen {
 public:
  static ChangeSkin* Instance();
};

class Downloading final : public ReturnToMenuScreen {
 public:
  static Downloading* Instance();
  // Every file of theme n's pack is in Documents.
  static bool PackExist(int n);
  // Deletes whatever files of theme n's pack are in Documents.
  static void PackDelete(int n);
};
