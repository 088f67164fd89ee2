#include "game/gameplay/GameSounds.h"

#include "vuz/managers/SoundManager.h"

namespace {

// Role to file. Several roles are named in the round only by what they mean; each takes the
// loaded sound that fits it: the wire the electric "zap", the blitz countdown the "low" alarm,
// a new row the "sting", the joker maker the "hyper" sweep and the colour freeze the "power" hit.
constexpr const char* kFiles[SND_ROLE_COUNT] = {
    "bomb.wav",      "joker.wav",        "zap.wav",
    "low.wav",       "egg.wav",          "chick.wav",
    "tap.wav",       "hyper.wav",        "power.wav",
    "lowenergy.wav", "freeze.wav",       "levelup.wav",
    "menuclick.wav", "highscore.wav",    "sting1.wav",
    "startgame.wav", "endhighscore.wav", "endnohighscore.wav",
    "batterys.wav",  "batterygot.wav",   "paint.wav",
    "c0m.wav",       "c1m.wav",          "c2m.wav",
    "c3m.wav",       "combo1.wav",       "combo2.wav",
    "combo3.wav",    "combo4.wav",       "combo5.wav",
    "combo6.wav",    "combo7.wav",       "combo8.wav",
};

}  // namespace

const char* GameSoundFile(int role) {
  if (role < 0 || role >= SND_ROLE_COUNT) return nullptr;
  return kFiles[role];
}

void LoadGameSounds(VUZ::Managers::SoundManager* sounds, int* table) {
  for (int i = 0; i < SND_ROLE_COUNT; ++i) {
    table[i] = sounds != nullptr ? sounds->load(VUZ::Types::String(kFiles[i])) : -1;
  }
}
