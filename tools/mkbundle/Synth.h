// Synth: the small synthesiser behind the bundle's sound effects and music. A Tone is one sound
// event (an oscillator or noise with a pitch glide, an envelope, vibrato and simple filters); tones
// are rendered into a floating-point mix, which is finally scaled to 16-bit samples. The sound and
// music stages of mkbundle describe their recipes as tones. Stands on the C++ library only; every
// result is deterministic (noise comes from a seeded generator, never from the clock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkbundle {

enum class Wave { kSine, kTriangle, kSquare, kSaw, kNoise };

// How one tone sounds, apart from when and how high it plays. Times are in seconds.
struct Voice {
  Wave wave = Wave::kSine;
  double gain = 0.5;      // peak level of the tone, 0..1 of full scale before the final scaling
  double attack = 0.005;  // linear rise from silence
  double decay = 0.0;     // exponential-like fall from the peak to `sustain` (0: none)
  double sustain = 1.0;   // level held after the decay, relative to the peak
  double release = 0.01;  // linear fall to silence at the end of the tone
  double duty = 0.5;      // square waves: part of the period spent high
  double vibratoHz = 0.0, vibratoDepth = 0.0;  // pitch wobble: rate and depth (fraction of the pitch)
  double tremoloHz = 0.0, tremoloDepth = 0.0;  // level wobble: rate and depth (0..1)
  double lowpassHz = 0.0;                      // one-pole low-pass cut-off; 0 leaves the tone open
  double highpassHz = 0.0;                     // one-pole high-pass cut-off; 0 leaves the tone open
  uint32_t seed = 1;                           // noise generator seed
};

// One sound event: `voice` played from `start` for `duration`, its pitch gliding exponentially from
// `fromHz` to `toHz` (equal for a steady pitch; ignored by noise).
struct Tone {
  Voice voice;
  double start = 0.0;
  double duration = 0.1;
  double fromHz = 440.0;
  double toHz = 440.0;
};

// Adds `tone` into `mix` (sampled at `rate` Hz), growing it as far as the tone reaches. Tones with
// no duration or at a negative start add nothing.
void RenderTone(const Tone& tone, int rate, std::vector<double>* mix);

// Folds everything past `length` samples back onto the start of the mix (so tails of notes that
// ring over the loop point sound at the start of the next pass) and cuts the mix to `length`.
void WrapTail(size_t length, std::vector<double>* mix);

// Makes a loop seamless by cross-fading the `fade` samples past `length` into the first `fade`
// samples, then cutting the mix to `length`. The mix must hold length + fade samples.
void CrossFadeLoop(size_t length, size_t fade, std::vector<double>* mix);

// Fades the first and last `samples` samples in and out (so a one-shot sound starts and ends
// without a click).
void FadeEdges(size_t samples, std::vector<double>* mix);

// Scales the mix so its largest absolute sample becomes `peak` (0..1 of full scale) and converts it
// to 16-bit samples. A silent mix stays silent.
std::vector<int16_t> ToPcm16(const std::vector<double>& mix, double peak);

// Frequency of a note name: a letter A-G, an optional '#' or 'b', an octave 0-9 ("A4" is 440 Hz,
// "C#5", "Eb3"). False for anything else.
bool NoteFrequency(std::string_view name, double* hz);

// Wave names as written in recipes: "sine", "triangle", "square", "saw", "noise".
bool ParseWave(std::string_view name, Wave* wave);

}  // namespace mkbundle
