// TKJsonParser: JSON text to host::Value. The ad client reads every API reply and the context
// of a page's dispatch with it; the social-network client wraps the SocialClient variant. Objects
// become insertion-ordered dictionaries (a later duplicate key replaces the earlier value),
// integers that fit int64 become Int values (AdClient variant), every other number a Decimal
// made from its exact text, so a 64-bit id never passes through a double. Stands on TKJsonBase.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

  const char* c_ = nullptr;    // the read cursor
  const char* end_ = nullptr;  // one past the last byte of the input
  std::string text_;           // a string with escapes, as it is decoded
};
