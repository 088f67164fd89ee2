// Rarazuv: a sprite bank. Modules are rectangles of one texture-pack image, frames are built from
// modules and other frames at offsets with flip bits, animations are timed steps showing frames.
// Read from a sprite bank file whose flag word picks 8- or 16-bit fields; drawn through Graphics
// with the image chosen by SetImage. Shared by Object2D sprites and cached by RarazuvManager.
// Stands on host::ReadFile and the stores' read rule for the file (Stream names it), Graphics::DrawRegionf
// and the texture manager behind it.
#pragma once

#include <cstdint>

#include "host/core/StoreFile.h"
#include "vuz/formats/SpriteBankFormat.h"
#include "vuz/types/Stream.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {

class Graphics;

class Rarazuv {
 public:
  // Part and step flag bits; flags of nested draws combine by exclusive or.
  enum TFlag : uint8_t {
    FLAG_FLIP_X = VUZ::Formats::SpriteBank::kFlipX,
    FLAG_FLIP_Y = VUZ::Formats::SpriteBank::kFlipY,
    FLAG_PART_IS_FRAME =
        VUZ::Formats::SpriteBank::kPartIsFrame,  // parts only: the index names a frame, not a module
  };

  // Bits of the file's flag word: a 16-bit field instead of an 8-bit one, or a table that is
  // present at all.
  enum TFileFlag : uint16_t {
    FILE_MODULE_X16 = VUZ::Formats::SpriteBank::kModuleX16,
    FILE_MODULE_Y16 = VUZ::Formats::SpriteBank::kModuleY16,
    FILE_MODULE_COUNT16 = VUZ::Formats::SpriteBank::kModuleCount16,  // also the remap entries
    FILE_FRAME_COUNT16 = VUZ::Formats::SpriteBank::kFrameCount16,    // also the step frame indices
    FILE_STEP_OFFSETS = VUZ::Formats::SpriteBank::kStepOffsets,
    FILE_FLAGS = VUZ::Formats::SpriteBank::kFlags,  // part flags and step flags
    FILE_FRAME_BOUNDS = VUZ::Formats::SpriteBank::kFrameBounds,
    FILE_MODULE_WIDTH16 = VUZ::Formats::SpriteBank::kModuleWidth16,
    FILE_MODULE_HEIGHT16 = VUZ::Formats::SpriteBank::kModuleHeight16,
    FILE_FRAME_WIDTH16 = VUZ::Formats::SpriteBank::kFrameWidth16,
    FILE_FRAME_HEIGHT16 = VUZ::Formats::SpriteBank::kFrameHeight16,
    FILE_ANCHOR_X16 = VUZ::Formats::SpriteBank::kAnchorX16,  // also the step x offsets
    FILE_ANCHOR_Y16 = VUZ::Formats::SpriteBank::kAnchorY16,  // also the step y offsets
    FILE_PART_X16 = VUZ::Formats::SpriteBank::kPartX16,
    FILE_PART_Y16 = VUZ::Formats::SpriteBank::kPartY16,
  };

