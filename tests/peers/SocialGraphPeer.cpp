// SocialGraphPeer: a small blocking TLS server (one connection at a time, "Connection: close")
// and the Graph service's answers.
#include "tests/peers/SocialGraphPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "host/core/Value.h"
#include "tests/peers/TestCertificates.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

namespace testpeers {

namespace {

// Text the writer cannot produce becomes the JSON literal null, so a reply still has a body.
std::string Json(const host::Value& value) {
  TKJsonWriter writer;
  return writer.stringWithObject(value).value_or("null");
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: '+' is a space and %XX a byte. An incomplete or non-hex escape stays as
// written, so "%41+b%2" becomes "A b%2".
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Returns the first match, or an empty string when the key is missing; use Has where a missing key
// and an empty value must differ.
std::string Find(const std::vector<std::pair<std::string, std::string>>& q, const std::string& key) {
  for (const auto& [k, v] : q)
    if (k == key) return v;
  return {};
}

bool Has(const std::vector<std::pair<std::string, std::string>>& q, const std::string& key) {
  for (const auto& [k, v] : q)
    if (k == key) return true;
  return false;
}

// A 1 x 1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                              0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                              0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                              0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                              0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                              0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// Splits on '&' and the first '=' before decoding, so an encoded separator stays inside its value:
// "a=1&&b&c=x%3Dy" gives a = "1", b = "" and c = "x=y". Order and duplicates are kept.
std::vector<std::pair<std::string, std::string>> ParseQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start < query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string piece = query.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    out.emplace_back(Decode(piece.substr(0, eq)),
                     eq == std::string::npos ? "" : Decode(piece.substr(eq + 1)));
  }
  return out;
}

// An empty body gives an empty list, while nullopt means malformed. Each part runs from its header
// block to the next separator, and a body that simply ends after the last separator's line break
// is complete.
std::optional<std::vector<MultipartPart>> ParseMultipart(const std::string& body,
                                                         const std::string& boundary) {
  std::vector<MultipartPart> parts;
  if (body.empty()) return parts;
  const std::string opening = "--" + boundary + "\r\n";
  const std::string separator = "\r\n--" + boundary;
  if (body.compare(0, opening.size(), opening) != 0) return std::nullopt;
  size_t pos = opening.size();
  while (pos < body.size()) {
    const size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) return std::nullopt;
    MultipartPart part;
    size_t line = pos;
    while (line < headEnd) {
      size_t eol = body.find("\r\n", line);
      // The last header line ends where the blank line begins, so its end is headEnd, and the step
      // of two bytes below then ends the loop.
      if (eol == std::string::npos || eol > headEnd) eol = headEnd;
      const std::string header = body.substr(line, eol - line);
      if (header.rfind("Content-Disposition:", 0) == 0) {
        auto attr = [&](const std::string& name) -> std::string {
          const std::string key = name + "=\"";
          const size_t at = header.find(key);
          if (at == std::string::npos) return {};
          const size_t end = header.find('"', at + key.size());
          return header.substr(at + key.size(), end - at - key.size());
        };
        part.name = attr("name");
        part.filename = attr("filename");
      } else if (header.rfind("Content-Type:", 0) == 0) {
        // Skips the 13 characters of "Content-Type:" and the space after it.
        part.contentType = header.substr(14);
      }
      line = eol + 2;
    }
    const size_t dataStart = headEnd + 4;
    // The separator includes the line break before the dashes, so that break does not become part
    // of the data. Line breaks inside the data are kept.
    const size_t dataEnd = body.find(separator, dataStart);
    if (dataEnd == std::string::npos) return std::nullopt;
    part.data = body.substr(dataStart, dataEnd - dataStart);
    parts.push_back(std::move(part));
    pos = dataEnd + separator.size();
    if (body.compare(pos, 2, "--") == 0) break;  // a closing delimiter (the client writes none)
    if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
    pos += 2;
  }
  return parts;
}

