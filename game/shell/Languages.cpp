#include "game/shell/Languages.h"

#include <algorithm>

#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/TextManager.h"

namespace shell {
namespace {

constexpr const char* kTag = "Languages";

// Loads every pack of `language` into `texts`; false when one does not load, or when the program
// is ending: each pack is a read of the text file, and once the program is ending, no more.
bool LoadAll(VUZ::Legacy::TextManager& texts, int language, int packCount) {
  texts.SetTextLanguage(language, 0, 0);
  for (int pack = 0; pack < packCount; ++pack) {
    if (host::LookForEnding() || !texts.TextPackLoad(pack)) return false;
  }
  return true;
}

bool SameTexts(const VUZ::Legacy::TextManager& a, const VUZ::Legacy::TextManager& b, int textCount) {
  for (int id = 0; id < textCount; ++id) {
    const VUZ::Legacy::TFormatFont* x = a.GetText(id);
    const VUZ::Legacy::TFormatFont* y = b.GetText(id);
    if ((x == nullptr) != (y == nullptr)) return false;
    if (x != nullptr && !x->SameGlyphs(y)) return false;
  }
  return true;
}

}  // namespace

std::vector<int> LanguagesWithTexts(int textCount, int packCount, int limit) {
  std::vector<int> held = {0};
  // Readers of their own, so the texts on screen stay as they are.
  VUZ::Legacy::TextManager first;
  VUZ::Legacy::TextManager other;
  first.Initialize(textCount, packCount);
  other.Initialize(textCount, packCount);
  const int listed = first.LoadLanguageIndex();
  const int count = std::min(listed, limit);
  if (count > 1 && LoadAll(first, 0, packCount)) {
    // A language's step reads only through LoadAll, which reads nothing once the program is ending.
    for (int language = 1; language < count; ++language) {
      if (LoadAll(other, language, packCount) && !SameTexts(first, other, textCount))
        held.push_back(language);
    }
  }
  host::Log::Infof(kTag, "languages with texts to offer: %d (the bundle lists %d)",
                   static_cast<int>(held.size()), listed);
  return held;
}

}  // namespace shell
