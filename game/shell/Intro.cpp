/*
 * Plays the opening animation as a chain of segments and runs the birds on the main menu's first
 * page. Intro::Init loads the sprite, pictures and music, Update steps through the chain as each
 * animation ends, and both the end of the chain and a skip lead to OpenMenu. Cleanup gives back
 * what Init took. For the birds, initAnims places them, Update lands them one by one, and OnInput
 * marks a front bird as knocked off, which Update later sends round to the back of its row.
 */
#include "game/shell/Intro.h"

#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/gameplay/ThemePictures.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/math/Rand.h"
#include "vuz/runny/RunnyAnim.h"
#include "vuz/runny/RunnySprite.h"

namespace {

constexpr const char* kLogTag = "Intro";
constexpr const char* kSprite = "intro_1.runnybin";
constexpr int kLoopSegment = 6;
constexpr int kClosingSegment = 7;

using VUZ::Managers::InputActions;

using shell::Sounds;

VUZ::Legacy::TextureManager* Textures() {
  ExampleApp* app = shell::App();
  return app != nullptr ? app->GetTextureManager() : nullptr;
}

}  // namespace

// Maps the position in `segment` to an animation number: animation 8 plays fourth, between 2 and
// 3. The loop sits at position 7 and the closing at position 8, so a position must not be compared
// with kLoopSegment or kClosingSegment directly.
const int Intro::frames[Intro::kSegments] = {0, 1, 2, 8, 3, 4, 5, 6, 7};
VUZ::Runny::RunnySprite* Intro::m_runnySprite = nullptr;
int Intro::loopAnim_Frame8 = 6;
Intro Intro::m_State;

Intro* Intro::Instance() {
  return &m_State;
}

void Intro::StartAnim(int index) {
  playing = index;
  if (anim != nullptr) anim->SetAnim(index, VUZ::Legacy::ANIM_PLAY_ONCE, true);
}

// Without the sprite (a bundle without the intro) every segment counts as ended at once.
bool Intro::AnimEnded() const {
  return anim == nullptr || anim->IsAnimEnded();
}

void Intro::OpenMenu() {
  ExampleApp* app = shell::App();
  // The page is set before the change of screen, so that it is in place when the menu opens: 3 for
  // an intro started from the menu, else 0.
  MainMenuState::introPage = app != nullptr && app->introFromMenu ? 3 : 0;
  if (app != nullptr) app->ChangeState(MainMenuState::Instance());
}

void Intro::Init() {
  loopAnim_Frame8 = 6;
  ExampleApp* app = shell::App();
  if (app != nullptr) app->menuPageNumber = 100;
  m_runnySprite = VUZ::Runny::RunnySprite::LoadSpriteManaged(kSprite);
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    for (int t : theme::kIntroPictures) textures->LoadTextureIfNotAlready(t);
  }
  // Frees the animation of an earlier Init that had no Cleanup between; deleting null does
  // nothing.
  delete anim;
  anim = m_runnySprite != nullptr ? new VUZ::Runny::RunnyAnim(m_runnySprite) : nullptr;
  segment = 0;
  StartAnim(0);
  if (VUZ::Managers::SoundManager* sounds = Sounds()) {
    sounds->stopAll();
    sounds->stopMusic();
    MainMenuState::isMusicPlaying = false;
    sounds->playMusic("intro.mp3", 0);
  }
  // Set again outside the block, so that the flag is cleared without a sound manager too.
  MainMenuState::isMusicPlaying = false;
  introTime = 0.0f;
}

void Intro::Update(ExampleApp*, float step) {
  // After a Resume the animation stands still until the delay runs out, and introTime does not
  // grow either. The delay is 2 seconds once a Cleanup has run and 1 second after an earlier
  // restart.
  if (restart) {
    restartDelay -= step;
    if (restartDelay >= 0.0f) return;
    segment = 0;
    StartAnim(0);
    restartDelay = 1.0f;
    restart = false;
    if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->playMusic("intro.mp3", 99);
  }
  if (anim != nullptr) anim->Update(step);
  introTime += step;
  if (!AnimEnded()) return;
  // Tested before the position moves on: the closing entry is the last of the nine, so `segment`
  // cannot run past the table. Without a sprite each call moves one step, and the menu opens on
  // the 14th Update after Init.
  if (frames[segment] == kClosingSegment) {
    OpenMenu();
    return;
  }
  ++segment;
  if (frames[segment] == kLoopSegment) {
    StartAnim(kLoopSegment);
    // Stepping back makes the next end arrive here again. The counter goes from 6 to 0 over six
    // starts; `segment` returns to 6 after the first five and stays at 7 on the sixth.
    if (--loopAnim_Frame8 > 0) --segment;
  } else if (segment <= 7) {
    StartAnim(frames[segment]);
  }
}

