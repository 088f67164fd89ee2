/*
 * Checks the header container and the two values HttpResponse derives from it. Set replaces a
 * value while Add joins onto it after a comma. Content length falls back to -1 and the MIME type
 * to an empty string.
 */
#include <gtest/gtest.h>

#include "host/net/HttpHeaders.h"
#include "host/net/HttpResponse.h"

namespace host::net {
namespace {

TEST(HttpHeadersTest, NamesIgnoreCaseAndKeepFirstSpelling) {
  HttpHeaders headers;
  headers.Set("Content-Type", "text/plain");
  headers.Set("content-type", "application/json");
  headers.Add("X-Tag", "a");
  headers.Add("x-tag", "b");

  ASSERT_EQ(headers.size(), 2u);
  // The second Set replaced the value only; the entry keeps the name as first written.
  EXPECT_EQ(headers.entries()[0].first, "Content-Type");
  EXPECT_EQ(headers.Get("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(headers.Get("X-TAG"), "a, b");
  EXPECT_FALSE(headers.Get("Missing").has_value());
  EXPECT_EQ(headers.GetOr("Missing", "fallback"), "fallback");

  EXPECT_TRUE(headers.Remove("x-tag"));
  EXPECT_FALSE(headers.Remove("x-tag"));
  EXPECT_FALSE(headers.Has("X-Tag"));
}

TEST(HttpHeadersTest, EqualityIgnoresOrderAndNameCaseButNotValues) {
  HttpHeaders a{{"A", "1"}, {"B", "2"}};
  HttpHeaders b{{"b", "2"}, {"a", "1"}};
  HttpHeaders c{{"A", "1"}, {"B", "3"}};
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == c);
  // Without the extra parentheses the macro would split its argument at the comma inside the
  // braces.
  EXPECT_FALSE((a == HttpHeaders{{"A", "1"}}));
}

TEST(HttpResponseTest, ExpectedContentLengthAndMimeType) {
  struct Case {
    const char* contentLength;  // null: absent
    int64_t expected;
  };
  // Surrounding spaces are dropped, so " 1234 " gives 1234; a minus sign, a trailing letter or a
  // number too large for int64_t gives -1.
  for (const Case& c : {Case{nullptr, -1}, Case{"0", 0}, Case{" 1234 ", 1234}, Case{"12a", -1},
                        Case{"-5", -1}, Case{"", -1}, Case{"99999999999999999999999", -1}}) {
    HttpResponse response;
    if (c.contentLength != nullptr) response.headers.Set("Content-Length", c.contentLength);
    EXPECT_EQ(response.ExpectedContentLength(), c.expected)
        << (c.contentLength ? c.contentLength : "(absent)");
  }

  HttpResponse response;
  EXPECT_EQ(response.MimeType(), "");
  response.headers.Set("Content-Type", "Text/HTML; charset=utf-8");
  EXPECT_EQ(response.MimeType(), "text/html");
}

}  // namespace
}  // namespace host::net
