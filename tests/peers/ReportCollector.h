// ReportCollector: the analytics service stand-in. An HTTPS HttpPeer (test CA) that takes
// session reports by POST on one path, decodes and checks each one (ReportCollectorDecode)
// and answers 200 for a good report and 400 for a bad one. Tests script its answer: a status,
// a delay, a dropped connection, a 307 redirect to a second path, a redirect of any status to
// another address, or a reply held until released. Stands on HttpPeer.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/HttpPeer.h"
#include "tests/peers/ReportCollectorDecode.h"

namespace testpeers {

class ReportCollector {
 public:
  static constexpr const char* kPath = "/v26/report";
  static constexpr const char* kMovedPath = "/v26/report-moved";

  // It stops by itself `lifetimeSeconds` after it starts (HttpPeer's cap), at the latest.
  explicit ReportCollector(bool tls = true, double lifetimeSeconds = 120.0);
  // Exchanges still answering use the state below; they end before it goes.
  ~ReportCollector() { peer_.Shutdown(); }

  // The report endpoint.
  std::string Url() const { return peer_.Url(kPath); }
  std::string caFile() const { return peer_.caFile(); }
  HttpPeer& peer() { return peer_; }

  // What the next POSTs get (after a good report is recorded): the status, 0 for the normal
  // answer (200, or 400 for a bad report).
  void SetStatus(int status);
  void SetDelay(int ms);
  void SetDrop(bool drop);
  // Answers with a 307 to the moved path, where the report is taken as usual.
  void SetRedirect(bool redirect);
  // Answers every post with a redirect of this status to this address, until set to "". A GET of
  // the moved path (where a 301, 302 or 303 turns a post) is answered 200 without a report.
  void SetRedirectTo(std::string location, int status = 307);
  void SetHold(bool hold);
  size_t ReleaseHeld(size_t count = SIZE_MAX) { return peer_.ReleaseHeld(count); }
  bool WaitForHeld(size_t count, int timeoutMs) const { return peer_.WaitForHeld(count, timeoutMs); }

  // Good reports received, in arrival order, with their bytes.
  std::vector<DecodedReport> Reports() const;
  std::vector<std::string> RawReports() const;
  // Posts whose body did not decode, with the reasons.
  std::vector<std::string> Rejections() const;
  size_t PostCount() const;
  bool WaitForReports(size_t count, int timeoutMs) const;
  bool WaitForPosts(size_t count, int timeoutMs) const;

 private:
  PeerReply Answer(const PeerRequest& request);

  HttpPeer peer_;
  mutable std::mutex mu_;
  int status_ = 0;
  int delayMs_ = 0;
  bool drop_ = false;
  bool redirect_ = false;
  std::string redirectTo_;
  int redirectStatus_ = 307;
  bool hold_ = false;
  std::vector<DecodedReport> reports_;
  std::vector<std::string> raw_;
  std::vector<std::string> rejections_;
  size_t posts_ = 0;
};

}  // namespace testpeers
