// Encoded: what every bundle writer returns (the bytes of a file, or the reason it could not be
// made) and the one helper that puts such bytes on disk. Used by the writers of tools/bundle, by
// mkbundle and by tests that build fixtures. Stands on host::Error and host's atomic file write.
#pragma once

#include <string>

#include "host/core/Error.h"
#include "host/core/Value.h"

namespace bundle {

// Domain of every error the bundle writers report.
inline constexpr const char* kBundleErrorDomain = "bundle";

enum class BundleError {
  kStringTooLong = 1,  // a length-prefixed string over its length field's limit
  kOutOfRange = 2,     // a value or count that does not fit the width of its field
  kInvalid = 3,        // a description that no reader could take (sizes that disagree, ...)
  kCompression = 4,    // the LZO compressor failed
};

host::ErrorPtr MakeBundleError(BundleError code, const std::string& description);

// The bytes of one file, or the first error met while encoding it (then bytes is empty).
struct Encoded {
  host::Bytes bytes;
  host::ErrorPtr error;

  bool ok() const { return error == nullptr; }
};

// Writes bytes to path atomically (readable by everyone, 0644).
host::ErrorPtr WriteBundleFile(const std::string& path, const host::Bytes& bytes);
// Writes the bytes of a successful encoding; a failed one is returned as is and nothing is written.
host::ErrorPtr WriteBundleFile(const std::string& path, const Encoded& encoded);

}  // namespace bundle
