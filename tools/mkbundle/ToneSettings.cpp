/*
 * Parses the words that describe a tone and stores their values in a ToneSettings. SplitWords cuts
 * a line into views, and ApplyToneWords matches each word's key and passes its value to the
 * number, pair, pitch or wave parser. The parsers report failure by returning false; only
 * ApplyToneWords composes a message. Settings that no word names keep the value they had, so a
 * caller can apply words on top of earlier ones.
 */
#include "tools/mkbundle/ToneSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace mkbundle {
namespace {

// Splits at the first colon: "5:0.02" gives 5 and 0.02, while "5:1:2" fails because "1:2" is not a
// number as a whole.
bool ParsePair(std::string_view text, double* a, double* b) {
  const size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseNumber(text.substr(0, colon), a) &&
         ParseNumber(text.substr(colon + 1), b);
}

// Note names are tried first; anything else must be a number above zero.
bool ParseHz(std::string_view text, double* hz) {
  if (NoteFrequency(text, hz)) return true;
  return ParseNumber(text, hz) && *hz > 0.0;
}

}  // namespace

// The words are views into the line's characters, so they are valid only as long as that text
// lives.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    // After trailing blanks end equals i, and the test keeps an empty word out.
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

bool ParseNumber(std::string_view text, double* value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus sign but no plus, so the plus is skipped by hand.
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, *value, std::chars_format::fixed);
  // The whole text must be used up: "1e3" stops at the 'e' in fixed format and is refused.
  // from_chars also reads "inf" and "nan", which isfinite turns away.
  return ec == std::errc() && end == last && std::isfinite(*value);
}

bool ParsePitch(std::string_view text, double* fromHz, double* toHz) {
  const size_t arrow = text.find('>');
  if (arrow == std::string_view::npos) {
    if (!ParseHz(text, fromHz)) return false;
    *toHz = *fromHz;
    return true;
  }
  return ParseHz(text.substr(0, arrow), fromHz) && ParseHz(text.substr(arrow + 1), toHz);
}

// Words apply in order, so a repeated key takes its last value. On failure the words before the
// bad one stay applied, and a number out of range may already be stored.
bool ApplyToneWords(const std::vector<std::string_view>& words, ToneSettings* settings, std::string* error) {
  Tone& tone = settings->tone;
  Voice& v = tone.voice;
  for (std::string_view word : words) {
    const size_t eq = word.find('=');
    const std::string_view key = eq == std::string_view::npos ? word : word.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
    // Keys are checked here first so that an unknown key and a bad value get different messages. A
    // key added here also needs a branch below, or it would be handled as the seed.
    static constexpr std::string_view kKeys[] = {"wave",    "freq", "vibrato", "tremolo",  "at",
                                                 "dur",     "gain", "attack",  "decay",    "release",
                                                 "sustain", "duty", "lowpass", "highpass", "seed"};
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      *error = "unknown setting '" + std::string(word) + "'";
      return false;
    }
    double number = 0.0;
    bool ok = eq != std::string_view::npos && !value.empty();
    if (!ok) {
      // A word without a value: reported below.
    } else if (key == "wave") {
      ok = ParseWave(value, &v.wave);
    } else if (key == "freq") {
      ok = ParsePitch(value, &tone.fromHz, &tone.toHz);
      settings->hasPitch = ok;
    } else if (key == "vibrato") {
      ok = ParsePair(value, &v.vibratoHz, &v.vibratoDepth) && v.vibratoHz >= 0.0;
    } else if (key == "tremolo") {
      // Every branch after this one relies on number being parsed, so keys whose values are not
      // plain numbers must be handled above.
      ok = ParsePair(value, &v.tremoloHz, &v.tremoloDepth) && v.tremoloHz >= 0.0;
    } else if (!ParseNumber(value, &number)) {
      ok = false;
    } else if (key == "at") {
      tone.start = number;
      settings->hasStart = true;
      ok = number >= 0.0;
    } else if (key == "dur") {
      tone.duration = number;
      settings->hasDuration = true;
      ok = number > 0.0;
    } else if (key == "gain") {
      v.gain = number;
      ok = number >= 0.0 && number <= 4.0;
    } else if (key == "attack" || key == "decay" || key == "release") {
      (key == "attack" ? v.attack : key == "decay" ? v.decay : v.release) = number;
      ok = number >= 0.0;
    } else if (key == "sustain") {
      v.sustain = number;
      ok = number >= 0.0 && number <= 1.0;
    } else if (key == "duty") {
      v.duty = number;
      ok = number > 0.0 && number < 1.0;
    } else if (key == "lowpass" || key == "highpass") {
      (key == "lowpass" ? v.lowpassHz : v.highpassHz) = number;
      ok = number >= 0.0;
    } else {  // seed
      // The range, up to the largest 32-bit value, is tested before the cast, because converting a
      // double that does not fit is undefined.
      ok = number >= 0.0 && number <= 4294967295.0 && number == std::floor(number);
      if (ok) v.seed = static_cast<uint32_t>(number);
    }
    if (!ok) {
      *error = "bad setting '" + std::string(word) + "'";
      return false;
    }
  }
  return true;
}

}  // namespace mkbundle
