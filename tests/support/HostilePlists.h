// Property lists built to hurt a reader that recurses: nested far deeper than any real one, or
// holding a huge number of values (a binary list whose arrays each refer twice to the next one
// expands to 2^levels values from a few hundred bytes), also behind a count written as a 16-byte
// integer (which a check that read counts of at most 8 bytes took for an empty array). Shared by
// the property-list, store, game-service and program suites.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"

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

// `value` as a big-endian integer of `width` bytes (past 8, the high bytes zero).
inline void PutBE(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(i >= 8 ? 0 : static_cast<uint8_t>(value >> (8 * i)));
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

// The bytes of hexadecimal text.
inline std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

// `high` * 2^64 + `low` as a big-endian integer of `width` bytes (1 to 16), cut to its low bytes.
inline void PutWide(std::vector<uint8_t>& out, uint64_t high, uint64_t low, int width) {
  for (int i = width - 1; i >= 0; --i)
    out.push_back(static_cast<uint8_t>(i >= 8 ? high >> (8 * (i - 8)) : low >> (8 * i)));
}

// A binary list of `objects`, each encoded whole (its marker, contents and references, these
// `refWidth` bytes wide), numbered in the order given and laid out in it; `top` is the top object.
// Offsets take the fewest of 1, 2, 4 and 8 bytes that hold the largest.
inline std::vector<uint8_t> ListOfObjects(const std::vector<std::vector<uint8_t>>& objects, uint64_t top,
                                          int refWidth) {
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (const std::vector<uint8_t>& object : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), object.begin(), object.end());
  }
  const uint64_t tableAt = out.size();
  const int offsetWidth = tableAt <= 0xFF ? 1 : tableAt <= 0xFFFF ? 2 : tableAt <= 0xFFFFFFFF ? 4 : 8;
  for (uint64_t offset : offsets) PutBE(out, offset, offsetWidth);
  for (int i = 0; i < 6; ++i) out.push_back(0);
  out.push_back(static_cast<uint8_t>(offsetWidth));
  out.push_back(static_cast<uint8_t>(refWidth));
  PutBE(out, objects.size(), 8);
  PutBE(out, top, 8);
  PutBE(out, tableAt, 8);
  return out;
}

// A top array (object 1) whose one reference, 16 bytes wide, is 2^64: past 64 bits, it names no
// object. A reader that keeps the low 64 bits reads [5], object 0. 61 bytes.
inline std::vector<uint8_t> ArrayOfAReferencePast64Bits() {
  std::vector<uint8_t> array = {0xA1};
  PutWide(array, 1, 0, 16);
  return ListOfObjects({{0x10, 0x05}, array}, 1, 16);
}

// A top dictionary (object 1) whose key reference, 16 bytes wide, is 2^64, its value 5 (object 2);
// object 0 is the text "k". A reader that keeps the low 64 bits reads {k = 5}. 80 bytes.
inline std::vector<uint8_t> DictionaryOfAKeyReferencePast64Bits() {
  std::vector<uint8_t> dictionary = {0xD1};
  PutWide(dictionary, 1, 0, 16);
  PutWide(dictionary, 0, 2, 16);
  return ListOfObjects({{0x51, 'k'}, dictionary, {0x10, 0x05}}, 1, 16);
}

