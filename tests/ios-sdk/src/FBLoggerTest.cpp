// FBLogger and FBSettings' behaviours: gating, serial numbers, secret hiding, truncation.
#include <gtest/gtest.h>

#include "host/core/Log.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBSettings.h"

using namespace fbsdk;

class FBLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FBLogger::resetForTesting();
    FBSettings::resetForTesting();
  }
  void TearDown() override {
    FBLogger::resetForTesting();
    FBSettings::resetForTesting();
  }
  host::CaptureLog log;
};

TEST_F(FBLoggerTest, DefaultBehavioursLeaveRequestLoggersInactive) {
  EXPECT_EQ(FBSettings::loggingBehavior(), std::set<std::string>{FBLoggingBehaviorDeveloperErrors});
  FBLogger logger(FBLoggingBehaviorFBRequests);
  EXPECT_FALSE(logger.isActive());
  EXPECT_EQ(logger.loggerSerialNumber(), 0u);
  logger.appendString("hidden");
  logger.emitToNSLog();
  EXPECT_EQ(FBLogger::newSerialNumber(), 1111u);  // none was drawn for the inactive logger
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(FBLoggerTest, EntriesHideTokensAlwaysAndEveryAccessTokenValue) {
  FBLogger::registerStringToReplace("SECRET-TOKEN", kFBAccessTokenReplacement);  // registered while off
  FBSettings::setLoggingBehavior(
      std::set<std::string>{FBLoggingBehaviorFBRequests, FBLoggingBehaviorAccessTokens});
  FBLogger logger(FBLoggingBehaviorFBRequests);
  EXPECT_EQ(logger.loggerSerialNumber(), 1111u);
  logger.appendKey("URL", "https://g.example/me?access_token=OTHER&format=json");
  logger.appendKey("Empty", "");
  logger.appendString(
      "body {\"access_token\": \"JSONTOKEN\", \"x\": 1} SECRET-TOKEN {access_token = DESC; }"
      "\n    access_token:\tFORMTOKEN\n    format:\tjson"
      // A batch reply: each body is JSON inside a JSON string, once or twice escaped.
      "[{\"code\":200,\"body\":\"{\\\"access_token\\\":\\\"ESCAPEDTOKEN\\\",\\\"expires_at\\\":5}\"}]"
      " \\\\\\\"access_token\\\\\\\": \\\\\\\"TWICETOKEN\\\\\\\"");
  logger.emitToNSLog();
  const std::string text = log.text();
  EXPECT_NE(text.find("FBSDKLog: "), std::string::npos);
  EXPECT_NE(text.find("\\\"access_token\\\":\\\"ACCESS_TOKEN_REMOVED\\\",\\\"expires_at\\\":5"),
            std::string::npos);
  for (const char* secret :
       {"SECRET-TOKEN", "OTHER", "JSONTOKEN", "DESC", "FORMTOKEN", "ESCAPEDTOKEN", "TWICETOKEN"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_NE(text.find("access_token=ACCESS_TOKEN_REMOVED&format=json"), std::string::npos);
  EXPECT_NE(text.find("format:\tjson"), std::string::npos);  // a body's form value line
  EXPECT_EQ(text.find("Empty"), std::string::npos);
  EXPECT_TRUE(logger.contents().empty());
}

TEST_F(FBLoggerTest, LongEntriesAreTruncated) {
  FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBRequests});
  FBLogger logger(FBLoggingBehaviorFBRequests);
  logger.appendString(std::string(10000, 'a') + "b");
  logger.emitToNSLog();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "TRUNCATED: " + std::string(10000, 'a'));
}

TEST_F(FBLoggerTest, TimedEntriesNeedARegisteredTag) {
  FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorPerformanceCharacteristics});
  FBLogger::singleShotLogEntryWithTimestampTag(FBLoggingBehaviorPerformanceCharacteristics, 7, "never ");
  EXPECT_TRUE(log.lines().empty());
  FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, 7);
  FBLogger::singleShotLogEntryWithTimestampTag(FBLoggingBehaviorPerformanceCharacteristics, 7, "took ");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message.rfind("took ", 0), 0u);
  EXPECT_NE(log.lines()[0].message.find(" msec"), std::string::npos);
  FBLogger::singleShotLogEntryWithTimestampTag(FBLoggingBehaviorPerformanceCharacteristics, 7, "again ");
  EXPECT_EQ(log.lines().size(), 1u);  // the tag was used up
}

