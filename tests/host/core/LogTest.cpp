/*
 * Checks the path of log text from the write calls to a sink: level filtering, line formatting,
 * escaping, and the rate limiter that sits in front. The sink and the minimum level are shared by
 * the whole process, so each test that replaces one puts the old value back, by hand or through
 * the scope of a CaptureLog. While a CaptureLog lives it receives the messages as level, tag and
 * text, which the tests then compare. The rate limiter is handed its time as a number, so its
 * tests step the clock without sleeping.
 */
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
  // Set above debug and info so that the five captured lines prove the capture ignores this
  // minimum, and so that the check after its scope can see the level come back.
  Log::SetMinLevel(LogLevel::kWarning);
  {
    CaptureLog capture;
    Log::Write(LogLevel::kDebug, "net", "connecting");
    Log::Infof("net", "%d bytes from %s", 42, "peer");
    Log::Warningf("store", "retry %s", "later");
    Log::Errorf("store", "failed: %.1f", 2.5);
    // A null tag is accepted and formats as an empty one, hence "[I] : no tag".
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
  // Dropped by the restored warning minimum. With the error after it, this shows that the outer
  // sink is back and got none of the five captured lines.
  Log::Infof("net", "below the minimum");
  Log::Errorf("net", "after capture");
  EXPECT_EQ(outer, (std::vector<std::string>{"[E] net: after capture"}));
  Log::SetMinLevel(previousMin);
  // The outer sink writes to a local by reference, so it must be replaced before this scope ends.
  Log::SetSink(std::move(previous));
}

TEST(LogTest, LongMessagesAreNotTruncated) {
  CaptureLog capture;
  const std::string big(5000, 'x');
  Log::Infof("t", "<%s>", big.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  // 5002 characters are expected: the 5000 of the argument and the two brackets.
  EXPECT_EQ(capture.lines()[0].message, "<" + big + ">");
}

TEST(LogTest, SinkThatLogsDoesNotDeadlock) {
  std::vector<std::string> seen;
  Log::Sink previous = Log::SetSink([&](LogLevel, std::string_view, std::string_view message) {
    seen.emplace_back(message);
    // Writes from inside the sink. A plain lock held around the sink call would hang here, and
    // handing the line back to this same sink would recurse without end.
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
    // The index is captured by value because the loop changes it while earlier threads are still
    // running.
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) Log::Infof("thread", "%d/%d", t, i);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(capture.Count(LogLevel::kInfo), 400u);
}

// Text from outside (names, paths, replies) reaches the log as it came; the log keeps each
// message on one line of text: control bytes and bytes that are no UTF-8 show as \xNN.
TEST(LogTest, ControlBytesAndBrokenUtf8AreEscapedAndPrintableTextIsKept) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  using namespace std::string_view_literals;
  // The sv suffix carries the length, so the text with an embedded NUL is compared whole. A
  // malformed sequence is escaped byte by byte, while a well-formed printable one passes
  // unchanged. A C1 control is escaped although its UTF-8 is valid. Only a line ending at the very
  // end is dropped; inner ones are escaped.
  const Case cases[] = {
      {"plain text, [brackets] and \\ stay"sv, "plain text, [brackets] and \\ stay"sv},
      {"a\ttab stays"sv, "a\ttab stays"sv},
      {"two\nlines\r\nthree"sv, "two\\x0alines\\x0d\\x0athree"sv},
      {"\x1b[31mred\x1b[0m"sv, "\\x1b[31mred\\x1b[0m"sv},
      {"nul\0inside"sv, "nul\\x00inside"sv},
      {"bell\x07 and delete\x7f"sv, "bell\\x07 and delete\\x7f"sv},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82"sv,
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82"sv},
      {"latin-1 caf\xe9!"sv, "latin-1 caf\\xe9!"sv},
      {"\xff\xfe"sv, "\\xff\\xfe"sv},
      {"cut \xe6\x97"sv, "cut \\xe6\\x97"sv},
      {"overlong \xc0\xaf and \xe0\x80\xaf"sv, "overlong \\xc0\\xaf and \\xe0\\x80\\xaf"sv},
      {"surrogate \xed\xa0\x80"sv, "surrogate \\xed\\xa0\\x80"sv},
      {"past U+10FFFF \xf4\x90\x80\x80"sv, "past U+10FFFF \\xf4\\x90\\x80\\x80"sv},
      {"stray continuation \x80x"sv, "stray continuation \\x80x"sv},
      {"C1 control \xc2\x9b"
       "31m"sv,
       "C1 control \\xc2\\x9b"
       "31m"sv},
      {"printf's closing newline\n"sv, "printf's closing newline"sv},
      {"and its CRLF\r\n"sv, "and its CRLF"sv},
      {"\n"sv, ""sv},
  };
  CaptureLog capture;
  for (const Case& c : cases) {
    capture.Clear();
    Log::Write(LogLevel::kWarning, "pack", c.in);
    // Holds for the lone newline too: its text becomes empty, yet it still counts as one line.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].message, c.out) << "from: " << testing::PrintToString(std::string(c.in));
  }
  // The printf-style front ends and the tag go the same way.
  capture.Clear();
  // The literal is split because "\x01b" would be read as a single hex escape that swallows the b.
  Log::Infof("ta\ng", "name %s, size %d",
             "a\x01"
             "b",
             3);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].tag, "ta\\x0ag");
  EXPECT_EQ(capture.lines()[0].message, "name a\\x01b, size 3");
}

