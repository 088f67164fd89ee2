// The XML property-list format, read and written here.
//
// The reader takes the XML that property-list writers write, and only well-formed XML 1.0 of it,
// so that any other XML reader finds in the bytes the tree this one reads: UTF-8 text of XML
// characters only, after an optional byte-order mark; line ends read as XML reads them (CR LF and
// a lone CR as LF) before anything else; an optional declaration (version 1.0, encoding UTF-8,
// standalone), comments, processing instructions and a document type without an internal subset
// (whose declarations would change what the list holds) around the list; a "plist" element
// holding one value, or the value alone; elements dict, array, key, string, integer, real, date,
// data, true and false, with attributes and nothing but white space, comments and processing
// instructions between the elements of a container. Attributes are read as XML and its namespaces
// allow them and otherwise ignored: names of plain ASCII, each a local name or a prefix and a local
// name (xml:lang, the declarations xmlns and xmlns:p, a prefix declared on the tag or around it),
// values of characters and references without markup. Text of a key or string, and an attribute's
// value, may hold the references of XML (&amp; &lt; &gt; &quot; &apos; and characters by number, after
// any number of leading zeros); text also CDATA sections. An integer, real, date or data holds its
// text alone, in the forms writers write. The list is read in one pass with a stack of its own
// containers, never deeper than PropertyList::kMaxDepth, and counted against kMaxValues, kMaxContentBytes
// and (its tags' attributes) kMaxAttributes as it grows; nothing is sized by what the text claims, and a
// dictionary's keys (and a tag's attributes, and the prefixes declared) are told apart under a keyed
// hash, so no choice of keys makes the check of one walk the others.
//
// The writer writes every value as text that reads back to it exactly (a date's fraction, -0.0,
// a CR as a character reference, markup characters escaped), indented with tabs, and refuses text
// holding a character XML 1.0 cannot hold.
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/core/KeyedHash.h"
#include "host/core/PropertyListParts.h"
#include "host/core/Utf8.h"

