// A small little-endian byte writer for the golden save files of the tests: the expected bytes
// are built from their fields here, independently of the game's own codec.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gametest {

struct LeWriter {
  std::vector<uint8_t> bytes;
  LeWriter& u8(unsigned v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  LeWriter& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  LeWriter& f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return i32(static_cast<int32_t>(u));
  }
  LeWriter& zeros(int n) {
    bytes.insert(bytes.end(), static_cast<size_t>(n), 0);
    return *this;
  }
  LeWriter& record(int32_t score, float time, bool lower) {
    return i32(score).f32(time).u8(lower ? 1 : 0).zeros(3);
  }
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace gametest
