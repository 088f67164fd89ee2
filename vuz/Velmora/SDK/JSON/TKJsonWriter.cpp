// TKJsonWriter: appends each value to one output string, with the nesting limit of TKJsonBase
// guarding the recursion.
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The writer's escape set kEscapeChars: U+0000 to U+001F, the double quote and the backslash.
struct EscapeSet {
  bool escape[256];
  EscapeSet() {
    // Bytes from 0x80 up stay false, so multi-byte UTF-8 text goes out as it came, with no check
    // that it is well formed.
    for (int i = 0; i < 256; ++i) escape[i] = i < 32 || i == '"' || i == '\\';
  }
};
const EscapeSet kEscapeChars;

const char* TypeName(host::Value::Type type) {
  switch (type) {
    case host::Value::Type::Data:
      return "Data";
    case host::Value::Type::Date:
      return "Date";
    default:
      return "Value";
  }
}

// A NaN or infinite double counts as having a form here, so it never reaches the proxy, even where
// appendValue refuses it.
bool HasJsonForm(const host::Value& value) {
  return !value.isData() && !value.isDate();
}

}  // namespace

// Gives nothing when no proxy function is set, when the value can be written as it is, or when the
// replacement is itself Data or Date. Callers can therefore recurse on the result without proxying
// that same value twice.
std::optional<host::Value> TKJsonWriter::proxyFor(const host::Value& value) const {
  if (!proxy_ || HasJsonForm(value)) return std::nullopt;
  auto proxy = proxy_(value);
  // A proxy without a JSON form of its own is not proxied again.
  if (proxy && !HasJsonForm(*proxy)) return std::nullopt;
  return proxy;
}

std::optional<std::string> TKJsonWriter::stringWithFragment(const host::Value& value) {
  clearErrorTrace();
  // A failed write returns from inside its open containers without leaving their levels, so the
  // depth must start again from zero here.
  depth_ = 0;
  std::string out;
  out.reserve(128);
  if (!appendValue(value, &out)) return std::nullopt;
  return out;
}

std::optional<std::string> TKJsonWriter::stringWithFragment(const host::Value& value, host::ErrorPtr* error) {
  auto result = stringWithFragment(value);
  if (!result && error) *error = lastError();
  return result;
}

std::optional<std::string> TKJsonWriter::stringWithObject(const host::Value& value) {
  const bool container = value.isDictionary() || value.isArray();
  if (variant() == TKJsonVariant::SocialClient) {
    if (container) return stringWithFragment(value);
    if (auto proxy = proxyFor(value)) {
      if (auto text = stringWithObject(*proxy)) return text;
    }
    // The attempt on the proxy may have recorded errors of its own; they are dropped, so this
    // variant reports just the one below.
    clearErrorTrace();
    addErrorWithCode(kTKJsonErrorFragment, "Not valid type for JSON");
    return std::nullopt;
  }
  clearErrorTrace();
  if (container) {
    depth_ = 0;
    std::string out;
    out.reserve(128);
    if (appendValue(value, &out)) return out;
  }
  if (auto proxy = proxyFor(value)) {
    if (auto text = stringWithObject(*proxy)) return text;
  }
  // A container that failed to write also ends up here, since proxyFor gives nothing for it: this
  // error then follows those appendValue recorded.
  addErrorWithCode(kTKJsonErrorFragment, "Not valid type for JSON");
  return std::nullopt;
}

std::optional<std::string> TKJsonWriter::stringWithObject(const host::Value& value, host::ErrorPtr* error) {
  auto result = stringWithObject(value);
  if (!result && error) *error = lastError();
  return result;
}

void TKJsonWriter::indent(std::string* out) const {
  out->push_back('\n');
  out->append(static_cast<size_t>(depth_) * 2, ' ');
}

