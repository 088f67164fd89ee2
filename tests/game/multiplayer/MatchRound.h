// The round's match fields as plain members, bound to a MatchLink by address: what the match
// link tests, the hostile-peer tests and the receiver's fuzz target play with.
#pragma once

#include "game/multiplayer/MatchLink.h"

namespace matchtest {

struct Round {
  bool isMultiplayer = true;
  int score = 0, opponentScore = 0, opponentSecond = -1, opponentBirds = 0;
  int64_t lastReadTime = 0, lastSendTime = 0;
  int botStartTime = 0, matchState = 0, linkState = 0;
  bool twoPlayerChoice = false, roundStarted = false, readySent = false, peerEndReceived = false;
  bool opponentLeft = false, lostThroughSilence = false;
  float matchClock = 0, raceFinishTime = 0;

  MatchFields Fields() {
    MatchFields f;
    f.isMultiplayer = &isMultiplayer;
    f.score = &score;
    f.opponentScore = &opponentScore;
    f.opponentSecond = &opponentSecond;
    f.opponentBirds = &opponentBirds;
    f.lastReadTime = &lastReadTime;
    f.lastSendTime = &lastSendTime;
    f.botStartTime = &botStartTime;
    f.matchState = &matchState;
    f.twoPlayerChoice = &twoPlayerChoice;
    f.roundStarted = &roundStarted;
    f.readySent = &readySent;
    f.peerEndReceived = &peerEndReceived;
    f.linkState = &linkState;
    f.opponentLeft = &opponentLeft;
    f.lostThroughSilence = &lostThroughSilence;
    f.matchClock = &matchClock;
    f.raceFinishTime = &raceFinishTime;
    return f;
  }
};

}  // namespace matchtest
