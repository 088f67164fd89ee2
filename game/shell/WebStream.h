// WebStream: the game shell's downloads. A fetch of a small file with a 5 s limit (setup.txt
// synchronously at start-up; fcrc.txt and theme.txt across frames), and the start of one
// asynchronous download of a file into Documents (the theme packs), watched by the poller
// timerClass. A pack goes to a temporary file as it arrives, its CRC-32 and length kept on the
// way, and is renamed into place only when both match; it is bounded by the list's size and our
// own cap, and by a deadline that follows from its size. Also the game's own CRC_Calc32. Main
// thread only. Stands on WebConnection_SV, host/net and host/core's RunLoop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Error.h"
#include "host/core/RunLoop.h"
#include "host/core/Value.h"
#include "host/net/UrlRule.h"

class WebConnection_SV;
namespace host::net {
class HttpClient;
class HttpTask;
}  // namespace host::net

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial and final value all ones),
// a byte at a time through a 256-entry table. A count of 0 gives 0.
uint32_t CRC_Calc32(const uint8_t* bytes, size_t count);
// The same, continued: the CRC-32 of bytes that follow those whose CRC-32 is `crc` (0 before the
// first byte), so a body can be checked as it arrives.
uint32_t CRC_Update32(uint32_t crc, const uint8_t* bytes, size_t count);

// One pack file on its way to disk, written through the host's atomic writer: a hidden temporary
// file beside the target in Documents (".<name>.skyvexer-tmp-XXXXXX", the form start-up clears
// away after a crash), with the CRC-32 and the length of what was written. Commit syncs it and renames it
// over the target; Discard, or the end of the object, removes it. A target held this run (it could not be
// read, and is kept as it is) cannot be opened.
class PackPartFile {
 public:
  PackPartFile(std::string target, mode_t mode);
  ~PackPartFile();
  PackPartFile(const PackPartFile&) = delete;
  PackPartFile& operator=(const PackPartFile&) = delete;

  // Creates the temporary file; false (logged) when it cannot.
  bool Open();
  // Appends bytes; false once a write failed or the file is not open.
  bool Append(const uint8_t* data, size_t size);
  // Makes the file the target with the mode given: sync, rename, folder sync. Nothing of the
  // temporary file stays, whatever the outcome.
  host::ErrorPtr Commit();
  void Discard();

  uint32_t crc() const { return crc_; }
  uint64_t size() const { return size_; }
  const std::string& target() const { return target_; }
  // Empty before Open and after Commit or Discard.
  const std::string& tempPath() const;

 private:
  std::string target_;
  mode_t mode_;
  std::unique_ptr<host::AtomicWriter> writer_;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

// The poller of one asynchronous transfer: every 0.5 s it looks at the connection; once the
// transfer is over it writes the body to `file` when its CRC-32 (as "%u" text) equals `crc`.
// The body is the one the connection kept, or the temporary file it was written to as it
// arrived, which then becomes `file` or is removed. Status: 0 created, 1 polling, 2 file
// written, 3 CRC mismatch.
class timerClass : public std::enable_shared_from_this<timerClass> {
 public:
  static constexpr double kIntervalMs = 500.0;

  timerClass() = default;
  ~timerClass();
  timerClass(const timerClass&) = delete;
  timerClass& operator=(const timerClass&) = delete;

  void init(std::shared_ptr<WebConnection_SV> web, const std::string& file, const std::string& crc);
  // Schedules the repeating poll on the main run loop; the poller keeps itself alive while it
  // polls.
  void start();
  void updateTime();
  // Stops polling now (the stream that started it is going); nothing is written afterwards and
  // a temporary file is removed.
  void cancel();
  void parsePacksFile(const std::string& body);

  const std::shared_ptr<WebConnection_SV>& web() const { return web_; }
  void setWeb(std::shared_ptr<WebConnection_SV> web) { web_ = std::move(web); }
  const std::string& file() const { return file_; }
  void setFile(const std::string& file) { file_ = file; }
  const std::string& crc() const { return crc_; }
  void setCrc(const std::string& crc) { crc_ = crc; }
  int status() const { return status_; }
  void setStatus(int status) { status_ = status; }
  // The length the body must have besides its CRC-32 (a pack list names both); without it only
  // the CRC-32 is checked. A body of another length counts as a mismatch (status 3).
  void setExpectedSize(uint64_t size) {
    expectedSize_ = size;
    sizeKnown_ = true;
  }
  // The temporary file the connection writes the body to; with it, that file is judged (its
  // CRC-32 and length) and renamed into place or removed.
  void setPartFile(std::shared_ptr<PackPartFile> part) { part_ = std::move(part); }

 private:
  void stop();

