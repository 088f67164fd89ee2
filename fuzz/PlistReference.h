// A second reader of property lists, written apart from the one under test, for the fuzz targets
// of the property-list reader and of the stores that use it: binary lists are decoded here byte
// for byte, XML lists by libxml2 (a NUL byte standing as U+FFFD, so that text around it is kept).
// It tells what a list holds and whether it holds what no list of ours can and libplist reads as
// something else: a key named twice in one dictionary (also after decoding, so keys that libplist
// would merge), text with a NUL or a lone UTF-16 half, an integer outside int64 (in XML anything
// but decimal digits within it). A reader that gives back a tree for such a list, or a tree other
// than the one described here, has read the file as other than it is.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"

namespace plistref {

enum class Verdict {
  kOurs,     // read here; the tree is in Reference::root
  kNotOurs,  // holds what no list of ours can (Reference::why)
  kUnknown,  // malformed, or a form this reader does not take: nothing to compare
};

struct Node {
  enum class Kind { kBool, kInt, kReal, kDate, kData, kText, kArray, kDict } kind = Kind::kBool;
  bool flag = false;
  int64_t integer = 0;
  std::string bytes;              // text or data, when bytesKnown
  bool bytesKnown = false;        // XML text is compared by shape only
  std::vector<std::string> keys;  // of a dictionary, in order (binary only)
  std::vector<Node> items;        // of an array, or a dictionary's values
};

struct Reference {
  Verdict verdict = Verdict::kUnknown;
  std::string why;
  Node root;
};

namespace detail {

struct Outcome {
  bool notOurs = false;
  bool unknown = false;
  std::string why;
  void NotOurs(const std::string& what) {
    if (!notOurs) why = what;
    notOurs = true;
  }
};

// ---- binary ----

class Binary {
 public:
  Binary(const uint8_t* p, size_t n) : p_(p), n_(n) {}

  bool Read(Node* root, Outcome* out) {
    if (n_ < 8 + 32 || std::memcmp(p_, "bplist00", 8) != 0) return false;
    const size_t trailer = n_ - 32;
    offsetWidth_ = p_[trailer + 6];
    refWidth_ = p_[trailer + 7];
    uint64_t top = 0;
    if (!Be(trailer + 8, 8, &count_) || !Be(trailer + 16, 8, &top) || !Be(trailer + 24, 8, &table_))
      return false;
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) return false;
    if (table_ < 8 || table_ > trailer || count_ == 0 || count_ > (trailer - table_) / offsetWidth_ ||
        top >= count_)
      return false;
    out_ = out;
    return Object(top, 1, root);
  }

