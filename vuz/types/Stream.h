// Stream: the engine's file abstraction, a named file in the read-only bundle folder or in the
// writable Documents folder, read and written as raw bytes or in the stream encoding shared by every
// binary resource and save file (little-endian integers, big-endian 16-bit forms, strings with one
// length byte). MemoryStream.h gives the same interface over a byte buffer. Stands on POSIX files
// and the folders of host::Paths.
#pragma once

#include <cstdint>
#include <string>

class Stream {
 public:
  // Where the name is looked up: the bundle, or (any other value) the Documents folder.
  enum FileType { FT_BUNDLE = 0, FT_DOCUMENTS = 1 };
  // 1 read; 2 read and write an existing file from its start; 4 create empty (replacing an existing
  // file) and open for update; 8 delete the file.
  enum OpenMode { OM_READ = 1, OM_UPDATE = 2, OM_CREATE = 4, OM_DELETE = 8 };
  // Seek origins; from the end the offset counts backwards.
  enum SeekPos { SP_CURRENT = 0, SP_BEGIN = 1, SP_END = 2 };

  // A file of the bundle or of the Documents folder. A null name leaves the stream without a path,
  // and so does a folder that is not known.
  Stream(FileType type, const char* name);
  // A file of the bundle.
  explicit Stream(const char* name);
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The bundle path + "/" + name; the text stays valid until the process ends. Null for a null
  // name or when the bundle folder is not known.
  static const char* GetPath(const char* name);

  // True when a handle was obtained (modes 1, 2, 4). Mode 1 keeps only a regular file and never
  // waits on what stands at the path: a folder fails with errno EISDIR, a FIFO, a device or a
  // socket with EINVAL. Mode 8 deletes the file and returns false;
  // any other mode changes nothing and tells whether a handle is held. An open stream is closed
  // before it is opened again.
  virtual bool Open(OpenMode mode);
  virtual void Close();
  // Up to n bytes; returns the number read (0 for n <= 0, null dst or no handle).
  virtual int ReadBuffer(unsigned char* dst, int n);
  virtual int ReadBuffer(void* dst, int n);
  // Returns the number of bytes written (n, unless the write failed).
  virtual int WriteBuffer(unsigned char* src, int n);
  virtual int WriteBuffer(void* src, int n);
  // Moves to Pos() + offset, offset or Size() - offset; false for another origin, a target before
  // the start, or no handle.
  virtual bool Seek(SeekPos whence, int offset);
  virtual int Pos();
  virtual int Size();

  // Stream-encoding readers, widened to int. Bytes that could not be read count as 0.
  int ReadInt8();
  int ReadUInt8();
  int ReadInt16();
  int ReadUInt16();
  int ReadInt32();
  int ReadInt16BE();
  int ReadUInt16BE();
  // Stream-encoding writers; true when every byte was written.
  bool WriteInt8(signed char v);
  bool WriteUInt8(unsigned char v);
  bool WriteInt32(int v);
  // Reads a length byte n and n bytes into buf (which holds 256 bytes) and terminates the text
  // after the bytes obtained; returns the number of text bytes read.
  int ReadString(char* buf);
  // Writes strlen(text) as one byte, then the text. True when the length byte and a non-empty text
  // were written (so an empty text gives false); a null text or one longer than 255 bytes is
  // refused and nothing is written.
  bool WriteString(const char* text);
  // Everything from the position to the end in a new NUL-terminated array the caller frees with
  // delete[]; the byte count (without the terminator) goes to *length when asked.
  char* ContentsOfFile(int* length = nullptr);

  // The full path, empty when the stream has none.
  const std::string& FullPath() const { return m_sPath; }
  bool IsOpen() const { return m_nHandle >= 0; }

 protected:
  // Reads exactly `width` bytes for an integer; missing bytes are zero.
  void readFixed(unsigned char* bytes, int width);

  std::string m_sPath;
  int32_t m_nReserved = 0;
  int m_nHandle = -1;  // POSIX file descriptor, -1 when not open
};
