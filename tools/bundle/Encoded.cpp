/*
 * Builds every bundle error under the one domain and sends both forms of finished file through a
 * single atomic write, so a failed encoding never replaces an existing file.
 */
#include "tools/bundle/Encoded.h"

#include "host/core/AtomicFile.h"

namespace bundle {

host::ErrorPtr MakeBundleError(BundleError code, const std::string& description) {
  return host::Error::Make(kBundleErrorDomain, static_cast<int64_t>(code), description);
}

host::ErrorPtr WriteBundleFile(const std::string& path, const host::Bytes& bytes) {
  return host::WriteFileAtomically(path, bytes, 0644);
}

host::ErrorPtr WriteBundleFile(const std::string& path, const Encoded& encoded) {
  if (!encoded.ok()) return encoded.error;
  return WriteBundleFile(path, encoded.bytes);
}

}  // namespace bundle
