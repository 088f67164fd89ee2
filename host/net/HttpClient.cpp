#include "host/net/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "host/net/CurlApi.h"
#include "host/net/HttpHeadParser.h"
#include "host/net/UrlCache.h"

namespace host::net {

namespace {

constexpr const char* kTag = "net";

// The most bytes of response head (status line and fields of every interim and final head of
// one hop) a transfer takes: far above any real server's, and a server that never ends its
// head is cut off here.
constexpr uint64_t kMaxHeadBytes = 64 * 1024;

// The trust store addition. The extra file's PEM text is handed to curl as a blob, which
// replaces the system bundle file; the system's authorities stay trusted through their hashed
// directory, where the TLS library looks up only the issuer a handshake needs. Parsing the
// whole bundle instead costs the main thread a few milliseconds per connection (far more
// under the sanitizers), long enough for a server to give up on a handshake when a dozen
// connections start at once. Only without such a directory is the bundle's text put in
// front of the extra file's.
struct ExtraTrust {
  std::string path;
  std::shared_ptr<const std::string> pem;
  std::string systemDirectory;  // empty: pem holds the system bundle too
};
std::mutex gTrustMutex;
ExtraTrust gTrust;

// The system's trust without an extra file. Where the system keeps its authorities in a hashed
// directory (the one libcurl was built to use, holding its hash-named links), only that directory
// is named: the TLS library then reads the one issuer a handshake needs, when it needs it, and a
// connection's set-up parses nothing. Otherwise the bundle file alone is named, so that libcurl
// keeps what it parsed for every later connection of the transfer set instead of parsing it again
// for each (it keeps nothing while a directory is named beside the file).
struct SystemTrust {
  std::string directory;  // empty: the bundle file, kept once parsed
};

bool HoldsHashedLinks(const std::string& directory) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "<8 hex digits>.<n>": the links the TLS library looks an issuer up by.
    if (name.size() >= 10 && name[8] == '.' && std::all_of(name.begin(), name.begin() + 8, [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        }))
      return true;
  }
  return false;
}

const SystemTrust& TheSystemTrust() {
  static const SystemTrust trust = [] {
    SystemTrust found;
    const curl_version_info_data* info = Curl().ok() ? Curl().version_info(CURLVERSION_NOW) : nullptr;
    if (info != nullptr && info->capath != nullptr && HoldsHashedLinks(info->capath))
      found.directory = info->capath;
    return found;
  }();
  return trust;
}

ErrorPtr ProgramEndingError(const std::string& url) {
  return MakeHttpError(kHttpErrorProgramEnding, "given up: the program is ending", url);
}

ExtraTrust CurrentExtraTrust() {
  std::lock_guard<std::mutex> lock(gTrustMutex);
  return gTrust;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  out = text.str();
  return true;
}

std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Parses an absolute URL; returns the normalised text, or nullopt unless it is http/https
// with a host.
std::optional<std::string> NormaliseUrl(const std::string& url, const std::string* base = nullptr) {
  CURLU* handle = Curl().url();
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> result;
  bool ok = true;
  if (base != nullptr) ok = Curl().url_set(handle, CURLUPART_URL, base->c_str(), 0) == CURLUE_OK;
  if (ok && Curl().url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* full = nullptr;
    if (Curl().url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        Curl().url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        Curl().url_get(handle, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      std::string lowerScheme = ToLower(scheme);
      if ((lowerScheme == "http" || lowerScheme == "https") && host[0] != '\0') result = std::string(full);
    }
    Curl().free(scheme);
    Curl().free(host);
    Curl().free(full);
  }
  Curl().url_cleanup(handle);
  return result;
}

HttpErrorCode MapCurlCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kHttpErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpErrorTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return kHttpErrorTlsFailure;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kHttpErrorBadUrl;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      return kHttpErrorCancelled;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return kHttpErrorConnectionLost;
    default:
      return kHttpErrorOther;
  }
}

// The delegate behind Start(request, completion): gathers the body, calls the handler once.
class CompletionDelegate : public HttpDelegate {
 public:
  explicit CompletionDelegate(HttpCompletion completion) : completion_(std::move(completion)) {}
  void DidReceiveResponse(HttpTask&, const HttpResponse& response) override {
    response_ = response;
    body_.clear();
  }
  void DidReceiveData(HttpTask&, const uint8_t* data, size_t size) override {
    body_.insert(body_.end(), data, data + size);
  }
  void DidFinish(HttpTask&) override { Complete(nullptr); }
  void DidFail(HttpTask&, const ErrorPtr& error) override { Complete(error); }

 private:
  void Complete(const ErrorPtr& error) {
    HttpCompletion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(error, response_, body_);
  }
  HttpCompletion completion_;
  HttpResponse response_;
  Bytes body_;
};

}  // namespace

// Everything about one task: its requests, the current hop's curl handle and what the curl
// callbacks have gathered but not yet delivered.
struct HttpTask::State {
  HttpClient::Impl* client = nullptr;  // null once the task no longer belongs to a client
  HttpTask* self = nullptr;
  HttpDelegate* delegate = nullptr;
  std::unique_ptr<HttpDelegate> ownedDelegate;
  HttpRequest original;
  HttpRequest current;
  int redirects = 0;
  bool cancelled = false;
  bool terminal = false;
  bool pumping = false;
  bool pumpAgain = false;

