// StreamSerializer: SerializableStream over a Stream.
#include "vuz/types/StreamSerializer.h"

// Passes integers and raw bytes in one direction, chosen at construction, and remembers the first
// failure. Once m_bFailed is set, by a short transfer or a null stream, nothing more is
// transferred and integers read as 0, so a caller can run a whole sequence and check Failed() at
// the end.
void StreamSerializer::ProcessInt32(int32_t& value) {
  if (m_pStream == nullptr || m_bFailed) {
    m_bFailed = true;
    if (m_bReading) value = 0;
    return;
  }
  if (m_bReading) {
    unsigned char b[4] = {0, 0, 0, 0};
    if (m_pStream->ReadBuffer(b, 4) != 4) {
      m_bFailed = true;
      value = 0;
      return;
    }
    value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  } else if (!m_pStream->WriteInt32(value)) {
    m_bFailed = true;
  }
}

void StreamSerializer::ProcessBytes(void* p, int n) {
  // An empty block is skipped before the checks, so it never sets the failure flag, even with a
  // null pointer.
  if (n <= 0) return;
  if (m_pStream == nullptr || p == nullptr || m_bFailed) {
    m_bFailed = true;
    return;
  }
  int done = m_bReading ? m_pStream->ReadBuffer(static_cast<unsigned char*>(p), n)
                        : m_pStream->WriteBuffer(static_cast<unsigned char*>(p), n);
  if (done != n) m_bFailed = true;
}

int64_t StreamSerializer::BytesLeft() {
  if (m_pStream == nullptr) return 0;
  int64_t left = static_cast<int64_t>(m_pStream->Size()) - m_pStream->Pos();
  return left > 0 ? left : 0;
}
