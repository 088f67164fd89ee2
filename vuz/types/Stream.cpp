// Stream: POSIX file access for the bundle and Documents folders, and the stream encoding.
#include "vuz/types/Stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "host/core/KeyedHash.h"
#include "host/core/Paths.h"
#include "host/core/StoreFile.h"

namespace {

// Turns a name into a full path at construction and moves bytes between that file and memory
// through a single POSIX descriptor, which Open obtains and Close or the destructor releases.
// Without a descriptor, reads and writes return 0 and Seek returns false. The integer and string
// encoding is built only on the virtual ReadBuffer and WriteBuffer, so a subclass that overrides
// those two gets the same encoding over its own storage.
std::string BundleDir() {
  return host::Paths::Current().bundle();
}

std::string DocumentsDir() {
  return host::Paths::Current().documents();
}

// Folder + "/" + name, or empty when either is missing.
std::string JoinPath(const std::string& folder, const char* name) {
  if (name == nullptr || folder.empty()) return std::string();
  return folder + "/" + name;
}

}  // namespace

// Only builds the path; the file itself is not touched until Open. The folder is looked up once,
// here, so a later change of folder does not move an existing stream.
Stream::Stream(FileType type, const char* name) {
  if (name == nullptr) return;
  m_sPath = JoinPath(type == FT_BUNDLE ? BundleDir() : DocumentsDir(), name);
}

Stream::Stream(const char* name) : Stream(FT_BUNDLE, name) {}

Stream::~Stream() {
  Stream::Close();
}

const char* Stream::GetPath(const char* name) {
  std::string path = JoinPath(BundleDir(), name);
  if (path.empty()) return nullptr;
  // Interned: every distinct path is kept once, so the pointers handed out stay valid.
  static std::mutex mutex;
  // Names can come from the files read (one file naming another): under the keyed hash.
  static auto* paths = new std::unordered_set<std::string, host::KeyedHash>();
  std::lock_guard<std::mutex> lock(mutex);
  // insert returns the element already present for a repeated path. The set's elements do not move
  // when it rehashes, and the set is never destroyed, which keeps the returned text valid.
  return paths->insert(std::move(path)).first->c_str();
}

