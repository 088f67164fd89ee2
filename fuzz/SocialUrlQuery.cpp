// Fuzz target for the social-network client's URL text: query parsing, escaping (decoding an
// encoding gives the text back), tokens read from login callback URLs and content links.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBUtility.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // The token sits after '#' in the first seed and after '?' in the second, whose "x" has no '='.
  // The third has an empty pair between its two '&'.
  return {bytes("fb4242://authorize#access_token=ABC&expires_in=3600"),
          bytes("fb4242://authorize?access_token=A%20B&expires_in=0&x"), bytes("a=1&b&&c=x%20y+z"),
          bytes("fb4242://x#target_url=https%3A%2F%2Fa&fb_action_types=a,b&fb_ref=r")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const fbsdk::FBQueryDictionary query = fbsdk::FBUtility::dictionaryByParsingURLQueryPart(text);
  // A lookup by key must give back the very value the walk over the parsed dictionary shows.
  for (const auto& [key, value] : query) {
    if (fbsdk::FBQueryValue(query, key) != value) abort();
  }
  const std::string encoded = fbsdk::FBUtility::stringByURLEncodingString(text);
  if (fbsdk::FBUtility::stringByURLDecodingString(encoded) != text) abort();
  // Only unreserved characters and '%' may appear, so a space can't come out as '+'. The cast
  // matters: isalnum is undefined for a negative char.
  for (char c : encoded)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '%' || c == '-' || c == '.' || c == '_' || c == '~'))
      abort();
  // No token is a fine outcome for most inputs; "4242" matches the fb4242 scheme of the seeds.
  if (fbsdk::FBAccessTokenDataPtr token =
          fbsdk::FBAccessTokenData::createTokenFromFacebookURL(text, "4242", "")) {
    if (token->accessToken().empty() || token->loginType() != fbsdk::FBLoginTypeNativeApp) abort();
  }
  // These results are dropped, so only a crash or a sanitizer report can fail here.
  fbsdk::FBContentLink link(text);
  (void)link.targetURL();
  (void)fbsdk::FBUtility::hostOfURL(text);
  return 0;
}
