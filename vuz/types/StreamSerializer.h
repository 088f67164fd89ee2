// StreamSerializer: a SerializableStream over a Stream, so that arrays and other serialisable
// objects are written to and read back from files and memory buffers. Counts go in the stream
// encoding (little-endian int32); element bytes go as they are. Stands on Array.h and Stream.
#pragma once

#include "vuz/types/Array.h"
#include "vuz/types/Stream.h"

class StreamSerializer : public SerializableStream {
 public:
  // The stream is not owned; it is read from when `reading`, else written to.
  StreamSerializer(Stream* stream, bool reading) : m_pStream(stream), m_bReading(reading) {}

  bool IsReading() override { return m_bReading; }
  void ProcessInt32(int32_t& value) override;
  void ProcessBytes(void* p, int n) override;
  int64_t BytesLeft() override;
  bool Failed() const override { return m_bFailed; }

 private:
  Stream* m_pStream;
  bool m_bReading;
  bool m_bFailed = false;
};
