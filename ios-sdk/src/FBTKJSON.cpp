// FBTKJSON: the social client's variant of the shared JSON reader and writer.
#include "ios-sdk/src/FBTKJSON.h"

#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

namespace fbsdk {

std::optional<host::Value> FBTKJsonParser::objectWithString(std::string_view text, host::ErrorPtr* error) {
  TKJsonParser parser(TKJsonVariant::SocialClient);
  return parser.fragmentWithString(text, error);
}

std::optional<std::string> FBTKJsonWriter::stringWithObject(const host::Value& value, host::ErrorPtr* error) {
  TKJsonWriter writer(TKJsonVariant::SocialClient);
  return writer.stringWithFragment(value, error);
}

}  // namespace fbsdk