namespace host::plist {

namespace {

ErrorPtr Malformed(const std::string& what) {
  return Fail(PropertyList::kUnreadable, "malformed XML property list: " + what);
}

// The UTF-8 form of U+FEFF, which may begin a document.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "<name>" of an element, for messages.
std::string Element(std::string_view name) {
  std::string text(1, '<');
  text.append(name);
  text += '>';
  return text;
}

// The characters of XML 1.0: tab, line feed, carriage return and everything from U+0020 but
// the surrogates, U+FFFE and U+FFFF.
bool IsXmlCharacter(uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Whether the text of an <integer> is what the writer writes for an int64: an optional minus and
// decimal digits without a leading zero, of a value within int64 (other readers take other text
// as some number: beyond the range as a bound or its bit pattern, "12ab" as 12, "071512" as octal).
bool IntegerFromText(std::string_view t, int64_t* out) {
  const bool negative = !t.empty() && t[0] == '-';
  const size_t from = negative ? 1 : 0;
  if (t.size() == from || (t.size() - from > 1 && t[from] == '0')) return false;
  const uint64_t most = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (size_t i = from; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(t[i] - '0');
    if (value > (most - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

// The text of a <real> as writers write it: "nan", the infinities as "+infinity" and "-infinity"
// (ours) or "inf" and "-inf" (other writers'), or decimal digits (no leading zero before another
// digit) with an optional minus, fraction and exponent, of a finite value that is zero only when
// every digit is. Anything else (spaces, a plus, a comma, a bare point, hexadecimal, a value too
// large or too small for a double) is refused.
bool RealFromText(std::string_view view, double* out) {
  const std::string text(view);
  if (text == "nan") {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "+infinity" || text == "inf") {
    *out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (text == "-infinity" || text == "-inf") {
    *out = -std::numeric_limits<double>::infinity();
    return true;
  }
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  auto digits = [&](bool* nonZero) {
    const size_t from = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (nonZero && text[i] != '0') *nonZero = true;
    }
    return i - from;
  };
  bool nonZero = false;
  const size_t intAt = i;
  const size_t whole = digits(&nonZero);
  if (whole == 0 || (whole > 1 && text[intAt] == '0')) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits(&nonZero) == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits(nullptr) == 0) return false;
  }
  if (i != text.size()) return false;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  const double value = strtod_l(text.c_str(), nullptr, c);
  if (!std::isfinite(value) || (value == 0 && nonZero)) return false;
  *out = value;
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The text of a <date> as writers write it, "YYYY-MM-DDTHH:MM:SSZ" in UTC, a real day and time of
// day, with a fraction of one to six digits before the Z (ours writes one for a date that has it),
// as microseconds since 2001. Null when it is; else kUnreadable, or kDateOutOfRange for a date
// outside the writer's range.
ErrorPtr DateFromText(std::string_view text, int64_t* micros) {
  const std::string t(text);
  auto bad = [] { return Fail(PropertyList::kUnreadable, "a date that is not YYYY-MM-DDTHH:MM:SSZ"); };
  auto number = [&](size_t from, size_t count, int64_t* v) {
    int64_t r = 0;
    for (size_t k = from; k < from + count; ++k) {
      if (k >= t.size() || t[k] < '0' || t[k] > '9') return false;
      r = r * 10 + (t[k] - '0');
    }
    *v = r;
    return true;
  };
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (t.size() < 20 || !number(0, 4, &year) || t[4] != '-' || !number(5, 2, &month) || t[7] != '-' ||
      !number(8, 2, &day) || t[10] != 'T' || !number(11, 2, &hour) || t[13] != ':' ||
      !number(14, 2, &minute) || t[16] != ':' || !number(17, 2, &second))
    return bad();
  int64_t fraction = 0;
  size_t i = 19;
  if (t[i] == '.') {
    size_t count = 0;
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++count) {
      if (count < 6) fraction = fraction * 10 + (t[i] - '0');
    }
    if (count == 0 || count > 6) return bad();
    for (; count < 6; ++count) fraction *= 10;
  }
  if (i + 1 != t.size() || t[i] != 'Z') return bad();
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) ||
      hour > 23 || minute > 59 || second > 59)
    return bad();
  const int64_t since1970 = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  const int64_t value =
      (since1970 - static_cast<int64_t>(PropertyList::kDateOffset)) * kMicrosPerSecond + fraction;
  if (value < kEarliestMicros || value > kLatestMicros)
    return Fail(PropertyList::kDateOutOfRange, "a date out of range: " + t);
  *micros = value;
  return nullptr;
}

// The text of a <data> as writers write it: base64 in groups of four, split anywhere by white
// space (writers break it into indented lines), padded only at its end, with no bits left over
// that a writer would have written as zero. Its bytes, or false.
bool DataFromText(std::string_view text, Bytes* out) {
  auto sextet = [](uint8_t c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<int> group;
  group.reserve(4);
  bool padded = false;
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (padded && c != '=') return false;  // nothing after the padding but its own second '='
    if (c == '=') {
      if (group.size() < 2) return false;
      padded = true;
      group.push_back(-1);
    } else {
      const int v = sextet(c);
      if (v < 0) return false;
      group.push_back(v);
    }
    if (group.size() < 4) continue;
    const int known = group[2] < 0 ? 2 : group[3] < 0 ? 3 : 4;
    if (known == 2 && group[3] >= 0) return false;  // "ab=c"
    const uint32_t bits = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12) |
                          (uint32_t(known > 2 ? group[2] : 0) << 6) | uint32_t(known > 3 ? group[3] : 0);
    if ((known == 2 && (bits & 0xFFFF) != 0) || (known == 3 && (bits & 0xFF) != 0)) return false;
    out->push_back(static_cast<uint8_t>(bits >> 16));
    if (known > 2) out->push_back(static_cast<uint8_t>(bits >> 8));
    if (known > 3) out->push_back(static_cast<uint8_t>(bits));
    group.clear();
    if (padded && known < 4) {
      // Only white space may follow.
      for (size_t k = i + 1; k < text.size(); ++k)
        if (text[k] != ' ' && text[k] != '\t' && text[k] != '\n') return false;
      return true;
    }
  }
  return group.empty();
}

// The value of a decimal or hexadecimal digit (either case), or -1.
int DigitOf(uint8_t c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

bool IsNameStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameCharacter(uint8_t c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
// Names that begin with "xml" in any case are reserved by XML.
bool IsReserved(std::string_view name) {
  return name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l';
}
// The names of the two namespaces XML binds itself: the "xml" prefix's, which no other prefix may name,
// and that of the declarations, which none may.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// The characters of a public identifier's literal.
bool IsPublicIdCharacter(uint8_t c, uint8_t quote) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c == '\'') return quote == '"';
  return c == ' ' || c == '\n' || std::strchr("-()+,./:=?;!*#@$_%", c) != nullptr;
}

class XmlReader {
 public:
  XmlReader(const uint8_t* p, size_t n) : p_(reinterpret_cast<const char*>(p)), n_(n) {}

