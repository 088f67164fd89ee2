// TextManager: reading the language index and the text packs, language choice, and access to the
// texts by id.
#include "vuz/legacy/TextManager.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "vuz/legacy/Font.h"
#include "vuz/types/Stream.h"

namespace VUZ::Legacy {

namespace {

// Names this class as the source of its lines in the log.
constexpr const char* kTag = "TextManager";

// A whole file read into memory, from the stream's start; how its open ended in `outcome`.
struct FileBytes {
  explicit FileBytes(Stream& stream) {
    // Cleared so that an errno left by some earlier call is not taken for the reason this open
    // failed.
    errno = 0;
    if (!stream.Open(Stream::OM_READ)) {
      // An empty full path counts as a missing file, whatever errno says. A failure that set no
      // errno falls back to EIO, so the outcome always has an error to be derived from.
      const int error = stream.FullPath().empty() ? ENOENT : errno != 0 ? errno : EIO;
      outcome = host::OutcomeOf(host::MakePosixError(error, "cannot open " + stream.FullPath()));
      return;
    }
    opened = true;
    outcome = host::ReadOutcome::kRead;
    data = reinterpret_cast<uint8_t*>(stream.ContentsOfFile(&size));
    stream.Close();
  }
  // The struct owns the buffer, so texts and names must be copied or converted out of it before it
  // goes out of scope. A copy of the struct would free the buffer twice, hence the deleted copy
  // operations.
  ~FileBytes() { delete[] data; }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // The 16-bit big-endian value at offset, when the two bytes lie inside the file.
  bool U16(int64_t offset, int* out) const {
    // Offsets are 64-bit and may come from file data, so negative ones are refused here. With size
    // 10, offset 8 is the last that passes.
    if (offset < 0 || offset + 2 > size) return false;
    *out = (data[offset] << 8) | data[offset + 1];
    return true;
  }
  // Same bytes read as signed: 0xFFFE gives -2, where U16 gives 65534. On failure the output keeps
  // its old value.
  bool I16(int64_t offset, int* out) const {
    int v = 0;
    if (!U16(offset, &v)) return false;
    *out = static_cast<int16_t>(v);
    return true;
  }