  // The current hop.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HttpHeadParser parser;
  bool headDelivered = false;
  Bytes pendingData;
  uint64_t headBytes = 0;  // head bytes of this hop so far
  uint64_t bodyBytes = 0;  // body bytes of this hop taken so far (never above the limit)
  bool overLimit = false;  // the head or the body passed its limit: the transfer was aborted
  bool connected = false;  // the hop's connection (and its secure handshake) is made: the request goes
  bool done = false;
  CURLcode result = CURLE_OK;
  double lastProgressMs = 0;
  RunLoop::TimerId idleTimer = 0;
  // The whole exchange's deadline, armed at its start and kept across redirect hops.
  RunLoop::TimerId deadlineTimer = 0;
  ErrorPtr presetError;                          // a failure known before any transfer
  std::shared_ptr<const CachedResponse> cached;  // the answer comes from the URL cache
  bool servedFromCache = false;
  bool storeInCache = false;
  Bytes cacheBody;
};

// The clients alive now, so that the program's end can reach the transfers of each. Never freed:
// a client of a static object goes at the exit handlers, after this file's statics would.
namespace {
struct Clients {
  std::mutex mutex;
  std::vector<HttpClient::Impl*> live;
};
Clients& AllClients() {
  static Clients* const clients = new Clients;
  return *clients;
}
}  // namespace

struct HttpClient::Impl {
  explicit Impl(RunLoop& l) : loop(&l) {
    Clients& clients = AllClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    clients.live.push_back(this);
  }
  ~Impl() {
    Clients& clients = AllClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    clients.live.erase(std::find(clients.live.begin(), clients.live.end(), this));
  }

  // The loop the transfers run on; null once it has ended (LetGoOfLoop), after which nothing of the
  // client touches it. Changed under the clients' mutex, which GiveUpUnconnectedTransfers reads it
  // under.
  RunLoop* loop;
  RunLoop::EndCallId endCall = 0;
  CURLM* multi = nullptr;
  RunLoop::TimerId curlTimer = 0;
  std::unordered_map<curl_socket_t, RunLoop::WatchId> watches;
  std::unordered_map<HttpTask*, std::shared_ptr<HttpTask>> tasks;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // --- libcurl's hooks into the run loop ---

