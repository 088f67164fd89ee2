/*
 * Checks LzoCompress and LzoStore by feeding their output to the LZO library's own decompressor.
 * The two must yield streams that the same decoder accepts: one searches for repeats, the other
 * stores the source as a single literal run. Exact bytes are compared only for a short stored
 * stream; elsewhere the round trip or the size is what counts.
 */
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>

#include "tools/bundle/Lzo.h"

namespace bundle {
namespace {

// What the engine does with a block's payload: LZO1X decompression into exactly n bytes.
bool Decompress(const host::Bytes& stream, size_t n, host::Bytes& out) {
  out.assign(n + 1, 0xCD);  // one spare byte shows an overrun
  lzo_uint outLength = out.size();
  int rc = lzo1x_decompress_safe(stream.data(), stream.size(), out.data(), &outLength, nullptr);
  if (rc != LZO_E_OK) return false;
  // Cut to the length the decoder reports, so comparing with the source catches output that is too
  // short as well as too long.
  out.resize(outLength);
  return true;
}

// The fixed seed gives the same bytes on each run. The noise form takes bits 16 to 23 because the
// low bits of such a generator repeat after short periods.
host::Bytes Sample(size_t n, bool repetitive) {
  host::Bytes b(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = repetitive ? static_cast<uint8_t>(i % 7) : static_cast<uint8_t>(x >> 16);
  }
  return b;
}

TEST(LzoTest, BothFormsDecompressToTheSourceAtEveryRunLength) {
  // Lengths around every boundary of the literal-run encoding.
  const size_t lengths[] = {0,   1,   2,   3,   4,   9,   17,  18,  19,   20,
                            238, 239, 272, 273, 274, 528, 529, 530, 4096, 70001};
  // Noise leaves the compressor little but literal runs, while the 7-byte pattern makes it emit
  // matches.
  for (bool repetitive : {false, true}) {
    for (size_t n : lengths) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " repetitive=" << repetitive);
      host::Bytes src = Sample(n, repetitive);
      for (bool store : {false, true}) {
        Encoded e = store ? LzoStore(src.data(), src.size()) : LzoCompress(src.data(), src.size());
        ASSERT_TRUE(e.ok());
        host::Bytes back;
        // ASSERT stops here on failure, since comparing a failed decode with the source would say
        // nothing more.
        ASSERT_TRUE(Decompress(e.bytes, n, back)) << (store ? "stored" : "compressed");
        EXPECT_EQ(back, src);
      }
    }
  }
}

TEST(LzoTest, StoredStreamShowsThePayloadVerbatim) {
  host::Bytes src = {'p', 'i', 'x', 'e', 'l', 's', '!', '!'};
  Encoded e = LzoStore(src.data(), src.size());
  ASSERT_TRUE(e.ok());
  // Run of 8 literals (8 - 3 = 5), the bytes, then the end-of-stream marker.
  host::Bytes expected = {5, 'p', 'i', 'x', 'e', 'l', 's', '!', '!', 0x11, 0x00, 0x00};
  EXPECT_EQ(e.bytes, expected);
}

TEST(LzoTest, CompressionShrinksRepetitiveData) {
  host::Bytes src(16384, 0x5A);
  Encoded e = LzoCompress(src.data(), src.size());
  ASSERT_TRUE(e.ok());
  // 16384 / 20 is 819 bytes, a loose bound that still fails if the data were merely stored.
  EXPECT_LT(e.bytes.size(), src.size() / 20);
}

}  // namespace
}  // namespace bundle
