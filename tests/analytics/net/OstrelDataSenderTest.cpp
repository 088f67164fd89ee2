// The report sender and the HTTP tasks against the loopback report collector (HTTPS with the
// test CA): the task window, answers that keep or delete a block, retransmission triggers,
// clean-up of old and foreign blocks, redirects, and the exit wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "analytics/OstrelDataSender.h"
#include "analytics/OstrelHttpAsyncTask.h"
#include "analytics/OstrelImpl.h"
#include "analytics/OstrelNetworkUtil.h"
#include "host/core/AtomicFile.h"
#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Uuid.h"
#include "host/net/HttpClient.h"
#include "host/net/MemoryUrlCache.h"
#include "host/net/UrlCache.h"
#include "tests/analytics/AnalyticsFixture.h"
#include "tests/peers/ReportCollector.h"
#include "tests/support/PermissionsBind.h"

namespace {

using analyticstest::AnalyticsFixture;

// A loopback port nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class OstrelDataSenderTest : public AnalyticsFixture {
 protected:
  void SetUp() override {
    AnalyticsFixture::SetUp();
    host::net::HttpClient::SetExtraCAFile(collector_.caFile());
    host::Settings::Current().Set(OstrelNetworkUtil::kSecureReportUrlSetting, collector_.Url());
    OstrelImpl::instance().setApiKey(std::string("KEY"));
    session_ = std::make_shared<OstrelSession>("KEY", "1.0", OstrelUtil::Now());
    session_->recordEvent("played", {});
  }
  void TearDown() override {
    collector_.SetHold(false);
    collector_.ReleaseHeld();
    PumpUntil([] { return Running() == 0; }, 5000);
    AnalyticsFixture::TearDown();
    host::net::HttpClient::SetExtraCAFile("");
  }
  static size_t Running() {
    auto* sender = OstrelDataSender::existing();
    return sender == nullptr ? 0 : sender->RunningCount();
  }
  // Stores and posts one report built by the session.
  void Send() {
    OnQueue([&] { OstrelDataSender::instance().sendSessionsData(session_->dataForSessions({session_})); });
  }
  size_t Blocks() {
    size_t n = 0;
    OnQueue([&] {
      n = OstrelDataSender::instance()
              .dataIndex()
              .notSentBlocksForDataKey(OstrelDataSender::dataKey())
              .size();
    });
    return n;
  }
  size_t BlockFiles() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OstrelUtil::filePathDirectory()))
      n += host::crypto::Uuid::Parse(entry.path().filename().string()) ? 1 : 0;
    return n;
  }
  void Retrigger() {
    OstrelNetworkUtil::initNetworkReachability();
    reachability_->NotifyChanged();
  }

  testpeers::ReportCollector collector_;
  std::shared_ptr<OstrelSession> session_;
};

struct Outcome : OstrelHttpAsyncTaskDelegate {
  void requestSuccessful(OstrelHttpAsyncTask&, const OstrelHTTPResponse& r) override {
    calls.push_back({"ok", r});
  }
  void requestDidFail(OstrelHttpAsyncTask&, const OstrelHTTPResponse& r) override {
    calls.push_back({"fail", r});
  }
  void requestDidCancel(OstrelHttpAsyncTask&, const OstrelHTTPResponse& r) override {
    calls.push_back({"cancel", r});
  }
  std::vector<std::pair<std::string, OstrelHTTPResponse>> calls;
};

TEST_F(OstrelDataSenderTest, ATenthReportWaitsWhileNinePostsAreHeld) {
  collector_.SetHold(true);
  for (int i = 0; i < 10; ++i) Send();
  ASSERT_TRUE(PumpUntil([&] { return collector_.peer().HeldCount() == 9; }))
      << "held " << collector_.peer().HeldCount() << ", posts " << collector_.PostCount() << ", requests "
      << collector_.peer().RequestCount() << ", running " << Running() << ", blocks " << Blocks()
      << ", rejections " << collector_.Rejections().size();
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(collector_.PostCount(), 9u) << "the tenth is only stored";
  EXPECT_EQ(Blocks(), 10u);
  EXPECT_EQ(Running(), 9u);
  collector_.ReleaseHeld(1);
  ASSERT_TRUE(PumpUntil([&] { return collector_.PostCount() == 10; })) << "posted once one completed";
  // The tenth reply is answered before the peer parks it; release only once it is parked.
  ASSERT_TRUE(PumpUntil([&] { return collector_.peer().HeldCount() == 9; }));
  collector_.SetHold(false);
  collector_.ReleaseHeld();
  ASSERT_TRUE(PumpUntil([] { return Running() == 0; }));
  EXPECT_EQ(Blocks(), 0u);
  EXPECT_EQ(BlockFiles(), 0u);
  EXPECT_EQ(collector_.Reports().size(), 10u);
  EXPECT_TRUE(collector_.Rejections().empty());
}

