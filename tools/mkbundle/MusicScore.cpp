/*
 * Turns the text of a score into timed tones and mixes those tones into 16-bit samples. Parsing
 * first gathers settings, instruments and the unrolled steps of each track, and makes the tones
 * only after the last line, because tempo, steps and bars may stand anywhere in the text.
 * Rendering adds up the tones, then wraps or fades the ends depending on the loop flag, and scales
 * last.
 */
#include "tools/mkbundle/MusicScore.h"

#include <cmath>

#include "tools/mkbundle/RecipeText.h"

namespace mkbundle {
namespace {

constexpr int kMaxBars = 64;
constexpr int kMaxRepeat = 256;

bool ParseCount(std::string_view text, int limit, int* value) {
  double n = 0.0;
  // The range test comes before the cast, so the conversion to int cannot overflow. "2.5" fails
  // the floor test, and 0 fails the lower bound.
  if (!ParseNumber(text, &n) || n != std::floor(n) || n < 1 || n > limit) return false;
  *value = static_cast<int>(n);
  return true;
}

// One step of a track as written, with the line it came from.
struct Step {
  std::string token;
  int line = 0;
};

// Expands the tokens of one track line ("|" dropped, "T*N" and a closing "*N" unrolled).
bool ExpandTrackLine(const std::vector<std::string_view>& words, int line, const std::string& where,
                     std::vector<Step>* steps, std::string* error) {
  // Steps collect here first, so a bad token later in the line adds nothing to the track. For
  // example "C5*3 . | *2" gives C5 C5 C5 and a rest, and the closing repeat doubles that to 8
  // steps.
  std::vector<Step> out;
  int repeatLine = 1;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w == "|") continue;
    const size_t star = w.find('*');
    int count = 1;
    if (star != std::string_view::npos) {
      if (!ParseCount(w.substr(star + 1), kMaxRepeat, &count)) {
        *error = where + "bad repeat '" + std::string(w) + "'";
        return false;
      }
      // A star in front has no token to repeat, so it applies to the whole line and is accepted
      // only as the last word.
      if (star == 0) {
        if (i + 1 != words.size()) {
          *error = where + "a line repeat '" + std::string(w) + "' must come last";
          return false;
        }
        repeatLine = count;
        continue;
      }
      w = w.substr(0, star);
    }
    for (int k = 0; k < count; ++k) out.push_back({std::string(w), line});
  }
  for (int r = 0; r < repeatLine; ++r) steps->insert(steps->end(), out.begin(), out.end());
  return true;
}

// Turns one instrument's steps into tones.
bool TrackTones(const std::string& name, const ToneSettings& instrument, const std::vector<Step>& steps,
                double stepSeconds, const std::string& source, std::vector<Tone>* tones, std::string* error) {
  // A chord stays open while "-" steps lengthen it, and its duration is known only when the next
  // note, rest or track end closes it. At tempo 120 with 4 steps a beat, a step is 0.125 s, so "C5
  // - -" lasts 0.375 s.
  std::vector<Tone> open;  // the notes of the chord now sounding
  int openSteps = 0;
  auto close = [&]() {
    for (Tone& t : open) {
      // A fixed duration on the instrument wins, so holding such a note does not lengthen it.
      if (!instrument.hasDuration) t.duration = openSteps * stepSeconds;
      tones->push_back(t);
    }
    open.clear();
    openSteps = 0;
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const std::string where = SourceLine(source, s.line);
    if (s.token == "-") {
      // A rest empties the open chord, so "-" directly after "." is an error, as it is at the
      // start of a track. A hold may cross from one track line to the next, since the lines share
      // one step list.
      if (open.empty()) {
        *error = where + "track " + name + ": '-' holds nothing";
        return false;
      }
      ++openSteps;
      continue;
    }
    close();
    if (s.token == ".") continue;
    Tone base = instrument.tone;
    // The start comes from the step index, not from a running sum, so each track begins at time 0
    // and rests need no tone.
    base.start = static_cast<double>(i) * stepSeconds;
    if (s.token == "x") {
      if (!instrument.hasPitch && instrument.tone.voice.wave != Wave::kNoise) {
        *error = where + "track " + name + ": 'x' needs freq= on the instrument (or a noise wave)";
        return false;
      }
      open.push_back(base);
    } else {
      std::string_view chord = s.token;
      while (!chord.empty()) {
        const size_t plus = chord.find('+');
        double hz = 0.0;
        if (!NoteFrequency(chord.substr(0, plus), &hz)) {
          *error = where + "track " + name + ": bad note '" + s.token + "'";
          return false;
        }
        Tone t = base;
        // Setting both ends of the glide gives a named note a steady pitch, whereas "x" keeps the
        // instrument's own pitches.
        t.fromHz = t.toHz = hz;
        open.push_back(t);
        chord = plus == std::string_view::npos ? std::string_view() : chord.substr(plus + 1);
      }
    }
    openSteps = 1;
  }
  // No later step follows the last chord, so it must be closed here or it would be lost.
  close();
  return true;
}

}  // namespace

