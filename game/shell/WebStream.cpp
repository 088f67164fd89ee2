/*
 * Fetches small server files into memory and streams a pack into a temporary file that takes its
 * target's place only after it has been checked. In downloadFileCA the connection's body sink
 * feeds PackPartFile::Append, which keeps a running CRC-32 and length; once the connection is
 * idle, timerClass::updateTime compares both and commits or discards. The synchronous and the
 * cross-frame fetch share FetchRequest, FetchedBody and Terminated, so an error or a non-2xx
 * status comes out as an empty body. g_webFile is shared by the streams: the static queries
 * describe the latest download, whichever stream started it.
 */
#include "game/shell/WebStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/gameplay/Rms.h"
#include "game/gameplay/ThemePacks.h"
#include "game/shell/Downloading.h"
#include "game/shell/WebConnection_SV.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/Settings.h"
#include "host/net/HttpClient.h"

namespace {

constexpr const char* kTag = "web";

// The connection of the most recent asynchronous download; one runs at a time.
std::shared_ptr<WebConnection_SV> g_webFile;
// 0 means no override: FetchLimitSeconds then gives WebStream::kSyncTimeoutSeconds.
double g_syncTimeoutSeconds = 0;

// Entry i is what eight shifts make of the byte i, with the polynomial xored in whenever a 1 bit
// falls out. For i = 128 the first seven shifts only bring the bit down to 1, and the eighth gives
// 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> sCRC32Table = MakeCrcTable();

double FetchLimitSeconds() {
  return g_syncTimeoutSeconds > 0 ? g_syncTimeoutSeconds : WebStream::kSyncTimeoutSeconds;
}

// The GET of a small file of the server: no cached data, the shell's address rule, the limit.
host::net::HttpRequest FetchRequest(const char* url, uint64_t maxBytes) {
  host::net::HttpRequest request(url);
  request.timeoutSeconds = FetchLimitSeconds();
  request.deadlineSeconds = FetchLimitSeconds();
  request.cachePolicy = host::net::CachePolicy::kReloadIgnoringLocalCacheData;
  request.maxBodyBytes = maxBytes;
  request.urlRule = WebStream::ServerRule();
  return request;
}

// What a fetch yields: the body of a 2xx answer, else nothing (logged).
host::Bytes FetchedBody(const std::string& url, const host::ErrorPtr& error, int status, host::Bytes body) {
  // Tested before the general error, so that a fetch cut short by the program's end is logged as
  // information and not as a warning.
  if (error && error->domain() == host::net::kHttpErrorDomain &&
      error->code() == host::net::kHttpErrorProgramEnding) {
    host::Log::Infof(kTag, "%s: the fetch was abandoned: the program is ending",
                     host::net::OriginOf(url).c_str());
    return {};
  }
  if (error) {
    host::Log::Warningf(kTag, "%s: %s", host::net::OriginOf(url).c_str(),
                        error->localizedDescription().c_str());
    return {};
  }
  // The text of an error page must not pass for the file: a 404 with a body gives nothing, and so
  // does a 304.
  if (status < 200 || status >= 300) {
    host::Log::Infof(kTag, "%s answered %d", host::net::OriginOf(url).c_str(), status);
    return {};
  }
  return body;
}

// The body as a new array with a terminating zero, and its length.
uint8_t* Terminated(host::Bytes body, int& length) {
  // Keeps size + 1 within an int, so neither the allocation nor length can overflow. An emptied
  // body still gets its one-byte array, so the caller has something to delete[].
  if (body.size() > static_cast<size_t>(INT32_MAX - 1)) body.clear();
  auto* out = new uint8_t[body.size() + 1];
  std::copy(body.begin(), body.end(), out);
  out[body.size()] = 0;
  length = static_cast<int>(body.size());
  return out;
}

}  // namespace

// The inversion on entry undoes the one made on the previous exit, which is what lets calls be
// chained: updating with A and then with B gives the CRC-32 of A followed by B. Starting from 0,
// the first inversion supplies the all-ones initial value. As a check, the nine digits "123456789"
// give 0xCBF43926.
uint32_t CRC_Update32(uint32_t crc, const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return crc;
  crc ^= 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) crc = sCRC32Table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

uint32_t CRC_Calc32(const uint8_t* bytes, size_t count) {
  return CRC_Update32(0, bytes, count);
}

// --- PackPartFile -----------------------------------------------------------------------------