TEST_F(OstrelDataSenderTest, ServerErrorsKeepTheBlockAndOtherAnswersDeleteIt) {
  struct Case {
    int status;
    size_t blocksLeft;
  } cases[] = {{500, 1}, {503, 1}, {408, 1}, {429, 1}, {404, 0}, {400, 0}, {200, 0}};
  for (const auto& c : cases) {
    collector_.SetStatus(c.status);
    size_t posts = collector_.PostCount();
    Send();
    ASSERT_TRUE(PumpUntil([&] { return collector_.PostCount() == posts + 1 && Running() == 0; })) << c.status;
    EXPECT_EQ(Blocks(), c.blocksLeft) << c.status;
    // Clear any kept block for the next case.
    collector_.SetStatus(0);
    Retrigger();
    ASSERT_TRUE(PumpUntil([&] { return Blocks() == 0 && Running() == 0; })) << c.status;
  }
}

TEST_F(OstrelDataSenderTest, ARefusedConnectionKeepsTheBlockUntilTheNetworkComesBack) {
  OstrelNetworkUtil::setServerURL("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/v26/report");
  Send();
  ASSERT_TRUE(PumpUntil([&] { return Running() == 0; }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Blocks(), 1u);
  OstrelNetworkUtil::setServerURL(collector_.Url());
  OstrelNetworkUtil::initNetworkReachability();
  reachability_->SetDefault(host::net::ReachabilityStatus::kNotReachable);
  reachability_->NotifyChanged();
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(collector_.PostCount(), 0u) << "a change to not reachable posts nothing";
  reachability_->SetDefault(host::net::ReachabilityStatus::kLocalNetwork);
  reachability_->NotifyChanged();
  ASSERT_TRUE(PumpUntil([&] { return collector_.Reports().size() == 1 && Running() == 0; }));
  EXPECT_EQ(Blocks(), 0u);
}

TEST_F(OstrelDataSenderTest, ADroppedConnectionKeepsTheBlock) {
  collector_.SetDrop(true);
  Send();
  ASSERT_TRUE(PumpUntil([&] { return collector_.PostCount() >= 1 && Running() == 0; }));
  EXPECT_EQ(Blocks(), 1u);
}

// The reports share the connections of their transfer set: a stored block sent again as soon as a
// post has its answer goes on the connection that post left open, not on one of its own (a secure
// connection's set-up is the dearest part of a post).
TEST_F(OstrelDataSenderTest, ABlockSentAgainGoesOnTheConnectionTheLastPostLeftOpen) {
  OstrelNetworkUtil::setServerURL("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/v26/report");
  Send();
  ASSERT_TRUE(PumpUntil([&] { return Running() == 0; }));
  ASSERT_EQ(Blocks(), 1u);
  OstrelNetworkUtil::setServerURL(collector_.Url());
  Send();
  ASSERT_TRUE(PumpUntil([&] { return collector_.Reports().size() == 2 && Running() == 0; }));
  EXPECT_EQ(Blocks(), 0u);
  const auto requests = collector_.peer().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].remotePort, requests[0].remotePort)
      << "the block sent again made a connection of its own";
}

// Once the program is ending, only the end's own report connects: the report of the session's end,
// made once the end is taken. One made before whose post has not connected yet (here: not even
// begun, its start waiting for the main loop's next turn, as at the end the loop takes the end
// first), and one the start's leftover work makes after the end, fail at once and stay for a later
// start.
TEST_F(OstrelDataSenderTest, OnceTheProgramIsEndingOnlyTheReportOfTheSessionsEndConnects) {
  struct Resume {
    ~Resume() { host::ResumeAfterEndingForTesting(); }
  } resume;
  Send();
  host::TakeTheEnd();
  Send();
  session_->recordEvent("last", {});
  OnQueue([&] { session_->endSession(); });
  ASSERT_TRUE(PumpUntil([&] { return !collector_.Reports().empty() && Running() == 0; }));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(collector_.PostCount(), 1u)
      << "a report but the session's end connected once the program was ending";
  EXPECT_EQ(Blocks(), 2u);
  const auto reports = collector_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].sessions.size(), 1u);
  EXPECT_EQ(reports[0].sessions[0].eventCounts.size(), 2u) << "the report sent is not the session's end";
  EXPECT_GE(reports[0].sessions[0].length, 0) << "the report sent is not the session's end";
}