bool ParseMusicScore(std::string_view text, const std::string& source, MusicScore* out, std::string* error) {
  // The score is built locally and moved to *out only at the end, so a failed parse leaves *out as
  // it was.
  MusicScore score;
  // The map sorts by name, so this list keeps the order in which tracks first appear; tones are
  // added in that order.
  std::vector<std::string> trackOrder;
  std::map<std::string, std::vector<Step>> tracks;
  std::vector<std::pair<int, size_t>> trackLines;  // line number, steps it added
  const bool ok = ForEachRecipeLine(text, [&](int lineNo, std::string_view line) {
    const std::string where = SourceLine(source, lineNo);
    std::vector<std::string_view> words = SplitWords(line);
    // front() needs at least one word, so blank lines must not reach this callback.
    const std::string_view command = words.front();
    words.erase(words.begin());

    if (command == "tempo" || command == "peak") {
      double value = 0.0;
      // Tempo must be above zero because the step length divides by it.
      if (words.size() != 1 || !ParseNumber(words[0], &value) || value <= 0.0 ||
          (command == "tempo" && value > 400.0) || (command == "peak" && value > 1.0)) {
        *error = where + "bad " + std::string(command);
        return false;
      }
      (command == "tempo" ? score.tempo : score.peak) = value;
    } else if (command == "steps" || command == "bars") {
      if (words.size() != 1 || !ParseCount(words[0], command == "bars" ? kMaxBars : 16,
                                           command == "bars" ? &score.bars : &score.stepsPerBeat)) {
        *error = where + "bad " + std::string(command);
        return false;
      }
    } else if (command == "loop" && words.empty()) {
      score.loop = true;
    } else if (command == "instrument") {
      if (words.empty()) {
        *error = where + "an instrument needs a name";
        return false;
      }
      const std::string name(words.front());
      words.erase(words.begin());
      ToneSettings settings;
      settings.tone.voice.seed = LineSeed(lineNo);
      if (!ApplyToneWords(words, &settings, error)) {
        *error = where + *error;
        return false;
      }
      if (settings.hasStart) {
        *error = where + "an instrument takes no 'at'";
        return false;
      }
      if (!score.instruments.emplace(name, settings).second) {
        *error = where + "instrument " + name + " is given twice";
        return false;
      }
    } else if (command == "track") {
      // Requiring the instrument first also means the lookup by name further down finds a real
      // entry rather than creating a default one.
      if (words.empty() || !score.instruments.count(std::string(words.front()))) {
        *error = where + "a track names an instrument given before it";
        return false;
      }
      const std::string name(words.front());
      words.erase(words.begin());
      // This test must come before tracks[name] is used, because that access creates the entry.
      if (!tracks.count(name)) trackOrder.push_back(name);
      const size_t before = tracks[name].size();
      if (!ExpandTrackLine(words, lineNo, where, &tracks[name], error)) return false;
      trackLines.emplace_back(lineNo, tracks[name].size() - before);
    } else {
      *error = where + "unknown line '" + std::string(line) + "'";
      return false;
    }
    return true;
  });
  if (!ok) return false;

  if (score.bars <= 0) {
    *error = source + ": the score needs 'bars'";
    return false;
  }
  // A bar is 4 beats: with 4 steps a beat it has 16 steps, and 8 bars make 128.
  const size_t barSteps = 4 * static_cast<size_t>(score.stepsPerBeat);
  const size_t totalSteps = static_cast<size_t>(score.bars) * barSteps;
  // Every track line covers whole bars: a miscounted bar shows up here, not as a shifted tune.
  for (const auto& [line, count] : trackLines) {
    if (count == 0 || count % barSteps != 0) {
      *error = SourceLine(source, line) + "the line has " + std::to_string(count) +
               " steps, not whole bars of " + std::to_string(barSteps);
      return false;
    }
  }
  for (const std::string& name : trackOrder) {
    const std::vector<Step>& steps = tracks[name];
    if (steps.size() > totalSteps) {
      *error = source + ": track " + name + " has " + std::to_string(steps.size()) +
               " steps; the piece has " + std::to_string(totalSteps);
      return false;
    }
    if (!TrackTones(name, score.instruments[name], steps, score.StepSeconds(), source, &score.tones, error)) {
      return false;
    }
  }
  if (score.tones.empty()) {
    *error = source + ": the score plays no notes";
    return false;
  }
  *out = std::move(score);
  return true;
}

std::vector<int16_t> RenderMusic(const MusicScore& score, int rate) {
  std::vector<double> mix;
  for (const Tone& tone : score.tones) RenderTone(tone, rate, &mix);
  // 8 bars at tempo 120 last 16 s, which is 352800 samples at 22050 Hz.
  const size_t length = static_cast<size_t>(std::llround(score.LengthSeconds() * rate));
  if (score.loop) {
    WrapTail(length, &mix);
  } else {
    // Only a mix that is too short is resized; a longer one keeps its ringing tail. The fade spans
    // rate / 200 samples, 110 at 22050 Hz or about 5 ms. A loop gets no fade, which would leave a
    // dip at the seam.
    if (mix.size() < length) mix.resize(length, 0.0);
    FadeEdges(static_cast<size_t>(rate / 200), &mix);
  }
  return ToPcm16(mix, score.peak);
}

}  // namespace mkbundle
