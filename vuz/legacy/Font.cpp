// Font: reading the character list and font files, conversion to glyph strings, measuring, line
// breaking with its one-slot cache, and drawing through the 2D context.
#include "vuz/legacy/Font.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/core/Log.h"
#include "vuz/formats/FontFormat.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/types/Stream.h"

namespace VUZ::Legacy {

namespace {

constexpr const char* kTag = "Font";

// Glyph number of each 8-bit character (its first place in the character list), -1 when the
// character is not in the list or sits at 254 or beyond, where glyph numbers have other meanings.
int16_t s_glyphOfChar[256];
// Until the first reset the table is zero-filled, and every character would look like glyph 0.
// GlyphOfChar checks this flag so that it answers -1 instead.
bool s_glyphOfCharReady = false;

void ResetGlyphMap() {
  for (int16_t& g : s_glyphOfChar) g = -1;
  s_glyphOfCharReady = true;
}

// The cast matters where char is signed: byte 0xE9 would otherwise index the table at -23.
int GlyphOfChar(char c) {
  if (!s_glyphOfCharReady) return -1;
  return s_glyphOfChar[static_cast<uint8_t>(c)];
}

// Saturates instead of wrapping, so 40000 becomes 32767. PrecalcTextSize passes its arguments
// through the same clamp before comparing them with stored entries, so oversized widths still
// compare equal.
int16_t Clamp16(int v) {
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// High byte first: bytes 1 and 2 give 258. The caller must have checked that both bytes are inside
// the buffer.
int ReadU16BE(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}

int8_t ReadI8(const uint8_t* p) {
  return static_cast<int8_t>(p[0]);
}

// Entries of a line table: 4 header entries and 2 per line, all within int16.
constexpr int kLineTableHeader = 4;
// Entry 0 of a line table holds the entry count as an int16, which sets this limit. It leaves room
// for 16381 lines, since 4 + 2 * 16381 is 32766.
constexpr int kMaxLineTableEntries = 32767;

// Reads a whole bundle file; null (with *size 0) when it does not open, and how the open ended in
// *outcome (kRead when it opened).
uint8_t* ReadBundleFile(const char* name, int* size, host::ReadOutcome* outcome) {
  *size = 0;
  *outcome = host::ReadOutcome::kMissing;
  if (name == nullptr) return nullptr;
  Stream stream(Stream::FT_BUNDLE, name);
  // Cleared first so that a value left by an earlier call is not taken for the reason this open
  // failed.
  errno = 0;
  if (!stream.Open(Stream::OM_READ)) {
    // An empty path is reported as a missing file. Otherwise errno decides, with EIO when the
    // failed open left it at 0.
    const int error = stream.FullPath().empty() ? ENOENT : errno != 0 ? errno : EIO;
    *outcome = host::OutcomeOf(host::MakePosixError(error, "cannot open " + stream.FullPath()));
    return nullptr;
  }
  *outcome = host::ReadOutcome::kRead;
  int length = 0;
  char* data = stream.ContentsOfFile(&length);
  stream.Close();
  *size = length;
  // The buffer passes to the caller; Init and Load both free it with delete[].
  return reinterpret_cast<uint8_t*>(data);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFormatFont

TFormatFont::TFormatFont(int n) {
  if (n < 0) n = 0;
  // One zeroed byte more than asked for, so an empty string still has a valid buffer.
  m_pGlyphs = new uint8_t[static_cast<size_t>(n) + 1]();
  m_nLength = n;
  m_nCapacity = n;
}

// The copy's capacity is the other string's length, not its capacity, so the copy cannot grow
// later. Null gives an empty string.
TFormatFont::TFormatFont(const TFormatFont* other) : TFormatFont(other != nullptr ? other->m_nLength : 0) {
  if (other != nullptr && m_nLength > 0)
    std::memcpy(m_pGlyphs, other->m_pGlyphs, static_cast<size_t>(m_nLength));
}

TFormatFont::~TFormatFont() {
  SAFE_DEL_ARR(m_pGlyphs);
}

// The bound is the current length, not the capacity: after SetLength(0) nothing can be written
// here. Code that fills the shared buffer therefore writes through GetVertexBuffer and sets the
// length afterwards.
void TFormatFont::setChar(int i, uint8_t g) {
  if (i >= 0 && i < m_nLength) m_pGlyphs[i] = g;
}

// Moves the end only; no storage is reallocated or cleared, and a length beyond the capacity is
// cut to it.
void TFormatFont::SetLength(int n) {
  m_nLength = std::clamp(n, 0, m_nCapacity);
}

// Null counts as an empty string. The length test comes first, so other is dereferenced only when
// both strings hold at least one glyph.
bool TFormatFont::SameGlyphs(const TFormatFont* other) const {
  int otherLength = other != nullptr ? other->m_nLength : 0;
  if (otherLength != m_nLength) return false;
  return m_nLength == 0 || std::memcmp(m_pGlyphs, other->m_pGlyphs, static_cast<size_t>(m_nLength)) == 0;
}

// ---------------------------------------------------------------------------------------------
// The shared character list

char* Font::cCharList_ = nullptr;
// Number of glyphs in the list, without the terminator. Each font sizes its glyph tables with it
// at load time.
int32_t Font::cCharList_length = 0;
host::ReadOutcome Font::cCharListOutcome_ = host::ReadOutcome::kMissing;
// One buffer for all fonts. ConvertToFontFormatStatic, DrawSpecialString and DrawNumber each
// overwrite it, so a string returned from it must be used or copied before the next such call.
TFormatFont* Font::sStaticFontFormatBuffer = nullptr;

namespace {

// Allocated on first use, and again on the next use after Font::Release has freed it.
TFormatFont* SharedBuffer() {
  if (Font::sStaticFontFormatBuffer == nullptr) {
    Font::sStaticFontFormatBuffer = new TFormatFont(Font::kStaticBufferCapacity);
  }
  return Font::sStaticFontFormatBuffer;
}

}  // namespace

// A list already in place is kept and the name is not looked at; loading another one needs Release
// first.
bool Font::Init(const char* name) {
  if (IsCharListLoaded()) return true;
  int size = 0;
  uint8_t* data = ReadBundleFile(name, &size, &cCharListOutcome_);
  if (data == nullptr) {
    host::Log::Warningf(kTag, "character list \"%s\" could not be opened", name != nullptr ? name : "(null)");
    return false;
  }
  bool ok = InitFromMemory(data, size);
  delete[] data;
  // The file did open, so a rejected content is recorded as damaged rather than missing.
  if (!ok) cCharListOutcome_ = host::ReadOutcome::kDamaged;
  return ok;
}

// Character list file (big-endian): uint16 N, then N entries of 2 bytes whose second byte is the
// character of glyph number i (the first byte is not used).
bool Font::InitFromMemory(const uint8_t* data, int size) {
  if (IsCharListLoaded()) return true;
  if (data == nullptr || size < 2) {
    host::Log::Warningf(kTag, "character list is too short (%d bytes)", size);
    return false;
  }
  int n = ReadU16BE(data);
  // Three characters need 2 + 2 * 3 = 8 bytes. Bytes beyond the announced entries are accepted and
  // ignored.
  if (n == 0 || 2 + 2 * n > size) {
    host::Log::Warningf(kTag, "character list announces %d characters but holds %d bytes", n, size);
    return false;
  }
  // Nothing shared is changed before this point, so a rejected list leaves the map and the length
  // as they were.
  cCharList_ = new char[static_cast<size_t>(n) + 1];
  ResetGlyphMap();
  for (int i = 0; i < n; ++i) {
    char c = static_cast<char>(data[2 + 2 * i + 1]);
    cCharList_[i] = c;
    int16_t& slot = s_glyphOfChar[static_cast<uint8_t>(c)];
    // A character listed at 5 and 9 keeps glyph 5 here, while cCharList_ keeps both places, so
    // glyph 9 still converts back to it.
    if (slot < 0 && i < TFormatFont::kLineBreak) slot = static_cast<int16_t>(i);
  }
  cCharList_[n] = '\0';
  cCharList_length = n;
  cCharListOutcome_ = host::ReadOutcome::kRead;
  return true;
}

// Also ends the life of any string obtained from ConvertToFontFormatStatic. Loaded fonts keep
// their own tables, but text can no longer be converted until a list is read again.
void Font::Release() {
  SAFE_DEL_ARR(cCharList_);
  cCharList_length = 0;
  cCharListOutcome_ = host::ReadOutcome::kMissing;
  SAFE_DEL(sStaticFontFormatBuffer);
  ResetGlyphMap();
}

// ---------------------------------------------------------------------------------------------
// Construction and loading

Font::Font() = default;

Font::~Font() {
  // The character list is shared by every font: it is not released here (Font::Release does).
  freeTables();
  DeletePrecalcPosition(0);
}

// Setting the table length to 0 along with the arrays makes the glyph getters answer their
// defaults and DrawFontLetter return early, so an empty font can still be called.
void Font::freeTables() {
  SAFE_DEL_ARR(m_pAdvance);
  SAFE_DEL_ARR(m_pHeight);
  SAFE_DEL_ARR(m_pBaseline);
  SAFE_DEL_ARR(m_pTextureX);
  SAFE_DEL_ARR(m_pTextureY);
  SAFE_DEL_ARR(m_pComposite);
  SAFE_DEL_ARR(m_pPartGlyph);
  SAFE_DEL_ARR(m_pPartX);
  SAFE_DEL_ARR(m_pPartY);
  m_nTableLength = 0;
  m_nGlyphRecords = 0;
  m_nCompositeRecords = 0;
  m_nImageIndex = -1;
}

bool Font::Load(const char* name, int imageIndex) {
  return Load(name, imageIndex, kKeepFileValue, kKeepFileValue, kKeepFileValue);
}

// A font that is already loaded is left as it is, even when the other arguments differ. Each of
// the last three arguments replaces the file's value unless it is kKeepFileValue.
bool Font::Load(const char* name, int imageIndex, int spaceWidth, int letterSpacing, int height) {
  if (IsLoaded()) return true;
  int size = 0;
  uint8_t* data = ReadBundleFile(name, &size, &m_nOutcome);
  if (data == nullptr) {
    host::Log::Warningf(kTag, "font \"%s\" could not be opened", name != nullptr ? name : "(null)");
    return false;
  }
  // The loader copies what it needs into its own tables, so the file buffer can go right after it,
  // whether it succeeded or not.
  int read = internalLoadFont(data, size, imageIndex, spaceWidth, letterSpacing, height);
  delete[] data;
  if (read < 0) {
    host::Log::Warningf(kTag, "font \"%s\" was not loaded", name);
    m_nOutcome = host::ReadOutcome::kDamaged;
  }
  return read >= 0;
}

// The font file's layout is described in vuz/formats/FontFormat.h.
int Font::internalLoadFont(const uint8_t* data, int size, int imageIndex, int spaceWidth, int letterSpacing,
                           int height) {
  // Done before any check, so a rejected file leaves the font empty rather than with its former
  // tables.
  freeTables();
  // At least two characters are needed because the end of this method writes table entries 0 and 1
  // without a further test.
  if (cCharList_length < 2) {
    host::Log::Warningf(kTag, "font read before the character list");
    return -1;
  }
  // The upper limit is there because DrawFontLetter passes the index on as an int16.
  if (imageIndex < 0 || imageIndex > 32767) {
    host::Log::Warningf(kTag, "font image index %d is not a texture pack index", imageIndex);
    return -1;
  }
  namespace layout = VUZ::Formats::FontFile;
  if (data == nullptr || size < layout::kPlainFixedSize) {
    host::Log::Warningf(kTag, "font file is too short (%d bytes)", size);
    return -1;
  }
  // With the magic in front, the fields that follow sit kMagicSize bytes further on, and a
  // composite count comes after the glyph count. A plain file has no composites.
  bool extended = std::memcmp(data, layout::kExtendedMagic, layout::kMagicSize) == 0;
  int base = extended ? layout::kMagicSize : 0;
  int headerSize = extended ? layout::kExtendedFixedSize : layout::kPlainFixedSize;
  if (size < headerSize) {
    host::Log::Warningf(kTag, "font header is cut short (%d bytes)", size);
    return -1;
  }
  int fileHeight = data[base];
  int fileSpace = ReadI8(data + base + 2);
  int fileSpacing = ReadI8(data + base + 3);
  int glyphs = ReadU16BE(data + base + 4);
  int composites = extended ? ReadU16BE(data + base + 6) : 0;
  // In both layouts this is the last pair of bytes before the records.
  int unused = ReadU16BE(data + headerSize - 2);
  // Checking the full size once lets the two record loops below advance without testing the end of
  // the buffer. Extra bytes after the records are tolerated.
  int64_t needed = headerSize + int64_t{layout::kGlyphRecordSize} * glyphs +
                   int64_t{layout::kCompositeRecordSize} * composites;
  if (needed > size) {
    host::Log::Warningf(kTag, "font announces %d glyphs and %d composites but holds %d bytes", glyphs,
                        composites, size);
    return -1;
  }

  // The tables are sized by the character list, not by the file's glyph count, so glyph numbers
  // that come from the list index them directly.
  const int n = cCharList_length;
  int8_t* advance = new int8_t[n]();
  int8_t* glyphHeight = new int8_t[n]();
  int8_t* baseline = new int8_t[n]();
  uint16_t* textureX = new uint16_t[n]();
  uint16_t* textureY = new uint16_t[n]();
  int16_t* composite = new int16_t[n];
  // A glyph the file does not describe is plain (and empty), never a composite.
  std::fill(composite, composite + n, static_cast<int16_t>(-1));
  // Composite k owns entries 2k and 2k + 1 of the three part arrays. The extra element keeps the
  // arrays non-empty when there are no composites.
  uint8_t* partGlyph = new uint8_t[2 * static_cast<size_t>(composites) + 1]();
  int8_t* partX = new int8_t[2 * static_cast<size_t>(composites) + 1]();
  int8_t* partY = new int8_t[2 * static_cast<size_t>(composites) + 1]();
  // The arrays stay in locals until all records are accepted. Any early return added before the
  // hand-over to the members has to call this, or they leak.
  auto discard = [&]() {
    delete[] advance;
    delete[] glyphHeight;
    delete[] baseline;
    delete[] textureX;
    delete[] textureY;
    delete[] composite;
    delete[] partGlyph;
    delete[] partX;
    delete[] partY;
  };

  const uint8_t* p = data + headerSize;
  for (int i = 0; i < glyphs; ++i, p += 8) {
    // The glyph number is a single byte, so records can describe glyphs 0 to 255 only. They may
    // come in any order, and the later of two records for one glyph wins.
    int g = p[0];
    if (g >= n) {
      host::Log::Warningf(kTag, "font glyph record %d names glyph %d beyond the %d characters", i, g, n);
      discard();
      return -1;
    }
    advance[g] = ReadI8(p + 1);
    glyphHeight[g] = ReadI8(p + 2);
    textureX[g] = static_cast<uint16_t>(ReadU16BE(p + 3));
    textureY[g] = static_cast<uint16_t>(ReadU16BE(p + 5));
    baseline[g] = ReadI8(p + 7);
    composite[g] = -1;
  }
  // p carries on from the end of the glyph records. A glyph that has both kinds of record ends up
  // composite, with the metrics given here.
  for (int k = 0; k < composites; ++k, p += 10) {
    // Bytes 1 to 3 are the composite's own metrics, bytes 4 to 6 the first part with its x and y
    // offsets, bytes 7 to 9 the second part likewise.
    int g = p[0];
    int part1 = p[4];
    int part2 = p[7];
    if (g >= n || part1 >= n || part2 >= n) {
      host::Log::Warningf(kTag, "font composite record %d names a glyph beyond the %d characters", k, n);
      discard();
      return -1;
    }
    advance[g] = ReadI8(p + 1);
    glyphHeight[g] = ReadI8(p + 2);
    baseline[g] = ReadI8(p + 3);
    composite[g] = static_cast<int16_t>(k);
    // Each composite has its own two parts.
    partGlyph[2 * k] = static_cast<uint8_t>(part1);
    partX[2 * k] = ReadI8(p + 5);
    partY[2 * k] = ReadI8(p + 6);
    partGlyph[2 * k + 1] = static_cast<uint8_t>(part2);
    partX[2 * k + 1] = ReadI8(p + 8);
    partY[2 * k + 1] = ReadI8(p + 9);
  }

  m_nFontHeight = height != kKeepFileValue ? height : fileHeight;
  m_nSpaceWidth = static_cast<int8_t>(spaceWidth != kKeepFileValue ? spaceWidth : fileSpace);
  // The file's spacing is kept separately, so it is still known when the caller overrides the one
  // in use.
  m_nFileLetterSpacing = static_cast<int8_t>(fileSpacing);
  m_nLetterSpacing = letterSpacing != kKeepFileValue ? letterSpacing : fileSpacing;
  // Distance from the top of a line to its baseline, as DrawSubString uses it. The product is
  // truncated: height 12 gives 9.6, stored as 9.
  m_nLineHeight = static_cast<int32_t>(m_nFontHeight * 0.8);
  m_nGlyphRecords = glyphs;
  m_nCompositeRecords = composites;
  m_nUnused = static_cast<int16_t>(unused);
  m_nTableLength = n;
  // From here the members own the arrays, and nothing below can fail.
  m_pAdvance = advance;
  m_pHeight = glyphHeight;
  m_pBaseline = baseline;
  m_pTextureX = textureX;
  m_pTextureY = textureY;
  m_pComposite = composite;
  m_pPartGlyph = partGlyph;
  m_pPartX = partX;
  m_pPartY = partY;
  // The space and glyph 1 are always plain, as wide as the space.
  for (int g = 0; g < 2; ++g) {
    // Runs after the records so that it overrides whatever the file said about these two glyphs,
    // and so that a caller's space width takes effect.
    m_pAdvance[g] = m_nSpaceWidth;
    m_pComposite[g] = -1;
  }
  m_nImageIndex = imageIndex;
  // A cached line table was measured with the previous advances and would give wrong breaks.
  DeletePrecalcPosition(0);
  // Number of bytes the header and records take up. Load only tests the sign, -1 being failure.
  return static_cast<int>(needed);
}

int Font::GetGlyphAdvance(int g) const {
  return g >= 0 && g < m_nTableLength ? m_pAdvance[g] : 0;
}
int Font::GetGlyphHeight(int g) const {
  return g >= 0 && g < m_nTableLength ? m_pHeight[g] : 0;
}
int Font::GetGlyphBaseline(int g) const {
  return g >= 0 && g < m_nTableLength ? m_pBaseline[g] : 0;
}
int Font::GetGlyphTextureX(int g) const {
  return g >= 0 && g < m_nTableLength ? m_pTextureX[g] : 0;
}
int Font::GetGlyphTextureY(int g) const {
  return g >= 0 && g < m_nTableLength ? m_pTextureY[g] : 0;
}
// -1 means a plain glyph, so an out-of-range number is reported as plain, not as composite 0.
int Font::GetGlyphComposite(int g) const {
  return g >= 0 && g < m_nTableLength ? m_pComposite[g] : -1;
}

// ---------------------------------------------------------------------------------------------
// Conversion

TFormatFont* Font::ConvertToFontFormat(const char* s, int n) {
  // The result belongs to the caller, and failure is a null pointer; the static variant below
  // reports failure as an empty string instead.
  if (s == nullptr || !IsCharListLoaded()) return nullptr;
  if (n < 0) n = static_cast<int>(std::strlen(s));
  TFormatFont* out = new TFormatFont(n);
  for (int i = 0; i < n; ++i) {
    // The line break is tested before the map, so it works whether or not the list contains it.
    int g = s[i] == '\n' ? TFormatFont::kLineBreak : GlyphOfChar(s[i]);
    // One character without a glyph rejects the whole string; nothing is skipped or replaced.
    if (g < 0) {
      delete out;
      return nullptr;
    }
    out->setChar(i, static_cast<uint8_t>(g));
  }
  return out;
}

// Never returns null and must not be deleted by the caller. Null input, an unknown character and a
// string longer than the buffer all give length 0, the last without being cut to fit.
TFormatFont* Font::ConvertToFontFormatStatic(const char* s, int n) {
  TFormatFont* buffer = SharedBuffer();
  buffer->SetLength(0);
  if (s == nullptr || !IsCharListLoaded()) return buffer;
  if (n < 0) n = static_cast<int>(std::strlen(s));
  if (n > buffer->Capacity()) return buffer;
  uint8_t* glyphs = buffer->GetVertexBuffer();
  for (int i = 0; i < n; ++i) {
    int g = s[i] == '\n' ? TFormatFont::kLineBreak : GlyphOfChar(s[i]);
    if (g < 0) return buffer;
    glyphs[i] = static_cast<uint8_t>(g);
  }
  // The length is set only once every character has converted, so a failure halfway leaves the
  // string empty instead of partial.
  buffer->SetLength(n);
  return buffer;
}

// The caller frees the result with delete[]; null gives an empty string. A glyph yields one
// character at most, so n + 1 bytes are enough.
char* Font::ConvertFromFontFormat(const TFormatFont* fmt) {
  int n = fmt != nullptr ? fmt->Length() : 0;
  char* out = new char[static_cast<size_t>(n) + 1];
  int used = 0;
  for (int i = 0; i < n; ++i) {
    int g = fmt->charAt(i);
    if (g == TFormatFont::kEscape) {
      ++i;  // the escape and the byte it covers are not characters
    } else if (g == TFormatFont::kLineBreak) {
      out[used++] = '\n';
    } else if (g < cCharList_length) {
      out[used++] = cCharList_[g];
    }
  }
  out[used] = '\0';
  return out;
}

// ---------------------------------------------------------------------------------------------
// Measuring

int Font::GetSubStringWidth(const TFormatFont* fmt, int first, int last) {
  if (fmt == nullptr) return 0;
  // Both ends are clamped to the string, so callers may pass a range that reaches outside it.
  first = std::max(first, 0);
  last = std::min(last, fmt->Length() - 1);
  int width = 0;
  for (int i = first; i <= last; ++i) {
    int g = fmt->charAt(i);
    if (g == TFormatFont::kEscape) {
      ++i;
      continue;
    }
    // A line break is as wide as the space but adds no letter spacing. Two glyphs of advance 5
    // with spacing 1 sum to 12, and the return below makes that 11.
    width += g == TFormatFont::kLineBreak ? m_nSpaceWidth : GetGlyphAdvance(g) + m_nLetterSpacing;
  }
  // One letter spacing less than the sum, also for an empty range: line breaking measures the
  // empty rest of a line after a break this way.
  return width - m_nLetterSpacing;
}

int Font::GetStringWidth(const TFormatFont* fmt) {
  return fmt != nullptr ? GetSubStringWidth(fmt, 0, fmt->Length() - 1) : 0;
}

// Text that is empty or cannot be converted measures 0, not minus one letter spacing. The call
// overwrites the shared buffer.
int Font::GetStringWidth(const char* s) {
  if (s == nullptr || *s == '\0') return 0;
  TFormatFont* fmt = ConvertToFontFormatStatic(s, -1);
  return fmt->Length() > 0 ? GetStringWidth(static_cast<const TFormatFont*>(fmt)) : 0;
}

int Font::GetStringWidth(int textId) {
  TextManager* texts = TextManager::getInstance();
  return texts != nullptr ? GetStringWidth(texts->GetText(textId)) : 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing single lines

void Font::DrawSubString(Graphics* g, const TFormatFont* fmt, int x, int y, int first, int last, int anchor,
                         int colour) {
  if (g == nullptr || fmt == nullptr) return;
  int length = fmt->Length();
  // Unlike measuring, drawing does not clamp: a range reaching outside the string draws nothing.
  // An empty string arrives with last = -1 and stops here too.
  if (first < 0 || first >= length || last >= length || last < first) return;
  // Turns y into the top of the line; the first matching flag wins. With height 20 and line height
  // 16, a baseline anchor at 100 gives top 84, and the loop adds the 16 back to draw on 100.
  if (anchor & Graphics::BASELINE) {
    y -= m_nLineHeight;
  } else if (anchor & Graphics::BOTTOM) {
    y -= m_nFontHeight;
  } else if (anchor & Graphics::VCENTER) {
    y -= m_nFontHeight / 2;
  }
  if (anchor & Graphics::HCENTER) {
    x -= GetSubStringWidth(fmt, first, last) / 2;
  } else if (anchor & Graphics::RIGHT) {
    x -= GetSubStringWidth(fmt, first, last);
  }
  // Read before the glyphs and set again after them, so the caller's clip rectangle is in place on
  // return.
  int clipX = g->GetClipX();
  int clipY = g->GetClipY();
  int clipW = g->GetClipWidth();
  int clipH = g->GetClipHeight();
  for (int i = first; i <= last; ++i) {
    int glyph = fmt->charAt(i);
    if (glyph == TFormatFont::kEscape) {
      ++i;
    } else if (glyph == TFormatFont::kLineBreak) {
      x += m_nSpaceWidth;
    } else {
      DrawFontLetter(g, glyph, x, y + m_nLineHeight, colour);
      x += GetGlyphAdvance(glyph) + m_nLetterSpacing;
    }
  }
  g->SetClip(clipX, clipY, clipW, clipH);
}

// y is the baseline, not the top. The glyph's advance doubles as the width of the texture region
// that is drawn.
void Font::DrawFontLetter(Graphics* g, int glyph, int x, int y, int colour) {
  if (g == nullptr || glyph < 0 || glyph >= m_nTableLength || !IsLoaded()) return;
  int k = m_pComposite[glyph];
  if (k < 0) {
    g->DrawRegion(static_cast<int16_t>(m_nImageIndex), m_pTextureX[glyph], m_pTextureY[glyph],
                  m_pAdvance[glyph], m_pHeight[glyph], x, y - m_pBaseline[glyph], 0, colour);
    return;
  }
  // Composites made of composites nest at most kMaxCompositeDepth deep, so a file whose parts
  // refer back to their own glyph cannot recurse without end.
  if (k >= m_nCompositeRecords || m_nCompositeDepth >= kMaxCompositeDepth) return;
  int p1 = 2 * k;
  int p2 = 2 * k + 1;
  int x1;
  int x2;
  // A negative offset of the second part moves the first part right instead: with x = 10 and
  // offset -2, the first is drawn at 12 and the second at 10. The first part's own x offset is
  // then not used.
  if (m_pPartX[p2] < 0) {
    x1 = x - m_pPartX[p2];
    x2 = x;
  } else {
    x1 = x + m_pPartX[p1];
    x2 = x + m_pPartX[p2];
  }
  // The counter is a member because it has to span the recursion, so nothing may return between
  // the increment and the decrement. Each part subtracts its own baseline; the composite's is not
  // used for drawing.
  ++m_nCompositeDepth;
  DrawFontLetter(g, m_pPartGlyph[p1], x1, y + m_pPartY[p1], colour);
  DrawFontLetter(g, m_pPartGlyph[p2], x2, y + m_pPartY[p2], colour);
  --m_nCompositeDepth;
}

void Font::DrawString(Graphics* g, const TFormatFont* fmt, int x, int y, int anchor) {
  if (fmt == nullptr) return;
  DrawSubString(g, fmt, x, y, 0, fmt->Length() - 1, anchor, kWhite);
}

void Font::DrawString(Graphics* g, const VUZ::Types::String& s, int x, int y, int anchor, int colour) {
  DrawString1(g, s.toCharArray(), x, y, anchor, colour);
}

void Font::DrawString(Graphics* g, const char* s, int x, int y, int anchor, int colour) {
  DrawString1(g, s, x, y, anchor, colour);
}

void Font::DrawString1(Graphics* g, const char* s, int x, int y, int anchor, int colour) {
  TFormatFont* fmt = ConvertToFontFormatStatic(s, -1);
  DrawSubString(g, fmt, x, y, 0, fmt->Length() - 1, anchor, colour);
}

// Takes glyph numbers as they are, without the character list. More glyphs than the shared buffer
// holds draw nothing.
void Font::DrawSpecialString(Graphics* g, const uint8_t* glyphs, int x, int y, int n, int anchor,
                             int colour) {
  TFormatFont* buffer = SharedBuffer();
  buffer->SetLength(0);
  if (glyphs == nullptr || n <= 0 || n > buffer->Capacity()) return;
  std::memcpy(buffer->GetVertexBuffer(), glyphs, static_cast<size_t>(n));
  buffer->SetLength(n);
  DrawSubString(g, buffer, x, y, 0, n - 1, anchor, colour);
}

void Font::DrawStringS(Graphics* g, const VUZ::Types::String& s, int x, int y, int anchor, float scale,
                       int colour) {
  DrawStringS(g, s.toCharArray(), x, y, anchor, scale, colour);
}

void Font::DrawStringS(Graphics* g, const char* s, int x, int y, int anchor, float scale, int colour) {
  if (g == nullptr) return;
  // The text is drawn at the origin inside the transform, so the anchor shift is computed in
  // unscaled units and scaled together with the glyphs.
  g->PushTransform(static_cast<float>(x), static_cast<float>(y), scale, scale, 0.0f);
  DrawString(g, s, 0, 0, anchor, colour);
  g->PopTransform();
}

void Font::DrawNumber(Graphics* g, int n, int x, int y, int anchor) {
  TFormatFont* buffer = SharedBuffer();
  uint8_t digits[12];
  int count = 0;
  // 64 bits because negating the smallest int would overflow 32.
  int64_t value = n;
  bool negative = value < 0;
  if (negative) value = -value;
  do {
    // Builds glyph numbers directly, lowest digit first: digits are glyphs 3 to 12 and the sign is
    // glyph 2. For -47 this stores 10 then 7, and the output is 2, 7, 10. Zero still produces one
    // digit because the test is at the end of the loop.
    digits[count++] = static_cast<uint8_t>(value % 10 + 3);
    value /= 10;
  } while (value > 0);
  uint8_t* out = buffer->GetVertexBuffer();
  int length = 0;
  if (negative) out[length++] = 2;
  while (count > 0) out[length++] = digits[--count];
  buffer->SetLength(length);
  DrawString(g, buffer, x, y, anchor);
}

// ---------------------------------------------------------------------------------------------
// Lines and boxes

int16_t* Font::CalculateStringSize(const TFormatFont* fmt, int width) {
  // Header: entry count, key (-1 until PrecalcTextSize sets it), width, letter spacing. Each line
  // then adds the index of its last glyph and its width. The caller frees the table with delete[].
  // With glyphs 10 wide, a space of 5, no spacing and width 30, "ab cd" gives 8, -1, 30, 0, 2, 20,
  // 4, 20.
  std::vector<int16_t> table = {0, -1, Clamp16(width), Clamp16(m_nLetterSpacing)};
  // Positions are stored as int16: glyphs past 32767 are not broken into lines.
  int length = fmt != nullptr ? std::min(fmt->Length(), 32767) : 0;
  bool hasPrevious = false;
  int previousLast = 0;
  // When the table is full the line is not recorded, but the state still advances so the scan can
  // finish.
  auto closeLine = [&](int last, int lineWidth) {
    if (static_cast<int>(table.size()) + 2 <= kMaxLineTableEntries) {
      table.push_back(Clamp16(last));
      table.push_back(Clamp16(lineWidth));
    }
    hasPrevious = true;
    previousLast = last;
  };
  int lineStart = 0;
  int lineWidth = 0;
  int lastBreak = 0;
  int widthAtBreak = 0;
  for (int p = 0; p < length; ++p) {
    int glyph = fmt->charAt(p);
    if (glyph == TFormatFont::kEscape) {
      ++p;
      continue;
    }
    // The break glyph becomes the last index of the line it ends, but its width is not counted.
    if (glyph == TFormatFont::kLineBreak) {
      closeLine(p, lineWidth);
      lineWidth = 0;
      lastBreak = p;
      widthAtBreak = 0;
      lineStart = p + 1;
      continue;
    }
    // Noted before the space is added, so a line broken here has a width without its trailing
    // space.
    if (glyph == TFormatFont::kSpace) {
      widthAtBreak = lineWidth;
      lastBreak = p;
    }
    lineWidth += GetGlyphAdvance(glyph) + m_nLetterSpacing;
    // lineWidth includes the spacing after the last glyph, so the limit gets one more as well.
    // Three glyphs of 10 with spacing 1 sum to 33 but are 32 wide, and still fit a width of 32.
    if (lineWidth > width + m_nLetterSpacing) {
      if (lastBreak == 0 || (hasPrevious && lastBreak == previousLast)) {
        // No space on this line: the word is cut before the glyph that overflowed.
        lastBreak = p - 1;
        widthAtBreak = GetSubStringWidth(fmt, lineStart, p - 1);
      }
      closeLine(lastBreak, widthAtBreak);
      lineStart = lastBreak + 1;
      // What follows the break up to p moves to the new line and is measured afresh, so the scan
      // never steps back. If the space itself overflowed, this range is empty and the width starts
      // at minus one letter spacing.
      lineWidth = GetSubStringWidth(fmt, lineStart, p);
    }
  }
  // Closes the remaining text. When the text ends in a line break lineStart equals length, and no
  // empty line is added after it.
  if (length > 0 && lineStart != length) closeLine(length - 1, lineWidth);
  table[0] = static_cast<int16_t>(table.size());
  int16_t* out = new int16_t[table.size()];
  std::copy(table.begin(), table.end(), out);
  return out;
}

int Font::GetLineCount(const int16_t* table) {
  if (table == nullptr || table[0] < kLineTableHeader) return 0;
  return (table[0] - kLineTableHeader) / 2;
}

int Font::GetStringNbLines(const TFormatFont* fmt, int width) {
  int16_t* table = CalculateStringSize(fmt, width);
  int lines = GetLineCount(table);
  delete[] table;
  return lines;
}

int Font::GetStringNbLines(int textId, int width) {
  TextManager* texts = TextManager::getInstance();
  return GetStringNbLines(texts != nullptr ? texts->GetText(textId) : nullptr, width);
}

// The returned table belongs to the font: do not delete it, and do not keep it past the next call
// with other text or width.
int16_t* Font::PrecalcTextSize(const TFormatFont* fmt, int key, int width) {
  int16_t* cached = m_pCachedTable;
  // The key alone does not prove a match, since different strings can share a hash. The glyphs are
  // compared as well, and the width and spacing because both affect the breaks.
  if (cached != nullptr && cached[1] == static_cast<int16_t>(key) && cached[2] == Clamp16(width) &&
      cached[3] == Clamp16(m_nLetterSpacing) && m_pCachedText != nullptr && m_pCachedText->SameGlyphs(fmt)) {
    return cached;
  }
  DeletePrecalcPosition(0);
  m_pCachedTable = CalculateStringSize(fmt, width);
  m_pCachedTable[1] = static_cast<int16_t>(key);
  // A copy is needed because fmt is often the shared buffer, whose content changes with the next
  // conversion.
  m_pCachedText = new TFormatFont(fmt);
  return m_pCachedTable;
}

int16_t* Font::PrecalcTextSize(int textId, int width) {
  TextManager* texts = TextManager::getInstance();
  return PrecalcTextSize(texts != nullptr ? texts->GetText(textId) : nullptr, textId, width);
}

int Font::GetTextNbLines(const char* s, int width) {
  TFormatFont* fmt = ConvertToFontFormatStatic(s, -1);
  return GetLineCount(PrecalcTextSize(fmt, GetStringHashCode(s), width));
}

int Font::GetTextNbLines(const TFormatFont* fmt, int key, int width) {
  return GetLineCount(PrecalcTextSize(fmt, key, width));
}

// The hash wraps at 16 bits, and the result lies between 20480 and 53247. "A" gives 9 * 13 + 65 =
// 182, so 20571. Keys above 32767 turn negative in the table, which is why lookups cast the key to
// int16 before comparing. The int8 cast gives the same hash whether char is signed or not.
int Font::GetStringHashCode(const char* s) {
  uint16_t h = 9;
  if (s != nullptr) {
    for (const char* c = s; *c != '\0'; ++c) {
      h = static_cast<uint16_t>(h * 13 + static_cast<int8_t>(*c));
    }
  }
  return h / 2 + 20480;
}

// Compares the key only, not the width or the text. On a miss it returns -1, or with evict set it
// empties the slot due for eviction and returns its number.
int Font::GetPrecalcPosForText(int key, bool evict) {
  if (m_pCachedTable != nullptr && m_pCachedTable[1] == static_cast<int16_t>(key)) return 0;
  if (!evict) return -1;
  int slot = m_nNextEvict;
  DeletePrecalcPosition(slot);
  return slot;
}

// The cache has a single slot, so any position other than 0 is ignored.
void Font::DeletePrecalcPosition(int pos) {
  if (pos != 0) return;
  SAFE_DEL_ARR(m_pCachedTable);
  SAFE_DEL(m_pCachedText);
}

void Font::DrawText(Graphics* g, const TFormatFont* fmt, int x, int y, int anchor) {
  if (fmt == nullptr) return;
  DrawText(g, fmt, 0, fmt->Length() - 1, x, y, anchor);
}

void Font::DrawText(Graphics* g, int textId, int x, int y, int anchor) {
  TextManager* texts = TextManager::getInstance();
  if (texts == nullptr) return;
  // The string from GetString is deleted here after drawing, unlike the results of GetText, which
  // the methods here leave alone.
  TFormatFont* text = texts->GetString(textId);
  DrawText(g, text, x, y, anchor);
  delete text;
}

void Font::DrawText(Graphics* g, int textId, int /*unused1*/, int /*unused2*/, int x, int y, int anchor) {
  DrawText(g, textId, x, y, anchor);
}

void Font::DrawText(Graphics* g, const TFormatFont* fmt, int first, int last, int x, int y, int anchor) {
  if (fmt == nullptr) return;
  // Measured once here for the horizontal anchor; the vertical flags are passed on for
  // DrawSubString to resolve.
  int width = GetSubStringWidth(fmt, first, last);
  if (anchor & Graphics::HCENTER) {
    x -= width / 2;
  } else if (anchor & Graphics::RIGHT) {
    x -= width;
  }
  // The horizontal shift is done here, so the line is drawn from its left edge.
  int vertical = anchor & ~(Graphics::HCENTER | Graphics::LEFT | Graphics::RIGHT);
  DrawSubString(g, fmt, x, y, first, last, vertical | Graphics::TOP | Graphics::LEFT, kWhite);
}

// Returns true when the last line was reached and false when the height ran out first. The table
// must have been computed from the same fmt, because its entries are indexes into it.
bool Font::DrawTextInBox(Graphics* g, const TFormatFont* fmt, const int16_t* table, int x, int y, int w,
                         int h, int anchor, int firstLine, int colour) {
  int lines = GetLineCount(table);
  if (firstLine < 0) firstLine = 0;
  if (firstLine >= lines) return true;
  int pitch = GetFontHeight() + m_nLineSpace;
  // Centres the block of all lines, or, when it is too tall, only the height left over by whole
  // lines. With h = 110 and pitch 20, 3 lines move down by (110 - 60) / 2 = 25, while 7 lines move
  // down by (110 % 20) / 2 = 5.
  if (anchor & Graphics::VCENTER) {
    int margin = (h - lines * pitch) / 2;
    if (margin >= 1) {
      y += margin;
    } else if (pitch > 0) {
      y += (h % pitch) / 2;
    }
  }
  int shiftMode = 0;
  if (anchor & Graphics::HCENTER) {
    x += w / 2;
    shiftMode = 1;
  } else if (anchor & Graphics::RIGHT) {
    x += w;
    shiftMode = 2;
  }
  int lineY = y;
  for (int i = firstLine; i < lines; ++i) {
    // A line starts right after the last glyph of the one before it; the table stores ends only.
    int first = i == 0 ? 0 : table[kLineTableHeader + 2 * (i - 1)] + 1;
    int last = table[kLineTableHeader + 2 * i];
    int lineWidth = table[kLineTableHeader + 2 * i + 1];
    int shift = shiftMode == 1 ? lineWidth / 2 : shiftMode == 2 ? lineWidth : 0;
    DrawSubString(g, fmt, x - shift, lineY, first, last, Graphics::TOP | Graphics::LEFT, colour);
    lineY += pitch;
    // Tested after drawing, so the first requested line appears even in a box lower than one line.
    // With y = 0, h = 50 and pitch 20, lines go to 0 and 20, and a third at 40 would pass the
    // limit of 30.
    if (i + 1 < lines && lineY > y + h - pitch) return false;
  }
  return true;
}

bool Font::DrawTextInBox(Graphics* g, const char* s, int x, int y, int w, int h, int anchor, int firstLine,
                         int colour) {
  TFormatFont* fmt = ConvertToFontFormatStatic(s, -1);
  // Computing the table does not touch the shared buffer, so fmt still holds this text when it is
  // drawn.
  int16_t* table = PrecalcTextSize(fmt, GetStringHashCode(s), w);
  return DrawTextInBox(g, fmt, table, x, y, w, h, anchor, firstLine, colour);
}

bool Font::DrawTextInBox(Graphics* g, int textId, int x, int y, int w, int h, int anchor, int firstLine) {
  TextManager* texts = TextManager::getInstance();
  const TFormatFont* fmt = texts != nullptr ? texts->GetText(textId) : nullptr;
  int16_t* table = PrecalcTextSize(fmt, textId, w);
  return DrawTextInBox(g, fmt, table, x, y, w, h, anchor, firstLine, kWhite);
}

bool Font::DrawTextInBox(Graphics* g, int textId, const VUZ::Types::DRect& box, int anchor, int firstLine) {
  return DrawTextInBox(g, textId, box.left, box.top, box.GetWidth(), box.GetHeight(), anchor, firstLine);
}

bool Font::DrawTextInBox(Graphics* g, const TFormatFont* fmt, const VUZ::Types::DRect& box, int /*unused*/,
                         int anchor, int firstLine) {
  return DrawTextInBox(g, fmt, box.left, box.top, box.GetWidth(), box.GetHeight(), anchor, firstLine);
}

bool Font::DrawTextInBox(Graphics* g, const char* s, const VUZ::Types::DRect& box, int anchor,
                         int firstLine) {
  return DrawTextInBox(g, s, box.left, box.top, box.GetWidth(), box.GetHeight(), anchor, firstLine, kWhite);
}

// There is no key to cache under here, so the table is computed for this call and freed, and the
// cached one stays untouched.
bool Font::DrawTextInBox(Graphics* g, const TFormatFont* fmt, int x, int y, int w, int h, int anchor,
                         int firstLine) {
  int16_t* table = CalculateStringSize(fmt, w);
  bool fitted = DrawTextInBox(g, fmt, table, x, y, w, h, anchor, firstLine, kWhite);
  delete[] table;
  return fitted;
}

// ---------------------------------------------------------------------------------------------
// Fitting

void putdots(char* s) {
  if (s == nullptr) return;
  int length = static_cast<int>(std::strlen(s));
  // A string of fewer than three characters becomes all dots; the length never changes.
  for (int i = std::max(0, length - 3); i < length; ++i) s[i] = '.';
}

void Font::StringFit(char* s, int maxWidth, int bufferSize) {
  if (s == nullptr) return;
  int length = static_cast<int>(std::strlen(s));
  // A negative size means the storage is taken to hold just the string and its terminator.
  int capacity = bufferSize < 0 ? length + 1 : bufferSize;
  if (capacity <= 0) return;
  if (GetStringWidth(s) < maxWidth) return;
  if (length < 3 || maxWidth < GetStringWidth("...")) {
    // "..." where the storage holds it; a shorter string in its own storage gets fewer dots.
    int dots = std::min(3, capacity - 1);
    std::memset(s, '.', static_cast<size_t>(dots));
    s[dots] = '\0';
    return;
  }
  std::vector<char> copy(s, s + length + 1);
  int used = length;
  // Each round puts dots over the last three characters and, if still too wide, drops one: "Hello"
  // becomes "He...", then "H...", then "...". At three characters it stops whatever the width.
  while (true) {
    putdots(copy.data());
    if (used <= 3 || GetStringWidth(copy.data()) <= maxWidth) break;
    copy[--used] = '\0';
  }
  // used never exceeds the original length, so the result fits where the string already was.
  std::memcpy(s, copy.data(), static_cast<size_t>(used) + 1);
}

}  // namespace VUZ::Legacy
