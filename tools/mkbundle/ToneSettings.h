// ToneSettings: reads the "key=value" words that describe one tone in the sound recipes and the
// instruments of the music scores (assets/sounds, assets/music). Used by SoundRecipe and
// MusicScore; stands on Synth.
//
// Keys: wave (sine, triangle, square, saw, noise), freq (Hz or a note name; "880>220" glides),
// at (start, seconds), dur (seconds), gain, attack, decay, sustain, release, duty,
// vibrato=rate:depth, tremolo=rate:depth, lowpass (Hz), highpass (Hz), seed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/mkbundle/Synth.h"

namespace mkbundle {

struct ToneSettings {
  Tone tone;
  bool hasStart = false;     // "at" was given
  bool hasDuration = false;  // "dur" was given
  bool hasPitch = false;     // "freq" was given
};

// Splits a line into words at spaces and tabs.
std::vector<std::string_view> SplitWords(std::string_view line);

// Reads a number (decimal, optional sign and fraction). False for anything else.
bool ParseNumber(std::string_view text, double* value);

// Reads "freq" values: "440", "A4", "880>220", "C5>C4".
bool ParsePitch(std::string_view text, double* fromHz, double* toHz);

// Applies the key=value words to *settings (words without '=' are refused). On failure returns
// false with *error naming the word.
bool ApplyToneWords(const std::vector<std::string_view>& words, ToneSettings* settings, std::string* error);

}  // namespace mkbundle
