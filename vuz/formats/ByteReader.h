// ByteReader: reads the fields of a file held in memory, each with an explicit width and byte
// order, never past the end. A read that does not fit fails, leaves its output untouched and
// makes every later read fail too (ok() turns false), so a reader checks once at the end of a
// record. Used by the engine's readers of the bundle formats. Stands on nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VUZ::Formats {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(data != nullptr ? size : 0) {}

  bool ok() const { return m_bOk; }
  size_t pos() const { return m_nPos; }
  size_t size() const { return m_nSize; }
  size_t remaining() const { return m_nSize - m_nPos; }
  const uint8_t* data() const { return m_pData; }

  bool U8(uint8_t& out) {
    return Take(1, [&](const uint8_t* p) { out = p[0]; });
  }
  bool I8(int8_t& out) {
    return Take(1, [&](const uint8_t* p) { out = static_cast<int8_t>(p[0]); });
  }
  bool U16LE(uint16_t& out) {
    return Take(2, [&](const uint8_t* p) { out = Le16(p); });
  }
  bool U16BE(uint16_t& out) {
    return Take(2, [&](const uint8_t* p) { out = static_cast<uint16_t>(p[0] << 8 | p[1]); });
  }
  bool U32LE(uint32_t& out) {
    return Take(4, [&](const uint8_t* p) { out = Le32(p); });
  }
  bool I32LE(int32_t& out) {
    return Take(4, [&](const uint8_t* p) { out = static_cast<int32_t>(Le32(p)); });
  }
  // The next n bytes in place.
  bool Bytes(size_t n, const uint8_t*& out) {
    return Take(n, [&](const uint8_t* p) { out = p; });
  }
  bool Skip(size_t n) {
    return Take(n, [](const uint8_t*) {});
  }
  // Moves to an absolute position; fails beyond the end.
  bool Seek(size_t pos) {
    if (!m_bOk || pos > m_nSize) return Fail();
    m_nPos = pos;
    return true;
  }

  // Fields at a fixed place, for headers read as a whole: false when they do not fit.
  static bool U32LEAt(const uint8_t* data, size_t size, size_t offset, uint32_t& out) {
    if (data == nullptr || offset > size || size - offset < 4) return false;
    out = Le32(data + offset);
    return true;
  }
  static bool I32LEAt(const uint8_t* data, size_t size, size_t offset, int32_t& out) {
    uint32_t value = 0;
    if (!U32LEAt(data, size, offset, value)) return false;
    out = static_cast<int32_t>(value);
    return true;
  }
  static bool U16LEAt(const uint8_t* data, size_t size, size_t offset, uint16_t& out) {
    if (data == nullptr || offset > size || size - offset < 2) return false;
    out = Le16(data + offset);
    return true;
  }

 private:
  static uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

  template <class F>
  bool Take(size_t n, F&& read) {
    if (!m_bOk || n > m_nSize - m_nPos) return Fail();
    read(m_pData + m_nPos);
    m_nPos += n;
    return true;
  }
  bool Fail() {
    m_bOk = false;
    return false;
  }

  const uint8_t* m_pData;
  size_t m_nSize;
  size_t m_nPos = 0;
  bool m_bOk = true;
};

}  // namespace VUZ::Formats
