/*
 * Checks byte layouts in memory, with no sockets. Games are encoded, single bytes or lengths are
 * altered, and the parsers must keep the part that is still whole or refuse it. The message tests
 * instead thread one buffer and one position through Network's static calls, where the position
 * tells how far writing or reading got.
 */
#include "vuz/networkenet/WireFormats.h"

#include <gtest/gtest.h>

#include "vuz/networkenet/Network.h"

namespace VUZ::NetworkEnet {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Byte 0 counts the name with its NUL (2), then come the id in two bytes and the type in four, low
// byte first, then the name: 1 + 2 + 4 + 2 = 9.
TEST(WireFormats, AnnouncementOfOneLetterNameIsNineBytes) {
  Announcement a;
  a.gameId = 1;
  a.gameType = MakeGameType(true, 4);
  a.name = "A";
  EXPECT_EQ(EncodeAnnouncement(a), Bytes({2, 1, 0, 9, 0, 0, 0, 0x41, 0}));
  const auto back = ParseAnnouncement(EncodeAnnouncement(a).data(), 9);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "A");
  EXPECT_EQ(back->gameType, 9u);
  EXPECT_EQ(back->gameId, 1);
}

// The cut keeps the largest announcement at 1 + 2 + 4 + 248 + 1 = 256 bytes, and the length byte,
// 249 with the NUL, still fits.
TEST(WireFormats, AnnouncedNamesStopAt248Characters) {
  Announcement a;
  a.name = std::string(400, 'x');
  const auto bytes = EncodeAnnouncement(a);
  EXPECT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 249);
  EXPECT_EQ(ParseAnnouncement(bytes.data(), bytes.size())->name.size(), 248u);
}

TEST(WireFormats, AnnouncementReaderNeedsEightBytesAndANulInsideBoth) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  // The first byte, n, bounds the search for the NUL: with n = 1 and 'a', 0 the NUL lies one past
  // the bound, while n = 3 finds it at the second name byte and ignores the 'z'.
  const Case cases[] = {
      {"seven bytes", Bytes({1, 1, 0, 6, 0, 0, 0}), false},
      {"empty name", Bytes({1, 1, 0, 6, 0, 0, 0, 0}), true},
      {"n of zero", Bytes({0, 1, 0, 6, 0, 0, 0, 0}), false},
      {"no NUL received", Bytes({5, 1, 0, 6, 0, 0, 0, 'a', 'b'}), false},
      {"NUL beyond n", Bytes({1, 1, 0, 6, 0, 0, 0, 'a', 0}), false},
      {"NUL within n", Bytes({3, 1, 0, 6, 0, 0, 0, 'a', 0, 'z'}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAnnouncement(c.bytes.data(), c.bytes.size()).has_value(), c.ok) << c.what;
  }
}

// The marker takes four bytes and the decimal code two, so six bytes are the least that can hold a
// code.
TEST(WireFormats, FrameCodesNeedMarkerDigitsAndMoreThanFiveBytes) {
  const std::string f06 = "#!@#06";
  const std::string f11 = "#!@#11";
  EXPECT_EQ(FrameCode(reinterpret_cast<const uint8_t*>(f06.data()), 6), 6);
  EXPECT_EQ(FrameCode(reinterpret_cast<const uint8_t*>(f11.data()), 6), 11);
  EXPECT_FALSE(FrameCode(reinterpret_cast<const uint8_t*>(f06.data()), 5));
  EXPECT_FALSE(FrameCode(reinterpret_cast<const uint8_t*>("#!@#x6"), 6));
  EXPECT_FALSE(FrameCode(reinterpret_cast<const uint8_t*>("#!@!06"), 6));
}

std::vector<ListedGame> Games(int n) {
  std::vector<ListedGame> games;
  for (int i = 0; i < n; ++i) games.push_back({static_cast<uint16_t>(100 + i), MakeGameType(false, 3), "g" + std::to_string(i)});
  return games;
}

