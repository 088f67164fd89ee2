// The crash log's field packer; see QFCrashPack.h.
#include "analytics/crash/async/QFCrashPack.h"

#include <cstdlib>

size_t uint64_pack(uint64_t value, uint8_t* out) {
  size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<uint8_t>(value);
  return n;
}

static size_t uint32_pack(uint32_t value, uint8_t* out) { return uint64_pack(value, out); }

static size_t fixed_pack(uint64_t value, size_t width, uint8_t* out) {
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return width;
}

// Small pieces go straight into the file's buffer; the rest through qfcrash_async_file_write.
static inline size_t emit(qfcrash_async_file* file, const void* data, size_t len) {
  if (file->buflen + len <= sizeof file->buffer &&
      (file->limit_bytes == 0 || file->total_bytes + len <= file->limit_bytes)) {
    // Tags and short values: a few bytes, copied in place rather than through a call.
    char* to = file->buffer + file->buflen;
    const char* from = static_cast<const char*>(data);
    if (len <= 16) {
      for (size_t i = 0; i < len; ++i) to[i] = from[i];
    } else {
      __builtin_memcpy(to, from, len);
    }
    file->buflen += len;
    file->total_bytes += len;
  } else {
    qfcrash_async_file_write(file, data, len);
  }
  return len;
}

size_t qfcrash_writer_pack_encode(qfcrash_async_file* file, uint32_t field_id, qfcrash_proto_type_t type,
                                  const void* value) {
  // The tag and a scalar value (or a length) are encoded together and written at once.
  uint8_t buffer[20];
  uint8_t* scratch = buffer;
  size_t n;
  // Tag: the field number shifted left by 3, with the wire type or-ed into the first byte.
  if (field_id <= 0x1fffffff)
    n = uint32_pack(field_id << 3, scratch);
  else
    n = uint64_pack(static_cast<uint64_t>(field_id) << 3, scratch);
  switch (type) {
    case QFCRASH_PROTO_STRING:
    case QFCRASH_PROTO_BYTES:
    case QFCRASH_PROTO_MESSAGE: scratch[0] |= 2; break;
    case QFCRASH_PROTO_SFIXED64:
    case QFCRASH_PROTO_FIXED64:
    case QFCRASH_PROTO_DOUBLE: scratch[0] |= 1; break;
    case QFCRASH_PROTO_SFIXED32:
    case QFCRASH_PROTO_FIXED32:
    case QFCRASH_PROTO_FLOAT: scratch[0] |= 5; break;
    case QFCRASH_PROTO_INT32:
    case QFCRASH_PROTO_SINT32:
    case QFCRASH_PROTO_INT64:
    case QFCRASH_PROTO_SINT64:
    case QFCRASH_PROTO_UINT32:
    case QFCRASH_PROTO_UINT64:
    case QFCRASH_PROTO_BOOL:
    case QFCRASH_PROTO_ENUM: break;
    default: abort();
  }
  uint8_t* out = buffer + n;
  size_t total = 0;
  switch (type) {
    case QFCRASH_PROTO_INT32: {
      int32_t v;
      __builtin_memcpy(&v, value, sizeof v);
      // A negative value is sign-extended to 64 bits and takes 10 bytes.
      n += uint64_pack(static_cast<uint64_t>(static_cast<int64_t>(v)), out);
      break;
    }
    case QFCRASH_PROTO_SINT32: {
      int32_t v;
      __builtin_memcpy(&v, value, sizeof v);
      uint32_t zz = (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
      n += uint32_pack(zz, out);
      break;
    }
    case QFCRASH_PROTO_INT64:
    case QFCRASH_PROTO_UINT64: {
      uint64_t v;
      __builtin_memcpy(&v, value, sizeof v);
      n += uint64_pack(v, out);
      break;
    }
    case QFCRASH_PROTO_SINT64: {
      int64_t v;
      __builtin_memcpy(&v, value, sizeof v);
      uint64_t zz = (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
      n += uint64_pack(zz, out);
      break;
    }
    case QFCRASH_PROTO_UINT32:
    case QFCRASH_PROTO_ENUM: {
      uint32_t v;
      __builtin_memcpy(&v, value, sizeof v);
      n += uint32_pack(v, out);
      break;
    }
    case QFCRASH_PROTO_BOOL: {
      __builtin_memcpy(out, value, 1);
      n += 1;
      break;
    }
    case QFCRASH_PROTO_SFIXED64:
    case QFCRASH_PROTO_FIXED64:
    case QFCRASH_PROTO_DOUBLE: {
      uint64_t v;
      __builtin_memcpy(&v, value, sizeof v);
      n += fixed_pack(v, 8, out);
      break;
    }
    case QFCRASH_PROTO_SFIXED32:
    case QFCRASH_PROTO_FIXED32:
    case QFCRASH_PROTO_FLOAT: {
      uint32_t v;
      __builtin_memcpy(&v, value, sizeof v);
      n += fixed_pack(v, 4, out);
      break;
    }
    case QFCRASH_PROTO_STRING: {
      const char* s = static_cast<const char*>(value);
      size_t len = qfcrash_async_strlen(s);
      n += uint64_pack(len, out);
      total += emit(file, buffer, n);
      return total + emit(file, s, len);
      break;
    }
    case QFCRASH_PROTO_BYTES: {
      const auto* b = static_cast<const qfcrash_proto_bytes*>(value);
      n += uint64_pack(b->len, out);
      total += emit(file, buffer, n);
      return total + emit(file, b->data, b->len);
      break;
    }
    case QFCRASH_PROTO_MESSAGE: {
      uint32_t len;
      __builtin_memcpy(&len, value, sizeof len);
      n += uint32_pack(len, out);
      break;
    }
  }
  return emit(file, buffer, n);
}
