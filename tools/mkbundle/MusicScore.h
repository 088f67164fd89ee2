// MusicScore: the scores of the bundle's music (assets/music/<name>.txt) and their rendering to
// 16-bit samples: a few instruments (each one tone setting) playing step-sequenced tracks. The music
// stage of mkbundle renders each score and encodes it as MP3. Stands on ToneSettings and Synth.
//
// Score format, one line at a time (a '#' at the start of a line or after a blank starts a comment):
//   tempo <beats per minute>       steps <steps per beat, default 4>
//   bars <bars of 4 beats>         the piece's length; shorter tracks are padded with rests
//   loop                           notes ringing past the end sound again at the start
//   peak <0..1>                    loudest sample after scaling (default 0.8)
//   instrument <name> <settings>   a voice (see ToneSettings); "freq" gives the pitch of "x" hits
//                                  (noise needs none)
//                                  and "dur" a fixed length for every hit (drums)
//   track <instrument> <tokens>    whole bars appended to that instrument's track, one token a step:
//                                  a note ("C5"), a chord ("C4+E4+G4"), "x" (a hit at the
//                                  instrument's own pitch), "-" (hold the last note a step longer),
//                                  "." (rest); "|" marks bars and is skipped; "T*N" is N tokens T;
//                                  a last token "*N" repeats the whole line N times.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkbundle/ToneSettings.h"

namespace mkbundle {

struct MusicScore {
  double tempo = 120.0;
  int stepsPerBeat = 4;
  int bars = 0;
  bool loop = false;
  double peak = 0.8;
  std::map<std::string, ToneSettings> instruments;
  std::vector<Tone> tones;  // every note of every track, timed

  double StepSeconds() const { return 60.0 / tempo / stepsPerBeat; }
  double LengthSeconds() const { return StepSeconds() * stepsPerBeat * 4 * bars; }
};

// Reads a score; `source` names it in errors ("easy_loop.txt:7: ..."). False with *error on the first
// bad line, a track longer than the piece, or a piece without notes.
bool ParseMusicScore(std::string_view text, const std::string& source, MusicScore* out, std::string* error);

// Renders a score at `rate` Hz, mono: exactly the piece's length for a loop (tails folded onto the
// start), the piece plus its ringing tail for a one-shot piece; scaled to the score's peak.
std::vector<int16_t> RenderMusic(const MusicScore& score, int rate);

}  // namespace mkbundle
