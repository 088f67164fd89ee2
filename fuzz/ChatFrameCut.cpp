// Fuzz target for the chat frame layer: the input after its first two bytes is a received byte
// stream, cut into frames once whole and once in chunks whose sizes the first bytes choose; both
// cuttings must give the same frames (or the same refusal of an oversized frame), and every chat
// payload is read with its lengths checked against the payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/ChatPayloads.h"
#include "net/TCPHeader.h"
#include "net/TovanMessenger.h"

using namespace TovanNet;

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

struct Cut {
  std::vector<std::string> frames;
  bool refused = false;
};

Cut CutInChunks(const uint8_t* data, size_t size, size_t (*next)(size_t, void*), void* state) {
  Cut out;
  TovanMessenger messenger;
  size_t at = 0;
  while (at < size && !out.refused) {
    size_t n = next(size - at, state);
    if (!messenger.appendData(data + at, n)) out.refused = true;
    at += n;
    NetworkMessage message;
    while (messenger.getNextMessage(message)) {
      out.frames.emplace_back(reinterpret_cast<const char*>(message.data()), message.length());
      SendChatMessage line;
      if (line.deserialize(message.data(), message.length())) {
        Check(line.getSize() == message.length() || line.getSize() < message.length());
      }
      ChatMessage shown;
      shown.senderName = line.senderName();
      shown.text = line.text();
      shown.measure();
      Check(shown.height <= 2009);
    }
  }
  return out;
}

size_t Whole(size_t left, void*) {
  return left;
}

struct Chunker {
  uint32_t seed;
};
size_t Varying(size_t left, void* state) {
  auto* c = static_cast<Chunker*>(state);
  c->seed = c->seed * 1103515245u + 12345u;
  size_t n = 1 + (c->seed >> 16) % 200;
  return n < left ? n : left;
}

std::vector<uint8_t> Frame(uint8_t routing, const std::string& payload) {
  uint8_t id[36] = {'u', '1'};
  TCPHeader header(static_cast<uint32_t>(payload.size()), routing, 0, 0xab, id, id, 40, 1);
  std::vector<uint8_t> out(92 + payload.size());
  size_t length = 0;
  header.serialize(out.data(), length);
  std::memcpy(out.data() + 92, payload.data(), payload.size());
  return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  SendChatMessage line("ann", "hello");
  std::vector<uint8_t> bytes(line.getSize());
  size_t length = 0;
  line.serialize(bytes.data(), length);
  std::vector<uint8_t> seed = {7, 3};
  for (const auto& f : {Frame(254, ""), Frame(1, std::string(bytes.begin(), bytes.end())), Frame(1, "\x01"),
                        Frame(1, std::string("\0\0\0\0\x09x", 6))}) {
    seed.insert(seed.end(), f.begin(), f.end());
  }
  return {seed};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Chunker chunker{static_cast<uint32_t>(data[0]) << 8 | data[1]};
  Cut whole = CutInChunks(data + 2, size - 2, &Whole, nullptr);
  Cut pieces = CutInChunks(data + 2, size - 2, &Varying, &chunker);
  Check(whole.refused == pieces.refused);
  if (!whole.refused) Check(whole.frames == pieces.frames);
  return 0;
}
