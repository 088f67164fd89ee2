// TKJsonWriter: host::Value to JSON text. The ad client writes the arguments of its page
// callbacks with it; the social-network client wraps the SocialClient variant. Values without a
// JSON form (data, dates) are written through the proxy hook when one is set. Strings are
// written whole unless they hold a character that must be escaped; the slash and non-ASCII text
// stay as they are. Stands on TKJsonBase.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vuz/Velmora/SDK/JSON/TKJsonBase.h"

class TKJsonWriter : public TKJsonBase {
 public:
  // Answers the JSON stand-in of a value that has no JSON form, or nothing.
  using ProxyForJson = std::function<std::optional<host::Value>(const host::Value&)>;

  explicit TKJsonWriter(TKJsonVariant variant = TKJsonVariant::AdClient) : TKJsonBase(variant) {}

  // The text of a dictionary or array (or of a proxied value), or nothing after recording
  // errors; on failure the error variant stores the trace's last error through `error`.
  std::optional<std::string> stringWithObject(const host::Value& value);
  std::optional<std::string> stringWithObject(const host::Value& value, host::ErrorPtr* error);
  // The text of any value (the social client's fragment operation).
  std::optional<std::string> stringWithFragment(const host::Value& value);
  std::optional<std::string> stringWithFragment(const host::Value& value, host::ErrorPtr* error);

  bool sortKeys() const { return sortKeys_; }
  void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }
  bool humanReadable() const { return humanReadable_; }
  void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }
  void setProxyForJson(ProxyForJson proxy) { proxy_ = std::move(proxy); }

  // The writing steps; each appends to `out` and returns a success flag.
  bool appendValue(const host::Value& value, std::string* out);
  bool appendArray(const host::Value& value, std::string* out);
  bool appendDictionary(const host::Value& value, std::string* out);
  bool appendString(const std::string& text, std::string* out);
  void indent(std::string* out) const;

 private:
  std::optional<host::Value> proxyFor(const host::Value& value) const;

  bool sortKeys_ = false;
  bool humanReadable_ = false;
  ProxyForJson proxy_;
};
