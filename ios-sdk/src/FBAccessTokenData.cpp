// FBAccessTokenData: the factories, the persisted dictionary form and the three caching
// strategies.
#include "ios-sdk/src/FBAccessTokenData.h"

#include <algorithm>
#include <limits>
#include <set>

#include "host/core/KeyedHash.h"
#include "host/core/PropertyList.h"
#include "host/core/UserDefaults.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Under the keyed hash: the token and permissions are the server's.
uint32_t HashString(const std::string& s) {
  // Only the low 32 bits are kept, the width in which hash() combines its parts.
  return static_cast<uint32_t>(host::KeyedHash()(s));
}

}  // namespace

// Stores the values unchecked; refusing a blank token and filling in missing dates is the work of
// createTokenFromString.
FBAccessTokenData::FBAccessTokenData(std::string token, std::optional<std::vector<std::string>> permissions,
                                     double expirationDate, FBLoginType loginType, double refreshDate)
    : accessToken_(std::move(token)),
      permissions_(std::move(permissions)),
      expirationDate_(expirationDate),
      loginType_(loginType),
      refreshDate_(refreshDate) {}

// all_of is true for an empty range, so the empty string is blank too. Comparing with fixed
// characters avoids isspace, whose answer depends on the locale and which is undefined for
// negative char values.
bool FBAccessTokenData::isBlankToken(const std::string& token) {
  return std::all_of(token.begin(), token.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  });
}

FBAccessTokenDataPtr FBAccessTokenData::createTokenFromString(
    const std::string& token, std::optional<std::vector<std::string>> permissions,
    std::optional<double> expirationDate, FBLoginType loginType, std::optional<double> refreshDate) {
  // Blankness is only tested, nothing is trimmed: a token with a trailing line feed passes and is
  // stored with it.
  if (isBlankToken(token)) return nullptr;
  return std::make_shared<FBAccessTokenData>(token, std::move(permissions),
                                             expirationDate.value_or(kFBDistantFuture), loginType,
                                             refreshDate.value_or(FBUtility::now()));
}

FBAccessTokenDataPtr FBAccessTokenData::createTokenFromDictionary(const host::ValueDictionary& dictionary) {
  const host::Value token = dictionary.get(FBTokenInformationTokenKey);
  const host::Value expiration = dictionary.get(FBTokenInformationExpirationDateKey);
  const host::Value refresh = dictionary.get(FBTokenInformationRefreshDateKey);
  const host::Value permissions = dictionary.get(FBTokenInformationPermissionsKey);
  int64_t loginType = dictionary.get(FBTokenInformationLoginTypeLoginKey).intValue();
  // The flag counts only when the login type reads as 0; a login type that is set wins over it.
  if (loginType == 0 && dictionary.get(FBTokenInformationIsFacebookLoginKey).boolValue())
    loginType = FBLoginTypeNativeApp;
  // Checked while the number is still 64 bits wide, before the cast below: a stored 6 or -1
  // becomes FBLoginTypeNone and not an enum value without a name.
  if (loginType < 0 || loginType > FBLoginTypeTestUser) loginType = FBLoginTypeNone;
  // Stays unset when the entry is no array, while an empty array gives an empty list;
  // isEqualToAccessTokenData tells the two apart. Elements that are not strings are skipped.
  std::optional<std::vector<std::string>> perms;
  if (permissions.isArray()) {
    perms.emplace();
    for (const host::Value& p : permissions.asArray())
      if (p.isString()) perms->push_back(p.asString());
  }
  if (!token.isString()) return nullptr;
  // A date that is missing or of another type does not refuse the token: the expiration falls back
  // to the distant future and the refresh date to now.
  return createTokenFromString(
      token.asString(), std::move(perms),
      expiration.isDate() ? std::optional<double>(expiration.asDate()) : std::nullopt,
      static_cast<FBLoginType>(loginType),
      refresh.isDate() ? std::optional<double>(refresh.asDate()) : std::nullopt);
}