TEST_F(OstrelDataSenderTest, ABlockInFlightIsNeverPostedTwice) {
  collector_.SetHold(true);
  Send();
  ASSERT_TRUE(PumpUntil([&] { return collector_.peer().HeldCount() == 1; }));
  for (int i = 0; i < 3; ++i) Retrigger();
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(collector_.PostCount(), 1u);
  collector_.SetHold(false);
  collector_.ReleaseHeld();
  ASSERT_TRUE(PumpUntil([] { return Running() == 0; }));
  EXPECT_EQ(collector_.PostCount(), 1u);
  EXPECT_EQ(Blocks(), 0u);
}

TEST_F(OstrelDataSenderTest, SixtyFailuresLeaveTheNewestFifty) {
  OstrelNetworkUtil::setServerURL("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/v26/report");
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) Send();
  OnQueue([&] {
    for (const auto& b :
         OstrelDataSender::instance().dataIndex().notSentBlocksForDataKey(OstrelDataSender::dataKey()))
      ids.push_back(b.identifier);
  });
  ASSERT_EQ(ids.size(), 60u);
  ASSERT_TRUE(PumpUntil([] { return Running() == 0; }));
  Drain();
  std::vector<std::string> left;
  OnQueue([&] {
    for (const auto& b :
         OstrelDataSender::instance().dataIndex().notSentBlocksForDataKey(OstrelDataSender::dataKey()))
      left.push_back(b.identifier);
  });
  EXPECT_EQ(left, std::vector<std::string>(ids.begin() + 10, ids.end()));
  EXPECT_EQ(BlockFiles(), 50u);
}

// A block reads back at the largest its writer takes; a report one byte larger is not stored (so
// its sessions stay saved), and a block is never written past its bound.
TEST_F(OstrelDataSenderTest, ABlockReadsBackAtTheLargestItsWriterTakes) {
  std::optional<host::Bytes> bytes(std::in_place, OstrelDataSenderBlockInfo::kMaxBlockBytes, 0x5B);
  auto block = OstrelDataSenderBlockInfo::initWithData(bytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::filesystem::file_size(block->path()), OstrelDataSenderBlockInfo::kMaxBlockBytes);
  const std::optional<host::Bytes> back = block->data();
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == *bytes);
  bytes->push_back(0x5C);
  EXPECT_FALSE(OstrelDataSenderBlockInfo::initWithData(bytes));
  EXPECT_FALSE(block->setData(*bytes));
  EXPECT_EQ(std::filesystem::file_size(block->path()), OstrelDataSenderBlockInfo::kMaxBlockBytes);
}

TEST_F(OstrelDataSenderTest, AnotherKeysBlocksAreDeletedAtStart) {
  std::string foreignFile;
  {
    auto index = OstrelDataSenderIndex::instantiatedIndex();
    auto block = OstrelDataSenderBlockInfo::initWithData(host::Bytes{1, 2, 3});
    ASSERT_TRUE(block);
    foreignFile = block->path();
    index->addBlockInfo(*block, "Data_1_113");
  }
  OstrelNetworkUtil::setServerURL("");  // stored only
  Send();
  EXPECT_FALSE(std::filesystem::exists(foreignFile));
  auto index = OstrelDataSenderIndex::instantiatedIndex();
  EXPECT_EQ(index->indexMap.count("Data_1_113"), 0u);
  EXPECT_EQ(index->indexMap[OstrelDataSender::dataKey()].size(), 1u);
  EXPECT_EQ(collector_.PostCount(), 0u);
}

TEST_F(OstrelDataSenderTest, ARedirectIsFollowed) {
  collector_.SetRedirect(true);
  Send();
  ASSERT_TRUE(PumpUntil([&] { return collector_.Reports().size() == 1 && Running() == 0; }));
  EXPECT_EQ(collector_.peer().RequestCount(testpeers::ReportCollector::kMovedPath), 1u);
  EXPECT_EQ(Blocks(), 0u);
}

