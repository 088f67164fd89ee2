#include "tools/bundle/Lzo.h"

#include <lzo/lzo1x.h>

#include <mutex>
#include <vector>

namespace bundle {

namespace {

bool LzoReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = lzo_init() == LZO_E_OK; });
  return ready;
}

// The end of an LZO1X stream: a far match of distance 0.
constexpr uint8_t kEndMarker[] = {0x11, 0x00, 0x00};

}  // namespace

Encoded LzoCompress(const uint8_t* data, size_t n) {
  if (!LzoReady()) return {{}, MakeBundleError(BundleError::kCompression, "the LZO library did not start")};
  // Worst case growth of LZO1X for incompressible input.
  host::Bytes out(n + n / 16 + 64 + 3);
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  lzo_uint outLength = out.size();
  static const uint8_t kEmpty = 0;
  int rc = lzo1x_1_compress(n ? data : &kEmpty, n, out.data(), &outLength, work.data());
  if (rc != LZO_E_OK) {
    return {{},
            MakeBundleError(BundleError::kCompression,
                            "LZO1X-1 compression failed (" + std::to_string(rc) + ")")};
  }
  out.resize(outLength);
  return {std::move(out), nullptr};
}

Encoded LzoStore(const uint8_t* data, size_t n) {
  host::Bytes out;
  out.reserve(n + n / 255 + 8);
  if (n > 0 && n <= 3) {
    // Runs of 1 to 3 bytes only have the stream-start form: 17 + length.
    out.push_back(static_cast<uint8_t>(17 + n));
  } else if (n >= 4) {
    // A literal run of n bytes: n - 3 when it fits in the low four bits (1 to 15), else 0, then
    // n - 18 as zero bytes worth 255 each and a last non-zero byte.
    size_t t = n - 3;
    if (t <= 15) {
      out.push_back(static_cast<uint8_t>(t));
    } else {
      out.push_back(0);
      size_t rest = t - 15;
      while (rest > 255) {
        out.push_back(0);
        rest -= 255;
      }
      out.push_back(static_cast<uint8_t>(rest));
    }
  }
  out.insert(out.end(), data, data + n);
  out.insert(out.end(), std::begin(kEndMarker), std::end(kEndMarker));
  return {std::move(out), nullptr};
}

}  // namespace bundle
