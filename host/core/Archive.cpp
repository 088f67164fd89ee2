/*
 * Turns a Value tree into tagged bytes and back, and carries those bytes to and from files. Encode
 * lays down the header and lets Writer recurse through the tree, appending to one shared buffer;
 * Decode checks the header and lets Reader recurse through the bytes with one cursor that moves
 * only forward. Both start at depth 1 and stop at the same nesting limit, so the tags and widths
 * of the two must change together. Writer reports failure as a bool, Reader as an error with a
 * byte position.
 */
#include "host/core/Archive.h"

#include <cstring>
#include <limits>
#include <unordered_set>

#include "host/core/AtomicFile.h"
#include "host/core/KeyedHash.h"

namespace host {

namespace {

constexpr uint8_t kMagic[4] = {'S', 'V', 'X', 'A'};
// Four bytes of magic and two of version; Decode checks the size against it before touching
// either.
constexpr size_t kHeaderSize = 6;

// These numbers are stored in files, so changing one makes existing archives unreadable. The four
// integer tags must stay consecutive, because Reader works out the width from the distance to
// kTagInt8.
enum Tag : uint8_t {
  kTagNull = 0x00,
  kTagFalse = 0x01,
  kTagTrue = 0x02,
  kTagInt8 = 0x10,
  kTagInt16 = 0x11,
  kTagInt32 = 0x12,
  kTagInt64 = 0x13,
  kTagDouble = 0x20,
  kTagString = 0x30,
  kTagData = 0x31,
  kTagDate = 0x40,
  kTagArray = 0x50,
  kTagDictionary = 0x60,
};

// Smallest encoded size of a dictionary entry: key length field, empty key, one tag byte.
constexpr size_t kMinEntrySize = 5;

class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void U8(uint8_t v) { out_.push_back(v); }
  // Appends the low bytes first and drops the rest: 300 in two bytes becomes 2C 01. Dropping also
  // suits negative numbers, as -2 in one byte becomes FE, which Signed extends again.
  void LE(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F64(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    LE(bits, 8);
  }
  // The length is checked before anything is appended, since its field has only four bytes and a
  // larger size would be cut silently.
  bool Blob(const void* p, size_t n) {
    if (n > std::numeric_limits<uint32_t>::max()) return false;
    LE(n, 4);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
    return true;
  }

  // Depth counts for containers only: a number inside an array at level 256 is written, while
  // another array there is refused. On false the buffer keeps a partial archive, which Encode
  // throws away.
  bool Write(const Value& v, int depth) {
    switch (v.type()) {
      case Value::Type::Null:
        U8(kTagNull);
        return true;
      case Value::Type::Bool:
        U8(v.boolValue() ? kTagTrue : kTagFalse);
        return true;
      case Value::Type::Int: {
        int64_t i = v.intValue();
        // The narrowest width that holds the number is taken, so 127 needs one byte after its tag
        // and 128 needs two.
        if (i >= INT8_MIN && i <= INT8_MAX) {
          U8(kTagInt8);
          LE(static_cast<uint64_t>(i), 1);
        } else if (i >= INT16_MIN && i <= INT16_MAX) {
          U8(kTagInt16);
          LE(static_cast<uint64_t>(i), 2);
        } else if (i >= INT32_MIN && i <= INT32_MAX) {
          U8(kTagInt32);
          LE(static_cast<uint64_t>(i), 4);
        } else {
          U8(kTagInt64);
          LE(static_cast<uint64_t>(i), 8);
        }
        return true;
      }
      case Value::Type::Double:
      // A decimal shares the double's tag, so it is read back as a double, with a double's
      // precision.
      case Value::Type::Decimal:
        U8(kTagDouble);
        F64(v.doubleValue());
        return true;
      case Value::Type::Date:
        U8(kTagDate);
        F64(v.asDate());
        return true;
      case Value::Type::String:
        U8(kTagString);
        return Blob(v.asString().data(), v.asString().size());
      case Value::Type::Data:
        U8(kTagData);
        return Blob(v.asData().data(), v.asData().size());
      case Value::Type::Array: {
        if (depth > Archive::kMaxDepth) return false;
        const ValueArray& a = v.asArray();
        if (a.size() > std::numeric_limits<uint32_t>::max()) return false;
        U8(kTagArray);
        LE(a.size(), 4);
        for (const Value& e : a) {
          if (!Write(e, depth + 1)) return false;
        }
        return true;
      }
      case Value::Type::Dictionary: {
        if (depth > Archive::kMaxDepth) return false;
        const ValueDictionary& d = v.asDictionary();
        if (d.size() > std::numeric_limits<uint32_t>::max()) return false;
        U8(kTagDictionary);
        LE(d.size(), 4);
        for (const auto& [key, value] : d) {
          if (!Blob(key.data(), key.size()) || !Write(value, depth + 1)) return false;
        }
        return true;
      }
    }
    return false;
  }

 private:
  Bytes& out_;
};

class Reader {
 public:
  // offset: the position of p in the whole archive, for error messages.
  Reader(const uint8_t* p, size_t n, size_t offset) : p_(p), left_(n), offset_(offset) {}

