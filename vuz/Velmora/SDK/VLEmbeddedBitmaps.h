// The ad client's own images and its host check. The four bitmaps (badge, badge for scale-2
// screens, close button and its highlighted state) are records of width, height and byte
// count (32-bit little-endian) followed by premultiplied RGBA rows; they are drawn by code while
// the program is compiled and sit in its read-only data. convertByteDataToUIImage turns a record
// into an image.
// VLNetworkUtil resolves the API and media hosts once in the background and logs the result.
// Stands on host/ui's Bitmap and the C library's resolver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/ui/Bitmap.h"

// The records (29 x 35, 29 x 35, 29 x 29, 29 x 29 pixels).
std::span<const uint8_t> badge_image();
std::span<const uint8_t> badge_2x_image();
std::span<const uint8_t> close_image();
std::span<const uint8_t> close_active_image();

// An image of scale 1 from a record of `size` bytes; null when the record is short or its
// byte count does not match its width and height.
std::shared_ptr<host::ui::Bitmap> convertByteDataToUIImage(const uint8_t* record, size_t size);
inline std::shared_ptr<host::ui::Bitmap> convertByteDataToUIImage(std::span<const uint8_t> record) {
  return convertByteDataToUIImage(record.data(), record.size());
}

class VLNetworkUtil {
 public:
  static VLNetworkUtil& sharedInstance();
  // Resolves the host of the URL on a new background thread and logs "Resolved <host> ->
  // <address>" per IPv4 address, or "Could not resolve <host>". Returns at once.
  void checkDNSResolutionForURLPath(const std::string& url);
  // The same, on the calling thread (what the background thread runs).
  static void CheckNow(const std::string& url);
};
