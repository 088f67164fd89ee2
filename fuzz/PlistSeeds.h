// The starting lists of the fuzz targets fed by property lists: a store's own record in both
// formats and laid out with counts, offsets and references of every width (1, 2, 4, 8 and 16
// bytes), its objects numbered in the order they are laid out and in others (the top object last,
// or neither first nor last, so that references name earlier and later objects and a reference
// misread as another names an object that is no open container), the record changed into each
// value the writer refuses, the lists other readers misread, and the lists that once aborted a
// start, took its memory (behind counts of 16 bytes, or claimed by many open containers) or were
// misread (references past 64 bits), which mutations carry past every bound.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/MisreadPlists.h"
#include "tests/support/UnwritablePlists.h"

namespace plistseeds {

inline std::vector<std::vector<uint8_t>> Seeds(const host::ValueDictionary& record) {
  std::vector<std::vector<uint8_t>> seeds;
  for (host::PropertyListFormat format : {host::PropertyListFormat::Binary, host::PropertyListFormat::Xml}) {
    host::Bytes out;
    if (host::PropertyList::Serialize(host::Value(record), format, out) == nullptr) seeds.push_back(out);
  }
  for (int count : {1, 2, 4, 8, 16}) {
    for (int layout : {1, 2, 4, 8, 16}) {
      std::vector<uint8_t> laid =
          testsupport::BinaryPlistWithWidths(host::Value(record), {count, layout, layout});
      if (!laid.empty()) seeds.push_back(std::move(laid));  // empty: too long for offsets of that width
    }
  }
  for (testsupport::PlistNumbering numbering :
       {testsupport::PlistNumbering::kReversed, testsupport::PlistNumbering::kShuffled}) {
    for (int layout : {1, 2, 4, 8, 16}) {
      std::vector<uint8_t> laid =
          testsupport::BinaryPlistWithWidths(host::Value(record), {1, layout, layout}, numbering);
      if (!laid.empty()) seeds.push_back(std::move(laid));
    }
  }
  for (const testsupport::UnwritablePlist& list : testsupport::UnwritablePlists(record))
    seeds.push_back(list.bytes);
  for (const testsupport::MisreadPlist& list : testsupport::MisreadPlists()) seeds.push_back(list.bytes);
  seeds.push_back(testsupport::WideCountExpandingBinaryPlist());
  seeds.push_back(testsupport::hostileplist::WideCountOverNestedArrays(300));
  seeds.push_back(testsupport::ExpandingBinaryPlist(20));
  seeds.push_back(testsupport::hostileplist::ArrayOfAReferencePast64Bits());
  seeds.push_back(testsupport::hostileplist::DictionaryOfAKeyReferencePast64Bits());
  seeds.push_back(testsupport::hostileplist::NestedDictionariesClaimingFullCounts(254));
  return seeds;
}

}  // namespace plistseeds
