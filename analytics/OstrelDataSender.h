// The report sender: every session report is first written to a block file of its own and
// entered in a persistent index, then posted to the report endpoint. A response deletes its
// block (server errors, 408 and 429 keep it); blocks not answered are posted again when a
// post completes, when the network comes back and at the next start. At most 9 posts run at
// once; when the last one ends, only the newest 50 blocks of the current key are kept. All
// bookkeeping runs on the agent's serial queue; posts start on the main run loop. An index that
// cannot be read now is never written over: no report is stored in that run (the sessions stay
// saved for the next). Stands on OstrelHttpAsyncTask, OstrelNetworkUtil, host::Archive,
// host::StoreFile and host::SerialQueue.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/OstrelHttpAsyncTask.h"
#include "analytics/OstrelProtocolData.h"
#include "host/core/Archive.h"
#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/core/SerialQueue.h"
#include "host/core/StoreFile.h"

class OstrelDataSenderBlockInfo {
 public:
  // The most a block holds, written or read: a report of every saved session and the current one,
  // two archives' worth. A report larger than this is not stored (its sessions stay saved, within
  // their own bounds).
  static constexpr size_t kMaxBlockBytes = 2 * host::Archive::kMaxFileBytes;

  // Writes the bytes to a new block file; nothing when the file cannot be written or the bytes
  // are more than kMaxBlockBytes.
  static std::optional<OstrelDataSenderBlockInfo> initWithData(const std::optional<host::Bytes>& data);
  // The block's bytes; nothing when its file is missing, no file of ours or cannot be read now
  // (left as it is, for a later run).
  std::optional<host::Bytes> data() const;
  bool setData(const host::Bytes& data);
  // Whether the file was there and is gone; one that could not be read this run is kept.
  bool deletePersistentData() const;
  std::string description() const;
  std::string path() const;

  host::Value Encode() const;
  // Nothing for an entry without a usable identifier.
  static std::optional<OstrelDataSenderBlockInfo> Decode(const host::Value& value);

  std::string identifier;
  uint32_t dataSize = 0;
  OstrelDate creationDate;
};

class OstrelDataSenderIndex {
 public:
  static constexpr const char* kFileName = "OstrelSenderIndex.info";
  static constexpr size_t kMaxBlocks = 50;

  // The index of the file: an empty one when the file is missing, damaged (set aside) or cannot
  // be read now (left as it is; readOutcome says so, and saveState never writes over it).
  static std::unique_ptr<OstrelDataSenderIndex> instantiatedIndex();
  static std::string filePath();
  bool saveState() const;
  // Appends the block and saves; false, with the index as it was, when the index cannot be saved
  // (the block would be lost to a later run).
  bool addBlockInfo(const OstrelDataSenderBlockInfo& block, const std::string& dataKey);
  void removeBlockInfoWithIdentifier(const std::string& identifier, const std::string& dataKey);
  void setupForCurrentDataKey(const std::string& dataKey);
  bool discardOutdatedBlocksForDataKey(const std::string& dataKey);
  std::vector<OstrelDataSenderBlockInfo> notSentBlocksForDataKey(const std::string& dataKey) const;

  host::Value Encode() const;
  static std::unique_ptr<OstrelDataSenderIndex> Decode(const host::Value& value);

  std::map<std::string, std::vector<OstrelDataSenderBlockInfo>> indexMap;
  host::ReadOutcome readOutcome = host::ReadOutcome::kMissing;
};

class OstrelDataSenderBase : public OstrelHttpAsyncTaskDelegate {
 public:
  static constexpr size_t kMaxRunningTasks = 9;

  explicit OstrelDataSenderBase(host::SerialQueue& queue);
  ~OstrelDataSenderBase() override;

  bool hasOngoingTasksWindow() const { return runningTasks_.size() < kMaxRunningTasks; }
  void registerNewTask(const std::shared_ptr<OstrelHttpAsyncTask>& task);
  void unregisterTask(const std::shared_ptr<OstrelHttpAsyncTask>& task, bool completedSuccessfully);
  void cancelTasks();
  void startBackgroundTaskTrackingIfNeeded();
  void stopBackgroundTasksTracking();
  void networkStatusChanged(const host::Notification& notification);
  virtual void retransmitNotSentBlocks() = 0;
  virtual void didCompleteAllTasks() = 0;

  // Posts running now; safe from any thread.
  size_t RunningCount() const { return runningCount_.load(); }
  host::SerialQueue& queue() const { return queue_; }

 protected:
  std::vector<std::shared_ptr<OstrelHttpAsyncTask>> runningTasks_;
  unsigned backgroundTask_ = 0;
  host::SerialQueue& queue_;
  host::NotificationCenter::ObserverToken observer_ = 0;
  std::atomic<size_t> runningCount_{0};
};

class OstrelDataSender : public OstrelDataSenderBase {
 public:
  static constexpr const char* kContentType = "application/octet-stream";
  static constexpr int32_t kTimeoutSeconds = 20;

  // The sender, created on first use on the agent's queue.
  static OstrelDataSender& instance();
  // The sender if it exists (for the exit wait), else null.
  static OstrelDataSender* existing();
  // The main run loop's lane of the posts (their transfers' events): the exit wait turns it alone,
  // so that what else the loop holds does not run at the end.
  static host::RunLoop::Lane PostsLane();
  // Cancels the posts and drops the sender (tests only; call from outside the queue).
  static void ResetForTesting();

  static std::string dataKey();

  explicit OstrelDataSender(host::SerialQueue& queue);
  void setup();
  // Stores the report as a block, then posts it when a post may start; true when stored.
  // `theEndsOwn`: the report of the session's end, made once the end is taken, whose post connects
  // while the program ends. No other does (the start's report, a stored block sent again): not
  // connected by the end, they wait for a later start.
  bool sendSessionsData(const host::Bytes& data, bool theEndsOwn = false);
  std::optional<std::string> storeData(const host::Bytes& data);
  void removeStoredDataWithIdentifier(const std::string& identifier);
  // Posts the block's bytes; `connectsWhileEnding`: the end's own report, whose exchange connects
  // once the program is ending (no other does).
  void sendData(const std::optional<host::Bytes>& data, const std::string& identifier,
                bool connectsWhileEnding = false);
  void retransmitNotSentBlocks() override;
  void didCompleteAllTasks() override;
  OstrelDataSenderIndex& dataIndex() { return *dataIndex_; }

  void requestSuccessful(OstrelHttpAsyncTask& task, const OstrelHTTPResponse& response) override;
  void requestDidFail(OstrelHttpAsyncTask& task, const OstrelHTTPResponse& response) override;
  void requestDidCancel(OstrelHttpAsyncTask& task, const OstrelHTTPResponse& response) override;

 private:
  std::unique_ptr<OstrelDataSenderIndex> dataIndex_;
};