  ErrorPtr Read(Value& out) {
    // Line ends as XML reads them: CR LF and a lone CR stand for LF (a CR the text holds is
    // written as a character reference).
    if (std::memchr(p_, '\r', n_) != nullptr) {
      lines_.reserve(n_);
      for (size_t i = 0; i < n_; ++i) {
        if (p_[i] != '\r') {
          lines_.push_back(p_[i]);
        } else if (i + 1 >= n_ || p_[i + 1] != '\n') {
          lines_.push_back('\n');
        }
      }
      p_ = lines_.data();
      n_ = lines_.size();
    }
    const std::string_view all(p_, n_);
    for (size_t i = 0, length = 0; i < n_; i += length) {
      uint32_t c = 0;
      length = utf8::Decode(all, i, &c);
      if (length == 0) return Malformed("bytes that are not UTF-8");
      if (!IsXmlCharacter(c)) return Malformed("a character XML does not hold");
    }
    // A byte-order mark may stand before the document (a text editor adds one): it is no part of it.
    if (Ahead(kByteOrderMark)) i_ = kByteOrderMark.size();
    ValueBatch batch;
    if (Ahead("<?xml") && n_ - i_ > 5 && IsSpace(p_[i_ + 5])) {
      if (ErrorPtr err = Declaration()) return err;
    }
    if (ErrorPtr err = Misc()) return err;
    if (Ahead("<!DOCTYPE")) {
      if (ErrorPtr err = DocumentType()) return err;
      if (ErrorPtr err = Misc()) return err;
    }
    Tag tag;
    if (ErrorPtr err = StartTag(&tag)) return err;
    Value root;
    if (tag.name == "plist") {
      if (tag.empty) return Malformed("a plist element without a value");
      if (ErrorPtr err = Misc()) return err;
      Tag first;
      if (ErrorPtr err = StartTag(&first)) return err;
      if (ErrorPtr err = Tree(first, &root)) return err;
      if (ErrorPtr err = Misc()) return err;
      if (ErrorPtr err = EndTag("plist")) return err;
    } else if (ErrorPtr err = Tree(tag, &root)) {
      return err;
    }
    if (ErrorPtr err = Misc()) return err;
    if (i_ != n_) return Malformed("more than one value, or text after the list");
    out = std::move(root);
    return nullptr;
  }

 private:
  struct Tag {
    std::string_view name;
    bool empty = false;  // <name/>
  };
  // A container being read.
  struct Frame {
    bool dictionary = false;
    ValueArray array;
    ValueDictionary entries;
    std::unordered_set<std::string, KeyedHash> keys;
    std::string key;
    bool haveKey = false;  // the key of an entry was read, its value not yet
  };

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  bool Ahead(std::string_view text) const {
    return n_ - i_ >= text.size() && std::memcmp(p_ + i_, text.data(), text.size()) == 0;
  }
  bool SkipSpace() {
    const size_t from = i_;
    while (i_ < n_ && IsSpace(p_[i_])) ++i_;
    return i_ > from;
  }
  // Where `text` next occurs from `from`, or n_.
  size_t Find(size_t from, std::string_view text) const {
    const std::string_view rest(p_ + from, n_ - from);
    const size_t at = rest.find(text);
    return at == std::string_view::npos ? n_ : from + at;
  }
  bool Name(std::string_view* name) {
    if (i_ >= n_ || !IsNameStart(static_cast<uint8_t>(p_[i_]))) return false;
    const size_t from = i_++;
    while (i_ < n_ && IsNameCharacter(static_cast<uint8_t>(p_[i_]))) ++i_;
    *name = std::string_view(p_ + from, i_ - from);
    return true;
  }
  // An attribute's name: a local name, or a prefix, a colon and a local name; the prefix is empty for
  // the first.
  bool AttributeName(std::string_view* name, std::string_view* prefix) {
    const size_t from = i_;
    std::string_view part;
    if (!Name(&part)) return false;
    *prefix = std::string_view();
    if (i_ < n_ && p_[i_] == ':') {
      *prefix = part;
      ++i_;
      if (!Name(&part)) return false;
    }
    *name = std::string_view(p_ + from, i_ - from);
    return true;
  }
  // S? '=' S?
  bool Equals() {
    SkipSpace();
    if (i_ >= n_ || p_[i_] != '=') return false;
    ++i_;
    SkipSpace();
    return true;
  }
  // A quoted literal whose characters pass `allowed`; its text.
  template <typename Allowed>
  bool Quoted(std::string_view* text, Allowed allowed) {
    if (i_ >= n_ || (p_[i_] != '"' && p_[i_] != '\'')) return false;
    const char quote = p_[i_++];
    const size_t from = i_;
    while (i_ < n_ && p_[i_] != quote) {
      if (!allowed(static_cast<uint8_t>(p_[i_]), static_cast<uint8_t>(quote))) return false;
      ++i_;
    }
    if (i_ >= n_) return false;
    *text = std::string_view(p_ + from, i_ - from);
    ++i_;
    return true;
  }

