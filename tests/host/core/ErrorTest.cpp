/*
 * Checks that an error keeps what it was built with, how its texts are put together, and that
 * equality looks through to the underlying error. Each test builds its own errors and shares no
 * state with the others.
 */
#include <gtest/gtest.h>

#include "host/core/Error.h"

namespace host {
namespace {

TEST(ErrorTest, CarriesDomainCodeUserInfoAndUnderlyingError) {
  auto cause = Error::Make("net", -1009, "offline");
  Error error("store", 3, ValueDictionary{{"product", "coins"}, {Error::kDescriptionKey, "purchase failed"}},
              cause);
  EXPECT_EQ(error.domain(), "store");
  EXPECT_EQ(error.code(), 3);
  EXPECT_EQ(error.userInfo().get("product"), Value("coins"));
  // Stops the test here when there is no cause, since the next line dereferences it.
  ASSERT_NE(error.underlying(), nullptr);
  EXPECT_EQ(error.underlying()->code(), -1009);
  EXPECT_EQ(error.localizedDescription(), "purchase failed");
  // The cause follows in parentheses in the same "domain code: text" form, so net, -1009 and
  // "offline" give "net -1009: offline".
  EXPECT_EQ(error.description(), "store 3: purchase failed (caused by net -1009: offline)");
}

TEST(ErrorTest, DescriptionFallsBackToDomainAndCode) {
  const struct {
    ValueDictionary info;
    const char* expected;
  } cases[] = {
      {{}, "io error 5"},
      {{{Error::kDescriptionKey, ""}}, "io error 5"},
      {{{Error::kDescriptionKey, 12}}, "io error 5"},
      {{{Error::kDescriptionKey, "disk full"}}, "disk full"},
  };
  // A description that isn't text, such as the number 12, is passed over for "io error 5", built
  // from domain and code.
  for (const auto& c : cases) {
    EXPECT_EQ(Error("io", 5, c.info).localizedDescription(), c.expected);
  }
  // With no message given, no description entry is stored.
  EXPECT_TRUE(Error::Make("io", 5)->userInfo().empty());
}

TEST(ErrorTest, EqualityComparesTheWholeChain) {
  // a and b have separately made causes, so they are equal only if causes are compared by content,
  // not by address.
  auto a = Error::Make("x", 1, "one", Error::Make("y", 2));
  auto b = Error::Make("x", 1, "one", Error::Make("y", 2));
  auto otherCause = Error::Make("x", 1, "one", Error::Make("y", 3));
  auto noCause = Error::Make("x", 1, "one");
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *otherCause);
  EXPECT_FALSE(*a == *noCause);
  // Here only the message differs, and below only the domain.
  EXPECT_FALSE(*a == *Error::Make("x", 1, "uno", Error::Make("y", 2)));
  EXPECT_FALSE(*a == *Error::Make("z", 1, "one", Error::Make("y", 2)));
}

}  // namespace
}  // namespace host
