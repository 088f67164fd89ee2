// Tests of the game shell's asynchronous connection against the loopback server over HTTPS:
// form bodies, busy refusal, empty and failed transfers, multipart uploads, the enciphered
// query form, redirects and abort.
#include <gtest/gtest.h>

#include "game/shell/CrypterSession_SVX.h"
#include "game/shell/WebConnection_SV.h"
#include "host/crypto/Hex.h"
#include "host/net/HttpError.h"
#include "tests/game/shell/WebTestFixture.h"

namespace {

using testpeers::PeerReply;
using testpeers::PeerRequest;

// The tests share one pattern: a route is set on the fixture's peer_, a transfer is started, and
// Finish pumps the run loop until the connection is idle. Results are read only after that,
// because a successful send means no more than that the transfer began.
class WebConnection_SVTest : public WebTestFixture {
 protected:
  // Status 0 means idle and 2 means a transfer is under way. Idle says nothing about success, so
  // callers go on to check getError, where -1 stands for no error.
  bool Finish(WebConnection_SV& web) { return RunUntil([&] { return web.getStatus() == 0; }); }
};

TEST_F(WebConnection_SVTest, FormPostSendsEncodedPairsAndRefusesWhileBusy) {
  peer_.http().Route("POST", "/form", PeerReply::Text(200, "ok"));
  WebConnection_SV web;
  EXPECT_EQ(web.getStatus(), 0);
  EXPECT_EQ(web.getError(), -1);
  // The last argument is the number of pairs to take from the two lists.
  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/form"), {"a", "b"}, {"1", ""}, 2));
  EXPECT_EQ(web.getStatus(), 2);
  // The refused call must leave the running transfer alone: serverURL still names the form, and
  // the peer ends up with a single request.
  EXPECT_FALSE(web.sendRequest(peer_.http().Url("/form")));
  EXPECT_EQ(web.serverURL(), peer_.http().Url("/form"));
  ASSERT_TRUE(Finish(web));
  EXPECT_EQ(web.getError(), -1);
  EXPECT_EQ(web.getResponseBody(), "ok");
  const auto requests = peer_.http().Requests();
  ASSERT_EQ(requests.size(), 1u);
  // A "&" goes before the first pair too, so "&a=1" and "&b=" make 4 + 3 = 7 bytes, the
  // Content-Length checked next.
  EXPECT_EQ(requests[0].body, "&a=1&b=");
  EXPECT_EQ(requests[0].Header("Content-Length"), "7");

  // "&" and "=" inside a key or value cannot add a field.
  EXPECT_EQ(WebConnection_SV::FormBody({"k&x", "n"}, {"v=1 2", "é"}, 2), "&k%26x=v%3D1%202&n=%C3%A9");
  // A key without a matching value is still sent, with nothing after its "=".
  EXPECT_EQ(WebConnection_SV::FormBody({"a"}, {}, 1), "&a=");
}

TEST_F(WebConnection_SVTest, TransferOutcomesSetStatusAndError) {
  peer_.http().Route("GET", "/empty", PeerReply::Text(200, ""));
  peer_.http().Route("GET", "/abc", PeerReply::Text(200, "abc").WithHeader("X-Kind", "letters"));
  peer_.http().Route("GET", "/missing", PeerReply::Text(404, "not here"));

  // One connection carries the three transfers in turn, so the -1 after "/abc" also shows that the
  // error left by the empty body is cleared.
  WebConnection_SV web;
  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/empty")));
  ASSERT_TRUE(Finish(web));
  EXPECT_EQ(web.getError(), 0);  // an empty body counts as a failure for pollers
  EXPECT_EQ(web.getDownloadedSize(), 0u);

  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/abc")));
  ASSERT_TRUE(Finish(web));
  EXPECT_EQ(web.getError(), -1);
  EXPECT_EQ(web.getDownloadedSize(), 3u);
  ASSERT_TRUE(web.getResponseHeaders());
  EXPECT_EQ(web.getResponseHeaders()->Get("X-Kind"), "letters");

  // The connection reports the transfer; what a status means is its caller's business.
  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/missing")));
  ASSERT_TRUE(Finish(web));
  EXPECT_EQ(web.getError(), -1);
  EXPECT_EQ(web._response()->status, 404);
  EXPECT_EQ(web.getResponseBody(), "not here");
}

TEST_F(WebConnection_SVTest, FailuresEndIdleWithTheErrorCode) {
  struct Case {
    const char* name;
    std::string url;
    int error;
  } cases[] = {
      {"refused", "https://127.0.0.1:1/x", static_cast<int>(host::net::kHttpErrorCannotConnect)},
      {"bad address", "notaurl", static_cast<int>(host::net::kHttpErrorBadUrl)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebConnection_SV web;
    // Even a malformed address is accepted here. The failure arrives through getError once the
    // connection is idle, so callers have one place to look for it.
    ASSERT_TRUE(web.sendRequest(c.url));
    ASSERT_TRUE(Finish(web));  // never stays busy
    EXPECT_EQ(web.getError(), c.error);
    EXPECT_EQ(web.getResponseData(), nullptr);
  }
}

TEST_F(WebConnection_SVTest, UntrustedServerIsRefused) {
  host::net::HttpClient::SetExtraCAFile("");
  peer_.http().Route("GET", "/x", PeerReply::Text(200, "secret"));
  WebConnection_SV web;
  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/x")));
  ASSERT_TRUE(Finish(web));
  EXPECT_EQ(web.getError(), static_cast<int>(host::net::kHttpErrorTlsFailure));
  // The route would answer "secret", so an empty body shows that nothing of the reply reached the
  // caller.
  EXPECT_EQ(web.getResponseBody(), "");
}

TEST_F(WebConnection_SVTest, MultipartUploadHasTheFixedLayoutAndASafeFileName) {
  peer_.http().Route("POST", "/up", PeerReply::Text(200, "stored"));
  WebConnection_SV web;
  // Null data with a non-zero length is refused before anything is sent. The connection stays free
  // for the next upload, and the count of one request below confirms it.
  EXPECT_FALSE(web.sendData(peer_.http().Url("/up"), nullptr, 3, "x"));
  const uint8_t bytes[] = {0, 1, 2, 255};
  // A quote would end the quoted filename early and a line break would start a new header line.
  // The quote, CR and LF are dropped and ".jpg" is added, which gives "shotX-Evil: 1.jpg".
  ASSERT_TRUE(web.sendData(peer_.http().Url("/up"), bytes, sizeof bytes, "sh\"ot\r\nX-Evil: 1"));
  ASSERT_TRUE(Finish(web));
  const auto requests = peer_.http().Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string boundary = WebConnection_SV::kMultipartBoundary;
  EXPECT_EQ(requests[0].Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
  // The payload is built with an explicit length of 4 because its first byte is zero, where a
  // plain C string would end.
  const std::string expected = "\r\n--" + boundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"file\"; filename=\"shotX-Evil: 1.jpg\"\r\n" +
                               "Content-Type: application/octet-stream\r\n\r\n" + std::string("\0\1\2\xff", 4) +
                               "\r\n--" + boundary + "--\r\n";
  // The layout is compared on the static MultipartBody, and the request really sent is tied to it
  // through its Content-Length.
  const host::Bytes body = WebConnection_SV::MultipartBody(bytes, sizeof bytes, "sh\"ot\r\nX-Evil: 1");
  EXPECT_EQ(std::string(body.begin(), body.end()), expected);
  EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(expected.size()));

  WriteFile((dir_ / "photo.bin").string(), "jpegbytes");
  ASSERT_TRUE(web.sendFile(peer_.http().Url("/up"), (dir_ / "photo.bin").string(), "p"));
  ASSERT_TRUE(Finish(web));
  EXPECT_EQ(web.getResponseBody(), "stored");
  // A file that does not exist makes sendFile return false at once, with no transfer to wait for.
  EXPECT_FALSE(web.sendFile(peer_.http().Url("/up"), (dir_ / "none").string(), "p"));
}

TEST_F(WebConnection_SVTest, EncipheredQueryCarriesTheIvAndTheCipherText) {
  peer_.http().Route("GET", "/q", PeerReply::Text(200, "ok"));
  WebConnection_SV web;
  web.setEncrypted(true);
  EXPECT_TRUE(web.isEncryptionON());
  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/q?abc")));
  ASSERT_TRUE(Finish(web));
  const std::string target = peer_.http().Requests().at(0).target;
  ASSERT_EQ(target.rfind("/q?p=4&i=", 0), 0u) << target;
  // The prefix "/q?p=4&i=" is 9 characters long, so "i" covers positions 9 to 72. Of its 64
  // characters, the 32 from offset 11 are the IV in hex and the others surround it.
  const std::string i = target.substr(9, 64);
  ASSERT_EQ(target.substr(9 + 64, 6), "&g=19&");
  // "&g=19&v=" takes 8 more characters, so the cipher text starts at 9 + 64 + 8 = 81 and runs to
  // the end of the target.
  const std::string v = target.substr(9 + 64 + 8);
  ASSERT_EQ(target.substr(9 + 64 + 6, 2), "v=");
  ASSERT_EQ(v.size(), 32u);  // one block for a three-character query

  // The receiver recovers the query from the IV digits inside "i" and the shared key.
  auto iv = host::crypto::HexDecode(i.substr(11, 32));
  auto cipher = host::crypto::HexDecode(v);
  ASSERT_TRUE(iv && cipher);
  const std::string key = host::Settings::Current().Get(WebConnection_SV::kRequestKeySetting);
  // The key setting's characters are used directly as key bytes, while the IV has first been
  // decoded from hex.
  CrypterSession_SVX session(reinterpret_cast<const uint8_t*>(key.data()), iv->data());
  EXPECT_EQ(session.decrypt(cipher->data(), cipher->size()), "abc");

  // Every message gets its own IV.
  const std::string again = WebConnection_SV::EncipheredUrl("https://h/q?abc");
  EXPECT_NE(again.substr(13, 64), i);
  EXPECT_EQ(WebConnection_SV::EncipheredUrl("https://h/noquery").substr(0, 23), "https://h/noqueryp=4&i=");
}

TEST_F(WebConnection_SVTest, BaseUrlFollowsRedirectsAndAbortKeepsTheStatus) {
  peer_.http().Route("GET", "/start", PeerReply::Redirect("/final?x=1"));
  peer_.http().Route("GET", "/final", PeerReply::Text(200, "here"));
  peer_.http().Route("GET", "/slow", PeerReply::Text(200, "late").WithDelay(3000));
  WebConnection_SV web;
  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/start?q=2")));
  // The base URL leaves out the query. It is the requested address until the transfer ends, then
  // the one the redirect led to, again without its "?x=1".
  EXPECT_EQ(web._baseUrl(), peer_.http().Url("/start"));
  ASSERT_TRUE(Finish(web));
  EXPECT_EQ(web._baseUrl(), peer_.http().Url("/final"));
  EXPECT_EQ(web.getResponseBody(), "here");

  ASSERT_TRUE(web.sendRequest(peer_.http().Url("/slow")));
  // The reply is held back, so the abort lands while the transfer is still running.
  web.abort();
  // An abort does not return the status to 0, so waiting with Finish here would not end by the
  // connection going idle.
  EXPECT_EQ(web.getStatus(), 2);
  // The condition never holds, so the loop runs for its whole limit of 100. This gives a leftover
  // callback the chance to change the status or body before they are checked again.
  host::RunLoop::Main().RunUntil([] { return false; }, 100);
  EXPECT_EQ(web.getStatus(), 2);
  EXPECT_EQ(web.getResponseBody(), "");
}

}  // namespace
