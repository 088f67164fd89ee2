#include "game/shell/AchievementTitles.h"

#include "game/gameplay/Achievements.h"
#include "game/shell/ShellCommon.h"

namespace shell {

namespace {

// The texts are single bytes of Latin-1 (the fonts draw no more); the system's views take UTF-8.
std::string Utf8OfLatin1(const char* text) {
  std::string out;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string AchievementTitle(const std::string& identifier) {
  // An achievement's title is the text of its number, as the banner draws it.
  for (int n = 0; n < Achievements::ACHIEVEMENTS; ++n) {
    if (identifier == Achievements::kAchievementIds[n]) return Utf8OfLatin1(Text(n).toCharArray());
  }
  return {};
}

}  // namespace shell