PackPartFile::PackPartFile(std::string target, mode_t mode) : target_(std::move(target)), mode_(mode) {}

PackPartFile::~PackPartFile() {
  Discard();
}

// Can be called again: an earlier temporary file is dropped first. writer_ is set only once the
// new file exists, so a non-null writer_ means "open" to the other methods. The sums are reset
// here and not in Discard or Commit, so crc() and size() can still be read after the file is
// closed.
bool PackPartFile::Open() {
  Discard();
  // The host's one writer of a file named into place whole: a hidden temporary beside the target,
  // and a target held this run (it could not be read) is refused.
  auto writer = std::make_unique<host::AtomicWriter>(target_, mode_);
  if (writer->error()) {
    host::Log::Warningf(kTag, "no temporary file for %s: %s", target_.c_str(),
                        writer->error()->description().c_str());
    return false;
  }
  writer_ = std::move(writer);
  crc_ = 0;
  size_ = 0;
  return true;
}

bool PackPartFile::Append(const uint8_t* data, size_t size) {
  if (!writer_) return false;
  // The sums move on before the write is known to have worked. That cannot let a short file
  // through: a failed write discards the writer, and Commit then returns EBADF even if the CRC-32
  // and the length match.
  crc_ = CRC_Update32(crc_, data, size);
  size_ += size;
  if (host::ErrorPtr error = writer_->Write(data, size)) {
    host::Log::Warningf(kTag, "cannot write the temporary file of %s: %s", target_.c_str(),
                        error->description().c_str());
    Discard();
    return false;
  }
  return true;
}

host::ErrorPtr PackPartFile::Commit() {
  if (!writer_) return host::MakePosixError(EBADF, "no temporary file for " + target_);
  host::ErrorPtr error = writer_->Commit();
  // Dropped whether the commit worked or not, so a second Commit gets EBADF and a later Discard
  // has nothing to remove.
  writer_.reset();
  return error;
}

void PackPartFile::Discard() {
  writer_.reset();
}

const std::string& PackPartFile::tempPath() const {
  static const std::string kNone;
  return writer_ ? writer_->temporary() : kNone;
}

// --- timerClass -------------------------------------------------------------------------------

timerClass::~timerClass() {
  if (loop_ != nullptr && timer_ != 0) loop_->CancelTimer(timer_);
}

// Leaves the part file and the expected size as they are; downloadFileCA sets those separately,
// before start().
void timerClass::init(std::shared_ptr<WebConnection_SV> web, const std::string& file,
                      const std::string& crc) {
  web_ = std::move(web);
  file_ = file;
  crc_ = crc;
  status_ = 0;
}

void timerClass::start() {
  stop();
  loop_ = &host::RunLoop::Main();
  // The poller owns itself from here until stop(), while the timer's callback holds only a weak
  // reference. Clearing self_ is therefore enough to let the object go. shared_from_this() needs
  // the poller to be held by a shared_ptr already.
  self_ = shared_from_this();
  std::weak_ptr<timerClass> weak = self_;
  timer_ = loop_->AddRepeatingTimer(kIntervalMs, [weak] {
    if (auto self = weak.lock()) self->updateTime();
  });
  status_ = 1;
}

// The part file is discarded first because stop() may release the last reference to this object,
// after which no member may be touched. status_ keeps its value.
void timerClass::cancel() {
  if (part_) part_->Discard();
  stop();
}

void timerClass::stop() {
  if (loop_ != nullptr && timer_ != 0) loop_->CancelTimer(timer_);
  timer_ = 0;
  loop_ = nullptr;
  // Released last: this may be the final reference.
  std::shared_ptr<timerClass> keep = std::move(self_);
}

