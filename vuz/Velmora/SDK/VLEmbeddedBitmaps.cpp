// The embedded bitmaps, drawn by code into their record layout, and the host check.
#include "vuz/Velmora/SDK/VLEmbeddedBitmaps.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "vuz/Velmora/SDK/VLCommon.h"

namespace {

struct Rgba {
  double r, g, b, a;
};

// A record of the given size whose pixels come from shade(x, y) at the pixel centre, with
// 4 x 4 supersampling for smooth edges; colours are premultiplied on the way in.
template <typename Shade>
std::vector<uint8_t> DrawRecord(uint32_t width, uint32_t height, Shade shade) {
  const uint32_t bytes = width * height * 4;
  std::vector<uint8_t> record(12 + bytes);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) record[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(0, width);
  put32(4, height);
  put32(8, bytes);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Rgba c = shade(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
        }
      }
      uint8_t* p = &record[12 + (static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(std::lround(r / 16 * 255));
      p[1] = static_cast<uint8_t>(std::lround(g / 16 * 255));
      p[2] = static_cast<uint8_t>(std::lround(b / 16 * 255));
      p[3] = static_cast<uint8_t>(std::lround(a / 16 * 255));
    }
  }
  return record;
}

// Distance from (px, py) to a capsule of the given half-length around the horizontal axis.
double CapsuleDistance(double px, double py, double cx, double cy, double half, double radius) {
  const double dx = std::max(std::fabs(px - cx) - half, 0.0);
  return std::hypot(dx, py - cy) - radius;
}

// The badge: a red pill with a white rim and a soft shadow, stretchable after 14 pixels.
std::vector<uint8_t> DrawBadge(bool fine) {
  return DrawRecord(29, 35, [fine](double x, double y) -> Rgba {
    const double d = CapsuleDistance(x, y, 14.5, 15.5, 0.5, 12.5);
    if (d > 1.5) {
      const double shadow = CapsuleDistance(x, y - 2, 14.5, 15.5, 0.5, 12.5);
      return shadow < 2 ? Rgba{0, 0, 0, 0.25 * (1 - std::max(shadow, 0.0) / 2)} : Rgba{0, 0, 0, 0};
    }
    if (d > -1.5) return Rgba{1, 1, 1, 1};  // rim
    // Body: a vertical gradient, with a gloss on the upper half (finer on the scale-2 art).
    const double t = (y - 3) / 25;
    Rgba body{0.92 - 0.25 * t, 0.12, 0.10, 1};
    if (y < 15.5 && d < -3)
      body.r += fine ? 0.06 : 0.04, body.g += fine ? 0.14 : 0.1, body.b += fine ? 0.14 : 0.1;
    return body;
  });
}

// The close button: a dark disc with a white ring and a white cross (lighter when active).
std::vector<uint8_t> DrawClose(bool active) {
  return DrawRecord(29, 29, [active](double x, double y) -> Rgba {
    const double cx = 14.5, cy = 14.5;
    const double r = std::hypot(x - cx, y - cy);
    if (r > 13.5) return Rgba{0, 0, 0, 0};
    if (r > 11) return Rgba{1, 1, 1, 1};
    const double u = (x - cx) / std::sqrt(2.0), v = (y - cy) / std::sqrt(2.0);
    const double arm = std::min(std::max(std::fabs(u + v) - 6, std::fabs(u - v) - 1.6),
                                std::max(std::fabs(u - v) - 6, std::fabs(u + v) - 1.6));
    if (arm < 0) return Rgba{1, 1, 1, 1};
    const double shade = active ? 0.45 : 0.12;
    return Rgba{shade, shade, shade, 1};
  });
}

}  // namespace

const std::vector<uint8_t>& badge_image() {
  static const std::vector<uint8_t> record = DrawBadge(false);
  return record;
}

const std::vector<uint8_t>& badge_2x_image() {
  static const std::vector<uint8_t> record = DrawBadge(true);
  return record;
}

const std::vector<uint8_t>& close_image() {
  static const std::vector<uint8_t> record = DrawClose(false);
  return record;
}

const std::vector<uint8_t>& close_active_image() {
  static const std::vector<uint8_t> record = DrawClose(true);
  return record;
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
  std::thread([url] { CheckNow(url); }).detach();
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
