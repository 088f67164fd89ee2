// XmlReader: the small forward-only XML reader with which the service client walks every reply of
// the web service. It reads in place from a caller's buffer (never writing to it) and yields one
// node per Read(): element, text, whitespace, end element or XML declaration. No entities,
// namespaces, comments or CDATA; nesting is not checked. Stands on stringbase.
#pragma once

#include <cstddef>

#include "net/StringBase.h"

namespace TovanNet {
namespace String {

// One attribute of the current element, in a singly linked list (last written first).
struct Attribute {
  Attribute* next = nullptr;
  stringbase<char> name;
  stringbase<char> value;
};

class XmlReader {
 public:
  enum NodeType : int {
    kNone = 0,
    kElement = 1,
    kText = 3,
    kWhitespace = 13,
    kEndElement = 15,
    kXmlDeclaration = 17,
  };

  XmlReader(const char* buffer, size_t length);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Advances over one node; false at the end of input or on a malformed construct (the node
  // type is then 0 and the position stays where it was).
  bool Read();

  // Copy of the value of the current element's attribute `name` (case-sensitive), the one written
  // last when it appears twice; "" when absent.
  stringbase<char> GetAttribute(const char* name) const;

  // True once every byte has been read.
  bool AtEnd() const { return position_ == end_; }
  int NodeType() const { return nodeType_; }
  const stringbase<char>& Name() const { return name_; }
  const stringbase<char>& Value() const { return value_; }
  bool IsEmptyElement() const { return emptyElement_; }
  int AttributeCount() const { return attributeCount_; }
  const Attribute* Attributes() const { return attributes_; }

 private:
  void ClearAttributes();
  Attribute* NewAttribute();
  bool ReadEndElement(const char* p);
  bool ReadDeclaration(const char* p);
  bool ReadElement(const char* p);

  const char* position_;
  const char* end_;
  Attribute* attributes_ = nullptr;
  Attribute* spare_ = nullptr;  // freed attribute records, reused by the next element
  int attributeCount_ = 0;
  int nodeType_ = kNone;
  stringbase<char> name_;
  stringbase<char> value_;
  bool emptyElement_ = false;
};

}  // namespace String
}  // namespace TovanNet