  // <?xml version="1.0" (encoding="UTF-8")? (standalone="yes"|"no")? ?>
  ErrorPtr Declaration() {
    i_ += 5;
    auto plain = [](uint8_t c, uint8_t) { return c != '<' && c != '&'; };
    std::string_view name, value;
    SkipSpace();
    if (!Name(&name) || name != "version" || !Equals() || !Quoted(&value, plain) || value != "1.0")
      return Malformed("an XML declaration of other than version 1.0");
    bool encoding = false, standalone = false;
    for (;;) {
      const size_t before = i_;
      if (!SkipSpace() || !Name(&name)) {
        i_ = before;
        break;
      }
      if (name == "encoding" && !encoding && !standalone) {
        encoding = true;
        if (!Equals() || !Quoted(&value, plain) || value.size() != 5 || (value[0] | 0x20) != 'u' ||
            (value[1] | 0x20) != 't' || (value[2] | 0x20) != 'f' || value[3] != '-' || value[4] != '8')
          return Malformed("an XML declaration of an encoding other than UTF-8");
      } else if (name == "standalone" && !standalone) {
        standalone = true;
        if (!Equals() || !Quoted(&value, plain) || (value != "yes" && value != "no"))
          return Malformed("an XML declaration with a standalone other than yes or no");
      } else {
        return Malformed("an XML declaration with an unknown part");
      }
    }
    SkipSpace();
    if (!Ahead("?>")) return Malformed("an XML declaration not closed");
    i_ += 2;
    return nullptr;
  }

  // White space, comments and processing instructions.
  ErrorPtr Misc() {
    for (;;) {
      SkipSpace();
      if (Ahead("<!--")) {
        if (ErrorPtr err = Comment()) return err;
      } else if (Ahead("<?")) {
        if (ErrorPtr err = Instruction()) return err;
      } else {
        return nullptr;
      }
    }
  }

  // <!-- ... --> without "--" inside.
  ErrorPtr Comment() {
    const size_t dashes = Find(i_ + 4, "--");
    if (dashes >= n_ || dashes + 2 >= n_ || p_[dashes + 2] != '>')
      return Malformed("a comment not closed by -->");
    i_ = dashes + 3;
    return nullptr;
  }

  // <?target ...?>, the target a name other than "xml" in any case.
  ErrorPtr Instruction() {
    i_ += 2;
    std::string_view target;
    if (!Name(&target) || (target.size() == 3 && IsReserved(target)))
      return Malformed("a processing instruction without a target of its own");
    if (!Ahead("?>") && !SkipSpace())
      return Malformed("a processing instruction's target not followed by white space");
    const size_t end = Find(i_, "?>");
    if (end >= n_) return Malformed("a processing instruction not closed");
    i_ = end + 2;
    return nullptr;
  }

  // <!DOCTYPE name (SYSTEM "system" | PUBLIC "public" "system")? >. The system literal may hold
  // any character but its quote. An internal subset ([...]) is refused: it declares entities and
  // defaults that would change what the list holds, which this reader does not apply.
  ErrorPtr DocumentType() {
    i_ += 9;
    std::string_view name, literal;
    auto any = [](uint8_t, uint8_t) { return true; };
    if (!SkipSpace() || !Name(&name)) return Malformed("a document type without a name");
    const size_t before = i_;
    if (SkipSpace() && (Ahead("SYSTEM") || Ahead("PUBLIC"))) {
      const bool publicId = Ahead("PUBLIC");
      i_ += 6;
      if (publicId && (!SkipSpace() || !Quoted(&literal, IsPublicIdCharacter)))
        return Malformed("a document type with a malformed public identifier");
      if (!SkipSpace() || !Quoted(&literal, any))
        return Malformed("a document type with a malformed system identifier");
    } else {
      i_ = before;
    }
    SkipSpace();
    if (i_ < n_ && p_[i_] == '[') return Malformed("a document type with an internal subset");
    if (i_ >= n_ || p_[i_] != '>') return Malformed("a document type not closed");
    ++i_;
    return nullptr;
  }

