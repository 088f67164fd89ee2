// FileIdentity: which file a path names now, as the system tells it without reading a byte: its
// device and inode, its size, and the times of its last write and last change of any kind. A store
// notes the identity of the file it has just read or written; before it writes again, an identity
// that differs says that the file is no longer the one this run left there (another program wrote
// it, a backup was put back, it was removed or replaced), and the store reads it before writing over
// it. The change time cannot be set by a writer, so a file written in place with its old size and
// write time put back still differs. Used by the game's save store; stands on nothing.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct FileIdentity {
  bool present = false;  // something stands at the path (a link is followed to its file)
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t mode = 0;
  int64_t size = 0;
  int64_t writtenNs = 0;  // last write of its bytes, nanoseconds since 1970
  int64_t changedNs = 0;  // last change of any kind (bytes, name, owner, mode)

  bool operator==(const FileIdentity&) const = default;
};

// The identity of what stands at `path` now; `present` false when nothing does or it cannot be told.
FileIdentity IdentityOf(const std::string& path);

}  // namespace host
