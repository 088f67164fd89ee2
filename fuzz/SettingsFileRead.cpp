// Fuzz target for the settings file ("save59.rms"): any bytes are refused, leaving the settings
// as they were, or read into values within the game's own bounds; and settings within those
// bounds, picked by the same bytes, always read back. What was read is written back by the
// game's own writer and must read again to the same values (a file the game accepts is one it
// can keep), and the file check of the cloud mirror agrees with the reader; that holds of the
// purchases the file may end with too, up to as many as it keeps.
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
         a.sfxOn == b.sfxOn && a.batteries == b.batteries && a.credited == b.credited;
}

// Settings the game can hold, picked by the input's first bytes: each within the game's bounds.
savefile::Settings GameSettings(const uint8_t* data, size_t size) {
  auto at = [&](size_t i) -> uint32_t {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | (i * 4 + k < size ? data[i * 4 + k] : 0);
    return v;
  };
  auto within = [&](size_t i, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(lo + static_cast<int64_t>(at(i) % static_cast<uint64_t>(hi - lo + 1)));
  };
  using G = ExampleGame;
  savefile::Settings s;
  s.rows = within(0, G::MIN_ROWS, G::MAX_ROWS);
  s.colours = within(1, G::MIN_COLOURS, G::MAX_COLOURS);
  s.powerups = within(2, 0, G::POWERUP_KINDS);
  s.rushFactorX100 = within(3, savefile::kMinRushFactorX100, savefile::kMaxRushFactorX100);
  s.language = within(4, 0, GameApp::LANGUAGES - 1);
  s.batteries = within(5, 0, G::MAX_BATTERIES);
  const uint32_t flags = at(6);
  s.firstRun = flags & 1;
  s.musicOn = flags & 2;
  s.best[flags % 4] = {within(7, 0, INT32_MAX), static_cast<float>(at(8) % 1000000), (flags & 4) != 0};
  // Some purchases (the largest ledger is a seed), their keys and credits from the input's bytes.
  const int purchases = within(9, 0, 64);
  for (int i = 0; i < purchases; ++i) {
    ExampleGame::PurchaseKey key{};
    for (size_t k = 0; k < key.size(); ++k) key[k] = static_cast<uint8_t>(at(10 + i) >> (k % 4 * 8) ^ k);
    s.credited.push_back({key, within(11 + i, 0, G::MAX_BATTERIES)});
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Whatever the game can hold, its writer writes and its reader reads back.
  {
    const savefile::Settings held = GameSettings(data, size);
    savefile::Settings back;
    std::string error;
    Check(savefile::DecodeSettings(savefile::EncodeSettings(held), back, error));
    Check(SameSettings(held, back));
  }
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
  Check(s.credited.size() <= static_cast<size_t>(savefile::kMaxCreditedPurchases));
  const host::Bytes written = savefile::EncodeSettings(s);
  Check(written.size() == (s.credited.empty() ? static_cast<size_t>(savefile::kSettingsSize)
                                              : savefile::kSettingsSize + savefile::kLedgerHeaderSize +
                                                    s.credited.size() * savefile::kCreditedPurchaseSize));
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
  // An earlier version's tail: 16 keys alone.
  host::Bytes earlier = savefile::EncodeSettings(s);
  earlier.push_back(savefile::kMaxOldFormCredited);
  for (int i = 0; i < savefile::kMaxOldFormCredited * savefile::kPurchaseKeySize; ++i)
    earlier.push_back(static_cast<uint8_t>(i));
  seeds.push_back(earlier);
  // The largest file: as many purchases as it keeps.
  for (int i = 0; i < savefile::kMaxCreditedPurchases; ++i) {
    ExampleGame::PurchaseKey key{};
    for (size_t k = 0; k < key.size(); ++k) key[k] = static_cast<uint8_t>((i >> (k % 3 * 8)) + k);
    savefile::AddCreditedPurchase(s.credited, key, i);
  }
  seeds.push_back(savefile::EncodeSettings(s));
  // Values out of range (the writer refuses them): a battery count of -1 and the largest rush
  // factor, written over a good file.
  host::Bytes outOfRange = savefile::EncodeSettings(savefile::Settings{});
  for (size_t i = 0; i < 4; ++i) {
    outOfRange[savefile::kSettingsSize - 4 + i] = 0xFF;
    outOfRange[savefile::kSettingsSize - 15 + i] = i == 3 ? 0x7F : 0xFF;
  }
  seeds.push_back(outOfRange);
  return seeds;
}
