// The bot battle's end as the pixel tests show it: the player's 400 against the bot's 1,300, the
// bot's 35 birds and 20 of the player's, and the end screen entered (its count-up still running).
#pragma once

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"

namespace testsupport {

inline void EnterTheBotBattlesEnd(ExampleApp* app, ExampleGame* game) {
  ExampleGame::GAME_MODE = ExampleGame::MODE_BATTLE;
  game->isMultiplayer = true;
  Multiplayer::Instance()->botGame = true;
  game->score = 400;
  game->opponentScore = 1300;
  game->opponentBirds = 35;
  game->achievements->set(49, 20);
  app->ChangeState(EndStats::Instance());
}

}  // namespace testsupport