// `levels` dictionaries, each claiming 65,535 entries over one-byte references that overlap one
// another's (133 KB for 254 levels): the first value of each is the next dictionary, every key
// the text "k" (object 0xDF, which the byte after each header names), and the deepest one names
// "k" twice. The list is refused, but a reader that made room for the entries each dictionary
// claims, as it opened it, would hold room for millions of entries at once (about 3 MB a level).
inline std::vector<uint8_t> NestedDictionariesClaimingFullCounts(int levels) {
  constexpr uint64_t kClaimed = 0xFFFF;
  constexpr uint8_t kKey = 0xDF;  // the first byte of every header, read as a key reference
  // Object numbers of the dictionaries: every byte but kKey, in order.
  std::vector<uint8_t> number;
  for (int n = 0; static_cast<int>(number.size()) < levels; ++n)
    if (n != kKey) number.push_back(static_cast<uint8_t>(n));
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  const size_t headersAt = out.size();
  for (int i = 0; i < levels; ++i) out.insert(out.end(), {0xDF, 0x11, 0xFF, 0xFF});
  // The references of dictionary i start at headersAt + 4 (i + 1): past the headers, keys first
  // (all kKey), then values; the first value of dictionary i stands at refs(i) + kClaimed.
  const size_t refsEnd = headersAt + 4 * static_cast<size_t>(levels) + 2 * kClaimed;
  out.resize(refsEnd, kKey);
  for (int i = 0; i + 1 < levels; ++i)
    out[headersAt + 4 * static_cast<size_t>(i + 1) + kClaimed] = number[i + 1];
  const size_t keyAt = out.size();
  out.insert(out.end(), {0x51, 'k'});
  const uint64_t tableAt = out.size();
  std::vector<uint64_t> offsets(256, keyAt);
  for (int i = 0; i < levels; ++i) offsets[number[i]] = headersAt + 4 * static_cast<size_t>(i);
  for (uint64_t offset : offsets) PutBE(out, offset, 4);
  for (int i = 0; i < 6; ++i) out.push_back(0);
  out.push_back(4);  // offset width
  out.push_back(1);  // reference width
  PutBE(out, offsets.size(), 8);
  PutBE(out, number[0], 8);  // the top object
  PutBE(out, tableAt, 8);
  return out;
}

// A top array of two: `first` nested arrays, then `second` nested arrays whose innermost holds the
// first ones again (object 1, read before), so that they stand `second` + 1 levels down.
inline std::vector<uint8_t> ReusedDeeper(int first, int second) {
  std::vector<std::vector<uint8_t>> objects;
  auto array = [](std::vector<uint64_t> refs) {
    std::vector<uint8_t> object = {static_cast<uint8_t>(0xA0 | refs.size())};
    for (uint64_t ref : refs) PutBE(object, ref, 2);
    return object;
  };
  objects.push_back(array({1, static_cast<uint64_t>(first) + 1}));
  for (int i = 1; i <= first; ++i)
    objects.push_back(i < first ? array({static_cast<uint64_t>(i) + 1}) : array({}));
  for (int i = 1; i <= second; ++i)
    objects.push_back(array({i < second ? static_cast<uint64_t>(first + i) + 1 : uint64_t{1}}));
  return ListOfObjects(objects, 0, 2);
}

// A top array whose count of one is a 16-byte integer, holding `levels` nested arrays; offsets and
// references are 3 bytes wide (500,000 levels take 3.5 MB, within a store's bound).
inline std::vector<uint8_t> WideCountOverNestedArrays(uint64_t levels) {
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  offsets.reserve(levels + 1);
  offsets.push_back(out.size());
  out.push_back(0xAF);
  out.push_back(0x14);
  PutBE(out, 0, 8);
  PutBE(out, 1, 8);
  PutBE(out, 1, 3);
  for (uint64_t i = 1; i <= levels; ++i) {
    offsets.push_back(out.size());
    if (i == levels) {
      out.push_back(0xA0);
      continue;
    }
    out.push_back(0xA1);
    PutBE(out, i + 1, 3);
  }
  const uint64_t tableAt = out.size();
  for (uint64_t offset : offsets) PutBE(out, offset, 3);
  for (int i = 0; i < 6; ++i) out.push_back(0);
  out.push_back(3);  // offset width
  out.push_back(3);  // reference width
  PutBE(out, levels + 1, 8);
  PutBE(out, 0, 8);  // the top object
  PutBE(out, tableAt, 8);
  return out;
}

}  // namespace hostileplist

// The widths of the integers a binary list is laid out with, in bytes (1, 2, 4, 8 or 16): every
// count (of text, data and containers, written as an integer object after the marker even when it
// would fit the marker), every offset and every reference.
struct PlistWidths {
  int count = 1;
  int offset = 1;
  int reference = 1;
};