TEST_F(FBLoggerTest, BehaviourSetsAndDefaults) {
  FBSettings::setLoggingBehavior(std::set<std::string>{});
  EXPECT_FALSE(FBSettings::isBehaviorEnabled(FBLoggingBehaviorDeveloperErrors));
  FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, "quiet");
  EXPECT_TRUE(log.lines().empty());
  FBSettings::setLoggingBehavior(std::nullopt);
  EXPECT_TRUE(FBSettings::isBehaviorEnabled(FBLoggingBehaviorDeveloperErrors));
  FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorDeveloperErrors, "n=%d", 3);
  EXPECT_TRUE(log.Contains("n=3", kFBLogTag));
}

TEST_F(FBLoggerTest, ATokenFoundInAReplyIsHiddenAlsoWithoutItsKey) {
  FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBURLConnections});
  FBLogger::registerAccessTokensIn(
      "{\"code\":200,\"body\":\"{\\\"access_token\\\":\\\"NEWTOKEN\\\",\\\"expires_at\\\":5}\"}");
  FBLogger::singleShotLogEntry(FBLoggingBehaviorFBURLConnections, "token NEWTOKEN alone");
  EXPECT_TRUE(log.Contains("token ACCESS_TOKEN_REMOVED alone"));
  EXPECT_FALSE(log.Contains("NEWTOKEN"));
}

// Secrets are masked in one pass over the entry as written: a replacement is never searched
// again (a one-letter token would otherwise mask letters of the earlier replacements), the
// longest secret wins where several start, and a secret that overlaps another is hidden whole.
TEST_F(FBLoggerTest, SecretsAreMaskedOnceLongestFirstAndNothingOfThemShows) {
  FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBURLConnections});
  struct Case {
    std::vector<std::pair<std::string, std::string>> secrets;  // in the order registered
    std::string entry;
    std::string shown;
  };
  const Case cases[] = {
      // A token of one letter, registered after a longer one and after the key's value.
      {{{"LONG-TOKEN", kFBAccessTokenReplacement}, {"E", kFBAccessTokenReplacement}},
       "first LONG-TOKEN, then E, then access_token=OTHER&x=1",
       "first ACCESS_TOKEN_REMOVED, then ACCESS_TOKEN_REMOVED, then access_token=ACCESS_TOKEN_REMOVED&x=1"},
      // Replacements that hold other secrets are left as they are.
      {{{"alpha", "<beta>"}, {"beta", "<alpha>"}}, "alpha beta", "<beta> <alpha>"},
      // The shorter one registered first does not cut the longer one.
      {{{"abc", "[short]"}, {"abcdef", "[long]"}}, "xabcdefx xabcx", "x[long]x x[short]x"},
      // Overlapping occurrences: the stretch they cover is masked whole by the one that starts first.
      {{{"abcd", "[1]"}, {"cdefg", "[2]"}}, "-abcdefg- -cdefg-", "-[1]- -[2]-"},
      // Inside a token value the value's mask covers it; elsewhere its own does.
      {{{"SECRET", "[s]"}}, "access_token=PRE-SECRET-POST&SECRET", "access_token=ACCESS_TOKEN_REMOVED&[s]"},
  };
  for (const Case& c : cases) {
    FBLogger::resetForTesting();
    log.Clear();
    for (const auto& [secret, replacement] : c.secrets)
      FBLogger::registerStringToReplace(secret, replacement);
    FBLogger::singleShotLogEntry(FBLoggingBehaviorFBURLConnections, c.entry);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, c.shown) << c.entry;
    EXPECT_EQ(FBLogger::redact(c.entry), c.shown);
  }
}