// Sets up TLS, then the listener, then the thread. The destructor does not run when a constructor
// throws, so each failure branch frees what was acquired by hand; a new step needs the same.
SocialGraphPeer::SocialGraphPeer(std::string appID) : appID_(std::move(appID)) {
  certificates_ = std::make_unique<TestCertificates>();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certificates_->serverCertFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, certificates_->serverKeyFile().c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ctx) SSL_CTX_free(ctx);
    throw std::runtime_error("SocialGraphPeer: TLS set-up failed");
  }
  sslContext_ = ctx;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below writes the chosen one back into
  // addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listenFd_ >= 0) close(listenFd_);
    SSL_CTX_free(ctx);
    throw std::runtime_error("SocialGraphPeer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  friends_ = {{"Grace", true}, {"Alan", false}, {"Edsger", true}};
  // Started last, because Serve uses the context, the listener and the default friends at once.
  thread_ = std::thread([this] { Serve(); });
}

// The thread must be joined before the listener and the context go, since it uses both. Joining
// can take the rest of a 50 ms poll, or as long as the connection in progress.
SocialGraphPeer::~SocialGraphPeer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

std::string SocialGraphPeer::baseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}
std::string SocialGraphPeer::caFile() const {
  return certificates_->caFile();
}

std::vector<SocialGraphPeer::TestUser> SocialGraphPeer::TestUsers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return testUsers_;
}

// Makes the token valid and also decides which id "me" reports for it. A token given only to
// AddToken answers as the default user.
void SocialGraphPeer::SetTokenUser(const std::string& token, const std::string& userID) {
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_.insert(token);
  tokenUsers_[token] = userID;
}

void SocialGraphPeer::AddToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_.insert(token);
}

// Handle looks here before it looks at the valid tokens, so the token need not be removed from
// tokens_ to be refused.
void SocialGraphPeer::ExpireToken(const std::string& token, int subcode) {
  std::lock_guard<std::mutex> lock(mutex_);
  expired_[token] = subcode;
}

// The key is the path as Handle sees it, with no leading slash or query, such as "me/friends". A
// second call for a path replaces the first, and a count of 0 never fires.
void SocialGraphPeer::ScriptError(const std::string& path, int code, int subcode, int status, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_[path] = Scripted{code, subcode, status, count};
}

void SocialGraphPeer::SetTestUserToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  testUserToken_ = token;
}

// An empty location removes the redirect. Paths have no leading slash here either.
void SocialGraphPeer::SetRedirect(const std::string& path, int status, const std::string& location) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (location.empty())
    redirects_.erase(path);
  else
    redirects_[path] = {status, location};
}

// Only sets what the extension call will hand out; the token becomes valid when that call is
// answered.
void SocialGraphPeer::SetExtendedToken(const std::string& token, int64_t expiresAt) {
  std::lock_guard<std::mutex> lock(mutex_);
  extendedToken_ = token;
  extendedExpiresAt_ = expiresAt;
}

void SocialGraphPeer::SetFriends(std::vector<std::pair<std::string, bool>> friends) {
  std::lock_guard<std::mutex> lock(mutex_);
  friends_ = std::move(friends);
}

std::vector<PeerRequest> SocialGraphPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// Unlike the scripted paths, logged paths keep their leading slash. It is a plain prefix match:
// "/me" also counts "/me/friends". A batch counts once, as "/", whatever it holds.
size_t SocialGraphPeer::RequestCount(const std::string& pathPrefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const PeerRequest& r : log_)
    if (r.path.compare(0, pathPrefix.size(), pathPrefix) == 0) ++n;
  return n;
}

// Waits for the total number logged since the start, not for new ones. A request is logged before
// its answer is worked out, so true does not mean that the client has its reply.
bool SocialGraphPeer::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return log_.size() >= count; });
}

std::vector<SocialGraphPeer::Activity> SocialGraphPeer::Activities() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activities_;
}

std::vector<std::string> SocialGraphPeer::Violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

void SocialGraphPeer::Serve() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The short timeout is what lets the loop notice stopping_, as nothing else wakes it.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one after another, so without these five-second limits a client that
    // stalls in one read or write could block the others and the destructor.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ServeConnection(fd);
    close(fd);
  }
}

