// The report sender: blocks, their index, the task window and retransmission.
#include "analytics/OstrelDataSender.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "analytics/OstrelImpl.h"
#include "analytics/OstrelNetworkUtil.h"
#include "analytics/OstrelSession.h"
#include "analytics/OstrelUtil.h"
#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Uuid.h"

namespace {

// Keeps each report on disk until the server has answered it, and posts it as often as that takes.
// sendSessionsData writes the bytes to a block file, lists the block in the saved index, then
// posts it if fewer than nine posts run. The task's tag carries the block identifier, so the
// delegate callbacks can find the block again: they hop to the serial queue, delete or keep the
// block, and unregister the task. Unregistering after a success fills the free places with stored
// blocks, and the last task to end trims the index. The running tasks and the index have no lock,
// so they must be touched on that queue.
constexpr const char* kTag = "Ostrel";

std::string BlockPath(const std::string& identifier) {
  return OstrelUtil::filePathDirectory() + "/" + identifier;
}

// Block names are UUID texts; anything else read from the index is not a block of ours.
bool IsBlockIdentifier(const std::string& identifier) {
  return host::crypto::Uuid::Parse(identifier).has_value();
}

// Statuses that say the server could not take the report now: the block is kept.
bool IsTransientStatus(int status) {
  // For example 503 and 429 keep the block, while 400 or 404 counts as an answer and lets it be
  // deleted, since the same bytes would be sent again.
  return status >= 500 || status == 408 || status == 429;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// OstrelDataSenderBlockInfo

std::optional<OstrelDataSenderBlockInfo> OstrelDataSenderBlockInfo::initWithData(
    const std::optional<host::Bytes>& data) {
  OstrelDataSenderBlockInfo block;
  block.identifier = OstrelUtil::generateCFUUID();
  if (block.identifier.empty()) return std::nullopt;
  // Without data the block is just a fresh identifier: no file is written, dataSize stays 0 and
  // creationDate stays unset.
  if (!data) return block;
  if (data->size() > kMaxBlockBytes) {
    OstrelUtil::DebugLog("Ostrel: a report of %zu bytes is more than a block holds", data->size());
    return std::nullopt;
  }
  // The write yields an error on failure, so a true condition here means that nothing usable was
  // stored.
  if (host::WriteFileAtomically(block.path(), *data)) return std::nullopt;
  OstrelUtil::addSkipBackupAttributeToItemAtURL(block.path());
  block.dataSize = static_cast<uint32_t>(data->size());
  block.creationDate = OstrelUtil::Now();
  return block;
}

std::string OstrelDataSenderBlockInfo::path() const {
  return BlockPath(identifier);
}

std::optional<host::Bytes> OstrelDataSenderBlockInfo::data() const {
  host::Bytes bytes;
  // The read limit equals the limit on writing, so a block that initWithData or setData accepted
  // is not refused here for its size.
  if (host::ReadStoreFile(path(), bytes, kMaxBlockBytes, kTag) != host::ReadOutcome::kRead)
    return std::nullopt;
  return bytes;
}

bool OstrelDataSenderBlockInfo::setData(const host::Bytes& data) {
  // An oversized report is turned down before the file is touched. Size and date change after a
  // successful write, so a failure leaves them describing the earlier bytes. Saving the index with
  // the new values is left to the caller.
  if (data.size() > kMaxBlockBytes || host::WriteFileAtomically(path(), data)) {
    OstrelUtil::DebugLog("Ostrel: Failed store block with id [%s]", identifier.c_str());
    return false;
  }
  dataSize = static_cast<uint32_t>(data.size());
  creationDate = OstrelUtil::Now();
  return true;
}

bool OstrelDataSenderBlockInfo::deletePersistentData() const {
  struct stat st;
  // lstat makes a missing file count as false, and it looks at the entry itself, so a link whose
  // target is gone still counts as present.
  return lstat(path().c_str(), &st) == 0 && host::RemoveFile(path()) == nullptr;
}

std::string OstrelDataSenderBlockInfo::description() const {
  return "Block [" + identifier + ", " +
         (creationDate ? host::Value::Date(*creationDate).description() : std::string("(null)")) + "]";
}

host::Value OstrelDataSenderBlockInfo::Encode() const {
  host::ValueDictionary d;
  // The path is not stored: path() rebuilds it from the current directory and the identifier, so
  // the index stays valid if that directory moves between runs.
  d.set("identifier", identifier);
  d.set("dataSize", static_cast<int64_t>(dataSize));
  if (creationDate) d.set("creationDate", host::Value::Date(*creationDate));
  return host::Value(std::move(d));
}

std::optional<OstrelDataSenderBlockInfo> OstrelDataSenderBlockInfo::Decode(const host::Value& v) {
  // The identifier becomes part of a path that is later read and deleted, so an entry such as
  // "../x" has to be refused here, before it can name a file outside the block directory.
  if (!v.isDictionary() || !v["identifier"].isString() || !IsBlockIdentifier(v["identifier"].asString()))
    return std::nullopt;
  OstrelDataSenderBlockInfo block;
  block.identifier = v["identifier"].asString();
  block.dataSize = static_cast<uint32_t>(v["dataSize"].intValue());
  if (v["creationDate"].isDate()) block.creationDate = v["creationDate"].asDate();
  return block;
}

// ---------------------------------------------------------------------------------------------
// OstrelDataSenderIndex

std::string OstrelDataSenderIndex::filePath() {
  return OstrelUtil::filePathDirectory() + "/" + kFileName;
}

std::unique_ptr<OstrelDataSenderIndex> OstrelDataSenderIndex::instantiatedIndex() {
  const std::string path = filePath();
  host::Value v;
  host::ReadOutcome read = host::Archive::ReadStoreArchive(path, v, kTag);
  if (read == host::ReadOutcome::kRead) {
    if (auto index = Decode(v)) {
      index->readOutcome = read;
      return index;
    }
    // The archive could be read but its root is not a dictionary, the one shape Decode refuses
    // outright. Marking the outcome kDamaged instead of kCannotReadNow lets saveState write a new
    // index at this path.
    host::SetAsideDamaged(path, "not an index of blocks", kTag);
    read = host::ReadOutcome::kDamaged;
  }
  auto index = std::make_unique<OstrelDataSenderIndex>();
  index->readOutcome = read;
  return index;
}

host::Value OstrelDataSenderIndex::Encode() const {
  host::ValueDictionary map;
  for (const auto& [key, blocks] : indexMap) {
    host::ValueArray list;
    for (const auto& b : blocks) list.push_back(b.Encode());
    map.set(key, list);
  }
  host::ValueDictionary root;
  root.set("index", map);
  return host::Value(std::move(root));
}

std::unique_ptr<OstrelDataSenderIndex> OstrelDataSenderIndex::Decode(const host::Value& v) {
  auto index = std::make_unique<OstrelDataSenderIndex>();
  if (!v.isDictionary()) return nullptr;
  for (const auto& [key, list] : v["index"].asDictionary()) {
    auto& blocks = index->indexMap[key];
    for (const auto& item : list.asArray()) {
      // A bad entry is dropped by itself, so the other blocks under the key remain listed and can
      // still be sent.
      if (auto block = OstrelDataSenderBlockInfo::Decode(item)) blocks.push_back(*block);
    }
  }
  return index;
}

bool OstrelDataSenderIndex::saveState() const {
  // The blocks of earlier runs are listed in a file that could not be read: it stays as it is.
  if (readOutcome == host::ReadOutcome::kCannotReadNow) return false;
  std::string path = filePath();
  // The whole index is written on each change, with the blocks of all keys, so the map must be in
  // its final state before this call.
  if (host::Archive::WriteToFile(path, Encode())) return false;
  OstrelUtil::addSkipBackupAttributeToItemAtURL(path);
  return true;
}

bool OstrelDataSenderIndex::addBlockInfo(const OstrelDataSenderBlockInfo& block, const std::string& dataKey) {
  if (dataKey.empty() || block.identifier.empty()) return false;
  auto& blocks = indexMap[dataKey];
  // New blocks go to the end, which keeps each list oldest first. discardOutdatedBlocksForDataKey
  // relies on that order when it cuts from the front.
  blocks.push_back(block);
  if (saveState()) return true;
  blocks.pop_back();
  // The lookup above creates an empty list for a new key, so undoing the append must also drop
  // that key to leave the map as it was.
  if (blocks.empty()) indexMap.erase(dataKey);
  return false;
}

void OstrelDataSenderIndex::removeBlockInfoWithIdentifier(const std::string& identifier,
                                                          const std::string& dataKey) {
  if (identifier.empty() || dataKey.empty()) return;
  auto found = indexMap.find(dataKey);
  if (found == indexMap.end()) return;
  auto& blocks = found->second;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    if (it->identifier == identifier) {
      // The file goes first, while the iterator is still valid. If the process stops before the
      // index is saved, the entry left behind finds no file, and retransmitNotSentBlocks passes
      // over it.
      it->deletePersistentData();
      blocks.erase(it);
      saveState();
      return;
    }
  }
}

void OstrelDataSenderIndex::setupForCurrentDataKey(const std::string& dataKey) {
  bool removed = false;
  for (auto it = indexMap.begin(); it != indexMap.end();) {
    if (it->first == dataKey) {
      ++it;
      continue;
    }
    // Blocks under another key were stored with a different API key or agent version. Their files
    // must be deleted before the entry is erased, because the entry is what names them.
    for (const auto& b : it->second) b.deletePersistentData();
    it = indexMap.erase(it);
    removed = true;
  }
  // A trim saves the index itself, so the explicit save is needed just when keys were removed and
  // nothing was trimmed. When no key was removed, neither step runs.
  if (removed && !discardOutdatedBlocksForDataKey(dataKey)) saveState();
}

bool OstrelDataSenderIndex::discardOutdatedBlocksForDataKey(const std::string& dataKey) {
  auto found = indexMap.find(dataKey);
  if (found == indexMap.end() || found->second.size() <= kMaxBlocks) return false;
  auto& blocks = found->second;
  // With 53 blocks this gives 3, so the entries at 0, 1 and 2, the oldest, lose their files and
  // then their places. The size check above keeps this unsigned subtraction from wrapping around.
  size_t remove = blocks.size() - kMaxBlocks;
  for (size_t i = 0; i < remove; ++i) blocks[i].deletePersistentData();
  blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(remove));
  saveState();
  return true;
}

