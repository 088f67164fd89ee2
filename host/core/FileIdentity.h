// FileIdentity: which file a path names, as the system tells it without reading a byte: its device
// and inode, its mode, its size, and the times of its last write and last change of any kind. The
// player's files (PlayerFile.h) note the identity of the file a read or a write of theirs used,
// taken from that read's or write's own descriptor, never by a second look at the path (another
// program's rename in between would be noted as this run's own file); before the next write, the
// identity of what the path names then tells whether it is still that file. The change time cannot
// be set by a writer, so a file written in place with its old size and write time put back still
// differs. The one compare without it is of what an exchange took out of its place, whose change
// time the exchange itself set (SameFileApartFromChangeTime): a write in place that put the size and
// write time back in the moment between the compare and the exchange is not told there, unless its
// bytes are compared too (a folder another program holds as well, PlayerFile.h). Stands on nothing.
#pragma once

#include <cstdint>
#include <string>

struct stat;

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
  // The same file with the same bytes as far as the system tells, but for the change time: what a
  // rename of the file sets (a file an exchange took out of its place is compared so).
  bool SameFileApartFromChangeTime(const FileIdentity& other) const {
    return present == other.present && device == other.device && inode == other.inode && mode == other.mode &&
           size == other.size && writtenNs == other.writtenNs;
  }
};

// The identity of what stands at `path` now; `present` false when nothing does or it cannot be told.
FileIdentity IdentityOf(const std::string& path);
// The identity of the file open on `fd` (`present` false when it cannot be told).
FileIdentity IdentityOfDescriptor(int fd);
// The identity a stat result describes.
FileIdentity IdentityOfStat(const struct stat& st);

}  // namespace host
