// FBTKJSON: the social-network client's face of the JSON library it shares with the ad
// client (FBTKJsonParser, FBTKJsonWriter). Thin: it forwards to the shared reader and writer.
// Used by the request connection, the utilities and app events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/Error.h"
#include "host/core/Value.h"

namespace fbsdk {

class FBTKJsonParser {
 public:
  // The value of the JSON text (fragments allowed); nothing, with the error, when it is not JSON.
  static std::optional<host::Value> objectWithString(std::string_view text, host::ErrorPtr* error = nullptr);
};

class FBTKJsonWriter {
 public:
  // The JSON text of the value; nothing, with the error, when it has no JSON form.
  static std::optional<std::string> stringWithObject(const host::Value& value,
                                                     host::ErrorPtr* error = nullptr);
};

class FBTKJSON {
 public:
  static std::optional<host::Value> parse(std::string_view text, host::ErrorPtr* error = nullptr) {
    return FBTKJsonParser::objectWithString(text, error);
  }
  static std::optional<std::string> write(const host::Value& value, host::ErrorPtr* error = nullptr) {
    return FBTKJsonWriter::stringWithObject(value, error);
  }
};

}  // namespace fbsdk
