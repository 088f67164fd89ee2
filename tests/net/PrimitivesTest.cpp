/*
 * Pins the exact results of the low-level networking helpers: IPv4 address text, hex and URL
 * encoding, big-endian serialization, the string class and the TCP socket wrapper. Several tests
 * run a table of inputs through one call and stream the input into the failure message, so a
 * broken row names itself. The tests share no state and can run in any order. Outputs are often
 * preset to a recognisable value, which separates a call that wrote its result from one that left
 * it alone.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Encode.h"
#include "net/NetworkAddress.h"
#include "net/Serialization.h"
#include "net/Socket.h"
#include "net/StringBase.h"

namespace TovanNet {
namespace {

using String::stringbase;

TEST(NetworkAddressTest, ReadsAddressTexts) {
  struct Case {
    const char* text;
    unsigned octets[4];
    uint16_t port;
  };
  // An octet keeps one byte, so 300 reads as 300 & 0xff = 44. Parts the text does not supply stay
  // 0 in a new address: "7.8" sets two octets, and a text without a port gives port 0.
  const Case cases[] = {
      {"10.0.0.5:5000", {10, 0, 0, 5}, 5000},
      {"10.0.0.5", {10, 0, 0, 5}, 0},
      {"192.168.1.254:65535", {192, 168, 1, 254}, 65535},
      {"300.1.2.3", {300 & 0xff, 1, 2, 3}, 0},  // low 8 bits, not rejected
      {"7.8", {7, 8, 0, 0}, 0},                 // stops at the first part that does not match
      {"chat.example.invalid", {0, 0, 0, 0}, 0},
      {"", {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    NetworkAddress address(c.text);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(address.octet(i), c.octets[i]) << c.text << " octet " << i;
    EXPECT_EQ(address.port(), c.port) << c.text;
  }
}

// Assigning text overwrites just the fields that were read from it. Port 80 from the first line
// therefore survives all three assignments below, so code that reuses an address object must
// expect an old port to stay.
TEST(NetworkAddressTest, UnreadFieldsKeepTheirValues) {
  NetworkAddress address("1.2.3.4:80");
  address = "9.9.9.9";
  EXPECT_EQ(address.port(), 80);
  EXPECT_EQ(static_cast<unsigned>(address), 0x09090909u);
  address = "host.name:1234";  // a name leaves the address as it was
  EXPECT_EQ(static_cast<unsigned>(address), 0x09090909u);
  EXPECT_EQ(address.port(), 80);
  address = nullptr;
  EXPECT_EQ(address.port(), 80);
}

TEST(NetworkAddressTest, ConvertsToNumberAndSocketAddress) {
  NetworkAddress address("127.0.0.1:9999");
  EXPECT_EQ(static_cast<unsigned>(address), 0x7f000001u);
  sockaddr_in socketAddress = address;
  EXPECT_EQ(socketAddress.sin_family, AF_INET);
  EXPECT_EQ(ntohl(socketAddress.sin_addr.s_addr), 0x7f000001u);
  EXPECT_EQ(ntohs(socketAddress.sin_port), 9999);
  EXPECT_EQ(static_cast<unsigned>(NetworkAddress()), 0u);
}

TEST(EncodeTest, HexStringToLong) {
  struct Case {
    const char* text;
    uint64_t value;
  };
  // "g" continues the digits past f and gives 16; "1-2" gives 1*256 + 0*16 + 2 = 0x102. Odd
  // characters and excess length change the value but do not make the call fail.
  const Case cases[] = {
      {"ff", 255},
      {"1A", 26},
      {"", 0},
      {"0", 0},
      {"DEADbeef", 0xdeadbeefull},
      {"g", 16},                                        // letters after f give values above 15
      {"1-2", 0x102},                                   // other characters count as 0
      {"ffffffffffffffff", 0xffffffffffffffffull},      // 16 characters fill 64 bits
      {"1234ffffffffffffffff", 0xffffffffffffffffull},  // only the last 16 count
      {"00000000000000000000000000000001", 1},
  };
  for (const Case& c : cases) {
    // Preset to a nonzero value so that the rows expecting 0 prove that 0 was written.
    uint64_t value = 12345;
    ASSERT_TRUE(Encode::hexStringToLong(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // A null text is the failing input: the result is false and the output keeps its old value.
  uint64_t untouched = 7;
  EXPECT_FALSE(Encode::hexStringToLong(nullptr, untouched));
  EXPECT_EQ(untouched, 7u);
}

TEST(EncodeTest, HostNameOfUrl) {
  struct Case {
    const char* url;
    const char* host;
  };
  // User info, the port and the brackets of an IPv6 address are stripped. A text without a scheme
  // yields an empty host.
  const Case cases[] = {
      {"https://cdn.example.invalid/boards/13.xml", "cdn.example.invalid"},
      {"http://127.0.0.1:8443/path?q=1", "127.0.0.1"},
      {"https://user:pw@host.invalid:1/x", "host.invalid"},
      {"https://[::1]:443/", "::1"},
      {"https://bare.invalid", "bare.invalid"},
      {"not a url", ""},
      {"://nohost", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The old content must be gone even when no host is found, or a caller would go on with the
    // host of an earlier URL.
    std::string host = "stale";
    Encode::URL::getHostNameFromURL(host, c.url);
    EXPECT_EQ(host, c.host) << c.url;
  }
  std::string host = "stale";
  Encode::URL::getHostNameFromURL(host, nullptr);
  EXPECT_EQ(host, "");
}

TEST(EncodeTest, FormAndUrlEscaping) {
  EXPECT_EQ(Encode::formEncode("a&b=c"), "a%26b%3Dc");
  EXPECT_EQ(Encode::formEncode("Az09-._~"), "Az09-._~");
  // Bytes above 0x7f are escaped one by one with upper-case digits, so the two-byte sequence c3 a9
  // becomes %C3%A9. A blank becomes %20, not "+".
  EXPECT_EQ(Encode::formEncode("a b+c/\xc3\xa9"), "a%20b%2Bc%2F%C3%A9");
  // The second argument names extra characters to escape, the third names characters to leave as
  // they are. With both empty, "/", "?" and "=" pass through unchanged.
  EXPECT_EQ(Encode::urlEncodedString("a b&c", "&", ""), "a%20b%26c");
  EXPECT_EQ(Encode::urlEncodedString("a b&c", "&", " "), "a b%26c");
  EXPECT_EQ(Encode::urlEncodedString("/path?x=1", "", ""), "/path?x=1");
}

TEST(SerializationTest, BigEndianRoundTrips) {
  uint8_t buffer[16] = {};
  EXPECT_EQ(Serialization::serialize_uint64(0x0102030405060708ull, buffer), 8u);
  const uint8_t expected64[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(expected64, expected64 + 8));

  // Values with high bits set are included because a sign extension while the bytes are joined
  // would spoil them.
  const uint64_t values64[] = {
      0, 1, 0xff, 0x8000000000000000ull, 0xffffffffffffffffull, 0x0102030405060708ull};
  for (uint64_t v : values64) {
    uint64_t back = 0;
    Serialization::serialize_uint64(v, buffer);
    EXPECT_EQ(Serialization::deserialize_uint64(back, buffer), 8u);
    EXPECT_EQ(back, v);
  }
  const uint32_t values32[] = {0, 1, 0x80, 0xff00ff00u, 0xffffffffu};
  for (uint32_t v : values32) {
    uint32_t back = 0;
    EXPECT_EQ(Serialization::serialize_uint32(v, buffer), 4u);
    // A round trip alone would also pass if both directions used the wrong byte order; the first
    // byte must be the highest one.
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(v >> 24));
    EXPECT_EQ(Serialization::deserialize_uint32(back, buffer), 4u);
    EXPECT_EQ(back, v);
  }
  const uint16_t values16[] = {0, 1, 0x80, 0xff00, 0xffff};
  for (uint16_t v : values16) {
    uint16_t back = 0;
    EXPECT_EQ(Serialization::serialize_uint16(v, buffer), 2u);
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(v >> 8));
    EXPECT_EQ(Serialization::deserialize_uint16(back, buffer), 2u);
    EXPECT_EQ(back, v);
  }
}

TEST(SerializationTest, Strings) {
  // The format is a four-byte big-endian length and then the bytes, with no terminator. The return
  // value counts both: 4 + 3 = 7.
  const uint8_t abc[] = {0, 0, 0, 3, 'a', 'b', 'c'};
  std::string text;
  EXPECT_EQ(Serialization::deserialize_string(text, abc), 7u);
  EXPECT_EQ(text, "abc");

  uint8_t buffer[16];
  EXPECT_EQ(Serialization::serialize_string("hello", buffer), 9u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 9),
            (std::vector<uint8_t>{0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}));

  // The bounded reader refuses lengths that run past the bytes given.
  std::string kept = "kept";
  // The text needs 7 bytes, so 6 are too few; in the next call 3 bytes do not even hold the
  // length. A refusal returns 0 and leaves the output alone.
  EXPECT_EQ(Serialization::deserialize_string_bounded(kept, abc, 6), 0u);
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(Serialization::deserialize_string_bounded(kept, abc, 3), 0u);
  // The largest length guards against wrap-around: in 32 bits 0xffffffff + 4 is 3, which would
  // seem to fit into these 5 bytes.
  const uint8_t huge[] = {0xff, 0xff, 0xff, 0xff, 'x'};
  EXPECT_EQ(Serialization::deserialize_string_bounded(kept, huge, sizeof(huge)), 0u);
  EXPECT_EQ(Serialization::deserialize_string_bounded(kept, abc, 7), 7u);
  EXPECT_EQ(kept, "abc");
}

TEST(StringBaseTest, Compare) {
  struct Case {
    const char* mine;  // null: never set
    const char* other;
    int result;
  };
  // The result is exactly -1, 0 or 1. A string that was never set sorts before an empty one, and
  // "\x80" sorts before "a" because it counts as -128.
  const Case cases[] = {
      {"abc", "abd", -1}, {"abc", "ab", 1}, {"ab", "abc", -1},   {"abc", "abc", 0}, {nullptr, nullptr, 0},
      {nullptr, "", -1},  {"", nullptr, 1}, {"abc", nullptr, 1}, {"\x80", "a", -1},  // bytes compare signed
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // Left untouched for a null entry, since setting a string from null would make it empty
    // instead of never set.
    stringbase<char> s;
    if (c.mine != nullptr) s = c.mine;
    EXPECT_EQ(s.compare(c.other), c.result)
        << (c.mine ? c.mine : "(null)") << " vs " << (c.other ? c.other : "(null)");
  }
}

// Equality is looser than compare(): a never-set string equals "", although compare() puts it
// before "".
TEST(StringBaseTest, EqualityOfANeverSetString) {
  stringbase<char> never;
  EXPECT_TRUE(never == "");
  EXPECT_TRUE(never == static_cast<const char*>(nullptr));
  EXPECT_FALSE(never == "a");
  EXPECT_EQ(never.getstring(), nullptr);
  stringbase<char> set("x");
  EXPECT_TRUE(set == "x");
  EXPECT_FALSE(set == "");
}

TEST(StringBaseTest, SettersAndCopies) {
  stringbase<char> s;
  s.setString("hello world", 5);
  EXPECT_STREQ(s.getstring(), "hello");
  const char* text = "abcdef";
  // The end pointer is exclusive: offsets 1 to 3 of "abcdef" give "bcd".
  s.setString(text + 1, text + 4);
  EXPECT_STREQ(s.getstring(), "bcd");
  EXPECT_EQ(s.capacity(), 5u);  // never shrinks
  s.setString(static_cast<const char*>(nullptr));
  EXPECT_STREQ(s.getstring(), "");
  EXPECT_EQ(stringbase<char>::length(nullptr), 0u);
  EXPECT_EQ(stringbase<char>::length("four"), 4u);

  stringbase<char> copy(s);
  s = "changed";
  EXPECT_STREQ(copy.getstring(), "");
  stringbase<char> other("other");
  stringbase<char> assigned;
  assigned = other;
  EXPECT_STREQ(assigned.getstring(), "other");
  // Setting a string from its own text survives a regrowth.
  stringbase<char> self("ab");
  // The source pointer lies inside the string's own buffer, so the text must not be lost before it
  // has been copied.
  self.setString(self.getstring(), 2);
  EXPECT_STREQ(self.getstring(), "ab");
  stringbase<char> withTerminator;
  withTerminator.copy("xyz");
  EXPECT_STREQ(withTerminator.getstring(), "xyz");
}

TEST(SocketTest, OwnsAndClosesItsDescriptor) {
  int kept = -1;
  {
    TCPSocket socket;
    EXPECT_FALSE(socket.isValid());
    EXPECT_FALSE(socket.close());  // nothing to close
    ASSERT_TRUE(socket.open());
    // The number is saved so that the descriptor can still be probed after the wrapper has let go
    // of it.
    int fd = socket.nativeSocket();
    // fcntl with F_GETFD fails on a closed descriptor, which makes it a probe for whether the
    // number is still open.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    EXPECT_TRUE(socket.close());
    EXPECT_FALSE(socket.isValid());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // really closed

    ASSERT_TRUE(socket.open());
    kept = socket.nativeSocket();
    {
      // Two wrappers hold the same descriptor here. Without the release(), the inner destructor
      // would close it under the outer one.
      TCPSocket borrowed;
      borrowed.setNativeSocket(kept);
      borrowed.release();  // forgotten, not closed: its owner still holds it
    }
    EXPECT_NE(fcntl(kept, F_GETFD), -1);
  }
  EXPECT_EQ(fcntl(kept, F_GETFD), -1);  // the destructor closed the one it owned
}

}  // namespace
}  // namespace TovanNet