TEST(WireFormats, GameListCountsAbove19CountAs20) {
  auto bytes = EncodeGameList(Games(20));
  // Append five more entries and claim 25.
  for (int i = 0; i < 5; ++i) {
    // Skipping 7 bytes drops the second list's header, so its bare entry continues the first list.
    const auto more = EncodeGameList(Games(1));
    bytes.insert(bytes.end(), more.begin() + 7, more.end());
  }
  // Byte 6 holds the count. Twenty-five whole entries are present, yet reading stops at 20 and
  // still reports the list complete.
  bytes[6] = 25;
  const GameList list = ParseGameList(bytes.data(), bytes.size());
  EXPECT_EQ(list.games.size(), 20u);
  EXPECT_TRUE(list.complete);
}

TEST(WireFormats, GameListEdges) {
  auto three = EncodeGameList(Games(3));
  // Third entry's name length set to 0: two games, incomplete.
  const size_t third = 7 + 2 * (7 + 3);
  auto zeroed = three;
  // An entry has 7 bytes before its name, the last being the name length. "g0" and "g1" take 3
  // bytes with their NUL, so the third entry starts at 27 and its length is byte 33.
  zeroed[third + 6] = 0;
  GameList list = ParseGameList(zeroed.data(), zeroed.size());
  EXPECT_EQ(list.games.size(), 2u);
  EXPECT_FALSE(list.complete);
  // Cut in the middle of the third entry: two whole entries.
  list = ParseGameList(three.data(), third + 5);
  EXPECT_EQ(list.games.size(), 2u);
  EXPECT_EQ(list.games[1].name, "g1");
  // Under 7 bytes: empty.
  list = ParseGameList(three.data(), 6);
  EXPECT_TRUE(list.games.empty());
  EXPECT_TRUE(list.complete);
  // A name without NUL inside its length is cut at the length.
  auto noNul = three;
  // The first name starts at 14, after header and entry head, so byte 16 is its NUL.
  noNul[7 + 7 + 2] = 'z';
  EXPECT_EQ(ParseGameList(noNul.data(), noNul.size()).games[0].name, "g0z");
}

TEST(MessagePacking, IdsAreDecimalDigitsAndValuesLittleEndian) {
  unsigned char buffer[256] = {};
  int position = 0;
  Network::AddMsgId(19, buffer, position, 256);
  Network::AddInteger(0x01020304, buffer, position, 256);
  EXPECT_EQ(position, 8);
  const unsigned char expect[8] = {9, 1, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(0, memcmp(buffer, expect, 8));
  position = 0;
  EXPECT_EQ(Network::GetMsgId(buffer, position, 256), 19);
  EXPECT_EQ(Network::GetInteger(buffer, position, 256), 0x01020304);
  // An id is written at the buffer's start whatever the position, which still moves on by 4.
  position = 3;
  Network::AddMsgId(5, buffer, position, 256);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(buffer[1], 0);
}

TEST(MessagePacking, ValuesStopBeforeTheEnd) {
  unsigned char buffer[256] = {};
  // A value must end before the last byte: 252 + 4 = 256 is refused, and an unmoved position is
  // the sign. From 4, 62 values reach 252.
  int position = 252;
  EXPECT_EQ(Network::GetInteger(buffer, position, 256), 0);
  EXPECT_EQ(position, 252);
  Network::AddInteger(7, buffer, position, 256);
  EXPECT_EQ(position, 252);
  position = 4;
  int values = 0;
  for (; values < 100; ++values) {
    const int before = position;
    Network::AddInteger(values, buffer, position, 256);
    if (position == before) break;
  }
  EXPECT_EQ(values, 62);
}

TEST(GameTypeWord, NeedsThreeToFiveRows) {
  EXPECT_TRUE(IsPlayableGameType(MakeGameType(false, 3)));
  EXPECT_TRUE(IsPlayableGameType(MakeGameType(true, 5)));
  EXPECT_FALSE(IsPlayableGameType(MakeGameType(true, 2)));
  EXPECT_FALSE(IsPlayableGameType(MakeGameType(false, 6)));
  EXPECT_FALSE(IsPlayableGameType(kUnknownGameType));
}

}  // namespace
}  // namespace VUZ::NetworkEnet
