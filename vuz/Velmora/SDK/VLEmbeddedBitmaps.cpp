// The embedded bitmaps, drawn by code into their record layout, and the host check.
#include "vuz/Velmora/SDK/VLEmbeddedBitmaps.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <thread>

#include "host/core/Threads.h"
#include "vuz/Velmora/SDK/VLCommon.h"

namespace {

// The drawing runs in the compiler: the records below are constants in the program's
// read-only data. Hence the small constexpr stand-ins for the math functions.
constexpr double Abs(double v) {
  return v < 0 ? -v : v;
}
constexpr double Max(double a, double b) {
  return a > b ? a : b;
}
constexpr double Min(double a, double b) {
  return a < b ? a : b;
}
// Newton's method from above: the iterates fall monotonically onto the root.
constexpr double Sqrt(double v) {
  if (v <= 0) return 0;
  double x = v > 1 ? v : 1;
  for (int i = 0; i < 100; ++i) {
    const double next = 0.5 * (x + v / x);
    if (next >= x) break;
    x = next;
  }
  return x;
}
constexpr double Hypot(double x, double y) {
  return Sqrt(x * x + y * y);
}
// A channel of 0..1 as a byte, rounded to nearest.
constexpr uint8_t Byte(double v) {
  const double scaled = v * 255 + 0.5;
  return static_cast<uint8_t>(scaled < 0 ? 0 : scaled > 255 ? 255 : static_cast<int>(scaled));
}

struct Rgba {
  double r, g, b, a;
};

template <uint32_t W, uint32_t H>
using Record = std::array<uint8_t, 12 + W * H * 4>;

// A record of the given size whose pixels come from shade(x, y) at the pixel centre, with
// 4 x 4 supersampling for smooth edges; colours are premultiplied on the way in.
template <uint32_t W, uint32_t H, typename Shade>
constexpr Record<W, H> DrawRecord(Shade shade) {
  Record<W, H> record{};
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) record[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(0, W);
  put32(4, H);
  put32(8, W * H * 4);
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Rgba c = shade(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
        }
      }
      const size_t at = 12 + (static_cast<size_t>(y) * W + x) * 4;
      record[at] = Byte(r / 16);
      record[at + 1] = Byte(g / 16);
      record[at + 2] = Byte(b / 16);
      record[at + 3] = Byte(a / 16);
    }
  }
  return record;
}

// Distance from (px, py) to a capsule of the given half-length around the horizontal axis.
constexpr double CapsuleDistance(double px, double py, double cx, double cy, double half, double radius) {
  const double dx = Max(Abs(px - cx) - half, 0.0);
  return Hypot(dx, py - cy) - radius;
}

// The badge: a red pill with a white rim and a soft shadow, stretchable after 14 pixels.
constexpr Record<29, 35> DrawBadge(bool fine) {
  return DrawRecord<29, 35>([fine](double x, double y) -> Rgba {
    const double d = CapsuleDistance(x, y, 14.5, 15.5, 0.5, 12.5);
    if (d > 1.5) {
      const double shadow = CapsuleDistance(x, y - 2, 14.5, 15.5, 0.5, 12.5);
      return shadow < 2 ? Rgba{0, 0, 0, 0.25 * (1 - Max(shadow, 0.0) / 2)} : Rgba{0, 0, 0, 0};
    }
    if (d > -1.5) return Rgba{1, 1, 1, 1};  // rim
    // Body: a vertical gradient, with a gloss on the upper half (finer on the scale-2 art).
    const double t = (y - 3) / 25;
    Rgba body{0.92 - 0.25 * t, 0.12, 0.10, 1};
    if (y < 15.5 && d < -3) {
      body.r += fine ? 0.06 : 0.04;
      body.g += fine ? 0.14 : 0.1;
      body.b += fine ? 0.14 : 0.1;
    }
    return body;
  });
}

// The close button: a dark disc with a white ring and a white cross (lighter when active).
constexpr Record<29, 29> DrawClose(bool active) {
  return DrawRecord<29, 29>([active](double x, double y) -> Rgba {
    const double cx = 14.5, cy = 14.5;
    const double r = Hypot(x - cx, y - cy);
    if (r > 13.5) return Rgba{0, 0, 0, 0};
    if (r > 11) return Rgba{1, 1, 1, 1};
    constexpr double kHalfRoot2 = 0.70710678118654752440;
    const double u = (x - cx) * kHalfRoot2, v = (y - cy) * kHalfRoot2;
    const double arm = Min(Max(Abs(u + v) - 6, Abs(u - v) - 1.6), Max(Abs(u - v) - 6, Abs(u + v) - 1.6));
    if (arm < 0) return Rgba{1, 1, 1, 1};
    const double shade = active ? 0.45 : 0.12;
    return Rgba{shade, shade, shade, 1};
  });
}

constexpr Record<29, 35> kBadgeImage = DrawBadge(false);
constexpr Record<29, 35> kBadge2xImage = DrawBadge(true);
constexpr Record<29, 29> kCloseImage = DrawClose(false);
constexpr Record<29, 29> kCloseActiveImage = DrawClose(true);

}  // namespace

std::span<const uint8_t> badge_image() {
  return kBadgeImage;
}

std::span<const uint8_t> badge_2x_image() {
  return kBadge2xImage;
}

std::span<const uint8_t> close_image() {
  return kCloseImage;
}

std::span<const uint8_t> close_active_image() {
  return kCloseActiveImage;
}

std::shared_ptr<host::ui::Bitmap> convertByteDataToUIImage(const uint8_t* record, size_t size) {
  if (!record || size < 12) return nullptr;
  auto get32 = [&](size_t at) {
    return static_cast<uint32_t>(record[at]) | static_cast<uint32_t>(record[at + 1]) << 8 |
           static_cast<uint32_t>(record[at + 2]) << 16 | static_cast<uint32_t>(record[at + 3]) << 24;
  };
  const uint32_t width = get32(0), height = get32(4), bytes = get32(8);
  if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
      static_cast<uint64_t>(bytes) != static_cast<uint64_t>(width) * height * 4 || size - 12 < bytes)
    return nullptr;
  return host::ui::Bitmap::FromPremultipliedRgba(static_cast<int>(width), static_cast<int>(height),
                                                 record + 12, bytes, 1.0);
}

VLNetworkUtil& VLNetworkUtil::sharedInstance() {
  static VLNetworkUtil* instance = new VLNetworkUtil();
  return *instance;
}

void VLNetworkUtil::checkDNSResolutionForURLPath(const std::string& url) {
  host::StartThread([url] { CheckNow(url); }).detach();
}

void VLNetworkUtil::CheckNow(const std::string& url) {
  std::string host = velmora::HostOfUrl(url);
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) {
    velmora::VLLog("Could not resolve %s", host.c_str());
    return;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
      velmora::VLLog("Resolved %s -> %s", host.c_str(), text);
  }
  freeaddrinfo(list);
}
