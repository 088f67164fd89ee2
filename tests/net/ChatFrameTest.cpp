/*
 * Checks the bytes of the chat protocol without any network: a fixed 92-byte header, the payloads
 * behind it, the measured height of a chat line, and the cutting of a byte stream into frames.
 * Frame builds a complete frame by serializing a header and appending the payload. The stream
 * tests feed such bytes to a TovanMessenger in chosen pieces through appendData and then drain
 * getNextMessage, which hands out NetworkMessage objects in arrival order. A frame that announces
 * too large a payload makes appendData fail and leaves the messenger empty but usable. The last
 * tests cover NetworkMessage ownership and sending without a connection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/ChatPayloads.h"
#include "net/TCPHeader.h"
#include "net/TovanMessenger.h"

namespace TovanNet {
namespace {

// Gives an ID of exactly kIdSize bytes, because the header takes a bare pointer and copies a fixed
// width with no length of its own. Shorter text is padded with zero bytes and longer text is cut,
// so "sender" becomes 6 letters and 30 zeros.
std::string Id(const std::string& text) {
  std::string id(TCPHeader::kIdSize, '\0');
  std::memcpy(id.data(), text.data(), std::min(text.size(), id.size()));
  return id;
}

// The pointer is borrowed from the string and dies with it, so callers keep the string in a local
// for as long as the pointer is in use.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// One whole frame: header then payload.
std::vector<uint8_t> Frame(const std::string& payload, uint8_t routing = ROUTING_ROOM,
                           const std::string& recipient = Id("user-1")) {
  std::string sender = Id("sender");
  TCPHeader header(static_cast<uint32_t>(payload.size()), routing, 0, 0x1122334455667788ull, Bytes(sender),
                   Bytes(recipient), 40, 1);
  // Sized for header and payload together, since serialize writes into the caller's buffer and is
  // given no capacity to check against.
  std::vector<uint8_t> frame(TCPHeader::kSize + payload.size());
  size_t length = 0;
  header.serialize(frame.data(), length);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_EQ(length, TCPHeader::kSize);
  std::memcpy(frame.data() + TCPHeader::kSize, payload.data(), payload.size());
  return frame;
}

// Pins the wire layout by offset: payload length at 0 to 3, routing at 4, encryption at 5, session
// at 6 to 13, sender at 14 to 49, recipient at 50 to 85, game at 86 and 87, session byte at 88,
// then three zero bytes. That is 4 + 1 + 1 + 8 + 36 + 36 + 2 + 1 + 3 = 92. A change to any offset
// breaks peers that read the same layout.
TEST(TCPHeaderTest, RegisterFrameBytes) {
  std::string user = Id("0f3c-user");
  TCPHeader header(0, ROUTING_REGISTER, ENCRYPTION_NONE, 0x0a1b2c3d4e5f6071ull, Bytes(user), Bytes(user), 40,
                   1);
  uint8_t bytes[TCPHeader::kSize];
  size_t length = 0;
  header.serialize(bytes, length);
  ASSERT_EQ(length, 92u);
  const uint8_t zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, zero, 4), 0);
  EXPECT_EQ(bytes[4], 254);
  EXPECT_EQ(bytes[5], 0);
  // Eight different byte values, so a swapped byte order cannot pass unnoticed: the most
  // significant byte, 0x0a, has to come first.
  const uint8_t session[8] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71};
  EXPECT_EQ(std::memcmp(bytes + 6, session, 8), 0);
  EXPECT_EQ(std::memcmp(bytes + 14, user.data(), 36), 0);
  EXPECT_EQ(std::memcmp(bytes + 50, user.data(), 36), 0);
  EXPECT_EQ(bytes[86], 0);
  // The game number 40 takes two bytes, high byte first, hence 0 and then 40.
  EXPECT_EQ(bytes[87], 40);
  EXPECT_EQ(bytes[88], 1);
  EXPECT_EQ(bytes[89], 0);
  EXPECT_EQ(bytes[90], 0);
  EXPECT_EQ(bytes[91], 0);

  TCPHeader back;
  // One byte short of a header has to be refused, while exactly 92 bytes are enough when the
  // payload is empty.
  EXPECT_FALSE(back.deserialize(bytes, 91));
  ASSERT_TRUE(back.deserialize(bytes, 92));
  EXPECT_EQ(back.getLength(), 0u);
  EXPECT_EQ(back.routing(), 254);
  EXPECT_EQ(back.sessionId(), 0x0a1b2c3d4e5f6071ull);
  EXPECT_EQ(back.getRecipientID(), user);
  EXPECT_EQ(back.gameId(), 40);
  EXPECT_EQ(back.sessionByte(), 1);
}

TEST(ChatPayloadTest, LineJoinLeaveAndRoom) {
  SendChatMessage line("ann", "hello");
  // One type byte, a 4-byte name length, 3 letters, a 4-byte text length and 5 letters: 1 + 4 + 3
  // + 4 + 5 = 17.
  ASSERT_EQ(line.getSize(), 17u);
  uint8_t bytes[32];
  size_t length = 0;
  line.serialize(bytes, length);
  // The leading 0 marks a chat line; join and leave are single bytes, 1 and 2. Both string lengths
  // are big-endian, and the strings carry no terminator.
  const uint8_t expected[] = {0, 0, 0, 0, 3, 'a', 'n', 'n', 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(length, sizeof(expected));
  EXPECT_EQ(std::memcmp(bytes, expected, length), 0);

  SendChatMessage back;
  ASSERT_TRUE(back.deserialize(bytes, length));
  EXPECT_EQ(back.senderName(), "ann");
  EXPECT_EQ(back.text(), "hello");

  JoinChatMessage join;
  LeaveChatMessage leave;
  join.serialize(bytes, length);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(bytes[0], 1);
  leave.serialize(bytes, length);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(bytes[0], 2);

  // A room is addressed through the same 36-byte recipient field as a user: the room number goes
  // in the first byte and the other 35 stay zero.
  std::string room = RoomRecipientId(3);
  ASSERT_EQ(room.size(), 36u);
  EXPECT_EQ(room[0], 3);
  EXPECT_EQ(room.substr(1), std::string(35, '\0'));
  EXPECT_EQ(RoomRecipientId(8)[0], 8);
}

TEST(ChatPayloadTest, RefusesLengthsThatRunPastThePayload) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
  };
  // The second case, for example, has type 0, name length 1, 'a' and text length 1 with no bytes
  // left, so it fails after the name has been read correctly. The huge name length would wrap
  // around if it were added to an offset in 32 bits, so it must be compared with the bytes that
  // remain.
  const Case cases[] = {
      {{0, 0, 0, 0, 1, 'a', 0, 0, 0, 0}, true},
      {{0, 0, 0, 0, 1, 'a', 0, 0, 0, 1}, false},  // text length past the end
      {{0, 0xff, 0xff, 0xff, 0xff, 'a'}, false},  // huge name length
      {{0, 0, 0, 0, 0}, false},                   // no text length
      {{0}, false},
      {{1}, false},                         // not a chat line
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, true},  // two empty strings
  };
  for (const Case& c : cases) {
    // Starts from a filled message to show that a refused payload leaves the old name in place.
    // The name can therefore be stored only once the text has been checked as well.
    SendChatMessage line("keep", "this");
    EXPECT_EQ(line.deserialize(c.bytes.data(), c.bytes.size()), c.ok);
    if (!c.ok) {
      EXPECT_EQ(line.senderName(), "keep");
    }
  }
  SendChatMessage line;
  EXPECT_FALSE(line.deserialize(nullptr, 4));
}

TEST(ChatMessageTest, HeightUsesTheInstalledMeasure) {
  std::string measured;
  // The measure is installed for the whole class, not for one message, and this one holds a
  // reference to a local string. It has to be removed before the test returns, or a later
  // measure() would write through a dead reference.
  ChatMessage::SetTextMeasure(
      [&](const std::string& text, const std::string& font, float size, float width, float height) {
        measured = text;
        EXPECT_EQ(font, "Arial");
        EXPECT_EQ(size, 12.0f);
        EXPECT_EQ(width, 300.0f);
        EXPECT_EQ(height, 2009.0f);
        return 31.7f;
      });
  ChatMessage message;
  message.senderName = "ann";
  message.text = "hello";
  message.measure();
  // Name and text are joined with ": " before measuring, so the height allows for the name as well
  // as the text.
  EXPECT_EQ(measured, "ann: hello");
  EXPECT_EQ(message.height, 31u);  // truncated
  ChatMessage::SetTextMeasure(nullptr);
}

TEST(ChatMessageTest, FixedAdvancesWrapAtWords) {
  // At 10 per character a width of 300 holds 30, and a line is 15 high. 30 characters give 15, and
  // a 31st starts a second line even without a space to break at.
  TextMeasure measure = FixedAdvanceTextMeasure(10.0f, 15.0f);  // 30 characters a line at 300
  EXPECT_EQ(measure("", "Arial", 12, 300, 2009), 0.0f);
  EXPECT_EQ(measure("ann: hello", "Arial", 12, 300, 2009), 15.0f);
  EXPECT_EQ(measure(std::string(30, 'x'), "Arial", 12, 300, 2009), 15.0f);
  EXPECT_EQ(measure(std::string(31, 'x'), "Arial", 12, 300, 2009), 30.0f);
  // "aaaa...(25) bbbbbbbbbb": the second word moves to line two.
  EXPECT_EQ(measure(std::string(25, 'a') + " " + std::string(10, 'b'), "Arial", 12, 300, 2009), 30.0f);
  // 10000 characters need 334 lines, or 5010 in height, which is cut to the 2009 passed as the
  // limit.
  EXPECT_EQ(measure(std::string(10000, 'x'), "Arial", 12, 300, 2009), 2009.0f);  // capped
}

// Frame cutting: the same bytes cut into chunks in different ways give the same frames.
class FrameCutTest : public ::testing::Test {
 protected:
  // Feeds the stream to a fresh messenger piece by piece and takes out whatever is complete after
  // each piece. Returns the payloads in the order they came out.
  std::vector<std::string> Cut(const std::vector<uint8_t>& stream, const std::vector<size_t>& chunks) {
    TovanMessenger messenger;
    size_t at = 0;
    std::vector<std::string> out;
    for (size_t chunk : chunks) {
      // Clips a chunk to what is left, so a test can end its list with a large number to mean the
      // rest. The final check on at catches lists that are too short.
      size_t n = std::min(chunk, stream.size() - at);
      EXPECT_TRUE(messenger.appendData(stream.data() + at, n));
      at += n;
      NetworkMessage message;
      while (messenger.getNextMessage(message)) {
        out.emplace_back(reinterpret_cast<const char*>(message.data()), message.length());
        queuedAfterChunk.push_back(at);
      }
    }
    EXPECT_EQ(at, stream.size());
    return out;
  }
  // For each frame taken, the number of stream bytes fed so far. It grows across calls to Cut, so
  // a test that cuts repeatedly clears it first.
  std::vector<size_t> queuedAfterChunk;
};

TEST_F(FrameCutTest, ThreePiecesQueueOnceAfterTheLast) {
  std::vector<uint8_t> frame = Frame(std::string(40, 'p'));
  ASSERT_EQ(frame.size(), 132u);
  // The first 50 bytes end inside the header and the first 110 inside the payload. Only the last
  // 22 reach 132, so the frame must appear exactly once and at that point.
  auto frames = Cut(frame, {50, 60, 22});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], std::string(40, 'p'));
  EXPECT_EQ(queuedAfterChunk, std::vector<size_t>{132});
}

TEST_F(FrameCutTest, ChunkingsOfTheSameStream) {
  std::vector<uint8_t> stream;
  const std::vector<std::string> payloads = {"first", "", std::string(300, 'z'), "\x00\x01", "last"};
  for (const auto& p : payloads) {
    auto f = Frame(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  struct Case {
    const char* name;
    std::vector<size_t> chunks;
  };
  // One byte per chunk makes each position in the stream a place where a read may end.
  std::vector<size_t> bytewise(stream.size(), 1);
  const Case cases[] = {
      {"one chunk", {stream.size()}},
      {"byte by byte", bytewise},
      {"header split", {91, 1, 5, 92, 1000}},
      {"two frames per chunk", {97 + 92, 392 + 94, 96}},
  };
  for (const Case& c : cases) {
    queuedAfterChunk.clear();
    EXPECT_EQ(Cut(stream, c.chunks), payloads) << c.name;
  }
}

// A register frame has no payload, yet it must still come out as a message, because its header is
// what carries the meaning.
TEST_F(FrameCutTest, EmptyPayloadIsQueuedWithItsHeader) {
  auto frame = Frame("", ROUTING_REGISTER);
  TovanMessenger messenger;
  ASSERT_TRUE(messenger.appendData(frame.data(), frame.size()));
  NetworkMessage message;
  ASSERT_TRUE(messenger.getNextMessage(message));
  EXPECT_EQ(message.length(), 0u);
  EXPECT_EQ(message.header().routing(), ROUTING_REGISTER);
  EXPECT_FALSE(messenger.hasMessages());
  EXPECT_TRUE(messenger.appendData(nullptr, 5));  // ignored
  EXPECT_EQ(messenger.bufferedBytes(), 0u);
}

TEST_F(FrameCutTest, OversizedAnnouncementIsRefusedAndForgotten) {
  std::vector<uint8_t> frame = Frame("x");
  frame[0] = 0;
  frame[1] = 1;  // 65536 + 1 bytes announced
  frame[2] = 0;
  frame[3] = 1;
  TovanMessenger messenger;
  EXPECT_FALSE(messenger.appendData(frame.data(), frame.size()));
  // The refused bytes must not stay behind: the good frame that follows would otherwise be read as
  // their continuation.
  EXPECT_EQ(messenger.bufferedBytes(), 0u);
  auto good = Frame("ok");
  ASSERT_TRUE(messenger.appendData(good.data(), good.size()));
  NetworkMessage message;
  ASSERT_TRUE(messenger.getNextMessage(message));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data()), message.length()), "ok");
}

TEST_F(FrameCutTest, ResetDropsAPartialFrame) {
  auto frame = Frame("abc");
  TovanMessenger messenger;
  messenger.appendData(frame.data(), 50);
  // Without this the next header would be put together from 50 old bytes and the first 42 new
  // ones.
  messenger.reset();
  messenger.appendData(frame.data(), frame.size());
  NetworkMessage message;
  ASSERT_TRUE(messenger.getNextMessage(message));
  EXPECT_EQ(message.length(), 3u);
}

// Frames taken one at a time while more bytes arrive: the queue keeps its order across the
// buffer's compaction, whichever side of it a frame was queued on.
TEST_F(FrameCutTest, TakingSomeFramesBetweenReadsKeepsTheOrder) {
  std::vector<uint8_t> stream;
  std::vector<std::string> payloads;
  for (int i = 0; i < 12; ++i) {
    // Different letters and lengths, from 0 to 77 in steps of 7, make a swapped, lost or repeated
    // frame visible in the final comparison.
    payloads.push_back(std::string(static_cast<size_t>(i) * 7, static_cast<char>('a' + i)));
    auto f = Frame(payloads.back());
    stream.insert(stream.end(), f.begin(), f.end());
  }
  struct Case {
    const char* name;
    size_t chunk;
    int takesPerChunk;
  };
  // With 250 bytes per read, the first read holds frames of 92 and 99 bytes plus 59 bytes of the
  // third. One is taken and one stays queued while the next bytes arrive, so stored frames must
  // survive the buffer being moved.
  const Case cases[] = {{"one per read", 250, 1}, {"two per read", 120, 2}, {"one per whole frame", 97, 1}};
  for (const Case& c : cases) {
    TovanMessenger messenger;
    std::vector<std::string> got;
    NetworkMessage message;
    for (size_t at = 0; at < stream.size(); at += c.chunk) {
      ASSERT_TRUE(messenger.appendData(stream.data() + at, std::min(c.chunk, stream.size() - at))) << c.name;
      for (int i = 0; i < c.takesPerChunk && messenger.getNextMessage(message); ++i) {
        got.emplace_back(reinterpret_cast<const char*>(message.data()), message.length());
      }
    }
    // Taking one frame from each of seven 250-byte reads cannot yield all twelve, so the rest is
    // drained here.
    while (messenger.getNextMessage(message)) {
      got.emplace_back(reinterpret_cast<const char*>(message.data()), message.length());
    }
    EXPECT_EQ(got, payloads) << c.name;
    EXPECT_EQ(messenger.bufferedBytes(), 0u) << c.name;
  }
}

// Chunks of many kilobytes, with frames and headers across every 4 KiB boundary and a payload
// longer than several of them, cut the same as small ones; an oversized header far into such a
// chunk is still refused.
TEST_F(FrameCutTest, LongChunksCutLikeShortOnes) {
  std::vector<uint8_t> stream;
  std::vector<std::string> payloads;
  for (int i = 0; i < 300; ++i) {
    size_t size = i == 150 ? 20000 : static_cast<size_t>(i % 53);
    payloads.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    auto f = Frame(payloads.back());
    stream.insert(stream.end(), f.begin(), f.end());
  }
  ASSERT_GT(stream.size(), 40000u);
  // The stream is 55041 bytes long. In the second list the first chunk stops one byte before 4096
  // and the next ends at 8192; the third list covers the stream with six full chunks and 1041
  // bytes of a seventh.
  const std::vector<std::vector<size_t>> chunkings = {
      {stream.size()}, {4095, 4097, 8192, 30000, 100000}, {9000, 9000, 9000, 9000, 9000, 9000, 9000}};
  for (const auto& chunks : chunkings) {
    EXPECT_EQ(Cut(stream, chunks), payloads) << chunks.size() << " chunks";
  }
  std::vector<uint8_t> bad = Frame("x");
  bad[1] = 1;  // 65536 + 1 bytes announced
  stream.insert(stream.end() - 1000, bad.begin(), bad.end());
  TovanMessenger messenger;
  EXPECT_FALSE(messenger.appendData(stream.data(), stream.size()));
  EXPECT_FALSE(messenger.hasMessages());
  EXPECT_EQ(messenger.bufferedBytes(), 0u);
}

// Refusal covers the whole append: a complete, valid frame ahead of the bad header is discarded
// too, so a caller never sees part of a broken stream.
TEST_F(FrameCutTest, OversizedAnnouncementDropsTheFramesQueuedBeforeIt) {
  std::vector<uint8_t> stream = Frame("kept?");
  std::vector<uint8_t> bad = Frame("x");
  bad[1] = 1;  // 65536 + 1 bytes announced
  stream.insert(stream.end(), bad.begin(), bad.end());
  TovanMessenger messenger;
  EXPECT_FALSE(messenger.appendData(stream.data(), stream.size()));
  EXPECT_FALSE(messenger.hasMessages());
  EXPECT_EQ(messenger.bufferedBytes(), 0u);
}

TEST(NetworkMessageTest, ReadsAWholeFrameOnly) {
  std::vector<uint8_t> frame = Frame("payload", ROUTING_REGISTER);
  NetworkMessage message;
  // A failed read must leave the message as it was, here empty and with routing 0, whether the
  // payload is one byte short, the header is one byte short or the pointer is null.
  EXPECT_FALSE(message.readFrame(frame.data(), frame.size() - 1));
  EXPECT_FALSE(message.readFrame(frame.data(), TCPHeader::kSize - 1));
  EXPECT_FALSE(message.readFrame(nullptr, frame.size()));
  EXPECT_EQ(message.length(), 0u);
  EXPECT_EQ(message.header().routing(), 0);
  ASSERT_TRUE(message.readFrame(frame.data(), frame.size() + 10));  // bytes after the frame stay unread
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data()), message.length()), "payload");
  EXPECT_EQ(message.header().routing(), ROUTING_REGISTER);
  EXPECT_EQ(message.header().sessionId(), 0x1122334455667788ull);
  EXPECT_EQ(message.header().getRecipientID(), Id("user-1"));
}

// Each message has a payload buffer of its own. Shortening a to one byte leaves the copy b at
// three, and a move hands the buffer over and leaves the source with length 0 and null data.
TEST(NetworkMessageTest, CopiesOwnTheirPayload) {
  const uint8_t data[] = {1, 2, 3};
  NetworkMessage a(data, 3, NetworkAddress(), TCPHeader());
  NetworkMessage b(a);
  a.setData(data, 1);
  EXPECT_EQ(b.length(), 3u);
  EXPECT_EQ(b.data()[2], 3);
  b = a;
  EXPECT_EQ(b.length(), 1u);
  b.clearData();
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(b.data(), nullptr);
  NetworkMessage moved(std::move(a));
  EXPECT_EQ(moved.length(), 1u);
  EXPECT_EQ(a.length(), 0u);  // NOLINT: a moved-from message is empty
  b = std::move(moved);
  EXPECT_EQ(b.data()[0], 1);
  EXPECT_EQ(moved.data(), nullptr);  // NOLINT
}

TEST(TovanMessengerTest, SendRefusedWithoutAConnection) {
  TovanMessenger messenger;
  uint8_t payload[1] = {1};
  // A null connection is reported as false. The session properties can still be set afterwards,
  // since they belong to the messenger and not to a connection.
  EXPECT_FALSE(messenger.sendMessage(nullptr, payload, 1, ROUTING_ROOM, 0, nullptr));
  std::string sender = Id("me");
  messenger.setSessionProperties(5, Bytes(sender), 40, 1);
  EXPECT_EQ(std::memcmp(messenger.getSenderID(), sender.data(), 36), 0);
}

}  // namespace
}  // namespace TovanNet
