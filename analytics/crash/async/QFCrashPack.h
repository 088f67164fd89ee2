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

// Writes field_id of type with the value at value (a bool is one stored byte, a string a
// terminated C string, bytes a qfcrash_proto_bytes, a message its already counted length as
// uint32_t) to file, or only counts with a null file. Returns the field's encoded length.
size_t qfcrash_writer_pack(qfcrash_async_file* file, uint32_t field_id, qfcrash_proto_type_t type,
                           const void* value);

// Writes field_id as a sub-message whose fields fn(file) writes: fn runs once to count (null
// file) and once more to write. Returns the field's encoded length.
template <class Fn>
size_t qfcrash_writer_pack_message(qfcrash_async_file* file, uint32_t field_id, Fn&& fn) {
  uint32_t len = static_cast<uint32_t>(fn(static_cast<qfcrash_async_file*>(nullptr)));
  size_t header = qfcrash_writer_pack(file, field_id, QFCRASH_PROTO_MESSAGE, &len);
  if (file != nullptr) fn(file);
  return header + len;
}
