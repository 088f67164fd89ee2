// WireFormats: the byte layouts of the two-player session, each written and read in one place.
// The game announcement (a local-network datagram and the payload of an online "01"), the
// online server's framed messages and its game list ("07"), and the game type word. Pure
// functions over bytes: the session calls them, and so do the fuzz targets and the server peer.
// Stands on the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VUZ::NetworkEnet {

// The game type word: bit 0 battle (else race), bits 1 and up the number of rows.
constexpr uint32_t kUnknownGameType = 0xFFFFFFFFu;
inline bool IsBattle(uint32_t gameType) { return (gameType & 1u) != 0; }
inline uint32_t RowsOf(uint32_t gameType) { return gameType >> 1; }
inline uint32_t MakeGameType(bool battle, uint32_t rows) { return (rows << 1) | (battle ? 1u : 0u); }
// A word a match can be played with: 3 to 5 rows.
inline bool IsPlayableGameType(uint32_t gameType) {
  return gameType != kUnknownGameType && RowsOf(gameType) >= 3 && RowsOf(gameType) <= 5;
}

// Announcement: name length n (with its NUL, 8 bits), game id (16 bits LE), game type (32 bits
// LE), then n bytes of NUL-terminated name. Names are cut to kMaxAnnouncedName characters.
constexpr size_t kMaxAnnouncedName = 248;
constexpr size_t kMaxDatagram = 256;

struct Announcement {
  uint16_t gameId = 0;
  uint32_t gameType = 0;
  std::string name;
};

std::vector<uint8_t> EncodeAnnouncement(const Announcement& announcement);
// Reads an announcement from the bytes received: at least 8 bytes, n at least 1, and the name's
// NUL within both the bytes received and its n bytes. Nothing otherwise.
std::optional<Announcement> ParseAnnouncement(const uint8_t* data, size_t size);

// Framed server messages: "#!@#", two decimal digits, payload.
constexpr char kFrameMarker[] = "#!@#";
std::vector<uint8_t> EncodeFrame(const char code[2], const uint8_t* payload, size_t size);
// The code (0 to 99) of a framed message of more than 5 bytes; nothing for anything else.
std::optional<int> FrameCode(const uint8_t* data, size_t size);

// The server's game list ("07"): count byte at 6 (above 19 counts as 20), entries from 7:
// number (16 LE), game type (32 LE), name length n (8), n bytes of name.
struct ListedGame {
  uint16_t number = 0;
  uint32_t gameType = 0;
  std::string name;
};
struct GameList {
  std::vector<ListedGame> games;
  bool complete = false;  // false when an entry with name length 0 ended the list early
  size_t counted = 0;     // the count byte as sent
};
constexpr size_t kMaxListedGames = 20;
// The longest list worth reading: the 7 header bytes and 20 entries with the longest name a
// length byte can give. The server's list is read whole up to here, never cut at the size of
// a local-network datagram; anything beyond cannot hold a listed game.
constexpr size_t kMaxGameListBytes = 7 + kMaxListedGames * (7 + 255);
// A packet under 7 bytes is an empty, complete list; entries are read only inside the packet
// and a list that ends before its count is cut at the last whole entry.
GameList ParseGameList(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodeGameList(const std::vector<ListedGame>& games);

// In-match message: the id as four decimal digit bytes (least significant first), then 32-bit
// little-endian values.
constexpr int kMessageSize = 256;

}  // namespace VUZ::NetworkEnet
