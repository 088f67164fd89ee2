// TextManager: the user-visible texts of the current language, addressed by numeric text id and
// held as glyph strings (TFormatFont) ready for the bitmap fonts. Texts come from the bundle file
// "texts" by language and by pack; the bundle file "I" lists the languages. The Desktop owns the one
// instance and registers it (setInstance); fonts and the game reach it through getInstance. Stands on
// Stream for the bundle files and on Font for converting names and texts.
#pragma once

#include <cstdint>

#include "host/core/StoreFile.h"
#include "vuz/formats/TextFormat.h"
#include "vuz/types/String.h"

class Stream;

namespace VUZ::Legacy {

class TFormatFont;

class TextManager {
 public:
  static constexpr const char* kLanguageIndexFile = VUZ::Formats::Text::kLanguageIndexFile;
  static constexpr const char* kTextPackFile = VUZ::Formats::Text::kTextPackFile;

  TextManager();
  ~TextManager();
  TextManager(const TextManager&) = delete;
  TextManager& operator=(const TextManager&) = delete;

  static void setInstance(TextManager* manager) { _instance = manager; }
  static TextManager* getInstance() { return _instance; }

  // Room for textCount texts (all missing) in packCount packs (none loaded); language 0, no
  // languages, no special words. Anything held before is released.
  void Initialize(int textCount, int packCount);

  // Reads the language index "I" from the bundle. A missing, short or corrupt file gives no
  // languages (logged). Returns the number of languages.
  int LoadLanguageIndex();
  // The same from a stream (read from its start).
  int LoadLanguageIndex(Stream& stream);

  // Sets the current language, clears special words as asked and reloads every loaded pack in it
  // (no more of them once the program is ending, host/core/Ending.h).
  void SetTextLanguage(int language, int n, int m);
  // Loads a pack in the current language from the bundle file "texts" unless it is loaded in it
  // already. A pack whose data is missing, short or corrupt ends up not loaded (logged). True when
  // the pack is loaded in the current language afterwards.
  bool TextPackLoad(int pack);
  // The same from a stream holding the text file.
  bool TextPackLoad(int pack, Stream& stream);
  // Deletes the pack's texts and marks it not loaded.
  void TextPackUnload(int pack);

  // A new copy of the text (the caller deletes it); an empty text when it is missing.
  TFormatFont* GetString(int id);
  // The text as a String (line breaks become '\n'); empty when it is missing.
  VUZ::Types::String GetVUZString(int id);
  // The text as a new zero-terminated string (delete[]); empty when it is missing.
  char* ConvertTextToString(int id);
  // The stored text itself (owned by the manager, valid until its pack is unloaded or
  // reloaded), or null when it is missing.
  const TFormatFont* GetText(int id) const;

  int GetSpecialWordId(int id) const;
  void ClearSpecialWords(int n, int m);

  int GetTextCount() const { return m_nTextCount; }
  int GetPackCount() const { return m_nPackCount; }
  int GetCurrentLanguage() const { return m_nCurrentLanguage; }
  // The language a pack is loaded in, -1 when it is not loaded (or outside the table).
  int GetPackLanguage(int pack) const;
  int GetPackFirstId(int pack) const;
  int GetPackTextCount(int pack) const;
  int GetLanguageCount() const { return m_nLanguageCount; }
  // Name (converted through the character list; null when that failed) and number of a language.
  const TFormatFont* GetLanguageName(int language) const;
  int GetLanguageNumber(int language) const;
  bool IsLoaded() const { return m_bLoaded; }
  // How the open of the file the last LoadLanguageIndex or TextPackLoad read ended, by the stores'
  // one rule (host::OutcomeOf): kRead when it opened (whatever its bytes then held), kMissing when
  // there is no such file (or none was read yet), kDamaged when the path holds no file (a folder, a
  // FIFO), kCannotReadNow when it could not be opened now (no permission, no descriptor left).
  host::ReadOutcome GetFileOutcome() const { return m_nFileOutcome; }

 private:
  void releaseLanguages();
  void releaseTexts();

  static TextManager* _instance;

  int32_t m_nTextCount = 0;
  int32_t m_nPackCount = 0;
  // Special words: nothing in the engine fills these tables; they are only searched and cleared.
  TFormatFont** m_ppSpecialWords = nullptr;
  int16_t* m_pSpecialWordIds = nullptr;
  TFormatFont** m_ppSpecialWords2 = nullptr;
  int32_t m_nSpecialWordCount = 0;
  int32_t m_nSpecialWordCapacity = 0;
  TFormatFont** m_ppTexts = nullptr;
  int8_t m_nCurrentLanguage = 0;
  // 3 x pack count: loaded language per pack (-1 = not loaded), first text id, text count.
  int16_t* m_pPackTable = nullptr;
  uint8_t m_nLanguageCount = 0;
  TFormatFont** m_ppLanguageNames = nullptr;
  int32_t m_nLanguageNameCapacity = 0;
  int32_t* m_pLanguageNumbers = nullptr;
  bool m_bLoaded = false;
  host::ReadOutcome m_nFileOutcome = host::ReadOutcome::kMissing;
};

}  // namespace VUZ::Legacy
