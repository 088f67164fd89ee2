// Fuzz target for the in-match receiver: the input is cut into messages (a length byte, then that
// many bytes, up to 300) and each goes into a match link, in play or on results as a flag bit
// chooses. The own score never moves, and the fields a peer sets stay in their ranges.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/multiplayer/MatchLink.h"
#include "tests/game/multiplayer/MatchRound.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

class NoScreens final : public MatchScreens {
 public:
  void OpenPause() override {}
  void ResumeFromPause() override {}
  void RestartFromPause() override {}
  void Rematch() override {}
  void OpenMainMenu() override {}
  void SetScreenTime(float seconds) override { Check(seconds >= 0.0f); }
  bool OpponentMarkerAhead() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  matchtest::Round r;
  r.twoPlayerChoice = (size % 2) == 1;
  r.score = 4321;
  r.opponentSecond = 0;
  NoScreens screens;
  MatchLink link(r.Fields(), nullptr, &screens, [] { return int64_t{1000}; });
  size_t at = 0;
  while (at < size) {
    const bool results = (data[at] & 0x80) != 0;
    const size_t length = std::min<size_t>(data[at] & 0x7F, size - at - 1) + (data[at] == 0x7F ? 200 : 0);
    ++at;
    std::vector<uint8_t> message(data + at, data + std::min(size, at + length));
    if (message.size() < length) message.resize(length, 0);
    at += std::min(length, size - std::min(at, size));
    if (results) {
      link.ReceiveOnResults(message.data(), static_cast<int>(message.size()));
    } else {
      link.ReceiveInPlay(message.data(), static_cast<int>(message.size()));
    }
    Check(r.score == 4321);
    Check(r.opponentScore >= 0);
    Check(r.opponentBirds >= 0);
    Check(r.matchClock >= 0.0f && r.raceFinishTime >= 0.0f);
    Check(r.linkState == 0 || r.linkState == 1 || r.linkState == 3);
  }
  return 0;
}
