// SocialGraphPeer: a loopback stand-in for the social network's Graph and REST service, over
// TLS on 127.0.0.1 with an ephemeral port, for the social-network client's tests. It reads the
// client's multipart bodies itself (fixed boundary, no closing delimiter, file parts), checks
// format, sdk, migration_bundle and the access token of every call, and answers: "me",
// "me/permissions", paged "me/friends", the application's settings, "<app id>/activities"
// (install pings and app-event uploads, recorded; answered 200, 400, 500 or dropped), Graph
// batches at "/" (right or scripted wrong counts, null and 400 elements), the REST token
// extension, scripted Graph errors (190 with subcodes 463 or 460, 200), plain text, an image
// and redirects ("redirect" to "cdn-target", and any path scripted to redirect). Its dialog
// site serves "dialog/oauth", "dialog/feed" and "dialog/apprequests" (recording their
// parameters) and their submit routes
// "dialog/<name>/submit?outcome=success|cancel|callback[&error_code=..&error_msg=..]", answered
// with a redirect to "fbconnect://success...", "fbconnect://cancel..." or the login's
// redirect_uri (echoing "state"); "me/apprequestformerrecipients" lists the former recipients.
// Stands on OpenSSL, TestCertificates, the shared
// JSON library and HttpPeer's request records.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/HttpPeer.h"

namespace testpeers {

class TestCertificates;

// One part of a multipart/form-data body.
struct MultipartPart {
  std::string name;
  std::string filename;  // empty for form values
  std::string contentType;
  std::string data;
};

// Reads a body written with `boundary`: an opening "--boundary\r\n", parts separated by
// "\r\n--boundary\r\n", with or without a closing delimiter. Nothing for a malformed body.
std::optional<std::vector<MultipartPart>> ParseMultipart(const std::string& body,
                                                         const std::string& boundary);
// key=value pairs of a query (percent escapes and "+" decoded), in order.
std::vector<std::pair<std::string, std::string>> ParseQuery(const std::string& query);

class SocialGraphPeer {
 public:
  static constexpr const char* kBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";

  struct Activity {
    std::string event;        // "MOBILE_APP_INSTALL" or "CUSTOM_APP_EVENTS"
    std::string accessToken;  // as sent
    std::map<std::string, std::string> fields;
    std::string eventsFile;  // the custom_events_file part
    std::string eventsFileName;
  };
  // kLarge: 200 with a JSON object of 5 MiB (more than the user defaults' file may hold).
  enum class ActivitiesReply { kOk, k400, k500, kDrop, kLarge };
  enum class BatchMode { kNormal, kOneShort, kNullSecond, k400Second };