// How the objects of a list are numbered (the order of the offset table), apart from the order
// they are laid out in (the top object first, then breadth first):
//   kAsLaidOut  the top object is 0, every reference names a later object;
//   kReversed   the top object is the last, every reference names an earlier one;
//   kShuffled   a fixed shuffle: the top object is neither first nor last, references name
//               earlier and later objects.
enum class PlistNumbering { kAsLaidOut, kReversed, kShuffled };

// The binary list of `tree` (which PropertyList::CheckWritable passes) laid out with `widths`,
// written here object by object, one object for each use (no sharing): integers in 8 bytes, text
// as ASCII when it is, else UTF-16; its objects numbered as `numbering` says. Empty when a count,
// an offset or a reference does not fit its width.
inline std::vector<uint8_t> BinaryPlistWithWidths(const host::Value& tree, PlistWidths widths,
                                                  PlistNumbering numbering = PlistNumbering::kAsLaidOut) {
  using hostileplist::PutBE;
  std::vector<uint8_t> objects;
  std::vector<uint64_t> offsets;
  // Where each reference stands in `objects`, and the object (by place in the layout) it names:
  // written once every object's number is known.
  std::vector<std::pair<size_t, uint64_t>> references;
  auto fits = [](uint64_t value, int width) { return width >= 8 || value >> (8 * width) == 0; };
  bool countsFit = true;
  auto count = [&](uint8_t kind, uint64_t n) {
    countsFit = countsFit && fits(n, widths.count);
    objects.push_back(static_cast<uint8_t>(kind | 0x0F));
    const int log2 = widths.count == 1   ? 0
                     : widths.count == 2 ? 1
                     : widths.count == 4 ? 2
                     : widths.count == 8 ? 3
                                         : 4;
    objects.push_back(static_cast<uint8_t>(0x10 | log2));
    PutBE(objects, n, widths.count);
  };
  // Each object is written where its references will point: its index is its place in `offsets`.
  struct Pending {
    const host::Value* value;
    const std::string* key;  // a dictionary's key, written as text
  };
  std::vector<Pending> queue{{&tree, nullptr}};
  for (size_t next = 0; next < queue.size(); ++next) {
    offsets.push_back(8 + objects.size());
    const Pending item = queue[next];
    auto text = [&](const std::string& t) {
      bool ascii = true;
      for (const char c : t) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
      if (ascii) {
        count(0x50, t.size());
        objects.insert(objects.end(), t.begin(), t.end());
        return;
      }
      std::vector<uint16_t> units;
      for (size_t i = 0; i < t.size();) {
        const uint8_t c = static_cast<uint8_t>(t[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(t[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
          units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
          units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
          units.push_back(static_cast<uint16_t>(cp));
        }
      }
      count(0x60, units.size());
      for (uint16_t u : units) PutBE(objects, u, 2);
    };
    if (item.key) {
      text(*item.key);
      continue;
    }
    const host::Value& v = *item.value;
    switch (v.type()) {
      case host::Value::Type::Bool:
        objects.push_back(v.boolValue() ? 0x09 : 0x08);
        break;
      case host::Value::Type::Int:
        objects.push_back(0x13);
        PutBE(objects, static_cast<uint64_t>(v.intValue()), 8);
        break;
      case host::Value::Type::Double:
      case host::Value::Type::Decimal:
      case host::Value::Type::Date: {
        const double d = v.isDate() ? v.asDate() - host::PropertyList::kDateOffset : v.doubleValue();
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        objects.push_back(v.isDate() ? 0x33 : 0x23);
        PutBE(objects, bits, 8);
        break;
      }
      case host::Value::Type::Data:
        count(0x40, v.asData().size());
        objects.insert(objects.end(), v.asData().begin(), v.asData().end());
        break;
      case host::Value::Type::String:
        text(v.asString());
        break;
      case host::Value::Type::Array:
        count(0xA0, v.asArray().size());
        for (const host::Value& e : v.asArray()) {
          references.push_back({objects.size(), queue.size()});
          PutBE(objects, 0, widths.reference);
          queue.push_back({&e, nullptr});
        }
        break;
      case host::Value::Type::Dictionary: {
        count(0xD0, v.asDictionary().size());
        for (const auto& entry : v.asDictionary()) {
          references.push_back({objects.size(), queue.size()});
          PutBE(objects, 0, widths.reference);
          queue.push_back({nullptr, &entry.first});
        }
        for (const auto& entry : v.asDictionary()) {
          references.push_back({objects.size(), queue.size()});
          PutBE(objects, 0, widths.reference);
          queue.push_back({&entry.second, nullptr});
        }
        break;
      }
      case host::Value::Type::Null:
        break;
    }
  }
  // The number of the object laid out at each place.
  const uint64_t n = offsets.size();
  std::vector<uint64_t> number(n);
  for (uint64_t i = 0; i < n; ++i) number[i] = numbering == PlistNumbering::kReversed ? n - 1 - i : i;
  if (numbering == PlistNumbering::kShuffled) {
    uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed seed: the same list every time
    for (uint64_t i = n; i > 1; --i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      std::swap(number[i - 1], number[(state >> 33) % i]);
    }
    // The top object neither first nor last (a list of three objects or more).
    if (n > 2 && (number[0] == 0 || number[0] == n - 1)) std::swap(number[0], number[n / 2]);
  }
  for (const auto& [at, named] : references) {
    std::vector<uint8_t> bytes;
    PutBE(bytes, number[named], widths.reference);
    std::copy(bytes.begin(), bytes.end(), objects.begin() + static_cast<std::ptrdiff_t>(at));
  }
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  out.insert(out.end(), objects.begin(), objects.end());
  const uint64_t tableAt = out.size();
  if (!countsFit || !fits(n, widths.reference) || !fits(out.size(), widths.offset)) return {};
  std::vector<uint64_t> byNumber(n);
  for (uint64_t i = 0; i < n; ++i) byNumber[number[i]] = offsets[i];
  for (uint64_t offset : byNumber) PutBE(out, offset, widths.offset);
  for (int i = 0; i < 6; ++i) out.push_back(0);
  out.push_back(static_cast<uint8_t>(widths.offset));
  out.push_back(static_cast<uint8_t>(widths.reference));
  PutBE(out, n, 8);
  PutBE(out, number[0], 8);  // the top object
  PutBE(out, tableAt, 8);
  return out;
}

// A binary list of 222 bytes: a top array whose count is a 16-byte integer, holding the first of
// 41 arrays that each refer twice to the next (2^40 values once read).
inline std::vector<uint8_t> WideCountExpandingBinaryPlist() {
  return hostileplist::FromHex(
      "62706c6973743030af140000000000000000000000000000000101a20202a20303a20404a20505a20606a20707a20808"
      "a20909a20a0aa20b0ba20c0ca20d0da20e0ea20f0fa21010a21111a21212a21313a21414a21515a21616a21717a21818"
      "a21919a21a1aa21b1ba21c1ca21d1da21e1ea21f1fa22020a22121a22222a22323a22424a22525a22626a22727a22828"
      "a2292909081b1e2124272a2d303336393c3f4245484b4e5154575a5d606366696c6f7275787b7e8184878a8d909300"
      "00000000000101000000000000002a00000000000000000000000000000094");
}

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
// Their names, in the order HostilePlists() makes them: what a table names its rows by without
// making the lists (a few megabytes each), which only the rows that read them need.
inline constexpr const char* kHostilePlistNames[] = {
    "XML nested 200,000 deep",
    "binary nested 200,000 deep",
    "XML of 1,100,000 objects",
    "binary expanding to 2^60 objects",
    "binary expanding to 2^40 values under a 16-byte count",
    "binary nested 500,000 deep under a 16-byte count"};
inline std::vector<HostilePlist> HostilePlists() {
  return {{kHostilePlistNames[0], DeepXmlPlist(200000)},
          {kHostilePlistNames[1], DeepBinaryPlist(200000)},
          {kHostilePlistNames[2], WideXmlPlist(1100000)},
          {kHostilePlistNames[3], ExpandingBinaryPlist(60)},
          {kHostilePlistNames[4], WideCountExpandingBinaryPlist()},
          {kHostilePlistNames[5], hostileplist::WideCountOverNestedArrays(500000)}};
}

}  // namespace testsupport
