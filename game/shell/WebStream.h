// WebStream: the game shell's downloads. A synchronous fetch with a 5 s time-out (setup.txt,
// fcrc.txt, theme.txt) and the start of one asynchronous download of a file into Documents
// (the theme packs), watched by the poller timerClass, which checks the CRC-32 and writes the
// file. Also the game's own CRC_Calc32. Main thread only. Stands on WebConnection_SV,
// host/net, host/core's RunLoop and AtomicFile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/core/RunLoop.h"
#include "host/net/UrlRule.h"

class WebConnection_SV;

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial and final value all ones),
// a byte at a time through a 256-entry table. A count of 0 gives 0.
uint32_t CRC_Calc32(const uint8_t* bytes, size_t count);

// The poller of one asynchronous transfer: every 0.5 s it looks at the connection; once the
// transfer is over it writes the body to `file` when its CRC-32 (as "%u" text) equals `crc`.
// Status: 0 created, 1 polling, 2 file written, 3 CRC mismatch.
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
  // Stops polling now (the stream that started it is going); nothing is written afterwards.
  void cancel() { stop(); }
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

 private:
  void stop();

  std::shared_ptr<WebConnection_SV> web_;
  std::string file_;
  std::string crc_;
  int status_ = 0;
  uint64_t expectedSize_ = 0;
  bool sizeKnown_ = false;
  host::RunLoop* loop_ = nullptr;
  host::RunLoop::TimerId timer_ = 0;
  std::shared_ptr<timerClass> self_;  // set while the timer runs
};

class WebStream {
 public:
  static constexpr double kSyncTimeoutSeconds = 5.0;
  // The limit of a synchronous fetch whose caller names none.
  static constexpr uint64_t kDefaultSyncMaxBytes = 64 * 1024;

  // The addresses the shell's downloads may reach, on the first URL and every redirect: the
  // configured host and the further pack hosts of the settings, over https unless the settings
  // call the host local.
  static host::net::UrlRule ServerRule();

  // For synchronous use: no file, no URL, no CRC.
  WebStream() = default;
  // A download of url into Documents/fileName, checked against the CRC-32 text; with a null
  // argument or no Documents folder the fields stay empty.
  WebStream(const char* fileName, const char* url, const char* crc);
  // Stops the poller: a transfer the stream no longer waits for writes nothing.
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

  // Starts the asynchronous download and its poller, once: 1 when started now, 0 when a poller
  // already exists.
  int downloadFileCA();
  // The poller's status; 0 without one.
  int getConnectionStatus() const;
  // The error of the shared connection of the latest asynchronous download; -1 without one.
  static int GetError();
  // True when a shared connection exists and it is idle.
  static bool IsDownloadDone();
  bool IsFileOnDisk() const;
  // Bytes received by the shared connection of the latest asynchronous download.
  static uint64_t getDownloadedSize();

  const std::string& path() const { return path_; }
  const std::string& url() const { return url_; }
  const std::string& crc() const { return crc_; }
  // The length the file must have (checked with the CRC-32 before it is written), also the most
  // the transfer takes: a server that sends more is cut off at the first byte past it. Set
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
};
