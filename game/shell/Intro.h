// Intro: the screen that plays the opening animation ("intro_1.runnybin") with its music after
// loading on a first run (and from the help page), lets the player skip it after its first
// second and then opens the main menu. Its segments play in the order of `frames`; segment 6
// loops six times and segment 7 closes. MenuBirds: the birds of the main menu's first page,
// three rows of three that fly in from the left and settle; the front bird of a row can be
// knocked off its perch with a tap and flies in again from behind. Stands on the engine's
// animated sprites, the game object (card bank, effects, drag path) and the sound manager.
#pragma once

#include "game/shell/BaseState.h"

namespace VUZ::Runny {
class RunnyAnim;
class RunnySprite;
}  // namespace VUZ::Runny
namespace VUZ::Legacy {
class Object2D;
}

class Intro final : public BaseState {
 public:
  static constexpr int kSegments = 9;
  static const int frames[kSegments];
  static Intro* Instance();

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key skips the intro as a tap does.
  void OnBackKey() override;

  VUZ::Runny::RunnyAnim* anim = nullptr;
  int segment = 0;
  float introTime = 0.0f;
  bool restart = false;
  float restartDelay = 0.0f;
  // The animation number playing (-1 before the first start); the intro's own record of what
  // it started, for the screen and its tests.
  int playing = -1;

  static VUZ::Runny::RunnySprite* m_runnySprite;
  static int loopAnim_Frame8;

 private:
  void skip();
  void StartAnim(int index);
  void OpenMenu();
  bool AnimEnded() const;
  static Intro m_State;
};

class MenuBirds {
 public:
  struct Bird {
    int state = 0;  // 0 flying in, 1 settled, 2 settled at the front, 3 knocked off
    int colour = 0;
    float x = 0.0f;
    float y = 0.0f;
    float speed = 16.0f;
    bool visible = true;
    VUZ::Legacy::Object2D* sprite = nullptr;
  };
  static constexpr int kRows = 3;
  static constexpr int kPerRow = 3;

  MenuBirds();
  ~MenuBirds() { clearAnims(); }
  MenuBirds(const MenuBirds&) = delete;
  MenuBirds& operator=(const MenuBirds&) = delete;

  void initAnims();
  void clearAnims();
  void Update(float seconds);
  void Paint(VUZ::Legacy::Graphics* g);
  bool OnInput(VUZ::GUI::Types::InputInfo& info);

  Bird birds[kRows][kPerRow];
  float landingX[kRows];

 private:
  static void startAnim(Bird& bird, int anim);
  static bool HasAnim(const VUZ::Legacy::Object2D& sprite);
};
