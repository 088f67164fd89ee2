// The crash log's own field packer: encodes one Protocol Buffers field at a time straight into
// the output file (or only counts its bytes), so crash logs are written without building
// message structures on the heap. Sub-messages are written in two passes: one to count, one to
// write. The counting pass of a top-level field records the lengths of the sub-messages inside
// it in a table on the stack, which its writing pass then reads instead of counting each of
// them again. Async-signal-safe. Used by the crash log writer.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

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

// The packer's calls are inlined where they are used: the field number and type are then
// constants, and what does not apply to them drops out.
#define QFCRASH_PACK_INLINE inline __attribute__((always_inline))

// The length of a varint of value: one byte per 7 significant bits.
QFCRASH_PACK_INLINE size_t qfcrash_varint_size(uint64_t value) {
  return 1 + static_cast<size_t>(63 - __builtin_clzll(value | 1)) / 7;
}

// Varint of value into out (at least 10 bytes); returns its length.
QFCRASH_PACK_INLINE size_t qfcrash_varint_pack(uint64_t value, uint8_t* out) {
  size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<uint8_t>(value);
  return n;
}

// The wire type of a field type: 2 length-delimited, 1 eight bytes, 5 four bytes, 0 varint.
// A type above 16 stops the process.
QFCRASH_PACK_INLINE uint8_t qfcrash_wire_type(qfcrash_proto_type_t type) {
  switch (type) {
    case QFCRASH_PROTO_STRING:
    case QFCRASH_PROTO_BYTES:
    case QFCRASH_PROTO_MESSAGE: return 2;
    case QFCRASH_PROTO_SFIXED64:
    case QFCRASH_PROTO_FIXED64:
    case QFCRASH_PROTO_DOUBLE: return 1;
    case QFCRASH_PROTO_SFIXED32:
    case QFCRASH_PROTO_FIXED32:
    case QFCRASH_PROTO_FLOAT: return 5;
    case QFCRASH_PROTO_INT32:
    case QFCRASH_PROTO_SINT32:
    case QFCRASH_PROTO_INT64:
    case QFCRASH_PROTO_SINT64:
    case QFCRASH_PROTO_UINT32:
    case QFCRASH_PROTO_UINT64:
    case QFCRASH_PROTO_BOOL:
    case QFCRASH_PROTO_ENUM: return 0;
  }
  abort();
}

template <class T>
QFCRASH_PACK_INLINE T qfcrash_pack_load(const void* value) {
  T v;
  __builtin_memcpy(&v, value, sizeof v);
  return v;
}

// The varint a varint-encoded value is written as (int32 sign-extended, so a negative value
// takes 10 bytes; sint32 and sint64 zigzag-encoded).
QFCRASH_PACK_INLINE uint64_t qfcrash_pack_varint_value(qfcrash_proto_type_t type, const void* value) {
  switch (type) {
    case QFCRASH_PROTO_INT32:
      return static_cast<uint64_t>(static_cast<int64_t>(qfcrash_pack_load<int32_t>(value)));
    case QFCRASH_PROTO_SINT32: {
      int32_t v = qfcrash_pack_load<int32_t>(value);
      return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
    }
    case QFCRASH_PROTO_SINT64: {
      int64_t v = qfcrash_pack_load<int64_t>(value);
      return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
    }
    case QFCRASH_PROTO_INT64:
    case QFCRASH_PROTO_UINT64: return qfcrash_pack_load<uint64_t>(value);
    default: return qfcrash_pack_load<uint32_t>(value);  // uint32, enum, a message's length
  }
}

// The encoded length of a field, without encoding it (the counting pass).
QFCRASH_PACK_INLINE size_t qfcrash_writer_field_size(uint32_t field_id, qfcrash_proto_type_t type,
                                                     const void* value) {
  size_t n = qfcrash_varint_size(static_cast<uint64_t>(field_id) << 3);
  switch (qfcrash_wire_type(type)) {
    case 1: return n + 8;
    case 5: return n + 4;
    default: break;
  }
  switch (type) {
    case QFCRASH_PROTO_BOOL: return n + 1;
    case QFCRASH_PROTO_STRING: {
      size_t len = __builtin_strlen(static_cast<const char*>(value));
      return n + qfcrash_varint_size(len) + len;
    }
    case QFCRASH_PROTO_BYTES: {
      const auto* b = static_cast<const qfcrash_proto_bytes*>(value);
      return n + qfcrash_varint_size(b->len) + b->len;
    }
    default: return n + qfcrash_varint_size(qfcrash_pack_varint_value(type, value));
  }
}

