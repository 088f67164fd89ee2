// AdServicePeer: the ad service on 127.0.0.1 over TLS, for the ad client's tests. The open,
// content and metadata endpoints check the sixteen base parameters and the signature (SHA-1 of
// token, session, install id, nonce and secret, recomputed with the peer's own secret) and hand
// out a new session on every accepted open report. Placements answer scripted content units;
// any other path (template pages, sub-content, pings, redirect chains, cache-header variants)
// is routed on the underlying HttpPeer. Stands on HttpPeer and OpenSSL.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/HttpPeer.h"

namespace testpeers {

class AdServicePeer {
 public:
  // One accepted or refused call to the API.
  struct ApiCall {
    std::string path;
    std::map<std::string, std::string> query;  // decoded
    bool signatureValid = false;
    std::vector<std::string> missing;  // base parameters that were absent
  };

  // It stops by itself `lifetimeSeconds` after it starts (HttpPeer's cap), at the latest.
  AdServicePeer(std::string token, std::string secret, double lifetimeSeconds = 120.0);
  // Exchanges still answering use the state below; they end before it goes.
  ~AdServicePeer() { http_.Shutdown(); }

  HttpPeer& http() { return http_; }
  // "https://127.0.0.1:<port>" (the API and media base URL for the client's settings).
  std::string BaseUrl() const { return http_.Url(""); }
  std::string caFile() const { return http_.caFile(); }

  // The "response" of the next accepted open reports (a JSON object text; "session" is added
  // by the peer unless the text already has one, or unless issueSession is false).
  void SetOpenResponse(std::string jsonObject, bool issueSession = true);
  // Replaces the answers of the open endpoint by this reply (an API error, a 500, a dropped
  // connection) until it is set back to nothing.
  void SetOpenReply(std::optional<PeerReply> reply);
  // The whole reply body (and status) of a placement's content request, as sent.
  void SetPlacementReply(const std::string& placement, PeerReply reply);
  // The "notification" object of a placement's metadata answer.
  void SetNotification(const std::string& placement, std::string jsonObject);

  std::vector<ApiCall> Calls() const;
  std::vector<ApiCall> Calls(const std::string& path) const;
  // Sessions issued, in order.
  std::vector<std::string> Sessions() const;

  // Helpers for tests that build replies.
  static std::string Envelope(const std::string& responseJson);  // {"error":null,"response":...}
  static std::string Sha1Base64Url(const std::string& text);
  static std::string Sha1Hex(const std::string& text);
  static std::map<std::string, std::string> ParseQuery(const std::string& query);

  static constexpr const char* kBaseParameters[16] = {
      "token",      "signature", "nonce",     "app",     "hardware", "os",    "idiom",  "app_version",
      "connection", "sdk-ios",   "languages", "session", "gid",      "width", "height", "scale"};

 private:
  PeerReply Api(const PeerRequest& request);

  std::string token_;
  std::string secret_;
  HttpPeer http_;
  mutable std::mutex mutex_;
  std::vector<ApiCall> calls_;
  std::vector<std::string> sessions_;
  std::string openResponse_ = "{}";
  bool issueSession_ = true;
  std::optional<PeerReply> openReply_;
  std::map<std::string, PeerReply> placements_;
  std::map<std::string, std::string> notifications_;
};

}  // namespace testpeers
