/*
 * Runs a report endpoint on an HTTP peer. Posts to either path end in Answer, which counts the
 * post, chooses between a redirect, a drop and a decoded and recorded report, and returns the
 * reply. The setters, the getters and Answer share the script and the records under mu_, which is
 * not recursive, so code holding it must not call any of them. The Wait methods poll the getters
 * and hold no lock while they sleep.
 */
#include "tests/peers/ReportCollector.h"

#include <chrono>
#include <thread>

namespace testpeers {

ReportCollector::ReportCollector(bool tls, double lifetimeSeconds)
    : peer_(HttpPeer::Options{tls, lifetimeSeconds}) {
  peer_.Route("POST", kPath, [this](const PeerRequest& request) { return Answer(request); });
  // The moved path takes reports like the main one once the redirect was followed.
  peer_.Route("POST", kMovedPath, [this](const PeerRequest& request) {
    {
      // The inner block releases mu_ before Answer takes it again; one longer lock would deadlock.
      // Clearing redirect_ first keeps Answer from redirecting to this same path again.
      std::lock_guard<std::mutex> lock(mu_);
      redirect_ = false;
    }
    return Answer(request);
  });
  peer_.Route("GET", kMovedPath, PeerReply::Text(200, "ok"));
}

void ReportCollector::SetStatus(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  status_ = status;
}
void ReportCollector::SetDelay(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  delayMs_ = ms;
}
void ReportCollector::SetDrop(bool drop) {
  std::lock_guard<std::mutex> lock(mu_);
  drop_ = drop;
}
void ReportCollector::SetRedirect(bool redirect) {
  std::lock_guard<std::mutex> lock(mu_);
  redirect_ = redirect;
}
void ReportCollector::SetRedirectTo(std::string location, int status) {
  std::lock_guard<std::mutex> lock(mu_);
  redirectTo_ = std::move(location);
  redirectStatus_ = status;
}
void ReportCollector::SetHold(bool hold) {
  std::lock_guard<std::mutex> lock(mu_);
  hold_ = hold;
}

PeerReply ReportCollector::Answer(const PeerRequest& request) {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts every post, redirected and dropped ones too: a report that follows the 307 adds two
  // posts but one report.
  ++posts_;
  // A redirect returns before decoding, so nothing is recorded and no delay or hold applies.
  if (!redirectTo_.empty()) return PeerReply::Redirect(redirectTo_, redirectStatus_);
  if (redirect_) return PeerReply::Redirect(peer_.Url(kMovedPath), 307);
  PeerReply reply;
  if (drop_) {
    reply = PeerReply::Drop();
  } else {
    std::string why;
    auto report = request.Header("Content-Type") == "application/octet-stream"
                      ? DecodeReport(request.body, &why)
                      : (why = "content type " + request.Header("Content-Type"), std::nullopt);
    if (report) {
      reports_.push_back(*report);
      raw_.push_back(request.body);
      // The status changes only the answer: with 500 set, a good report is still in reports_.
      reply = PeerReply::Text(status_ != 0 ? status_ : 200, "ok");
    } else {
      rejections_.push_back(why);
      reply = PeerReply::Text(status_ != 0 ? status_ : 400, why);
    }
  }
  reply.delayMs = delayMs_;
  reply.hold = hold_;
  return reply;
}

std::vector<DecodedReport> ReportCollector::Reports() const {
  std::lock_guard<std::mutex> lock(mu_);
  return reports_;
}

std::vector<std::string> ReportCollector::RawReports() const {
  std::lock_guard<std::mutex> lock(mu_);
  return raw_;
}

std::vector<std::string> ReportCollector::Rejections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rejections_;
}

size_t ReportCollector::PostCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return posts_;
}

bool ReportCollector::WaitForReports(size_t count, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Reports().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last look catches a report that came during the final sleep, and makes a timeout of 0 a
  // plain check.
  return Reports().size() >= count;
}

bool ReportCollector::WaitForPosts(size_t count, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (PostCount() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return PostCount() >= count;
}

}  // namespace testpeers
