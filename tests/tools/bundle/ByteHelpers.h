// Helpers for the bundle writer suites: byte lists written as in a hex dump, and reads of fixed-width
// fields at an offset of an encoded file, for checking layouts byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/core/Value.h"
#include "tools/bundle/Encoded.h"

namespace bundletest {

inline host::Bytes B(std::initializer_list<int> bytes) {
  host::Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

inline host::Bytes B(const std::string& text) {
  return host::Bytes(text.begin(), text.end());
}

inline host::Bytes Cat(std::initializer_list<host::Bytes> parts) {
  host::Bytes out;
  for (const host::Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline host::Bytes Slice(const host::Bytes& bytes, size_t at, size_t n) {
  EXPECT_LE(at + n, bytes.size());
  if (at + n > bytes.size()) return {};
  return host::Bytes(bytes.begin() + at, bytes.begin() + at + n);
}

inline int32_t I32LEAt(const host::Bytes& b, size_t at) {
  EXPECT_LE(at + 4, b.size());
  if (at + 4 > b.size()) return 0;
  return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                              uint32_t(b[at + 3]) << 24);
}

inline int ErrorCode(const bundle::Encoded& e) {
  return e.error ? static_cast<int>(e.error->code()) : 0;
}

inline int Code(bundle::BundleError code) {
  return static_cast<int>(code);
}

}  // namespace bundletest