  // < name (S attribute)* S? (> | />). The prefixes the tag declares hold for it and, unless it is
  // empty, for what it holds until its end tag (EndTag); its attributes' prefixes are looked up once
  // all its declarations are known, wherever on the tag they stand.
  ErrorPtr StartTag(Tag* tag) {
    if (i_ >= n_ || p_[i_] != '<') return Malformed(i_ >= n_ ? "no value" : "text where an element belongs");
    ++i_;
    if (!Name(&tag->name)) return Malformed("markup where an element belongs");
    const size_t outer = bindings_.size();
    std::unordered_set<std::string_view, KeyedHash> names;
    std::vector<std::pair<std::string_view, std::string_view>> prefixed;  // (prefix, local name)
    for (;;) {
      const bool space = SkipSpace();
      if (Ahead(">")) {
        ++i_;
        break;
      }
      if (Ahead("/>")) {
        i_ += 2;
        tag->empty = true;
        break;
      }
      std::string_view name, prefix;
      if (!space || !AttributeName(&name, &prefix)) return Malformed("a malformed tag");
      if (ErrorPtr err = budget_.AddAttribute()) return err;
      if (!names.insert(name).second) return Malformed("an attribute named twice");
      if (!Equals()) return Malformed("a malformed attribute");
      if (ErrorPtr err = AttributeValue(&value_)) return err;
      if (name == "xmlns" || prefix == "xmlns") {
        if (ErrorPtr err = Declare(prefix.empty() ? std::string_view() : name.substr(6), value_)) return err;
      } else if (!prefix.empty() && prefix != "xml") {
        // (The xml prefix is bound without a declaration, and no other prefix to its namespace: its
        // attributes are told apart by their names.)
        prefixed.emplace_back(prefix, name.substr(prefix.size() + 1));
      }
    }
    // Each prefix bound here or around, and no two attributes of one name in one namespace.
    std::unordered_set<std::string, KeyedHash> expanded;
    for (const auto& [prefix, local] : prefixed) {
      const auto at = bound_.find(prefix);
      if (at == bound_.end()) return Malformed("an attribute of a prefix not declared");
      std::string key = bindings_[at->second].name;
      key += '\0';  // in no namespace's name: a NUL is no character XML holds
      key.append(local);
      if (!expanded.insert(std::move(key)).second)
        return Malformed("an attribute named twice in its namespace");
    }
    if (tag->empty) {
      Unbind(outer);
    } else {
      open_.push_back(outer);
    }
    return nullptr;
  }

  // A quoted attribute value: characters but '<' and references, read as XML reads them (a tab or a
  // line end as a space, a reference as its character).
  ErrorPtr AttributeValue(std::string* value) {
    if (i_ >= n_ || (p_[i_] != '"' && p_[i_] != '\'')) return Malformed("a malformed attribute");
    const char quote = p_[i_++];
    value->clear();
    while (i_ < n_ && p_[i_] != quote) {
      if (p_[i_] == '<') return Malformed("a < in an attribute's value");
      if (p_[i_] == '&') {
        if (ErrorPtr err = Reference(value)) return err;
        continue;
      }
      value->push_back(IsSpace(p_[i_]) ? ' ' : p_[i_]);
      ++i_;
    }
    if (i_ >= n_) return Malformed("an attribute's value not closed");
    ++i_;
    return nullptr;
  }

  // A namespace declaration: of the default namespace (`prefix` empty), which attributes are never in,
  // or of a prefix, bound to `name` until the end of the element that declares it. XML's own two
  // bindings are fixed: "xml" names its namespace alone, "xmlns" is declared by no one, and no other
  // prefix (nor the default) names either namespace. A prefix is not declared empty.
  ErrorPtr Declare(std::string_view prefix, const std::string& name) {
    if (prefix == "xmlns") return Malformed("a declaration of the xmlns prefix");
    if (prefix == "xml") {
      if (name != kXmlNamespace) return Malformed("the xml prefix declared for another namespace");
      return nullptr;
    }
    if (name == kXmlNamespace || name == kXmlnsNamespace)
      return Malformed("a declaration of a namespace XML keeps for itself");
    if (prefix.empty()) return nullptr;
    if (name.empty()) return Malformed("a prefix declared empty");
    const auto [at, added] = bound_.try_emplace(prefix, bindings_.size());
    bindings_.push_back({prefix, name, added ? kNone : at->second});
    at->second = bindings_.size() - 1;
    return nullptr;
  }

  // Ends the bindings made from `outer` on, each prefix bound again as it was around them.
  void Unbind(size_t outer) {
    while (bindings_.size() > outer) {
      const Binding& b = bindings_.back();
      if (b.shadowed == kNone) {
        bound_.erase(b.prefix);
      } else {
        bound_[b.prefix] = b.shadowed;
      }
      bindings_.pop_back();
    }
  }

  // </ name S? >, which ends the prefixes its start tag declared.
  ErrorPtr EndTag(std::string_view name) {
    std::string_view closed;
    if (!Ahead("</")) return Malformed(Element(name) + " not closed where it ends");
    i_ += 2;
    if (!Name(&closed) || closed != name) return Malformed(Element(name) + " closed by another element");
    SkipSpace();
    if (i_ >= n_ || p_[i_] != '>') return Malformed("a malformed end tag");
    ++i_;
    if (!open_.empty()) {
      Unbind(open_.back());
      open_.pop_back();
    }
    return nullptr;
  }