  // Deepest chain of frames inside frames a bank may hold; a loop of frames is refused too.
  static constexpr int kMaxFrameNesting = 16;
  // Most module quads one frame may expand to, nested frames counted out; keeps a small hostile
  // file from making every paint exponentially long.
  static constexpr int kMaxFrameQuads = 16384;
  // The part index of a part that names a missing module or frame: it is not drawn.
  static constexpr int kMissingPart = -1;
  // Largest bank file read (bytes after the stream's position).
  static constexpr int kMaxFileSize = 64 * 1024 * 1024;
  // Opaque white, the colour of the draws that take none.
  static constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);

  // An empty bank with no name (banks read from memory: LoadAnims).
  Rarazuv();
  // Reads the bank file `name` from the bundle or the Documents folder. A file that is missing,
  // cut short or inconsistent gives an empty bank (logged).
  Rarazuv(const char* name, Stream::FileType location);
  virtual ~Rarazuv();
  Rarazuv(const Rarazuv&) = delete;
  Rarazuv& operator=(const Rarazuv&) = delete;

  // Every table null, counts 0, remap selection 0, image -1.
  void RarazuvInit();
  // Frees every table; the bank is empty.
  void cleanUpAnims();
  // Frees the old tables and reads a bank at the stream's position. False, with an empty bank and
  // a log line, when the data is cut short or a count, a step's frame or the nesting of frames is
  // out of bounds. What cannot harm drawing costs only itself, with a log line: a part that names
  // a missing module or frame is skipped when drawing, a remap entry that names a missing module
  // is dropped (the module keeps itself).
  bool LoadAnims(Stream* stream);
  // Same over bytes in memory.
  bool LoadAnims(const uint8_t* data, int size);
  // Reads the bank file `name` in place of this bank's tables, which takes that name; the sprites
  // drawing from the bank keep it, and its image stays. False (an empty bank, logged) as for the
  // constructor.
  bool Reload(const char* name, Stream::FileType location);

  // The texture manager index the bank draws from.
  void SetImage(int index) { m_nImage = index; }
  int GetImage() const { return m_nImage; }

  // One module with its top-left at (x, y); flips = flags & 3; colour 0xAARRGGBB.
  void PaintModulef(Graphics* graphics, int module, float x, float y, int flags, int color);
  void PaintModule(Graphics* graphics, int module, int x, int y, int flags);

  // One frame. With atAnchor (x, y) is where the anchor lands, else the bounds' top-left corner.
  void PaintFramef(Graphics* graphics, int frame, float x, float y, int flags, bool atAnchor, int color);
  void PaintFramef(Graphics* graphics, int frame, float x, float y, int flags);
  void PaintFrame(Graphics* graphics, int frame, int x, int y, int flags);
  void PaintFrame(Graphics* graphics, int frame, int x, int y, int flags, int color);
  void PaintFrame(Graphics* graphics, int frame, int x, int y, int flags, bool atAnchor, int color);

  // The frame of one animation step at (x, y) plus the step's offset, its flags combined.
  void PaintAnimFrame(Graphics* graphics, int anim, int step, float x, float y, int flags, int color);

  // Frame anchor and bounds, module size; 0 for an index outside the tables.
  int GetFramePosX(int frame) const;
  int GetFramePosY(int frame) const;
  int GetFrameWidth(int frame) const;
  int GetFrameHeight(int frame) const;
  int GetModuleWidth(int module) const;
  int GetModuleHeight(int module) const;
  int GetModuleX(int module) const;
  int GetModuleY(int module) const;

  int GetModuleCount() const { return m_nModules; }
  int GetFrameCount() const { return m_nFrames; }
  int GetAnimCount() const { return m_nAnims; }
  // Parts of a frame; 0 outside the table.
  int GetFramePartCount(int frame) const;
  // Steps of an animation; 0 outside the table.
  int GetAnimStepCount(int anim) const;
  // Fields of one step; 0 when the animation or step does not exist.
  int GetAnimStepFrame(int anim, int step) const;
  int GetAnimStepDuration(int anim, int step) const;
  int GetAnimStepX(int anim, int step) const;
  int GetAnimStepY(int anim, int step) const;
  int GetAnimStepFlags(int anim, int step) const;
  bool IsValidStep(int anim, int step) const;
  // Remap tables: table 0 is the identity; R more come from the file. -1 outside.
  int GetRemapTableCount() const { return m_nRemapTables; }
  int GetRemap(int table, int module) const;
  void SetRemap(int table) { m_nRemap = static_cast<int16_t>(table); }

  const VUZ::Types::String& GetName() const { return m_sName; }
  // Whether the last read gave a whole, consistent bank.
  bool IsLoaded() const { return m_bLoaded; }
  // How the last read ended, by the stores' one rule (host::OutcomeOf): kRead for a whole bank;
  // kMissing; kDamaged when its bytes are no bank (or the file is no file of ours: a folder, a FIFO,
  // one too large); kCannotReadNow when they could not be reached this time (no permission, no
  // descriptor left, a read that failed), with nothing known against the file.
  host::ReadOutcome Outcome() const { return m_nOutcome; }

  // Tables, in the engine's style: plain and public. Parts and steps are stored flat, frame by
  // frame and animation by animation; the first-part and first-step tables locate them.
  int16_t m_nModules = 0;
  int16_t* m_pModuleX = nullptr;
  int16_t* m_pModuleY = nullptr;
  int16_t* m_pModuleWidth = nullptr;
  int16_t* m_pModuleHeight = nullptr;

  int16_t m_nFrames = 0;
  int16_t* m_pFrameWidth = nullptr;
  int16_t* m_pFrameHeight = nullptr;
  int16_t* m_pFrameAnchorX = nullptr;
  int16_t* m_pFrameAnchorY = nullptr;
  uint8_t* m_pFramePartCount = nullptr;
  int32_t* m_pFrameFirstPart = nullptr;
  int32_t m_nParts = 0;
  int16_t* m_pPartIndex = nullptr;
  int16_t* m_pPartX = nullptr;
  int16_t* m_pPartY = nullptr;
  uint8_t* m_pPartFlags = nullptr;

  int16_t m_nAnims = 0;
  int16_t* m_pAnimStepCount = nullptr;
  int32_t* m_pAnimFirstStep = nullptr;
  int32_t m_nSteps = 0;
  int16_t* m_pStepFrame = nullptr;
  int16_t* m_pStepX = nullptr;
  int16_t* m_pStepY = nullptr;
  int16_t* m_pStepDuration = nullptr;
  uint8_t* m_pStepFlags = nullptr;

  uint8_t m_nRemapTables = 0;
  int16_t* m_pRemap = nullptr;  // (R + 1) x M entries, table 0 first

  int16_t m_nRemap = 0;
  int32_t m_nImage = -1;
  VUZ::Types::String m_sName;
  bool m_bLoaded = false;
  host::ReadOutcome m_nOutcome = host::ReadOutcome::kMissing;

 private:
  // Reads the bank file whole (host::ReadFile) and its tables from it; notes the outcome.
  bool readFile(const char* name, Stream::FileType location);
  void paintFrame(Graphics* graphics, int frame, float x, float y, int flags, bool atAnchor, int color,
                  int depth);
  // Refuses loops and chains deeper than kMaxFrameNesting, and frames that expand to more than
  // kMaxFrameQuads module quads. Needs every part index checked already.
  bool checkFrameNesting(const char** why) const;
};

}  // namespace VUZ::Legacy
