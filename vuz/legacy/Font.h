// Font: bitmap fonts. Text becomes a TFormatFont (glyph numbers: positions in the one character list
// all fonts share); a font file gives each glyph its rectangle in a texture pack image, its advance
// and baseline offset. Fonts measure, wrap text in boxes (one cached line table per font) and draw.
// Called by widgets, screens and the game; stands on Graphics (and its TextureManager), TextManager
// for texts by id, and Stream for the bundle files.
#pragma once

#include <cstdint>

#include "host/core/StoreFile.h"
#include "vuz/formats/FontFormat.h"
#include "vuz/types/Rect.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {

class Graphics;

// A string of glyph numbers. Glyph 0 is the space (the only place lines break between words),
// 254 a line break, 255 an escape whose following byte is skipped when drawing and breaking.
class TFormatFont {
 public:
  static constexpr uint8_t kSpace = VUZ::Formats::FontFile::kGlyphSpace;
  static constexpr uint8_t kLineBreak = VUZ::Formats::FontFile::kGlyphLineBreak;
  static constexpr uint8_t kEscape = VUZ::Formats::FontFile::kGlyphEscape;

  // n undefined (zeroed) glyphs; a negative n gives an empty string.
  explicit TFormatFont(int n);
  // A copy; an empty string for null.
  explicit TFormatFont(const TFormatFont* other);
  ~TFormatFont();
  TFormatFont(const TFormatFont&) = delete;
  TFormatFont& operator=(const TFormatFont&) = delete;

  // Stores g at i unless i lies outside the string.
  void setChar(int i, uint8_t g);
  // The glyph at i; 0 outside the string.
  uint8_t charAt(int i) const { return i >= 0 && i < m_nLength ? m_pGlyphs[i] : 0; }
  // The glyph array itself.
  uint8_t* GetVertexBuffer() { return m_pGlyphs; }
  const uint8_t* GetVertexBuffer() const { return m_pGlyphs; }
  int Length() const { return m_nLength; }
  // Glyphs the storage holds; the length can be set anywhere from 0 to it.
  int Capacity() const { return m_nCapacity; }
  // Sets the length, clamped to 0 .. Capacity(). Glyphs beyond the old length are left as stored.
  void SetLength(int n);
  // Same length and glyphs.
  bool SameGlyphs(const TFormatFont* other) const;

 private:
  uint8_t* m_pGlyphs = nullptr;
  int32_t m_nLength = 0;
  int32_t m_nCapacity = 0;
};

class Font {
 public:
  // Argument value of Load that keeps the file's value.
  static constexpr int kKeepFileValue = -200;
  // Glyphs the shared conversion buffer holds; longer strings are refused.
  static constexpr int kStaticBufferCapacity = 4096;
  // Opaque white as a colour argument.
  static constexpr int kWhite = -1;
  // How deep composite glyphs may nest (a composite made of composites); deeper parts are skipped.
  static constexpr int kMaxCompositeDepth = 4;

  Font();
  virtual ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // --- The shared character list -------------------------------------------------------------
  // Reads the character list file from the bundle unless a list is loaded. False when none is
  // loaded afterwards (missing, short or corrupt file; logged).
  static bool Init(const char* name);
  // The same from bytes in memory.
  static bool InitFromMemory(const uint8_t* data, int size);
  // Frees the character list (length 0) and the shared conversion buffer. Fonts never call it:
  // the list outlives every font and is released once, when the program (or a test) is done.
  static void Release();
  static bool IsCharListLoaded() { return cCharList_length > 0; }
  // How the last read of a character list file ended, by the stores' one rule (host::OutcomeOf):
  // kRead once a list is loaded; kMissing when there is no such file (or none was read yet);
  // kDamaged when its bytes are no list or the path holds no file; kCannotReadNow when it could not
  // be opened now (no permission, no descriptor left).
  static host::ReadOutcome CharListOutcome() { return cCharListOutcome_; }

  static char* cCharList_;
  static int32_t cCharList_length;
  static TFormatFont* sStaticFontFormatBuffer;

  // --- Loading -----------------------------------------------------------------------------------
  // Load (name, imageIndex, -200, -200, -200).
  virtual bool Load(const char* name, int imageIndex);
  // Does nothing when the font is loaded. Else reads the whole bundle file and parses it; each of
  // the last three arguments replaces the file's value unless it is -200. True when the font is
  // loaded afterwards.
  virtual bool Load(const char* name, int imageIndex, int spaceWidth, int letterSpacing, int height);
  // Parses a font file held in memory. Returns the number of bytes read, or -1 when the data is
  // short or corrupt or no character list is loaded (the font then stays not loaded; logged).
  int internalLoadFont(const uint8_t* data, int size, int imageIndex, int spaceWidth, int letterSpacing,
                       int height);
  bool IsLoaded() const { return m_nImageIndex >= 0; }
  // How the last Load's read of the font file ended, by the same rule (kMissing before any).
  host::ReadOutcome Outcome() const { return m_nOutcome; }

