/*
 * Makes LZO1X streams through the library's compressor, as one literal run, or instruction by
 * instruction. The instruction writer keeps the encoded stream next to the bytes it unpacks to; a
 * match is first copied within those bytes, which checks its distance, and only then encoded. Its
 * state matters because LZO1X reads the same opcode differently depending on what came before. The
 * first failure is kept, later instructions do nothing, and Finish reports it.
 */
#include "tools/bundle/Lzo.h"

#include <lzo/lzo1x.h>

#include <iterator>
#include <mutex>
#include <vector>

namespace bundle {

namespace {

// Concurrent first calls wait for one lzo_init. Its result is kept, so a failed start is not tried
// again.
bool LzoReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = lzo_init() == LZO_E_OK; });
  return ready;
}

// The end of an LZO1X stream: a far match of distance 0.
constexpr uint8_t kEndMarker[] = {0x11, 0x00, 0x00};

}  // namespace

Encoded LzoCompress(const uint8_t* data, size_t n) {
  if (!LzoReady()) return {{}, MakeBundleError(BundleError::kCompression, "the LZO library did not start")};
  // Worst case growth of LZO1X for incompressible input.
  host::Bytes out(n + n / 16 + 64 + 3);
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  // The compressor does not check the room in out, which is why the buffer is sized for the worst
  // case beforehand. outLength comes back as the number of bytes written.
  lzo_uint outLength = out.size();
  static const uint8_t kEmpty = 0;
  // An empty input may come with a null pointer, so the library gets the address of a real byte,
  // which length 0 keeps it from reading.
  int rc = lzo1x_1_compress(n ? data : &kEmpty, n, out.data(), &outLength, work.data());
  if (rc != LZO_E_OK) {
    return {{},
            MakeBundleError(BundleError::kCompression,
                            "LZO1X-1 compression failed (" + std::to_string(rc) + ")")};
  }
  out.resize(outLength);
  return {std::move(out), nullptr};
}

// With n = 0 the stream is the end marker alone. Otherwise 3 bytes start with 20, 18 bytes with
// 15, and 19 bytes with 0 then 1.
Encoded LzoStore(const uint8_t* data, size_t n) {
  host::Bytes out;
  out.reserve(n + n / 255 + 8);
  if (n > 0 && n <= 3) {
    // Runs of 1 to 3 bytes only have the stream-start form: 17 + length.
    out.push_back(static_cast<uint8_t>(17 + n));
  } else if (n >= 4) {
    // A literal run of n bytes: n - 3 when it fits in the low four bits (1 to 15), else 0, then
    // n - 18 as zero bytes worth 255 each and a last non-zero byte.
    size_t t = n - 3;
    if (t <= 15) {
      out.push_back(static_cast<uint8_t>(t));
    } else {
      out.push_back(0);
      size_t rest = t - 15;
      // Strictly greater, so that the last byte is never zero: a rest of 255 is written as 255,
      // and 256 as 0 then 1.
      while (rest > 255) {
        out.push_back(0);
        rest -= 255;
      }
      out.push_back(static_cast<uint8_t>(rest));
    }
  }
  out.insert(out.end(), data, data + n);
  out.insert(out.end(), std::begin(kEndMarker), std::end(kEndMarker));
  return {std::move(out), nullptr};
}

void LzoStreamWriter::fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

// Needs value > bits, or the subtraction wraps around. A literal run of 300 bytes calls this with
// 297 and 15: the rest of 282 becomes 0 then 27.
void LzoStreamWriter::length(size_t value, size_t bits) {
  // value > bits: the instruction's own field is zero, then a zero byte for every 255 and a last
  // byte that is not zero.
  size_t rest = value - bits;
  while (rest > 255) {
    stream_.push_back(0);
    rest -= 255;
  }
  stream_.push_back(static_cast<uint8_t>(rest));
}

bool LzoStreamWriter::copy(size_t distance, size_t count) {
  if (!error_.empty()) return false;
  if (distance == 0 || distance > output_.size()) {
    fail("a match " + std::to_string(distance) + " bytes back, after " + std::to_string(output_.size()));
    return false;
  }
  // Copying one byte at a time lets a match overlap its own result: after "ab", distance 2 and
  // count 5 append "ababa".
  for (size_t i = 0; i < count; ++i) output_.push_back(output_[output_.size() - distance]);
  return true;
}

