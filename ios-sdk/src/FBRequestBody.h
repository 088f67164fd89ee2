// FBRequestBody: the multipart/form-data body of every Graph and REST request: form values,
// PNG images and raw bytes, each one part, with the client's fixed boundary. The body opens
// with "--boundary\r\n", every part ends with "\r\n--boundary\r\n", and no closing delimiter is
// written. Each append also writes a short line to a logger. Used by FBRequestConnection.
// Stands on FBLogger and host::ui::Image (PNG encoding).
#pragma once

#include <string>
#include <string_view>

#include "host/core/Value.h"
#include "host/ui/Image.h"

namespace fbsdk {

class FBLogger;

class FBRequestBody {
 public:
  static constexpr const char* kBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
  // "multipart/form-data; boundary=<boundary>".
  static std::string mimeContentType();

  void appendUTF8(std::string_view text);
  void appendRecordBoundary();
  void appendWithKey(const std::string& key, const std::string& formValue, FBLogger* logger);
  void appendWithKey(const std::string& key, const host::ui::Image& imageValue, FBLogger* logger);
  void appendWithKey(const std::string& key, const host::Bytes& dataValue, FBLogger* logger);
  const host::Bytes& data() const { return mutableData_; }

 private:
  void appendFile(const std::string& key, const char* contentType, const host::Bytes& bytes);
  host::Bytes mutableData_;
};

}  // namespace fbsdk