// Reads a token out of a URL that begins with this application's base URL. The URL is not searched
// for permissions, so they stay unset, and the refresh date is the moment of the call.
FBAccessTokenDataPtr FBAccessTokenData::createTokenFromFacebookURL(const std::string& url,
                                                                   const std::string& appID,
                                                                   const std::string& urlSchemeSuffix) {
  const std::string base = FBUtility::stringAppBaseUrlFromAppId(appID, urlSchemeSuffix);
  // compare stops at the end of a url shorter than base, which then counts as different, so no
  // length check is needed.
  if (url.compare(0, base.size(), base) != 0) return nullptr;
  std::string part = FBUtility::fragmentOfURL(url);
  // A hash sign anywhere selects the fragment, even an empty one; the query is read only when
  // there is none.
  if (url.find('#') == std::string::npos) part = FBUtility::queryOfURL(url);
  const FBQueryDictionary query = FBUtility::dictionaryByParsingURLQueryPart(part);
  const std::optional<std::string> token = FBQueryValue(query, "access_token");
  if (!token) return nullptr;
  return createTokenFromString(
      *token, std::nullopt,
      FBUtility::expirationDateFromExpirationTimeString(FBQueryValue(query, "expires_in")),
      FBLoginTypeNativeApp, FBUtility::now());
}

// The counterpart of createTokenFromDictionary, and what cacheFBAccessTokenData hands to a
// strategy. Unset permissions leave their key out, so that they are read back as unset and not as
// an empty list.
host::ValueDictionary FBAccessTokenData::dictionary() const {
  host::ValueDictionary out;
  out.set(FBTokenInformationTokenKey, host::Value(accessToken_));
  out.set(FBTokenInformationExpirationDateKey, host::Value::Date(expirationDate_));
  out.set(FBTokenInformationLoginTypeLoginKey, host::Value(int64_t{loginType_}));
  out.set(FBTokenInformationRefreshDateKey, host::Value::Date(refreshDate_));
  if (permissions_) {
    host::ValueArray perms;
    for (const std::string& p : *permissions_) perms.emplace_back(p);
    out.set(FBTokenInformationPermissionsKey, host::Value(std::move(perms)));
  }
  return out;
}

// Permissions compare as sets, so order and repeats do not count: "a", "b", "a" equals "b", "a".
// Unset permissions still differ from an empty list, and dates must match exactly.
bool FBAccessTokenData::isEqualToAccessTokenData(const FBAccessTokenData& other) const {
  if (this == &other) return true;
  auto asSet = [](const std::optional<std::vector<std::string>>& p) {
    return p ? std::optional<std::set<std::string>>(std::set<std::string>(p->begin(), p->end()))
             : std::nullopt;
  };
  return accessToken_ == other.accessToken_ && asSet(permissions_) == asSet(other.permissions_) &&
         expirationDate_ == other.expirationDate_ && loginType_ == other.loginType_ &&
         refreshDate_ == other.refreshDate_;
}

// Must agree with isEqualToAccessTokenData: equal tokens give equal hashes. XOR ignores order, and
// the set removes repeats first, because two equal hashes would cancel out to 0. Unset and empty
// permissions both give 0, a collision that the comparison settles.
uint32_t FBAccessTokenData::hash() const {
  uint32_t permissionsHash = 0;
  if (permissions_) {
    for (const std::string& p : std::set<std::string>(permissions_->begin(), permissions_->end()))
      permissionsHash ^= HashString(p);
  }
  const uint32_t values[] = {
      HashString(accessToken_), permissionsHash, static_cast<uint32_t>(std::hash<double>{}(expirationDate_)),
      static_cast<uint32_t>(std::hash<double>{}(refreshDate_)), static_cast<uint32_t>(loginType_)};
  uint32_t result = 1;
  // Unsigned arithmetic wraps modulo 2^32 by definition. From 1, the values 2 and 3 would give 31
  // * 33 + 3 = 1026, so the order of the values matters.
  for (uint32_t v : values) result = 31u * result + v;
  return result;
}

std::string FBAccessTokenData::description() const {
  return "<FBAccessTokenData: token " + std::string("ACCESS_TOKEN_REMOVED") + ", login type " +
         std::to_string(loginType_) + ">";
}

// --- caching strategies ---

FBSessionTokenCachingStrategy::FBSessionTokenCachingStrategy(std::string keyName)
    : keyName_(keyName.empty() ? std::string(kFBDefaultTokenInformationKeyName) : std::move(keyName)) {}