void timerClass::updateTime() {
  // A status other than 0 means the transfer is still running; the next tick looks again.
  if (!web_ || web_->getStatus() != 0) return;
  // stop() gives up self_, and the rest of this method still uses the members. Stopping before the
  // body is judged also means that it is judged once.
  std::shared_ptr<timerClass> keep = shared_from_this();
  stop();
  host::Log::Infof(kTag, "recieved response");
  host::Log::Infof(kTag, "web=%p", static_cast<void*>(web_.get()));
  host::Log::Infof(kTag, "%d", web_->getError());
  if (auto headers = web_->getResponseHeaders()) {
    for (const auto& [name, value] : headers->entries())
      host::Log::Infof(kTag, "%s: %s", name.c_str(), value.c_str());
  }
  // The body of a pack is binary and large: its size says what the log needs.
  host::Log::Infof(kTag, "body of %llu bytes", static_cast<unsigned long long>(web_->getDownloadedSize()));
  host::Log::Infof(kTag, "%s", file_.c_str());
  // -1 stands for no error. After a failed transfer status_ stays at 1, not 3, and the error is to
  // be read from the connection, as WebStream::GetError does for the shared one.
  if (file_.empty() || web_->getError() != -1) {
    if (part_) part_->Discard();
    return;
  }
  uint32_t crc = 0;
  uint64_t size = 0;
  const host::Bytes* data = web_->getResponseData();
  // With a part file the sums were kept as the bytes arrived, so nothing is read back from disk.
  // Without one they come from the body in memory, and a missing body counts as length 0 with
  // CRC-32 0.
  if (part_) {
    crc = part_->crc();
    size = part_->size();
  } else if (data != nullptr) {
    crc = CRC_Calc32(data->data(), data->size());
    size = data->size();
  }
  char text[16];
  // The comparison is of decimal text, so the expected value must be written the same way:
  // 0xCBF43926 matches only "3421780262", not its hex form or one with leading zeros. The longest
  // value has ten digits, which fits the buffer.
  std::snprintf(text, sizeof text, "%u", crc);
  const bool sizeMatches = !sizeKnown_ || size == expectedSize_;
  if (!sizeMatches)
    host::Log::Warningf(kTag, "%s: %llu bytes received, not the %llu listed", file_.c_str(),
                        static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(expectedSize_));
  host::ErrorPtr error;
  if (crc_ == text && sizeMatches) {
    if (part_) {
      error = part_->Commit();
    } else {
      error = host::WriteFileAtomically(file_, data != nullptr ? *data : host::Bytes(), 0644);
    }
    if (error)
      host::Log::Warningf(kTag, "%s not written: %s", file_.c_str(), error->localizedDescription().c_str());
    // 3 therefore also covers a body that matched but could not be written or renamed into place.
    status_ = error ? 3 : 2;
  } else {
    status_ = 3;
  }
  // Has an effect only after a mismatch, since Commit has already let go of the writer.
  if (part_) part_->Discard();
  host::Log::Infof(kTag, "rezzzzz");
}

void timerClass::parsePacksFile(const std::string& body) {
  host::Log::Infof(kTag, "%s", body.c_str());
}

// --- WebStream --------------------------------------------------------------------------------

WebStream::WebStream() = default;

WebStream::WebStream(const char* fileName, const char* url, const char* crc) {
  // A stream left with an empty path_ can still be used: downloadFileCA ends with status 3 and
  // sends nothing, and IsFileOnDisk answers false.
  if (fileName == nullptr || url == nullptr || crc == nullptr) return;
  const std::string documents = host::Paths::Current().documents();
  if (documents.empty()) return;
  path_ = documents + "/" + fileName;
  url_ = url;
  crc_ = crc;
}

WebStream::~WebStream() {
  // The fetch's client cancels its exchange silently as it goes.
  fetchClient_.reset();
  if (!poller_) return;
  // A transfer nobody waits for any more stops now; its temporary file goes with the poller's.
  if (g_webFile && g_webFile == poller_->web() && g_webFile->getStatus() != 0) g_webFile->abort();
  // Needed even though poller_ is about to be released: a running poller holds itself through
  // self_ and would otherwise outlive the stream and write the file.
  poller_->cancel();
}

host::net::UrlRule WebStream::ServerRule() {
  const host::Settings& settings = host::Settings::Current();
  std::vector<std::string> hosts =
      host::net::UrlRule::SplitList(settings.Get(Downloading::kPackHostsSetting));
  hosts.insert(hosts.begin(), settings.Get(WebLoadSettings::kHostSetting));
  return host::net::UrlRule::Hosts(std::move(hosts), settings.GetBool(Downloading::kLocalHostSetting, false));
}

// A pack of 1 MiB gets 30 + 1048576 / 16384 = 94 s. The ceiling of 900 s takes over above 870 *
// 16384 = 14254080 bytes.
double WebStream::PackDeadlineSeconds(uint64_t bytes) {
  return std::min(kPackDeadlineBaseSeconds + static_cast<double>(bytes) / kPackMinBytesPerSecond,
                  kPackDeadlineCeilingSeconds);
}

