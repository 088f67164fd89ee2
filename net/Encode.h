// Encode: hexadecimal text to a 64-bit number, the host part of a URL, and percent-escaping of
// text for URLs and form bodies. Used by the chat manager (session ids) and the web-service
// request builders. Stands on the standard library only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TovanNet {
namespace Encode {

// False for a null text. Otherwise ORs each character's digit value in at 4 × its distance from
// the last character ("0"-"9" their value, letters their alphabet position + 10, others 0).
bool hexStringToLong(const char* text, uint64_t& out);

namespace URL {
// The host of an absolute URL ("scheme://[user@]host[:port]/..."), without brackets for an IPv6
// literal; empty when the text is not such a URL.
void getHostNameFromURL(std::string& out, const char* url);
// The scheme in lower case ("https"), empty when there is none.
std::string getSchemeFromURL(std::string_view url);
}  // namespace URL

// The URL-escaping of text: every byte outside the legal URL characters, plus every byte in
// `escape`, is written as %XX (upper-case hex) unless it is in `ignore`.
std::string urlEncodedString(std::string_view text, std::string_view escape, std::string_view ignore);

// A form value or name: every byte except the unreserved characters (letters, digits, "-", ".",
// "_", "~") is written as %XX, so "&" and "=" cannot add fields.
std::string formEncode(std::string_view text);

}  // namespace Encode
}  // namespace TovanNet
