/*
 * Cuts one XML node off the front of the remaining input per Read() call, which looks at the first
 * byte or two and hands tags to one of three helpers. The helpers scan with a local pointer and
 * store the node type and the new position_ only once the whole construct has been seen, so a
 * failed call leaves the position unchanged. An element's attributes sit in a linked list that the
 * next Read() empties, so they have to be read before advancing. Their records move to a spare
 * list and serve later elements.
 */
#include "net/XmlReader.h"

#include <cstring>

namespace TovanNet {
namespace String {

namespace {

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

XmlReader::XmlReader(const char* buffer, size_t length)
    : position_(buffer), end_(buffer == nullptr ? buffer : buffer + length) {
  name_ = "";
  value_ = "";
}

XmlReader::~XmlReader() {
  ClearAttributes();
  while (spare_ != nullptr) {
    Attribute* next = spare_->next;
    delete spare_;
    spare_ = next;
  }
}

// Nothing is freed here: each record goes to the front of spare_, and only the destructor deletes.
// A reused record still holds its old name and value until ReadElement() sets both.
void XmlReader::ClearAttributes() {
  while (attributes_ != nullptr) {
    Attribute* next = attributes_->next;
    attributes_->next = spare_;
    spare_ = attributes_;
    attributes_ = next;
  }
  attributeCount_ = 0;
}

Attribute* XmlReader::NewAttribute() {
  if (spare_ == nullptr) return new Attribute;
  Attribute* a = spare_;
  spare_ = a->next;
  a->next = nullptr;
  return a;
}

bool XmlReader::Read() {
  nodeType_ = kNone;
  name_ = "";
  value_ = "";
  emptyElement_ = false;
  ClearAttributes();
  if (position_ == nullptr || position_ >= end_) return false;

  const char* p = position_;
  if (*p == '<') {
    ++p;
    if (p >= end_) return false;
    if (*p == '/') return ReadEndElement(p);
    if (*p == '?') return ReadDeclaration(p);
    return ReadElement(p);
  }
  // Whitespace is split off only in front of text: " a b <" gives a whitespace node, then the text
  // "a b " with its inner and trailing blanks.
  if (IsSpace(*p)) {
    const char* start = p;
    while (p < end_ && IsSpace(*p)) ++p;
    value_.setString(start, p);
    nodeType_ = kWhitespace;
    position_ = p;
    return true;
  }
  const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end_ - p)));
  // Text is a node only when a '<' ends it; text that runs to the end of the buffer stays unread,
  // so AtEnd() remains false.
  if (lt == nullptr) return false;
  value_.setString(p, lt);
  nodeType_ = kText;
  position_ = lt;
  return true;
}

bool XmlReader::ReadEndElement(const char* p) {
  if (end_ - p < 3) return false;
  const char* start = p + 1;
  const char* q = start;
  while (q < end_ && *q != '>' && !IsSpace(*q)) ++q;
  if (q >= end_) return false;
  const char* nameEnd = q;
  while (q < end_ && IsSpace(*q)) ++q;
  if (q >= end_ || *q != '>') return false;
  name_.setString(start, nameEnd);
  nodeType_ = kEndElement;
  position_ = q + 1;
  return true;
}

bool XmlReader::ReadDeclaration(const char* p) {
  if (end_ - p <= 5 || p[1] != 'x' || p[2] != 'm' || p[3] != 'l') return false;
  const char* q = p;
  while (q < end_ && !IsSpace(*q)) ++q;
  if (q >= end_) return false;
  // The value starts at the blank after "?xml" and stops before "?>", so it keeps that leading
  // blank.
  const char* start = q;
  for (; q + 1 < end_; ++q) {
    if (q[0] == '?' && q[1] == '>') {
      value_.setString(start, q);
      nodeType_ = kXmlDeclaration;
      position_ = q + 2;
      return true;
    }
  }
  return false;
}

bool XmlReader::ReadElement(const char* p) {
  if (end_ - p < 3) return false;
  const char* start = p;
  while (p < end_ && *p != '>' && *p != '/' && !IsSpace(*p)) ++p;
  if (p >= end_) return false;
  const char* nameEnd = p;
  bool empty = false;
  if (*p == '>') {
    ++p;
  } else if (*p == '/') {
    if (end_ - p < 2 || p[1] != '>') return false;
    empty = true;
    p += 2;
  } else {
    for (;;) {
      while (p < end_ && IsSpace(*p)) ++p;
      if (p >= end_) return false;
      if (*p == '/' && p + 1 < end_ && p[1] == '>') {
        empty = true;
        p += 2;
        break;
      }
      if (*p == '>') {
        ++p;
        break;
      }
      const char* attrName = p;
      while (p < end_ && *p != '=' && *p != '>') ++p;
      if (p >= end_ || *p == '>') return false;
      const char* attrNameEnd = p;
      ++p;
      while (p < end_ && IsSpace(*p)) ++p;
      if (p >= end_ || (*p != '"' && *p != '\'')) return false;
      char quote = *p++;
      const char* valueStart = p;
      // The search for the matching quote skips everything else, so '>', '/' and the other kind of
      // quote may stand inside a value.
      const char* close = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(end_ - p)));
      if (close == nullptr) return false;
      Attribute* attribute = NewAttribute();
      attribute->name.setString(attrName, attrNameEnd);
      attribute->value.setString(valueStart, close);
      // Putting the record in front makes GetAttribute() meet the last written of two equal names
      // first.
      attribute->next = attributes_;
      attributes_ = attribute;
      ++attributeCount_;
      p = close + 1;
    }
  }
  name_.setString(start, nameEnd);
  emptyElement_ = empty;
  nodeType_ = kElement;
  position_ = p;
  return true;
}

stringbase<char> XmlReader::GetAttribute(const char* name) const {
  for (const Attribute* a = attributes_; a != nullptr; a = a->next) {
    if (name != nullptr && a->name.compare(name) == 0) {
      stringbase<char> copy("");
      copy.setString(a->value.getstring());
      return copy;
    }
  }
  return stringbase<char>("");
}

}  // namespace String
}  // namespace TovanNet