  bool opened = false;
  host::ReadOutcome outcome = host::ReadOutcome::kMissing;
  uint8_t* data = nullptr;
  int size = 0;
};

}  // namespace

TextManager* TextManager::_instance = nullptr;

TextManager::TextManager() = default;

TextManager::~TextManager() {
  releaseTexts();
  releaseLanguages();
  // Only the registered manager clears the pointer; destroying another one leaves the registration
  // alone.
  if (_instance == this) _instance = nullptr;
}

void TextManager::releaseTexts() {
  // Unloading needs the pack table, the text table and both counts, so it runs before any of them
  // is released. Before the first Initialize the pack count is 0 and the loop does nothing.
  for (int pack = 0; pack < m_nPackCount; ++pack) TextPackUnload(pack);
  SAFE_DEL_ARRAY(m_ppTexts, m_nTextCount);
  SAFE_DEL_ARR(m_pPackTable);
  m_nTextCount = 0;
  m_nPackCount = 0;
}

void TextManager::releaseLanguages() {
  // Goes by the capacity, not the language count, since the array may have more slots than
  // languages; the spare ones are null.
  SAFE_DEL_ARRAY(m_ppLanguageNames, m_nLanguageNameCapacity);
  SAFE_DEL_ARR(m_pLanguageNumbers);
  m_nLanguageNameCapacity = 0;
  m_nLanguageCount = 0;
}

void TextManager::Initialize(int textCount, int packCount) {
  // Must come before the new counts are stored, because the release walks the old tables by the
  // old counts.
  releaseTexts();
  releaseLanguages();
  m_nTextCount = std::max(textCount, 0);
  m_nPackCount = std::max(packCount, 0);
  // The extra element keeps the array non-empty for a count of 0, and the parentheses null every
  // slot, which is how a missing text is marked.
  m_ppTexts = new TFormatFont*[static_cast<size_t>(m_nTextCount) + 1]();
  m_pPackTable = new int16_t[3 * static_cast<size_t>(m_nPackCount) + 1]();
  // Only the first third, the loaded languages, needs -1; 0 there would mean loaded in language 0.
  for (int pack = 0; pack < m_nPackCount; ++pack) m_pPackTable[pack] = -1;
  m_nCurrentLanguage = 0;
  m_nSpecialWordCount = 0;
  m_bLoaded = false;
}

int TextManager::LoadLanguageIndex() {
  Stream stream(Stream::FT_BUNDLE, kLanguageIndexFile);
  return LoadLanguageIndex(stream);
}

// The language index (vuz/formats/TextFormat.h).
int TextManager::LoadLanguageIndex(Stream& stream) {
  releaseLanguages();
  FileBytes file(stream);
  // Noted before the contents are checked, so a file that opens but proves corrupt still reports
  // kRead while the count returned is 0.
  m_nFileOutcome = file.outcome;
  if (!file.opened || file.size < 2) {
    host::Log::Warningf(kTag, "language index is missing or too short");
    return 0;
  }
  int count = file.data[0];
  // The second byte holds the highest slot, not the number of slots: bytes 3 and 4 mean three
  // languages in a table of five.
  int tableSize = file.data[1] + 1;
  if (count > tableSize) {
    host::Log::Warningf(kTag, "language index lists %d languages but has room for %d names", count,
                        tableSize);
    return 0;
  }
  // Names and numbers are built in locals and handed to the members only once every record has
  // been read, so a cut-short file leaves the manager with no languages.
  TFormatFont** names = new TFormatFont*[tableSize]();
  int32_t* numbers = new int32_t[static_cast<size_t>(count) + 1]();
  int64_t pos = 2;
  for (int i = 0; i < count; ++i) {
    int length = 0;
    // A record is one number byte, a 16-bit length and the name. At position 2 with length 5 the
    // name takes bytes 5 to 9 and the next record starts at 10.
    if (pos + 1 > file.size || !file.U16(pos + 1, &length) || pos + 3 + length > file.size) {
      host::Log::Warningf(kTag, "language index is cut short in record %d", i);
      SAFE_DEL_ARRAY(names, tableSize);
      delete[] numbers;
      return 0;
    }
    numbers[i] = file.data[pos];
    names[i] = Font::ConvertToFontFormat(reinterpret_cast<const char*>(file.data + pos + 3), length);
    pos += 3 + length;
  }
  m_ppLanguageNames = names;
  m_nLanguageNameCapacity = tableSize;
  m_pLanguageNumbers = numbers;
  m_nLanguageCount = static_cast<uint8_t>(count);
  return count;
}

void TextManager::SetTextLanguage(int language, int n, int m) {
  // Stored in 8 bits, so usable languages run from 0 to 127. A negative one makes every loaded
  // pack fail to load and end up unloaded.
  m_nCurrentLanguage = static_cast<int8_t>(language);
  if (m > 0) {
    m_nSpecialWordCount = 0;
    if (m_pSpecialWordIds != nullptr) {
      for (int i = 0; i < std::min(n, m_nSpecialWordCapacity); ++i) m_pSpecialWordIds[i] = -1;
    }
  }
  // Each pack is a read of the file: once the program is ending, no more.
  for (int pack = 0; pack < m_nPackCount && !host::LookForEnding(); ++pack) {
    // Packs that are not loaded stay so. A pack whose reload fails is marked -1 and is passed over
    // by later language changes until TextPackLoad is called for it. Packs not reached because the
    // program is ending keep their old language.
    if (m_pPackTable[pack] != -1) TextPackLoad(pack);
  }
  ClearSpecialWords(n, m);
}

bool TextManager::TextPackLoad(int pack) {
  if (pack < 0 || pack >= m_nPackCount) return false;
  // Checked here as well to avoid building a stream for nothing. The sign test matters because -1
  // in the table means not loaded and would otherwise match a current language of -1.
  if (m_nCurrentLanguage >= 0 && m_pPackTable[pack] == m_nCurrentLanguage) return true;
  Stream stream(Stream::FT_BUNDLE, kTextPackFile);
  return TextPackLoad(pack, stream);
}

// The text pack (vuz/formats/TextFormat.h).
bool TextManager::TextPackLoad(int pack, Stream& stream) {
  if (pack < 0 || pack >= m_nPackCount) return false;
  int language = m_nCurrentLanguage;
  if (language >= 0 && m_pPackTable[pack] == language) return true;

  // Every failure past this point also drops the texts the pack held in its former language, so a
  // pack never stays loaded in a language other than the one just asked for.
  auto fail = [&](const char* why) {
    host::Log::Warningf(kTag, "text pack %d of language %d not loaded: %s", pack, language, why);
    TextPackUnload(pack);
    return false;
  };
  if (language < 0) return fail("no such language");
  FileBytes file(stream);
  m_nFileOutcome = file.outcome;
  if (!file.opened) return fail("the text file cannot be opened");
  int r1 = 0;
  int64_t at = 2LL * language;
  if (!file.U16(at, &r1)) return fail("no such language");
  // Offsets count from the byte after their own entry. For language 1 the entry is at 2; if it
  // holds 10, the block starts at 14. Pack 2 then has its entry at 18; if that holds 20, the
  // record starts at 40, with the first id at 40, the count at 42 and the texts from 44.
  int64_t block = at + 2 + r1;
  int r2 = 0;
  at = block + 2LL * pack;
  if (!file.I16(at, &r2)) return fail("no such pack");
  int64_t record = at + 2 + r2;
  int first = 0;
  int count = 0;
  if (!file.I16(record, &first) || !file.I16(record + 2, &count)) return fail("the pack record is cut short");
  // Both values are at most 32767, so the sum cannot overflow an int. This check is what lets the
  // store loop below index the text table without testing each id.
  if (first < 0 || count < 0 || first + count > m_nTextCount)
    return fail("its text ids lie outside the table");

  // New texts are gathered here first, so the table is not touched until the whole record has
  // proved readable.
  std::vector<TFormatFont*> texts;
  texts.reserve(static_cast<size_t>(count));
  int64_t pos = record + 4;
  for (int i = 0; i < count; ++i) {
    int length = 0;
    if (!file.I16(pos, &length) || length < 0 || pos + 2 + length > file.size) {
      for (TFormatFont* t : texts) delete t;
      return fail("a text is cut short");
    }
    TFormatFont* text = new TFormatFont(length);
    // The bytes are copied as they are, without the conversion that language names go through.
    std::copy(file.data + pos + 2, file.data + pos + 2 + length, text->GetVertexBuffer());
    texts.push_back(text);
    pos += 2 + length;
  }

  // The pack's texts of another language go first, whatever their ids were.
  TextPackUnload(pack);
  for (int i = 0; i < count; ++i) {
    // The slot can still hold a text when another pack's id range overlaps this one.
    SAFE_DEL(m_ppTexts[first + i]);
    m_ppTexts[first + i] = texts[static_cast<size_t>(i)];
  }
  // The three rows are written together, only after the texts are in place; TextPackUnload relies
  // on them to find what to delete.
  m_pPackTable[pack] = static_cast<int16_t>(language);
  m_pPackTable[m_nPackCount + pack] = static_cast<int16_t>(first);
  m_pPackTable[2 * m_nPackCount + pack] = static_cast<int16_t>(count);
  m_bLoaded = true;
  return true;
}

void TextManager::TextPackUnload(int pack) {
  if (pack < 0 || pack >= m_nPackCount || m_pPackTable[pack] == -1) return;
  int first = m_pPackTable[m_nPackCount + pack];
  int count = m_pPackTable[2 * m_nPackCount + pack];
  for (int id = first; id < first + count && id < m_nTextCount; ++id) {
    int special = GetSpecialWordId(id);
    if (special > 0 && m_ppSpecialWords != nullptr) SAFE_DEL(m_ppSpecialWords[special]);
    SAFE_DEL(m_ppTexts[id]);
  }
  // Only the language is reset. The first id and count keep stale values, so they mean something
  // only while this entry is not -1.
  m_pPackTable[pack] = -1;
}

const TFormatFont* TextManager::GetText(int id) const {
  if (m_ppTexts == nullptr || id < 0 || id >= m_nTextCount) return nullptr;
  return m_ppTexts[id];
}

TFormatFont* TextManager::GetString(int id) {
  return new TFormatFont(GetText(id));
}

VUZ::Types::String TextManager::GetVUZString(int id) {
  char* text = Font::ConvertFromFontFormat(GetText(id));
  VUZ::Types::String out(text);
  delete[] text;
  return out;
}

char* TextManager::ConvertTextToString(int id) {
  return Font::ConvertFromFontFormat(GetText(id));
}

// Returns the position of the id in the special word table, not a text id; the first match wins.
int TextManager::GetSpecialWordId(int id) const {
  if (m_pSpecialWordIds == nullptr) return -1;
  int count = std::min(m_nSpecialWordCount, m_nSpecialWordCapacity);
  for (int i = 0; i < count; ++i) {
    if (m_pSpecialWordIds[i] == id) return i;
  }
  return -1;
}

void TextManager::ClearSpecialWords(int n, int m) {
  if (m_ppSpecialWords != nullptr) {
    // The two limits are separate: n covers the first table and m the second, each capped at the
    // shared capacity. The word ids and the word count are left as they are.
    for (int i = 0; i < std::min(n, m_nSpecialWordCapacity); ++i) SAFE_DEL(m_ppSpecialWords[i]);
  }
  if (m_ppSpecialWords2 != nullptr) {
    for (int i = 0; i < std::min(m, m_nSpecialWordCapacity); ++i) SAFE_DEL(m_ppSpecialWords2[i]);
  }
}

int TextManager::GetPackLanguage(int pack) const {
  return pack >= 0 && pack < m_nPackCount ? m_pPackTable[pack] : -1;
}

int TextManager::GetPackFirstId(int pack) const {
  // Asking for the language first covers both an index outside the table and the stale values of
  // an unloaded pack.
  return GetPackLanguage(pack) != -1 ? m_pPackTable[m_nPackCount + pack] : -1;
}

int TextManager::GetPackTextCount(int pack) const {
  return GetPackLanguage(pack) != -1 ? m_pPackTable[2 * m_nPackCount + pack] : 0;
}

const TFormatFont* TextManager::GetLanguageName(int language) const {
  // The bound is the language count, not the larger name capacity, so spare slots cannot be
  // reached.
  return language >= 0 && language < m_nLanguageCount ? m_ppLanguageNames[language] : nullptr;
}

int TextManager::GetLanguageNumber(int language) const {
  return language >= 0 && language < m_nLanguageCount ? m_pLanguageNumbers[language] : -1;
}

}  // namespace VUZ::Legacy