std::vector<OstrelDataSenderBlockInfo> OstrelDataSenderIndex::notSentBlocksForDataKey(
    const std::string& dataKey) const {
  auto found = indexMap.find(dataKey);
  // The caller gets a copy, so changes to the index do not disturb a loop over the result.
  return found == indexMap.end() ? std::vector<OstrelDataSenderBlockInfo>() : found->second;
}

// ---------------------------------------------------------------------------------------------
// OstrelDataSenderBase

OstrelDataSenderBase::OstrelDataSenderBase(host::SerialQueue& queue) : queue_(queue) {
  observer_ = host::NotificationCenter::Default().AddObserver(
      OstrelNetworkUtil::kOstrelNetworkStatusChangedNotification, nullptr,
      [this](const host::Notification& n) { networkStatusChanged(n); });
}

OstrelDataSenderBase::~OstrelDataSenderBase() {
  // The observer goes first so that a network change does not ask for new posts while the running
  // ones are being cancelled.
  host::NotificationCenter::Default().RemoveObserver(observer_);
  cancelTasks();
}

void OstrelDataSenderBase::registerNewTask(const std::shared_ptr<OstrelHttpAsyncTask>& task) {
  if (!task) return;
  startBackgroundTaskTrackingIfNeeded();
  runningTasks_.push_back(task);
  // The atomic mirrors the list's size so that RunningCount can be read off the queue. Every
  // change to runningTasks_ has to be followed by an update of it.
  runningCount_ = runningTasks_.size();
}

