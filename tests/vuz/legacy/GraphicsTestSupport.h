// Helpers shared by the 2D graphics, image and texture pack tests: a scope that makes the engine
// believe it runs on one device class, a scope with its own bundle and Documents folders, and
// images filled with known texels. Stands on host Settings and Paths, HardwareDevice and Image.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Device.h"
#include "host/core/Paths.h"
#include "host/core/Settings.h"
#include "host/gl/GlTypes.h"
#include "tests/support/TempDir.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Image.h"

namespace legacytest {

// The device class ("3": 480 x 320 at scale 1; "4": 480 x 320 at scale 2 with double-size art;
// "6": 512 x 384 on 1024 x 768; "7": 533 x 320 on 800 x 480) for one scope.
class DeviceClassScope {
 public:
  explicit DeviceClassScope(const char* deviceClass) {
    auto settings = std::make_shared<host::Settings>();
    settings->Set(host::Device::kClassKey, deviceClass);
    previous_ = host::Settings::SetCurrent(settings);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
  ~DeviceClassScope() {
    host::Settings::SetCurrent(previous_);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
  DeviceClassScope(const DeviceClassScope&) = delete;
  DeviceClassScope& operator=(const DeviceClassScope&) = delete;

 private:
  std::shared_ptr<host::Settings> previous_;
};

// Bundle and Documents folders inside a fresh temporary folder for one scope.
class FoldersScope {
 public:
  FoldersScope() {
    std::filesystem::create_directories(dir_ / "bundle");
    previous_ =
        host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str() + "/data", dir_.str() + "/bundle"));
  }
  ~FoldersScope() { host::Paths::SetCurrent(previous_); }
  FoldersScope(const FoldersScope&) = delete;
  FoldersScope& operator=(const FoldersScope&) = delete;

  std::string documents() { return host::Paths::Current().documents(); }
  std::string bundle() { return host::Paths::Current().bundle(); }

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previous_;
};

// RGBA8 texels of a w x h image whose four quadrants are red, green, blue and white (top-left,
// top-right, bottom-left, bottom-right; rows top first).
inline std::vector<uint8_t> QuadrantTexels(int w, int h) {
  std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &texels[(static_cast<size_t>(y) * w + x) * 4];
      const bool right = x >= w / 2;
      const bool bottom = y >= h / 2;
      p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
      p[1] = (right && !bottom) || (right && bottom) ? 255 : 0;
      p[2] = (!right && bottom) || (right && bottom) ? 255 : 0;
      p[3] = 255;
    }
  }
  return texels;
}

// An RGBA8 image made directly (no pack), one level, no mipmaps.
inline std::unique_ptr<VUZ::Legacy::Image> MakeImage(int w, int h, const std::vector<uint8_t>& texels = {}) {
  auto image = std::make_unique<VUZ::Legacy::Image>(0);
  std::vector<uint8_t> data =
      texels.empty() ? std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 255) : texels;
  image->Generate(w, h, GL_UNSIGNED_BYTE, GL_RGBA, 0, 0, data.data());
  return image;
}

}  // namespace legacytest