  std::shared_ptr<WebConnection_SV> web_;
  std::string file_;
  std::string crc_;
  int status_ = 0;
  uint64_t expectedSize_ = 0;
  bool sizeKnown_ = false;
  std::shared_ptr<PackPartFile> part_;
  host::RunLoop* loop_ = nullptr;
  host::RunLoop::TimerId timer_ = 0;
  std::shared_ptr<timerClass> self_;  // set while the timer runs
};

class WebStream {
 public:
  // The limit of a fetch of a small file: as an idle time-out and as an overall deadline.
  static constexpr double kSyncTimeoutSeconds = 5.0;
  // The limit of a synchronous fetch whose caller names none.
  static constexpr uint64_t kDefaultSyncMaxBytes = 64 * 1024;
  // A pack download's overall deadline: kPackDeadlineBaseSeconds to connect and get the head,
  // then the file's size at kPackMinBytesPerSecond (a poor mobile link), never more than
  // kPackDeadlineCeilingSeconds.
  static constexpr double kPackDeadlineBaseSeconds = 30.0;
  static constexpr double kPackMinBytesPerSecond = 16.0 * 1024;
  static constexpr double kPackDeadlineCeilingSeconds = 900.0;
  static double PackDeadlineSeconds(uint64_t bytes);

  // The addresses the shell's downloads may reach, on the first URL and every redirect: the
  // configured host and the further pack hosts of the settings, over https unless the settings
  // call the host local.
  static host::net::UrlRule ServerRule();

  // For synchronous use: no file, no URL, no CRC.
  WebStream();
  // A download of url into Documents/fileName, checked against the CRC-32 text; with a null
  // argument or no Documents folder the fields stay empty.
  WebStream(const char* fileName, const char* url, const char* crc);
  // Stops the poller and the stream's own fetch; a transfer the stream no longer waits for is
  // stopped and writes nothing, and its temporary file is removed.
  ~WebStream();
  WebStream(const WebStream&) = delete;
  WebStream& operator=(const WebStream&) = delete;

  // One synchronous GET that ignores cached data, with a 5 s time-out, within ServerRule() and
  // taking at most maxBytes of body. Returns a new array of the body and a terminating zero, and
  // the body's length in `length`; anything but a 2xx answer, a body past the limit or an address
  // outside the rule gives an empty body (length 0, a one-byte array). The caller deletes it
  // with delete[].
  static uint8_t* downloadFileWithTimeout(const char* url, int& length,
                                          uint64_t maxBytes = kDefaultSyncMaxBytes);
  // The same fetch across frames, on the main run loop: starts it and returns at once (false when
  // this stream already fetched). The 5 s are its idle time-out and its overall deadline, so a
  // server that trickles the file ends it too.
  bool startFetch(const char* url, uint64_t maxBytes = kDefaultSyncMaxBytes);
  // True once the fetch has its answer, failed or passed its deadline.
  bool isFetchDone() const { return fetchDone_; }
  // The body of the finished fetch as downloadFileWithTimeout gives it (the caller deletes it
  // with delete[]); an empty body before it finished.
  uint8_t* takeFetchedBody(int& length);

  // Starts the asynchronous download and its poller, once: 1 when started now, 0 when a poller
  // already exists.
  int downloadFileCA();
  // The poller's status; 0 without one.
  int getConnectionStatus() const;
  // The error of the shared connection of the latest asynchronous download; -1 without one.
  static int GetError();
  // True when a shared connection exists and it is idle.
  static bool IsDownloadDone();
  // Whether the target is on disk as a regular file (a folder or a FIFO in its place is not).
  bool IsFileOnDisk() const;
  // Bytes received by the shared connection of the latest asynchronous download.
  static uint64_t getDownloadedSize();

  const std::string& path() const { return path_; }
  const std::string& url() const { return url_; }
  const std::string& crc() const { return crc_; }
  // The length the file must have (checked with the CRC-32 before it is written), also the most
  // the transfer takes (never more than ThemePacks::kMaxPackFileBytes, also without it): a server that sends
  // more is cut off at the first byte past it. The transfer's deadline follows from it. Set
  // before downloadFileCA.
  void setExpectedSize(uint64_t size) {
    expectedSize_ = size;
    sizeKnown_ = true;
  }

  // Stops the transfer of the shared connection, if one runs (the player gave the download up).
  static void AbortDownload();
  // Forgets the shared connection (tests start from nothing).
  static void ResetSharedConnectionForTesting();
  // Replaces the 5 s time-out of the synchronous fetch (0 restores it), so tests of the
  // time-out need not wait 5 s.
  static void SetSyncTimeoutForTesting(double seconds);

 private:
  std::string path_;
  std::string url_;
  std::string crc_;
  uint64_t expectedSize_ = 0;
  bool sizeKnown_ = false;
  std::shared_ptr<timerClass> poller_;
  // The fetch across frames.
  std::unique_ptr<host::net::HttpClient> fetchClient_;
  std::shared_ptr<host::net::HttpTask> fetchTask_;
  bool fetchDone_ = false;
  host::Bytes fetched_;
};
