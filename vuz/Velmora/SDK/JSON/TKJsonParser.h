// TKJsonParser: JSON text to host::Value. The ad client reads every API reply and the context
// of a page's dispatch with it; the social-network client wraps the SocialClient variant. Objects
// become insertion-ordered dictionaries (a later duplicate key replaces the earlier value),
// integers that fit int64 become Int values (AdClient variant), every other number a Decimal
// made from its exact text, so a 64-bit id never passes through a double. Stands on TKJsonBase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vuz/Velmora/SDK/JSON/TKJsonBase.h"

class TKJsonParser : public TKJsonBase {
 public:
  explicit TKJsonParser(TKJsonVariant variant = TKJsonVariant::AdClient) : TKJsonBase(variant) {}

  // The parsed array or dictionary, or nothing after recording errors. A null pointer is the
  // absent input (code 12). The text ends at its end or at a NUL byte; anything after a NUL
  // byte is garbage (code 10).
  std::optional<host::Value> objectWithString(const char* text);
  std::optional<host::Value> objectWithString(std::string_view text);
  // As above; on failure stores the trace's last error through `error` when given.
  std::optional<host::Value> objectWithString(std::string_view text, host::ErrorPtr* error);

  // Any value, scalars and null included (the social client's fragment operation).
  std::optional<host::Value> fragmentWithString(const char* text);
  std::optional<host::Value> fragmentWithString(std::string_view text);
  std::optional<host::Value> fragmentWithString(std::string_view text, host::ErrorPtr* error);

  // The scanning steps; each returns a success flag and hands its value out through `out`.
  bool scanValue(host::Value* out);
  bool scanRestOfTrue(host::Value* out);
  bool scanRestOfFalse(host::Value* out);
  bool scanRestOfNull(host::Value* out);
  bool scanRestOfArray(host::Value* out);
  bool scanRestOfDictionary(host::Value* out);
  bool scanRestOfString(std::string* out);
  bool scanUnicodeChar(std::string* out);
  bool scanHexQuad(unsigned* out);
  bool scanNumber(host::Value* out);
  bool scanIsAtEnd();

 private:
  std::optional<host::Value> parse(std::string_view text, bool fragment);
  bool atEnd() const { return c_ >= end_ || *c_ == '\0'; }
  // Most tokens follow the previous one directly: that case stays inline.
  void skipWhitespace() {
    if (c_<end_&& static_cast<unsigned char>(*c_)> ' ') return;
    skipWhitespaceRun();
  }
  void skipWhitespaceRun();
  // The rest of a string, after its opening quote: a view of the input when the string has no
  // escapes, else of the decoded text in `text_` (good until the next string is scanned).
  bool scanString(std::string_view* out);
  // The code point of a \u escape (a surrogate pair taken whole), read after the "\u".
  bool scanCodePoint(uint32_t* out);
  // Makes room for `n` more bytes of a decoded string in `text_` (inline while there is room).
  void reserveText(size_t used, size_t n) {
    if (text_.size() - used < n) growText(used + n);
  }
  void growText(size_t size);

  const char* c_ = nullptr;    // the read cursor
  const char* end_ = nullptr;  // one past the last byte of the input
  // A string with escapes, as it is decoded (its size is its room; the decoder counts its bytes).
  std::vector<char> text_;
  // The entries of the open objects and the elements of the open arrays, innermost last: each
  // container is made at its exact size when it closes. Both keep their room between documents.
  std::vector<host::ValueDictionary::Entry> entries_;
  std::vector<host::Value> elements_;
};
