// Fuzz target for the settings file ("save59.rms"): any bytes are refused, leaving the settings
// as they were, or read into values within the game's own bounds. What was read is written back by the
// game's own writer and must read again to the same values (a file the game accepts is one it
// can keep), and the file check of the cloud mirror agrees with the reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameRecord(const savefile::Record& a, const savefile::Record& b) {
  return a.bestScore == b.bestScore && std::memcmp(&a.bestTime, &b.bestTime, sizeof a.bestTime) == 0 &&
         a.lowerTimeIsBetter == b.lowerTimeIsBetter;
}

bool SameSettings(const savefile::Settings& a, const savefile::Settings& b) {
  for (int i = 0; i < 4; ++i) {
    if (!SameRecord(a.best[i], b.best[i])) return false;
  }
  return a.rows == b.rows && a.colours == b.colours && a.powerups == b.powerups &&
         a.spareSetting == b.spareSetting && a.rushFactorX100 == b.rushFactorX100 &&
         a.firstRun == b.firstRun && a.regionGlowOn == b.regionGlowOn && a.cardBacksOn == b.cardBacksOn &&
         a.gapMatchOption == b.gapMatchOption && a.language == b.language && a.musicOn == b.musicOn &&
         a.sfxOn == b.sfxOn && a.batteries == b.batteries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const host::Bytes bytes(data, data + size);
  savefile::Settings s;
  s.batteries = 4242;
  const savefile::Settings before = s;
  std::string error;
  const bool read = savefile::DecodeSettings(bytes, s, error);
  Check(savefile::IsAcceptableSaveFile("save59.rms", bytes.data(), static_cast<int>(bytes.size())) == read);
  if (!read) {
    Check(SameSettings(s, before) && !error.empty());
    return 0;
  }
  Check(size >= static_cast<size_t>(savefile::kSettingsSize));
  using G = ExampleGame;
  Check(s.rows >= G::MIN_ROWS && s.rows <= G::MAX_ROWS && s.colours >= G::MIN_COLOURS &&
        s.colours <= G::MAX_COLOURS);
  Check(s.powerups >= 0 && s.powerups <= G::POWERUP_KINDS && s.language >= 0 &&
        s.language < GameApp::LANGUAGES);
  Check(s.rushFactorX100 >= savefile::kMinRushFactorX100 && s.rushFactorX100 <= savefile::kMaxRushFactorX100);
  Check(s.batteries >= 0);
  // The factor the game holds is written back as the number read.
  Check(savefile::RushFactorToFile(savefile::RushFactorFromFile(s.rushFactorX100)) == s.rushFactorX100);
  const host::Bytes written = savefile::EncodeSettings(s);
  Check(written.size() == static_cast<size_t>(savefile::kSettingsSize));
  savefile::Settings again;
  Check(savefile::DecodeSettings(written, again, error));
  Check(SameSettings(s, again));
  return 0;
}

// Seeds: the game's own settings file, as built and with its counts, flags and language changed
// (quick play's largest board among them).
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  savefile::Settings s;
  seeds.push_back(savefile::EncodeSettings(s));
  s.rows = 5;
  s.colours = 5;
  s.batteries = 4321;
  s.rushFactorX100 = 2000;
  seeds.push_back(savefile::EncodeSettings(s));
  s.rows = 5;
  s.colours = 3;
  s.powerups = 0;
  s.language = 4;
  s.firstRun = false;
  s.musicOn = false;
  s.batteries = 0;
  s.rushFactorX100 = 125;
  s.best[2] = {15000, 42.5f, true};
  seeds.push_back(savefile::EncodeSettings(s));
  s.batteries = -1;
  s.rushFactorX100 = 2147483647;
  seeds.push_back(savefile::EncodeSettings(s));
  return seeds;
}
