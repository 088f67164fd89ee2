/*
 * Turns announcements, framed messages and game lists into little-endian bytes and back, keeping
 * no state between calls. The encoders pass names through CutName, so the length byte, which also
 * counts the closing NUL, cannot overflow. The parsers check the size before they read and answer
 * unusable input with an empty optional or a shortened list.
 */
#include "vuz/networkenet/WireFormats.h"

#include <algorithm>
#include <cstring>

namespace VUZ::NetworkEnet {

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift: p[3] << 24 on a promoted int could run into the sign bit.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Stopping at an embedded NUL keeps the written length equal to what a reader that stops at the
// first NUL will see.
std::string CutName(const std::string& name) {
  std::string cut = name.substr(0, std::min(name.size(), kMaxAnnouncedName));
  const size_t nul = cut.find('\0');
  if (nul != std::string::npos) cut.resize(nul);
  return cut;
}

}  // namespace

std::vector<uint8_t> EncodeAnnouncement(const Announcement& announcement) {
  const std::string name = CutName(announcement.name);
  std::vector<uint8_t> out;
  out.reserve(name.size() + 8);
  // At most 248 + 1 = 249, so it fits the byte, and the whole message is at most 7 + 249 = 256
  // bytes, exactly kMaxDatagram.
  out.push_back(static_cast<uint8_t>(name.size() + 1));
  PutU16(out, announcement.gameId);
  PutU32(out, announcement.gameType);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  return out;
}

std::optional<Announcement> ParseAnnouncement(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 8) return std::nullopt;
  const size_t n = data[0];
  if (n == 0) return std::nullopt;
  // The smaller bound wins: with size 12 and n 9 only 5 bytes are searched. A length larger than
  // what arrived is still accepted if the NUL is among them.
  const size_t limit = std::min(size - 7, n);
  const void* nul = std::memchr(data + 7, 0, limit);
  if (nul == nullptr) return std::nullopt;
  Announcement a;
  a.gameId = GetU16(data + 1);
  a.gameType = GetU32(data + 3);
  a.name.assign(reinterpret_cast<const char*>(data + 7), static_cast<const uint8_t*>(nul) - (data + 7));
  return a;
}

std::vector<uint8_t> EncodeFrame(const char code[2], const uint8_t* payload, size_t size) {
  // The + 4 leaves out the NUL that ends the kFrameMarker literal.
  std::vector<uint8_t> out(kFrameMarker, kFrameMarker + 4);
  out.push_back(static_cast<uint8_t>(code[0]));
  out.push_back(static_cast<uint8_t>(code[1]));
  if (payload != nullptr) out.insert(out.end(), payload, payload + size);
  return out;
}

std::optional<int> FrameCode(const uint8_t* data, size_t size) {
  if (data == nullptr || size <= 5 || std::memcmp(data, kFrameMarker, 4) != 0) return std::nullopt;
  if (data[4] < '0' || data[4] > '9' || data[5] < '0' || data[5] > '9') return std::nullopt;
  // The digits '0' and '7' give 0 * 10 + 7 = 7.
  return (data[4] - '0') * 10 + (data[5] - '0');
}

GameList ParseGameList(const uint8_t* data, size_t size) {
  GameList list;
  if (data == nullptr || size < 7) {
    list.complete = true;
    return list;
  }
  // Keeps the raw byte even when fewer entries are read: a count byte of 25 leaves counted at 25
  // while the loop stops at 20.
  list.counted = data[6];
  size_t count = list.counted;
  if (count > kMaxListedGames - 1) count = kMaxListedGames;
  size_t at = 7;
  for (size_t i = 0; i < count; ++i) {
    if (at + 7 > size) break;  // not a whole entry head: cut here
    const size_t n = data[at + 6];
    if (n == 0) return list;  // ends early, incomplete
    // A name running past the packet drops its entry, yet the list still ends as complete; only a
    // zero length leaves it incomplete.
    if (at + 7 + n > size) break;
    const auto* name = reinterpret_cast<const char*>(data + at + 7);
    ListedGame game;
    game.number = GetU16(data + at);
    game.gameType = GetU32(data + at + 2);
    // The NUL is optional here: without one the name takes all n bytes.
    game.name.assign(name, strnlen(name, n));
    list.games.push_back(std::move(game));
    at += 7 + n;
  }
  list.complete = true;
  return list;
}

std::vector<uint8_t> EncodeGameList(const std::vector<ListedGame>& games) {
  std::vector<uint8_t> out(kFrameMarker, kFrameMarker + 4);
  out.push_back('0');
  out.push_back('7');
  const size_t count = std::min(games.size(), kMaxListedGames);
  out.push_back(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const std::string name = CutName(games[i].name);
    PutU16(out, games[i].number);
    PutU32(out, games[i].gameType);
    out.push_back(static_cast<uint8_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace VUZ::NetworkEnet