  size_t left() const { return left_; }
  size_t offset() const { return offset_; }

  // The length is compared with what is left before the pointer moves, so a huge n cannot carry it
  // past the end. On failure the cursor stays where it was.
  bool Take(size_t n, const uint8_t** at) {
    if (n > left_) return false;
    *at = p_;
    p_ += n;
    left_ -= n;
    offset_ += n;
    return true;
  }
  bool LE(int bytes, uint64_t* v) {
    const uint8_t* at;
    if (!Take(static_cast<size_t>(bytes), &at)) return false;
    uint64_t r = 0;
    // Each byte is widened before the shift, because a shift of 32 or more would not fit the int
    // it is otherwise promoted to.
    for (int i = 0; i < bytes; ++i) r |= static_cast<uint64_t>(at[i]) << (8 * i);
    *v = r;
    return true;
  }
  // A signed integer of the given width, sign-extended.
  bool Signed(int bytes, int64_t* v) {
    uint64_t u;
    if (!LE(bytes, &u)) return false;
    // Moves the number's sign bit to bit 63, so that shifting back copies it downwards. One byte
    // FE gives a shift of 56 and comes out as -2; eight bytes give a shift of 0.
    int shift = 64 - 8 * bytes;
    *v = static_cast<int64_t>(u << shift) >> shift;
    return true;
  }
  bool F64(double* d) {
    uint64_t bits;
    if (!LE(8, &bits)) return false;
    std::memcpy(d, &bits, sizeof bits);
    return true;
  }

  // Reads one value and, for containers, calls itself for what they hold. The output is assigned
  // only once the value is complete, so an error leaves it untouched.
  ErrorPtr Read(Value& out, int depth) {
    size_t at = offset_;
    uint64_t tag;
    if (!LE(1, &tag)) return Fail(Archive::kTruncated, "value tag missing", at);
    switch (tag) {
      case kTagNull:
        out = Value();
        return nullptr;
      case kTagFalse:
        out = Value(false);
        return nullptr;
      case kTagTrue:
        out = Value(true);
        return nullptr;
      case kTagInt8:
      case kTagInt16:
      case kTagInt32:
      case kTagInt64: {
        int64_t i;
        // The width follows from the tag: 0x10 gives 1 byte, 0x12 gives 1 << 2, or 4, and 0x13
        // gives 8.
        if (!Signed(1 << (tag - kTagInt8), &i)) return Fail(Archive::kTruncated, "integer cut short", at);
        out = Value(i);
        return nullptr;
      }
      case kTagDouble:
      case kTagDate: {
        double d;
        if (!F64(&d)) return Fail(Archive::kTruncated, "number cut short", at);
        out = tag == kTagDate ? Value::Date(d) : Value(d);
        return nullptr;
      }
      case kTagString:
      case kTagData: {
        const uint8_t* bytes = nullptr;
        size_t n = 0;
        if (ErrorPtr err = Blob(&bytes, &n)) return err;
        out = tag == kTagString ? Value(std::string(reinterpret_cast<const char*>(bytes), n))
                                : Value::Data(bytes, n);
        return nullptr;
      }
      case kTagArray: {
        // Checked before any element is read, so the recursion stays bounded however deeply the
        // input nests.
        if (depth > Archive::kMaxDepth) return Fail(Archive::kTooDeep, "nesting too deep", at);
        uint64_t count;
        if (!LE(4, &count)) return Fail(Archive::kTruncated, "array count cut short", at);
        // Every element takes at least one byte.
        if (count > left_) return Fail(Archive::kTruncated, "array count larger than the archive", at);
        ValueArray a;
        // The count has passed the check above, so a damaged count of billions in a short archive
        // fails before memory is reserved for it.
        a.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
          Value e;
          if (ErrorPtr err = Read(e, depth + 1)) return err;
          a.push_back(std::move(e));
        }
        out = Value(std::move(a));
        return nullptr;
      }
      case kTagDictionary: {
        if (depth > Archive::kMaxDepth) return Fail(Archive::kTooDeep, "nesting too deep", at);
        uint64_t count;
        if (!LE(4, &count)) return Fail(Archive::kTruncated, "dictionary count cut short", at);
        // With 12 bytes left at most 2 entries can fit, so a count of 3 is refused before the loop
        // starts.
        if (count > left_ / kMinEntrySize) {
          return Fail(Archive::kTruncated, "dictionary count larger than the archive", at);
        }
        // A key named twice is refused by the index of the keys seen (the file's, so under the
        // keyed hash), and each entry is appended without a search of those before it.
        ValueDictionary d;
        // The views point into the input bytes, which stay in place for the whole decode, and not
        // into the dictionary's own strings, which may move as it grows.
        std::unordered_set<std::string_view, KeyedHash> seen;
        for (uint64_t i = 0; i < count; ++i) {
          size_t keyAt = offset_;
          const uint8_t* bytes = nullptr;
          size_t n = 0;
          if (ErrorPtr err = Blob(&bytes, &n)) return err;
          const std::string_view key(reinterpret_cast<const char*>(bytes), n);
          if (!seen.insert(key).second)
            return Fail(Archive::kDuplicateKey, "key \"" + std::string(key) + "\" repeated", keyAt);
          Value e;
          if (ErrorPtr err = Read(e, depth + 1)) return err;
          d.append(std::string(key), std::move(e));
        }
        out = Value(std::move(d));
        return nullptr;
      }
      // The size of an unknown value cannot be told, so it cannot be skipped and the whole decode
      // ends.
      default:
        return Fail(Archive::kBadTag, "unknown tag " + std::to_string(tag), at);
    }
  }

