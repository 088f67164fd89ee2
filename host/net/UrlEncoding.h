// UrlEncoding: percent-encoding of query and form values (RFC 3986): letters, digits and
// "-._~" stay as they are, every other byte becomes "%XX" in upper-case hex, so "&", "=" and
// "+" inside a value can never add a field. Used by the game shell's web connections and the
// store lookup. Stands on the standard library only.
#pragma once

#include <string>
#include <string_view>

namespace host::net {

std::string PercentEncode(std::string_view text);

}  // namespace host::net