  virtual void SetLetterSpacing(int spacing) { m_nLetterSpacing = spacing; }
  void SetLineSpace(int space) { m_nLineSpace = space; }
  virtual int GetFontHeight() { return m_nFontHeight; }
  int GetLetterSpacing() const { return m_nLetterSpacing; }
  int GetLineSpace() const { return m_nLineSpace; }
  int GetLineHeight() const { return m_nLineHeight; }
  int GetSpaceWidth() const { return m_nSpaceWidth; }
  int GetImageIndex() const { return m_nImageIndex; }
  int GetGlyphCount() const { return m_nGlyphRecords; }
  int GetCompositeCount() const { return m_nCompositeRecords; }
  // Per-glyph tables; 0 (or -1 for the composite index) for a glyph outside them.
  int GetGlyphAdvance(int g) const;
  int GetGlyphHeight(int g) const;
  int GetGlyphBaseline(int g) const;
  int GetGlyphTextureX(int g) const;
  int GetGlyphTextureY(int g) const;
  int GetGlyphComposite(int g) const;

  // --- Conversion --------------------------------------------------------------------------------
  // A new glyph string of the first n characters of s (n = -1: the whole string): '\n' gives 254,
  // any other character its position in the character list. Null when a character is not in the
  // list (or no list is loaded). The caller deletes the result.
  static TFormatFont* ConvertToFontFormat(const char* s, int n);
  // The same into the shared buffer, which is returned; its length is 0 when the conversion
  // fails or the text is longer than the buffer.
  static TFormatFont* ConvertToFontFormatStatic(const char* s, int n);
  // A new zero-terminated string (delete[]): 254 gives '\n', escapes and glyphs outside the list
  // are left out; an empty string for null.
  static char* ConvertFromFontFormat(const TFormatFont* fmt);

  // --- Measuring ---------------------------------------------------------------------------------
  // Sum over glyphs first .. last of the advance plus the letter spacing (the space width for a
  // line break), minus one letter spacing; escapes and the byte they cover count nothing. The
  // range is clamped to the text; an empty range measures minus one letter spacing (0 without a
  // text).
  virtual int GetSubStringWidth(const TFormatFont* fmt, int first, int last);
  virtual int GetStringWidth(const TFormatFont* fmt);
  // Through the shared buffer: 0 for an empty string or a failed conversion.
  virtual int GetStringWidth(const char* s);
  // The text manager's text of that id; 0 when it is missing.
  int GetStringWidth(int textId);

  // --- Drawing single lines (colour 0xAARRGGBB, -1 for opaque white) -------------------------------
  virtual void DrawSubString(Graphics* g, const TFormatFont* fmt, int x, int y, int first, int last,
                             int anchor, int colour);
  virtual void DrawString(Graphics* g, const TFormatFont* fmt, int x, int y, int anchor);
  virtual void DrawString(Graphics* g, const VUZ::Types::String& s, int x, int y, int anchor, int colour);
  virtual void DrawString(Graphics* g, const char* s, int x, int y, int anchor, int colour);
  virtual void DrawString1(Graphics* g, const char* s, int x, int y, int anchor, int colour);
  // n raw glyph numbers through the shared buffer.
  virtual void DrawSpecialString(Graphics* g, const uint8_t* glyphs, int x, int y, int n, int anchor,
                                 int colour);
  // Pushes a transform to (x, y) scaled by scale, draws at the origin, pops.
  virtual void DrawStringS(Graphics* g, const VUZ::Types::String& s, int x, int y, int anchor, float scale,
                           int colour);
  virtual void DrawStringS(Graphics* g, const char* s, int x, int y, int anchor, float scale, int colour);
  // One glyph with its baseline at y.
  virtual void DrawFontLetter(Graphics* g, int glyph, int x, int y, int colour);
  // The decimal digits of n (glyph 2 for '-', glyph d + 3 for digit d), white.
  virtual void DrawNumber(Graphics* g, int n, int x, int y, int anchor);