void OstrelDataSenderBase::unregisterTask(const std::shared_ptr<OstrelHttpAsyncTask>& task,
                                          bool completedSuccessfully) {
  if (!task) return;
  for (auto it = runningTasks_.begin(); it != runningTasks_.end(); ++it) {
    if (it->get() == task.get()) {
      runningTasks_.erase(it);
      break;
    }
  }
  runningCount_ = runningTasks_.size();
  // Stored blocks are posted before the emptiness test. If the last running post succeeds and 12
  // blocks wait, nine of them start here, the list is not empty, and trimming and the end of the
  // background task are put off until those finish. A failed post skips this step, so a server
  // that is down is not asked again at once.
  if (completedSuccessfully) retransmitNotSentBlocks();
  if (runningTasks_.empty()) {
    didCompleteAllTasks();
    stopBackgroundTasksTracking();
  }
}

void OstrelDataSenderBase::cancelTasks() {
  // requestDidCancel hands its work to the queue, so cancelling does not erase from the list
  // during this loop. The blocks stay in the index and can be sent later.
  for (const auto& task : runningTasks_) task->cancelTask();
  runningTasks_.clear();
  runningCount_ = 0;
}

void OstrelDataSenderBase::startBackgroundTaskTrackingIfNeeded() {
  // One background task covers all the running posts: a further post finds backgroundTask_ set and
  // returns.
  if (!OstrelImpl::instance().isBackgroundSupported() ||
      backgroundTask_ != OstrelImpl::kInvalidBackgroundTask)
    return;
  OstrelUtil::DebugLog("Ostrel: start background task");
  backgroundTask_ = OstrelImpl::registerBackgoundTask();
}

