// Property lists built to hurt a reader that recurses: nested far deeper than any real one, or
// holding a huge number of values (a binary list whose arrays each refer twice to the next one
// expands to 2^levels values from a few hundred bytes). Shared by the property-list, store,
// game-service and program suites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// An XML list of `levels` nested arrays.
inline std::vector<uint8_t> DeepXmlPlist(int levels) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  xml.reserve(xml.size() + static_cast<size_t>(levels) * 15 + 16);
  for (int i = 0; i < levels; ++i) xml += "<array>";
  for (int i = 0; i < levels; ++i) xml += "</array>";
  xml += "</plist>\n";
  return {xml.begin(), xml.end()};
}

// An XML list of one array holding `count` booleans.
inline std::vector<uint8_t> WideXmlPlist(int count) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
  xml.reserve(xml.size() + static_cast<size_t>(count) * 7 + 24);
  for (int i = 0; i < count; ++i) xml += "<true/>";
  xml += "</array></plist>\n";
  return {xml.begin(), xml.end()};
}

// An XML list of one dictionary holding `count` entries, keys "k0", "k1", ... with booleans.
inline std::vector<uint8_t> WideXmlDictionary(int count) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  for (int i = 0; i < count; ++i) xml += "<key>k" + std::to_string(i) + "</key><true/>";
  xml += "</dict></plist>\n";
  return {xml.begin(), xml.end()};
}

namespace hostileplist {

inline void PutBE(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A binary list of `objects` arrays; object i refers `refsPerArray` times to object i + 1, the
// last one is empty. Offsets and references are 4 bytes wide.
inline std::vector<uint8_t> ChainedArrays(uint64_t objects, int refsPerArray) {
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  offsets.reserve(objects);
  for (uint64_t i = 0; i < objects; ++i) {
    offsets.push_back(out.size());
    if (i + 1 == objects) {
      out.push_back(0xA0);
      continue;
    }
    out.push_back(static_cast<uint8_t>(0xA0 | refsPerArray));
    for (int r = 0; r < refsPerArray; ++r) PutBE(out, i + 1, 4);
  }
  const uint64_t tableAt = out.size();
  for (uint64_t offset : offsets) PutBE(out, offset, 4);
  for (int i = 0; i < 6; ++i) out.push_back(0);
  out.push_back(4);  // offset width
  out.push_back(4);  // reference width
  PutBE(out, objects, 8);
  PutBE(out, 0, 8);  // the top object
  PutBE(out, tableAt, 8);
  return out;
}

}  // namespace hostileplist

// A binary list of `levels` nested arrays.
inline std::vector<uint8_t> DeepBinaryPlist(int levels) {
  return hostileplist::ChainedArrays(static_cast<uint64_t>(levels), 1);
}

// A binary list of `levels` arrays, each referring twice to the next: 2^levels - 1 values once read.
inline std::vector<uint8_t> ExpandingBinaryPlist(int levels) {
  return hostileplist::ChainedArrays(static_cast<uint64_t>(levels), 2);
}

// Every hostile list, with a name, as the suites feed them to their readers.
struct HostilePlist {
  const char* name;
  std::vector<uint8_t> bytes;
};
inline std::vector<HostilePlist> HostilePlists() {
  return {{"XML nested 200,000 deep", DeepXmlPlist(200000)},
          {"binary nested 200,000 deep", DeepBinaryPlist(200000)},
          {"XML of 1,100,000 objects", WideXmlPlist(1100000)},
          {"binary expanding to 2^60 objects", ExpandingBinaryPlist(60)}};
}

}  // namespace testsupport
