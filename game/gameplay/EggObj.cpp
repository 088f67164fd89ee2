/*
 * Runs one egg from release to end: it flies whole in state 0, a tap opens it into state 1, and
 * state 2 is finished. Update places it by formula from start, velocity, pull and age rather than
 * by adding small steps, so whatever redirects the egg must reset those four together. OnInput
 * tests a tap against the egg's circle and hands a hit to progressState, which pays the reward and
 * advances the state. Paint picks its drawing from the state, using the same pos the tap test
 * uses.
 */
#include "game/gameplay/EggObj.h"

#include <cmath>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/math/Rand.h"

using VUZ::Math::Rand;
using VUZ::Math::Vector2;

namespace {

constexpr int kWhite = static_cast<int>(0xFFFFFFFF);

// Gives null without a game or its card bank, so shell and contents are checked for null wherever
// they are used. The egg owns both and deletes them.
VUZ::Legacy::Object2D* NewPlayer(int anim) {
  ExampleGame* game = ExampleGame::Existing();
  if (game == nullptr || game->cardBank == nullptr) return nullptr;
  auto* player = new VUZ::Legacy::Object2D(game->cardBank, game->cardBank->GetImage(), 0);
  player->SetAnim(anim);
  return player;
}

}  // namespace

EggObj::EggObj(int x, int y, Vector2 v, int kind)
    : pos(static_cast<float>(x), static_cast<float>(y)),
      start(static_cast<float>(x), static_cast<float>(y)),
      velocity(v),
      pull(0.0f, 100.0f),
      eggKind(kind) {
  // look is 0 to 2 and serves twice: it selects the shell animation 41 to 43 and the still frame
  // Paint shows while the egg is whole.
  look = Rand::GENERIC.getRand(3);
  shell = NewPlayer(41 + look);
  int anim = 46;
  if (eggKind == KIND_CHICK) {
    birdColour = Rand::GENERIC.getRand(ExampleGame::birdColoursInPlay());
    // Two animations per colour, the even one for flying left: colour 1 gives 28 with a negative
    // velocity.x and 29 otherwise.
    anim = 2 * birdColour + (velocity.x < 0.0f ? 26 : 27);
  }
  contents = NewPlayer(anim);
  Update(0.0f);
}

EggObj::~EggObj() {
  delete shell;
  delete contents;
}

void EggObj::Update(float dt) {
  if (eggState == 2) return;
  age += dt;
  const int Hd = VUZ::Common::HardwareDevice::GetScreenHeight();
  ExampleGame* game = ExampleGame::Existing();
  bool move = true;
  // In the tutorial the whole egg stops falling at three quarters of the screen height, and the
  // opened one stops rising at one quarter, so the player has time to tap. On a 320 pixel screen
  // that is y 240 and y 80.
  if (game != nullptr && game->isTutorial()) {
    move = (game->isTutorialEggState() && pos.y < static_cast<float>(3 * Hd / 4)) ||
           (game->isTutorialOffspringState() && pos.y > static_cast<float>(Hd / 4));
  }
  if (move) {
    travel = Vector2(velocity.x * age, velocity.y * age);
    // The pull term is not halved: with velocity.y 50 and pull.y 100, two seconds put the egg 100
    // + 400 = 500 pixels below its start.
    pos = Vector2(start.x + travel.x + pull.x * age * age, start.y + travel.y + pull.y * age * age);
  }
  if (pos.y - radius > 2.0f * Hd || pos.y + radius < -static_cast<float>(Hd)) {
    eggState = 2;
    if (game != nullptr && game->achievements != nullptr) {
      // An egg that leaves after a hit adds one to counter 38, and one that leaves unhit sets it
      // back to 0, so the counter holds a streak.
      if (hitOnce)
        game->achievements->increase(38, 1);
      else
        game->achievements->set(38, 0);
    }
    hitOnce = false;
  }
  if (shell != nullptr) shell->Update(dt);
  if (contents != nullptr) contents->Update(dt);
}

