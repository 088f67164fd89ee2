/*
 * Feeds response heads line by line to HttpHeadParser and checks what it has gathered. Parse
 * builds a parser and hands it back after the last line, so a test can look at complete() and
 * response() or go on feeding it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/net/HttpHeadParser.h"

namespace host::net {
namespace {

HttpHeadParser Parse(const std::vector<std::string>& lines) {
  HttpHeadParser parser("http://127.0.0.1/x");
  for (const auto& line : lines) parser.FeedLine(line);
  return parser;
}

TEST(HttpHeadParserTest, ReadsStatusFieldsAndContinuations) {
  HttpHeadParser parser = Parse({"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "X-Long: first\r\n",
                                 "\t second\r\n", "Set-Cookie: a=1\r\n", "set-cookie: b=2\r\n", "Empty:\r\n",
                                 "no colon here\r\n", ": nameless\r\n", "\r\n"});
  ASSERT_TRUE(parser.complete());
  const HttpResponse& response = parser.response();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.url, "http://127.0.0.1/x");
  EXPECT_EQ(response.headers.Get("content-type"), "text/plain");
  EXPECT_EQ(response.headers.Get("X-Long"), "first second");
  EXPECT_EQ(response.headers.Get("Set-Cookie"), "a=1, b=2");
  EXPECT_EQ(response.headers.Get("Empty"), "");
  // Content-Type, X-Long, Set-Cookie and Empty: the two Set-Cookie lines share one entry, and the
  // lines without a colon or without a name add none.
  EXPECT_EQ(response.headers.size(), 4u);
}

TEST(HttpHeadParserTest, InterimHeadsAreSkippedAndTrailersIgnored) {
  HttpHeadParser parser =
      Parse({"HTTP/1.1 100 Continue", "X-Interim: 1", "", "HTTP/2 404", "X-Final: 1", ""});
  ASSERT_TRUE(parser.complete());
  EXPECT_EQ(parser.response().status, 404);
  EXPECT_FALSE(parser.response().headers.Has("X-Interim"));

  // The head is complete by now, so neither a late field nor a second status line may change the
  // response.
  parser.FeedLine("X-Trailer: late");
  parser.FeedLine("HTTP/1.1 500 Again");
  EXPECT_EQ(parser.response().status, 404);
  EXPECT_FALSE(parser.response().headers.Has("X-Trailer"));
}

TEST(HttpHeadParserTest, IncompleteOrOddHeads) {
  EXPECT_FALSE(Parse({"HTTP/1.1 200 OK", "A: b"}).complete());
  // A 101 counts as interim like the 100 above, so its blank line does not complete the head.
  EXPECT_FALSE(Parse({"HTTP/1.1 101 Switching", ""}).complete());
  EXPECT_FALSE(Parse({"A: b", ""}).complete());  // no status line yet
  HttpHeadParser odd = Parse({"HTTP/1.1 x", ""});
  EXPECT_TRUE(odd.complete());
  EXPECT_EQ(odd.response().status, 0);
  EXPECT_EQ(Parse({"HTTP/1.1 2000000000000 OK", ""}).response().status, 200);  // three digits at most
}

}  // namespace
}  // namespace host::net
