// ExampleGame: scoring. Every point passes through addScore (multiplier, race trace, records and
// leaderboards, the pop-up, survival energy); around it the combo messages, the stars of the
// bonus colour and the multiplier.
#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Network.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/managers/GameBoard.h"

// Turns raw points into a multiplied award and spreads the new total to the network, records,
// effects and energy. progressMultiplier raises the shared multiplier, so a change counts only for
// later awards, and the 500 points that end a star series are multiplied too. popupPos and
// popupColour are read here, not passed in, so they must be set before positive points are added.
// A new survival record can also raise the level and call back into comboReward.
void ExampleGame::addScore(int points) {
  const int award = multiplier * points;
  achievements->setMax(50, award);
  score += award;
  raceTrace.Add(RaceModeScorePosition{elapsed, score});
  if (isMultiplayer) {
    sendNetMsg(5, score);
    lastSendTime = VUZ::NetworkEnet::GetTimeMs2();
  }
  BestRecord& best = bestRecords[GAME_MODE];
  if (score > best.bestScore && !isTutorial()) {
    // A negative value means nothing is saved yet, so only the first record beaten is kept and
    // later gains don't overwrite it.
    if (prevBestRecords[GAME_MODE].bestScore < 0) prevBestRecords[GAME_MODE].bestScore = best.bestScore;
    best.bestScore = score;
    if (GAME_MODE == MODE_SURVIVAL && survivalLevel == 6 && score > surviveLevel[6].nextScore) {
      survivalLevel = 7;
      comboReward(228);
    }
    int boardId = -1;
    if (GAME_MODE == MODE_SURVIVAL) boardId = 2;
    if (GAME_MODE == MODE_BLITZ) boardId = 1;
    if (GAME_MODE == MODE_ZEN) boardId = 3;
    VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
    if (boardId >= 0 && desktop != nullptr && desktop->GetBoard() != nullptr) {
      desktop->GetBoard()->PutScore(boardId, static_cast<float>(score), true);
    }
  }
  // Zero or negative points still change the score and trace above, but bring no pop-up, boost or
  // energy.
  if (points <= 0) return;
  VUZ::Types::String text;
  text.Printf("%d", award);
  effHandler->addEffect(new MsgEffect(popupPos.x, popupPos.y, text, 1.0f, popupColour, 120.0f));
  if (GAME_MODE == MODE_RACE || GAME_MODE == MODE_BATTLE) {
    // It ends on the match bar: half the height of the bar's frame (10 of the HUD bank) above
    // the bottom edge.
    const float barHalf = hudBank != nullptr ? hudBank->GetFrameHeight(10) / 2.0f : 10.0f;
    effHandler->addEffect(
        new EffShortLight(popupPos.x, popupPos.y, scoreLightX, screenHeight() - barHalf, 0.25f));
  }
  boostTime = 0.25f;
  if (GAME_MODE == MODE_SURVIVAL) {
    const float perPoint = surviveLevel[survivalLevel].energyPerPoint;
    // Energy grows by raw points, not the award. At 15 energy and 0.1 per point, 100 points give
    // 25, which crosses 20 from below and counts once.
    if (energy < 20.0f && energy + points * perPoint >= 20.0f) achievements->increase(30, 1);
    energy += points * perPoint;
    if (energy > 100.0f) energy = 100.0f;
  }
}

int ExampleGame::getComboSndId(int textId) const {
  if (textId == 219) return SND_COMBO0;
  if (textId == 228) return SND_LEVEL_UP;
  // 220 shares its sound with 219; 227 gives SND_COMBO0 + 7.
  if (textId >= 220 && textId <= 227) return SND_COMBO0 + (textId - 220);
  return -1;
}

void ExampleGame::comboReward(int textId) {
  playSound(getComboSndId(textId));
  // The sound has already played; message and combo state are skipped.
  if (isMultiplayer || isTutorial()) return;
  const int colour = textId == 228 ? static_cast<int>(0xFFFFFF00) : static_cast<int>(0xFFFFFFFF);
  VUZ::Types::String message;
  const VUZ::Types::String name = text(textId);
  if (textId == 219) {
    message.Printf("%d %s", comboOverMax, name.toCharArray() != nullptr ? name.toCharArray() : "");
  } else {
    message = name;
  }
  effHandler->addEffect(
      new MsgEffect(screenWidth() / 2.0f, screenHeight() / 2.0f, message, 1.3f, colour, 120.0f));
  comboRewarded = true;
  if (comboCount < 3) ++comboCount;
}

void ExampleGame::resetReward() {
  comboRewarded = false;
  comboCount = 0;
}

// Successive calls need at least 3, 4, then 5 stars. True means the series has ended, by falling
// short or by completion, and progress is back at 0; false means it goes on.
bool ExampleGame::progressStarCount(int n) {
  const int s = starProgress;
  if (n < s + 3) {
    starProgress = 0;
    return true;
  }
  effHandler->addEffect(new MsgEffect(screenWidth() / 2.0f, screenHeight() / 2.0f, text(240 + s), 1.3f,
                                      static_cast<int>(0xFFFFFF00), 120.0f));
  // At s = 0 this takes 5 stars, two above the minimum.
  if (n > s + 4) achievements->obtain(14 + s);
  ++starProgress;
  if (starProgress < 3) return false;
  starProgress = 0;
  effHandler->addEffect(new EffParticle(screenWidth() / 2.0f, screenHeight() / 2.0f, 6, 180,
                                        static_cast<int>(0xFFFFFFFF), 3.0f));
  addScore(500);
  return true;
}

void ExampleGame::progressMultiplier() {
  if (sinceLastChain <= 5.0f) {
    if (multiplier < 4) {
      ++multiplier;
      effHandler->addEffect(
          new EffParticle(355.0f + 19.0f * multiplier, 20.0f, 1, 3, static_cast<int>(0xFFAAAAFF), 3.0f));
    } else {
      topMultiplierTime += sinceLastChain;
    }
  }
  // Restarts even after a late chain, which leaves the multiplier as it was.
  sinceLastChain = 0.0f;
}
