// The crash log's own field packer: encodes one Protocol Buffers field at a time straight into
// the output file (or only counts its bytes), so crash logs are written without building
// message structures on the heap. Sub-messages are written in two passes: one to count, one to
// write. Async-signal-safe. Used by the crash log writer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "analytics/crash/async/QFCrashAsync.h"

// Field types, numbered as the protobuf-c library numbers them.
enum qfcrash_proto_type_t {
  QFCRASH_PROTO_INT32 = 0,
  QFCRASH_PROTO_SINT32 = 1,
  QFCRASH_PROTO_SFIXED32 = 2,
  QFCRASH_PROTO_INT64 = 3,
  QFCRASH_PROTO_SINT64 = 4,
  QFCRASH_PROTO_SFIXED64 = 5,
  QFCRASH_PROTO_UINT32 = 6,
  QFCRASH_PROTO_FIXED32 = 7,
  QFCRASH_PROTO_UINT64 = 8,
  QFCRASH_PROTO_FIXED64 = 9,
  QFCRASH_PROTO_FLOAT = 10,
  QFCRASH_PROTO_DOUBLE = 11,
  QFCRASH_PROTO_BOOL = 12,
  QFCRASH_PROTO_ENUM = 13,
  QFCRASH_PROTO_STRING = 14,
  QFCRASH_PROTO_BYTES = 15,
  QFCRASH_PROTO_MESSAGE = 16,
};

// Value of a bytes field.
struct qfcrash_proto_bytes {
  size_t len;
  const void* data;
};

// Varint of value into out (at least 10 bytes); returns its length, 1 to 10.
size_t uint64_pack(uint64_t value, uint8_t* out);

// The length of a varint of value.
inline size_t qfcrash_varint_size(uint64_t value) {
  size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

// The encoded length of a field, without encoding it (the counting pass).
inline size_t qfcrash_writer_field_size(uint32_t field_id, qfcrash_proto_type_t type, const void* value) {
  size_t n = qfcrash_varint_size(static_cast<uint64_t>(field_id) << 3);
  switch (type) {
    case QFCRASH_PROTO_INT32: {
      int32_t v;
      __builtin_memcpy(&v, value, sizeof v);
      return n + qfcrash_varint_size(static_cast<uint64_t>(static_cast<int64_t>(v)));
    }
    case QFCRASH_PROTO_SINT32: {
      int32_t v;
      __builtin_memcpy(&v, value, sizeof v);
      return n + qfcrash_varint_size((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
    }
    case QFCRASH_PROTO_INT64:
    case QFCRASH_PROTO_UINT64: {
      uint64_t v;
      __builtin_memcpy(&v, value, sizeof v);
      return n + qfcrash_varint_size(v);
    }
    case QFCRASH_PROTO_SINT64: {
      int64_t v;
      __builtin_memcpy(&v, value, sizeof v);
      return n + qfcrash_varint_size((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
    }
    case QFCRASH_PROTO_UINT32:
    case QFCRASH_PROTO_ENUM:
    case QFCRASH_PROTO_MESSAGE: {
      uint32_t v;
      __builtin_memcpy(&v, value, sizeof v);
      return n + qfcrash_varint_size(v);
    }
    case QFCRASH_PROTO_BOOL: return n + 1;
    case QFCRASH_PROTO_SFIXED64:
    case QFCRASH_PROTO_FIXED64:
    case QFCRASH_PROTO_DOUBLE: return n + 8;
    case QFCRASH_PROTO_SFIXED32:
    case QFCRASH_PROTO_FIXED32:
    case QFCRASH_PROTO_FLOAT: return n + 4;
    case QFCRASH_PROTO_STRING: {
      size_t len = __builtin_strlen(static_cast<const char*>(value));
      return n + qfcrash_varint_size(len) + len;
    }
    case QFCRASH_PROTO_BYTES: {
      const auto* b = static_cast<const qfcrash_proto_bytes*>(value);
      return n + qfcrash_varint_size(b->len) + b->len;
    }
  }
  __builtin_trap();
}

// Encodes and writes one field to file (see qfcrash_writer_pack).
size_t qfcrash_writer_pack_encode(qfcrash_async_file* file, uint32_t field_id, qfcrash_proto_type_t type,
                                  const void* value);

// Writes field_id of type with the value at value (a bool is one stored byte, a string a
// terminated C string, bytes a qfcrash_proto_bytes, a message its already counted length as
// uint32_t) to file, or only counts with a null file. Returns the field's encoded length.
inline size_t qfcrash_writer_pack(qfcrash_async_file* file, uint32_t field_id, qfcrash_proto_type_t type,
                                  const void* value) {
  if (file == nullptr) return qfcrash_writer_field_size(field_id, type, value);
  return qfcrash_writer_pack_encode(file, field_id, type, value);
}

// Writes field_id as a sub-message whose fields fn(file) writes: fn runs once to count (null
// file) and once more to write. Returns the field's encoded length.
template <class Fn>
size_t qfcrash_writer_pack_message(qfcrash_async_file* file, uint32_t field_id, Fn&& fn) {
  uint32_t len = static_cast<uint32_t>(fn(static_cast<qfcrash_async_file*>(nullptr)));
  size_t header = qfcrash_writer_pack(file, field_id, QFCRASH_PROTO_MESSAGE, &len);
  if (file != nullptr) fn(file);
  return header + len;
}
