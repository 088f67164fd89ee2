#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/core/Log.h"

namespace host {
namespace {

TEST(LogTest, CaptureRecordsEveryLevelAndRestoresThePreviousSink) {
  std::vector<std::string> outer;
  Log::Sink previous = Log::SetSink([&](LogLevel level, std::string_view tag, std::string_view message) {
    outer.push_back(Log::FormatLine(level, tag, message));
  });
  const LogLevel previousMin = Log::MinLevel();
  Log::SetMinLevel(LogLevel::kWarning);
  {
    CaptureLog capture;
    Log::Write(LogLevel::kDebug, "net", "connecting");
    Log::Infof("net", "%d bytes from %s", 42, "peer");
    Log::Warningf("store", "retry %s", "later");
    Log::Errorf("store", "failed: %.1f", 2.5);
    Log::Writef(LogLevel::kInfo, nullptr, "no tag");
    EXPECT_EQ(capture.text(),
              "[D] net: connecting\n[I] net: 42 bytes from peer\n[W] store: retry later\n"
              "[E] store: failed: 2.5\n[I] : no tag\n");
    EXPECT_TRUE(capture.Contains("bytes from", "net"));
    EXPECT_FALSE(capture.Contains("bytes from", "store"));
    EXPECT_EQ(capture.Count(LogLevel::kInfo), 2u);
    ASSERT_EQ(capture.lines().size(), 5u);
    EXPECT_EQ(capture.lines()[2].tag, "store");
    capture.Clear();
    EXPECT_TRUE(capture.lines().empty());
  }
  EXPECT_EQ(Log::MinLevel(), LogLevel::kWarning);
  Log::Infof("net", "below the minimum");
  Log::Errorf("net", "after capture");
  EXPECT_EQ(outer, (std::vector<std::string>{"[E] net: after capture"}));
  Log::SetMinLevel(previousMin);
  Log::SetSink(std::move(previous));
}

TEST(LogTest, LongMessagesAreNotTruncated) {
  CaptureLog capture;
  const std::string big(5000, 'x');
  Log::Infof("t", "<%s>", big.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].message, "<" + big + ">");
}

TEST(LogTest, SinkThatLogsDoesNotDeadlock) {
  std::vector<std::string> seen;
  Log::Sink previous = Log::SetSink([&](LogLevel, std::string_view, std::string_view message) {
    seen.emplace_back(message);
    Log::Write(LogLevel::kError, "sink", "nested line goes to stderr");
  });
  Log::Errorf("t", "outer");
  Log::SetSink(std::move(previous));
  EXPECT_EQ(seen, (std::vector<std::string>{"outer"}));
}

TEST(LogTest, LinesFromManyThreadsAreAllCaptured) {
  CaptureLog capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) Log::Infof("thread", "%d/%d", t, i);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(capture.Count(LogLevel::kInfo), 400u);
}

TEST(RateLimitedLogTest, OneLinePerKindPerSecondAndTheCountOfWhatWasHeldBack) {
  CaptureLog capture;
  RateLimitedLog log("peer");
  int64_t now = 5000;
  EXPECT_TRUE(log.Warn(now, "id", "unknown id 42"));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(log.Warn(now + i * 10, "id", "unknown id 43"));
  EXPECT_TRUE(log.Warn(now, "size", "a 3-byte message"));  // another kind has its own second
  now += RateLimitedLog::kIntervalMs;
  EXPECT_TRUE(log.Warn(now, "id", "unknown id 44"));
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].message, "unknown id 42");
  EXPECT_EQ(lines[0].tag, "peer");
  EXPECT_EQ(lines[0].level, LogLevel::kWarning);
  EXPECT_EQ(lines[2].message, "unknown id 44; 50 more since the last");
  // A clock that went back does not silence a kind for good.
  EXPECT_TRUE(log.Warn(0, "id", "after a clock change"));
}

TEST(RateLimitedLogTest, WhatAnEndedBurstHeldBackIsWrittenAndNeverLost) {
  CaptureLog capture;
  {
    RateLimitedLog log("peer");
    int64_t now = 5000;
    log.Warn(now, "id", "unknown id 1");
    for (int i = 2; i <= 6; ++i) log.Warn(now + i * 10, "id", "unknown id " + std::to_string(i));
    log.Warn(now, "size", "a 3-byte message");
    log.Warn(now + 10, "size", "a 5-byte message");
    log.Warn(now, "quiet", "one alone");
    // Within the interval the burst may go on: nothing yet.
    log.Flush(now + RateLimitedLog::kIntervalMs - 1);
    EXPECT_EQ(capture.lines().size(), 3u) << capture.text();
    // Once a kind's interval has passed, its last held-back message goes out with the count
    // of the others; a kind with nothing held back writes nothing.
    now += RateLimitedLog::kIntervalMs;
    log.Flush(now);
    log.Flush(now + 1);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u) << capture.text();
    EXPECT_EQ(lines[3].message, "unknown id 6; 4 more since the last");
    EXPECT_EQ(lines[4].message, "a 5-byte message");
    // A held-back count that no flush came for is written when the log goes.
    log.Warn(now + 5, "size", "a 7-byte message");
    log.Warn(now + 6, "size", "a 9-byte message");
    log.Warn(now + 7, "size", "a 2-byte message");
    EXPECT_EQ(capture.lines().size(), 5u) << capture.text();
  }
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 6u) << capture.text();
  EXPECT_EQ(lines[5].message, "a 2-byte message; 2 more since the last");
  EXPECT_EQ(lines[5].tag, "peer");
  EXPECT_EQ(lines[5].level, LogLevel::kWarning);
}

}  // namespace
}  // namespace host