// Reports go to the configured endpoint's origin only: a redirect to plain http or to another
// port is refused before the report leaves, the post fails and its block is kept until the
// endpoint itself takes it.
TEST_F(OstrelDataSenderTest, ARedirectAwayFromTheReportOriginIsRefusedAndTheBlockKept) {
  testpeers::HttpPeer plain;  // plain http on another port
  testpeers::HttpPeer otherPort(
      testpeers::HttpPeer::Options{.tls = true, .sameAuthorityAs = &collector_.peer()});
  for (testpeers::HttpPeer* p : {&plain, &otherPort})
    p->Route("POST", testpeers::ReportCollector::kPath, testpeers::PeerReply::Text(200, "ok"));
  struct Case {
    const char* name;
    std::string location;
    testpeers::HttpPeer* other;
  };
  const Case cases[] = {
      {"plain http on another port", plain.Url(testpeers::ReportCollector::kPath), &plain},
      {"https on another port", otherPort.Url(testpeers::ReportCollector::kPath), &otherPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    collector_.SetRedirectTo(c.location);
    const size_t posts = collector_.PostCount();
    const size_t reports = collector_.Reports().size();
    Send();
    ASSERT_TRUE(PumpUntil([&] { return collector_.PostCount() == posts + 1 && Running() == 0; }));
    EXPECT_EQ(c.other->RequestCount(), 0u);
    EXPECT_EQ(Blocks(), 1u);
    // Back at the endpoint, the kept block goes out at the next trigger.
    collector_.SetRedirectTo("");
    Retrigger();
    ASSERT_TRUE(PumpUntil([&] { return Blocks() == 0 && Running() == 0; }));
    EXPECT_EQ(collector_.Reports().size(), reports + 1);
  }
}

// A redirect on the collector's own origin that turns the report's POST into a bodiless GET
// (301, 302, 303) is not followed: the answer to that GET would be no receipt of the report,
// so the post fails, the block stays, and the collector takes it at the next trigger.
TEST_F(OstrelDataSenderTest, ARedirectThatWouldDropTheReportKeepsTheBlock) {
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    collector_.SetRedirectTo(collector_.peer().Url(testpeers::ReportCollector::kMovedPath), status);
    const size_t posts = collector_.PostCount();
    const size_t reports = collector_.Reports().size();
    const size_t gets = collector_.peer().RequestCount(testpeers::ReportCollector::kMovedPath);
    Send();
    ASSERT_TRUE(PumpUntil([&] { return collector_.PostCount() == posts + 1 && Running() == 0; }));
    EXPECT_EQ(collector_.peer().RequestCount(testpeers::ReportCollector::kMovedPath), gets);
    EXPECT_EQ(Blocks(), 1u);
    EXPECT_EQ(BlockFiles(), 1u);
    collector_.SetRedirectTo("");
    Retrigger();
    ASSERT_TRUE(PumpUntil([&] { return Blocks() == 0 && Running() == 0; }));
    EXPECT_EQ(collector_.Reports().size(), reports + 1);
  }
}

TEST_F(OstrelDataSenderTest, RedirectsCarryNoCredentialsAndTheUrlCacheIsNotUsed) {
  auto cache = std::make_shared<host::net::MemoryUrlCache>(1 << 20);
  host::net::SetSharedUrlCache(cache);
  auto stale = std::make_shared<host::net::CachedResponse>();
  stale->response.status = 200;
  stale->response.url = collector_.peer().Url("/cached");
  stale->data = host::Bytes{'o', 'l', 'd'};
  cache->StoreCachedResponse(stale, host::net::HttpRequest(collector_.peer().Url("/cached")));
  collector_.peer().Route("GET", "/cached", testpeers::PeerReply::Text(200, "new"));
  Outcome outcome;
  auto get = OstrelHttpAsyncTask::get(collector_.peer().Url("/cached"), &outcome);
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls.size() == 1; }));
  EXPECT_EQ(*outcome.calls[0].second.body(), (host::Bytes{'n', 'e', 'w'})) << "the cache did not answer";
  EXPECT_EQ(collector_.peer().RequestCount("/cached"), 1u);
  cache->RemoveAllCachedResponses();
  auto again = OstrelHttpAsyncTask::get(collector_.peer().Url("/cached"), &outcome);
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls.size() == 2; }));
  EXPECT_EQ(cache->entryCount(), 0u) << "nor was it fed";
  host::net::SetSharedUrlCache(nullptr);

  collector_.SetRedirect(true);
  auto post = OstrelHttpAsyncTask::post(
      collector_.Url(), session_->dataForSessions({session_}),
      {{"content-type", "application/octet-stream"}, {"Authorization", "Basic eDp5"}, {"Cookie", "a=b"}},
      &outcome);
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls.size() == 3; }));
  EXPECT_EQ(outcome.calls[2].second.statusCode(), 200);
  for (const auto& request : collector_.peer().Requests()) {
    if (request.path != testpeers::ReportCollector::kMovedPath) continue;
    EXPECT_EQ(request.Header("Authorization"), "");
    EXPECT_EQ(request.Header("Cookie"), "");
  }
  EXPECT_EQ(collector_.peer().RequestCount(testpeers::ReportCollector::kMovedPath), 1u);
}

