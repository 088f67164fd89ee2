// Languages: which languages of the bundle the language page of the main menu offers. The bundle's
// text file holds a block for every language of its index, but a language whose texts are not
// written yet holds the first language's texts word for word (the bundle tool fills the gaps so),
// and choosing it would change nothing on screen. Called by the loading screen once the texts are
// loaded; stands on the engine's text manager, which reads the bundle's language index and texts.
#pragma once

#include <vector>

#include "game/gameplay/GameApp.h"

namespace shell {

// The language page lists the names of the first languages of the index, texts 272 onwards.
inline constexpr int kFirstLanguageText = 272;
inline constexpr int kMenuLanguages = GameApp::LANGUAGES;

// The languages (positions in the bundle's language index, below `limit`) whose texts the bundle
// holds, in order: the first language always, and every other whose packs of texts `textCount`
// texts in `packCount` packs all load and differ from the first language's in at least one text.
std::vector<int> LanguagesWithTexts(int textCount, int packCount, int limit);

}  // namespace shell