void Intro::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (info.action == InputActions::IA_RELEASED) skip();
}

void Intro::OnBackKey() {
  skip();
}

// After the first second: in the waiting loop the closing segment plays, otherwise the menu opens.
void Intro::skip() {
  // introTime is cleared in Init alone, so a pause does not bring the one-second wait back.
  if (introTime < 1.0f) return;
  if (frames[segment] == kLoopSegment) {
    ++segment;
    StartAnim(kClosingSegment);
  } else {
    OpenMenu();
  }
}

void Intro::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr || anim == nullptr) return;
  // The animation is drawn around the screen's middle less 2 each way: 480 by 320 gives (238,
  // 158). The pop below must match this push, or later drawing would be shifted.
  g->PushTranslate(static_cast<float>(shell::ScreenW() / 2 - 2),
                   static_cast<float>(shell::ScreenH() / 2 - 2));
  anim->Render(g, VUZ::Types::Color());
  g->PopTransform();
}

// The place in the chain is not kept: the animation goes back to its first segment, and Resume
// arranges for the music to start with it again.
void Intro::Pause() {
  if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->stopMusic();
  segment = 0;
  StartAnim(0);
}

void Intro::Resume() {
  host::Log::Infof(kLogTag, "Intro resume");
  segment = 0;
  StartAnim(0);
  restart = true;
  MainMenuState::isMusicPlaying = false;
}

void Intro::Cleanup() {
  host::Log::Infof(kLogTag, "Intro Cleanup");
  if (VUZ::Managers::SoundManager* sounds = Sounds()) sounds->stopMusic();
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    for (int t : theme::kIntroPictures) {
      if (VUZ::Legacy::Image* image = textures->GetImage(t)) textures->RemoveTexture(image);
    }
  }
  // The animation was built on the sprite, so it goes before the sprite is given back.
  delete anim;
  anim = nullptr;
  if (m_runnySprite != nullptr) VUZ::Runny::RunnySprite::Unmanage(m_runnySprite);
  m_runnySprite = nullptr;
  restart = false;
  restartDelay = 2.0f;
}

// --- MenuBirds ----------------------------------------------------------------------------------------

MenuBirds::MenuBirds() {
  for (int r = 0; r < kRows; ++r) {
    landingX[r] = 85.0f;
    for (Bird& bird : birds[r]) {
      bird.visible = true;
      bird.state = 0;
      bird.colour = VUZ::Math::Rand::GENERIC.getRand(0, 3);
      bird.speed = 16.0f;
    }
  }
}

// A bank without the bird's animation (a theme pack missing it) leaves nothing to wait for: the
// fall counts as over at once, as the intro's segments do without their sprite.
bool MenuBirds::HasAnim(const VUZ::Legacy::Object2D& sprite) {
  const VUZ::Legacy::Rarazuv* bank = sprite.m_pBank;
  return bank != nullptr && bank->IsValidStep(sprite.GetAnim(), 0);
}

void MenuBirds::startAnim(Bird& bird, int anim) {
  if (bird.sprite != nullptr) bird.sprite->SetAnim(anim);
}

void MenuBirds::initAnims() {
  ExampleGame* game = ExampleGame::Instance();
  for (int r = 0; r < kRows; ++r) {
    landingX[r] = 85.0f;
    for (int b = 0; b < kPerRow; ++b) {
      Bird& bird = birds[r][b];
      bird.y = game->boardTop + static_cast<float>(r) * (static_cast<float>(game->rowGap) + game->cardHeight);
      // Each bird draws its start from its own stretch left of the screen: about -163 to -66 for
      // the first, -359 to -262 for the second, -555 to -458 for the third. The stretches do not
      // overlap, so array order is flying order and index 0 arrives first.
      bird.x = VUZ::Math::Rand::GENERIC.Gen(-(b + 1) * 130.0f + 33.0f, -b * 130.0f) - (b + 1) * 66.0f;
      bird.state = 0;
      bird.colour = VUZ::Math::Rand::GENERIC.getRand(0, 3);
      bird.visible = true;
      // A sprite from an earlier call is used again; making a new one each time would leak it.
      if (bird.sprite == nullptr && game->cardBank != nullptr)
        bird.sprite = new VUZ::Legacy::Object2D(game->cardBank, theme::kCardAtlas, -1);
      startAnim(bird, bird.colour + 51);
    }
  }
}