// Handles one request from handshake to reply and frees the SSL object on every way out. The
// descriptor stays the caller's, which closes it afterwards.
void SocialGraphPeer::ServeConnection(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
  SSL_set_fd(ssl, fd);
  // A client that breaks off the handshake, for example because it does not accept the
  // certificate, leaves no entry in the log.
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    // OpenSSL's error queue belongs to the thread, so entries left here would carry over to the
    // next connection.
    ERR_clear_error();
    return;
  }
  // SSL_write may take only part of the text, hence the loop. On an error it gives up silently,
  // and the client sees a cut reply.
  auto writeAll = [&](const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const int n = SSL_write(ssl, text.data() + done, static_cast<int>(text.size() - done));
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  };
  std::string data;
  char buffer[16384];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    // Gives up without an answer when the client stops sending, or when more than 1 MiB has come
    // without the blank line.
    if (n <= 0 || data.size() > (1u << 20)) {
      SSL_free(ssl);
      ERR_clear_error();
      return;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  PeerRequest request;
  const std::string head = data.substr(0, headEnd);
  size_t eol = head.find("\r\n");
  const std::string requestLine = head.substr(0, eol);
  // The target lies between the first and the last space: "GET /me?x=1 HTTP/1.1" gives the method
  // GET, the target "/me?x=1" and the path "/me".
  const size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
  request.method = requestLine.substr(0, sp1);
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  request.path = request.target.substr(0, request.target.find('?'));
  size_t contentLength = 0;
  bool expectContinue = false;
  // eol stands on the line break before the next header. The head was cut before its final break,
  // so the last header has none and runs to the end.
  while (eol != std::string::npos && eol < head.size()) {
    const size_t next = head.find("\r\n", eol + 2);
    const std::string line = head.substr(eol + 2, (next == std::string::npos ? head.size() : next) - eol - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      // Logged with the spelling the client sent; the lower-casing below serves only the
      // comparisons.
      request.headers.emplace_back(name, value);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "content-length") contentLength = std::stoul(value);
      if (name == "expect" && value.find("100") != std::string::npos) expectContinue = true;
    }
    eol = next;
  }
  // A client that sent this header may hold back its body until the interim answer comes, so it
  // must go out before the body is read.
  if (expectContinue) writeAll("HTTP/1.1 100 Continue\r\n\r\n");
  // The reads for the head may already have brought in the start of the body, or all of it.
  std::string body = data.substr(headEnd + 4);
  while (body.size() < contentLength) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    // A body that ends early is kept as it is and goes on to the handlers.
    if (n <= 0) break;
    body.append(buffer, static_cast<size_t>(n));
  }
  request.body = body;
  {
    // Logged before handling, so even a request whose reply is dropped can be seen. The block ends
    // the lock here because the handlers take mutex_ themselves.
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(request);
  }
  changed_.notify_all();
  Reply reply;
  // A POST to the root is a batch; everything else is a single call.
  if (request.method == "POST" && request.path == "/") {
    std::optional<std::vector<MultipartPart>> parts = ParseMultipart(body, kBoundary);
    reply = parts ? HandleBatch(*parts) : Reply{400, "text/plain", "bad multipart body", false};
  } else {
    std::vector<MultipartPart> parts;
    if (!body.empty()) {
      std::optional<std::vector<MultipartPart>> parsed = ParseMultipart(body, kBoundary);
      if (!parsed) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A malformed body is noted and the call goes on with no parts, whereas a malformed batch
        // above gets a 400.
        violations_.push_back("multipart " + request.path);
      } else {
        parts = std::move(*parsed);
      }
    }
    // The leading slash goes, so that paths look the same as the relative URLs inside a batch.
    reply = Handle(request.method, request.target.substr(1), parts, false);
  }
  // For a drop, neither an HTTP reply nor a TLS close message is sent; the client just sees the
  // connection end.
  if (!reply.drop) {
    writeAll("HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\nContent-Type: " +
             reply.contentType + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
             (reply.location.empty() ? std::string() : "\r\nLocation: " + reply.location) +
             "\r\nConnection: close\r\n\r\n" + reply.body);
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ERR_clear_error();
}

