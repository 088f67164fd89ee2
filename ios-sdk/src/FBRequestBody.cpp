// FBRequestBody: part headers, record boundaries and the logger lines of each part.
#include "ios-sdk/src/FBRequestBody.h"

#include "ios-sdk/src/FBLogger.h"

namespace fbsdk {

// Builds a multipart body piece by piece in one byte buffer. Each value is written as headers,
// content and a record boundary, and that boundary also opens the next part. The first text
// written to an empty buffer brings the opening boundary with it.
std::string FBRequestBody::mimeContentType() {
  return std::string("multipart/form-data; boundary=") + kBoundary;
}

void FBRequestBody::appendUTF8(std::string_view text) {
  if (mutableData_.empty()) {
    const std::string opening = std::string("--") + kBoundary + "\r\n";
    mutableData_.insert(mutableData_.end(), opening.begin(), opening.end());
  }
  mutableData_.insert(mutableData_.end(), text.begin(), text.end());
}

void FBRequestBody::appendRecordBoundary() {
  appendUTF8(std::string("\r\n--") + kBoundary + "\r\n");
}

void FBRequestBody::appendWithKey(const std::string& key, const std::string& formValue, FBLogger* logger) {
  appendUTF8("Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n");
  appendUTF8(formValue);
  appendRecordBoundary();
  if (logger) logger->appendString("\n    " + key + ":\t" + formValue);
}

void FBRequestBody::appendFile(const std::string& key, const char* contentType, const host::Bytes& bytes) {
  appendUTF8("Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + key + "\"\r\n");
  appendUTF8(std::string("Content-Type: ") + contentType + "\r\n\r\n");
  // The bytes are inserted directly, without appendUTF8; the headers just written have already put
  // the opening boundary in place.
  mutableData_.insert(mutableData_.end(), bytes.begin(), bytes.end());
  appendRecordBoundary();
}

void FBRequestBody::appendWithKey(const std::string& key, const host::ui::Image& imageValue,
                                  FBLogger* logger) {
  // The image is encoded once, so the logged size is that of the PNG in the body. Sizes are cut to
  // whole kilobytes: 1500 bytes are shown as 1 kB.
  const host::Bytes png = imageValue.EncodePng();
  appendFile(key, "image/png", png);
  if (logger)
    logger->appendString("\n    " + key + ":\t<Image - " + std::to_string(png.size() / 1024) + " kB>");
}

void FBRequestBody::appendWithKey(const std::string& key, const host::Bytes& dataValue, FBLogger* logger) {
  appendFile(key, "content/unknown", dataValue);
  if (logger)
    logger->appendString("\n    " + key + ":\t<Data - " + std::to_string(dataValue.size() / 1024) + " kB>");
}

}  // namespace fbsdk
