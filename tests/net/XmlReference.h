// The node sequence of a document as libxml2's text reader sees it and as XmlReader sees it, in
// one comparable form: elements with their attributes (sorted) and empty flag, end elements, and
// text runs (adjacent text and whitespace merged; whitespace-only runs dropped). Used by the XML
// reader's tests, its fuzz target and its benchmark. Header-only; link libxml2.
#pragma once

#include <libxml/xmlreader.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "net/XmlReader.h"

namespace xmlref {

struct Node {
  int type = 0;  // 1 element, 3 text, 15 end element
  std::string name;
  std::string text;
  bool empty = false;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool operator==(const Node& o) const {
    return type == o.type && name == o.name && text == o.text && empty == o.empty &&
           attributes == o.attributes;
  }
};

inline bool Blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

inline void AddText(std::vector<Node>& nodes, const std::string& text) {
  if (!nodes.empty() && nodes.back().type == 3) {
    nodes.back().text += text;
  } else {
    Node n;
    n.type = 3;
    n.text = text;
    nodes.push_back(n);
  }
}

inline void DropBlankTexts(std::vector<Node>& nodes) {
  nodes.erase(
      std::remove_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.type == 3 && Blank(n.text); }),
      nodes.end());
}

// False when libxml2 refuses the document.
inline bool ReadWithLibxml(const std::string& doc, std::vector<Node>& out) {
  out.clear();
  xmlTextReaderPtr reader = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (reader == nullptr) return false;
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_ELEMENT) {
      Node n;
      n.type = 1;
      n.name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
      n.empty = xmlTextReaderIsEmptyElement(reader) == 1;
      while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        const xmlChar* value = xmlTextReaderConstValue(reader);
        n.attributes.emplace_back(reinterpret_cast<const char*>(xmlTextReaderConstName(reader)),
                                  value ? reinterpret_cast<const char*>(value) : "");
      }
      xmlTextReaderMoveToElement(reader);
      std::sort(n.attributes.begin(), n.attributes.end());
      out.push_back(n);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      Node n;
      n.type = 15;
      n.name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
      out.push_back(n);
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_WHITESPACE ||
               type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
      const xmlChar* value = xmlTextReaderConstValue(reader);
      AddText(out, value ? reinterpret_cast<const char*>(value) : "");
    }
  }
  xmlFreeTextReader(reader);
  DropBlankTexts(out);
  return rc == 0;
}

// The documented differences of the two readers, taken out before comparing: this reader keeps
// blanks between an attribute's name and "=", libxml2 turns tabs and line feeds in attribute
// values into blanks.
inline void NormaliseAttributes(std::vector<Node>& nodes) {
  for (Node& n : nodes) {
    for (auto& [name, value] : n.attributes) {
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n'))
        name.pop_back();
      for (char& c : value) {
        if (c == '\t' || c == '\n') c = ' ';
      }
    }
    std::sort(n.attributes.begin(), n.attributes.end());
  }
}

inline void ReadWithOurs(const std::string& doc, std::vector<Node>& out) {
  out.clear();
  TovanNet::String::XmlReader reader(doc.data(), doc.size());
  while (reader.Read()) {
    int type = reader.NodeType();
    if (type == 1) {
      Node n;
      n.type = 1;
      n.name = reader.Name().getstring();
      n.empty = reader.IsEmptyElement();
      for (const auto* a = reader.Attributes(); a != nullptr; a = a->next)
        n.attributes.emplace_back(a->name.getstring(), a->value.getstring());
      std::sort(n.attributes.begin(), n.attributes.end());
      out.push_back(n);
    } else if (type == 15) {
      Node n;
      n.type = 15;
      n.name = reader.Name().getstring();
      out.push_back(n);
    } else if (type == 3 || type == 13) {
      AddText(out, reader.Value().getstring());
    }
  }
  DropBlankTexts(out);
}

}  // namespace xmlref