// Builds the Graph error object, with the subcode left out when it is 0. It takes no lock, so
// callers may hold mutex_.
SocialGraphPeer::Reply SocialGraphPeer::GraphError(int code, int subcode, int status,
                                                   const std::string& message) {
  host::ValueDictionary err{{"message", host::Value(message)},
                            {"type", host::Value("OAuthException")},
                            {"code", host::Value(int64_t{code})}};
  if (subcode) err.set("error_subcode", host::Value(int64_t{subcode}));
  return Reply{status, "text/javascript; charset=UTF-8",
               Json(host::Value(host::ValueDictionary{{"error", host::Value(err)}})), false};
}

// Answers one call, whether it came alone or in a batch. The order matters: dialogs and plain
// content come first, then redirects, the common parameters, scripted errors, the token, and last
// the endpoints. Moving an endpoint up would exempt it from the checks.
SocialGraphPeer::Reply SocialGraphPeer::Handle(const std::string& method, const std::string& pathAndQuery,
                                               const std::vector<MultipartPart>& parts, bool inBatch) {
  const size_t q = pathAndQuery.find('?');
  const std::string path = pathAndQuery.substr(0, q);
  const auto query = ParseQuery(q == std::string::npos ? std::string() : pathAndQuery.substr(q + 1));
  // Holds only the plain fields. File parts stay in parts, where the activities call looks for
  // them, and a repeated name keeps its last value.
  std::map<std::string, std::string> form;
  for (const MultipartPart& p : parts)
    if (p.filename.empty()) form[p.name] = p.data;
  // Takes mutex_ itself, so it must not be called while the lock is held.
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(what + " " + path);
  };
  if (path.rfind("dialog/", 0) == 0) return HandleDialog(path, query);
  if (path == "text") return Reply{200, "text/plain", "plain words, not JSON", false};
  // Points to this server's own cdn-target, which is answered before the parameter and token
  // checks and so needs neither.
  if (path == "redirect") return Reply{302, "text/plain", "moved", false, baseUrl() + "/cdn-target"};
  if (path == "cdn-target") return Reply{200, "application/octet-stream", "from the network", false};
  if (path == "picture")
    return Reply{200, "image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), false};
  if (auto reply = HandlePicture(path)) return *reply;
  // A batch entry's answer carries only status and body, so a location would be lost there;
  // redirects are for single calls.
  if (!inBatch) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto redirect = redirects_.find(path);
    if (redirect != redirects_.end())
      return Reply{redirect->second.first, "text/plain", "moved", false, redirect->second.second};
  }
  // A wrong or missing common parameter is only recorded; the call is still answered, and a test
  // finds it through Violations.
  if (Find(query, "format") != "json") note("format");
  if (Find(query, "sdk") != "ios") note("sdk");
  if (Find(query, "migration_bundle") != "fbsdk:20130120") note("migration_bundle");
  const std::string token = Find(query, "access_token");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto s = scripted_.find(path);
    if (s != scripted_.end() && s->second.count > 0) {
      // Copied before the erase below, which destroys the entry. With a count of 2, two calls fail
      // and the third is answered as usual. This comes before the token check, so it strikes
      // whatever the token is.
      Scripted e = s->second;
      if (--s->second.count == 0) scripted_.erase(s);
      return GraphError(e.code, e.subcode, e.status, "scripted error");
    }
  }
  // Only these two exact paths work without a valid token; other paths under the app's id, such as
  // its test users, need one.
  const bool appCall = path == appID_ || path == appID_ + "/activities";
  if (!appCall) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto expired = expired_.find(token);
    // Comes before the lookup in tokens_, because an expired token may still be listed there; it
    // gets its subcode, while an unknown one gets none.
    if (expired != expired_.end())
      return GraphError(190, expired->second, 400, "Error validating access token: Session has expired.");
    if (!tokens_.count(token)) {
      violations_.push_back("token " + path);
      return GraphError(190, 0, 400, "Invalid OAuth access token.");
    }
  }
  (void)inBatch;
  // The verb is the query parameter "method", not the HTTP method. Into an empty list the user
  // gets id 900001 and, unless a token was set, "TESTUSER-1".
  if (path == appID_ + "/accounts/test-users" && Find(query, "method") == "post") {
    std::lock_guard<std::mutex> lock(mutex_);
    TestUser user{
        std::to_string(900001 + testUsers_.size()),
        testUserToken_.empty() ? "TESTUSER-" + std::to_string(testUsers_.size() + 1) : testUserToken_,
        Find(query, "name"), Find(query, "permissions")};
    if (user.name.empty()) user.name = "Test User " + user.id;
    testUsers_.push_back(user);
    // The new token is valid at once, and "me" then answers with the new user's id.
    tokens_.insert(user.token);
    tokenUsers_[user.token] = user.id;
    return Reply{200, "text/javascript; charset=UTF-8",
                 Json(host::Value(host::ValueDictionary{{"id", host::Value(user.id)},
                                                        {"access_token", host::Value(user.token)}})),
                 false};
  }
  // Does not look at the query text: it returns both result sets for all test users, the "id" in
  // one matching the "uid" in the other.
  if (path == "fql") {
    std::lock_guard<std::mutex> lock(mutex_);
    host::ValueArray accounts, users;
    for (const TestUser& u : testUsers_) {
      accounts.push_back(host::Value(host::ValueDictionary{{"id", host::Value(u.id)},
                                                           {"access_token", host::Value(u.token)}}));
      users.push_back(host::Value(host::ValueDictionary{{"uid", host::Value(u.id)}, {"name", host::Value(u.name)}}));
    }
    host::ValueArray data{
        host::Value(host::ValueDictionary{{"name", host::Value("test_accounts")},
                                          {"fql_result_set", host::Value(accounts)}}),
        host::Value(host::ValueDictionary{{"name", host::Value("users")}, {"fql_result_set", host::Value(users)}})};
    return Reply{200, "text/javascript; charset=UTF-8",
                 Json(host::Value(host::ValueDictionary{{"data", host::Value(data)}})), false};
  }
  // Every call with method=delete ends here, whatever its path, which is taken as a user id.
  // Deleting also withdraws the user's token, so later calls with it get error 190.
  if (Find(query, "method") == "delete") {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = testUsers_.begin(); it != testUsers_.end(); ++it) {
      if (it->id != path) continue;
      tokens_.erase(it->token);
      testUsers_.erase(it);
      ++testUserDeletes_;
      // Returning at once matters: the erase has invalidated the iterator.
      return Reply{200, "text/javascript; charset=UTF-8", "true", false};
    }
    return Reply{200, "text/javascript; charset=UTF-8", "false", false};
  }
  if (auto reply = HandleViewLists(path, query)) return *reply;
  std::string userID = "100001";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto user = tokenUsers_.find(token);
    if (user != tokenUsers_.end()) userID = user->second;
  }
  if (path == "me" && method == "GET")
    return Reply{200, "text/javascript; charset=UTF-8",
                 Json(host::Value(host::ValueDictionary{{"id", host::Value(userID)},
                                                        {"name", host::Value("Ada Lovelace")},
                                                        {"first_name", host::Value("Ada")},
                                                        {"last_name", host::Value("Lovelace")},
                                                        {"username", host::Value("ada")}})),
                 false};
  if (path == "me/permissions")
    return Reply{
        200, "text/javascript; charset=UTF-8",
        Json(host::Value(host::ValueDictionary{
            {"data",
             host::Value(host::ValueArray{host::Value(host::ValueDictionary{
                 {"installed", host::Value(int64_t{1})}, {"basic_info", host::Value(int64_t{1})}})})}})),
        false};
  if (path == "me/friends") {
    std::vector<std::pair<std::string, bool>> friends;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      friends = friends_;
    }
    const bool paged = Has(query, "limit");
    // The leading "0" turns a missing offset into 0 and leaves a given one unchanged, since "025"
    // is read as decimal 25.
    const size_t offset = paged ? std::stoul("0" + Find(query, "offset")) : 0;
    // At least 1, because with 0 the next link would repeat the same offset for ever. Without a
    // limit, all friends come on one page.
    const size_t limit = paged ? std::max<size_t>(1, std::stoul("0" + Find(query, "limit"))) : friends.size();
    host::ValueArray data;
    for (size_t i = offset; i < friends.size() && i < offset + limit; ++i) {
      host::ValueDictionary f{{"id", host::Value("2000" + std::to_string(i))},
                              {"name", host::Value(friends[i].first)}};
      if (friends[i].second) f.set("installed", host::Value(true));
      data.emplace_back(std::move(f));
    }
    host::ValueDictionary page{{"data", host::Value(std::move(data))}};
    // The link appears only while friends remain. With three friends and a limit of 2, the first
    // page holds 0 and 1 and links to offset 2; the second holds friend 2 and has no link, as 2 +
    // 2 is not below 3.
    if (paged && offset + limit < friends.size())
      page.set("paging", host::Value(host::ValueDictionary{
                             {"next", host::Value(baseUrl() + "/me/friends?limit=" + std::to_string(limit) +
                                                  "&offset=" + std::to_string(offset + limit))}}));
    return Reply{200, "text/javascript; charset=UTF-8", Json(host::Value(std::move(page))), false};
  }
  if (path == "me/apprequestformerrecipients") {
    host::ValueArray data;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const std::string& id : formerRecipients_)
        data.emplace_back(host::ValueDictionary{{"recipient_id", host::Value(id)}});
    }
    return Reply{200, "text/javascript; charset=UTF-8",
                 Json(host::Value(host::ValueDictionary{{"data", host::Value(std::move(data))}})), false};
  }
  if (path == "method/auth.extendSSOAccessToken") {
    ++extensionCalls_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only now does the new token become valid. The old one stays valid too, unless the test
    // expires it.
    tokens_.insert(extendedToken_);
    return Reply{200, "text/javascript; charset=UTF-8",
                 Json(host::Value(host::ValueDictionary{{"access_token", host::Value(extendedToken_)},
                                                        {"expires_at", host::Value(extendedExpiresAt_)}})),
                 false};
  }
  if (path == appID_ && method == "GET")
    return Reply{200, "text/javascript; charset=UTF-8",
                 Json(host::Value(
                     host::ValueDictionary{{"supports_attribution", host::Value(supportsAttribution_.load())},
                                           {"supports_implicit_sdk_logging", host::Value(true)}})),
                 false};
  if (path == appID_ + "/activities" && method == "POST") {
    // Merges both ways of sending fields: first the query, then the form, which wins on the same
    // name. The token is kept apart from the fields.
    Activity activity;
    activity.accessToken = token;
    for (const auto& [k, v] : query)
      if (k != "access_token") activity.fields[k] = v;
    for (const auto& [k, v] : form) activity.fields[k] = v;
    // Indexing the map adds an empty "event" field when the call had none.
    activity.event = activity.fields["event"];
    for (const MultipartPart& p : parts) {
      if (!p.filename.empty()) {
        activity.eventsFile = p.data;
        activity.eventsFileName = p.filename;
      }
    }
    // Read once, so a change during the call cannot mix two modes.
    const ActivitiesReply mode = activitiesReply_;
    // A dropped call is not recorded as an activity, but those answered with 400 or 500 below are.
    if (mode == ActivitiesReply::kDrop) return Reply{0, "", "", true};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      activities_.push_back(activity);
    }
    if (mode == ActivitiesReply::k400) return GraphError(100, 0, 400, "Invalid parameter");
    if (mode == ActivitiesReply::k500) return Reply{500, "text/plain", "server trouble", false};
    // Five times 2^20, so 5242880 bytes of padding inside valid JSON.
    if (mode == ActivitiesReply::kLarge)
      return Reply{200, "text/javascript; charset=UTF-8",
                   "{\"id\":\"1\",\"padding\":\"" + std::string(size_t{5} << 20, 'p') + "\"}", false};
    return Reply{200, "text/javascript; charset=UTF-8", "true", false};
  }
  return GraphError(803, 0, 404, "Unknown path components: /" + path);
}

