// The sounds of a round, by role, and the one table that names the file behind each role. The
// loading screen loads them (LoadGameSounds) and the round plays them through the Desktop's sound
// manager by role; an unloaded role is silent. Stands on the SoundManager.
#pragma once

namespace VUZ::Managers {
class SoundManager;
}

enum SoundRole {
  SND_BOMB,
  SND_JOKER,
  SND_WIRE,       // the looping wire while a finger drags
  SND_COUNTDOWN,  // the looping blitz countdown of the last 7 seconds
  SND_EGG,
  SND_CHICK,
  SND_TAP_HIT,  // a bird zapped by a colour-freeze tap
  SND_JOKER_MAKER,
  SND_COLOUR_FREEZE,
  SND_LOW_ENERGY,
  SND_FREEZE,
  SND_LEVEL_UP,
  SND_MENU_CLICK,
  SND_HIGHSCORE,
  SND_NEW_ROW,
  SND_START,
  SND_END_HIGHSCORE,
  SND_END_NO_HIGHSCORE,
  SND_BATTERY,      // a battery spent in survival
  SND_BATTERY_GOT,  // a battery earned
  SND_PAINT,
  SND_BIRD0,  // the bird sounds of kinds 0-3
  SND_BIRD1,
  SND_BIRD2,
  SND_BIRD3,
  SND_COMBO0,  // the eight combo sounds
  SND_COMBO7 = SND_COMBO0 + 7,
  SND_ROLE_COUNT
};

// The file of a role ("bomb.wav", "c2m.wav", "combo3.wav", ...).
const char* GameSoundFile(int role);
// Loads every role's file into the sound table of the game (ids, -1 when loading failed).
void LoadGameSounds(VUZ::Managers::SoundManager* sounds, int* table);