// Copies len bytes into the file's buffer at its fill count; the caller made sure they fit.
QFCRASH_PACK_INLINE void qfcrash_pack_copy(char* to, const char* from, size_t len) {
  if (len >= 8 && len <= 64) {
    // Words, the last one overlapping the one before: the usual short strings in a few moves.
    size_t i = 0;
    for (; i + 8 < len; i += 8) __builtin_memcpy(to + i, from + i, 8);
    __builtin_memcpy(to + len - 8, from + len - 8, 8);
  } else if (len < 8) {
    for (size_t i = 0; i < len; ++i) to[i] = from[i];
  } else {
    __builtin_memcpy(to, from, len);
  }
}

// Counts n bytes just placed in the buffer as accepted. (The two counters are kept apart in
// registers: added as one pair they are reloaded as one wide word right after narrower stores,
// which stalls.)
QFCRASH_PACK_INLINE void qfcrash_pack_accept(qfcrash_async_file* file, size_t n) {
  uint64_t total = file->total_bytes + n;
  __asm__("" : "+r"(total));
  file->total_bytes = total;
  file->buflen += n;
}

// Puts len bytes into file: straight into its buffer when they fit beside the buffered bytes
// and under the limit, otherwise through qfcrash_async_file_write (which flushes, writes large
// pieces directly and refuses what would pass the limit).
QFCRASH_PACK_INLINE void qfcrash_pack_emit(qfcrash_async_file* file, const void* data, size_t len) {
  if (file->buflen + len <= sizeof file->buffer &&
      (file->limit_bytes == 0 || file->total_bytes + len <= file->limit_bytes)) {
    qfcrash_pack_copy(file->buffer + file->buflen, static_cast<const char*>(data), len);
    qfcrash_pack_accept(file, len);
  } else {
    qfcrash_async_file_write(file, data, len);
  }
}

