// ByteWriter: builds the bytes of one bundle file field by field, each with an explicit width and
// byte order (never by copying structs). Every format writer of tools/bundle stands on it. Values
// that do not fit their field and strings over 255 bytes are refused: the first such problem is
// kept as the writer's error, later writes are ignored, and Finish() hands back that error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/Value.h"
#include "tools/bundle/Encoded.h"

namespace bundle {

// The integer fields the formats use: signedness, width and byte order.
enum class Field { kU8, kI8, kU16LE, kI16LE, kU16BE, kI16BE, kU32LE, kI32LE, kU32BE, kI32BE };

// Bytes a field takes, and whether value fits it.
size_t FieldSize(Field field);
bool FitsField(Field field, int64_t value);

class ByteWriter {
 public:
  // Exact-type writers: the argument type already matches the field, so they cannot fail.
  void U8(uint8_t v);
  void I8(int8_t v);
  void U16LE(uint16_t v);
  void I16LE(int16_t v);
  void U16BE(uint16_t v);
  void I16BE(int16_t v);
  void U32LE(uint32_t v);
  void I32LE(int32_t v);
  void U32BE(uint32_t v);
  void I32BE(int32_t v);
  // IEEE 754 single precision, little-endian.
  void F32LE(float v);
  void Raw(const uint8_t* data, size_t n);
  void Raw(const host::Bytes& data);

  // A checked field: value must fit, else the writer fails with kOutOfRange naming `what`.
  void Put(Field field, int64_t value, std::string_view what);
  // One unsigned length byte, then the bytes without terminator; over 255 bytes: kStringTooLong.
  void String(std::string_view text, std::string_view what);

  // Overwrites an already written field at offset (for offsets known only later), checked like Put.
  void PatchAt(size_t offset, Field field, int64_t value, std::string_view what);

  // Records an error found by the caller (the first error wins).
  void Fail(host::ErrorPtr error);

  size_t size() const { return bytes_.size(); }
  bool ok() const { return error_ == nullptr; }
  const host::ErrorPtr& error() const { return error_; }
  const host::Bytes& bytes() const { return bytes_; }

  // The bytes written, or the first error (with no bytes).
  Encoded Finish() &&;

 private:
  void PutUnchecked(Field field, int64_t value, uint8_t* out);

  host::Bytes bytes_;
  host::ErrorPtr error_;
};

}  // namespace bundle
