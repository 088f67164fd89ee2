/*
 * Encodes and decodes chat lines and works out how tall a received line is when drawn. The height
 * comes from one process-wide measuring function: SetTextMeasure replaces it and
 * ChatMessage::measure copies it, both under the same mutex. Until another is installed, a
 * fixed-advance word wrap does the measuring.
 */
#include "net/ChatPayloads.h"

#include <cmath>
#include <mutex>

#include "net/Serialization.h"

namespace TovanNet {

void SendChatMessage::serialize(uint8_t* out, size_t& length) const {
  size_t n = 0;
  out[n++] = CHAT_LINE;
  n += Serialization::serialize_string(senderName_, out + n);
  n += Serialization::serialize_string(text_, out + n);
  length = n;
}

bool SendChatMessage::deserialize(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < 1 || bytes[0] != CHAT_LINE) return false;
  std::string name, text;
  // A result of 0 means failure, since even an empty string takes up its length prefix. Both
  // strings are read into locals, so a bad second one cannot leave a half-updated line.
  size_t used = Serialization::deserialize_string_bounded(name, bytes + 1, length - 1);
  if (used == 0) return false;
  size_t more = Serialization::deserialize_string_bounded(text, bytes + 1 + used, length - 1 - used);
  if (more == 0) return false;
  senderName_ = std::move(name);
  text_ = std::move(text);
  return true;
}

TextMeasure FixedAdvanceTextMeasure(float advance, float lineHeight) {
  return [advance, lineHeight](const std::string& text, const std::string&, float, float maxWidth,
                               float maxHeight) {
    if (text.empty()) return 0.0f;
    // With an advance of 6 and a width of 300 a line holds 50 bytes. The minimum of 1 set below
    // keeps the word-breaking loop from running forever.
    size_t perLine = advance > 0 ? static_cast<size_t>(std::floor(maxWidth / advance)) : text.size();
    if (perLine == 0) perLine = 1;
    // Greedy word wrap: words move to the next line when they do not fit; longer words break.
    int lines = 1;
    size_t column = 0;
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == '\n') {
        ++lines;
        column = 0;
        ++i;
        continue;
      }
      size_t wordEnd = i;
      while (wordEnd < text.size() && text[wordEnd] != ' ' && text[wordEnd] != '\n') ++wordEnd;
      size_t word = wordEnd - i;
      if (word == 0) {  // a blank
        if (column < perLine) ++column;
        ++i;
        continue;
      }
      if (column > 0 && column + word > perLine) {
        ++lines;
        column = 0;
      }
      // The column is 0 whenever this loop runs, because a word longer than a line was wrapped
      // just above. At 50 per line, 120 bytes leave 70, then 20, adding two lines.
      while (word > perLine) {
        word -= perLine - column;
        ++lines;
        column = 0;
      }
      column += word;
      i = wordEnd;
    }
    float height = static_cast<float>(lines) * lineHeight;
    return height > maxHeight ? maxHeight : height;
  };
}

namespace {

std::mutex gMeasureMutex;
TextMeasure& InstalledMeasure() {
  static TextMeasure measure = FixedAdvanceTextMeasure(6.0f, 15.0f);
  return measure;
}

}  // namespace

void ChatMessage::SetTextMeasure(TextMeasure measure) {
  std::lock_guard<std::mutex> lock(gMeasureMutex);
  InstalledMeasure() = measure ? std::move(measure) : FixedAdvanceTextMeasure(6.0f, 15.0f);
}

std::string ChatMessage::Clipped(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // For the bytes 61 C3 A9 and a limit of 2, end moves back from A9 to C3, and only 61 is kept.
  size_t end = maxBytes;
  // Back off continuation bytes (10xxxxxx) to the start of the sequence that does not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string ChatMessage::displayText() const {
  return senderName + ": " + text;
}

void ChatMessage::measure() {
  // The measure runs on a copy after the lock is released, so it may itself call SetTextMeasure
  // without deadlocking.
  TextMeasure measureFn;
  {
    std::lock_guard<std::mutex> lock(gMeasureMutex);
    measureFn = InstalledMeasure();
  }
  float h = measureFn(displayText(), kFont, kPointSize, kWidth, kMaxHeight);
  height = h > 0 ? static_cast<uint32_t>(h) : 0;
}

}  // namespace TovanNet
