// Test helper for the storage suites: compares two Value trees by type as well as by value
// (Value's own == treats 1, 1.0 and true as equal) and keeps dictionary order, so a format
// that changes a type or reorders keys is caught. Used by the archive and property-list tests.
#pragma once

#include <cmath>
#include <string>

#include "host/core/Value.h"

namespace testsupport {

// Empty when equal, else the path of the first difference.
inline std::string StrictDiff(const host::Value& a, const host::Value& b, const std::string& path = "$") {
  using T = host::Value::Type;
  if (a.type() != b.type()) return path + ": type differs";
  switch (a.type()) {
    case T::Null:
      return {};
    case T::Bool:
      return a.boolValue() == b.boolValue() ? "" : path + ": bool differs";
    case T::Int:
      return a.intValue() == b.intValue() ? "" : path + ": int differs";
    case T::Double: {
      double x = a.doubleValue(), y = b.doubleValue();
      bool same = (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
      return same ? "" : path + ": double differs";
    }
    case T::Decimal:
      return a.description() == b.description() ? "" : path + ": decimal differs";
    case T::Date:
      return a.asDate() == b.asDate() ? "" : path + ": date differs";
    case T::String:
      return a.asString() == b.asString() ? "" : path + ": string differs";
    case T::Data:
      return a.asData() == b.asData() ? "" : path + ": data differs";
    case T::Array:
      if (a.size() != b.size()) return path + ": array size differs";
      for (size_t i = 0; i < a.size(); ++i) {
        std::string d = StrictDiff(a.at(i), b.at(i), path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return {};
    case T::Dictionary: {
      const auto& x = a.asDictionary().entries();
      const auto& y = b.asDictionary().entries();
      if (x.size() != y.size()) return path + ": dictionary size differs";
      for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].first != y[i].first) return path + ": key " + std::to_string(i) + " differs";
        std::string d = StrictDiff(x[i].second, y[i].second, path + "." + x[i].first);
        if (!d.empty()) return d;
      }
      return {};
    }
  }
  return path + ": unknown type";
}

}  // namespace testsupport