  // The text of a key or string up to its end tag: characters, references and CDATA sections
  // (comments and processing instructions inside are skipped, as XML does).
  ErrorPtr Text(std::string_view element, std::string* out) {
    for (;;) {
      const size_t from = i_;
      while (i_ < n_ && p_[i_] != '<' && p_[i_] != '&' && p_[i_] != ']') ++i_;
      out->append(p_ + from, i_ - from);
      if (i_ >= n_) return Malformed(Element(element) + " not closed");
      if (p_[i_] == ']') {
        if (Ahead("]]>")) return Malformed("]]> in text");
        out->push_back(p_[i_++]);
      } else if (p_[i_] == '&') {
        if (ErrorPtr err = Reference(out)) return err;
      } else if (Ahead("<![CDATA[")) {
        const size_t end = Find(i_ + 9, "]]>");
        if (end >= n_) return Malformed("a CDATA section not closed");
        out->append(p_ + i_ + 9, end - i_ - 9);
        i_ = end + 3;
      } else if (Ahead("<!--")) {
        if (ErrorPtr err = Comment()) return err;
      } else if (Ahead("<?")) {
        if (ErrorPtr err = Instruction()) return err;
      } else {
        return EndTag(element);
      }
    }
  }

  // &amp; &lt; &gt; &quot; &apos; &#decimal; &#xhex;: the character it stands for, which must be
  // one XML holds. A character's digits may follow any number of zeros, as XML allows; past them at
  // most kSignificant digits are read (more than any character needs), so every reference is read
  // in one step per byte it takes.
  ErrorPtr Reference(std::string* out) {
    ++i_;  // the '&'
    if (i_ < n_ && p_[i_] == '#') {
      constexpr size_t kSignificant = 7;  // U+10FFFF is "1114111" in decimal, "10FFFF" in hexadecimal
      ++i_;
      const bool hex = i_ < n_ && p_[i_] == 'x';
      if (hex) ++i_;
      const size_t digitsFrom = i_;
      while (i_ < n_ && p_[i_] == '0') ++i_;
      uint32_t c = 0;
      for (size_t significant = 0; i_ < n_ && p_[i_] != ';'; ++i_, ++significant) {
        const int digit = DigitOf(static_cast<uint8_t>(p_[i_]), hex);
        if (digit < 0 || significant == kSignificant)
          return Malformed("a reference to no character XML holds");
        c = c * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      }
      if (i_ >= n_ || i_ == digitsFrom || !IsXmlCharacter(c))
        return Malformed("a reference to no character XML holds");
      ++i_;  // the ';'
      utf8::Append(c, out);
      return nullptr;
    }
    constexpr size_t kLongestName = 4;  // "quot" and "apos"; no longer name is looked for
    size_t end = i_;
    while (end < n_ && end - i_ <= kLongestName && p_[end] != ';') ++end;
    if (end >= n_ || p_[end] != ';') return Malformed("an & that begins no reference");
    const std::string_view name(p_ + i_, end - i_);
    i_ = end + 1;
    static constexpr struct {
      const char* name;
      char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& named : kNamed) {
      if (name == named.name) {
        out->push_back(named.c);
        return nullptr;
      }
    }
    return Malformed("a reference to an entity XML does not define");
  }

  // The text of an integer, real, date or data: characters alone, up to the end tag.
  ErrorPtr LeafText(std::string_view element, std::string_view* text) {
    const size_t from = i_;
    while (i_ < n_ && p_[i_] != '<') {
      if (p_[i_] == '&') return Malformed("a reference in " + Element(element));
      ++i_;
    }
    *text = std::string_view(p_ + from, i_ - from);
    return EndTag(element);
  }