// What the default sink writes: one line per message, whatever the message holds.
TEST(LogTest, TheStderrSinkWritesOneLinePerMessage) {
  // A null sink selects the default one, which writes to stderr.
  Log::Sink previous = Log::SetSink(nullptr);
  testing::internal::CaptureStderr();
  Log::Errorf("pack", "entry %s points outside", "x\n[E] forged: line\r\x1b[2K");
  const std::string written = testing::internal::GetCapturedStderr();
  Log::SetSink(std::move(previous));
  EXPECT_EQ(written, "[E] pack: entry x\\x0a[E] forged: line\\x0d\\x1b[2K points outside\n");
}

TEST(RateLimitedLogTest, OneLinePerKindPerSecondAndTheCountOfWhatWasHeldBack) {
  CaptureLog capture;
  RateLimitedLog log("peer");
  int64_t now = 5000;
  EXPECT_TRUE(log.Warn(now, "id", "unknown id 42"));
  // These calls run from 5000 to 5490, inside the interval opened by the first, so all 50 are held
  // back and counted.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(log.Warn(now + i * 10, "id", "unknown id 43"));
  EXPECT_TRUE(log.Warn(now, "size", "a 3-byte message"));  // another kind has its own second
  now += RateLimitedLog::kIntervalMs;
  // Exactly one interval after the first line is already enough. The count it carries is the 50
  // held back, without this message itself.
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
    // Scoped inside the capture's lifetime, so that what the destructor writes still reaches the
    // capture.
    RateLimitedLog log("peer");
    int64_t now = 5000;
    log.Warn(now, "id", "unknown id 1");
    // Holds back five messages, numbers 2 to 6. The flush later writes number 6 and counts the
    // other four.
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
    // A second flush adds nothing, since the first one cleared what was held back; the total stays
    // at five lines.
    log.Flush(now + 1);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u) << capture.text();
    EXPECT_EQ(lines[3].message, "unknown id 6; 4 more since the last");
    // Only one message of this kind was held back, so it goes out without a count.
    EXPECT_EQ(lines[4].message, "a 5-byte message");
    // A held-back count that no flush came for is written when the log goes.
    log.Warn(now + 5, "size", "a 7-byte message");
    log.Warn(now + 6, "size", "a 9-byte message");
    log.Warn(now + 7, "size", "a 2-byte message");
    // The flushed line opened a new interval for this kind, so all three messages are held back
    // rather than the first being written.
    EXPECT_EQ(capture.lines().size(), 5u) << capture.text();
  }
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 6u) << capture.text();
  // Three were held back: the last gives the text, the other two the count.
  EXPECT_EQ(lines[5].message, "a 2-byte message; 2 more since the last");
  EXPECT_EQ(lines[5].tag, "peer");
  EXPECT_EQ(lines[5].level, LogLevel::kWarning);
}

}  // namespace
}  // namespace host
