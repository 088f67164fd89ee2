// VLStringUtil and the query-component helpers: the ad client's text tools. Query strings to
// dictionaries and back (the signed request writes its query with StringFromQueryComponents,
// the content side reads dispatch URLs with QueryComponentsOfUrl), URL and HTML escaping, SHA-1
// digests in URL-safe Base64 and hex, and the random 27-character token `uuid`. Stands on
// host/core values and host/crypto.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/Value.h"

// Blanks become "+", then every character that may not stand in a URL, and each of "&", "=",
// "+", "#" and "%", is percent-escaped as UTF-8; the other reserved characters ("/", "?", ":",
// "@", "[" ...) stay.
std::string StringByEncodingURLFormat(std::string_view text);
// "+" becomes a blank, then percent escapes are undone (a broken escape stays as written).
std::string StringByDecodingURLFormat(std::string_view text);
// "a=1&a=2&b" gives {a: [1, 2]}: pieces split at "&" then "=", key and value decoded, a
// repeated key collects its values in an array, a piece without "=" is skipped.
host::ValueDictionary DictionaryFromQueryComponents(std::string_view query);
// The query components of a URL's query ("" when it has none).
host::ValueDictionary QueryComponentsOfUrl(std::string_view url);
// key=value pairs in the dictionary's order, arrays as one pair per element, values as their
// description; nothing for an empty dictionary.
std::optional<std::string> StringFromQueryComponents(const host::ValueDictionary& components);

class VLStringUtil {
 public:
  // Percent-escapes everything but unreserved characters (also "!*'();:@&=+$,/?%#[]").
  static std::string stringByUrlEncodingString(std::string_view text);
  // Undoes percent escapes ("+" stays "+").
  static std::string stringByUrlDecodingString(std::string_view text);
  // key=escaped-value pairs joined by "&" (keys as they are; null gives an empty value).
  static std::string stringWithQuery(const host::ValueDictionary& query);
  // The same, but a null value is written as its description.
  static std::string stringWithQueryQuirky(const host::ValueDictionary& query);
  // Pieces separated by runs of "&" or ";"; exactly one "=" gives an entry (later keys win).
  static host::ValueDictionary dictionaryWithQueryString(std::optional<std::string_view> query);
  // Named entities for the 33 characters of the entity table, "&#N;" for other non-ASCII.
  static std::string stringByHtmlEscapingString(std::string_view text);
  static host::Bytes dataDigestForString(std::string_view text);           // SHA-1, 20 bytes
  static std::string base64EncodedStringForData(const host::Bytes& data);  // URL-safe, no padding
  static std::string hexEncodedStringForData(const host::Bytes& data);
  static std::string b64DigestForString(std::string_view text);  // 27 characters
  static std::string hexDigestForString(std::string_view text);  // 40 characters
  // b64DigestForString of a new random UUID's text.
  static std::string uuid();
};
