// Fuzz target for "fcrc.txt", the theme server's list of pack files (name, size, CRC-32 and
// address, tab-separated, a line each): any bytes are looked up for the names the download
// screen asks for. A found address begins with "http" and holds no line break, a CRC field
// holds no tab, and an address the screen accepts is http(s) on the configured host.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/Downloading.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Settings.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const std::string good =
      "1_bg.bin\t1024\t3735928559\thttps://127.0.0.1:8443/sv/1_bg.bin\n"
      "11_bg.bin\t5\t1\thttps://127.0.0.1:8443/sv/11_bg.bin\r\n"
      "1_slide.bin\t12\t42\n";
  const std::string odd =
      "1_effects.bin\t\t\thttp\n\t\t\n1_iphone_textures.bin\t99999999999999999999\t0\thttps://a@b/";
  return {std::vector<uint8_t>(good.begin(), good.end()),
          std::vector<uint8_t>(odd.begin(), odd.end()),
          {},
          {'\t'}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    auto settings = std::make_shared<host::Settings>();
    settings->Set(WebLoadSettings::kHostSetting, "127.0.0.1:8443");
    host::Settings::SetCurrent(settings);
    return true;
  }();
  (void)configured;
  const std::string list(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"1_bg.bin", "1_effects.bin", "1_iphone_textures.bin", "1_slide.bin", "bg.bin"}) {
    (void)Downloading::SizeIn(list.c_str(), name);
    const std::string crc = Downloading::CrcIn(list.c_str(), name);
    if (crc.find('\t') != std::string::npos || crc.find('\n') != std::string::npos) std::abort();
    const std::string url = Downloading::UrlIn(list.c_str(), name);
    if (!url.empty() && url.rfind("http", 0) != 0) std::abort();
    if (url.find('\n') != std::string::npos) std::abort();
    std::string lower = url;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (Downloading::AcceptablePackUrl(url) && lower.rfind("https://127.0.0.1:8443", 0) != 0) std::abort();
  }
  return 0;
}
