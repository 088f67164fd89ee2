// Fuzz target for the in-match receiver: the input is cut into messages (a length byte, then that
// many bytes, up to 300) and each goes into a match link, in play or on results as a flag bit
// chooses. The own score never moves, and the fields a peer sets stay in their ranges.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/multiplayer/MatchLink.h"
#include "tests/game/multiplayer/MatchRound.h"
#include "vuz/networkenet/Network.h"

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

// Seeds: for every message id of the in-match table (3 to 12, 18, 19) and the unused ones between
// and around them, in play and on results, one input holding the message at its own size (an id
// and one value: 8 bytes) with values in and out of range, then cut to the id alone, cut inside
// its value and one byte long. Each comes twice, an even and an odd input length, so that both
// the host and the joiner take it. Messages are written by the session's own writers.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using VUZ::NetworkEnet::Network;
  auto message = [](int id, int value) {
    unsigned char buffer[Network::kMaxMessage] = {};
    int position = 0;
    Network::AddMsgId(id, buffer, position, Network::kMaxMessage);
    Network::AddInteger(value, buffer, position, Network::kMaxMessage);
    return std::vector<uint8_t>(buffer, buffer + position);
  };
  std::vector<std::vector<uint8_t>> seeds;
  const int ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 99, 9999};
  for (int id : ids) {
    for (bool results : {false, true}) {
      std::vector<uint8_t> input;
      auto add = [&](const std::vector<uint8_t>& bytes, size_t size) {
        input.push_back(static_cast<uint8_t>(size | (results ? 0x80 : 0x00)));
        for (size_t i = 0; i < size; ++i) input.push_back(i < bytes.size() ? bytes[i] : 0);
      };
      for (int value : {1, 0, 2, 3, -1, 7, INT_MAX, INT_MIN}) add(message(id, value), 8);
      const std::vector<uint8_t> good = message(id, 1);
      for (size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{7}, size_t{9}}) add(good, size);
      seeds.push_back(input);
      input.push_back(0);  // one more (empty) message: the other side of the match
      seeds.push_back(input);
    }
  }
  return seeds;
}
