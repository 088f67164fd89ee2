// FBAccessTokenData and the caching strategies: validity, callback parsing, round trips.
#include <gtest/gtest.h>

#include "SocialTestSupport.h"
#include "ios-sdk/src/FBAccessTokenData.h"

using namespace fbsdk;

// Access tokens are created from strings, dictionaries and callback URLs, then stored and read
// back through three caching strategies. The dictionary form links the two halves: a token turns
// into one to be cached, and a token is rebuilt from it on fetch. What a strategy leaves out of
// that dictionary comes back as a default, such as no permissions or no login type. Expiry and
// refresh dates are plain seconds on the clock that FBUtility uses.
TEST(FBAccessTokenDataTest, FactoryRefusesBlankTokensAndFillsDates) {
  socialtest::ClientEnvironment env;
  // A token of spaces alone is refused just like an empty one.
  EXPECT_FALSE(
      FBAccessTokenData::createTokenFromString("   ", std::nullopt, 5.0, FBLoginTypeNone, std::nullopt));
  EXPECT_FALSE(
      FBAccessTokenData::createTokenFromString("", std::nullopt, 5.0, FBLoginTypeNone, std::nullopt));
  FBAccessTokenDataPtr t = FBAccessTokenData::createTokenFromString(" T ", std::nullopt, std::nullopt,
                                                                    FBLoginTypeBrowser, std::nullopt);
  ASSERT_TRUE(t);
  // The blank check does not trim: the accepted token keeps its spaces.
  EXPECT_EQ(t->accessToken(), " T ");
  // With no dates given, expiry becomes the distant future and refresh becomes the current time;
  // five seconds allow for a slow run.
  EXPECT_EQ(t->expirationDate(), kFBDistantFuture);
  EXPECT_NEAR(t->refreshDate(), FBUtility::now(), 5.0);
  // The description must not reveal the token, since such text tends to end up in logs.
  EXPECT_EQ(t->description().find(" T "), std::string::npos);
}

TEST(FBAccessTokenDataTest, ValidityOfCachedDictionaries) {
  const host::Value date = host::Value::Date(100.0);
  // A valid entry needs both a non-empty string token and an expiry of date type. Each failing row
  // breaks one of these: a number as token, an empty token, text as expiry, no expiry, and finally
  // nothing at all.
  const struct {
    host::ValueDictionary info;
    bool valid;
  } cases[] = {
      {{{FBTokenInformationTokenKey, host::Value("T")}, {FBTokenInformationExpirationDateKey, date}}, true},
      {{{FBTokenInformationTokenKey, host::Value(int64_t{5})}, {FBTokenInformationExpirationDateKey, date}},
       false},
      {{{FBTokenInformationTokenKey, host::Value("")}, {FBTokenInformationExpirationDateKey, date}}, false},
      {{{FBTokenInformationTokenKey, host::Value("T")},
        {FBTokenInformationExpirationDateKey, host::Value("soon")}},
       false},
      {{{FBTokenInformationTokenKey, host::Value("T")}}, false},
      {{}, false},
  };
  // The index is printed because the rows carry no names.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(FBSessionTokenCachingStrategy::isValidTokenInformation(cases[i].info), cases[i].valid) << i;
}

TEST(FBAccessTokenDataTest, DictionaryRoundTripAndOldLoginFlag) {
  socialtest::ClientEnvironment env;
  FBAccessTokenData token("T", std::vector<std::string>{"email", "user_likes"}, 5000.0,
                          FBLoginTypeSystemAccount, 400.0);
  FBAccessTokenDataPtr back = FBAccessTokenData::createTokenFromDictionary(token.dictionary());
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == token);
  // Equal tokens must hash alike, or hashed lookups would miss them.
  EXPECT_EQ(back->hash(), token.hash());
  // Permissions compare as a set: the changed order and the repeated "email" make no difference,
  // while dropping "user_likes" below does.
  FBAccessTokenData reordered("T", std::vector<std::string>{"user_likes", "email", "email"}, 5000.0,
                              FBLoginTypeSystemAccount, 400.0);
  EXPECT_TRUE(reordered == token);
  FBAccessTokenData other("T", std::vector<std::string>{"email"}, 5000.0, FBLoginTypeSystemAccount, 400.0);
  EXPECT_FALSE(other == token);

  // This dictionary has only the yes/no login flag and no login type; a true flag is read as a
  // native app login.
  host::ValueDictionary old{{FBTokenInformationTokenKey, host::Value("T")},
                            {FBTokenInformationExpirationDateKey, host::Value::Date(5000.0)},
                            {FBTokenInformationIsFacebookLoginKey, host::Value(true)}};
  EXPECT_EQ(FBAccessTokenData::createTokenFromDictionary(old)->loginType(), FBLoginTypeNativeApp);
}