void OstrelDataSenderBase::stopBackgroundTasksTracking() {
  if (!OstrelImpl::instance().isBackgroundSupported() ||
      backgroundTask_ == OstrelImpl::kInvalidBackgroundTask)
    return;
  OstrelUtil::DebugLog("Ostrel: stop background task");
  OstrelImpl::unregisterBackgoundTask(backgroundTask_);
  // Resetting the value lets the next batch of posts register a background task of its own.
  backgroundTask_ = OstrelImpl::kInvalidBackgroundTask;
}

void OstrelDataSenderBase::networkStatusChanged(const host::Notification&) {
  bool reachable = OstrelNetworkUtil::isNetworkReachable();
  OstrelUtil::DebugLog("OstrelSession: networkStatusChanged to %s reachable", reachable ? "" : "not");
  // The notification may arrive on another thread, so the work moves to the queue that owns the
  // task list and the index.
  if (reachable) queue_.Async([this] { retransmitNotSentBlocks(); });
}

// ---------------------------------------------------------------------------------------------
// OstrelDataSender

namespace {
std::mutex gSenderMu;
std::unique_ptr<OstrelDataSender>& SenderSlot() {
  // The slot is allocated once and not destroyed at exit, so static destruction does not take the
  // sender away from threads that still use it.
  static auto* slot = new std::unique_ptr<OstrelDataSender>();
  return *slot;
}
}  // namespace

OstrelDataSender& OstrelDataSender::instance() {
  std::lock_guard<std::mutex> lock(gSenderMu);
  if (!SenderSlot()) {
    SenderSlot() = std::make_unique<OstrelDataSender>(OstrelImpl::instance().queue());
    // setup runs with gSenderMu held, and that mutex is not recursive: code reached from setup
    // must not call instance() or existing().
    SenderSlot()->setup();
  }
  return *SenderSlot();
}

OstrelDataSender* OstrelDataSender::existing() {
  std::lock_guard<std::mutex> lock(gSenderMu);
  return SenderSlot().get();
}

void OstrelDataSender::ResetForTesting() {
  std::unique_ptr<OstrelDataSender> sender;
  {
    std::lock_guard<std::mutex> lock(gSenderMu);
    // The sender is taken out under the lock but drained outside it, since a queued job that asked
    // for the sender would otherwise wait on the mutex while Sync waits on the job.
    sender = std::move(SenderSlot());
  }
  if (sender) {
    // Whatever the sender queued runs before it goes.
    sender->queue().Sync([] {});
    sender.reset();
  }
}

std::string OstrelDataSender::dataKey() {
  // A new API key or agent version gives a new data key, and setup then deletes the blocks stored
  // under the old one.
  return "Data_" + std::to_string(OstrelSession::StringHash(OstrelImpl::instance().apiKey().value_or(""))) +
         "_" + std::to_string(OstrelProtocolData::kAgentVersion);
}

OstrelDataSender::OstrelDataSender(host::SerialQueue& queue)
    : OstrelDataSenderBase(queue), dataIndex_(OstrelDataSenderIndex::instantiatedIndex()) {}

void OstrelDataSender::setup() {
  // Clearing the other keys comes before the first retransmission, so the posts start from an
  // index already reduced to the current key.
  dataIndex_->setupForCurrentDataKey(dataKey());
  retransmitNotSentBlocks();
}

bool OstrelDataSender::sendSessionsData(const host::Bytes& data, bool theEndsOwn) {
  bool stored = false;
  OstrelUtil::Guard([&] {
    auto identifier = storeData(data);
    if (!identifier) return;
    // Set before posting, so trouble in sendData does not make a stored report look lost to the
    // caller.
    stored = true;
    // A full window is not a failure: the block is listed and goes out when a later trigger
    // retransmits.
    if (hasOngoingTasksWindow()) sendData(data, *identifier, theEndsOwn);
  });
  return stored;
}

std::optional<std::string> OstrelDataSender::storeData(const host::Bytes& data) {
  std::string key = dataKey();
  if (key.empty()) return std::nullopt;
  // The file is written before the index names it, so a saved index does not list a block whose
  // bytes have yet to reach the disk.
  auto block = OstrelDataSenderBlockInfo::initWithData(data);
  if (!block) return std::nullopt;
  // A block that no saved index lists would never be sent nor removed by a later run.
  if (!dataIndex_->addBlockInfo(*block, key)) {
    OstrelUtil::DebugLog("Ostrel: Failed store block with id [%s]", block->identifier.c_str());
    block->deletePersistentData();
    return std::nullopt;
  }
  return block->identifier;
}

