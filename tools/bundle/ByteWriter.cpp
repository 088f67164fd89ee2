/*
 * Appends integers, floats and strings to a growing byte buffer in a stated width and byte order.
 * Integer writes go through Put, which checks the value against the limits given by Info and then
 * lets PutUnchecked lay out the bytes. The buffer and the first error are the only state: once an
 * error is set, writes and patches return without touching the bytes. Finish ends the sequence by
 * giving up either the buffer or the error.
 */
#include "tools/bundle/ByteWriter.h"

#include <cstring>
#include <limits>

namespace bundle {

namespace {

// Width in bytes, byte order and inclusive limits of one field kind; name appears in error
// messages.
struct FieldInfo {
  size_t size;
  bool bigEndian;
  int64_t min;
  int64_t max;
  const char* name;
};

// The one place where the properties of a field are listed; size, range check and byte layout all
// read them here, so they cannot disagree.
FieldInfo Info(Field field) {
  switch (field) {
    case Field::kU8:
      return {1, false, 0, 0xFF, "uint8"};
    case Field::kI8:
      return {1, false, -0x80, 0x7F, "int8"};
    case Field::kU16LE:
      return {2, false, 0, 0xFFFF, "uint16"};
    case Field::kI16LE:
      return {2, false, -0x8000, 0x7FFF, "int16"};
    case Field::kU16BE:
      return {2, true, 0, 0xFFFF, "uint16 big-endian"};
    case Field::kI16BE:
      return {2, true, -0x8000, 0x7FFF, "int16 big-endian"};
    case Field::kU32LE:
      return {4, false, 0, 0xFFFFFFFFll, "uint32"};
    case Field::kI32LE:
      return {4, false, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), "int32"};
    case Field::kU32BE:
      return {4, true, 0, 0xFFFFFFFFll, "uint32 big-endian"};
    case Field::kI32BE:
      return {4, true, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
              "int32 big-endian"};
  }
  // Reached only for a value that is not one of the enumerators; its range then admits nothing but
  // 0.
  return {1, false, 0, 0, "?"};
}

}  // namespace

size_t FieldSize(Field field) {
  return Info(field).size;
}

bool FitsField(Field field, int64_t value) {
  FieldInfo info = Info(field);
  return value >= info.min && value <= info.max;
}

// The caller must have checked the range and made room for the field at out; neither is tested
// here.
void ByteWriter::PutUnchecked(Field field, int64_t value, uint8_t* out) {
  FieldInfo info = Info(field);
  // Two's complement of the value, cut to the field's width.
  uint64_t bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < info.size; ++i) {
    // Big-endian begins with the highest byte: for 0x1234 in two bytes the shifts are 8 and 0,
    // giving 12 34. Little-endian uses 0 and 8, giving 34 12.
    size_t shift = info.bigEndian ? (info.size - 1 - i) * 8 : i * 8;
    out[i] = static_cast<uint8_t>(bits >> shift);
  }
}

void ByteWriter::Put(Field field, int64_t value, std::string_view what) {
  if (!ok()) return;
  // Checked before the buffer grows, so a refused value leaves no partial field behind.
  if (!FitsField(field, value)) {
    FieldInfo info = Info(field);
    Fail(MakeBundleError(BundleError::kOutOfRange, std::string(what) + " = " + std::to_string(value) +
                                                       " does not fit its " + info.name + " field (" +
                                                       std::to_string(info.min) + " to " +
                                                       std::to_string(info.max) + ")"));
    return;
  }
  // The old size is where the new field starts. The data pointer is fetched only after the resize,
  // which may move the buffer.
  size_t at = bytes_.size();
  bytes_.resize(at + FieldSize(field));
  PutUnchecked(field, value, bytes_.data() + at);
}

void ByteWriter::PatchAt(size_t offset, Field field, int64_t value, std::string_view what) {
  if (!ok()) return;
  // The whole field must lie within what is already written: 4 bytes at offset 6 of an 8-byte
  // buffer would end at 10 and are refused. A patch never lengthens the buffer.
  if (offset + FieldSize(field) > bytes_.size()) {
    Fail(MakeBundleError(BundleError::kInvalid, "patch of " + std::string(what) + " at " +
                                                    std::to_string(offset) + " lies past the end"));
    return;
  }
  if (!FitsField(field, value)) {
    FieldInfo info = Info(field);
    Fail(MakeBundleError(BundleError::kOutOfRange, std::string(what) + " = " + std::to_string(value) +
                                                       " does not fit its " + info.name + " field"));
    return;
  }
  PutUnchecked(field, value, bytes_.data() + offset);
}

void ByteWriter::U8(uint8_t v) {
  Put(Field::kU8, v, "uint8");
}
void ByteWriter::I8(int8_t v) {
  Put(Field::kI8, v, "int8");
}
void ByteWriter::U16LE(uint16_t v) {
  Put(Field::kU16LE, v, "uint16");
}
void ByteWriter::I16LE(int16_t v) {
  Put(Field::kI16LE, v, "int16");
}
void ByteWriter::U16BE(uint16_t v) {
  Put(Field::kU16BE, v, "uint16");
}
void ByteWriter::I16BE(int16_t v) {
  Put(Field::kI16BE, v, "int16");
}
void ByteWriter::U32LE(uint32_t v) {
  Put(Field::kU32LE, v, "uint32");
}
void ByteWriter::I32LE(int32_t v) {
  Put(Field::kI32LE, v, "int32");
}
void ByteWriter::U32BE(uint32_t v) {
  Put(Field::kU32BE, v, "uint32");
}
void ByteWriter::I32BE(int32_t v) {
  Put(Field::kI32BE, v, "int32");
}

void ByteWriter::F32LE(float v) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof v);
  // Copies the bit pattern instead of converting the number: 1.0f is 0x3F800000 and is written as
  // 00 00 80 3F.
  std::memcpy(&bits, &v, sizeof bits);
  U32LE(bits);
}

void ByteWriter::Raw(const uint8_t* data, size_t n) {
  // With nothing to add it returns before using data, so an empty range may come with a null
  // pointer.
  if (!ok() || n == 0) return;
  bytes_.insert(bytes_.end(), data, data + n);
}

void ByteWriter::Raw(const host::Bytes& data) {
  Raw(data.data(), data.size());
}

void ByteWriter::String(std::string_view text, std::string_view what) {
  if (!ok()) return;
  // Tested before the length byte goes out, so a string that is too long writes nothing. "abc"
  // becomes 03 61 62 63.
  if (text.size() > 255) {
    Fail(MakeBundleError(BundleError::kStringTooLong, std::string(what) + " is " +
                                                          std::to_string(text.size()) +
                                                          " bytes long; at most 255 fit its length byte"));
    return;
  }
  U8(static_cast<uint8_t>(text.size()));
  Raw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void ByteWriter::Fail(host::ErrorPtr error) {
  // Later errors are dropped, as they are often just consequences of the first.
  if (error_ == nullptr) error_ = std::move(error);
}

Encoded ByteWriter::Finish() && {
  if (!ok()) return Encoded{{}, error_};
  return Encoded{std::move(bytes_), nullptr};
}

}  // namespace bundle
