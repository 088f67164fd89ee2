// Utf8: strict UTF-8, checked, decoded and encoded in one place for the host layer and the
// clients standing on it (the property-list readers and writers, the JSON parser). Strict means no
// overlong form, no surrogate (U+D800 to U+DFFF) and nothing past U+10FFFF. Stands on the standard
// library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::utf8 {

// The most bytes one character takes.
constexpr size_t kLongest = 4;

// Whether the text is strict UTF-8 throughout (runs of ASCII are checked eight bytes at a time).
bool IsValid(std::string_view text);

// The character whose strict sequence starts at text[at] into *c, and its length in bytes (1 to
// 4); 0 when the bytes there are no whole strict sequence (at past the end included).
size_t Decode(std::string_view text, size_t at, uint32_t* c);

// Writes character c (at most U+10FFFF, no surrogate) as 1 to 4 bytes at out; their count.
size_t Encode(uint32_t c, char* out);

// Appends character c (at most U+10FFFF, no surrogate) to out.
void Append(uint32_t c, std::string* out);

}  // namespace host::utf8