// On failure the output keeps whatever was appended so far; the public methods discard that
// string.
bool TKJsonWriter::appendValue(const host::Value& value, std::string* out) {
  using Type = host::Value::Type;
  switch (value.type()) {
    case Type::Dictionary:
      return appendDictionary(value, out);
    case Type::Array:
      return appendArray(value, out);
    case Type::String:
      return appendString(value.asString(), out);
    case Type::Bool:
      out->append(value.boolValue() ? "true" : "false");
      return true;
    case Type::Null:
      out->append("null");
      return true;
    case Type::Int: {
      // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run
      // out of room.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, value.intValue());
      out->append(buf, r.ptr);
      return true;
    }
    case Type::Double: {
      const double d = value.doubleValue();
      if (variant() == TKJsonVariant::AdClient) {
        if (std::isnan(d)) {
          addErrorWithCode(kTKJsonErrorUnsupported, "NaN is not a valid number in JSON");
          return false;
        }
        if (std::isinf(d)) {
          addErrorWithCode(kTKJsonErrorUnsupported, "Infinity is not a valid number in JSON");
          return false;
        }
      }
      char buf[40];
      // Writes the shortest text that reads back as the same double, at most 24 characters. 1.0
      // becomes 1, which the AdClient parser returns as an Int.
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      out->append(buf, r.ptr);
      return true;
    }
    case Type::Decimal:
      out->append(value.description());
      return true;
    case Type::Data:
    case Type::Date:
      // The replacement has a JSON form, so it does not come back to this case itself. A container
      // may still hold more Data or Date values, and each of those asks the proxy again.
      if (auto proxy = proxyFor(value)) return appendValue(*proxy, out);
      addErrorWithCode(kTKJsonErrorUnsupported,
                       std::string("JSON serialisation not supported for ") + TypeName(value.type()));
      return false;
  }
  return false;
}

bool TKJsonWriter::appendArray(const host::Value& value, std::string* out) {
  if (!enterLevel()) return false;
  out->push_back('[');
  bool first = true;
  for (const host::Value& element : value.asArray()) {
    if (!first) out->push_back(',');
    first = false;
    if (humanReadable_) indent(out);
    if (!appendValue(element, out)) return false;
  }
  // The level is left before indenting, so the closing bracket lines up with the line that opened
  // the array. An empty array stays on one line as [].
  leaveLevel();
  if (humanReadable_ && !value.asArray().empty()) indent(out);
  out->push_back(']');
  return true;
}

bool TKJsonWriter::appendDictionary(const host::Value& value, std::string* out) {
  if (!enterLevel()) return false;
  const host::ValueDictionary& dict = value.asDictionary();
  // Sorting pointers leaves the dictionary untouched and copies no entry. Without sortKeys_ they
  // keep the dictionary's own order.
  std::vector<const host::ValueDictionary::Entry*> entries;
  entries.reserve(dict.size());
  for (const auto& entry : dict) entries.push_back(&entry);
  if (sortKeys_) {
    // Keys compare byte by byte, so "B" sorts before "a".
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
  }
  out->push_back('{');
  bool first = true;
  for (const auto* entry : entries) {
    if (!first) out->push_back(',');
    first = false;
    if (humanReadable_) indent(out);
    // The result is ignored because appendString returns true on both of its paths.
    appendString(entry->first, out);
    out->append(humanReadable_ ? " : " : ":");
    if (!appendValue(entry->second, out)) {
      // Each enclosing object adds its key as the failure passes outwards: for {"a":{"b":NaN}}
      // under AdClient the trace gets the NaN error, then key b, then key a.
      addErrorWithCode(kTKJsonErrorUnsupported, "Unsupported value for key " + entry->first + " in object");
      return false;
    }
  }
  leaveLevel();
  if (humanReadable_ && !dict.empty()) indent(out);
  out->push_back('}');
  return true;
}

bool TKJsonWriter::appendString(const std::string& text, std::string* out) {
  out->push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* q = p;
  while (q < end && !kEscapeChars.escape[static_cast<unsigned char>(*q)]) ++q;
  // Nothing to escape, which includes the empty string: the text is appended whole.
  if (q == end) {
    out->append(text);
    out->push_back('"');
    return true;
  }
  out->append(p, q);
  static const char kHex[] = "0123456789abcdef";
  for (; q < end; ++q) {
    const unsigned char ch = static_cast<unsigned char>(*q);
    if (!kEscapeChars.escape[ch]) {
      // Copy the run of plain bytes in one piece.
      const char* r = q;
      while (r < end && !kEscapeChars.escape[static_cast<unsigned char>(*r)]) ++r;
      out->append(q, r);
      // Stops one short because the loop's own increment then lands on r, the next byte to escape
      // or the end.
      q = r - 1;
      continue;
    }
    switch (ch) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\r':
        out->append("\\r");
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[ch >> 4], kHex[ch & 0xf]};
        out->append(esc, 6);
      }
    }
  }
  out->push_back('"');
  return true;
}