std::string SocialGraphPeer::DialogVisit::param(const std::string& key) const {
  return Find(params, key);
}

bool SocialGraphPeer::DialogVisit::has(const std::string& key) const {
  return Has(params, key);
}

std::vector<SocialGraphPeer::DialogVisit> SocialGraphPeer::DialogVisits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dialogVisits_;
}

// The token becomes valid when the login dialog is submitted. A negative expiresIn leaves
// expires_in out of the answer.
void SocialGraphPeer::SetDialogLoginToken(const std::string& token, int64_t expiresIn) {
  std::lock_guard<std::mutex> lock(mutex_);
  dialogToken_ = token;
  dialogExpiresIn_ = expiresIn;
}

void SocialGraphPeer::SetFrictionlessRecipients(std::vector<std::string> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  frictionlessRecipients_ = std::move(ids);
}

void SocialGraphPeer::SetFormerRecipients(std::vector<std::string> ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  formerRecipients_ = std::move(ids);
}

// extraQuery is appended as it stands, so the caller must encode its values.
std::string SocialGraphPeer::DialogSubmitUrl(const std::string& name, const std::string& outcome,
                                             const std::string& extraQuery) const {
  return baseUrl() + "/dialog/" + name + "/submit?outcome=" + outcome +
         (extraQuery.empty() ? std::string() : "&" + extraQuery);
}