TEST_F(OstrelDataSenderTest, ADamagedIndexIsSetAsideAndStartsEmpty) {
  ASSERT_EQ(host::WriteFileAtomically(OstrelDataSenderIndex::filePath(), host::Bytes{'x'}), nullptr);
  auto index = OstrelDataSenderIndex::instantiatedIndex();
  EXPECT_TRUE(index->indexMap.empty());
  EXPECT_EQ(index->readOutcome, host::ReadOutcome::kDamaged);
  EXPECT_TRUE(std::filesystem::exists(OstrelDataSenderIndex::filePath() + ".corrupt"));
  EXPECT_TRUE(index->saveState()) << "a fresh index is saved in its place";
}

// An index that cannot be read now (no permission) lists blocks of earlier
// runs: it is never written over, nor are they deleted, and no block is stored that no saved
// index would list (the report is not stored, so its sessions stay saved).
TEST_F(OstrelDataSenderTest, AnIndexThatCannotBeReadNowIsNeverWrittenAndNoBlockIsStoredBesideIt) {
  host::ReleaseHoldsForTesting();
  std::string earlier;
  {
    auto index = OstrelDataSenderIndex::instantiatedIndex();
    auto block = OstrelDataSenderBlockInfo::initWithData(host::Bytes{1, 2, 3});
    ASSERT_TRUE(block);
    earlier = block->path();
    ASSERT_TRUE(index->addBlockInfo(*block, "Data_1_113"));
  }
  host::Bytes before;
  ASSERT_EQ(host::ReadFile(OstrelDataSenderIndex::filePath(), before), nullptr);
  host::CaptureLog log;
  std::unique_ptr<OstrelDataSenderIndex> index;
  chmod(OstrelDataSenderIndex::filePath().c_str(), 0);
  {
    testsupport::PermissionsBind bind;
    ASSERT_TRUE(bind.binds());
    index = OstrelDataSenderIndex::instantiatedIndex();
  }
  chmod(OstrelDataSenderIndex::filePath().c_str(), 0600);
  EXPECT_EQ(index->readOutcome, host::ReadOutcome::kCannotReadNow);
  EXPECT_TRUE(index->indexMap.empty());
  index->setupForCurrentDataKey(OstrelDataSender::dataKey());
  auto block = OstrelDataSenderBlockInfo::initWithData(host::Bytes{4, 5});
  ASSERT_TRUE(block);
  EXPECT_FALSE(index->addBlockInfo(*block, OstrelDataSender::dataKey()));
  EXPECT_TRUE(index->indexMap.empty());
  EXPECT_FALSE(index->saveState());
  host::Bytes after;
  ASSERT_EQ(host::ReadFile(OstrelDataSenderIndex::filePath(), after), nullptr);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(std::filesystem::exists(earlier)) << "the earlier run's block is kept";
  EXPECT_TRUE(log.Contains(OstrelDataSenderIndex::filePath() + " cannot be read now", "Ostrel"))
      << log.text();
  host::ReleaseHoldsForTesting();
}

