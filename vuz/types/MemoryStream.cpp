// MemoryStream: the stream interface over an owned byte buffer.
#include "vuz/types/MemoryStream.h"

#include <cstring>
#include <limits>

namespace {

// Slack added whenever the buffer has to grow, so that small writes do not reallocate each time.
constexpr uint32_t kGrowSlack = 512;

}  // namespace

// Starting without a buffer, ReallocBuffer allocates here whatever n is: 100 bytes give a size of
// 100 and a capacity of 612, and n = 0 leaves an empty stream with 512 bytes of room.
MemoryStream::MemoryStream(const unsigned char* bytes, unsigned n) : Stream("MEMORYSTREAM") {
  ReallocBuffer(n);
  if (bytes != nullptr && n != 0) std::memcpy(m_pBuffer, bytes, n);
}

MemoryStream::MemoryStream(Stream* source) : Stream("MEMORYSTREAM") {
  if (source == nullptr || !source->Open(OM_READ)) return;
  int size = source->Size();
  if (size > 0) {
    // Fits the source exactly, with no slack, so a write that ends at or past this size
    // reallocates.
    m_pBuffer = new unsigned char[static_cast<size_t>(size)]();
    int got = source->ReadBuffer(m_pBuffer, size);
    // A short read leaves the size at what arrived, while the capacity stays that of the
    // allocation.
    m_nSize = static_cast<uint32_t>(got > 0 ? got : 0);
    m_nCapacity = static_cast<uint32_t>(size);
  }
  source->Close();
}

MemoryStream::~MemoryStream() {
  delete[] m_pBuffer;
}

void MemoryStream::ReallocBuffer(unsigned n) {
  // Only the size changes here; a position left past the new end makes ReadBuffer return 0. The
  // test is strict, so n equal to the capacity reallocates.
  if (n < m_nCapacity) {
    m_nSize = n;
    return;
  }
  uint32_t capacity = n <= std::numeric_limits<uint32_t>::max() - kGrowSlack ? n + kGrowSlack : n;
  unsigned char* fresh = new unsigned char[capacity]();  // zeroed: bytes not yet written read as 0
  if (m_pBuffer != nullptr && m_nSize != 0) std::memcpy(fresh, m_pBuffer, m_nSize < n ? m_nSize : n);
  delete[] m_pBuffer;
  m_pBuffer = fresh;
  m_nCapacity = capacity;
  m_nSize = n;
}

bool MemoryStream::Open(OpenMode) {
  m_nPosition = 0;
  return true;
}

int MemoryStream::ReadBuffer(unsigned char* dst, int n) {
  if (n <= 0 || dst == nullptr) return 0;
  if (static_cast<int64_t>(m_nPosition) + n > static_cast<int64_t>(m_nSize)) return 0;
  std::memcpy(dst, m_pBuffer + m_nPosition, static_cast<size_t>(n));
  m_nPosition += n;
  return n;
}

int MemoryStream::WriteBuffer(unsigned char* src, int n) {
  if (n <= 0 || src == nullptr) return 0;
  int64_t end = static_cast<int64_t>(m_nPosition) + n;
  if (end > std::numeric_limits<int32_t>::max()) return 0;  // the position could not express it
  // Sets the end of the data in either direction: with 10 bytes and the position at 4, writing 3
  // leaves 7. It may replace m_pBuffer, so the destination is computed afterwards.
  ReallocBuffer(static_cast<unsigned>(end));
  std::memcpy(m_pBuffer + m_nPosition, src, static_cast<size_t>(n));
  m_nPosition = static_cast<int32_t>(end);
  return n;
}

bool MemoryStream::Seek(SeekPos whence, int offset) {
  int64_t target;
  switch (whence) {
    case SP_CURRENT:
      target = static_cast<int64_t>(m_nPosition) + offset;
      break;
    case SP_BEGIN:
      target = offset;
      break;
    case SP_END:
      target = static_cast<int64_t>(m_nSize) - offset;
      break;
    default:
      return false;
  }
  if (target < 0 || target > static_cast<int64_t>(m_nSize)) return false;
  m_nPosition = static_cast<int32_t>(target);
  // Landing exactly on the end moves the position yet gives false: with 10 bytes, SP_END with 0
  // goes to 10 and returns false, SP_END with 4 goes to 6 and returns true.
  return static_cast<uint32_t>(m_nPosition) < m_nSize;
}

bool MemoryStream::CopyBuffer(unsigned char* dst, int from, int n) {
  if (m_pBuffer == nullptr || dst == nullptr || from < 0 || n < 0) return false;
  if (static_cast<int64_t>(from) + n > static_cast<int64_t>(m_nSize)) return false;
  std::memcpy(dst, m_pBuffer + from, static_cast<size_t>(n));
  return true;
}
