// Fuzz target for the stream readers: arbitrary bytes drive a MemoryStream through reads of every
// width, length-prefixed strings, raw reads, seeks and buffer copies, and through the reading of an
// Array record with StreamSerializer. The first byte of each step chooses the operation.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vuz/types/Array.h"
#include "vuz/types/Color.h"
#include "vuz/types/MemoryStream.h"
#include "vuz/types/StreamSerializer.h"

namespace {

void Consume(int v) {
  volatile int sink = v;
  (void)sink;
}

void DriveReaders(const uint8_t* data, size_t size) {
  MemoryStream m(data, static_cast<unsigned>(size));
  char text[256];
  unsigned char raw[300];
  for (int step = 0; step < 64 && m.Pos() < m.Size(); ++step) {
    int op = m.ReadUInt8();
    int arg = m.ReadInt16();
    switch (op % 14) {
      case 0:
        Consume(m.ReadInt8());
        break;
      case 1:
        Consume(m.ReadUInt8());
        break;
      case 2:
        Consume(m.ReadInt16());
        break;
      case 3:
        Consume(m.ReadUInt16());
        break;
      case 4:
        Consume(m.ReadInt32());
        break;
      case 5:
        Consume(m.ReadInt16BE());
        break;
      case 6:
        Consume(m.ReadUInt16BE());
        break;
      case 7:
        Consume(m.ReadString(text));
        break;
      case 8:
        Consume(m.ReadBuffer(raw, arg % static_cast<int>(sizeof raw)));
        break;
      case 9:
        m.Seek(static_cast<Stream::SeekPos>(op / 14 % 4), arg);
        break;
      case 10:
        m.CopyBuffer(raw, arg, op % static_cast<int>(sizeof raw));
        break;
      case 11: {
        int length = 0;
        char* rest = m.ContentsOfFile(&length);
        Consume(length);
        delete[] rest;
        break;
      }
      case 12:
        m.WriteBuffer(raw, arg & 0x3F);
        break;
      default:
        m.Open(Stream::OM_READ);
        break;
    }
  }
}

template <class T>
void DriveArray(const uint8_t* data, size_t size) {
  MemoryStream m(data, static_cast<unsigned>(size));
  StreamSerializer reader(&m, true);
  VUZ::Types::Array<T> a;
  a.ProcessSerializable(&reader);
  for (int i = 0; i < a.Length(); ++i) Consume(static_cast<int>(sizeof(a[i])));
  if (a.Length() > 0) Consume(static_cast<int>(sizeof(a.GetCursorElem())));
  // Write it back and read the copy.
  MemoryStream out(nullptr, 0);
  StreamSerializer writer(&out, false);
  a.ProcessSerializable(&writer);
  out.Open(Stream::OM_READ);
  StreamSerializer again(&out, true);
  VUZ::Types::Array<T> b;
  b.ProcessSerializable(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  DriveReaders(data, size);
  DriveArray<int>(data, size);
  DriveArray<VUZ::Types::Color>(data, size);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  // An Array<int> record: length 2, cursor 1, count 3, three elements.
  seeds.push_back({2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0});
  // Reader steps: a string, an int32, a seek from the end, a raw read.
  seeds.push_back({7, 0, 0, 3, 'a', 'b', 'c', 4, 0, 0, 1, 2, 3, 4, 23, 2, 0, 8, 4, 0});
  return seeds;
}
