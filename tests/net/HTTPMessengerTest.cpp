/*
 * Runs HTTPMessenger against a local TLS HttpPeer and checks what its completion callback reports.
 * The fixture installs a fresh main run loop and makes the peer's certificate authority trusted;
 * Send prepares and starts a request, and WaitFor turns the loop until the callback has run.
 * Record gets just the messenger and an error code, so it copies the outcome into the global
 * gDeliveries, which SetUp clears. Tests that expect silence let the loop run past the peer's
 * delay and check that nothing was added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/RunLoop.h"
#include "host/net/HttpClient.h"
#include "net/HTTPMessenger.h"
#include "tests/peers/HttpPeer.h"

namespace TovanNet {
namespace {

using testpeers::HttpPeer;
using testpeers::PeerReply;

// A snapshot of one completed request, taken inside the callback. The messenger pointer is not
// owned, and the body is a copy that outlives the next request.
struct Delivery {
  HTTPMessenger* messenger;
  eHTTPError error;
  int status;
  std::string body;
  bool hadBody;
};
std::vector<Delivery> gDeliveries;

// getResponseBody hands over an array that the caller must release with delete[]. The pointer
// starts as null, so the release does nothing when no body was handed out.
void Record(HTTPMessenger* m, eHTTPError error) {
  uint8_t* bytes = nullptr;
  size_t length = 0;
  bool hadBody = m->getResponseBody(bytes, length);
  std::string body = hadBody ? std::string(reinterpret_cast<char*>(bytes), length) : std::string();
  delete[] bytes;
  gDeliveries.push_back({m, error, m->getResponseStatusCode(), body, hadBody});
}

// Body bytes gathered by Sink, which appends because a body may come in several pieces.
std::string gChunks;
void Sink(HTTPMessenger*, const uint8_t* bytes, size_t count) {
  gChunks.append(reinterpret_cast<const char*>(bytes), count);
}

class HTTPMessengerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop, like the extra CA file, is a process-wide setting, so both are set for each test
    // and undone in TearDown.
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>());
    gDeliveries.clear();
    gChunks.clear();
    peer_ = std::make_unique<HttpPeer>(HttpPeer::Options{true, 60.0});
    ASSERT_TRUE(host::net::HttpClient::SetExtraCAFile(peer_->caFile()));
  }
  void TearDown() override {
    // The messenger goes first, while the peer and the loop it may still be using exist. The loop
    // goes last.
    messenger_.reset();
    peer_.reset();
    host::net::HttpClient::SetExtraCAFile("");
    host::RunLoop::SetMain(nullptr);
  }
  // Reports whether the request was started, not how it ended. An empty body is left out because
  // setRequestBody refuses a length of 0.
  bool Send(const std::string& url, eHTTPRequestMethod method = HTTP_GET, const std::string& body = "") {
    EXPECT_TRUE(messenger_->setRequestInfo(url.c_str(), method, HTTP_1_1));
    if (!body.empty()) messenger_->setRequestBody(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return messenger_->sendRequest(&Record, HTTP_SSL_DEFAULT);
  }
  // False means the limit ran out first. Further deliveries do not make it fail, so tests that
  // need exactly one check the size themselves.
  bool WaitFor(size_t count) {
    return host::RunLoop::Main().RunUntil([&] { return gDeliveries.size() >= count; }, 10000);
  }

  std::unique_ptr<HttpPeer> peer_;
  std::unique_ptr<HTTPMessenger> messenger_ = std::make_unique<HTTPMessenger>();
};

TEST_F(HTTPMessengerTest, OutcomesAgainstThePeer) {
  // Ten bytes over the limit, so the transfer has to fail instead of delivering a shortened body.
  std::string big(HTTPMessenger::kMaxBodyBytes + 10, 'b');
  peer_->Route("GET", "/missing", PeerReply::Text(404, "not here"));
  peer_->Route("GET", "/empty", PeerReply::Text(200, ""));
  peer_->Route("GET", "/abc", PeerReply::Text(200, "abc"));
  peer_->Route("GET", "/big", PeerReply::Text(200, big));
  // Ends in the middle of a header name, so no complete response head ever arrives. The next route
  // completes its head but promises 100 body bytes and sends 3, which gives a different error.
  peer_->Route("GET", "/head", PeerReply::Raw("HTTP/1.1 200 OK\r\nContent-Len"));
  peer_->Route("GET", "/body", PeerReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
  peer_->Route("GET", "/drop", PeerReply::Drop());
  struct Case {
    const char* path;
    eHTTPError error;
    int status;
    bool hadBody;
    std::string body;
  };
  // A 404 is a completed exchange, so it has no error and keeps its status and body; the failures
  // report -1 and no body. A delivered body counts one extra NUL at its end: "abc" has length 4,
  // and the strings here are built with an explicit length so that the NUL is kept. An empty body
  // counts as none.
  const Case cases[] = {
      {"/missing", HTTP_ERROR_NONE, 404, true, std::string("not here\0", 9)},
      {"/empty", HTTP_ERROR_NONE, 200, false, ""},
      {"/abc", HTTP_ERROR_NONE, 200, true, std::string("abc\0", 4)},
      {"/big", HTTP_ERROR_OTHER, -1, false, ""},
      {"/head", HTTP_ERROR_INCOMPLETE_HEAD, -1, false, ""},
      {"/body", HTTP_ERROR_OTHER, -1, false, ""},
      {"/drop", HTTP_ERROR_INCOMPLETE_HEAD, -1, false, ""},
  };
  for (const Case& c : cases) {
    gDeliveries.clear();
    ASSERT_TRUE(Send(peer_->Url(c.path))) << c.path;
    EXPECT_TRUE(gDeliveries.empty()) << "never delivered from inside sendRequest";
    ASSERT_TRUE(WaitFor(1)) << c.path;
    const Delivery& d = gDeliveries[0];
    EXPECT_EQ(d.error, c.error) << c.path;
    EXPECT_EQ(d.status, c.status) << c.path;
    EXPECT_EQ(d.hadBody, c.hadBody) << c.path;
    EXPECT_EQ(d.body, c.body) << c.path;
  }
}

TEST_F(HTTPMessengerTest, RequestFieldsReachThePeer) {
  peer_->Route("POST", "/form", PeerReply::Text(200, "<ok/>").WithHeader("X-Reply", "1"));
  ASSERT_TRUE(messenger_->setRequestInfo(peer_->Url("/form").c_str(), HTTP_POST, HTTP_1_1));
  EXPECT_TRUE(messenger_->setRequestHeaderField("Content-Type", "application/x-www-form-urlencoded"));
  const std::string body = "a=1&b=2";
  EXPECT_TRUE(messenger_->setRequestBody(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  // The callback and the SSL setting are given at send time, so the header field and the body must
  // be set before this call.
  ASSERT_TRUE(messenger_->sendRequest(&Record, HTTP_SSL_RELAXED));
  ASSERT_TRUE(WaitFor(1));
  auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "a=1&b=2");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // Response headers stay readable on the messenger after the callback has returned.
  EXPECT_EQ(messenger_->responseHeaders().at("X-Reply"), "1");
}

TEST_F(HTTPMessengerTest, ArgumentChecks) {
  uint8_t byte = 1;
  // A refused URL prepares nothing, so the three calls after it fail for want of a request. Once a
  // valid one is prepared, the same setters fail because of their own arguments: a null name, a
  // null body or a zero length.
  EXPECT_FALSE(messenger_->setRequestInfo(nullptr, HTTP_GET, HTTP_1_1));
  EXPECT_FALSE(messenger_->setRequestHeaderField("A", "b"));  // nothing prepared
  EXPECT_FALSE(messenger_->setRequestBody(&byte, 1));
  EXPECT_FALSE(messenger_->sendRequest(&Record, HTTP_SSL_DEFAULT));
  ASSERT_TRUE(messenger_->setRequestInfo("https://127.0.0.1:1/", HTTP_GET, HTTP_1_0));
  EXPECT_FALSE(messenger_->setRequestHeaderField(nullptr, "b"));
  EXPECT_FALSE(messenger_->setRequestBody(nullptr, 1));
  EXPECT_FALSE(messenger_->setRequestBody(&byte, 0));
  // -1 stands for no response, the same value that a failed exchange reports.
  EXPECT_EQ(messenger_->getResponseStatusCode(), -1);
  messenger_->clearRequest();
  EXPECT_EQ(messenger_->preparedRequest(), nullptr);
}

TEST_F(HTTPMessengerTest, ASecondSendAbortsTheFirst) {
  peer_->Route("GET", "/slow", PeerReply::Text(200, "slow").WithDelay(400));
  peer_->Route("GET", "/fast", PeerReply::Text(200, "fast"));
  ASSERT_TRUE(Send(peer_->Url("/slow")));
  // Waits until the peer has the first request, so the second send interrupts an exchange that is
  // really under way.
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return peer_->RequestCount() >= 1; }, 5000));
  ASSERT_TRUE(Send(peer_->Url("/fast")));
  ASSERT_TRUE(WaitFor(1));
  host::RunLoop::Main().Advance(600);  // the slow reply would have come by now
  ASSERT_EQ(gDeliveries.size(), 1u);
  EXPECT_EQ(gDeliveries[0].body, std::string("fast\0", 5));
}

TEST_F(HTTPMessengerTest, AbortDeliversNothing) {
  peer_->Route("GET", "/slow", PeerReply::Text(200, "slow").WithDelay(200));
  ASSERT_TRUE(Send(peer_->Url("/slow")));
  messenger_->abortRequest();
  // Checked without turning the loop: the abort takes effect at once.
  EXPECT_FALSE(messenger_->isBusy());
  // Runs for 400, past the reply's delay of 200, so a late delivery would have time to show up.
  host::RunLoop::Main().Advance(400);
  EXPECT_TRUE(gDeliveries.empty());
}

TEST_F(HTTPMessengerTest, UntrustedCertificateGivesTwo) {
  HttpPeer untrusted(HttpPeer::Options{true, 60.0});  // its own authority, which nobody trusts
  untrusted.Route("GET", "/x", PeerReply::Text(200, "secret"));
  ASSERT_TRUE(Send(untrusted.Url("/x")));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(gDeliveries[0].error, HTTP_ERROR_CERTIFICATE);
  EXPECT_FALSE(gDeliveries[0].hadBody);
  gDeliveries.clear();
  // The relaxed setting validates the same way.
  ASSERT_TRUE(messenger_->setRequestInfo(untrusted.Url("/x").c_str(), HTTP_GET, HTTP_1_1));
  ASSERT_TRUE(messenger_->sendRequest(&Record, HTTP_SSL_RELAXED));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(gDeliveries[0].error, HTTP_ERROR_CERTIFICATE);
  // The certificate is rejected during the TLS handshake, before any request is written, so the
  // peer has counted none under either setting.
  EXPECT_EQ(untrusted.RequestCount(), 0u);
}

// Redirects are followed within the origin of the request only; one to plain http, another host
// or another port of the same host fails the exchange before anything reaches that address.
TEST_F(HTTPMessengerTest, RedirectsStayOnTheOriginOfTheRequest) {
  HttpPeer plain;
  // Signed by the same authority as the main peer, so its certificate is accepted and the port is
  // the one thing that can stop the redirect.
  HttpPeer otherPort(HttpPeer::Options{.tls = true, .sameAuthorityAs = peer_.get()});
  plain.Route("GET", "/target", PeerReply::Text(200, "plain"));
  otherPort.Route("POST", "/target", PeerReply::Text(200, "taken"));
  peer_->Route("GET", "/target", PeerReply::Text(200, "secure"));
  peer_->Route("GET", "/to-https", PeerReply::Redirect(peer_->Url("/target")));
  peer_->Route("GET", "/to-http", PeerReply::Redirect(plain.Url("/target")));
  // Same port, different host name: if this were followed, it would come back to the same peer and
  // be counted under /target.
  std::string otherHost = "https://localhost:" + std::to_string(peer_->port()) + "/target";
  // Status 307 keeps the method and the body, so following it would send the form to the new
  // address.
  peer_->Route("POST", "/form-elsewhere", PeerReply::Redirect(otherHost, 307));
  peer_->Route("POST", "/form-other-port", PeerReply::Redirect(otherPort.Url("/target"), 307));
  peer_->Route("POST", "/target", PeerReply::Text(200, "posted"));
  peer_->Route("POST", "/form-here", PeerReply::Redirect(peer_->Url("/target"), 307));
  struct Case {
    const char* path;
    eHTTPRequestMethod method;
    eHTTPError error;
    int status;
  };
  const Case cases[] = {
      {"/to-https", HTTP_GET, HTTP_ERROR_NONE, 200},
      {"/to-http", HTTP_GET, HTTP_ERROR_OTHER, -1},
      {"/form-elsewhere", HTTP_POST, HTTP_ERROR_OTHER, -1},
      {"/form-other-port", HTTP_POST, HTTP_ERROR_OTHER, -1},
      {"/form-here", HTTP_POST, HTTP_ERROR_NONE, 200},
  };
  for (const Case& c : cases) {
    gDeliveries.clear();
    ASSERT_TRUE(Send(peer_->Url(c.path), c.method, "password=secret")) << c.path;
    ASSERT_TRUE(WaitFor(1)) << c.path;
    EXPECT_EQ(gDeliveries[0].error, c.error) << c.path;
    EXPECT_EQ(gDeliveries[0].status, c.status) << c.path;
  }
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_EQ(otherPort.RequestCount(), 0u);
  // One GET from /to-https and one POST from /form-here. A third would mean that the redirect to
  // localhost had been followed.
  EXPECT_EQ(peer_->RequestCount("/target"), 2u);
}

TEST_F(HTTPMessengerTest, ChunkSinkTakesTheBody) {
  peer_->Route("GET", "/abc", PeerReply::Text(200, "abcdef"));
  messenger_->setChunkSink(&Sink);
  ASSERT_TRUE(Send(peer_->Url("/abc")));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(gChunks, "abcdef");
  // With a sink installed the body is not stored as well, so the callback finds none. The sink
  // gets the bare six bytes, without the extra NUL.
  EXPECT_FALSE(gDeliveries[0].hadBody);
}

TEST_F(HTTPMessengerTest, DestroyingTheMessengerCancelsADelivery) {
  peer_->Route("GET", "/abc", PeerReply::Text(200, "abc").WithDelay(200));
  ASSERT_TRUE(Send(peer_->Url("/abc")));
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return peer_->RequestCount() >= 1; }, 5000));
  // The request has arrived and its reply is still held back. Destroying the messenger must cancel
  // the callback, which would otherwise be handed a dead pointer.
  messenger_.reset();
  host::RunLoop::Main().Advance(400);
  EXPECT_TRUE(gDeliveries.empty());
}

}  // namespace
}  // namespace TovanNet
