/*
 * Answers ad API requests from replies that a test scripts beforehand. The constructor routes both
 * API paths to Api, which parses the query, recomputes the signature, logs the call and only then
 * picks a reply. mutex_ guards the scripted replies, the call log and the issued sessions, because
 * tests touch them while requests are being answered; token_ and secret_ stay as constructed and
 * are read without it. A reply has to be scripted before the client asks, since Api uses whatever
 * is set when it takes the lock.
 */
#include "tests/peers/AdServicePeer.h"

#include <openssl/sha.h>

#include <cstdio>

namespace testpeers {

namespace {

// Gives -1 for a character that is no hex digit; Decode tests for that before it combines two
// digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes query escaping: "a%2Fb+c" becomes "a/b c". A '%' without two hex digits after it is
// copied as it stands.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

AdServicePeer::AdServicePeer(std::string token, std::string secret, double lifetimeSeconds)
    : token_(std::move(token)), secret_(std::move(secret)), http_(HttpPeer::Options{true, lifetimeSeconds}) {
  // Routes are added in the body, once the members are built, so Api cannot run on unbuilt state.
  for (const char* path : {"/v3/publisher/open/", "/v3/publisher/content/"}) {
    http_.Route("GET", path, [this](const PeerRequest& request) { return Api(request); });
  }
}

std::map<std::string, std::string> AdServicePeer::ParseQuery(const std::string& query) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(start, end - start);
    const size_t eq = piece.find('=');
    // Decoding comes after the split, so an escaped '&' or '=' stays inside its piece. Only the
    // first '=' splits, a piece without one is dropped, and a repeated name keeps its last value:
    // "a=1&b&a=2=3" gives just a, with the value "2=3".
    if (eq != std::string::npos) out[Decode(piece.substr(0, eq))] = Decode(piece.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

std::string AdServicePeer::Sha1Base64Url(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (unsigned char byte : digest) {
    // At most 4 unread bits are waiting when a byte arrives, so the older bits shifted out at the
    // top have already been written.
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      out.push_back(kAlphabet[(value >> (bits - 6)) & 63]);
      bits -= 6;
    }
  }
  // The 160 digest bits fill 26 characters and leave 4 bits, padded here with two zero bits; the
  // result is 27 characters without '='.
  if (bits > 0) out.push_back(kAlphabet[(value << (6 - bits)) & 63]);
  return out;
}

std::string AdServicePeer::Sha1Hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string out;
  char buf[3];
  for (unsigned char byte : digest) {
    // The width of two keeps leading zeros, so 20 bytes give 40 digits; buf has room for two and
    // the terminator.
    std::snprintf(buf, sizeof buf, "%02x", byte);
    out += buf;
  }
  return out;
}

std::string AdServicePeer::Envelope(const std::string& responseJson) {
  return "{\"error\":null,\"response\":" + responseJson + "}";
}

void AdServicePeer::SetOpenResponse(std::string jsonObject, bool issueSession) {
  std::lock_guard<std::mutex> lock(mutex_);
  openResponse_ = std::move(jsonObject);
  issueSession_ = issueSession;
}

void AdServicePeer::SetOpenReply(std::optional<PeerReply> reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  openReply_ = std::move(reply);
}

void AdServicePeer::SetPlacementReply(const std::string& placement, PeerReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  placements_[placement] = std::move(reply);
}

void AdServicePeer::SetNotification(const std::string& placement, std::string jsonObject) {
  std::lock_guard<std::mutex> lock(mutex_);
  notifications_[placement] = std::move(jsonObject);
}

std::vector<AdServicePeer::ApiCall> AdServicePeer::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<AdServicePeer::ApiCall> AdServicePeer::Calls(const std::string& path) const {
  std::vector<ApiCall> out;
  // Calls() takes mutex_ itself and returns a copy, so the lock must not be held here.
  for (auto& call : Calls()) {
    if (call.path == path) out.push_back(call);
  }
  return out;
}

std::vector<std::string> AdServicePeer::Sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

PeerReply AdServicePeer::Api(const PeerRequest& request) {
  ApiCall call;
  call.path = request.path;
  const size_t q = request.target.find('?');
  if (q != std::string::npos) call.query = ParseQuery(request.target.substr(q + 1));
  for (const char* key : kBaseParameters) {
    // Presence counts, not content: "session=" with no value is not missing.
    if (!call.query.count(key)) call.missing.push_back(key);
  }
  const auto get = [&](const char* key) {
    auto it = call.query.find(key);
    return it == call.query.end() ? std::string() : it->second;
  };
  // An absent parameter enters the hash as an empty string; the check of missing below still
  // refuses such a call.
  const std::string expected = Sha1Base64Url(get("token") + ":" + get("session") + ":" + get("gid") + ":" +
                                             get("nonce") + ":" + secret_);
  call.signatureValid = call.missing.empty() && get("token") == token_ && get("signature") == expected;
  std::lock_guard<std::mutex> lock(mutex_);
  // Logged before the verdict is acted on, so refused calls show up in Calls() too.
  calls_.push_back(call);
  PeerReply reply;
  reply.contentType = "application/json";
  if (!call.signatureValid) {
    reply.body = "{\"error\":\"invalid signature\",\"response\":null}";
    return reply;
  }
  if (request.path == "/v3/publisher/open/") {
    // A scripted reply returns before the session step, so no session is issued for it.
    if (openReply_) return *openReply_;
    std::string response = openResponse_;
    // This is a plain text search: the quoted word anywhere in the object, even nested, stops the
    // peer from issuing a session, and sessions_ stays as it is.
    if (issueSession_ && response.find("\"session\"") == std::string::npos) {
      const std::string session = "session-" + std::to_string(sessions_.size() + 1);
      sessions_.push_back(session);
      const std::string field = "\"session\":" + JsonString(session);
      // The field goes in before the last '}': {"a":1} becomes {"a":1,"session":"session-1"},
      // while {} takes no comma and becomes {"session":"session-1"}.
      const size_t close = response.rfind('}');
      const bool empty = response.find_first_not_of(" {}") == std::string::npos;
      response = response.substr(0, close) + (empty ? "" : ",") + field + "}";
    }
    reply.body = Envelope(response);
    return reply;
  }
  const std::string placement = get("placement_id");
  // Metadata and content requests share one path; this parameter tells them apart.
  if (get("metadata") == "1") {
    auto it = notifications_.find(placement);
    reply.body = Envelope(
        "{\"notification\":" + (it == notifications_.end() ? std::string("null") : it->second) + "}");
    return reply;
  }
  auto it = placements_.find(placement);
  if (it == placements_.end()) {
    reply.body = Envelope("null");
    return reply;
  }
  // Sent without Envelope or the JSON content type set above, so the script supplies both.
  return it->second;
}

}  // namespace testpeers
