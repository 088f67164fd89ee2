// SoundRecipe: the recipe book of the bundle's sound effects (assets/sounds/effects.txt) and the
// rendering of one recipe to 16-bit samples. The sounds stage of mkbundle reads the book and writes
// each recipe as a WAV file. Stands on ToneSettings and Synth.
//
// Book format, one line at a time (a '#' at the start of a line or after a blank starts a comment):
//   [name.wav]            starts the recipe of that file
//   length <seconds>      length of the sound (default: where its last tone ends)
//   peak <0..1>           loudest sample after scaling (default 0.7)
//   loop                  the sound loops: its end is cross-faded into its start
//   tone <settings>       one tone (see ToneSettings)
//   arp notes=C5,E5,... step=<seconds> <settings>
//                         one tone per note, `step` apart from "at" on, each `dur` long (default step)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkbundle/Synth.h"

namespace mkbundle {

struct SoundRecipe {
  std::string name;     // file name, e.g. "bomb.wav"
  double length = 0.0;  // seconds; 0 = up to the end of the last tone
  double peak = 0.7;
  bool loop = false;
  std::vector<Tone> tones;
};

// Reads a recipe book. `source` names the book in errors ("effects.txt:12: ..."). False with *error
// on the first bad line, a recipe without tones, or a name given twice.
bool ParseSoundRecipes(std::string_view text, const std::string& source, std::vector<SoundRecipe>* out,
                       std::string* error);

// Renders a recipe at `rate` Hz, mono: mixed, looped or faded at its edges, scaled to its peak.
std::vector<int16_t> RenderSound(const SoundRecipe& recipe, int rate);

}  // namespace mkbundle
