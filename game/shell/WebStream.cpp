#include "game/shell/WebStream.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>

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
double g_syncTimeoutSeconds = 0;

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

}  // namespace

uint32_t CRC_Calc32(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) crc = sCRC32Table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// --- timerClass -------------------------------------------------------------------------------

timerClass::~timerClass() {
  if (loop_ != nullptr && timer_ != 0) loop_->CancelTimer(timer_);
}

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
  self_ = shared_from_this();
  std::weak_ptr<timerClass> weak = self_;
  timer_ = loop_->AddRepeatingTimer(kIntervalMs, [weak] {
    if (auto self = weak.lock()) self->updateTime();
  });
  status_ = 1;
}

void timerClass::stop() {
  if (loop_ != nullptr && timer_ != 0) loop_->CancelTimer(timer_);
  timer_ = 0;
  loop_ = nullptr;
  // Released last: this may be the final reference.
  std::shared_ptr<timerClass> keep = std::move(self_);
}

void timerClass::updateTime() {
  if (!web_ || web_->getStatus() != 0) return;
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
  if (file_.empty() || web_->getError() != -1) return;
  const host::Bytes* data = web_->getResponseData();
  const host::Bytes empty;
  const host::Bytes& body = data != nullptr ? *data : empty;
  char text[16];
  std::snprintf(text, sizeof text, "%u", CRC_Calc32(body.data(), body.size()));
  const bool sizeMatches = !sizeKnown_ || body.size() == expectedSize_;
  if (!sizeMatches)
    host::Log::Warningf(kTag, "%s: %zu bytes received, not the %llu listed", file_.c_str(), body.size(),
                        static_cast<unsigned long long>(expectedSize_));
  if (crc_ == text && sizeMatches) {
    if (host::ErrorPtr error = host::WriteFileAtomically(file_, body, 0644)) {
      host::Log::Warningf(kTag, "%s not written: %s", file_.c_str(), error->localizedDescription().c_str());
      status_ = 3;
    } else {
      status_ = 2;
    }
  } else {
    status_ = 3;
  }
  host::Log::Infof(kTag, "rezzzzz");
}

void timerClass::parsePacksFile(const std::string& body) {
  host::Log::Infof(kTag, "%s", body.c_str());
}

// --- WebStream --------------------------------------------------------------------------------

WebStream::WebStream(const char* fileName, const char* url, const char* crc) {
  if (fileName == nullptr || url == nullptr || crc == nullptr) return;
  const std::string documents = host::Paths::Current().documents();
  if (documents.empty()) return;
  path_ = documents + "/" + fileName;
  url_ = url;
  crc_ = crc;
}

WebStream::~WebStream() {
  if (poller_) poller_->cancel();
}

host::net::UrlRule WebStream::ServerRule() {
  const host::Settings& settings = host::Settings::Current();
  std::vector<std::string> hosts =
      host::net::UrlRule::SplitList(settings.Get(Downloading::kPackHostsSetting));
  hosts.insert(hosts.begin(), settings.Get(WebLoadSettings::kHostSetting));
  return host::net::UrlRule::Hosts(std::move(hosts), settings.GetBool(Downloading::kLocalHostSetting, false));
}

uint8_t* WebStream::downloadFileWithTimeout(const char* url, int& length, uint64_t maxBytes) {
  length = 0;
  host::Bytes body;
  if (url != nullptr && *url != '\0') {
    host::net::HttpRequest request(url);
    request.timeoutSeconds = g_syncTimeoutSeconds > 0 ? g_syncTimeoutSeconds : kSyncTimeoutSeconds;
    request.cachePolicy = host::net::CachePolicy::kReloadIgnoringLocalCacheData;
    request.maxBodyBytes = maxBytes;
    request.urlRule = ServerRule();
    host::net::HttpResult result = host::net::HttpClient::SendSynchronous(request);
    if (result.ok() && result.response.status >= 200 && result.response.status < 300) {
      body = std::move(result.body);
    } else if (result.ok()) {
      host::Log::Infof(kTag, "%s answered %d", host::net::OriginOf(url).c_str(), result.response.status);
    } else {
      host::Log::Warningf(kTag, "%s: %s", host::net::OriginOf(url).c_str(),
                          result.error->localizedDescription().c_str());
    }
  }
  if (body.size() > static_cast<size_t>(INT32_MAX - 1)) body.clear();
  auto* out = new uint8_t[body.size() + 1];
  std::copy(body.begin(), body.end(), out);
  out[body.size()] = 0;
  length = static_cast<int>(body.size());
  return out;
}

int WebStream::downloadFileCA() {
  if (poller_) return 0;
  g_webFile = std::make_shared<WebConnection_SV>();
  g_webFile->setUrlRule(ServerRule());
  // A pack is never larger than its listed size; a stream without a listed size takes the
  // connection's own limit.
  if (sizeKnown_) g_webFile->setMaxBodyBytes(expectedSize_);
  g_webFile->sendRequest(url_);
  host::Log::Infof(kTag, "sent request");
  host::Log::Infof(kTag, "m_pFileName %s", path_.c_str());
  poller_ = std::make_shared<timerClass>();
  poller_->init(g_webFile, path_, crc_);
  if (sizeKnown_) poller_->setExpectedSize(expectedSize_);
  poller_->start();
  return 1;
}

int WebStream::getConnectionStatus() const {
  return poller_ ? poller_->status() : 0;
}

int WebStream::GetError() {
  return g_webFile ? g_webFile->getError() : -1;
}

bool WebStream::IsDownloadDone() {
  return g_webFile && g_webFile->getStatus() == 0;
}

bool WebStream::IsFileOnDisk() const {
  struct stat info {};
  return !path_.empty() && stat(path_.c_str(), &info) == 0;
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
