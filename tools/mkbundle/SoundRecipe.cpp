/*
 * Reads recipe text into a book of sounds and renders one sound to 16-bit samples. Parsing
 * collects a recipe's tones as pending, and Finish settles them at the next header or at the end
 * of the text, because length and loop may come after the tones that depend on them. RenderSound
 * then mixes a finished recipe's tones into one buffer, treats its loop or its edges and converts
 * it with the recipe's peak.
 */
#include "tools/mkbundle/SoundRecipe.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "tools/mkbundle/RecipeText.h"
#include "tools/mkbundle/ToneSettings.h"

namespace mkbundle {
namespace {

constexpr double kLoopFadeSeconds = 0.05;
constexpr double kEdgeFadeSeconds = 0.002;

// A tone as read, before the recipe's length is known.
struct PendingTone {
  ToneSettings settings;
  // Kept for errors that Finish finds only after later lines have been read.
  int line = 0;
};

struct PendingRecipe {
  SoundRecipe recipe;
  std::vector<PendingTone> tones;
  int line = 0;
};

// A recipe names a plain file of the bundle folder.
bool IsPlainWavName(std::string_view name) {
  // The length test demands something before ".wav", and refusing both slashes keeps the name from
  // leading into another folder.
  return name.size() > 4 && name.ends_with(".wav") && name.front() != '.' &&
         name.find_first_of("/\\") == std::string_view::npos;
}

double LoopFade(const SoundRecipe& r) {
  // The quarter keeps the fade short in brief loops: 0.1 s gets 0.025 s, while 0.2 s and longer
  // get the full 0.05 s.
  return std::min(kLoopFadeSeconds, r.length / 4.0);
}

// Fixes the durations of tones that gave none (they last to the end of the sound, and past it by the
// loop's cross-fade) and moves the recipe to the book.
bool Finish(PendingRecipe& pending, const std::string& source, std::vector<SoundRecipe>* out,
            std::string* error) {
  SoundRecipe& r = pending.recipe;
  if (pending.tones.empty()) {
    *error = SourceLine(source, pending.line) + r.name + " has no tones";
    return false;
  }
  if (r.loop && !(r.length > 0.0)) {
    *error = SourceLine(source, pending.line) + r.name + " loops, so it needs a length";
    return false;
  }
  // In a 2 s loop the end is 2.05, so a tone that starts at 0.5 without a duration gets 1.55 s.
  const double end = r.length + (r.loop ? LoopFade(r) : 0.0);
  for (PendingTone& p : pending.tones) {
    Tone tone = p.settings.tone;
    if (!p.settings.hasDuration) {
      if (!(r.length > 0.0) || end - tone.start <= 0.0) {
        *error = SourceLine(source, p.line) + "a tone of " + r.name +
                 " needs dur (the recipe has no length to fill)";
        return false;
      }
      tone.duration = end - tone.start;
    }
    r.tones.push_back(tone);
  }
  // The recipe is moved out, so pending must be reset before it takes another one.
  out->push_back(std::move(r));
  return true;
}

// Turns one line into one tone per note. Words other than notes= and step= are gathered in rest
// and apply to every one of those tones.
bool ParseArp(const std::vector<std::string_view>& words, const PendingTone& base, const std::string& where,
              std::vector<PendingTone>* tones, std::string* error) {
  std::vector<double> notes;
  double step = 0.0;
  std::vector<std::string_view> rest;
  for (std::string_view w : words) {
    if (w.starts_with("notes=")) {
      std::string_view list = w.substr(6);
      while (!list.empty()) {
        const size_t comma = list.find(',');
        double hz = 0.0;
        // An entry is tried as a note name first and then as a positive frequency in Hz. A comma
        // at the end of the list adds no note.
        if (!NoteFrequency(list.substr(0, comma), &hz) &&
            !(ParseNumber(list.substr(0, comma), &hz) && hz > 0)) {
          *error = where + "bad note in '" + std::string(w) + "'";
          return false;
        }
        notes.push_back(hz);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
    } else if (w.starts_with("step=")) {
      if (!ParseNumber(w.substr(5), &step) || step <= 0.0) {
        *error = where + "bad setting '" + std::string(w) + "'";
        return false;
      }
    } else {
      rest.push_back(w);
    }
  }
  if (notes.empty() || step <= 0.0) {
    *error = where + "arp needs notes=... and step=...";
    return false;
  }
  PendingTone settings = base;
  if (!ApplyToneWords(rest, &settings.settings, error)) {
    *error = where + *error;
    return false;
  }
  // A pitch given here would be overwritten by each note, so it is refused rather than silently
  // lost.
  if (settings.settings.hasPitch) {
    *error = where + "arp takes its pitches from notes=, not freq=";
    return false;
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    PendingTone t = settings;
    // With start 0.5 and step 0.1, three notes begin at 0.5, 0.6 and 0.7.
    t.settings.tone.start += step * static_cast<double>(i);
    t.settings.tone.fromHz = t.settings.tone.toHz = notes[i];
    // A note without a duration lasts one step. Marking it as set keeps Finish from stretching it
    // to the end of the sound.
    if (!t.settings.hasDuration) t.settings.tone.duration = step;
    t.settings.hasDuration = true;
    // Noise tones of one arpeggio each get their own seed.
    t.settings.tone.voice.seed += static_cast<uint32_t>(i);
    tones->push_back(t);
  }
  return true;
}

}  // namespace

// Works on a local book, so a failure leaves *out as it was and only sets *error.
bool ParseSoundRecipes(std::string_view text, const std::string& source, std::vector<SoundRecipe>* out,
                       std::string* error) {
  std::vector<SoundRecipe> book;
  std::set<std::string> names;
  PendingRecipe current;
  bool open = false;
  const bool ok = ForEachRecipeLine(text, [&](int lineNo, std::string_view line) {
    const std::string where = SourceLine(source, lineNo);

    // ForEachRecipeLine passes on only trimmed, non-empty lines, so front() and back() have a
    // character to read.
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) {
        *error = where + "a recipe name is written [name.wav]";
        return false;
      }
      // A new header closes the recipe before it, which has to happen before current is replaced.
      if (open && !Finish(current, source, &book, error)) return false;
      current = PendingRecipe();
      current.recipe.name = std::string(TrimBlanks(line.substr(1, line.size() - 2)));
      current.line = lineNo;
      if (!IsPlainWavName(current.recipe.name)) {
        *error = where + "'" + current.recipe.name + "' is not a plain .wav file name";
        return false;
      }
      if (!names.insert(current.recipe.name).second) {
        *error = where + current.recipe.name + " is given twice";
        return false;
      }
      open = true;
      return true;
    }
    if (!open) {
      *error = where + "settings before the first [name.wav]";
      return false;
    }
    std::vector<std::string_view> words = SplitWords(line);
    const std::string_view command = words.front();
    words.erase(words.begin());
    if (command == "length" || command == "peak") {
      double value = 0.0;
      if (words.size() != 1 || !ParseNumber(words[0], &value) || value <= 0.0 ||
          (command == "peak" && value > 1.0)) {
        *error = where + "bad " + std::string(command);
        return false;
      }
      (command == "length" ? current.recipe.length : current.recipe.peak) = value;
    } else if (command == "loop" && words.empty()) {
      current.recipe.loop = true;
    } else if (command == "tone") {
      PendingTone t;
      t.line = lineNo;
      // Each tone gets its own noise seed unless the recipe fixes one.
      t.settings.tone.voice.seed = LineSeed(lineNo);
      if (!ApplyToneWords(words, &t.settings, error)) {
        *error = where + *error;
        return false;
      }
      current.tones.push_back(t);
    } else if (command == "arp") {
      PendingTone base;
      base.line = lineNo;
      base.settings.tone.voice.seed = LineSeed(lineNo);
      if (!ParseArp(words, base, where, &current.tones, error)) return false;
    } else {
      *error = where + "unknown line '" + std::string(line) + "'";
      return false;
    }
    return true;
  });
  if (!ok) return false;
  // The last recipe has no header after it to close it. A text without recipes succeeds with an
  // empty book.
  if (open && !Finish(current, source, &book, error)) return false;
  *out = std::move(book);
  return true;
}

std::vector<int16_t> RenderSound(const SoundRecipe& recipe, int rate) {
  std::vector<double> mix;
  for (const Tone& tone : recipe.tones) RenderTone(tone, rate, &mix);
  if (recipe.loop) {
    // A 2 s loop at 44100 Hz has 88200 samples and a fade of 2205. LoopFade serves here and in
    // Finish, so tones stretched there reach exactly far enough past the end.
    const size_t length = static_cast<size_t>(std::llround(recipe.length * rate));
    const size_t fade = static_cast<size_t>(std::llround(LoopFade(recipe) * rate));
    CrossFadeLoop(length, fade, &mix);
  } else {
    // A given length cuts longer tones off or pads with silence; without one the tones decide. The
    // edges are faded afterwards so that the fade falls on the final last samples.
    if (recipe.length > 0.0) mix.resize(static_cast<size_t>(std::llround(recipe.length * rate)), 0.0);
    FadeEdges(static_cast<size_t>(std::llround(kEdgeFadeSeconds * rate)), &mix);
  }
  return ToPcm16(mix, recipe.peak);
}

}  // namespace mkbundle