  // A value that is no container, whose start tag was read.
  ErrorPtr Leaf(const Tag& tag, Value* out) {
    const std::string_view name = tag.name;
    std::string_view text;
    if (name == "string") {
      std::string s;
      if (!tag.empty) {
        if (ErrorPtr err = Text(name, &s)) return err;
      }
      if (ErrorPtr err = budget_.AddBytes(s.size())) return err;
      *out = Value(std::move(s));
    } else if (name == "integer") {
      int64_t v = 0;
      if (tag.empty) return Fail(PropertyList::kUnreadable, "an integer without digits");
      if (ErrorPtr err = LeafText(name, &text)) return err;
      if (!IntegerFromText(text, &v))
        return Fail(PropertyList::kUnreadable, "an integer that is not decimal digits within 64 bits");
      *out = Value(v);
    } else if (name == "real") {
      double v = 0;
      if (tag.empty) return Fail(PropertyList::kUnreadable, "a real without text");
      if (ErrorPtr err = LeafText(name, &text)) return err;
      if (!RealFromText(text, &v))
        return Fail(PropertyList::kUnreadable, "a real that is not a decimal number, nan or infinity");
      *out = Value(Canonical(v));
    } else if (name == "date") {
      int64_t micros = 0;
      if (tag.empty) return Fail(PropertyList::kUnreadable, "a date without text");
      if (ErrorPtr err = LeafText(name, &text)) return err;
      if (ErrorPtr err = DateFromText(text, &micros)) return err;
      *out = Value::Date(DateOfMicros(micros));
    } else if (name == "data") {
      Bytes bytes;
      if (!tag.empty) {
        if (ErrorPtr err = LeafText(name, &text)) return err;
        if (!DataFromText(text, &bytes)) return Fail(PropertyList::kUnreadable, "data that is not base64");
      }
      if (ErrorPtr err = budget_.AddBytes(bytes.size())) return err;
      *out = Value::Data(std::move(bytes));
    } else if (name == "true" || name == "false") {
      if (!tag.empty) {
        if (ErrorPtr err = EndTag(name)) return err;
      }
      *out = Value(name == "true");
    } else {
      return Malformed("an element " + Element(name) + " in the list");
    }
    return nullptr;
  }

  static void Attach(Frame& frame, Value value) {
    if (frame.dictionary) {
      frame.entries.append(std::move(frame.key), std::move(value));
      frame.key.clear();
      frame.haveKey = false;
    } else {
      frame.array.push_back(std::move(value));
    }
  }

  // The value whose start tag is `tag`, and all it holds.
  ErrorPtr Tree(Tag tag, Value* out) {
    std::vector<Frame> stack;
    for (;;) {
      // The element of `tag`.
      if (ErrorPtr err = budget_.AddValues(1)) return err;
      Value value;
      bool whole = true;  // a value read to its end (not a container left open)
      if (!stack.empty() && stack.back().dictionary && !stack.back().haveKey) {
        Frame& frame = stack.back();
        if (tag.name != "key") return Malformed("a dictionary's value without its key");
        std::string key;
        if (!tag.empty) {
          if (ErrorPtr err = Text("key", &key)) return err;
        }
        if (ErrorPtr err = budget_.AddBytes(key.size())) return err;
        if (!frame.keys.insert(key).second)
          return Fail(PropertyList::kUnreadable, "a key named twice in a dictionary");
        frame.key = std::move(key);
        frame.haveKey = true;
        whole = false;
      } else if (tag.name == "key") {
        return Malformed("a key outside a dictionary's entries");
      } else if (tag.name == "array" || tag.name == "dict") {
        if (stack.size() + 1 > static_cast<size_t>(PropertyList::kMaxDepth)) return ListTooDeep();
        if (tag.empty) {
          value = tag.name == "dict" ? Value(ValueDictionary{}) : Value(ValueArray{});
        } else {
          stack.emplace_back();
          stack.back().dictionary = tag.name == "dict";
          whole = false;
        }
      } else if (ErrorPtr err = Leaf(tag, &value)) {
        return err;
      }
      if (whole) {
        if (stack.empty()) {
          *out = std::move(value);
          return nullptr;
        }
        Attach(stack.back(), std::move(value));
      }
      // Up to the next start tag, closing the containers that end before it.
      for (;;) {
        if (ErrorPtr err = Misc()) return err;
        if (!Ahead("</")) break;
        Frame& frame = stack.back();
        if (ErrorPtr err = EndTag(frame.dictionary ? "dict" : "array")) return err;
        if (frame.haveKey) return Malformed("a dictionary's key without its value");
        Value done = frame.dictionary ? Value(std::move(frame.entries)) : Value(std::move(frame.array));
        stack.pop_back();
        if (stack.empty()) {
          *out = std::move(done);
          return nullptr;
        }
        Attach(stack.back(), std::move(done));
      }
      tag = Tag();
      if (ErrorPtr err = StartTag(&tag)) return err;
    }
  }

  // A prefix bound by a declaration, to its namespace's name, and the binding it hides (kNone: none).
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Binding {
    std::string_view prefix;
    std::string name;
    size_t shadowed = kNone;
  };

