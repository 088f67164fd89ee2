// FBUtility: query text, permissions, time helpers and content links.
#include <gtest/gtest.h>

#include "host/core/Clock.h"
#include "ios-sdk/src/FBUtility.h"

using fbsdk::FBContentLink;
using fbsdk::FBQueryDictionary;
using fbsdk::FBUtility;

// Feeds literal input to the stateless helpers for query text, URL parts, permissions and table
// layout, and compares the results with values worked out by hand. No server or run loop takes
// part. The helpers that depend on the outside read it through replaceable hooks, one for the
// clock and one for the screen scale. A test that sets a hook passes nullptr at its end, since the
// hook would otherwise stay in place for the tests that follow.
TEST(FBUtilityTest, ParsesQueryPartsSkippingEmptyPiecesAndDecoding) {
  // The empty piece between the two "&" is skipped, "b" without "=" gets an empty value, and both
  // "%20" and "+" become a space. Three pairs remain, in the order they were written.
  const FBQueryDictionary q = FBUtility::dictionaryByParsingURLQueryPart("a=1&b&&c=x%20y+z");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(q[1], (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(q[2], (std::pair<std::string, std::string>{"c", "x y z"}));
  // A later duplicate wins; a value may itself hold "=".
  const FBQueryDictionary d = FBUtility::dictionaryByParsingURLQueryPart("k=1&k=2&e=a=b&");
  EXPECT_EQ(fbsdk::FBQueryValue(d, "k"), "2");
  EXPECT_EQ(fbsdk::FBQueryValue(d, "e"), "a=b");
  EXPECT_TRUE(FBUtility::dictionaryByParsingURLQueryPart("").empty());
}

TEST(FBUtilityTest, EncodesEverythingButUnreservedCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b:c", "a%20b%3Ac"},
      {"~-._", "~-._"},
      {":!*();@/&?#[]+$,='%\"", "%3A%21%2A%28%29%3B%40%2F%26%3F%23%5B%5D%2B%24%2C%3D%27%25%22"},
      {"\xe2\x80\x99", "%E2%80%99"},
      {"fbsdk:20130120", "fbsdk%3A20130120"},
  };
  // Each row is checked in both directions, so encoding must lose nothing. Text outside ASCII is
  // escaped byte by byte: the three-byte quotation mark becomes three escapes.
  for (const auto& c : cases) {
    EXPECT_EQ(FBUtility::stringByURLEncodingString(c.in), c.out) << c.in;
    EXPECT_EQ(FBUtility::stringByURLDecodingString(c.out), c.in) << c.out;
  }
  // Broken escapes are kept as they are.
  EXPECT_EQ(FBUtility::stringByURLDecodingString("100%"), "100%");
  // "%zz" has no hex digits and "%4" ends after one, so neither is an escape and both pass through
  // unchanged.
  EXPECT_EQ(FBUtility::stringByURLDecodingString("%zz%4"), "%zz%4");
}

TEST(FBUtilityTest, BuildsTheLoginCallbackBase) {
  EXPECT_EQ(FBUtility::stringAppBaseUrlFromAppId("123", ""), "fb123://authorize");
  EXPECT_EQ(FBUtility::stringAppBaseUrlFromAppId("123", "free"), "fb123free://authorize");
}

TEST(FBUtilityTest, SortsPermissions) {
  for (const char* p :
       {"publish_actions", "publish_stream", "manage_pages", "ads_management", "create_event", "rsvp_event"})
    EXPECT_TRUE(FBUtility::isPublishPermission(p)) << p;
  // "manages" is expected to count as a publish permission although it only begins like
  // "manage_pages"; the other names, and the empty one, do not count.
  for (const char* p : {"email", "user_birthday", "read_stream", "manages", ""})
    EXPECT_EQ(FBUtility::isPublishPermission(p), std::string(p) == "manages") << p;
  EXPECT_TRUE(FBUtility::areAllPermissionsReadPermissions({}));
  EXPECT_FALSE(FBUtility::areAllPermissionsReadPermissions({"email", "publish_actions"}));
  // "email" is appended at the end when it is missing, and a list that already holds it comes back
  // without a duplicate.
  EXPECT_EQ(FBUtility::addBasicInfoPermission({"publish_actions"}),
            (std::vector<std::string>{"publish_actions", "email"}));
  EXPECT_EQ(FBUtility::addBasicInfoPermission({"email", "x"}), (std::vector<std::string>{"email", "x"}));
}

TEST(FBUtilityTest, TimeHelpersReadTheClientClock) {
  // The wall clock stands at 1000 seconds, which gives 1000000 milliseconds, and a lifetime of
  // "3600" ends at 1000 + 3600 = 4600. A lifetime of "0" or none at all gives no date.
  auto clock = std::make_shared<host::ManualClock>(0.0, 1000.0);
  FBUtility::setClockForTesting(clock);
  EXPECT_EQ(FBUtility::currentTimeInMilliseconds(), 1000000u);
  EXPECT_EQ(FBUtility::expirationDateFromExpirationTimeString(std::string("3600")), 4600.0);
  EXPECT_FALSE(FBUtility::expirationDateFromExpirationTimeString(std::string("0")));
  EXPECT_FALSE(FBUtility::expirationDateFromExpirationTimeString(std::nullopt));
  // The value is random, so repeated draws check only the range; both ends are allowed.
  for (int i = 0; i < 20; ++i) {
    const double r = FBUtility::randomTimeInterval(2.0, 3.0);
    EXPECT_GE(r, 2.0);
    EXPECT_LE(r, 3.0);
  }
  FBUtility::setClockForTesting(nullptr);
}

TEST(FBUtilityTest, ReadsContentLinksFromTheFragmentOnly) {
  FBContentLink link(
      "fb4242://"
      "x?ignored=1#target_url=https%3A%2F%2Fa.example%2Fp&fb_action_types=a,b&fb_source=feed&fb_ref=r1,r2");
  EXPECT_EQ(link.targetURL(), "https://a.example/p");
  EXPECT_EQ(link.actionTypes(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(link.source(), "feed");
  EXPECT_EQ(link.ref(), (std::vector<std::string>{"r1", "r2"}));
  // "ignored" stands before the "#", so it must not appear among the link's parameters.
  EXPECT_FALSE(fbsdk::FBQueryValue(link.originalQueryParameters(), "ignored"));
  // This link has a query but no fragment, so its target_url is not read and every part stays
  // empty.
  FBContentLink empty("fb4242://x?target_url=no");
  EXPECT_TRUE(empty.targetURL().empty());
  EXPECT_TRUE(empty.actionTypes().empty());
}

TEST(FBUtilityTest, CentresOnTheMiddleRow) {
  // 460 / 44 is about 10.5 rows; half of that, cut down, is 5 rows above the middle one, so y = 44
  // * 5 + 22 = 242. At a height of 40 not even one row fits, and y is the centre of the first row,
  // 22.
  EXPECT_EQ(FBUtility::centerPointForTable(320, 460, 44), (std::pair<double, double>{160, 22 + 44 * 5}));
  EXPECT_EQ(FBUtility::centerPointForTable(100, 40, 44), (std::pair<double, double>{50, 22}));
}

TEST(FBUtilityTest, HostsAndFragments) {
  // The user name and port are dropped and the host is lowercased.
  EXPECT_EQ(FBUtility::hostOfURL("https://User@Graph.Example:443/me?x"), "graph.example");
  EXPECT_EQ(FBUtility::hostOfURL("nonsense"), "");
  EXPECT_EQ(FBUtility::fragmentOfURL("a://b?c#d=e"), "d=e");
  EXPECT_EQ(FBUtility::queryOfURL("a://b?c=1#d"), "c=1");
}

TEST(FBUtilityTest, RetinaMeansAScaleOfExactlyTwo) {
  // Without a provider the answer is false; a scale of 3.0 is not retina here either.
  EXPECT_FALSE(FBUtility::isRetinaDisplay());
  for (double scale : {1.0, 2.0, 3.0}) {
    FBUtility::setMainScreenScaleProvider([scale] { return scale; });
    EXPECT_EQ(FBUtility::isRetinaDisplay(), scale == 2.0) << scale;
  }
  FBUtility::setMainScreenScaleProvider(nullptr);
}
