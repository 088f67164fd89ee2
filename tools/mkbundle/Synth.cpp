/*
 * Renders tones into a shared floating-point mix and turns that mix into 16-bit samples.
 * RenderTone adds one tone at a time: oscillator or noise, then low-pass, high-pass and envelope.
 * WrapTail, CrossFadeLoop and FadeEdges then shape the ends of the finished mix. ToPcm16 belongs
 * last, because its scale depends on the loudest sample. NoteFrequency and ParseWave translate the
 * names used in recipes.
 */
#include "tools/mkbundle/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkbundle {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Band-limiting correction for the jumps of saw and square waves (polynomial BLEP): removes most of
// the aliasing that naive waves produce at the bundle's low sample rate.
double PolyBlep(double t, double dt) {
  if (dt <= 0.0) return 0.0;
  // t is the phase in [0, 1) and dt the phase step per sample, so only samples within one step of
  // the jump are corrected. Just after it the result climbs from -1 to 0, just before it from 0 to
  // 1. At phase 0 a saw's -1 thus becomes 0, the middle of its jump.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// xorshift32: a tiny deterministic noise source.
class Noise {
 public:
  // Zero must be replaced: shifts and xors would keep a zero state at zero for good.
  explicit Noise(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The state lies in 1 to 2^32 - 1, so the result stays strictly between -1 and 1.
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// Level of the tone at time t, before gain. The decay closes all but e^-5, about 0.7 %, of the gap
// to the sustain level within `decay` seconds: with sustain 0.5 the level is then about 0.503.
double Envelope(const Voice& v, double t, double duration) {
  double level;
  if (v.attack > 0.0 && t < v.attack) {
    level = t / v.attack;
  } else {
    const double since = t - std::max(v.attack, 0.0);
    level = v.decay > 0.0 ? v.sustain + (1.0 - v.sustain) * std::exp(-5.0 * since / v.decay) : v.sustain;
  }
  // Capped at the duration, so a tone shorter than its release fades over its whole length. The
  // fade multiplies the level reached so far and may therefore overlap attack or decay.
  const double release = std::min(std::max(v.release, 0.0), duration);
  const double left = duration - t;
  if (release > 0.0 && left < release) level *= std::max(left, 0.0) / release;
  return level;
}

// One-pole smoothing coefficient for a cut-off frequency.
double OnePole(double hz, int rate) {
  // Lies between 0 and 1 for a positive cut-off; 1000 Hz at 22050 Hz gives about 0.25, the share
  // of the gap to the input closed per sample.
  return 1.0 - std::exp(-kTwoPi * hz / static_cast<double>(rate));
}

}  // namespace

void RenderTone(const Tone& tone, int rate, std::vector<double>* mix) {
  // The negated comparison also turns away a duration that is not a number.
  if (rate <= 0 || tone.start < 0.0 || !(tone.duration > 0.0)) return;
  const size_t first = static_cast<size_t>(std::llround(tone.start * rate));
  const size_t count = static_cast<size_t>(std::llround(tone.duration * rate));
  if (count == 0) return;
  // Only ever grows the mix, so tones may be rendered in any order and overlap.
  if (mix->size() < first + count) mix->resize(first + count, 0.0);

  const Voice& v = tone.voice;
  // The ratio and its power need two positive ends; otherwise the pitch stays at fromHz.
  const bool glide = tone.fromHz > 0.0 && tone.toHz > 0.0 && tone.fromHz != tone.toHz;
  const double ratio = glide ? tone.toHz / tone.fromHz : 1.0;
  const double lowA = v.lowpassHz > 0.0 ? OnePole(v.lowpassHz, rate) : 0.0;
  const double highA = v.highpassHz > 0.0 ? OnePole(v.highpassHz, rate) : 0.0;
  Noise noise(v.seed);
  double phase = 0.0, low = 0.0, highLow = 0.0;

  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Equal times give equal ratios: halfway from 440 to 880 Hz the pitch is about 622 Hz, not
    // 660.
    double hz = glide ? tone.fromHz * std::pow(ratio, t / tone.duration) : std::max(tone.fromHz, 0.0);
    if (v.vibratoHz > 0.0) hz *= 1.0 + v.vibratoDepth * std::sin(kTwoPi * v.vibratoHz * t);
    // Cycles per sample, capped at half a cycle, the highest pitch the sample rate can carry.
    const double dt = std::min(hz / rate, 0.5);

    double x = 0.0;
    switch (v.wave) {
      case Wave::kSine:
        x = std::sin(kTwoPi * phase);
        break;
      case Wave::kTriangle:
        x = 1.0 - 4.0 * std::fabs(phase - 0.5);
        break;
      case Wave::kSaw:
        x = 2.0 * phase - 1.0 - PolyBlep(phase, dt);
        break;
      case Wave::kSquare: {
        // Keeps some high and some low part in every period, so the wave cannot turn into a
        // constant.
        const double duty = std::clamp(v.duty, 0.05, 0.95);
        x = phase < duty ? 1.0 : -1.0;
        // Position relative to the falling edge; not wrapped with fmod, which rounds a phase just
        // below the edge onto the edge itself and doubles the correction there.
        double sinceFall = phase - duty;
        if (sinceFall < 0.0) sinceFall += 1.0;
        // The rising edge sits at phase 0 and the falling edge at `duty`, hence the opposite
        // signs.
        x += PolyBlep(phase, dt);
        x -= PolyBlep(sinceFall, dt);
        break;
      }
      case Wave::kNoise:
        x = noise.Next();
        break;
    }
    // The phase is accumulated rather than computed from t, so glide and vibrato change the pitch
    // without a jump in the wave.
    phase += dt;
    phase -= std::floor(phase);

    if (lowA > 0.0) {
      low += lowA * (x - low);
      x = low;
    }
    // High-pass by subtracting the smoothed signal. It works on the low-passed x, so both cut-offs
    // together leave a band.
    if (highA > 0.0) {
      highLow += highA * (x - highLow);
      x -= highLow;
    }
    double level = v.gain * Envelope(v, t, tone.duration);
    if (v.tremoloHz > 0.0) level *= 1.0 - v.tremoloDepth * (0.5 - 0.5 * std::cos(kTwoPi * v.tremoloHz * t));
    (*mix)[first + i] += level * x;
  }
}

void WrapTail(size_t length, std::vector<double>* mix) {
  if (length == 0) {
    mix->clear();
    return;
  }
  // Tails longer than one pass fold repeatedly: with length 100, samples 105 and 205 both land on
  // 5. Writes stay below `length`, so no source sample is altered before it is read.
  for (size_t i = length; i < mix->size(); ++i) (*mix)[i % length] += (*mix)[i];
  // Also pads a mix shorter than `length` with silence.
  mix->resize(length, 0.0);
}

void CrossFadeLoop(size_t length, size_t fade, std::vector<double>* mix) {
  if (mix->size() < length + fade) mix->resize(length + fade, 0.0);
  for (size_t i = 0; i < fade; ++i) {
    // At i = 0 the weight is 0, so the loop starts with the very sample that followed its last
    // one; the original start then takes over.
    const double w = static_cast<double>(i) / static_cast<double>(fade);
    (*mix)[i] = (*mix)[i] * w + (*mix)[length + i] * (1.0 - w);
  }
  mix->resize(length);
}

void FadeEdges(size_t samples, std::vector<double>* mix) {
  // At most half the mix, so the two fades never overlap.
  const size_t n = std::min(samples, mix->size() / 2);
  for (size_t i = 0; i < n; ++i) {
    const double w = static_cast<double>(i) / static_cast<double>(n);
    (*mix)[i] *= w;
    (*mix)[mix->size() - 1 - i] *= w;
  }
}

std::vector<int16_t> ToPcm16(const std::vector<double>& mix, double peak) {
  double largest = 0.0;
  for (double s : mix) largest = std::max(largest, std::fabs(s));
  // A silent mix gets scale 0 instead of a division by zero.
  const double scale = largest > 0.0 ? std::clamp(peak, 0.0, 1.0) * 32767.0 / largest : 0.0;
  std::vector<int16_t> out(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(std::lround(mix[i] * scale), -32767L, 32767L));
  }
  return out;
}