TEST_F(OstrelDataSenderTest, TasksReportStatusZeroOnFailureAndNothingWhenCancelled) {
  Outcome outcome;
  auto failing =
      OstrelHttpAsyncTask::get("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/", &outcome);
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls.size() == 1; }));
  EXPECT_EQ(outcome.calls[0].first, "fail");
  EXPECT_EQ(outcome.calls[0].second.statusCode(), 0);
  EXPECT_TRUE(outcome.calls[0].second.error());

  collector_.SetHold(true);
  auto cancelled = OstrelHttpAsyncTask::post(collector_.Url(), host::Bytes{1}, &outcome);
  ASSERT_TRUE(PumpUntil([&] { return collector_.peer().HeldCount() == 1; }));
  cancelled->cancelTask();
  collector_.ReleaseHeld();
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(outcome.calls.size(), 1u) << "a cancel stays silent";

  collector_.SetHold(false);
  auto bad = OstrelHttpAsyncTask::post(collector_.Url(), host::Bytes{1, 2, 3},
                                       {{"content-type", "application/octet-stream"}}, &outcome);
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls.size() == 2; }));
  EXPECT_EQ(outcome.calls[1].first, "ok") << "any answer finishes loading";
  EXPECT_EQ(outcome.calls[1].second.statusCode(), 400) << "the collector refuses a bad report";
  EXPECT_FALSE(outcome.calls[1].second.isSuccess());

  auto sync = OstrelHTTPEater::post(collector_.Url(), session_->dataForSessions({session_}),
                                    {{"content-type", "application/octet-stream"}});
  EXPECT_EQ(sync.statusCode(), 200);
}

TEST_F(OstrelDataSenderTest, TheExitWaitDeliversTheEndedSession) {
  Ostrel::startSession("KEY");
  Ostrel::logEvent("last");
  Ostrel::endSession();
  EXPECT_TRUE(Ostrel::WaitForPendingWork(5.0));
  // The start sends the stored sessions, the end the session itself; both are in by now.
  auto reports = collector_.Reports();
  ASSERT_EQ(reports.size(), 2u);
  bool ended = false;
  for (const auto& report : reports) {
    EXPECT_EQ(report.apiKey, "KEY");
    for (const auto& s : report.sessions) {
      if (!s.eventCounts.empty() && s.eventCounts[0].first == "last") {
        ended = true;
        EXPECT_GE(s.length, 0);
      }
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(Blocks(), 0u);
}

// The exit wait waits for the agent's own work only: while the agent's queue works and no post of
// its own is in flight, nothing else of the main loop runs on the wait's time (at the program's end
// that would be the other clients' transfers and timers); the agent's posts still arrive.
TEST_F(OstrelDataSenderTest, TheExitWaitRunsNoOtherWorkOfTheMainLoop) {
  Ostrel::startSession("KEY");
  ASSERT_TRUE(Ostrel::WaitForPendingWork(5.0));
  ASSERT_EQ(collector_.Reports().size(), 1u);
  bool othersRan = false;
  host::RunLoop::Main().Post([&othersRan] { othersRan = true; });
  // The agent's queue is busy a while with work of its own.
  OstrelImpl::instance().queue().Async([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  EXPECT_TRUE(Ostrel::WaitForPendingWork(5.0));
  EXPECT_FALSE(othersRan) << "the exit wait ran the main loop's other work while the agent's queue worked";
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(othersRan);
  // Its own posts still go out and are waited for.
  Ostrel::endSession();
  EXPECT_TRUE(Ostrel::WaitForPendingWork(5.0));
  EXPECT_EQ(collector_.Reports().size(), 2u);
}

// The exit wait (at termination and after an uncaught exception) is bounded: a post the
// collector holds does not keep the program, and its block stays stored for the next run.
TEST_F(OstrelDataSenderTest, TheExitWaitGivesUpOnAHeldPostAndKeepsItsBlock) {
  collector_.SetHold(true);
  Ostrel::startSession("KEY");  // posts the stored sessions' report
  Ostrel::logEvent("played");
  ASSERT_TRUE(PumpUntil([&] { return collector_.peer().HeldCount() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Ostrel::WaitForPendingWork(0.25));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 1.5);
  EXPECT_EQ(Blocks(), 1u);
  EXPECT_EQ(BlockFiles(), 1u);
  EXPECT_EQ(Running(), 1u);
  collector_.SetHold(false);
  collector_.ReleaseHeld();
  EXPECT_TRUE(Ostrel::WaitForPendingWork(5.0));
  EXPECT_EQ(Blocks(), 0u);
  EXPECT_EQ(collector_.Reports().size(), 1u);
}

}  // namespace
