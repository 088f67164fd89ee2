/*
 * Runs the HTTP client against peers on loopback and compares the delegate events, the requests
 * the peer logged and the errors with what is expected. A test gives the peer replies by method
 * and path, starts an exchange and then turns the run loop, because callbacks come from turns of
 * the loop and not from inside the start. The peer serves on its own thread, so tests that cancel
 * or advance a clock first wait until it has seen the request. The shared URL cache and the extra
 * CA file outlast a single client, so tests that set them must put them back.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Log.h"
#include "host/net/HttpClient.h"
#include "host/net/MemoryUrlCache.h"
#include "host/net/UrlCache.h"
#include "tests/peers/HttpPeer.h"
#include "tests/peers/LoopbackListener.h"
#include "tests/support/TempDir.h"

namespace host::net {
namespace {

using testpeers::HttpPeer;
using testpeers::PeerReply;
using testpeers::PeerRequest;

// Writes down every delegate event in order, so tests can compare whole sequences.
class Recorder : public HttpDelegate {
 public:
  // The recorded URL is the proposed next request's, so a relative Location shows up here already
  // resolved. Returning false refuses the hop, and the redirect reply itself then becomes the
  // final response.
  bool WillRedirect(HttpTask&, HttpRequest& next, const HttpResponse& redirect) override {
    events.push_back("redirect " + std::to_string(redirect.status) + " " + next.url);
    return !refuseRedirects;
  }
  void DidReceiveResponse(HttpTask& task, const HttpResponse& r) override {
    events.push_back("response " + std::to_string(r.status));
    response = r;
    // Cancels from inside the callback, while the client is still in the middle of delivering this
    // exchange.
    if (cancelOnResponse) task.Cancel();
  }
  void DidReceiveData(HttpTask&, const uint8_t* data, size_t size) override {
    // A body arrives in as many pieces as the transport happens to make, so consecutive pieces are
    // written down as one "data" event. Three pieces give events {"data"} and chunks 3, which
    // keeps the expected sequences independent of how the body was split.
    if (events.empty() || events.back() != "data") events.push_back("data");
    ++chunks;
    body.append(reinterpret_cast<const char*>(data), size);
  }
  void DidFinish(HttpTask&) override {
    events.push_back("finish");
    // Counted here and in DidFail, so a wait needs just one condition for either end, and an
    // exchange that ended twice would show as 2.
    ++terminals;
  }
  void DidFail(HttpTask&, const ErrorPtr& e) override {
    events.push_back("fail " + std::to_string(e->code()));
    error = e;
    ++terminals;
  }

  bool refuseRedirects = false;
  bool cancelOnResponse = false;
  std::vector<std::string> events;
  HttpResponse response;
  std::string body;
  int chunks = 0;
  ErrorPtr error;
  int terminals = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port field is still zero from the initialisation above, so the system picks a free port,
  // and getsockname reads back which one. The socket is never put into the listening state, and
  // after the close a connect to that port is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Members are destroyed in reverse order: the client first, then the loop it holds on to, then the
// peer. Keep the declarations in this order when adding members.
class HttpClientTest : public ::testing::Test {
 protected:
  // Both settings live outside the fixture, so a cache or a CA file left in place would change the
  // results of the tests that run later.
  void TearDown() override {
    SetSharedUrlCache(nullptr);
    HttpClient::SetExtraCAFile("");
  }

  // Runs the loop until the recorder saw its terminal event (or 10 s passed).
  bool RunUntilDone(const Recorder& recorder) {
    return loop.RunUntil([&] { return recorder.terminals > 0; }, 10000);
  }

  // Runs the loop in short turns until the peer (on its own thread) has logged a request for
  // `path`; short turns because the peer's progress does not wake the loop.
  bool RunUntilPeerSaw(const HttpPeer& server, const std::string& path) {
    // The number of turns bounds the wait: when the request never arrives the method returns
    // false, and the caller's assertion fails instead of the test hanging.
    for (int turn = 0; turn < 1000 && server.RequestCount(path) == 0; ++turn) loop.RunOnce(5);
    return server.RequestCount(path) > 0;
  }

  // Uses EXPECT because the ASSERT macros return without a value and so work only in void
  // functions. After a failed wait the caller's own checks therefore still run. The task is handed
  // back so that tests can look at its state after the end.
  std::shared_ptr<HttpTask> Run(HttpRequest request, Recorder& recorder) {
    auto task = client.Start(std::move(request), &recorder);
    EXPECT_TRUE(RunUntilDone(recorder));
    return task;
  }

  HttpPeer peer;  // declared first: it outlives the client and its connections
  RunLoop loop{Clock::Real()};
  HttpClient client{loop};
};

TEST_F(HttpClientTest, DeliversStatusHeadersAndBodyOfEveryStatus) {
  struct Case {
    int status;
    std::string body;
  };
  for (const Case& c :
       {Case{200, "hello there"}, Case{404, "not here"}, Case{500, "broken"}, Case{204, ""}}) {
    SCOPED_TRACE(c.status);
    std::string path = "/status" + std::to_string(c.status);
    peer.Route("GET", path, PeerReply::Text(c.status, c.body).WithHeader("X-Reply", "yes"));
    HttpRequest request(peer.Url(path));
    request.headers.Set("X-Client", "skyvexer");
    Recorder recorder;
    Run(request, recorder);

    std::vector<std::string> expected = {"response " + std::to_string(c.status)};
    // An empty body gives no data event at all, so the expected sequence is then the response
    // followed directly by the finish.
    if (!c.body.empty()) expected.push_back("data");
    expected.push_back("finish");
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(recorder.body, c.body);
    // The peer sent this field as X-Reply, so the look-up has to ignore case. The peer's own
    // look-up of x-client below does the same in the other direction.
    EXPECT_EQ(recorder.response.headers.Get("x-reply"), "yes");
    EXPECT_EQ(recorder.response.url, request.url);
    ASSERT_FALSE(peer.Requests().empty());
    EXPECT_EQ(peer.Requests().back().Header("x-client"), "skyvexer");
  }
}

TEST_F(HttpClientTest, LargeBodyArrivesWhole) {
  // 3145745 bytes, which is far more than one read delivers and, through the extra 17, not a
  // multiple of the 4096-byte blocks marked below.
  std::string big(3 * 1024 * 1024 + 17, 'b');
  // Puts a letter that changes from block to block at the start of each 4096 bytes: block 0 gets
  // 'a', block 2 gets 'c', and block 26 starts over with 'a'. Blocks delivered in the wrong order
  // would otherwise look the same as the right ones.
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  peer.Route("GET", "/big", PeerReply::Text(200, big));
  Recorder recorder;
  Run(HttpRequest(peer.Url("/big")), recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 200", "data", "finish"}));
  EXPECT_EQ(recorder.body, big);
  EXPECT_EQ(recorder.response.ExpectedContentLength(), static_cast<int64_t>(big.size()));
}

TEST_F(HttpClientTest, FollowsRedirectsAfterAskingTheDelegate) {
  // One hop with a relative Location that has a query, and one with an absolute URL. The delegate
  // is expected to see both in absolute form, and the peer finds the /middle route with the query
  // left aside.
  peer.Route("GET", "/start", PeerReply::Redirect("/middle?x=1", 302));
  peer.Route("GET", "/middle", PeerReply::Redirect(peer.Url("/end"), 301));
  peer.Route("GET", "/end", PeerReply::Text(200, "arrived"));
  Recorder recorder;
  auto task = Run(HttpRequest(peer.Url("/start")), recorder);

  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"redirect 302 " + peer.Url("/middle?x=1"),
                                      "redirect 301 " + peer.Url("/end"), "response 200", "data", "finish"}));
  EXPECT_EQ(recorder.body, "arrived");
  EXPECT_EQ(recorder.response.url, peer.Url("/end"));
  EXPECT_EQ(task->redirectCount(), 2);
  // The original request stays as it was started, while the current one moves along with each
  // followed hop.
  EXPECT_EQ(task->currentRequest().url, peer.Url("/end"));
  EXPECT_EQ(task->originalRequest().url, peer.Url("/start"));
}

TEST_F(HttpClientTest, RefusedRedirectIsTheFinalResponse) {
  peer.Route("GET", "/start", PeerReply::Redirect("/end", 307));
  peer.Route("GET", "/end", PeerReply::Text(200, "never"));
  Recorder recorder;
  recorder.refuseRedirects = true;
  Run(HttpRequest(peer.Url("/start")), recorder);

  // Refusing is not an error: the redirect's status, headers and body are delivered like those of
  // an ordinary reply, and the exchange finishes.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"redirect 307 " + peer.Url("/end"), "response 307", "data", "finish"}));
  EXPECT_EQ(recorder.body, "redirecting");
  // The header keeps the text the peer sent, unlike the resolved URL in the redirect event above.
  EXPECT_EQ(recorder.response.headers.Get("Location"), "/end");
  EXPECT_EQ(peer.RequestCount("/end"), 0u);
}

TEST_F(HttpClientTest, RedirectsAreNotFollowedWhenTheRequestSaysSo) {
  peer.Route("GET", "/start", PeerReply::Redirect("/end", 302));
  HttpRequest request(peer.Url("/start"));
  request.followRedirects = false;
  Recorder recorder;
  Run(request, recorder);
  // There is no redirect event here: with following switched off the delegate is not even asked,
  // which differs from a delegate that refuses.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 302", "data", "finish"}));
  EXPECT_EQ(peer.RequestCount("/end"), 0u);
}

TEST_F(HttpClientTest, RedirectLoopEndsWithTooManyRedirects) {
  peer.Route("GET", "/loop", PeerReply::Redirect("/loop", 302));
  HttpRequest request(peer.Url("/loop"));
  // Three hops are allowed, so the redirect that answers the fourth request is the one over the
  // limit and turns the exchange into a failure.
  request.maxRedirects = 3;
  Recorder recorder;
  Run(request, recorder);
  ASSERT_NE(recorder.error, nullptr);
  EXPECT_EQ(recorder.error->domain(), kHttpErrorDomain);
  EXPECT_EQ(recorder.error->code(), kHttpErrorTooManyRedirects);
  EXPECT_EQ(recorder.events.back(), "fail " + std::to_string(kHttpErrorTooManyRedirects));
  EXPECT_EQ(recorder.terminals, 1);
  EXPECT_EQ(peer.RequestCount("/loop"), 4u);  // the first request and three followed hops
}

TEST_F(HttpClientTest, RedirectChangesMethodAsHttpPrescribes) {
  struct Case {
    int status;
    std::string expectedMethod;
    std::string expectedBody;
  };
  for (const Case& c : {Case{301, "GET", ""}, Case{302, "GET", ""}, Case{303, "GET", ""},
                        Case{307, "POST", "payload"}, Case{308, "POST", "payload"}}) {
    SCOPED_TRACE(c.status);
    std::string from = "/from" + std::to_string(c.status);
    std::string to = "/to" + std::to_string(c.status);
    peer.Route("POST", from, PeerReply::Redirect(to, c.status));
    // The target is registered only under the expected method. For 302 that is GET /to302, so a
    // hop that wrongly stayed a POST would find no route of its own there.
    peer.Route(c.expectedMethod, to, PeerReply::Text(200, "ok"));
    HttpRequest request(peer.Url(from), "POST");
    request.SetBody("payload");
    request.headers.Set("Content-Type", "text/plain");
    Recorder recorder;
    Run(request, recorder);
    EXPECT_EQ(recorder.response.status, 200);
    // The last request in the peer's log is the hop after the redirect; the POST to the first path
    // stands before it.
    PeerRequest last = peer.Requests().back();
    EXPECT_EQ(last.path, to);
    EXPECT_EQ(last.method, c.expectedMethod);
    EXPECT_EQ(last.body, c.expectedBody);
  }
}

TEST_F(HttpClientTest, ConnectionRefusedFailsWithCannotConnect) {
  Recorder recorder;
  std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x";
  Run(HttpRequest(url), recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"fail " + std::to_string(kHttpErrorCannotConnect)}));
  // The error carries the URL that failed, so a handler can report it without keeping the request.
  EXPECT_EQ(recorder.error->userInfo().get(kHttpErrorFailingUrlKey).asString(), url);
}

TEST_F(HttpClientTest, SlowServerFailsWithTimedOut) {
  peer.Route("GET", "/slow", PeerReply::Text(200, "late").WithDelay(5000));
  HttpRequest request(peer.Url("/slow"));
  // Far shorter than the reply's delay of 5000 and than the wait in RunUntilDone, so the end seen
  // here can only come from the request's own time-out. No response event precedes it because
  // nothing of the reply has been sent yet.
  request.timeoutSeconds = 0.3;
  Recorder recorder;
  Run(request, recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"fail " + std::to_string(kHttpErrorTimedOut)}));
}

TEST_F(HttpClientTest, DroppedConnectionFailsWithConnectionLost) {
  peer.Route("GET", "/drop", PeerReply::Drop());
  Recorder recorder;
  Run(HttpRequest(peer.Url("/drop")), recorder);
  // Here the connection was made and then lost, so the code must differ from the one for a refused
  // connect.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"fail " + std::to_string(kHttpErrorConnectionLost)}));
}

TEST_F(HttpClientTest, BadUrlsFailOnTheNextTurnNotInsideStart) {
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/file", "http://", "file:///etc/passwd"}) {
    SCOPED_TRACE(url);
    Recorder recorder;
    // The returned task is dropped at once and the failure still arrives, so a caller need not
    // hold the task to get its callbacks. The recorder is passed as a plain pointer and has to
    // live until the end.
    client.Start(HttpRequest(url), &recorder);
    // Even a failure known at once waits for a turn of the loop, so a caller has the task in hand
    // before its delegate is called.
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_TRUE(RunUntilDone(recorder));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"fail " + std::to_string(kHttpErrorBadUrl)}));
  }
}

TEST_F(HttpClientTest, NoCallbackAfterCancelEvenWhenTheResponseArrives) {
  peer.Route("GET", "/slow", PeerReply::Text(200, "late").WithDelay(150));
  Recorder recorder;
  auto task = client.Start(HttpRequest(peer.Url("/slow")), &recorder);
  // Without this wait the cancel could come before the request was sent, and the case of a reply
  // that arrives after the cancel would not be tested.
  ASSERT_TRUE(RunUntilPeerSaw(peer, "/slow"));
  task->Cancel();
  EXPECT_FALSE(task->isRunning());
  EXPECT_TRUE(task->isCancelled());
  loop.RunUntil([] { return false; }, 400);  // well past the moment the reply comes
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(client.runningCount(), 0u);
  task->Cancel();  // a second cancel is harmless
}

TEST_F(HttpClientTest, CancelInsideACallbackStopsAllLaterCallbacks) {
  peer.Route("GET", "/body", PeerReply::Text(200, "some body"));
  Recorder recorder;
  recorder.cancelOnResponse = true;
  auto task = client.Start(HttpRequest(peer.Url("/body")), &recorder);
  // The first wait ends with the turn that brought the response. The second lets the loop run on
  // for its full time, so that data, finish or fail events that wrongly followed the cancel would
  // be recorded.
  loop.RunUntil([&] { return !recorder.events.empty(); }, 5000);
  loop.RunUntil([] { return false; }, 200);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 200"}));
}

TEST_F(HttpClientTest, CancelBeforeAQueuedFailureIsDeliveredSilencesIt) {
  Recorder recorder;
  auto task = client.Start(HttpRequest("not a url"), &recorder);
  // The loop has not turned since the start, so the failure is still waiting to be delivered and
  // the cancel has to withdraw it.
  task->Cancel();
  loop.RunUntil([] { return false; }, 50);
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(HttpClientTest, DestroyingTheClientCancelsItsTasksSilently) {
  peer.Route("GET", "/slow", PeerReply::Text(200, "late").WithDelay(150));
  Recorder recorder;
  std::shared_ptr<HttpTask> task;
  {
    // Leaving this block destroys the client while the peer still holds back its reply. The task
    // and the recorder are declared outside so that they can be examined afterwards.
    HttpClient local(loop);
    task = local.Start(HttpRequest(peer.Url("/slow")), &recorder);
    ASSERT_TRUE(RunUntilPeerSaw(peer, "/slow"));
    EXPECT_EQ(local.runningCount(), 1u);
  }
  loop.RunUntil([] { return false; }, 300);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_TRUE(task->isCancelled());
  task->Cancel();  // the task outlives its client harmlessly
}

// A client whose loop goes first while a transfer is in flight (a loop freed by its owner, or the
// main loop replaced, as a test's set-up does): the loop's end ends the transfer silently, as the
// client's own end would, and nothing of the client touches the loop afterwards, whatever comes
// next: the reply's arrival, the task's cancel, a new exchange, the client's own end (each of which
// reaches the loop through curl's socket or timer callbacks while a transfer is left in curl).
TEST(HttpClientLoopEndTest, ALoopThatGoesFirstEndsTheTransfersAndIsTouchedNoMore) {
  // Two ways for the loop to end, each combined with three things that can happen next, give the
  // six rows below.
  enum class Goes { kFreed, kReplacedAsMain };
  enum class Then { kCancel, kStart, kClientEnds };
  struct Case {
    const char* name;
    Goes goes;
    Then then;
  };
  for (const Case& c :
       {Case{"freed, then the task is cancelled", Goes::kFreed, Then::kCancel},
        Case{"freed, then an exchange starts", Goes::kFreed, Then::kStart},
        Case{"freed, then the client ends", Goes::kFreed, Then::kClientEnds},
        Case{"replaced as the main loop, then the task is cancelled", Goes::kReplacedAsMain, Then::kCancel},
        Case{"replaced as the main loop, then an exchange starts", Goes::kReplacedAsMain, Then::kStart},
        Case{"replaced as the main loop, then the client ends", Goes::kReplacedAsMain, Then::kClientEnds}}) {
    SCOPED_TRACE(c.name);
    // A peer of its own: a reply released in one row is never taken by the next row's request.
    HttpPeer peer;
    peer.Route("GET", "/held", PeerReply::Text(200, "late").Held());
    CaptureLog log;
    auto loop = std::make_shared<RunLoop>(Clock::Real());
    if (c.goes == Goes::kReplacedAsMain) RunLoop::SetMain(loop);
    // The client takes the loop by reference and does not keep it alive, which is what allows the
    // loop to go first.
    auto client = std::make_unique<HttpClient>(c.goes == Goes::kReplacedAsMain ? RunLoop::Main() : *loop);
    Recorder recorder;
    auto task = client->Start(HttpRequest(peer.Url("/held")), &recorder);
    for (int turn = 0; turn < 2000 && peer.HeldCount() == 0; ++turn) loop->RunOnce(5);
    ASSERT_EQ(peer.HeldCount(), 1u) << "the request never reached the peer";
    ASSERT_TRUE(client->RunsOn(*loop));

    // In the kFreed rows this gives up the test's only reference and the loop ends here. In the
    // kReplacedAsMain rows the main slot still holds the loop, and it ends when SetMain below puts
    // another in its place.
    loop.reset();
    if (c.goes == Goes::kReplacedAsMain) RunLoop::SetMain(std::make_shared<RunLoop>(Clock::Real()));
    // Checked before any loop is turned again: the transfer must already be over when the old loop
    // is gone, not at some later turn.
    EXPECT_EQ(client->runningCount(), 0u) << "a transfer outlived its loop";
    EXPECT_FALSE(task->isRunning());
    EXPECT_TRUE(task->isCancelled());
    // The client does not move over to the new main loop; it stays without one, and this is why a
    // later start cannot work.
    EXPECT_FALSE(client->RunsOn(RunLoop::Main()));
    peer.ReleaseHeld();  // the reply comes, to a connection ended with the loop
    switch (c.then) {
      case Then::kCancel:
        task->Cancel();
        break;
      case Then::kStart: {
        Recorder later;
        // Starting on such a client still returns a task, but one that is not running. The reason
        // goes to the log and the delegate hears nothing, unlike a bad URL, whose failure is
        // delivered on a later turn.
        auto next = client->Start(HttpRequest(peer.Url("/held")), &later);
        EXPECT_FALSE(next->isRunning());
        EXPECT_TRUE(log.Contains("its client's run loop has ended")) << log.text();
        RunLoop::Main().RunUntilIdle();
        EXPECT_TRUE(later.events.empty());
        break;
      }
      case Then::kClientEnds:
        client.reset();
        break;
    }
    // Gives anything wrongly queued on the main loop its chance to run before the recorder is
    // checked.
    RunLoop::Main().RunUntilIdle();
    EXPECT_TRUE(recorder.events.empty()) << testing::PrintToString(recorder.events);
    // The recorder is declared after the client and would be destroyed before it, so the client is
    // ended by hand while its delegate still exists. In the kClientEnds rows the pointer is
    // already null and this does nothing.
    client.reset();
    // Empties the main slot so that the next row does not begin with this row's loop.
    RunLoop::SetMain(nullptr);
  }
}

TEST_F(HttpClientTest, PostBodyAndHeadersReachTheServer) {
  peer.Route("POST", "/echo", [](const PeerRequest& request) {
    PeerReply reply = PeerReply::Text(201, request.body);
    reply.contentType = request.Header("Content-Type");
    return reply;
  });
  // The method is given in lower case on purpose; the peer is expected to see POST.
  HttpRequest request(peer.Url("/echo"), "post");
  std::string body = "&a=1&b=";
  body += std::string(5000, 'z');  // long enough that no "100-continue" wait may be involved
  // The body is 7 + 5000 = 5007 bytes, so the peer must see a Content-Length of 5007. The leading
  // '&' has to survive as well, since the echoed body is compared byte for byte.
  request.SetBody(body);
  request.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  Recorder recorder;
  Run(request, recorder);

  EXPECT_EQ(recorder.response.status, 201);
  EXPECT_EQ(recorder.body, body);
  EXPECT_EQ(recorder.response.MimeType(), "application/x-www-form-urlencoded");
  PeerRequest seen = peer.Requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.Header("Content-Length"), std::to_string(body.size()));
}

TEST_F(HttpClientTest, HeaderFieldsWithLineBreaksAreNotSent) {
  peer.Route("GET", "/h", PeerReply::Text(200, "ok"));
  HttpRequest request(peer.Url("/h"));
  request.headers.Set("X-Good", "fine");
  // The field is left out as a whole, neither cut at the line break nor split into two fields,
  // while the rest of the request is sent as usual.
  request.headers.Set("X-Bad", "value\r\nX-Injected: yes");
  Recorder recorder;
  Run(request, recorder);
  PeerRequest seen = peer.Requests().back();
  EXPECT_EQ(seen.Header("X-Good"), "fine");
  EXPECT_EQ(seen.Header("X-Injected"), "");
  EXPECT_EQ(seen.Header("X-Bad"), "");
}

TEST_F(HttpClientTest, CompletionHandlerIsCalledOnceWithTheWholeExchange) {
  peer.Route("GET", "/c", PeerReply::Text(200, "complete"));
  int calls = 0;
  HttpResponse response;
  std::string body;
  ErrorPtr error;
  // This form of the start needs no delegate: the client gathers the body itself and passes error,
  // response and bytes in one call. The handler writes to locals of the test, so the loop must not
  // deliver it after the test has returned.
  client.Start(HttpRequest(peer.Url("/c")), [&](const ErrorPtr& e, const HttpResponse& r, const Bytes& b) {
    ++calls;
    error = e;
    response = r;
    body.assign(b.begin(), b.end());
  });
  ASSERT_TRUE(loop.RunUntil([&] { return calls > 0; }, 5000));
  // Keeps turning the loop for a while after the first call, so that a second one would be
  // counted.
  loop.RunUntil([] { return false; }, 50);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(body, "complete");

  calls = 0;
  client.Start(HttpRequest("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/"),
               [&](const ErrorPtr& e, const HttpResponse&, const Bytes&) {
                 ++calls;
                 error = e;
               });
  ASSERT_TRUE(loop.RunUntil([&] { return calls > 0; }, 5000));
  EXPECT_EQ(calls, 1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kHttpErrorCannotConnect);
}

TEST_F(HttpClientTest, SynchronousFormReturnsResponseOrError) {
  peer.Route("GET", "/sync", PeerReply::Text(200, "sync body"));
  peer.Route("GET", "/redirect", PeerReply::Redirect("/sync"));
  peer.Route("GET", "/slow", PeerReply::Text(200, "late").WithDelay(5000));

  // Takes neither a client nor a loop from the caller and returns once the exchange has ended.
  // Redirects are followed without anyone being asked, so the response carries the URL of the
  // target.
  HttpResult ok = HttpClient::SendSynchronous(HttpRequest(peer.Url("/redirect")));
  ASSERT_TRUE(ok.ok()) << ok.error->description();
  EXPECT_EQ(ok.response.status, 200);
  EXPECT_EQ(ok.BodyText(), "sync body");
  EXPECT_EQ(ok.response.url, peer.Url("/sync"));

  HttpRequest slow(peer.Url("/slow"));
  slow.timeoutSeconds = 0.3;
  HttpResult late = HttpClient::SendSynchronous(slow);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error->code(), kHttpErrorTimedOut);

  HttpResult refused =
      HttpClient::SendSynchronous(HttpRequest("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error->code(), kHttpErrorCannotConnect);
  EXPECT_TRUE(refused.body.empty());
}

TEST(HttpClientTlsTest, CertificateIsTrustedOnlyThroughTheTestCaSetting) {
  HttpPeer peer(HttpPeer::Options{.tls = true});
  peer.Route("GET", "/secure", PeerReply::Text(200, "secret"));
  RunLoop loop(Clock::Real());
  // Makes a new client for each fetch, so no connection set up under an earlier CA setting can be
  // used again for a later one.
  auto fetch = [&](const std::string& url) {
    HttpClient client(loop);
    Recorder recorder;
    client.Start(HttpRequest(url), &recorder);
    EXPECT_TRUE(loop.RunUntil([&] { return recorder.terminals > 0; }, 10000));
    return recorder;
  };

  Recorder untrusted = fetch(peer.Url("/secure"));
  ASSERT_NE(untrusted.error, nullptr);
  EXPECT_EQ(untrusted.error->code(), kHttpErrorTlsFailure);
  // The handshake failed before a request was sent, so the peer has logged nothing.
  EXPECT_EQ(peer.RequestCount(), 0u);

  ASSERT_TRUE(HttpClient::SetExtraCAFile(peer.caFile()));
  EXPECT_EQ(HttpClient::ExtraCAFile(), peer.caFile());
  Recorder trusted = fetch(peer.Url("/secure"));
  EXPECT_EQ(trusted.error, nullptr);
  EXPECT_EQ(trusted.body, "secret");
  peer.Route("GET", "/drop", PeerReply::Drop());
  // With the certificate accepted, a connection dropped by the peer must be reported as lost and
  // not as a TLS failure, although it too breaks off a secure connection.
  Recorder dropped = fetch(peer.Url("/drop"));
  ASSERT_NE(dropped.error, nullptr);
  EXPECT_EQ(dropped.error->code(), kHttpErrorConnectionLost);
  ASSERT_TRUE(HttpClient::SetExtraCAFile(""));
  Recorder again = fetch(peer.Url("/secure"));
  ASSERT_NE(again.error, nullptr);
  EXPECT_EQ(again.error->code(), kHttpErrorTlsFailure);
  // The trusted fetch of /secure and the dropped one of /drop; the two failed handshakes add no
  // request.
  EXPECT_EQ(peer.RequestCount(), 2u);
}

// A host on loopback that takes each connection, reads the first bytes the client sends (a secure
// handshake's hello) and never answers; it counts the connections that said something.
class HelloCounter {
 public:
  HelloCounter() : thread_([this] { Serve(); }) {}
  // The order matters: the flag is set before the wake-up so that the thread sees it when poll
  // returns, and the descriptors are closed only after the join, when the thread no longer uses
  // them.
  ~HelloCounter() {
    stop_ = true;
    listener_.Wake();
    thread_.join();
    for (int fd : held_) close(fd);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(listener_.port()) + "/report"; }
  int hellos() const { return hellos_.load(); }

 private:
  void Serve() {
    // Entry 0 is the listener and entry 1 the wake-up descriptor; accepted connections follow from
    // index 2, which is where the loop below starts.
    std::vector<pollfd> fds = {{listener_.fd(), POLLIN, 0}, {listener_.wakeFd(), POLLIN, 0}};
    while (!stop_) {
      for (pollfd& p : fds) p.revents = 0;
      // A time-out or an interrupted poll just leads back to the check of the stop flag.
      if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = accept(listener_.fd(), nullptr, nullptr);
        if (fd >= 0) {
          held_.push_back(fd);
          // The new entry has no revents yet, so its hello is picked up by the next poll and not
          // in this pass.
          fds.push_back({fd, POLLIN, 0});
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        char bytes[4096];
        // A read of 0 means that the client closed without sending anything, and such a connection
        // is not counted.
        if (read(fds[i].fd, bytes, sizeof bytes) > 0) ++hellos_;
        // With POLLIN still asked for, the unread rest of a hello would be reported again at once
        // and the same connection counted twice.
        fds[i].events = 0;  // one hello counted; the rest is left unread
      }
    }
  }

  testpeers::LoopbackListener listener_{"a hello counter"};
  std::atomic<bool> stop_{false};
  std::atomic<int> hellos_{0};
  // Filled by the serving thread and read by the destructor after the join, so it needs no lock.
  std::vector<int> held_;
  // Must stay the last member: the thread starts during construction and uses the members above,
  // which have to be initialised by then.
  std::thread thread_;
};

// The bytes the calling thread has read so far (files, sockets, pipes), as the system counts them
// (/proc/thread-self/io); nothing where it keeps no such count.
std::optional<uint64_t> BytesReadByThisThread() {
  std::ifstream in("/proc/thread-self/io");
  // The file is a list of names, each followed by a number, so name and value are read in pairs
  // until the wanted name turns up.
  for (std::string field; in >> field;) {
    uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    if (field == "rchar:") return value;
  }
  return std::nullopt;
}

// A secure connection's set-up on the loop's thread does not parse the system's whole bundle of
// authorities each time (a few hundred kilobytes, half a second and more under load, on the thread
// that runs the frames and the program's end): the TLS library reads only the issuer a handshake
// needs, or the bundle once for the transfer set. Counted in bytes read by the loop's thread while
// three connections are set up and say hello to a host that never answers, not timed.
TEST(HttpClientTlsTest, SecureConnectionsDoNotParseTheSystemsAuthoritiesEachTime) {
  const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
  std::error_code ec;
  const uint64_t bundleBytes = std::filesystem::file_size(bundle, ec);
  if (ec || !BytesReadByThisThread()) GTEST_SKIP() << "no system bundle, or no count of a thread's reads";
  ASSERT_TRUE(HttpClient::SetExtraCAFile(""));
  HelloCounter host;
  RunLoop loop(Clock::Real());
  HttpClient client(loop);
  // The library loaded and its first connection made, outside the count.
  Recorder first;
  auto warm = client.Start(HttpRequest(host.Url()), &first);
  ASSERT_TRUE(loop.RunUntil([&] { return host.hellos() == 1; }, 60000)) << "no hello came";
  // The test's own thread turns the loop, so this count takes in what the client reads during its
  // turns but not what the host reads on its thread.
  const uint64_t before = *BytesReadByThisThread();
  // The client holds a plain pointer to each recorder. Allocating them one by one keeps those
  // addresses valid when the vector grows.
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<std::shared_ptr<HttpTask>> tasks;
  for (int i = 0; i < 3; ++i) {
    recorders.push_back(std::make_unique<Recorder>());
    tasks.push_back(client.Start(HttpRequest(host.Url()), recorders.back().get()));
  }
  // One hello from the first connection and three from the new ones make 4.
  ASSERT_TRUE(loop.RunUntil([&] { return host.hellos() == 4; }, 60000))
      << host.hellos() - 1 << " of 3 connections said hello";
  const uint64_t read = *BytesReadByThisThread() - before;
  // The limit is a single bundle for all three connections together, so even one complete read of
  // the file during the count makes this fail.
  EXPECT_LT(read, bundleBytes) << "the loop's thread read " << read << " bytes to set up 3 secure connections"
                               << " (the system's bundle holds " << bundleBytes << ")";
  // The host never answers, so these exchanges are still running. The recorders are destroyed
  // before the client, and cancelling first ends the client's use of them.
  for (auto& task : tasks) task->Cancel();
  warm->Cancel();
}

TEST(HttpClientTlsTest, UnreadableCaFileIsRejectedAndTrustsNothingExtra) {
  testsupport::TempDir dir;
  EXPECT_FALSE(HttpClient::SetExtraCAFile((dir / "missing.pem").string()));
  EXPECT_EQ(HttpClient::ExtraCAFile(), "");
  std::string notPem = (dir / "junk.pem").string();
  FILE* file = fopen(notPem.c_str(), "w");
  // A file that can be read but holds no certificate has to be refused just like one that does not
  // exist.
  fputs("junk", file);
  fclose(file);
  EXPECT_FALSE(HttpClient::SetExtraCAFile(notPem));
  EXPECT_EQ(HttpClient::ExtraCAFile(), "");
}

// The shared URL cache: which requests it answers and which responses it keeps.
TEST_F(HttpClientTest, SharedUrlCacheAnswersRepeatedGets) {
  // A row runs the same GET twice with the policies first and second. One hit means that the
  // second was answered from the cache, two that it went to the server again.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replyHeaders;
    CachePolicy first;
    CachePolicy second;
    size_t expectedHits;  // requests that reach the server
  };
  const Case cases[] = {
      {"default", {}, CachePolicy::kUseProtocolCachePolicy, CachePolicy::kUseProtocolCachePolicy, 1},
      {"stale by max-age",
       {{"Cache-Control", "max-age=0"}},
       CachePolicy::kUseProtocolCachePolicy,
       CachePolicy::kUseProtocolCachePolicy,
       2},
      {"stale but allowed",
       {{"Cache-Control", "max-age=0"}},
       CachePolicy::kUseProtocolCachePolicy,
       CachePolicy::kReturnCacheDataElseLoad,
       1},
      {"no-store",
       {{"Cache-Control", "no-store"}},
       CachePolicy::kUseProtocolCachePolicy,
       CachePolicy::kReturnCacheDataElseLoad,
       2},
      {"reload", {}, CachePolicy::kUseProtocolCachePolicy, CachePolicy::kReloadIgnoringLocalCacheData, 2},
      {"never stored",
       {},
       CachePolicy::kReloadIgnoringLocalAndRemoteCacheData,
       CachePolicy::kReturnCacheDataElseLoad,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh cache for each row, so nothing stored by an earlier row can answer this one.
    SetSharedUrlCache(std::make_shared<MemoryUrlCache>(1 << 20));
    // The row's index, taken from its address in the array, makes the path: the second row uses
    // /cached/1. The loop variable has to stay a reference for this, and the request counts of the
    // rows stay apart.
    std::string path = std::string("/cached/") + std::to_string(&c - cases);
    PeerReply reply = PeerReply::Text(200, "cacheable");
    reply.headers = c.replyHeaders;
    peer.Route("GET", path, reply);

    HttpRequest request(peer.Url(path));
    request.cachePolicy = c.first;
    Recorder first;
    Run(request, first);
    request.cachePolicy = c.second;
    Recorder second;
    auto task = Run(request, second);

    EXPECT_EQ(peer.RequestCount(path), c.expectedHits);
    EXPECT_EQ(task->servedFromCache(), c.expectedHits == 1);
    // A delegate cannot tell a cached answer from a loaded one by its events; only the task's
    // servedFromCache does.
    EXPECT_EQ(second.events, (std::vector<std::string>{"response 200", "data", "finish"}));
    EXPECT_EQ(second.body, "cacheable");
  }
}

TEST_F(HttpClientTest, UrlCacheKeepsOnlySuccessfulGets) {
  auto cache = std::make_shared<MemoryUrlCache>(1 << 20);
  SetSharedUrlCache(cache);
  peer.Route("GET", "/missing", PeerReply::Text(404, "no"));
  peer.Route("POST", "/post", PeerReply::Text(200, "posted"));
  Recorder a, b;
  Run(HttpRequest(peer.Url("/missing")), a);
  Run(HttpRequest(peer.Url("/post"), "POST"), b);
  // The 404 fails on its status and the POST on its method, although its status is 200.
  EXPECT_EQ(cache->entryCount(), 0u);
}

TEST_F(HttpClientTest, CacheOnlyPolicyFailsWhenNothingIsCached) {
  SetSharedUrlCache(std::make_shared<MemoryUrlCache>(1 << 20));
  HttpRequest request(peer.Url("/nothing"));
  // With this policy a miss is an error of its own and nothing goes out to the peer.
  request.cachePolicy = CachePolicy::kReturnCacheDataDontLoad;
  Recorder recorder;
  Run(request, recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"fail " + std::to_string(kHttpErrorNotCached)}));
  EXPECT_EQ(peer.RequestCount(), 0u);
}

}  // namespace
// On a manual clock (a program's run on virtual time) a request's time-out counts the loop's time
// alone, its connect and secure handshake included: a loop held for a second in one turn (a long
// frame on a loaded machine) between the handshake's flights still gets its answer, however short
// the time-out; the time-out comes once the clock has passed it.
TEST(HttpClientOnManualClockTest, TheTimeOutCountsTheLoopsTimeNotTheWallsMidHandshake) {
  HttpPeer peer(HttpPeer::Options{.tls = true});
  peer.Route("GET", "/secure", PeerReply::Text(200, "secret"));
  peer.Route("GET", "/held", PeerReply::Text(200, "late").Held());
  ASSERT_TRUE(HttpClient::SetExtraCAFile(peer.caFile()));
  auto clock = std::make_shared<ManualClock>();
  RunLoop loop(clock);
  // Turns of the loop without moving its clock until `done`, at most a minute of wall time.
  auto turnUntil = [&loop](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < end) {
      // The turn itself does not wait, so the thread sleeps a moment when there was nothing to do:
      // the peer's bytes need wall time to arrive although the loop's clock stands still.
      if (!loop.RunOnce(0)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  {
    HttpClient client(loop);
    HttpRequest request(peer.Url("/secure"));
    request.timeoutSeconds = 0.2;
    Recorder recorder;
    auto task = client.Start(request, &recorder);
    // The first turn starts the connect; then the loop is held five times the time-out.
    loop.RunOnce(0);
    // One second passes on the wall while the manual clock does not move. A time-out measured
    // against real time would be long over after this.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(turnUntil([&] { return recorder.terminals > 0; })) << "no end of the request";
    // The streamed text is evaluated only when the check fails, that is, when there is an error to
    // describe, so the null pointer of the good case is not followed.
    EXPECT_EQ(recorder.error, nullptr) << recorder.error->description();
    EXPECT_EQ(recorder.body, "secret");

    Recorder held;
    HttpRequest late(peer.Url("/held"));
    late.timeoutSeconds = 0.2;
    auto waiting = client.Start(late, &held);
    // The clock may be moved only once the request has arrived; the time-out then falls into the
    // wait for the reply and not into the connect.
    ASSERT_TRUE(turnUntil([&] { return peer.RequestCount("/held") > 0; })) << "the request never arrived";
    EXPECT_EQ(held.terminals, 0);
    // 300 ms is past the 0.2 s time-out, and this is the first time the clock moves in the test.
    clock->AdvanceMs(300);
    ASSERT_TRUE(turnUntil([&] { return held.terminals > 0; })) << "no time-out once the clock passed it";
    ASSERT_NE(held.error, nullptr);
    EXPECT_EQ(held.error->code(), kHttpErrorTimedOut);
  }
  // This test has no fixture to clear the setting. It is put back after the block, when the client
  // is gone.
  HttpClient::SetExtraCAFile("");
}

}  // namespace host::net
