// HttpClient: asynchronous and synchronous HTTP(S) exchanges over libcurl's multi interface,
// driven by a RunLoop's fd watches and timers. Every caller of the web (game shell, modules,
// clients) goes through it. Redirects are followed under our control and offered to the
// delegate first; TLS peers are always verified; the process-wide URL cache (UrlCache.h) is
// consulted and fed. A client's transfers end at the latest with its loop, which it then touches no
// more. Ending a transfer (a cancel, a time-out, the client's, its loop's or the program's end)
// never waits for its name look-up: that is left to finish by itself, and a synchronous exchange
// gives up as soon as the program is ending. Once the program is ending no exchange makes a new
// connection but one the end waits for (HttpRequest::connectsWhileEnding): a transfer not connected
// yet fails with kHttpErrorProgramEnding instead (the end waits for no other server, and a secure
// handshake's set-up costs the loop's thread long under load).
// Stands on host/core (RunLoop, Error, Ending) and libcurl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/core/Error.h"
#include "host/core/RunLoop.h"
#include "host/net/HttpError.h"
#include "host/net/HttpRequest.h"
#include "host/net/HttpResponse.h"

namespace host::net {

class HttpTask;

// Events of one asynchronous exchange, all on the client's loop thread and never from inside
// Start(). Order: WillRedirect (zero or more), DidReceiveResponse (once), DidReceiveData
// (zero or more chunks), then exactly one of DidFinish or DidFail; DidFail may also come
// before or without a response. After task.Cancel() nothing more is called.
class HttpDelegate {
 public:
  virtual ~HttpDelegate() = default;
  // A redirect response arrived. Return true to go on with `next` (which may be edited), false
  // to keep `redirect` as the final response: its head and body are then delivered.
  virtual bool WillRedirect(HttpTask& task, HttpRequest& next, const HttpResponse& redirect) {
    (void)task, (void)next, (void)redirect;
    return true;
  }
  virtual void DidReceiveResponse(HttpTask& task, const HttpResponse& response) {
    (void)task, (void)response;
  }
  virtual void DidReceiveData(HttpTask& task, const uint8_t* data, size_t size) {
    (void)task, (void)data, (void)size;
  }
  virtual void DidFinish(HttpTask& task) { (void)task; }
  virtual void DidFail(HttpTask& task, const ErrorPtr& error) { (void)task, (void)error; }
};

// Called exactly once (unless the task is cancelled) with a null error and the final response
// and whole body, or with the error and whatever response head had arrived.
using HttpCompletion =
    std::function<void(const ErrorPtr& error, const HttpResponse& response, const Bytes& body)>;

// What the synchronous form returns.
struct HttpResult {
  ErrorPtr error;
  HttpResponse response;
  Bytes body;
  bool ok() const { return error == nullptr; }
  std::string BodyText() const { return std::string(body.begin(), body.end()); }
};

// One running exchange. The client keeps it alive until its terminal event; the caller's
// handle is only needed to cancel it or read its state.
class HttpTask {
 public:
  ~HttpTask();
  HttpTask(const HttpTask&) = delete;
  HttpTask& operator=(const HttpTask&) = delete;

  // Stops the exchange; no delegate or completion call happens afterwards. Harmless when
  // already finished. Loop thread only.
  void Cancel();

  const HttpRequest& originalRequest() const;
  // The request of the current hop (differs from the original after a redirect).
  const HttpRequest& currentRequest() const;
  int redirectCount() const;
  bool isCancelled() const;
  // True until the terminal event was delivered or the task was cancelled.
  bool isRunning() const;
  // True when the response came from the URL cache instead of the network.
  bool servedFromCache() const;

  struct State;  // defined by the client

 private:
  friend class HttpClient;
  explicit HttpTask(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class HttpClient {
 public:
  // The client runs its transfers on `loop`; one client per loop is the usual arrangement. Idle
  // time-outs and overall deadlines run on the loop's clock. Destroying the client cancels its
  // running tasks silently; it must not be destroyed from inside its own callbacks. A loop destroyed
  // before the client (a main loop replaced) ends the client's transfers as it goes, in the same
  // way, and the client touches it no more: an exchange started on it afterwards is not made (its
  // task reads as cancelled, and one log line says why).
  explicit HttpClient(RunLoop& loop = RunLoop::Main());
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts an exchange reporting to `delegate` (not owned; it must outlive the task or cancel
  // it first). A null delegate runs the exchange with nobody listening.
  std::shared_ptr<HttpTask> Start(HttpRequest request, HttpDelegate* delegate);
  // Starts an exchange reporting through one completion call.
  std::shared_ptr<HttpTask> Start(HttpRequest request, HttpCompletion completion);

  // Runs one exchange to its end on a private loop of the calling thread (any thread); the
  // request's time-out (or its deadline, when shorter) bounds the whole exchange, after which it
  // gives up with kHttpErrorTimedOut. Redirects are followed; the URL cache is used as for Start().
  // Once the program is ending (host/core/Ending.h: the stop signal's handler, the program's end,
  // or the program's look, which the wait makes every kEndingLookMs) the exchange under way gives
  // up, and a later one at once, with kHttpErrorProgramEnding.
  static HttpResult SendSynchronous(const HttpRequest& request);

  // Tasks started and not yet finished, failed or cancelled.
  size_t runningCount() const;
  // Whether the client's transfers run on `loop`: false once the client's own loop has ended, even
  // when `loop` took its place at its address (a holder of a client per main loop asks this).
  bool RunsOn(const RunLoop& loop) const;
  // Whether the client's loop has ended (it then runs nothing; a holder may let it go).
  bool LoopEnded() const;

  // The program is ending (host/core/Ending.h; nothing happens otherwise): every transfer of the
  // clients of the calling thread's loops whose connection (with its secure handshake) is not made
  // yet, its name's look-up, its connection or its handshake under way, is taken out of the
  // transfer set, so that no connection is made for it, and fails on its loop's next turn with
  // kHttpErrorProgramEnding; a transfer connected already goes on, and so does one whose request
  // connects while ending (HttpRequest::connectsWhileEnding). From the end on, an exchange
  // started later fails likewise, and a connection that comes up is given up before a transfer
  // takes it; this call reaches those no event of their own would wake (a look-up that hangs).
  // What a failed transfer carried stays with its caller, as after any failure. The loop's thread.
  static void GiveUpUnconnectedTransfers();

  // An extra PEM file of trusted certificate authorities, added to the system's for every
  // exchange started afterwards (tests trust their throw-away CA this way). An empty path
  // removes it. Returns false, and trusts nothing extra, when the file cannot be read.
  static bool SetExtraCAFile(const std::string& path);
  static std::string ExtraCAFile();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::net
