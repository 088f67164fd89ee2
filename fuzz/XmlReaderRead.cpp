// Fuzz target for the XML pull reader that walks every web-service reply. Any input is read to its
// end (nothing may crash or read outside the buffer); when both the reader and libxml2's text
// reader accept a plain document (ASCII, no entities, comments or CR), both must see the same
// elements, attributes, end elements and text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/XmlReader.h"
#include "tests/net/XmlReference.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Documents where the two readers are meant to agree.
bool Comparable(const std::string& doc) {
  for (unsigned char c : doc) {
    if (c >= 0x80 || c == '&' || c == '\r' || (c < 0x20 && c != '\n' && c != '\t')) return false;
  }
  return doc.find("<!") == std::string::npos && doc.find("<?", 1) == std::string::npos &&
         doc.find("]]>") == std::string::npos;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return {
      Bytes("<?xml version='1.0' encoding='UTF-8'?>\n<appserver><server type='https' host='h/s/'/>"
            "<server type='socket' host='127.0.0.1' port='9999'/></appserver>\n"),
      Bytes("<appserver><result id='0'/><session_id>0a1b</session_id><user_id>u-1</user_id>"
            "<profile id='5' name='f' value='7'/></appserver>"),
      Bytes("<appserver>\n\t<relation game_id=\"40\" relation_status='F,N' "
            "target_user_name='bob'/>\n</appserver>"),
      Bytes("<page><score>9</score><user_name>ann</user_name><metadata/><gamedata>g</gamedata></page>"),
      Bytes("<appserver><error id='3' message='bad'/></appserver>"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  TovanNet::String::XmlReader reader(reinterpret_cast<const char*>(data), size);
  size_t nodes = 0;
  while (reader.Read()) {
    ++nodes;
    if (nodes > size + 1) abort();  // every node consumes at least one byte
    (void)reader.GetAttribute("id");
  }
  if (reader.NodeType() != 0) abort();
  bool oursAccepts = reader.AtEnd();
  if (!oursAccepts || !Comparable(doc)) return 0;
  std::vector<xmlref::Node> theirs, ours;
  if (!xmlref::ReadWithLibxml(doc, theirs)) return 0;
  xmlref::ReadWithOurs(doc, ours);
  xmlref::NormaliseAttributes(ours);
  xmlref::NormaliseAttributes(theirs);
  if (!(ours == theirs)) abort();
  return 0;
}