 private:
  bool Be(uint64_t at, size_t width, uint64_t* v) const {
    if (at > n_ || n_ - at < width) return false;
    uint64_t r = 0;
    for (size_t i = 0; i < width; ++i) r = (r << 8) | p_[at + i];
    *v = r;
    return true;
  }
  // The count of an object's marker at `at`, and where its contents start.
  bool Count(uint64_t at, uint64_t* count, uint64_t* contents) const {
    *count = p_[at] & 0x0F;
    *contents = at + 1;
    if (*count != 0x0F) return true;
    if (at + 1 >= n_ || (p_[at + 1] & 0xF0) != 0x10 || (p_[at + 1] & 0x0F) > 3) return false;
    const size_t width = size_t{1} << (p_[at + 1] & 0x0F);
    if (!Be(at + 2, width, count)) return false;
    *contents = at + 2 + width;
    return true;
  }
  bool Object(uint64_t index, int depth, Node* node) {
    if (depth > host::PropertyList::kMaxDepth + 1 || ++values_ > host::PropertyList::kMaxValues + 1)
      return false;
    uint64_t at = 0;
    if (!Be(table_ + index * offsetWidth_, offsetWidth_, &at) || at < 8 || at >= n_ - 32) return false;
    const uint8_t marker = p_[at];
    const uint8_t kind = marker & 0xF0, low = marker & 0x0F;
    using K = Node::Kind;
    switch (kind) {
      case 0x00:
        if (marker != 0x08 && marker != 0x09) return false;
        node->kind = K::kBool;
        node->flag = marker == 0x09;
        return true;
      case 0x10: {
        if (low > 4) return false;
        node->kind = K::kInt;
        if (low == 4) {
          uint64_t high = 0, bits = 0;
          if (!Be(at + 1, 8, &high) || !Be(at + 9, 8, &bits)) return false;
          if (high != ((bits >> 63) != 0 ? ~uint64_t{0} : 0)) out_->NotOurs("an integer outside int64");
          node->integer = static_cast<int64_t>(bits);
          return true;
        }
        uint64_t bits = 0;
        if (!Be(at + 1, size_t{1} << low, &bits)) return false;
        node->integer = static_cast<int64_t>(bits);  // 1, 2 and 4 bytes unsigned, 8 bytes signed
        return true;
      }
      case 0x20:
        if (low != 2 && low != 3) return false;
        node->kind = K::kReal;
        return at + 1 + (size_t{1} << low) <= n_;
      case 0x30:
        if (marker != 0x33 || at + 9 > n_) return false;
        node->kind = K::kDate;
        return true;
      case 0x40:
      case 0x50:
      case 0x60: {
        uint64_t count = 0, contents = 0;
        if (!Count(at, &count, &contents)) return false;
        const uint64_t unit = kind == 0x60 ? 2 : 1;
        if (contents > n_ || count > (n_ - contents) / unit) return false;
        node->kind = kind == 0x40 ? K::kData : K::kText;
        node->bytesKnown = true;
        if (kind == 0x40) {
          node->bytes.assign(reinterpret_cast<const char*>(p_ + contents), count);
        } else if (kind == 0x50) {
          node->bytes.assign(reinterpret_cast<const char*>(p_ + contents), count);
          if (node->bytes.find('\0') != std::string::npos) out_->NotOurs("text with a NUL");
        } else {
          node->bytes = Utf8(p_ + contents, count);
        }
        return true;
      }
      case 0xA0:
      case 0xD0: {
        uint64_t count = 0, contents = 0;
        if (!Count(at, &count, &contents)) return false;
        const uint64_t refs = kind == 0xD0 ? 2 * count : count;
        if (count > n_ || contents > n_ || refs > (n_ - contents) / refWidth_) return false;
        node->kind = kind == 0xA0 ? K::kArray : K::kDict;
        std::set<std::string> seen;
        for (uint64_t i = 0; i < count; ++i) {
          uint64_t child = 0;
          if (kind == 0xD0) {
            uint64_t key = 0;
            Node keyNode;
            if (!Be(contents + i * refWidth_, refWidth_, &key) || key >= count_ ||
                !Object(key, depth + 1, &keyNode) || keyNode.kind != K::kText)
              return false;
            if (!seen.insert(keyNode.bytes).second) out_->NotOurs("a key named twice: " + keyNode.bytes);
            node->keys.push_back(keyNode.bytes);
            if (!Be(contents + (count + i) * refWidth_, refWidth_, &child)) return false;
          } else if (!Be(contents + i * refWidth_, refWidth_, &child)) {
            return false;
          }
          if (child >= count_) return false;
          node->items.emplace_back();
          if (!Object(child, depth + 1, &node->items.back())) return false;
        }
        return true;
      }
      default:
        return false;
    }
  }
  // Big-endian UTF-16 to UTF-8; a NUL or a lone half is noted.
  std::string Utf8(const uint8_t* q, uint64_t units) {
    std::string s;
    for (uint64_t i = 0; i < units; ++i) {
      uint32_t c = (uint32_t{q[2 * i]} << 8) | q[2 * i + 1];
      if (c == 0) out_->NotOurs("text with a NUL");
      if (c >= 0xD800 && c <= 0xDFFF) {
        const uint32_t next = i + 1 < units ? (uint32_t{q[2 * i + 2]} << 8) | q[2 * i + 3] : 0;
        if (c > 0xDBFF || next < 0xDC00 || next > 0xDFFF) {
          out_->NotOurs("a lone UTF-16 half");
          continue;
        }
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
      if (c < 0x80) {
        s += static_cast<char>(c);
      } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return s;
  }

  const uint8_t* p_;
  size_t n_;
  size_t offsetWidth_ = 0, refWidth_ = 0;
  uint64_t count_ = 0, table_ = 0, values_ = 0;
  Outcome* out_ = nullptr;
};

// ---- XML ----

inline std::string Name(xmlNodePtr e) {
  return reinterpret_cast<const char*>(e->name);
}
inline std::string Content(xmlNodePtr e) {
  xmlChar* c = xmlNodeGetContent(e);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}
// The element children of e; false when e holds text other than white space beside them.
inline bool Elements(xmlNodePtr e, std::vector<xmlNodePtr>* out) {
  for (xmlNodePtr c = e->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out->push_back(c);
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      for (const char* t = reinterpret_cast<const char*>(c->content); t && *t; ++t)
        if (*t != ' ' && *t != '\t' && *t != '\n' && *t != '\r') return false;
    }
  }
  return true;
}
// Decimal digits with an optional minus, within int64.
inline bool Int64Text(const std::string& s, int64_t* v) {
  const bool negative = !s.empty() && s[0] == '-';
  const size_t from = negative ? 1 : 0;
  if (s.size() == from) return false;
  const uint64_t most = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    if (value > (most - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *v = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

inline bool XmlValue(xmlNodePtr e, int depth, Node* node, Outcome* out) {
  using K = Node::Kind;
  if (depth > host::PropertyList::kMaxDepth + 1) return false;
  const std::string name = Name(e);
  std::vector<xmlNodePtr> children;
  const bool plain = Elements(e, &children);
  if (name == "dict" || name == "array") {
    if (!plain) return false;
    node->kind = name == "dict" ? K::kDict : K::kArray;
    if (name == "dict" && children.size() % 2 != 0) return false;
    std::set<std::string> seen;
    for (size_t i = 0; i < children.size(); ++i) {
      if (name == "dict" && i % 2 == 0) {
        if (Name(children[i]) != "key") return false;
        const std::string key = Content(children[i]);
        if (!seen.insert(key).second) out->NotOurs("a key named twice: " + key);
        continue;
      }
      node->items.emplace_back();
      if (!XmlValue(children[i], depth + 1, &node->items.back(), out)) return false;
    }
    return true;
  }
  if (!children.empty()) return false;
  if (name == "string" || name == "key") {
    node->kind = K::kText;
  } else if (name == "integer") {
    node->kind = K::kInt;
    if (!Int64Text(Content(e), &node->integer))
      out->NotOurs("an integer that is not decimal digits within int64");
  } else if (name == "real") {
    node->kind = K::kReal;
  } else if (name == "date") {
    node->kind = K::kDate;
  } else if (name == "data") {
    node->kind = K::kData;
  } else if (name == "true" || name == "false") {
    node->kind = K::kBool;
    node->flag = name == "true";
  } else {
    return false;
  }
  return true;
}

inline void Silent(void*, const char*, ...) {}

inline bool Xml(const uint8_t* p, size_t n, Node* root, Outcome* out) {
  static const bool init = [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, Silent);
    return true;
  }();
  (void)init;
  std::string doc;
  doc.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0) {
      doc += "\xEF\xBF\xBD";
    } else {
      doc += static_cast<char>(p[i]);
    }
  }
  xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
  if (!d) return false;
  bool ok = false;
  xmlNodePtr top = xmlDocGetRootElement(d);
  if (top && Name(top) == "plist") {
    std::vector<xmlNodePtr> children;
    ok = Elements(top, &children) && children.size() == 1 && XmlValue(children[0], 1, root, out);
  } else if (top) {
    ok = XmlValue(top, 1, root, out);
  }
  xmlFreeDoc(d);
  return ok;
}

}  // namespace detail

// What the bytes hold, read as Parse tells the formats apart (the binary header).
inline Reference Read(const uint8_t* p, size_t n) {
  Reference ref;
  detail::Outcome outcome;
  const bool binary = n >= 8 && std::memcmp(p, "bplist00", 8) == 0;
  const bool read =
      binary ? detail::Binary(p, n).Read(&ref.root, &outcome) : detail::Xml(p, n, &ref.root, &outcome);
  if (outcome.notOurs) {
    ref.verdict = Verdict::kNotOurs;
    ref.why = outcome.why;
  } else if (read) {
    ref.verdict = Verdict::kOurs;
  }
  return ref;
}

// Empty when `value` is the tree `node` describes (reals and dates by kind; XML text by kind), else
// where the two first differ.
inline std::string Differs(const Node& node, const host::Value& value, const std::string& path = "$") {
  using K = Node::Kind;
  auto at = [&](const std::string& what) { return path + ": " + what + ", read as " + value.description(); };
  switch (node.kind) {
    case K::kBool:
      return value.isBool() && value.boolValue() == node.flag ? "" : at("a boolean");
    case K::kInt:
      return value.isInt() && value.intValue() == node.integer
                 ? ""
                 : at("the integer " + std::to_string(node.integer));
    case K::kReal:
      return value.isDouble() ? "" : at("a real");
    case K::kDate:
      return value.isDate() ? "" : at("a date");
    case K::kData:
      if (!value.isData()) return at("data");
      if (node.bytesKnown && std::string(reinterpret_cast<const char*>(value.asData().data()),
                                         value.asData().size()) != node.bytes)
        return at("other data");
      return "";
    case K::kText:
      if (!value.isString()) return at("text");
      return !node.bytesKnown || value.asString() == node.bytes ? "" : at("the text \"" + node.bytes + "\"");
    case K::kArray: {
      if (!value.isArray() || value.asArray().size() != node.items.size())
        return at("an array of " + std::to_string(node.items.size()));
      for (size_t i = 0; i < node.items.size(); ++i) {
        std::string d = Differs(node.items[i], value.asArray()[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    case K::kDict: {
      if (!value.isDictionary() || value.asDictionary().size() != node.items.size())
        return at("a dictionary of " + std::to_string(node.items.size()));
      size_t i = 0;
      for (const auto& [key, item] : value.asDictionary()) {
        if (!node.keys.empty() && node.keys[i] != key) return at("the key \"" + node.keys[i] + "\"");
        std::string d = Differs(node.items[i], item, path + "." + key);
        if (!d.empty()) return d;
        ++i;
      }
      return "";
    }
  }
  return "";
}

}  // namespace plistref
