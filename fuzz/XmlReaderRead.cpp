// Fuzz target for the XML pull reader that walks every web-service reply. Any input is read to its
// end (nothing may crash or read outside the buffer); when both the reader and libxml2's text
// reader accept a plain document (ASCII, no entities, comments or CR), both must see the same
// elements, attributes, end elements and text.
#include <cctype>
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

// Whether the document's XML declaration names an encoding other than UTF-8. libxml2 then reads
// the bytes in that encoding (another character set, or two bytes per character), while the
// service replies our reader walks are UTF-8 whatever they declare: the two cannot agree.
bool DeclaresAnotherEncoding(const std::string& doc) {
  if (doc.rfind("<?xml", 0) != 0) return false;
  const std::string declaration = doc.substr(0, doc.find("?>"));
  const size_t at = declaration.find("encoding");
  if (at == std::string::npos) return false;
  size_t i = at + 8;
  auto skipSpace = [&] {
    while (i < declaration.size() &&
           (declaration[i] == ' ' || declaration[i] == '\t' || declaration[i] == '\n'))
      ++i;
  };
  skipSpace();
  if (i >= declaration.size() || declaration[i] != '=') return true;
  ++i;
  skipSpace();
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return true;
  const size_t end = declaration.find(declaration[i], i + 1);
  if (end == std::string::npos) return true;
  std::string name = declaration.substr(i + 1, end - i - 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name != "utf-8" && name != "utf8";
}

// Documents where the two readers are meant to agree.
bool Comparable(const std::string& doc) {
  for (unsigned char c : doc) {
    if (c >= 0x80 || c == '&' || c == '\r' || (c < 0x20 && c != '\n' && c != '\t')) return false;
  }
  return doc.find("<!") == std::string::npos && doc.find("<?", 1) == std::string::npos &&
         doc.find("]]>") == std::string::npos && !DeclaresAnotherEncoding(doc);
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
      // Declared in encodings libxml2 reads differently from the plain bytes: not compared.
      Bytes("<?xml version='1.0' encoding='UTF-16'?><appserver><result id='0'/></appserver>"),
      Bytes("<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?>\n<page><score>9</score></page>"),
      Bytes("<?xml version='1.0' encoding='UTF-7'?><appserver><user_name>x+AGE-</user_name></appserver>"),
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
