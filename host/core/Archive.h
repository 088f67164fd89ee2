// Archive: the program's one self-describing binary format for Value trees, used for keyed
// archives (a dictionary at the root) such as score caches, session records and identifier
// slots. Decoding trusts nothing: every tag, width, length and count is checked against the
// bytes that are left and nesting is bounded. Stands on Value, Error, AtomicFile and StoreFile.
//
// Layout (all integers little-endian):
//   header      "SVXA" (4 bytes), version u16 (1)
//   value       tag u8, then by tag:
//     0x00 null   0x01 false   0x02 true
//     0x10 int8   0x11 int16   0x12 int32   0x13 int64      (two's complement)
//     0x20 double (IEEE-754 binary64)   0x40 date (binary64 seconds since 1970 UTC)
//     0x30 string (u32 byte length, UTF-8 bytes)   0x31 data (u32 byte length, bytes)
//     0x50 array (u32 count, values)
//     0x60 dictionary (u32 count, then per entry: u32 key length, key bytes, value)
// Exactly one root value follows the header, and nothing after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/core/Error.h"
#include "host/core/FileIdentity.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host {

class Archive {
 public:
  static constexpr const char* kErrorDomain = "host.archive";
  enum ErrorCode : int64_t {
    kBadHeader = 1,      // not an archive (wrong magic or too short for a header)
    kBadVersion = 2,     // an archive of a version this program does not read
    kTruncated = 3,      // a value, length or count runs past the end
    kBadTag = 4,         // an unknown tag
    kTooDeep = 5,        // nesting deeper than kMaxDepth
    kTrailingBytes = 6,  // bytes after the root value
    kDuplicateKey = 7,   // a dictionary names one key twice
    kTooLarge = 8,       // a file larger than its store's bound
  };
  static constexpr uint16_t kVersion = 1;
  // Arrays and dictionaries nest at most this deep (the root counts as depth 1).
  static constexpr int kMaxDepth = 256;

  // The archive of root. Empty (which Decode refuses) only when the tree cannot be written:
  // nested deeper than kMaxDepth, or a string, data or container beyond 4 GiB.
  static Bytes Encode(const Value& root);

  // Decodes an archive into out; on failure out is null and the error says what was wrong.
  static ErrorPtr Decode(const uint8_t* data, size_t size, Value& out);
  static ErrorPtr Decode(const Bytes& bytes, Value& out) { return Decode(bytes.data(), bytes.size(), out); }

  // The most a store's archive file holds, written or read (session records, report indexes,
  // caches: kilobytes, some fifty saved sessions at the most); a store may name another bound for
  // both.
  static constexpr size_t kMaxFileBytes = 16u << 20;

  // Archive files, written atomically with mode 0600; an archive larger than maxBytes is refused
  // (kTooLarge) and the file left as it was. *written, when given, receives the identity of the file
  // written (WriteFileAtomically's).
  static ErrorPtr WriteToFile(const std::string& path, const Value& root, size_t maxBytes = kMaxFileBytes,
                              FileIdentity* written = nullptr);
  static ErrorPtr ReadFromFile(const std::string& path, Value& out);

  // Reads the archive a store keeps at path by the one rule of StoreFile. kRead decodes it into
  // out. kMissing: the store's first start. kDamaged (the bytes are no archive, or the path holds
  // no file of ours) sets the file aside ("<path>.corrupt") with one line under `tag`.
  // kCannotReadNow leaves the file as it is and holds it for the run, with ReadStoreFile's one
  // line. out is null unless kRead; *error, when given, says what failed. The file is read up to
  // maxBytes, the bound its writer was given: a larger one is damaged (no archive the store writes
  // is that large). *identity, when given, receives the identity of the file read (ReadFile's), or
  // of none when it is missing.
  static ReadOutcome ReadStoreArchive(const std::string& path, Value& out, const char* tag,
                                      ErrorPtr* error = nullptr, size_t maxBytes = kMaxFileBytes,
                                      FileIdentity* identity = nullptr);
};

}  // namespace host