// A dialog takes two requests: opening it records the visit and its parameters, and "/submit"
// answers with a redirect built from that visit and the outcome in the query. Neither step checks
// a token.
SocialGraphPeer::Reply SocialGraphPeer::HandleDialog(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& query) {
  const std::string rest = path.substr(std::string("dialog/").size());
  const size_t slash = rest.find('/');
  const std::string name = rest.substr(0, slash);
  if (name != "oauth" && name != "feed" && name != "apprequests")
    return Reply{404, "text/html", "<html><body>No such dialog</body></html>", false};
  if (slash == std::string::npos) {
    std::lock_guard<std::mutex> lock(mutex_);
    dialogVisits_.push_back(DialogVisit{name, query});
    return Reply{200, "text/html; charset=utf-8",
                 "<html><body><form method=\"post\" action=\"/dialog/" + name +
                     "/submit\">Dialog " + name + "</form></body></html>",
                 false};
  }
  if (rest.substr(slash) != "/submit") return Reply{404, "text/html", "<html><body>Not found</body></html>", false};
  std::lock_guard<std::mutex> lock(mutex_);
  DialogVisit visit{name, {}};
  // Searches from the newest, so a submit belongs to the latest visit of the same dialog. With no
  // such visit, the parameters stay empty.
  for (auto it = dialogVisits_.rbegin(); it != dialogVisits_.rend(); ++it) {
    if (it->name == name) {
      visit = *it;
      break;
    }
  }
  // Encodes everything outside letters, digits and "-._~", so a space becomes %20. Going through
  // unsigned char keeps isalnum and the two hex digits in range for bytes above 127.
  auto encode = [](const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  };
  const std::string outcome = Find(query, "outcome");
  std::string location;
  // Cancelling works the same for all three dialogs. The error fields are added only when the
  // submit URL carries error_code.
  if (outcome == "cancel") {
    location = "fbconnect://cancel";
    if (Has(query, "error_code"))
      location += "?error_code=" + encode(Find(query, "error_code")) + "&error_msg=" + encode(Find(query, "error_msg"));
  } else if (name == "oauth") {
    tokens_.insert(dialogToken_);
    std::string answer = "access_token=" + encode(dialogToken_);
    if (dialogExpiresIn_ >= 0) answer += "&expires_in=" + std::to_string(dialogExpiresIn_);
    // This outcome returns to the redirect_uri of the visit and echoes its state; any outcome but
    // cancel and callback uses the fixed success address.
    if (outcome == "callback") {
      location = visit.param("redirect_uri") + "#" + answer;
      if (visit.has("state")) location += "&state=" + encode(visit.param("state"));
    } else {
      location = "fbconnect://success#" + answer;
    }
  } else if (name == "feed") {
    location = "fbconnect://success?post_id=" + appID_ + "_777";
  } else {
    location = "fbconnect://success?request=555";
    // Added only when the visit asked for it. The ids form a JSON list that is then encoded as one
    // value; with no ids it is "[]", sent as %5B%5D.
    if (visit.param("get_frictionless_recipients") == "1") {
      std::string list = "[";
      for (size_t i = 0; i < frictionlessRecipients_.size(); ++i)
        list += (i ? ",\"" : "\"") + frictionlessRecipients_[i] + "\"";
      location += "&frictionless_recipients=" + encode(list + "]");
    }
  }
  return Reply{302, "text/html", "<html><body>Moving on</body></html>", false, location};
}