bool NoteFrequency(std::string_view name, double* hz) {
  // Counted from C, where the octave number changes, but indexed from A.
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name.size() > 3 || name[0] < 'A' || name[0] > 'G') return false;
  int semitone = kSemitones[name[0] - 'A'];
  size_t at = 1;
  if (name[at] == '#' || name[at] == 'b') {
    semitone += name[at] == '#' ? 1 : -1;
    ++at;
  }
  // The length test comes first, so "C#" fails before a missing octave digit is read.
  if (at + 1 != name.size() || name[at] < '0' || name[at] > '9') return false;
  // A4 gives (4 + 1) * 12 + 9 = 69, which is 440 Hz; Cb4 gives 59, the same note as B3.
  const int midi = (name[at] - '0' + 1) * 12 + semitone;
  *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
  return true;
}

bool ParseWave(std::string_view name, Wave* wave) {
  static constexpr std::pair<std::string_view, Wave> kWaves[] = {{"sine", Wave::kSine},
                                                                 {"triangle", Wave::kTriangle},
                                                                 {"square", Wave::kSquare},
                                                                 {"saw", Wave::kSaw},
                                                                 {"noise", Wave::kNoise}};
  for (const auto& [n, w] : kWaves) {
    if (n == name) {
      *wave = w;
      return true;
    }
  }
  return false;
}

}  // namespace mkbundle