  explicit SocialGraphPeer(std::string appID = "4242");
  ~SocialGraphPeer();
  SocialGraphPeer(const SocialGraphPeer&) = delete;
  SocialGraphPeer& operator=(const SocialGraphPeer&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const;  // "https://127.0.0.1:<port>"
  std::string caFile() const;
  const std::string& appID() const { return appID_; }

  // --- the service's state ---
  void AddToken(const std::string& token);
  // Test users of the application ("<app id>/accounts/test-users" creates one, "fql" lists
  // them, "<id>" with method=delete removes one): (id, token, name) of those that exist.
  struct TestUser {
    std::string id, token, name, permissions;
  };
  std::vector<TestUser> TestUsers() const;
  // The token test users made from now on get ("" for a new "TESTUSER-<n>" each).
  void SetTestUserToken(const std::string& token);
  int testUserDeletes() const { return testUserDeletes_.load(); }
  // "me" with this token answers with this user id (others answer "100001").
  void SetTokenUser(const std::string& token, const std::string& userID);
  // Requests with the token are answered 400 with Graph error 190 and the subcode.
  void ExpireToken(const std::string& token, int subcode);
  // The next `count` calls of path (without leading "/") answer with this Graph error.
  void ScriptError(const std::string& path, int code, int subcode, int status = 400, int count = 1);
  // Calls of path (without leading "/"; not inside a batch) answer with a redirect of this status
  // (301, 302, 303, 307 or 308) to location, until it is set to "".
  void SetRedirect(const std::string& path, int status, const std::string& location);
  void SetSupportsAttribution(bool supports) { supportsAttribution_ = supports; }
  void SetActivitiesReply(ActivitiesReply reply) { activitiesReply_ = reply; }
  void SetBatchMode(BatchMode mode) { batchMode_ = mode; }
  // The token the extension call hands out (and accepts afterwards).
  void SetExtendedToken(const std::string& token, int64_t expiresAt);
  void SetFriends(std::vector<std::pair<std::string, bool>> friends);  // (name, installed)

  // --- the views' lists and pictures (SocialGraphPeerViews.cpp) ---
  struct FriendRecord {
    std::string id, firstName, middleName, lastName;
  };
  struct PlaceRecord {
    std::string id, name, category;
    int64_t wereHereCount = -1;  // -1: no count
  };
  // While set, "<user>/friends" answers with these (name, the name parts and a picture on this
  // peer), `pageSize` a page unless the call gives a limit; further pages through "next" links
  // that repeat the call's query with a new offset.
  void SetFriendRecords(std::vector<FriendRecord> friends, size_t pageSize);
  // "search" with type=place answers with the places whose name holds "q" (any case), "limit"
  // a page, further pages through "next" links; an empty page ends the list.
  void SetPlaces(std::vector<PlaceRecord> places);
  // "<id>/picture" answers with these bytes (a 1 x 1 PNG by default).
  void SetPicture(const std::string& id, std::string bytes, std::string contentType);

  // --- what it saw ---
  std::vector<PeerRequest> Requests() const;
  size_t RequestCount(const std::string& pathPrefix = {}) const;
  bool WaitForRequests(size_t count, int timeoutMs) const;
  std::vector<Activity> Activities() const;
  // Every failed protocol check ("format", "sdk", "migration_bundle", "token") with its path.
  std::vector<std::string> Violations() const;
  int extensionCalls() const { return extensionCalls_.load(); }

  // --- the dialog site ---
  struct DialogVisit {
    std::string name;  // "oauth", "feed", "apprequests"
    std::vector<std::pair<std::string, std::string>> params;
    std::string param(const std::string& key) const;
    bool has(const std::string& key) const;
  };
  std::vector<DialogVisit> DialogVisits() const;
  // The token a submitted login dialog hands out (and accepts afterwards), and its lifetime
  // ("expires_in"; negative leaves it out).
  void SetDialogLoginToken(const std::string& token, int64_t expiresIn);
  // The ids a request dialog reports as frictionless recipients, and the former recipients
  // "me/apprequestformerrecipients" lists.
  void SetFrictionlessRecipients(std::vector<std::string> ids);
  void SetFormerRecipients(std::vector<std::string> ids);
  // The URL of a dialog's submit route with the outcome.
  std::string DialogSubmitUrl(const std::string& name, const std::string& outcome,
                              const std::string& extraQuery = {}) const;

  // Raw replies: (status, content type, body), or nothing to drop the connection.
  struct Reply {
    Reply() = default;
    Reply(int status_, std::string type, std::string body_, bool drop_ = false, std::string location_ = {})
        : status(status_),
          contentType(std::move(type)),
          body(std::move(body_)),
          drop(drop_),
          location(std::move(location_)) {}
    int status = 200;
    std::string contentType = "text/javascript; charset=UTF-8";
    std::string body;
    bool drop = false;
    std::string location;  // a "Location" header (redirects)
  };
  // Answers one call (also used for each batch entry). Public for tests of the peer itself.
  Reply Handle(const std::string& method, const std::string& pathAndQuery,
               const std::vector<MultipartPart>& parts, bool inBatch);

 private:
  void Serve();
  void ServeConnection(int fd);
  Reply HandleBatch(const std::vector<MultipartPart>& parts);
  std::optional<Reply> HandlePicture(const std::string& path);
  std::optional<Reply> HandleViewLists(const std::string& path,
                                       const std::vector<std::pair<std::string, std::string>>& query);
  Reply GraphError(int code, int subcode, int status, const std::string& message);
  Reply HandleDialog(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query);

  std::string appID_;
  std::unique_ptr<TestCertificates> certificates_;
  void* sslContext_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<PeerRequest> log_;
  std::vector<Activity> activities_;
  std::vector<std::string> violations_;
  std::set<std::string> tokens_;
  std::map<std::string, std::string> tokenUsers_;
  std::vector<TestUser> testUsers_;
  std::string testUserToken_;
  std::atomic<int> testUserDeletes_{0};
  std::map<std::string, int> expired_;
  struct Scripted {
    int code, subcode, status, count;
  };
  std::map<std::string, Scripted> scripted_;
  std::map<std::string, std::pair<int, std::string>> redirects_;  // path -> (status, location)
  std::atomic<bool> supportsAttribution_{true};
  std::atomic<ActivitiesReply> activitiesReply_{ActivitiesReply::kOk};
  std::atomic<BatchMode> batchMode_{BatchMode::kNormal};
  std::string extendedToken_ = "EXTENDED-TOKEN-2";
  int64_t extendedExpiresAt_ = 2000000000;
  std::atomic<int> extensionCalls_{0};
  std::vector<std::pair<std::string, bool>> friends_;
  std::vector<DialogVisit> dialogVisits_;
  std::string dialogToken_ = "DIALOG-TOKEN";
  int64_t dialogExpiresIn_ = 3600;
  std::vector<std::string> frictionlessRecipients_;
  std::vector<std::string> formerRecipients_;
  std::vector<FriendRecord> friendRecords_;
  size_t friendPageSize_ = 0;
  std::vector<PlaceRecord> places_;
  std::map<std::string, std::pair<std::string, std::string>> pictures_;  // id -> (bytes, type)
};

}  // namespace testpeers