// Runs each entry through Handle and collects the answers in the same order. The outer status is
// 200 even when entries fail, as their statuses are inside; only a batch that is not a JSON array
// fails as a whole.
SocialGraphPeer::Reply SocialGraphPeer::HandleBatch(const std::vector<MultipartPart>& parts) {
  std::string appID, batchText;
  // Points into parts, so it is valid only while the caller's vector lives.
  std::map<std::string, const MultipartPart*> files;
  for (const MultipartPart& p : parts) {
    if (p.name == "batch_app_id") appID = p.data;
    if (p.name == "batch") batchText = p.data;
    if (!p.filename.empty()) files[p.name] = &p;
  }
  if (appID != appID_) {
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back("batch_app_id");
  }
  TKJsonParser parser;
  std::optional<host::Value> batch = parser.objectWithString(batchText);
  if (!batch || !batch->isArray()) return GraphError(100, 0, 400, "bad batch");
  host::ValueArray out;
  for (const host::Value& entry : batch->asArray()) {
    std::vector<MultipartPart> entryParts;
    const std::string attached = entry["attached_files"].stringValue();
    size_t start = 0;
    // Splits the comma-separated names, "a,b" giving two lookups. Setting start past the last
    // comma ends the loop, and a name with no matching file is skipped.
    while (!attached.empty() && start <= attached.size()) {
      size_t comma = attached.find(',', start);
      if (comma == std::string::npos) comma = attached.size();
      auto f = files.find(attached.substr(start, comma - start));
      if (f != files.end()) entryParts.push_back(*f->second);
      start = comma + 1;
    }
    // Form fields become parts without a filename, the shape in which Handle expects them from a
    // single call.
    for (const auto& [k, v] : ParseQuery(entry["body"].stringValue()))
      entryParts.push_back(MultipartPart{k, "", "", v});
    Reply r = Handle(entry["method"].stringValue(), entry["relative_url"].stringValue(), entryParts, true);
    out.emplace_back(host::ValueDictionary{{"code", host::Value(int64_t{r.status})},
                                           {"headers", host::Value(host::ValueArray{})},
                                           {"body", host::Value(r.body)}});
  }
  // The modes spoil only the finished answer. The entries have already run, so their effects, such
  // as a new test user or a used-up scripted error, remain.
  switch (batchMode_.load()) {
    case BatchMode::kOneShort:
      if (!out.empty()) out.pop_back();
      break;
    case BatchMode::kNullSecond:
      // With fewer than two entries this mode and the next change nothing.
      if (out.size() > 1) out[1] = host::Value();
      break;
    case BatchMode::k400Second:
      if (out.size() > 1)
        out[1] = host::Value(
            host::ValueDictionary{{"code", host::Value(int64_t{400})},
                                  {"body", host::Value(GraphError(100, 0, 400, "bad second").body)}});
      break;
    default:
      break;
  }
  return Reply{200, "text/javascript; charset=UTF-8", Json(host::Value(std::move(out))), false};
}

}  // namespace testpeers