LzoStreamWriter& LzoStreamWriter::Literals(const host::Bytes& bytes) {
  if (!error_.empty()) return *this;
  const size_t n = bytes.size();
  // 238 is the limit because 17 + 238 = 255 fills the byte. Decoders treat a first run under 4
  // bytes like a match's own literals, hence the different state, which decides the form M1 may
  // take next.
  if (state_ == State::kStart && n >= 1 && n <= 238) {
    stream_.push_back(static_cast<uint8_t>(17 + n));
    state_ = n < 4 ? State::kAfterOwnLiterals : State::kAfterLiterals;
  } else if (state_ == State::kAfterMatch && n >= 1 && n <= 3) {
    // The match's own literals.
    stream_[ownAt_] = static_cast<uint8_t>(stream_[ownAt_] | n);
    state_ = State::kAfterOwnLiterals;
  } else if ((state_ == State::kStart || state_ == State::kAfterMatch) && n >= 4) {
    if (n - 3 <= 15) {
      stream_.push_back(static_cast<uint8_t>(n - 3));
    } else {
      stream_.push_back(0);
      length(n - 3, 15);
    }
    state_ = State::kAfterLiterals;
  } else {
    // Empty runs end here too, as does a run straight after other literals, where a match must
    // come first.
    fail("a literal run of " + std::to_string(n) + " bytes where the stream takes none");
    return *this;
  }
  stream_.insert(stream_.end(), bytes.begin(), bytes.end());
  output_.insert(output_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The length must be at least 1, because a zero field announces the long form. For M3, 300 back
// and 10 long, the arguments are 299 and 8, giving 28 AC 04.
void LzoStreamWriter::match(uint8_t marker, size_t lengthBits, size_t length, size_t distance) {
  // `distance` as the instruction holds it (14 bits), `length` as its field counts it.
  if (length <= lengthBits) {
    stream_.push_back(static_cast<uint8_t>(marker | length));
  } else {
    stream_.push_back(marker);
    this->length(length, lengthBits);
  }
  // Taken after any length bytes, so it points at the first distance byte, whose low two bits stay
  // zero until Literals fills them.
  ownAt_ = stream_.size();
  stream_.push_back(static_cast<uint8_t>((distance & 63) << 2));
  stream_.push_back(static_cast<uint8_t>(distance >> 6));
  state_ = State::kAfterMatch;
}

// Both forms share one encoding: 00 00 means 2 bytes from 1 back after own literals, but 3 bytes
// from 2049 back after a literal run. The state picks the form.
LzoStreamWriter& LzoStreamWriter::M1(size_t distance) {
  if (!error_.empty()) return *this;
  size_t field = 0;
  size_t count = 0;
  if (state_ == State::kAfterOwnLiterals && distance >= 1 && distance <= 1024) {
    field = distance - 1;
    count = 2;
  } else if (state_ == State::kAfterLiterals && distance >= 2049 && distance <= 3072) {
    field = distance - 2049;
    count = 3;
  } else {
    fail("an M1 match " + std::to_string(distance) + " back where the stream takes none");
    return *this;
  }
  if (!copy(distance, count)) return *this;
  ownAt_ = stream_.size();
  stream_.push_back(static_cast<uint8_t>((field & 3) << 2));
  stream_.push_back(static_cast<uint8_t>(field >> 2));
  state_ = State::kAfterMatch;
  return *this;
}

LzoStreamWriter& LzoStreamWriter::M2(size_t distance, size_t length) {
  if (!error_.empty()) return *this;
  if (state_ == State::kStart || distance < 1 || distance > 2048 || length < 3 || length > 8) {
    fail("an M2 match of " + std::to_string(length) + " bytes " + std::to_string(distance) + " back");
    return *this;
  }
  if (!copy(distance, length)) return *this;
  ownAt_ = stream_.size();
  // Length 3 to 8 is stored as 2 to 7 in the top three bits, so the byte is at least 64, which
  // marks an M2. 100 back and 5 long gives 8C 0C.
  stream_.push_back(static_cast<uint8_t>(((length - 1) << 5) | (((distance - 1) & 7) << 2)));
  stream_.push_back(static_cast<uint8_t>((distance - 1) >> 3));
  state_ = State::kAfterMatch;
  return *this;
}

LzoStreamWriter& LzoStreamWriter::M3(size_t distance, size_t length) {
  if (!error_.empty()) return *this;
  if (state_ == State::kStart || distance < 1 || distance > 16384 || length < 3) {
    fail("an M3 match of " + std::to_string(length) + " bytes " + std::to_string(distance) + " back");
    return *this;
  }
  if (!copy(distance, length)) return *this;
  match(0x20, 31, length - 2, distance - 1);
  return *this;
}

LzoStreamWriter& LzoStreamWriter::M4(size_t distance, size_t length) {
  if (!error_.empty()) return *this;
  if (state_ == State::kStart || distance < 16385 || distance > 49151 || length < 3) {
    fail("an M4 match of " + std::to_string(length) + " bytes " + std::to_string(distance) + " back");
    return *this;
  }
  if (!copy(distance, length)) return *this;
  // d is never 0 here, since that distance would read as the end marker; 16384 back belongs to M3.
  // The 15th bit of d goes into the marker: 40000 back and 5 long gives d = 23616, marker 1B, then
  // 00 71.
  const size_t d = distance - 16384;
  match(static_cast<uint8_t>(0x10 | (d >= 16384 ? 8 : 0)), 7, length - 2, d & 16383);
  return *this;
}

// Works on a copy, so instructions can still be added afterwards and Finish called again.
Encoded LzoStreamWriter::Finish() const {
  if (!error_.empty()) return {{}, MakeBundleError(BundleError::kInvalid, "LZO stream: " + error_)};
  host::Bytes out = stream_;
  out.insert(out.end(), std::begin(kEndMarker), std::end(kEndMarker));
  return {std::move(out), nullptr};
}

}  // namespace bundle
