// Lzo: the LZO1X streams that hold the payload of every texture pack image block. Compress() runs
// the library's LZO1X-1 compressor; Store() writes the same stream format with literal runs only, so
// the payload stays readable in the file and any LZO1X decompressor gives it back unchanged; the
// stream writer puts down chosen instructions one by one. Used by TexturePack, tests and fuzz
// seeds. Stands on liblzo2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/core/Value.h"
#include "tools/bundle/Encoded.h"

namespace bundle {

// LZO1X-1 compression of n bytes (kCompression if the library fails to start or to compress).
Encoded LzoCompress(const uint8_t* data, size_t n);
// An LZO1X stream of the n bytes as literal runs, followed by the end-of-stream marker.
Encoded LzoStore(const uint8_t* data, size_t n);

// Writes an LZO1X stream one instruction at a time, for fixtures and fuzz seeds that need a
// particular mix of instructions (a compressor picks its own): literal runs, and matches of each
// kind (M1 two or three bytes close by, M2 up to 8 bytes within 2 KiB, M3 any length within 16 KiB,
// M4 any length from 16 KiB to 48 KiB back), long lengths written as runs of zero bytes. The bytes
// the stream unpacks to are kept alongside. An instruction the stream cannot take at that point
// (a kind or length its state does not allow, a distance outside the output) fails the writer;
// Finish says so.
class LzoStreamWriter {
 public:
  // A literal run: at the start of the stream (up to 238 bytes, or 4 or more in the long form),
  // after a match as its own literals (1 to 3), or after a match without them (4 or more).
  LzoStreamWriter& Literals(const host::Bytes& bytes);
  // Two bytes `distance` back (1 to 1024), right after a match's own literals; or three bytes
  // 2049 to 3072 back, right after a literal run.
  LzoStreamWriter& M1(size_t distance);
  LzoStreamWriter& M2(size_t distance, size_t length);  // 1 to 2048 back, 3 to 8 bytes
  LzoStreamWriter& M3(size_t distance, size_t length);  // 1 to 16384 back, 3 bytes or more
  LzoStreamWriter& M4(size_t distance, size_t length);  // 16385 to 49151 back, 3 bytes or more
  // The stream with its end marker, or the first instruction it could not take.
  Encoded Finish() const;
  // What the stream unpacks to so far.
  const host::Bytes& output() const { return output_; }

 private:
  // Where the stream stands: at its start, after a literal run, after a match with its own
  // literals, or after a match without them.
  enum class State { kStart, kAfterLiterals, kAfterOwnLiterals, kAfterMatch };
  void fail(const std::string& why);
  // A length that overflows its field of `bits`: zero bytes, then the rest.
  void length(size_t value, size_t bits);
  // Appends what a match unpacks to; false (the writer failed) when it reaches before the output.
  bool copy(size_t distance, size_t count);
  // An M3 or M4 instruction: its marker, the length in its field of `lengthBits` (or the long
  // form), the 14 bits of its distance and its two bytes (the first keeps the own literals).
  void match(uint8_t marker, size_t lengthBits, size_t length, size_t distance);

  host::Bytes stream_;
  host::Bytes output_;
  State state_ = State::kStart;
  size_t ownAt_ = 0;  // the byte of the last match whose low two bits count its own literals
  std::string error_;
};

}  // namespace bundle