  const char* p_;
  size_t n_;
  size_t i_ = 0;
  std::string lines_;
  Budget budget_;
  std::string value_;                                              // the attribute value being read
  std::vector<Binding> bindings_;                                  // in force, innermost last
  std::unordered_map<std::string_view, size_t, KeyedHash> bound_;  // each prefix's binding in force
  std::vector<size_t> open_;  // of each open element, the bindings in force around it
};

// Text as XML character data: markup characters escaped, a CR as a character reference (XML reads
// a CR as a line feed), every other character XML holds as it is. A character XML cannot hold,
// even by reference (a control character other than tab, line feed and CR, U+FFFE, U+FFFF), is
// refused: written raw it makes a file XML readers refuse.
ErrorPtr WriteXmlText(const std::string& text, const char* what, std::string& out) {
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    uint32_t c = 0;
    length = std::max<size_t>(1, utf8::Decode(text, i, &c));  // CheckWritable passed the text as UTF-8
    if (!IsXmlCharacter(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", c);
      return Fail(PropertyList::kUnwritable, std::string(what) + " holding the character " + code +
                                                 ", which XML cannot hold (the binary format can)");
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out.append(text, i, length);
    }
  }
  return nullptr;
}

// NaN is written as the one NaN there is (Canonical).
void WriteXmlReal(double d, std::string& out) {
  if (std::isnan(d)) {
    out += "nan";
  } else if (std::isinf(d)) {
    out += d < 0 ? "-infinity" : "+infinity";
  } else {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);  // the shortest exact form
    const std::string text(buffer, result.ptr);
    out += text;
    if (text.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  }
}

void WriteXmlData(const Bytes& data, int depth, std::string& out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLine = 68;  // characters of base64 a line holds
  const std::string indent(static_cast<size_t>(depth), '\t');
  out += '\n';
  std::string line;
  for (size_t i = 0; i < data.size(); i += 3) {
    const uint32_t b0 = data[i], b1 = i + 1 < data.size() ? data[i + 1] : 0,
                   b2 = i + 2 < data.size() ? data[i + 2] : 0;
    const uint32_t bits = (b0 << 16) | (b1 << 8) | b2;
    line += kAlphabet[(bits >> 18) & 63];
    line += kAlphabet[(bits >> 12) & 63];
    line += i + 1 < data.size() ? kAlphabet[(bits >> 6) & 63] : '=';
    line += i + 2 < data.size() ? kAlphabet[bits & 63] : '=';
    if (line.size() >= kLine || i + 3 >= data.size()) {
      out += indent + line + '\n';
      line.clear();
    }
  }
  out += indent;
}

ErrorPtr WriteXmlValue(const Value& v, int depth, std::string& out) {
  const std::string indent(static_cast<size_t>(depth), '\t');
  out += indent;
  switch (v.type()) {
    case Value::Type::Null:
      break;  // refused by CheckWritable
    case Value::Type::Bool:
      out += v.boolValue() ? "<true/>" : "<false/>";
      break;
    case Value::Type::Int:
      out += "<integer>" + std::to_string(v.intValue()) + "</integer>";
      break;
    case Value::Type::Double:
    case Value::Type::Decimal:
      out += "<real>";
      WriteXmlReal(v.doubleValue(), out);
      out += "</real>";
      break;
    case Value::Type::String:
      out += "<string>";
      if (ErrorPtr err = WriteXmlText(v.asString(), "a string", out)) return err;
      out += "</string>";
      break;
    case Value::Type::Data:
      out += "<data>";
      WriteXmlData(v.asData(), depth, out);
      out += "</data>";
      break;
    case Value::Type::Date: {
      int64_t micros = 0;
      DateMicros(v.asDate(), &micros);
      out += "<date>" + DateText(micros) + "</date>";
      break;
    }
    case Value::Type::Array:
      if (v.asArray().empty()) {
        out += "<array/>";
        break;
      }
      out += "<array>\n";
      for (const Value& e : v.asArray()) {
        if (ErrorPtr err = WriteXmlValue(e, depth + 1, out)) return err;
      }
      out += indent + "</array>";
      break;
    case Value::Type::Dictionary:
      if (v.asDictionary().empty()) {
        out += "<dict/>";
        break;
      }
      out += "<dict>\n";
      for (const auto& [key, value] : v.asDictionary()) {
        out += indent + "\t<key>";
        if (ErrorPtr err = WriteXmlText(key, "a key", out)) return err;
        out += "</key>\n";
        if (ErrorPtr err = WriteXmlValue(value, depth + 1, out)) return err;
      }
      out += indent + "</dict>";
      break;
  }
  out += '\n';
  return nullptr;
}

}  // namespace

ErrorPtr ReadXml(const uint8_t* p, size_t n, Value& out) {
  return XmlReader(p, n).Read(out);
}

ErrorPtr WriteXml(const Value& root, Bytes& out) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  if (ErrorPtr err = WriteXmlValue(root, 0, text)) return err;
  text += "</plist>\n";
  out.assign(text.begin(), text.end());
  return nullptr;
}

}  // namespace host::plist