// Encodes and writes one field to file (see qfcrash_writer_pack). The tag and a scalar value
// (or a length) are encoded together, in the file's buffer itself when there is room, and
// accepted or refused as one piece; the bytes of a string or bytes value follow as a second.
QFCRASH_PACK_INLINE size_t qfcrash_writer_pack_encode(qfcrash_async_file* file, uint32_t field_id,
                                                      qfcrash_proto_type_t type, const void* value) {
  uint8_t scratch[20];
  const bool in_place = file->buflen + sizeof scratch <= sizeof file->buffer;
  uint8_t* out = in_place ? reinterpret_cast<uint8_t*>(file->buffer + file->buflen) : scratch;
  // Tag: the field number shifted left by 3, with the wire type or-ed into the first byte.
  size_t n = qfcrash_varint_pack(static_cast<uint64_t>(field_id) << 3, out);
  out[0] |= qfcrash_wire_type(type);
  const void* data = nullptr;
  size_t data_len = 0;
  switch (type) {
    case QFCRASH_PROTO_BOOL: out[n++] = qfcrash_pack_load<uint8_t>(value); break;
    case QFCRASH_PROTO_SFIXED64:
    case QFCRASH_PROTO_FIXED64:
    case QFCRASH_PROTO_DOUBLE: {
      uint64_t v = qfcrash_pack_load<uint64_t>(value);
      for (int i = 0; i < 8; ++i) out[n++] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case QFCRASH_PROTO_SFIXED32:
    case QFCRASH_PROTO_FIXED32:
    case QFCRASH_PROTO_FLOAT: {
      uint32_t v = qfcrash_pack_load<uint32_t>(value);
      for (int i = 0; i < 4; ++i) out[n++] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case QFCRASH_PROTO_STRING:
      data = value;
      data_len = __builtin_strlen(static_cast<const char*>(value));
      n += qfcrash_varint_pack(data_len, out + n);
      break;
    case QFCRASH_PROTO_BYTES: {
      const auto* b = static_cast<const qfcrash_proto_bytes*>(value);
      data = b->data;
      data_len = b->len;
      n += qfcrash_varint_pack(data_len, out + n);
      break;
    }
    default: n += qfcrash_varint_pack(qfcrash_pack_varint_value(type, value), out + n); break;
  }
  // A tag and a scalar or a length take at most 15 bytes.
  if (n > sizeof scratch) __builtin_unreachable();
  if (!in_place) {
    qfcrash_pack_emit(file, scratch, n);
  } else if (file->limit_bytes == 0 || file->total_bytes + n <= file->limit_bytes) {
    qfcrash_pack_accept(file, n);
  }
  if (data_len > 0) qfcrash_pack_emit(file, data, data_len);
  return n + data_len;
}

// Writes field_id of type with the value at value (a bool is one stored byte, a string a
// terminated C string, bytes a qfcrash_proto_bytes, a message its already counted length as
// uint32_t) to file, or only counts with a null (or counting) file. Returns the field's encoded
// length.
QFCRASH_PACK_INLINE size_t qfcrash_writer_pack(qfcrash_async_file* file, uint32_t field_id, qfcrash_proto_type_t type,
                                               const void* value) {
  if (file == nullptr || file->counting) return qfcrash_writer_field_size(field_id, type, value);
  return qfcrash_writer_pack_encode(file, field_id, type, value);
}

// Room for the sub-message lengths of one top-level field: a thread's 512 frames with their
// symbols and its registers, or an exception's 512 frames, with some to spare. Lengths past it
// are counted again while writing, as without the table.
constexpr uint32_t QFCRASH_PACK_MAX_LENGTHS = 1280;

// Lengths of the sub-messages of one top-level field, in the order both passes meet them.
struct qfcrash_pack_lengths {
  uint32_t count;  // recorded by the counting pass
  uint32_t next;   // the next one the writing pass takes
  uint32_t length[QFCRASH_PACK_MAX_LENGTHS];
};

// A top-level field: one counting pass records the lengths of the sub-messages inside it in a
// table on the stack, then the field is written. Kept out of line, so that only this frame
// holds the table (the sub-messages' own frames stay small on the signal stack).
template <class Fn>
__attribute__((noinline)) size_t qfcrash_writer_pack_top_message(qfcrash_async_file* file, uint32_t field_id, Fn& fn) {
  qfcrash_pack_lengths table;
  table.count = 0;
  table.next = 0;
  qfcrash_async_file counter;
  counter.fd = -1;
  counter.limit_bytes = 0;
  counter.total_bytes = 0;
  counter.buflen = 0;
  counter.counting = true;
  counter.lengths = &table;
  uint32_t len = static_cast<uint32_t>(fn(&counter));
  size_t header = qfcrash_writer_pack_encode(file, field_id, QFCRASH_PROTO_MESSAGE, &len);
  file->lengths = &table;
  fn(file);
  file->lengths = nullptr;
  return header + len;
}

// Writes field_id as a sub-message whose fields fn(file) writes: fn runs once to count and
// once more to write. Returns the field's encoded length. fn must meet the same sub-messages
// in both passes (it writes the same fields from the same state).
template <class Fn>
size_t qfcrash_writer_pack_message(qfcrash_async_file* file, uint32_t field_id, Fn&& fn) {
  if (file == nullptr) {
    // Counting alone.
    uint32_t len = static_cast<uint32_t>(fn(static_cast<qfcrash_async_file*>(nullptr)));
    return qfcrash_writer_field_size(field_id, QFCRASH_PROTO_MESSAGE, &len) + len;
  }
  qfcrash_pack_lengths* lengths = file->lengths;
  if (file->counting) {
    // Inside the counting pass of a top-level field: the length goes into the table, in the
    // place it had when this sub-message began.
    const uint32_t slot = lengths->count;
    if (slot < QFCRASH_PACK_MAX_LENGTHS) lengths->count = slot + 1;
    uint32_t len = static_cast<uint32_t>(fn(file));
    if (slot < QFCRASH_PACK_MAX_LENGTHS) lengths->length[slot] = len;
    return qfcrash_writer_field_size(field_id, QFCRASH_PROTO_MESSAGE, &len) + len;
  }
  if (lengths != nullptr) {
    // Inside the writing pass of a top-level field: the length counted before.
    uint32_t len = lengths->next < lengths->count ? lengths->length[lengths->next++]
                                                  : static_cast<uint32_t>(fn(static_cast<qfcrash_async_file*>(nullptr)));
    size_t header = qfcrash_writer_pack_encode(file, field_id, QFCRASH_PROTO_MESSAGE, &len);
    fn(file);
    return header + len;
  }
  return qfcrash_writer_pack_top_message(file, field_id, fn);
}
