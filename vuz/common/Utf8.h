// Utf8: the check that text is well-formed UTF-8, for texts the engine takes from files and
// hands on as strings (application properties, URLs). Used by HardwareDevice and
// PlatformIphone; stands on the standard library only.
#pragma once

#include <string_view>

namespace VUZ::Common {

// True when text is well-formed UTF-8: no stray continuation bytes, no truncated sequences, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

}  // namespace VUZ::Common