TEST(FBAccessTokenDataTest, TokensFromCallbackURLs) {
  socialtest::ClientEnvironment env;
  // The clock stands at 1000 seconds, so expires_in=3600 must give exactly 4600.
  auto clock = std::make_shared<host::ManualClock>(0.0, 1000.0);
  FBUtility::setClockForTesting(clock);
  // Parameters are found in the fragment or the query and are percent-decoded. An expires_in of 0
  // or none at all means the distant future. A null token marks a URL that must be refused:
  // another app's scheme, a scheme with extra text after the ID, or no access_token.
  const struct {
    const char* url;
    const char* token;
    double expires;
  } cases[] = {
      {"fb4242://authorize#access_token=ABC&expires_in=3600", "ABC", 4600.0},
      {"fb4242://authorize?access_token=Q%20R&expires_in=0", "Q R", kFBDistantFuture},
      {"fb4242://authorize?x=1#access_token=F", "F", kFBDistantFuture},
      {"fb9999://authorize#access_token=ABC", nullptr, 0},
      {"fb4242://authorize#expires_in=5", nullptr, 0},
      {"fb4242free://authorize#access_token=ABC", nullptr, 0},
  };
  for (const auto& c : cases) {
    FBAccessTokenDataPtr t = FBAccessTokenData::createTokenFromFacebookURL(c.url, "4242", "");
    if (!c.token) {
      EXPECT_FALSE(t) << c.url;
      continue;
    }
    ASSERT_TRUE(t) << c.url;
    EXPECT_EQ(t->accessToken(), c.token);
    EXPECT_EQ(t->expirationDate(), c.expires) << c.url;
    EXPECT_EQ(t->loginType(), FBLoginTypeNativeApp);
    // The URL says nothing about permissions, so they stay unset.
    EXPECT_FALSE(t->permissions());
  }
}

TEST(FBAccessTokenDataTest, StrategiesKeepWhatTheyShould) {
  socialtest::ClientEnvironment env;
  FBAccessTokenData token("T", std::vector<std::string>{"email"}, 5000.0, FBLoginTypeBrowser, 400.0);
  FBSessionTokenCachingStrategy standard;
  standard.cacheFBAccessTokenData(token);
  // Looks past the strategy into the standard user defaults, to prove that the token was stored
  // under the default key.
  EXPECT_TRUE(host::UserDefaults::Standard().dictionaryForKey(kFBDefaultTokenInformationKeyName));
  EXPECT_TRUE(*standard.fetchFBAccessTokenData() == token);
  standard.clearToken();
  EXPECT_FALSE(standard.fetchFBAccessTokenData());
  // A token that never expires (distant-future expiry) is kept too, and still loads as valid.
  FBAccessTokenData lasting("L", std::nullopt, kFBDistantFuture, FBLoginTypeSystemAccount, 400.0);
  // An ordinary token is cached first, so if storing the lasting one were skipped, the fetch would
  // return "T" and the check for "L" would fail.
  standard.cacheFBAccessTokenData(token);
  standard.cacheFBAccessTokenData(lasting);
  FBAccessTokenDataPtr kept = standard.fetchFBAccessTokenData();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->accessToken(), "L");
  // The bound is 40 * 365 * 86400 = 1,261,440,000 seconds from now, so the stored expiry need not
  // equal the distant future exactly.
  EXPECT_GT(kept->expirationDate(), FBUtility::now() + 40.0 * 365 * 86400);
  FBAccessTokenData ancient("A", std::nullopt, -5.0e10, FBLoginTypeBrowser, 400.0);  // a hostile expiry
  standard.cacheFBAccessTokenData(ancient);
  // Reads the raw dictionary instead of building a token, so the check covers only whether the
  // entry was stored, not whether its expiry is usable.
  EXPECT_EQ(standard.fetchTokenInformation().get(FBTokenInformationTokenKey), host::Value("A"));
  standard.clearToken();

  FBSessionManualTokenCachingStrategy manual;
  manual.cacheFBAccessTokenData(token);
  FBAccessTokenDataPtr m = manual.fetchFBAccessTokenData();
  ASSERT_TRUE(m);
  // This strategy holds on to the token string and expiry only, so login type and permissions fall
  // back to their defaults.
  EXPECT_EQ(m->loginType(), FBLoginTypeNone);
  EXPECT_FALSE(m->permissions());
  manual.setExpirationDate(std::nullopt);
  // With the expiry gone, the token is the single entry left.
  EXPECT_EQ(manual.fetchTokenInformation().size(), 1u);
  manual.clearToken();
  EXPECT_TRUE(manual.fetchTokenInformation().empty());

  FBSessionTokenCachingStrategyNoOpInstance none;
  none.cacheFBAccessTokenData(token);
  // Caching is accepted but stores nothing, so the fetch finds no token.
  EXPECT_FALSE(none.fetchFBAccessTokenData());
}