bool EggObj::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (info.action != 1 || eggState == 2) return false;
  const float dx = static_cast<float>(info.x) - pos.x;
  const float dy = static_cast<float>(info.y) - pos.y;
  if (std::sqrt(dx * dx + dy * dy) < radius) {
    tapped = true;
    hitOnce = true;
    progressState();
    return true;
  }
  tapped = false;
  return false;
}

void EggObj::progressState() {
  ExampleGame* game = ExampleGame::Existing();
  if (game == nullptr) return;
  // Both branches test the state at entry, so one tap advances the egg by one step at most.
  const int stateBefore = eggState;
  if (stateBefore == 1) {
    if (eggKind == KIND_CHICK) {
      game->popupPos = pos;
      game->popupColour = game->getColor(birdColour);
      game->tutorialTriggered(12);
      game->addScore(150);
      game->playSound(SND_CHICK);
      game->effHandler->addEffect(
          new EffFeather(pos.x, pos.y, game->getColor(birdColour), 0.66f, EFF_FEATHER));
      eggState = 2;
      if (game->achievements != nullptr) game->achievements->setBit(8, birdColour);
    } else if (eggKind == KIND_PLAIN) {
      // A tap while the shell is still breaking changes nothing; the plain egg finishes on a tap
      // after that animation.
      if (shell == nullptr || shell->IsAnimEnded()) eggState = 2;
    }
  }
  if (stateBefore != 0) return;
  if (eggKind == KIND_CHICK) {
    game->popupPos = pos;
    game->popupColour = static_cast<int>(0xFFFFFF88);
    game->tutorialTriggered(11);
    game->addScore(100);
    eggState = 1;
    // The path restarts here at age 0, so the chick goes on without a jump, in a straight line at
    // three times its launch velocity.
    start = pos;
    pull = Vector2(0.0f, 0.0f);
    velocity = Vector2(velocity.x * 3.0f, velocity.y * 3.0f);
    age = 0.0f;
    if (shell != nullptr) {
      shell->ResetAnim();
      shell->MoveTo(pos.x, pos.y);
    }
    game->playSound(SND_EGG);
    if (game->achievements != nullptr) game->achievements->increase(7, 1);
  } else if (eggKind == KIND_BATTERY) {
    eggState = 1;
    game->addBatteries(1);
    game->effHandler->addEffect(new MsgBlow(VUZ::Common::HardwareDevice::GetScreenWidth() / 2.0f,
                                            VUZ::Common::HardwareDevice::GetScreenHeight() / 2.0f, 239, 2.0f,
                                            static_cast<int>(0xFF66FF66)));
    game->playSound(SND_BATTERY_GOT);
  } else {
    game->popupPos = pos;
    game->popupColour = kWhite;
    game->addScore(100);
    eggState = 1;
    for (VUZ::Legacy::Object2D* player : {shell, contents}) {
      if (player == nullptr) continue;
      player->ResetAnim();
      player->MoveTo(pos.x, pos.y);
    }
    game->playSound(SND_EGG);
    if (game->achievements != nullptr) game->achievements->increase(7, 1);
  }
}

void EggObj::Paint(VUZ::Legacy::Graphics* g) {
  ExampleGame* game = ExampleGame::Existing();
  if (g == nullptr || eggState == 2) return;
  if (eggState == 0) {
    if (game != nullptr && game->cardBank != nullptr)
      game->cardBank->PaintFramef(g, look, pos.x, pos.y, 0, true, kWhite);
    return;
  }
  if (contents != nullptr) contents->Paint(g, pos.x, pos.y, kWhite);
  if (shell == nullptr) return;
  // The chick flies away from its shell, which stays where it broke until its animation ends;
  // other kinds carry the shell along.
  if (eggKind != KIND_CHICK)
    shell->Paint(g, pos.x, pos.y, kWhite);
  else if (!shell->IsAnimEnded())
    shell->Paint(g, shell->m_fX, shell->m_fY, kWhite);
}