  static int OnCurlSocket(CURL*, curl_socket_t socket, int what, void* userp, void*) {
    auto* impl = static_cast<Impl*>(userp);
    auto found = impl->watches.find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (found != impl->watches.end()) {
        impl->loop->RemoveWatch(found->second);
        impl->watches.erase(found);
      }
      return 0;
    }
    unsigned events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= RunLoop::kRead;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= RunLoop::kWrite;
    if (found != impl->watches.end()) {
      impl->loop->UpdateWatch(found->second, events);
    } else {
      impl->watches[socket] = impl->loop->AddWatch(socket, events, [impl, socket](unsigned ready) {
        int flags = 0;
        if (ready & RunLoop::kRead) flags |= CURL_CSELECT_IN;
        if (ready & RunLoop::kWrite) flags |= CURL_CSELECT_OUT;
        impl->Drive(socket, flags);
      });
    }
    return 0;
  }

  static int OnCurlTimer(CURLM*, long timeoutMs, void* userp) {
    auto* impl = static_cast<Impl*>(userp);
    if (impl->curlTimer != 0) impl->loop->CancelTimer(impl->curlTimer);
    impl->curlTimer = 0;
    if (timeoutMs >= 0) {
      impl->curlTimer = impl->loop->AddTimer(static_cast<double>(timeoutMs), [impl] {
        impl->curlTimer = 0;
        impl->Drive(CURL_SOCKET_TIMEOUT, 0);
      });
    }
    return 0;
  }

  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* userp) {
    auto* state = static_cast<HttpTask::State*>(userp);
    size_t length = size * count;
    state->headBytes += length;
    if (state->headBytes > kMaxHeadBytes) {
      state->overLimit = true;
      return 0;  // curl ends the transfer
    }
    state->parser.FeedLine(std::string_view(data, length));
    state->lastProgressMs = state->client->loop->NowMs();
    // A body announced above the limit is not waited for.
    if (state->parser.complete() && !state->parser.response().IsRedirect()) {
      const int64_t announced = state->parser.response().ExpectedContentLength();
      if (announced > 0 && static_cast<uint64_t>(announced) > state->current.maxBodyBytes) {
        state->overLimit = true;
        return 0;
      }
    }
    return length;
  }

  static size_t OnBodyData(char* data, size_t size, size_t count, void* userp) {
    auto* state = static_cast<HttpTask::State*>(userp);
    size_t length = size * count;
    const uint64_t limit = state->current.maxBodyBytes;
    const uint64_t room = limit > state->bodyBytes ? limit - state->bodyBytes : 0;
    const size_t taken = length > room ? static_cast<size_t>(room) : length;
    state->pendingData.insert(state->pendingData.end(), data, data + taken);
    state->bodyBytes += taken;
    state->lastProgressMs = state->client->loop->NowMs();
    if (taken < length) {
      // The first byte past the limit: curl ends the transfer now, not at the body's end.
      state->overLimit = true;
      return 0;
    }
    return length;
  }

  // Lets curl act on a ready socket (or its timer), then delivers whatever it produced. Once the
  // program is ending, the transfers not connected yet are given up first: curl would go on to
  // make their connections (a secure handshake's set-up parses the system's authorities, long
  // under load) for exchanges that the end does not wait for.
  void Drive(curl_socket_t socket, int flags) {
    std::weak_ptr<bool> guard = alive;
    if (IsEnding()) GiveUpUnconnected();
    int running = 0;
    Curl().multi_socket_action(multi, socket, flags, &running);
    CollectFinished();
    std::vector<std::shared_ptr<HttpTask>> snapshot;
    snapshot.reserve(tasks.size());
    for (auto& [raw, task] : tasks) snapshot.push_back(task);
    for (auto& task : snapshot) {
      if (guard.expired()) return;
      Pump(task);
    }
  }

  void CollectFinished() {
    int left = 0;
    while (CURLMsg* message = Curl().multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      HttpTask::State* state = nullptr;
      Curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &state);
      if (state == nullptr) continue;
      state->done = true;
      state->result = message->data.result;
    }
  }

  // curl has made the hop's connection (and its secure handshake): the request is about to go.
  static int OnConnected(void* userp, char*, char*, int, int) {
    static_cast<HttpTask::State*>(userp)->connected = true;
    return CURL_PREREQFUNC_OK;
  }

  // Whether the hop's connection is made (libraries without the callback above: whether the
  // transfer got past its connection's set-up).
  static bool Connected(const HttpTask::State& s) {
    if (s.connected) return true;
    curl_off_t pretransfer = 0;
    return s.easy != nullptr &&
           Curl().easy_getinfo(s.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
           pretransfer > 0;
  }

  // The program is ending: every transfer whose connection is not made yet (its name looked up,
  // its connection or its secure handshake under way) is taken out of curl, so that no connection
  // is made for it, and fails on the loop's next turn with kHttpErrorProgramEnding. What it
  // carried stays with its caller, as after any failure. A transfer already connected goes on, and
  // so does one the end waits for (HttpRequest::connectsWhileEnding).
  void GiveUpUnconnected() {
    std::vector<std::shared_ptr<HttpTask>> snapshot;
    for (auto& [raw, task] : tasks) snapshot.push_back(task);
    for (auto& task : snapshot) {
      HttpTask::State& s = *task->state_;
      if (s.easy == nullptr || s.done || s.terminal || s.cancelled || s.current.connectsWhileEnding ||
          Connected(s))
        continue;
      StopHop(s);
      s.presetError = ProgramEndingError(s.current.url);
      SchedulePump(task);
    }
  }

  // Ends every task silently (as the client's end does) and the transfer set with its watches and
  // timer: nothing of the client's is left on the loop.
  void EndEverything() {
    auto running = std::move(tasks);
    tasks.clear();
    for (auto& [raw, task] : running) {
      HttpTask::State& s = *task->state_;
      if (!s.terminal) s.cancelled = true;
      StopTask(s);
      s.client = nullptr;
    }
    if (multi != nullptr) Curl().multi_cleanup(multi);
    multi = nullptr;
    for (auto& [socket, watch] : watches) loop->RemoveWatch(watch);
    watches.clear();
    if (curlTimer != 0) loop->CancelTimer(curlTimer);
    curlTimer = 0;
  }

  // The loop is being destroyed (its end call): the client's transfers end there, silently, while
  // the loop is whole, and the client lets go of it. Its tasks read as cancelled; their delegates
  // hear nothing more, as after the client's end. An exchange started later is not made (Begin).
  void LetGoOfLoop() {
    EndEverything();
    Clients& clients = AllClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    loop = nullptr;
  }

  // --- task life ---

  std::shared_ptr<HttpTask> Begin(HttpRequest request, HttpDelegate* delegate,
                                  std::unique_ptr<HttpDelegate> owned) {
    auto state = std::make_unique<HttpTask::State>();
    state->client = this;
    state->delegate = owned ? owned.get() : delegate;
    state->ownedDelegate = std::move(owned);
    state->current = request;
    state->original = std::move(request);
    if (loop == nullptr) {
      // Nothing could deliver its events: the task is over before it began, as if cancelled.
      Log::Errorf(kTag, "an exchange with %s is not made: its client's run loop has ended",
                  OriginOf(state->original.url).c_str());
      state->client = nullptr;
      state->cancelled = true;
      return std::shared_ptr<HttpTask>(new HttpTask(std::move(state)));
    }
    std::shared_ptr<HttpTask> task(new HttpTask(std::move(state)));
    task->state_->self = task.get();
    tasks[task.get()] = task;
    ArmDeadline(task);
    StartHop(task);
    return task;
  }

  // The overall deadline: however steadily bytes arrive, the exchange fails once it passes.
  void ArmDeadline(const std::shared_ptr<HttpTask>& task) {
    HttpTask::State& s = *task->state_;
    const double deadlineMs = s.original.EffectiveDeadlineMs();
    std::weak_ptr<HttpTask> weak = task;
    s.deadlineTimer = loop->AddTimer(deadlineMs, [this, weak, deadlineMs] {
      auto strong = weak.lock();
      if (!strong || strong->state_->client == nullptr) return;
      HttpTask::State& st = *strong->state_;
      st.deadlineTimer = 0;
      if (st.terminal || st.cancelled) return;
      Log::Warningf(kTag, "%s passed its deadline of %.0f s", OriginOf(st.current.url).c_str(),
                    deadlineMs / 1000.0);
      Fail(strong, MakeHttpError(kHttpErrorTimedOut, "the request passed its deadline", st.current.url));
    });
  }

  // Delivery of an answer known without a transfer waits for the next loop turn, so no event
  // ever comes from inside Start().
  void SchedulePump(const std::shared_ptr<HttpTask>& task) {
    std::weak_ptr<HttpTask> weak = task;
    loop->Post([weak] {
      auto strong = weak.lock();
      if (strong && strong->state_->client != nullptr) strong->state_->client->Pump(strong);
    });
  }

  void StartHop(const std::shared_ptr<HttpTask>& task) {
    // The process's first transfer loads libcurl, which takes milliseconds: the hop waits for the
    // loop's next turn, so a request made while the program launches does not hold the launch up
    // (its events come from later turns in any case). A program that is ending loads nothing more.
    if (CurlIfLoaded() == nullptr && IsEnding() && !task->state_->original.connectsWhileEnding) {
      task->state_->presetError = ProgramEndingError(task->state_->current.url);
      SchedulePump(task);
      return;
    }
    if (CurlIfLoaded() == nullptr) {
      std::weak_ptr<HttpTask> weak = task;
      loop->Post([weak] {
        auto strong = weak.lock();
        if (!strong || strong->state_->client == nullptr) return;
        const HttpTask::State& st = *strong->state_;
        if (st.terminal || st.cancelled) return;
        Curl();
        strong->state_->client->StartHop(strong);
      });
      return;
    }
    HttpTask::State& s = *task->state_;
    s.parser.Reset(s.current.url);
    s.headDelivered = s.done = false;
    s.pendingData.clear();
    s.cacheBody.clear();
    s.headBytes = s.bodyBytes = 0;
    s.overLimit = false;
    s.connected = false;
    s.result = CURLE_OK;
    // Every hop carries the limits and the rule of the original request, whatever a delegate
    // did to the request of the next hop.
    s.current.maxBodyBytes = s.original.maxBodyBytes;
    s.current.urlRule = s.original.urlRule;
    s.current.connectsWhileEnding = s.original.connectsWhileEnding;

    if (!Curl().ok()) {
      s.presetError = MakeHttpError(kHttpErrorOther, "no web transfers: " + Curl().error, s.current.url);
      SchedulePump(task);
      return;
    }
    auto url = NormaliseUrl(s.current.url);
    if (!url) {
      s.presetError = MakeHttpError(kHttpErrorBadUrl, "not an absolute http or https URL", s.current.url);
      SchedulePump(task);
      return;
    }
    if (ErrorPtr refused = CheckRule(s, *url, s.redirects > 0)) {
      s.presetError = std::move(refused);
      SchedulePump(task);
      return;
    }
    s.current.method = ToUpper(s.current.method.empty() ? std::string("GET") : s.current.method);

    std::shared_ptr<UrlCache> cache = SharedUrlCache();
    bool isGet = s.current.method == "GET";
    CachePolicy policy = s.current.cachePolicy;
    if (cache && isGet &&
        (policy == CachePolicy::kUseProtocolCachePolicy || policy == CachePolicy::kReturnCacheDataElseLoad ||
         policy == CachePolicy::kReturnCacheDataDontLoad)) {
      auto cached = cache->CachedResponseForRequest(s.current);
      if (cached &&
          (policy != CachePolicy::kUseProtocolCachePolicy || cached->IsFresh(loop->clock().WallSeconds()))) {
        s.cached = std::move(cached);
        s.servedFromCache = true;
        SchedulePump(task);
        return;
      }
    }
    if (isGet && policy == CachePolicy::kReturnCacheDataDontLoad) {
      s.presetError =
          MakeHttpError(kHttpErrorNotCached, "no cached response and loading is not allowed", s.current.url);
      SchedulePump(task);
      return;
    }
    s.storeInCache =
        cache != nullptr && isGet && policy != CachePolicy::kReloadIgnoringLocalAndRemoteCacheData;

    // Once the program is ending, no exchange makes a new connection (GiveUpUnconnected) but one
    // the end waits for.
    if (IsEnding() && !s.current.connectsWhileEnding) {
      s.presetError = ProgramEndingError(s.current.url);
      SchedulePump(task);
      return;
    }
    if (!CreateEasy(s)) {
      s.presetError = MakeHttpError(kHttpErrorOther, "could not set up the transfer", s.current.url);
      SchedulePump(task);
      return;
    }
    s.lastProgressMs = loop->NowMs();
    ArmIdleTimer(task, s.current.EffectiveTimeoutMs());
    if (!EnsureMulti() || Curl().multi_add_handle(multi, s.easy) != CURLM_OK) {
      DestroyEasy(s);
      s.presetError = MakeHttpError(kHttpErrorOther, "could not start the transfer", s.current.url);
      SchedulePump(task);
    }
  }

  // The client's transfer set, made with its first transfer.
  bool EnsureMulti() {
    if (multi != nullptr) return true;
    const CurlApi& curl = Curl();
    multi = curl.multi_init();
    if (multi == nullptr) return false;
    curl.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::OnCurlSocket);
    curl.multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::OnCurlTimer);
    curl.multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    return true;
  }

  bool CreateEasy(HttpTask::State& s) {
    s.easy = Curl().easy_init();
    if (s.easy == nullptr) return false;
    CURL* e = s.easy;
    const HttpRequest& r = s.current;
    long timeoutMs = static_cast<long>(std::clamp(r.EffectiveTimeoutMs(), 1.0, 2.0e9));
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(Curl().easy_setopt(e, CURLOPT_URL, r.url.c_str()));
    set(Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    set(Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    // A transfer removed while its name look-up runs (a cancel, a time-out, the program's end)
    // leaves the look-up's thread to finish by itself instead of waiting for it: a look-up that
    // hangs holds up nothing. The thread keeps only its own memory. A library without the option
    // (older than 7.87) still transfers.
    if (const CURLcode quick = Curl().easy_setopt(e, CURLOPT_QUICK_EXIT, 1L); quick != CURLE_UNKNOWN_OPTION)
      set(quick);
    // Direct connections only: proxy settings from the environment are not honoured.
    set(Curl().easy_setopt(e, CURLOPT_PROXY, ""));
    set(Curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(Curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    if (const ExtraTrust trust = CurrentExtraTrust(); trust.pem) {
      curl_blob blob{const_cast<char*>(trust.pem->data()), trust.pem->size(), CURL_BLOB_COPY};
      set(Curl().easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob));
      if (!trust.systemDirectory.empty())
        set(Curl().easy_setopt(e, CURLOPT_CAPATH, trust.systemDirectory.c_str()));
    } else if (const SystemTrust& system = TheSystemTrust(); !system.directory.empty()) {
      set(Curl().easy_setopt(e, CURLOPT_CAINFO, static_cast<const char*>(nullptr)));
      set(Curl().easy_setopt(e, CURLOPT_CAPATH, system.directory.c_str()));
    } else {
      set(Curl().easy_setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr)));
    }
    // The connect and the secure handshake are bounded by the task's own idle time-out, on the
    // loop's clock. libcurl's connect time-out counts wall time whatever the loop's clock is: it is
    // set only on the wall clock. On a manual clock (a run on virtual time) it would count the
    // seconds a loaded machine keeps the loop in one frame between two flights of the handshake.
    if (!loop->clock().IsManual()) set(Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs));
    set(Curl().easy_setopt(e, CURLOPT_PRIVATE, &s));
    // Told when the connection is made (GiveUpUnconnected); without the option (a library older
    // than 7.80) the transfer's times tell it.
    if (Curl().easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::OnConnected) == CURLE_OK)
      set(Curl().easy_setopt(e, CURLOPT_PREREQDATA, &s));
    set(Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, s.errorBuffer));
    set(Curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeaderLine));
    set(Curl().easy_setopt(e, CURLOPT_HEADERDATA, &s));
    set(Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBodyData));
    set(Curl().easy_setopt(e, CURLOPT_WRITEDATA, &s));

    static const char kEmpty[] = "";
    const char* body = r.body.empty() ? kEmpty : reinterpret_cast<const char*>(r.body.data());
    if (r.method == "GET") {
      set(Curl().easy_setopt(e, CURLOPT_HTTPGET, 1L));
    } else if (r.method == "HEAD") {
      set(Curl().easy_setopt(e, CURLOPT_NOBODY, 1L));
    } else if (r.method == "POST") {
      set(Curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size())));
      set(Curl().easy_setopt(e, CURLOPT_POSTFIELDS, body));
    } else {
      set(Curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str()));
      if (!r.body.empty()) {
        set(Curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size())));
        set(Curl().easy_setopt(e, CURLOPT_POSTFIELDS, body));
      }
    }

    bool hasExpect = false;
    for (const auto& [name, value] : r.headers) {
      // Header names and values with line breaks would let a caller forge extra fields.
      if (name.find_first_of("\r\n:") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        continue;
      }
      std::string field = value.empty() ? name + ";" : name + ": " + value;
      s.headerList = Curl().slist_append(s.headerList, field.c_str());
      hasExpect = hasExpect || HttpHeaders::NamesEqual(name, "Expect");
    }
    // No "100-continue" round trip before bodies: servers answer directly.
    if (!hasExpect) s.headerList = Curl().slist_append(s.headerList, "Expect:");
    set(Curl().easy_setopt(e, CURLOPT_HTTPHEADER, s.headerList));
    if (!ok) DestroyEasy(s);
    return ok;
  }

  void DestroyEasy(HttpTask::State& s) {
    if (s.easy != nullptr) {
      Curl().multi_remove_handle(multi, s.easy);
      Curl().easy_cleanup(s.easy);
      s.easy = nullptr;
    }
    if (s.headerList != nullptr) {
      Curl().slist_free_all(s.headerList);
      s.headerList = nullptr;
    }
  }

  // The idle time-out: fires after `delayMs`; if there was progress meanwhile it re-arms for
  // the rest of the time-out, else the task fails.
  void ArmIdleTimer(const std::shared_ptr<HttpTask>& task, double delayMs) {
    HttpTask::State& s = *task->state_;
    if (s.idleTimer != 0) loop->CancelTimer(s.idleTimer);
    std::weak_ptr<HttpTask> weak = task;
    s.idleTimer = loop->AddTimer(std::max(delayMs, 0.0), [this, weak] {
      auto strong = weak.lock();
      if (!strong || strong->state_->client == nullptr) return;
      HttpTask::State& st = *strong->state_;
      st.idleTimer = 0;
      if (st.terminal || st.cancelled) return;
      double timeoutMs = st.current.EffectiveTimeoutMs();
      double idle = loop->NowMs() - st.lastProgressMs;
      if (idle < timeoutMs) {
        ArmIdleTimer(strong, timeoutMs - idle);
        return;
      }
      Fail(strong, MakeHttpError(kHttpErrorTimedOut, "the request timed out", st.current.url));
    });
  }

  // Ends the current hop: no more curl or timer activity for the task.
  void StopHop(HttpTask::State& s) {
    DestroyEasy(s);
    if (s.idleTimer != 0) {
      loop->CancelTimer(s.idleTimer);
      s.idleTimer = 0;
    }
  }

  // Ends the task's timers and transfer for good.
  void StopTask(HttpTask::State& s) {
    StopHop(s);
    if (s.deadlineTimer != 0) {
      loop->CancelTimer(s.deadlineTimer);
      s.deadlineTimer = 0;
    }
  }

  // Takes the task out of the client; the returned handle keeps it alive for the caller.
  std::shared_ptr<HttpTask> Retire(HttpTask::State& s) {
    StopTask(s);
    std::shared_ptr<HttpTask> keep;
    auto found = tasks.find(s.self);
    if (found != tasks.end()) {
      keep = found->second;
      tasks.erase(found);
    }
    return keep;
  }

  void Fail(const std::shared_ptr<HttpTask>& task, const ErrorPtr& error) {
    HttpTask::State& s = *task->state_;
    if (s.terminal || s.cancelled) return;
    s.terminal = true;
    auto keep = Retire(s);
    if (s.delegate != nullptr) s.delegate->DidFail(*task, error);
  }

  void Finish(const std::shared_ptr<HttpTask>& task) {
    HttpTask::State& s = *task->state_;
    if (s.terminal || s.cancelled) return;
    s.terminal = true;
    auto keep = Retire(s);
    if (s.delegate != nullptr) s.delegate->DidFinish(*task);
  }

  void Cancel(HttpTask::State& s) {
    if (s.cancelled || s.terminal) return;
    s.cancelled = true;
    auto keep = Retire(s);
  }

  // Null when the rule of the task lets `url` through; else the error that ends the task,
  // after a log line that names the address by its origin only (a path or query may carry
  // secrets).
  static ErrorPtr CheckRule(const HttpTask::State& s, const std::string& url, bool redirect) {
    std::string why;
    if (s.original.urlRule.Allows(url, &why)) return nullptr;
    const char* what = redirect ? "redirect refused" : "address refused";
    Log::Warningf(kTag, "%s: %s", what, why.c_str());
    return MakeHttpError(kHttpErrorUrlRefused, std::string(what) + ": " + why, OriginOf(url));
  }

  // Whether `name` is a header field that holds a credential of request r.
  static bool IsCredentialField(const HttpRequest& r, std::string_view name) {
    for (const char* field : {"Authorization", "Proxy-Authorization", "Cookie"}) {
      if (HttpHeaders::NamesEqual(name, field)) return true;
    }
    for (const std::string& field : r.credentialHeaders) {
      if (HttpHeaders::NamesEqual(name, field)) return true;
    }
    return false;
  }

  // A body and credentials stay on their origin, whatever the request's rule. On a hop from
  // `fromUrl` to another origin (scheme, host and port; an address that does not parse counts
  // as another), the credential fields of `next` are dropped, and a body it still carries (a
  // 307 or 308 of a request with one) ends the exchange: sent without its body the request
  // would mean something else, so it is not sent at all. Null when `next` may go.
  static ErrorPtr KeepToOrigin(const std::string& fromUrl, HttpRequest& next, int status) {
    const std::string from = OriginOf(fromUrl);
    const std::string to = OriginOf(next.url);
    if (!from.empty() && from == to) return nullptr;
    if (!next.body.empty()) {
      const std::string where = to.empty() ? std::string("an address that is not one") : to;
      Log::Warningf(kTag, "redirect refused: a %d from %s would resend the body to %s", status, from.c_str(),
                    where.c_str());
      return MakeHttpError(kHttpErrorUrlRefused, "redirect refused: the body would go to another origin", to);
    }
    std::vector<std::string> dropped;
    for (const auto& [name, value] : next.headers) {
      if (IsCredentialField(next, name)) dropped.push_back(name);
    }
    for (const std::string& name : dropped) next.headers.Remove(name);
    return nullptr;
  }

  static ErrorPtr LimitError(const HttpTask::State& s) {
    if (s.headBytes > kMaxHeadBytes) {
      Log::Warningf(kTag, "response head of %s passed %llu bytes", OriginOf(s.current.url).c_str(),
                    static_cast<unsigned long long>(kMaxHeadBytes));
      return MakeHttpError(kHttpErrorBodyTooLarge, "the response head is too long", s.current.url);
    }
    Log::Warningf(kTag, "body from %s passed its limit of %llu bytes", OriginOf(s.current.url).c_str(),
                  static_cast<unsigned long long>(s.current.maxBodyBytes));
    return MakeHttpError(
        kHttpErrorBodyTooLarge,
        "the body is larger than its limit of " + std::to_string(s.current.maxBodyBytes) + " bytes",
        s.current.url);
  }

  // The request a redirect response leads to, or nullopt when it leads nowhere usable.
  std::optional<HttpRequest> RedirectTarget(const HttpTask::State& s) const {
    const HttpResponse& head = s.parser.response();
    auto location = head.headers.Get("Location");
    if (!location || location->empty()) return std::nullopt;
    auto target = NormaliseUrl(*location, &s.current.url);
    if (!target) return std::nullopt;
    HttpRequest next = s.current;
    next.url = *target;
    bool toGet = head.status == 303 ? next.method != "HEAD"
                                    : (head.status == 301 || head.status == 302) && next.method == "POST";
    if (toGet) {
      next.method = "GET";
      next.body.clear();
      next.headers.Remove("Content-Type");
      next.headers.Remove("Content-Length");
    }
    return next;
  }

  void StoreInCache(HttpTask::State& s) {
    const HttpResponse& head = s.parser.response();
    if (!s.storeInCache || s.servedFromCache || head.status < 200 || head.status > 299) return;
    std::shared_ptr<UrlCache> cache = SharedUrlCache();
    if (!cache) return;
    auto entry = std::make_shared<CachedResponse>();
    entry->response = head;
    entry->data = std::move(s.cacheBody);
    std::string cacheControl = ToLower(head.headers.GetOr("Cache-Control"));
    entry->storagePolicy = cacheControl.find("no-store") != std::string::npos
                               ? CacheStoragePolicy::kNotAllowed
                               : CacheStoragePolicy::kAllowed;
    entry->storedAtSeconds = loop->clock().WallSeconds();
    cache->StoreCachedResponse(std::move(entry), s.current);
  }

  // Delivers what has happened to the task since the last call, in order. Re-entrant calls
  // (a delegate that runs the loop) are folded into the outer one.
  void Pump(const std::shared_ptr<HttpTask>& task) {
    HttpTask::State& s = *task->state_;
    if (s.pumping) {
      s.pumpAgain = true;
      return;
    }
    s.pumping = true;
    do {
      s.pumpAgain = false;
      PumpOnce(task);
    } while (s.pumpAgain && !s.terminal && !s.cancelled && s.client != nullptr);
    s.pumping = false;
  }

  void PumpOnce(const std::shared_ptr<HttpTask>& task) {
    HttpTask::State& s = *task->state_;
    auto over = [&s] { return s.terminal || s.cancelled || s.client == nullptr; };
    if (over()) return;
    if (s.presetError) {
      ErrorPtr error = std::move(s.presetError);
      s.presetError = nullptr;
      Fail(task, error);
      return;
    }
    if (s.cached) {
      auto cached = std::move(s.cached);
      s.cached = nullptr;
      if (cached->data.size() > s.current.maxBodyBytes) {
        Fail(task, MakeHttpError(kHttpErrorBodyTooLarge, "the cached body is larger than the request's limit",
                                 s.current.url));
        return;
      }
      if (s.delegate != nullptr) s.delegate->DidReceiveResponse(*task, cached->response);
      if (over()) return;
      if (s.delegate != nullptr && !cached->data.empty()) {
        s.delegate->DidReceiveData(*task, cached->data.data(), cached->data.size());
      }
      if (over()) return;
      Finish(task);
      return;
    }
    if (s.parser.complete() && !s.headDelivered) {
      if (s.current.followRedirects && s.parser.response().IsRedirect()) {
        auto location = s.parser.response().headers.Get("Location");
        auto next = RedirectTarget(s);
        if (!next && location && !location->empty() && !s.original.urlRule.IsAny()) {
          // Somewhere this client cannot go (another scheme, a malformed address).
          ++s.redirects;
          Log::Warningf(kTag, "redirect refused: %s leads to an address that is not http or https",
                        OriginOf(s.current.url).c_str());
          Fail(task, MakeHttpError(kHttpErrorUrlRefused, "redirect refused: not an http or https address",
                                   OriginOf(s.current.url)));
          return;
        }
        if (next) {
          // The next hop is checked before anyone sees it, with the rule of the first URL, and
          // again after the delegate had its say (it may have edited the next request).
          if (ErrorPtr refused = CheckRule(s, next->url, true)) {
            Fail(task, refused);
            return;
          }
          if (ErrorPtr refused = KeepToOrigin(s.current.url, *next, s.parser.response().status)) {
            Fail(task, refused);
            return;
          }
          bool follow = s.delegate == nullptr || s.delegate->WillRedirect(*task, *next, s.parser.response());
          if (over()) return;
          if (follow) {
            if (ErrorPtr refused = KeepToOrigin(s.current.url, *next, s.parser.response().status)) {
              Fail(task, refused);
              return;
            }
            if (s.redirects >= s.current.maxRedirects) {
              Fail(task, MakeHttpError(kHttpErrorTooManyRedirects, "too many redirects", next->url));
              return;
            }
            ++s.redirects;
            StopHop(s);
            s.current = std::move(*next);
            StartHop(task);
            return;
          }
        }
      }
      s.headDelivered = true;
      if (s.delegate != nullptr) s.delegate->DidReceiveResponse(*task, s.parser.response());
      if (over()) return;
    }
    if (s.headDelivered && !s.pendingData.empty()) {
      Bytes chunk;
      chunk.swap(s.pendingData);
      if (s.storeInCache) s.cacheBody.insert(s.cacheBody.end(), chunk.begin(), chunk.end());
      if (s.delegate != nullptr) s.delegate->DidReceiveData(*task, chunk.data(), chunk.size());
      if (over()) return;
    }
    if (!s.done) return;
    if (s.overLimit) {
      Fail(task, LimitError(s));
      return;
    }
    if (s.result == CURLE_OK && s.headDelivered) {
      StoreInCache(s);
      Finish(task);
      return;
    }
    std::string detail =
        s.errorBuffer[0] != '\0' ? std::string(s.errorBuffer) : Curl().easy_strerror(s.result);
    HttpErrorCode code = s.result == CURLE_OK ? kHttpErrorConnectionLost : MapCurlCode(s.result);
    if (s.result == CURLE_OK) detail = "the server sent no complete response";
    Fail(task, MakeHttpError(code, detail, s.current.url));
  }
};