bool Stream::Open(OpenMode mode) {
  if (m_sPath.empty()) return false;
  // A store's file that could not be read this run is neither written nor deleted
  // (host::StoreFile): it keeps what it holds.
  if ((mode == OM_UPDATE || mode == OM_CREATE || mode == OM_DELETE) && host::IsHeld(m_sPath)) {
    // Also drops a handle from an earlier Open, so nothing more can be written through this stream
    // to the held file.
    Close();
    return false;
  }
  int flags = -1;
  switch (mode) {
    case OM_READ:
      flags = O_RDONLY;
      break;
    case OM_UPDATE:
      flags = O_RDWR;
      break;
    case OM_CREATE:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OM_DELETE:
      // The result is false whether or not the unlink worked, matching IsOpen() after the close.
      Close();
      ::unlink(m_sPath.c_str());
      return false;
    default:
      return IsOpen();
  }
  // From here m_nHandle is -1, so the early return for a rejected file leaves the stream closed.
  Close();
  // A read never waits on what stands at the path (opening a FIFO for reading blocks until a
  // writer comes): it opens without waiting and keeps only a regular file, as every read of a
  // store's file does. errno then says what stood there (a folder EISDIR, anything else EINVAL).
  const bool reading = mode == OM_READ;
  int fd;
  do {
    // The permission bits 0644 matter only when O_CREAT makes a new file; an open interrupted by a
    // signal is tried again.
    fd = ::open(m_sPath.c_str(), flags | O_CLOEXEC | (reading ? O_NONBLOCK : 0), 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && reading) {
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (err != 0) {
      ::close(fd);
      // Set after the close, which may itself change errno.
      errno = err;
      return false;
    }
    // O_NONBLOCK was needed only for the open, so it is taken off again. If the flags cannot be
    // read, the descriptor is kept as it is.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags != -1) ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  }
  m_nHandle = fd;
  return IsOpen();
}

void Stream::Close() {
  if (m_nHandle >= 0) {
    ::close(m_nHandle);
    m_nHandle = -1;
  }
}

int Stream::ReadBuffer(unsigned char* dst, int n) {
  if (n <= 0 || dst == nullptr || !IsOpen()) return 0;
  int got = 0;
  // One read may deliver less than asked, so the loop goes on until n bytes are in. An interrupted
  // call is repeated; end of file or an error ends the loop, and the caller sees only the shorter
  // count.
  while (got < n) {
    ssize_t r = ::read(m_nHandle, dst + got, static_cast<size_t>(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<int>(r);
  }
  return got;
}

int Stream::ReadBuffer(void* dst, int n) {
  return ReadBuffer(static_cast<unsigned char*>(dst), n);
}

int Stream::WriteBuffer(unsigned char* src, int n) {
  if (n <= 0 || src == nullptr || !IsOpen()) return 0;
  int put = 0;
  // A partial write continues from the first unwritten byte; after an error the bytes already
  // written still count in the result.
  while (put < n) {
    ssize_t w = ::write(m_nHandle, src + put, static_cast<size_t>(n - put));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    put += static_cast<int>(w);
  }
  return put;
}

int Stream::WriteBuffer(void* src, int n) {
  return WriteBuffer(static_cast<unsigned char*>(src), n);
}

bool Stream::Seek(SeekPos whence, int offset) {
  if (!IsOpen()) return false;
  int64_t target;
  switch (whence) {
    case SP_CURRENT:
      target = static_cast<int64_t>(Pos()) + offset;
      break;
    case SP_BEGIN:
      target = offset;
      break;
    case SP_END:
      target = static_cast<int64_t>(Size()) - offset;
      break;
    default:
      return false;
  }
  // Only the start is a limit: a target past the end is passed on to lseek, whereas MemoryStream
  // refuses it. With 100 bytes, SP_END and 10 lead to 90.
  if (target < 0) return false;
  return ::lseek(m_nHandle, static_cast<off_t>(target), SEEK_SET) >= 0;
}

int Stream::Pos() {
  if (!IsOpen()) return 0;
  off_t at = ::lseek(m_nHandle, 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<int>(at);
}

int Stream::Size() {
  if (!IsOpen()) return 0;
  off_t at = ::lseek(m_nHandle, 0, SEEK_CUR);
  // Measures the file by moving to its end, so the position saved above has to be put back for the
  // next read or write.
  off_t end = ::lseek(m_nHandle, 0, SEEK_END);
  if (at >= 0) ::lseek(m_nHandle, at, SEEK_SET);
  return end < 0 ? 0 : static_cast<int>(end);
}

void Stream::readFixed(unsigned char* bytes, int width) {
  // Cleared first because the read may fall short: if only the bytes 34 12 (hex) remain in a file,
  // ReadInt32 gives 0x1234.
  std::memset(bytes, 0, static_cast<size_t>(width));
  ReadBuffer(bytes, width);
}

int Stream::ReadInt8() {
  unsigned char b[1];
  readFixed(b, 1);
  // The cast carries the sign: byte 0xFF gives -1 here and 255 in ReadUInt8.
  return static_cast<signed char>(b[0]);
}

int Stream::ReadUInt8() {
  unsigned char b[1];
  readFixed(b, 1);
  return b[0];
}

int Stream::ReadInt16() {
  unsigned char b[2];
  readFixed(b, 2);
  // Narrowing to 16 bits before widening extends the sign: bytes FE FF give -2, while ReadUInt16
  // gives 65534.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
}

int Stream::ReadUInt16() {
  unsigned char b[2];
  readFixed(b, 2);
  return b[0] | b[1] << 8;
}

int Stream::ReadInt32() {
  unsigned char b[4];
  readFixed(b, 4);
  // Each byte is made unsigned before the shift; as a plain int, a high byte of 0x80 or more would
  // be shifted into the sign bit.
  uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return static_cast<int32_t>(v);
}

int Stream::ReadInt16BE() {
  unsigned char b[2];
  readFixed(b, 2);
  // The first byte is the high one: 01 02 gives 258 here and 513 in ReadInt16.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] << 8 | b[1]));
}

int Stream::ReadUInt16BE() {
  unsigned char b[2];
  readFixed(b, 2);
  return b[0] << 8 | b[1];
}

bool Stream::WriteInt8(signed char v) {
  unsigned char b = static_cast<unsigned char>(v);
  return WriteBuffer(&b, 1) == 1;
}

bool Stream::WriteUInt8(unsigned char v) {
  return WriteBuffer(&v, 1) == 1;
}

bool Stream::WriteInt32(int v) {
  uint32_t u = static_cast<uint32_t>(v);
  unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  return WriteBuffer(b, 4) == 4;
}

int Stream::ReadString(char* buf) {
  if (buf == nullptr) return 0;
  unsigned char n = 0;
  if (ReadBuffer(&n, 1) != 1) {
    buf[0] = '\0';
    return 0;
  }
  // At most 255 bytes arrive, which leaves room for the terminator in 256. When the text is cut
  // short, a file yields the part that is there, a MemoryStream nothing.
  int got = ReadBuffer(reinterpret_cast<unsigned char*>(buf), n);
  buf[got] = '\0';
  return got;
}

bool Stream::WriteString(const char* text) {
  if (text == nullptr) return false;
  size_t n = std::strlen(text);
  if (n > 255) return false;  // the length byte cannot describe it
  unsigned char len = static_cast<unsigned char>(n);
  bool lengthWritten = WriteBuffer(&len, 1) == 1;
  // For an empty text this returns 0, so the zero length byte is written and the result is still
  // false. The const_cast only fits the parameter type; the text is just read.
  int put = WriteBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(text)), static_cast<int>(n));
  return lengthWritten && put != 0 && put == static_cast<int>(n);
}

char* Stream::ContentsOfFile(int* length) {
  int size = Size();
  int pos = Pos();
  // With size 10 and position 4 this is 6. At the end, past it or without a handle it is 0, and
  // the caller still gets an array holding just the terminator.
  int rest = size > pos ? size - pos : 0;
  char* out = new char[static_cast<size_t>(rest) + 1];
  int got = ReadBuffer(reinterpret_cast<unsigned char*>(out), rest);
  out[got] = '\0';
  if (length != nullptr) *length = got;
  return out;
}
