// FileIdentity: stat of the path, or of a descriptor.
#include "host/core/FileIdentity.h"

#include <sys/stat.h>

namespace host {

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  id.present = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.mode = static_cast<uint64_t>(st.st_mode);
  id.size = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005.
  id.writtenNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives the default identity, so two failed looks compare equal; callers must
  // check present to tell that from a matching file.
  if (stat(path.c_str(), &st) != 0) return {};
  return IdentityOfStat(st);
}

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat st {};
  // A negative descriptor is answered without asking the system.
  if (fd < 0 || fstat(fd, &st) != 0) return {};
  return IdentityOfStat(st);
}

}  // namespace host