void MenuBirds::clearAnims() {
  for (auto& row : birds) {
    for (Bird& bird : row) {
      delete bird.sprite;
      // Null lets initAnims make the sprite anew and keeps the destructor's own call from deleting
      // it twice.
      bird.sprite = nullptr;
    }
  }
}

void MenuBirds::Update(float step) {
  for (int r = 0; r < kRows; ++r) {
    for (int b = 0; b < kPerRow; ++b) {
      Bird& bird = birds[r][b];
      if (bird.state == 0) {
        bird.x += bird.speed * step;
        if (bird.x > landingX[r]) {
          // The next bird stops one place, 66, further left: from 85 the mark goes to 19, then
          // -47. Only a bird that lands beyond 85 gets state 2, the one OnInput lets the player
          // knock off.
          landingX[r] -= 66.0f;
          bird.state = bird.x > 85.0f ? 2 : 1;
          startAnim(bird, bird.colour + 55);
        }
      }
      if (bird.sprite != nullptr) bird.sprite->Update(step);
      const bool fallen = bird.sprite == nullptr || bird.sprite->IsAnimEnded() || !HasAnim(*bird.sprite);
      if (bird.state == 3 && fallen) {
        if (landingX[r] > -14.0f) landingX[r] += 66.0f;
        bird.state = 0;
        bird.x = -390.0f;
        startAnim(bird, bird.colour + 51);
        // Moves the fallen bird to the end of its row and the others one place forward. The
        // records are copied with their sprite pointers, and each pointer ends in exactly one
        // record, so clearAnims still deletes it once.
        const Bird first = birds[r][b];
        for (int k = b; k < kPerRow - 1; ++k) birds[r][k] = birds[r][k + 1];
        birds[r][kPerRow - 1] = first;
        break;  // the row's records moved; its other birds go on next frame
      }
    }
  }
}

void MenuBirds::Paint(VUZ::Legacy::Graphics* g) {
  for (auto& row : birds) {
    for (Bird& bird : row) {
      if (!bird.visible || bird.sprite == nullptr) continue;
      if (bird.state != 3) {
        bird.sprite->Paint(g, bird.x, bird.y, -1, bird.y);
      } else {
        bird.sprite->Paint(g, bird.x, bird.y, -1);
      }
    }
  }
}

// Follows the finger in the second point of the game's first touch path and judges the tap on
// release. Every way out returns false, even when a bird was hit.
bool MenuBirds::OnInput(VUZ::GUI::Types::InputInfo& info) {
  ExampleGame* game = ExampleGame::Instance();
  ExampleApp* app = shell::App();
  const int page = app != nullptr ? app->menuPageNumber : 0;
  VUZ::Types::Array<VUZ::Math::Vector2>& path = game->touchPaths[0];
  if (info.action == InputActions::IA_PRESSED || info.action == InputActions::IA_MOVED ||
      info.action == InputActions::IA_LONG_PRESS) {
    const float top = game->boardTop;
    // The point is overwritten, never added, so the path must already hold two entries.
    if (page == 0 && info.x < shell::ScreenW() / 2 && info.x > 118 && info.y > top &&
        info.y < top + 3.0f * game->cardHeight && path.Length() > 1) {
      path[1] = VUZ::Math::Vector2(static_cast<float>(info.x), static_cast<float>(info.y));
    }
    return false;
  }
  if (info.action != InputActions::IA_RELEASED) return false;
  // The last recorded point decides the column, strictly between 118 and 184: 150 counts, 184 does
  // not. The row comes from where the finger was lifted.
  if (game->touchSlot[0].count != 3 || path.Length() < 2 || path[1].x <= 118.0f || path[1].x >= 184.0f)
    return false;
  const int row = game->getSlideAt(static_cast<float>(info.y));
  if (row < 0 || row >= kRows || page != 0) return false;
  Bird& bird = birds[row][0];
  if (bird.state != 2) return false;
  // State 3 stops a second tap from hitting the same bird, and Update takes it from there once the
  // animation has ended.
  bird.state = 3;
  startAnim(bird, bird.colour + 34);
  if (game->effHandler != nullptr)
    game->effHandler->addEffect(
        new EffFeather(bird.x + 33.0f, bird.y + 33.0f, game->getColor(bird.colour), 1, EFF_FEATHER));
  game->playSound(SND_MENU_CLICK);
  return false;
}