uint8_t* WebStream::downloadFileWithTimeout(const char* url, int& length, uint64_t maxBytes) {
  length = 0;
  host::Bytes body;
  if (url != nullptr && *url != '\0') {
    host::net::HttpResult result = host::net::HttpClient::SendSynchronous(FetchRequest(url, maxBytes));
    body = FetchedBody(url, result.error, result.response.status, std::move(result.body));
  }
  return Terminated(std::move(body), length);
}

bool WebStream::startFetch(const char* url, uint64_t maxBytes) {
  // One fetch for each stream: the first call sets either fetchClient_ or fetchDone_, and neither
  // is cleared before the destructor.
  if (fetchClient_ || fetchDone_) return false;
  if (url == nullptr || *url == '\0') {
    // No address counts as a finished fetch with an empty body, so a caller waiting on
    // isFetchDone() does not wait for ever.
    fetchDone_ = true;
    return true;
  }
  fetchClient_ = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
  const std::string address = url;
  // The callback uses the bare this pointer. It relies on the destructor resetting fetchClient_
  // before the other members go.
  fetchTask_ =
      fetchClient_->Start(FetchRequest(url, maxBytes),
                          [this, address](const host::ErrorPtr& error,
                                          const host::net::HttpResponse& response, const host::Bytes& body) {
                            fetched_ = FetchedBody(address, error, response.status, body);
                            fetchDone_ = true;
                          });
  return true;
}

uint8_t* WebStream::takeFetchedBody(int& length) {
  length = 0;
  host::Bytes body;
  // The swap hands the body out once; a second call gets an empty one.
  if (fetchDone_) body.swap(fetched_);
  return Terminated(std::move(body), length);
}

int WebStream::downloadFileCA() {
  if (poller_) return 0;
  // An earlier stream's connection lives on in its own poller; only the static queries move over
  // to the new one.
  g_webFile = std::make_shared<WebConnection_SV>();
  g_webFile->setUrlRule(ServerRule());
  // A pack is never larger than its listed size, nor than any pack we make, whatever its list
  // says; its deadline follows from that size.
  const uint64_t limit =
      sizeKnown_ ? std::min(expectedSize_, ThemePacks::kMaxPackFileBytes) : ThemePacks::kMaxPackFileBytes;
  g_webFile->setMaxBodyBytes(limit);
  g_webFile->setDeadlineSeconds(PackDeadlineSeconds(limit));
  // The body goes to a temporary file as it arrives, checked on the way; nothing of it stays in
  // memory.
  auto part = std::make_shared<PackPartFile>(path_, 0644);
  const bool open = !path_.empty() && part->Open();
  poller_ = std::make_shared<timerClass>();
  poller_->init(g_webFile, path_, crc_);
  poller_->setPartFile(part);
  if (sizeKnown_) poller_->setExpectedSize(expectedSize_);
  if (!open) {
    // Nowhere to write: the download fails as a mismatch would, nothing sent.
    poller_->setStatus(3);
    return 1;
  }
  // The sink holds its own reference to the part file, so the file object lasts as long as the
  // connection may call it.
  g_webFile->setBodySink([part](const uint8_t* data, size_t size) { return part->Append(data, size); });
  g_webFile->sendRequest(url_);
  host::Log::Infof(kTag, "sent request");
  host::Log::Infof(kTag, "m_pFileName %s", path_.c_str());
  poller_->start();
  return 1;
}

int WebStream::getConnectionStatus() const {
  return poller_ ? poller_->status() : 0;
}

int WebStream::GetError() {
  return g_webFile ? g_webFile->getError() : -1;
}

// Idle includes a transfer that failed, and it does not mean the file is in place: the poller
// checks and renames it on a later tick.
bool WebStream::IsDownloadDone() {
  return g_webFile && g_webFile->getStatus() == 0;
}

bool WebStream::IsFileOnDisk() const {
  // Only a regular file is the pack: anything else in its place (a folder, a FIFO) is no download.
  struct stat info {};
  // Tells only that a file is there, perhaps from an earlier run; its contents are not checked.
  // stat follows links, so a link to a regular file counts.
  return !path_.empty() && stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

uint64_t WebStream::getDownloadedSize() {
  return g_webFile ? g_webFile->getDownloadedSize() : 0;
}

void WebStream::AbortDownload() {
  if (g_webFile) g_webFile->abort();
}

void WebStream::ResetSharedConnectionForTesting() {
  g_webFile.reset();
}

void WebStream::SetSyncTimeoutForTesting(double seconds) {
  g_syncTimeoutSeconds = seconds;
}