void OstrelDataSender::removeStoredDataWithIdentifier(const std::string& identifier) {
  dataIndex_->removeBlockInfoWithIdentifier(identifier, dataKey());
}

void OstrelDataSender::sendData(const std::optional<host::Bytes>& data, const std::string& identifier,
                                bool connectsWhileEnding) {
  if (!data) return;
  std::string url = OstrelNetworkUtil::serverURL();
  // Without a report endpoint the block stays stored.
  if (url.empty()) return;
  host::ValueDictionary headers;
  headers.set("content-type", kContentType);
  auto task = OstrelHttpAsyncTask::sendMethod("POST", url, *data, headers, kTimeoutSeconds, this, false);
  // The tag links the post to its block: requestSuccessful deletes by it, and
  // retransmitNotSentBlocks uses it to skip blocks already on their way.
  task->setTag(identifier);
  // The end waits a while for its own report (the session's end): it connects while the program
  // ends, where no other exchange does.
  task->setConnectsWhileEnding(connectsWhileEnding);
  // Registering comes before the start is posted, so the task counts against the window and shows
  // as running even while it waits for the main loop.
  registerNewTask(task);
  host::RunLoop& loop = host::RunLoop::Main();
  // The scope must still be alive at the Post below, so that the start lands in the lane the exit
  // wait turns. The lambda's copy of the pointer keeps the task alive until then.
  host::RunLoop::LaneScope lane(PostsLane());
  loop.Post([task, &loop] { task->startInRunLoop(loop); });
}

host::RunLoop::Lane OstrelDataSender::PostsLane() {
  static const host::RunLoop::Lane lane = host::RunLoop::NewLane();
  return lane;
}

void OstrelDataSender::retransmitNotSentBlocks() {
  if (!hasOngoingTasksWindow() || OstrelNetworkUtil::serverURL().empty()) return;
  std::vector<std::string> tags;
  for (const auto& task : runningTasks_) tags.push_back(task->tag());
  for (const auto& block : dataIndex_->notSentBlocksForDataKey(dataKey())) {
    if (std::find(tags.begin(), tags.end(), block.identifier) != tags.end()) continue;
    // Checked again for each block because sendData fills the window: with 7 posts running and 5
    // blocks waiting, two start and the loop stops at nine.
    if (!hasOngoingTasksWindow()) break;
    OstrelUtil::Guard([&] {
      auto bytes = block.data();
      // Thrown inside this block's own Guard call, so an unreadable file skips its post without
      // ending the loop over the others.
      if (!bytes)
        throw OstrelFailure{"OstrelBlockMissing", "block " + block.identifier + " cannot be read", {}};
      sendData(bytes, block.identifier, false);
    });
  }
}

void OstrelDataSender::didCompleteAllTasks() {
  // Trimming waits until no post is running, so it does not delete a block that is still being
  // sent.
  dataIndex_->discardOutdatedBlocksForDataKey(dataKey());
}

void OstrelDataSender::requestSuccessful(OstrelHttpAsyncTask& task, const OstrelHTTPResponse& response) {
  // The shared pointer keeps the task, and with it the tag, alive until the queued work has run.
  // The task must therefore be owned by a shared_ptr.
  auto held = task.shared_from_this();
  queue_.Async([this, held, response] {
    int status = response.statusCode();
    if (OstrelUtil::isDebugLogEnabled()) {
      response.saveToDisk();
      OstrelUtil::DebugLog("OstrelSession: async http response code: %d, id [%s]", status,
                           held->tag().c_str());
      if (!response.isSuccess()) OstrelUtil::DebugLog("OstrelSession: Could not connect to server.");
    }
    if (IsTransientStatus(status)) {
      // The server could not take it now: kept for the next trigger.
      unregisterTask(held, false);
      return;
    }
    // The block must leave the index before the task is unregistered. In the other order, the
    // retransmission inside unregisterTask would find it listed with no running task and post it a
    // second time.
    removeStoredDataWithIdentifier(held->tag());
    unregisterTask(held, true);
  });
}

void OstrelDataSender::requestDidFail(OstrelHttpAsyncTask& task, const OstrelHTTPResponse&) {
  auto held = task.shared_from_this();
  queue_.Async([this, held] {
    OstrelUtil::DebugLog("OstrelSession: Could not connect to server.");
    // The block is kept and not retried right away. It waits for another post to succeed, for the
    // network to return or for the next start.
    unregisterTask(held, false);
  });
}

void OstrelDataSender::requestDidCancel(OstrelHttpAsyncTask& task, const OstrelHTTPResponse&) {
  auto held = task.shared_from_this();
  queue_.Async([this, held] { unregisterTask(held, false); });
}