// --- HttpTask ---

HttpTask::HttpTask(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpTask::~HttpTask() = default;

void HttpTask::Cancel() {
  if (state_->client != nullptr) {
    state_->client->Cancel(*state_);
  } else {
    state_->cancelled = state_->cancelled || !state_->terminal;
  }
}

const HttpRequest& HttpTask::originalRequest() const {
  return state_->original;
}
const HttpRequest& HttpTask::currentRequest() const {
  return state_->current;
}
int HttpTask::redirectCount() const {
  return state_->redirects;
}
bool HttpTask::isCancelled() const {
  return state_->cancelled;
}
bool HttpTask::isRunning() const {
  return !state_->cancelled && !state_->terminal;
}
bool HttpTask::servedFromCache() const {
  return state_->servedFromCache;
}

// --- HttpClient ---

HttpClient::HttpClient(RunLoop& loop) : impl_(std::make_unique<Impl>(loop)) {
  // libcurl and the transfer set wait for the first transfer (StartHop); without the library
  // every request fails with its reason.
  impl_->endCall = loop.AddEndCall([impl = impl_.get()] { impl->LetGoOfLoop(); });
}

HttpClient::~HttpClient() {
  Impl& impl = *impl_;
  if (impl.loop == nullptr) return;  // it ended, and the client's transfers with it
  impl.EndEverything();
  impl.loop->RemoveEndCall(impl.endCall);
}

std::shared_ptr<HttpTask> HttpClient::Start(HttpRequest request, HttpDelegate* delegate) {
  return impl_->Begin(std::move(request), delegate, nullptr);
}

std::shared_ptr<HttpTask> HttpClient::Start(HttpRequest request, HttpCompletion completion) {
  return impl_->Begin(std::move(request), nullptr,
                      std::make_unique<CompletionDelegate>(std::move(completion)));
}

size_t HttpClient::runningCount() const {
  return impl_->tasks.size();
}

bool HttpClient::RunsOn(const RunLoop& loop) const {
  return impl_->loop == &loop;
}

bool HttpClient::LoopEnded() const {
  return impl_->loop == nullptr;
}

void HttpClient::GiveUpUnconnectedTransfers() {
  if (!IsEnding()) return;
  std::vector<Impl*> mine;
  {
    Clients& clients = AllClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    for (Impl* client : clients.live) {
      if (client->loop != nullptr && client->loop->IsCurrent()) mine.push_back(client);
    }
  }
  // No delegate is called from here (the failures come on the loop's next turn), so every client
  // listed outlives the sweep.
  for (Impl* client : mine) client->GiveUpUnconnected();
}

HttpResult HttpClient::SendSynchronous(const HttpRequest& request) {
  HttpResult result;
  if (IsEnding()) {
    result.error = ProgramEndingError(request.url);
    return result;
  }
  bool done = false;
  RunLoop loop(Clock::Real());
  {
    HttpClient client(loop);
    auto task =
        client.Start(request, [&](const ErrorPtr& error, const HttpResponse& response, const Bytes& body) {
          result.error = error;
          result.response = response;
          result.body = body;
          done = true;
        });
    // The end is looked for between the transfer's own events: a signal's handler cannot wake
    // this loop, and the program's window is not pumped while it runs.
    bool ending = false;
    const RunLoop::TimerId look =
        loop.AddRepeatingTimer(kEndingLookMs, [&ending] { ending = LookForEnding(); });
    const bool ended = loop.RunUntil([&] { return done || ending; }, request.EffectiveTimeoutMs());
    loop.CancelTimer(look);
    if (!done) {
      task->Cancel();
      result = HttpResult{};
      result.error = ended ? ProgramEndingError(request.url)
                           : MakeHttpError(kHttpErrorTimedOut, "the request timed out", request.url);
    }
  }
  return result;
}

bool HttpClient::SetExtraCAFile(const std::string& path) {
  ExtraTrust trust;
  bool ok = true;
  if (!path.empty()) {
    std::string extra;
    ok = ReadWholeFile(path, extra) && extra.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
    if (ok) {
      const curl_version_info_data* info = Curl().ok() ? Curl().version_info(CURLVERSION_NOW) : nullptr;
      const std::string directory =
          info != nullptr && info->capath != nullptr ? info->capath : "/etc/ssl/certs";
      std::error_code ec;
      trust.path = path;
      if (std::filesystem::is_directory(directory, ec)) {
        trust.systemDirectory = directory;
        trust.pem = std::make_shared<const std::string>(std::move(extra));
      } else {
        std::string system;
        const char* bundle =
            info != nullptr && info->cainfo != nullptr ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
        ReadWholeFile(bundle, system);  // without a readable system bundle only the extra file is trusted
        trust.pem = std::make_shared<const std::string>(system + "\n" + extra);
      }
    }
  }
  std::lock_guard<std::mutex> lock(gTrustMutex);
  gTrust = std::move(trust);
  return ok;
}

std::string HttpClient::ExtraCAFile() {
  std::lock_guard<std::mutex> lock(gTrustMutex);
  return gTrust.path;
}

}  // namespace host::net
