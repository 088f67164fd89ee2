// Tests of percent-encoding: unreserved characters stay, everything else is escaped byte by byte.
#include <gtest/gtest.h>

#include "host/net/UrlEncoding.h"

namespace host::net {
namespace {

TEST(UrlEncodingTest, OnlyUnreservedCharactersStay) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {{"", ""},
               {"AZaz09-._~", "AZaz09-._~"},
               {"a b&c=d+e/f?g#h", "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h"},
               {"é", "%C3%A9"},
               {std::string("\0\xff", 2), "%00%FF"}};
  for (const Case& c : cases) EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace host::net
