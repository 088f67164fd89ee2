// Chat payloads (the bytes after the frame header) and ChatMessage, one received line as the chat
// page draws it. Type byte first; strings in the length-prefixed form:
//   0 SendChatMessage: 00 | string sender name | string text  (9 + name + text bytes)
//   1 JoinChatMessage: 01                                      (1 byte)
//   2 LeaveChatMessage: 02                                     (1 byte)
// The line height is measured through an injectable text-measuring hook (the program connects
// the UI's font metrics; tests use fixed advances). Stands on Serialization.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace TovanNet {

enum eChatPayloadType : uint8_t { CHAT_LINE = 0, CHAT_JOIN = 1, CHAT_LEAVE = 2 };

class SendChatMessage {
 public:
  SendChatMessage() = default;
  SendChatMessage(std::string senderName, std::string text)
      : senderName_(std::move(senderName)), text_(std::move(text)) {}

  size_t getSize() const { return 9 + senderName_.size() + text_.size(); }
  // Writes getSize() bytes into out and sets length to it.
  void serialize(uint8_t* out, size_t& length) const;
  // Skips the type byte, reads name and text. False (fields unchanged) when the payload is not a
  // chat line or a declared string length runs past the payload.
  bool deserialize(const uint8_t* bytes, size_t length);

  const std::string& senderName() const { return senderName_; }
  const std::string& text() const { return text_; }

 private:
  std::string senderName_;
  std::string text_;
};

class JoinChatMessage {
 public:
  size_t getSize() const { return 1; }
  void serialize(uint8_t* out, size_t& length) const {
    out[0] = CHAT_JOIN;
    length = 1;
  }
};

class LeaveChatMessage {
 public:
  size_t getSize() const { return 1; }
  void serialize(uint8_t* out, size_t& length) const {
    out[0] = CHAT_LEAVE;
    length = 1;
  }
};

// Measures the height in points of text drawn in font at pointSize, wrapped at word boundaries
// to maxWidth, at most maxHeight.
using TextMeasure = std::function<float(const std::string& text, const std::string& font, float pointSize,
                                        float maxWidth, float maxHeight)>;

// A measure with the same advance for every byte and a fixed line height, wrapping at blanks.
TextMeasure FixedAdvanceTextMeasure(float advance, float lineHeight);

struct ChatMessage {
  static constexpr float kWidth = 300.0f;
  static constexpr float kMaxHeight = 2009.0f;
  static constexpr float kPointSize = 12.0f;
  static constexpr const char* kFont = "Arial";
  // A received line keeps at most this much of its sender name and text: a row of the chat page
  // shows five lines of about fifty characters, and a typed line is at most 120 characters.
  static constexpr size_t kMaxNameBytes = 64;
  static constexpr size_t kMaxTextBytes = 512;

  std::string senderName;
  std::string text;
  uint32_t height = 0;

  // "<sender name>: <text>", as the chat page shows it.
  std::string displayText() const;
  // Measures displayText() with the installed measure and stores the height.
  void measure();

  // Installs the process-wide measure; an empty one restores the built-in fixed advances.
  static void SetTextMeasure(TextMeasure measure);
  // The first bytes of text, at most maxBytes, not cutting a UTF-8 sequence in two.
  static std::string Clipped(const std::string& text, size_t maxBytes);
};

}  // namespace TovanNet
