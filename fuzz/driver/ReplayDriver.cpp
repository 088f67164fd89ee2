// Stand-alone driver for the fuzz targets when libFuzzer is not linked: replays a
// deterministic stream of inputs through LLVMFuzzerTestOneInput. Inputs are random byte
// strings and mutations (bit flips, truncations, splices, overwritten lengths) of the seed
// inputs that a target may offer through FuzzSeeds(). Files named on the command line are
// replayed as they are, so a crash found by libFuzzer can be reproduced under this driver.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: a target returns valid inputs to start mutating from.
std::vector<std::vector<uint8_t>> FuzzSeeds() __attribute__((weak));

namespace {

void RunOne(const std::vector<uint8_t>& in) {
  // Copy into an exact-size heap block so reads past the end are caught by the sanitizer.
  uint8_t* buf = in.empty() ? nullptr : static_cast<uint8_t*>(malloc(in.size()));
  if (buf) memcpy(buf, in.data(), in.size());
  LLVMFuzzerTestOneInput(buf, in.size());
  free(buf);
}

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> out = seed;
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (!out.empty()) out[rng() % out.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // truncate
        if (!out.empty()) out.resize(rng() % out.size());
        break;
      case 2:  // overwrite a byte with an extreme value
        if (!out.empty()) {
          static const uint8_t kExtremes[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xfe};
          out[rng() % out.size()] = kExtremes[rng() % sizeof kExtremes];
        }
        break;
      case 3:  // overwrite four bytes (a length or count field) with a large value
        if (out.size() >= 4) {
          size_t at = rng() % (out.size() - 3);
          uint32_t v = (rng() % 2) ? 0xffffffffu : static_cast<uint32_t>(rng());
          memcpy(&out[at], &v, 4);
        }
        break;
      case 4:  // insert random bytes
      {
        size_t at = out.empty() ? 0 : rng() % (out.size() + 1);
        size_t n = 1 + rng() % 16;
        std::vector<uint8_t> ins(n);
        for (auto& b : ins) b = static_cast<uint8_t>(rng());
        out.insert(out.begin() + static_cast<long>(at), ins.begin(), ins.end());
        break;
      }
      default:  // duplicate a slice
        if (out.size() > 2) {
          size_t a = rng() % out.size();
          size_t n = 1 + rng() % (out.size() - a);
          std::vector<uint8_t> slice(out.begin() + static_cast<long>(a), out.begin() + static_cast<long>(a + n));
          out.insert(out.begin() + static_cast<long>(rng() % out.size()), slice.begin(), slice.end());
        }
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 2000;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = strtol(argv[++i], nullptr, 10);
    } else {
      files.push_back(argv[i]);
    }
  }
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RunOne(data);
  }
  if (!files.empty()) return 0;

  std::vector<std::vector<uint8_t>> seeds;
  if (FuzzSeeds) seeds = FuzzSeeds();
  std::mt19937 rng(12345);
  RunOne({});
  for (const auto& s : seeds) RunOne(s);
  for (long i = 0; i < iterations; ++i) {
    if (!seeds.empty() && (i % 4) != 0) {
      RunOne(Mutate(seeds[rng() % seeds.size()], rng));
    } else {
      std::vector<uint8_t> in(rng() % 256);
      for (auto& b : in) b = static_cast<uint8_t>(rng());
      RunOne(in);
    }
  }
  printf("replayed %ld inputs from %zu seeds\n", iterations + 1 + static_cast<long>(seeds.size()), seeds.size());
  return 0;
}