void FBSessionTokenCachingStrategy::cacheTokenInformation(const host::ValueDictionary& tokenInformation) {
  // User defaults hold dates from 1933 to early 2069; a later one (the distant-future expiry of a
  // token that does not expire) or an earlier one is stored as the nearest date they hold, so the
  // token is still kept in place of the one cached before.
  host::ValueDictionary stored = tokenInformation;
  // Walks the argument and changes only the copy, so the dictionary being iterated is never
  // modified.
  for (const auto& [key, value] : tokenInformation)
    if (value.isDate())
      stored.set(key, host::Value::Date(std::clamp(value.asDate(), host::PropertyList::kEarliestDate,
                                                   host::PropertyList::kLatestDate)));
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  // Filed under keyName_: strategies with the same key name share one stored token, and the later
  // store replaces the earlier.
  defaults.setObject(host::Value(std::move(stored)), keyName_);
  defaults.synchronize();
}

host::ValueDictionary FBSessionTokenCachingStrategy::fetchTokenInformation() {
  // Nothing stored gives an empty dictionary, which isValidTokenInformation refuses.
  return host::UserDefaults::Standard().dictionaryForKey(keyName_).value_or(host::ValueDictionary{});
}

void FBSessionTokenCachingStrategy::clearToken() {
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  defaults.removeObjectForKey(keyName_);
  defaults.synchronize();
}

// Reads through the virtual fetchTokenInformation, so each subclass supplies its own store. A
// token of spaces passes the validity check, which only asks for non-empty text, but
// createTokenFromDictionary then returns null for it.
FBAccessTokenDataPtr FBSessionTokenCachingStrategy::fetchFBAccessTokenData() {
  const host::ValueDictionary info = fetchTokenInformation();
  if (!isValidTokenInformation(info)) return nullptr;
  return FBAccessTokenData::createTokenFromDictionary(info);
}

// Stricter than createTokenFromDictionary: the expiration must be present as a date here, where
// the factory would put the distant future in its place.
bool FBSessionTokenCachingStrategy::isValidTokenInformation(const host::ValueDictionary& info) {
  const host::Value token = info.get(FBTokenInformationTokenKey);
  return token.isString() && !token.asString().empty() &&
         info.get(FBTokenInformationExpirationDateKey).isDate();
}

std::shared_ptr<FBSessionTokenCachingStrategy> FBSessionTokenCachingStrategy::defaultInstance() {
  // A function-local static is made once, even when threads race to the first call, and every
  // caller shares it.
  static auto instance = std::make_shared<FBSessionTokenCachingStrategy>();
  return instance;
}

std::shared_ptr<FBSessionTokenCachingStrategy> FBSessionTokenCachingStrategy::nullCacheInstance() {
  static std::shared_ptr<FBSessionTokenCachingStrategy> instance =
      std::make_shared<FBSessionTokenCachingStrategyNoOpInstance>();
  return instance;
}

// Keeps only the token and its expiration; the login type, refresh date and permissions are
// dropped. A missing or wrongly typed value clears the field, so nothing of an earlier token
// remains.
void FBSessionManualTokenCachingStrategy::cacheTokenInformation(const host::ValueDictionary& info) {
  const host::Value token = info.get(FBTokenInformationTokenKey);
  const host::Value date = info.get(FBTokenInformationExpirationDateKey);
  accessToken_ = token.isString() ? std::optional<std::string>(token.asString()) : std::nullopt;
  expirationDate_ = date.isDate() ? std::optional<double>(date.asDate()) : std::nullopt;
}

host::ValueDictionary FBSessionManualTokenCachingStrategy::fetchTokenInformation() {
  host::ValueDictionary out;
  if (!accessToken_) return out;
  out.set(FBTokenInformationTokenKey, host::Value(*accessToken_));
  // A token without a date is still returned, but fetchFBAccessTokenData gives null for it until
  // an expiration is set.
  if (expirationDate_) out.set(FBTokenInformationExpirationDateKey, host::Value::Date(*expirationDate_));
  return out;
}

void FBSessionManualTokenCachingStrategy::clearToken() {
  accessToken_.reset();
  expirationDate_.reset();
}

}  // namespace fbsdk