  // --- Lines and boxes ---------------------------------------------------------------------------
  // A new line table (delete[]): [0] its length in entries, [1] the cache key (-1 when fresh),
  // [2] the box width, [3] the letter spacing used, then per line the index of its last glyph and
  // its width.
  int16_t* CalculateStringSize(const TFormatFont* fmt, int width);
  static int GetLineCount(const int16_t* table);
  virtual int GetStringNbLines(const TFormatFont* fmt, int width);
  virtual int GetStringNbLines(int textId, int width);
  // The cached table of a text (owned by the font, valid until the next cache use).
  int16_t* PrecalcTextSize(const TFormatFont* fmt, int key, int width);
  int16_t* PrecalcTextSize(int textId, int width);
  int GetTextNbLines(const char* s, int width);
  int GetTextNbLines(const TFormatFont* fmt, int key, int width);
  // The cache key of a plain string.
  static int GetStringHashCode(const char* s);
  // The cache slot holding the key's table, or -1; with evict set, a slot that holds another
  // key is freed and its index returned for the caller to fill.
  int GetPrecalcPosForText(int key, bool evict);
  void DeletePrecalcPosition(int pos);

  // Glyphs first .. last shifted by half or all their width for a centre or right anchor, drawn
  // white with the top anchor.
  virtual void DrawText(Graphics* g, const TFormatFont* fmt, int x, int y, int anchor);
  virtual void DrawText(Graphics* g, int textId, int x, int y, int anchor);
  virtual void DrawText(Graphics* g, int textId, int unused1, int unused2, int x, int y, int anchor);
  virtual void DrawText(Graphics* g, const TFormatFont* fmt, int first, int last, int x, int y, int anchor);

  // Box drawing: wraps the text to w and draws its lines from firstLine on; true when every
  // remaining line fitted in the box.
  virtual bool DrawTextInBox(Graphics* g, const char* s, int x, int y, int w, int h, int anchor,
                             int firstLine, int colour);
  virtual bool DrawTextInBox(Graphics* g, const TFormatFont* fmt, const int16_t* table, int x, int y, int w,
                             int h, int anchor, int firstLine, int colour);
  virtual bool DrawTextInBox(Graphics* g, int textId, int x, int y, int w, int h, int anchor, int firstLine);
  virtual bool DrawTextInBox(Graphics* g, int textId, const VUZ::Types::DRect& box, int anchor,
                             int firstLine);
  virtual bool DrawTextInBox(Graphics* g, const TFormatFont* fmt, const VUZ::Types::DRect& box, int unused,
                             int anchor, int firstLine);
  virtual bool DrawTextInBox(Graphics* g, const char* s, const VUZ::Types::DRect& box, int anchor,
                             int firstLine);
  virtual bool DrawTextInBox(Graphics* g, const TFormatFont* fmt, int x, int y, int w, int h, int anchor,
                             int firstLine);

  // Shortens s in place to fit maxWidth, ending it in "..." when cut. bufferSize is the storage
  // s has (bytes, terminator included); -1 means only its current length plus terminator, so a
  // string is never lengthened past its own storage.
  void StringFit(char* s, int maxWidth, int bufferSize = -1);

 private:
  void freeTables();

  int8_t m_nSpaceWidth = 0;
  int8_t m_nFileLetterSpacing = 0;
  int32_t m_nFontHeight = 0;
  int32_t m_nGlyphRecords = 0;
  int32_t m_nCompositeRecords = 0;
  int32_t m_nTableLength = 0;  // entries of each per-glyph table (the character list's length)
  int8_t* m_pAdvance = nullptr;
  int8_t* m_pHeight = nullptr;
  int8_t* m_pBaseline = nullptr;
  uint16_t* m_pTextureX = nullptr;
  uint16_t* m_pTextureY = nullptr;
  int16_t* m_pComposite = nullptr;
  uint8_t* m_pPartGlyph = nullptr;  // two parts per composite glyph
  int8_t* m_pPartX = nullptr;
  int8_t* m_pPartY = nullptr;
  int32_t m_nImageIndex = -1;
  host::ReadOutcome m_nOutcome = host::ReadOutcome::kMissing;
  static host::ReadOutcome cCharListOutcome_;
  int32_t m_nLineHeight = 0;
  int32_t m_nLetterSpacing = 0;
  int16_t m_nUnused = 0;
  // One-slot line-table cache, with the glyphs the table was made from, so that a key shared by
  // two texts (a hash collision, or a text id after a language change) never serves a stale table.
  int16_t* m_pCachedTable = nullptr;
  TFormatFont* m_pCachedText = nullptr;
  int32_t m_nNextEvict = 0;
  int32_t m_nLineSpace = 0;
  // Nesting of the composite glyph being drawn, bounded by kMaxCompositeDepth.
  int32_t m_nCompositeDepth = 0;
};

// Overwrites the last three characters of s (fewer for a shorter string) with '.'.
void putdots(char* s);

}  // namespace VUZ::Legacy
