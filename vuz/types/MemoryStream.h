// MemoryStream: a Stream over an owned, growable byte buffer, with the same reading and writing
// interface; loaders copy a whole file into one before parsing it, and fuzzers and tests feed bytes
// through it. Stands on Stream.
#pragma once

#include <cstdint>

#include "vuz/types/Stream.h"

class MemoryStream : public Stream {
 public:
  // A copy of n bytes (none copied when bytes is null: the n bytes read as zero).
  MemoryStream(const unsigned char* bytes, unsigned n);
  // The whole contents of source, which is opened for reading and closed again; empty when it
  // does not open.
  explicit MemoryStream(Stream* source);
  ~MemoryStream() override;

  // Sets the size to n; grows the buffer to n + 512 bytes when n does not fit.
  void ReallocBuffer(unsigned n);

  // Rewinds; always true.
  bool Open(OpenMode mode) override;
  void Close() override {}
  using Stream::ReadBuffer;
  using Stream::WriteBuffer;
  // All or nothing: n bytes, or 0 when fewer are left (the position stays).
  int ReadBuffer(unsigned char* dst, int n) override;
  // Writes at the position; the data then ends after the written bytes.
  int WriteBuffer(unsigned char* src, int n) override;
  // Targets within the data (0 to Size()) are taken; others are refused and leave the position.
  // True when the new position is before the end.
  bool Seek(SeekPos whence, int offset) override;
  int Pos() override { return m_nPosition; }
  int Size() override { return static_cast<int>(m_nSize); }
  // Copies n bytes from offset `from` into dst when they lie within the data; the position stays.
  virtual bool CopyBuffer(unsigned char* dst, int from, int n);

  unsigned Capacity() const { return m_nCapacity; }
  const unsigned char* Buffer() const { return m_pBuffer; }

 private:
  int32_t m_nPosition = 0;
  uint32_t m_nSize = 0;
  uint32_t m_nCapacity = 0;
  unsigned char* m_pBuffer = nullptr;
};