  static ErrorPtr Fail(int64_t code, const std::string& what, size_t at) {
    return Error::Make(Archive::kErrorDomain, code, "archive: " + what + " at byte " + std::to_string(at));
  }

 private:
  // Hands back a pointer into the input, not a copy, so the caller must copy what it keeps. A
  // failure is placed at the length field, not at the tag before it.
  ErrorPtr Blob(const uint8_t** bytes, size_t* n) {
    size_t at = offset_;
    uint64_t len;
    if (!LE(4, &len)) return Fail(Archive::kTruncated, "length cut short", at);
    if (!Take(static_cast<size_t>(len), bytes))
      return Fail(Archive::kTruncated, "length larger than the archive", at);
    *n = static_cast<size_t>(len);
    return nullptr;
  }

  const uint8_t* p_;
  size_t left_;
  size_t offset_;
};

}  // namespace

Bytes Archive::Encode(const Value& root) {
  Bytes out(kMagic, kMagic + 4);
  Writer w(out);
  w.LE(kVersion, 2);
  // Whatever was written before the failure is dropped, so a caller gets a whole archive or an
  // empty one.
  if (!w.Write(root, 1)) return {};
  return out;
}

ErrorPtr Archive::Decode(const uint8_t* data, size_t size, Value& out) {
  out = Value();
  // The size comes first, so the comparison and the version bytes below stay within the input.
  if (size < kHeaderSize || data == nullptr || std::memcmp(data, kMagic, 4) != 0) {
    return Error::Make(kErrorDomain, kBadHeader, "archive: not an archive");
  }
  uint16_t version = static_cast<uint16_t>(data[4] | (data[5] << 8));
  if (version != kVersion) {
    return Error::Make(kErrorDomain, kBadVersion, "archive: unsupported version " + std::to_string(version));
  }
  // The reader starts at offset 6, so positions in its errors count from the start of the archive,
  // header included.
  Reader r(data + kHeaderSize, size - kHeaderSize, kHeaderSize);
  // Decoding goes into a local, and the caller's value is replaced only after the check for
  // trailing bytes, so a partial tree does not reach it.
  Value root;
  if (ErrorPtr err = r.Read(root, 1)) return err;
  if (r.left() != 0) {
    return Reader::Fail(kTrailingBytes, std::to_string(r.left()) + " bytes after the root value", r.offset());
  }
  out = std::move(root);
  return nullptr;
}

ErrorPtr Archive::WriteToFile(const std::string& path, const Value& root, size_t maxBytes,
                              FileIdentity* written) {
  Bytes bytes = Encode(root);
  // Empty can only mean failure here, as even a null root takes 7 bytes: the header and one tag.
  if (bytes.empty()) {
    return Error::Make(kErrorDomain, kTooDeep, "archive: value too deep or too large to write to " + path);
  }
  // The size is checked before the write begins, so a refusal does not touch the existing file.
  if (bytes.size() > maxBytes) {
    return Error::Make(kErrorDomain, kTooLarge,
                       "archive: " + std::to_string(bytes.size()) + " bytes, more than the " +
                           std::to_string(maxBytes) + " its file may hold: " + path);
  }
  return WriteFileAtomically(path, bytes, 0600, written);
}

// Only reports a file that does not decode and leaves it in place, unlike ReadStoreArchive.
ErrorPtr Archive::ReadFromFile(const std::string& path, Value& out) {
  out = Value();
  Bytes bytes;
  if (ErrorPtr err = ReadFile(path, bytes)) return err;
  return Decode(bytes, out);
}

ReadOutcome Archive::ReadStoreArchive(const std::string& path, Value& out, const char* tag, ErrorPtr* error,
                                      size_t maxBytes, FileIdentity* identity) {
  // The outputs are cleared first, so no early return leaves a caller with values from an earlier
  // read.
  out = Value();
  if (error) *error = nullptr;
  if (identity) *identity = FileIdentity();
  Bytes bytes;
  ErrorPtr err;
  ReadOutcome outcome = ReadStoreFile(path, bytes, maxBytes, tag, &err, identity);
  if (outcome == ReadOutcome::kRead) {
    err = Decode(bytes, out);
    if (!err) return outcome;
    // The decode error is turned into an outcome, so damage found while decoding takes the same
    // path below as damage found while reading.
    outcome = OutcomeOf(err);
  }
  // The error's text is used here, so err must be set whenever the outcome is kDamaged.
  if (outcome == ReadOutcome::kDamaged) SetAsideDamaged(path, err->description(), tag);
  if (error) *error = err;
  return outcome;
}

}  // namespace host
