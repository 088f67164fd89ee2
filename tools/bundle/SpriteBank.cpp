/*
 * Turns a bank description into bytes in two steps: one pass over the data gathers a flag word,
 * then the encoder writes that word first and the tables after it in the widths it names. Tables
 * are split by field, so the x of all modules comes before the first y, and a table's width holds
 * for all its entries. Some flag bits govern two tables at once, which is why the choosing pass
 * and the encoder must agree on which bit covers which value. Errors collect in the ByteWriter,
 * and the checks here report only while it is still ok, so an earlier error is not replaced.
 */
#include "tools/bundle/SpriteBank.h"

#include <string>

#include "tools/bundle/ByteWriter.h"

namespace bundle {

namespace {

// The narrow field may be signed or unsigned, but the wide one is signed in both cases. A count or
// width behind a 16-bit bit therefore ends at 32767, not 65535.
Field Pick(uint16_t flags, uint16_t bit, Field narrow) {
  return (flags & bit) ? Field::kI16LE : narrow;
}

std::string Nth(const char* what, size_t i) {
  return std::string(what) + " " + std::to_string(i);
}

}  // namespace

// Bits are only ever added while the data is walked, so one value is enough to widen a whole
// table: a single module x of 200 leaves the int8 range and makes the x of every module two bytes.
// Nothing is rejected here. A value too large even for 16 bits just sets its bit, and the encoder
// reports it.
uint16_t ChooseSpriteBankFlags(const SpriteBankDescription& bank) {
  uint16_t flags = 0;
  auto need = [&flags](bool condition, uint16_t bit) {
    if (condition) flags |= bit;
  };
  // A negative value also fails to fit kU8, so a width of -1 asks for the 16-bit field; putSize in
  // the encoder is what refuses it.
  auto wide = [](Field narrow, int64_t v) { return !FitsField(narrow, v); };

  // 255 modules still fit a byte count; 256 set the bit.
  need(wide(Field::kU8, static_cast<int64_t>(bank.modules.size())), kSpriteModuleCount16);
  for (const SpriteModule& m : bank.modules) {
    need(wide(Field::kI8, m.x), kSpriteModuleX16);
    need(wide(Field::kI8, m.y), kSpriteModuleY16);
    need(wide(Field::kU8, m.width), kSpriteModuleWidth16);
    need(wide(Field::kU8, m.height), kSpriteModuleHeight16);
  }
  need(wide(Field::kU8, static_cast<int64_t>(bank.frames.size())), kSpriteFrameCount16);
  for (const SpriteFrame& f : bank.frames) {
    need(f.width != 0 || f.height != 0, kSpriteFrameBounds);
    need(wide(Field::kU8, f.width), kSpriteFrameWidth16);
    need(wide(Field::kU8, f.height), kSpriteFrameHeight16);
    need(wide(Field::kI8, f.anchorX), kSpriteAnchorX16);
    need(wide(Field::kI8, f.anchorY), kSpriteAnchorY16);
    for (const SpritePart& p : f.parts) {
      need(p.flags != 0, kSpriteFlags);
      need(wide(Field::kI8, p.x), kSpritePartX16);
      need(wide(Field::kI8, p.y), kSpritePartY16);
    }
  }
  for (const SpriteAnimation& a : bank.animations) {
    for (const SpriteStep& s : a.steps) {
      // Step frame indices are written in the width of the frame count, so an index of 300 must
      // set this bit even when the bank has few frames.
      need(wide(Field::kU8, s.frame), kSpriteFrameCount16);
      need(s.x != 0 || s.y != 0, kSpriteStepOffsets);
      // Step offsets have no width bits of their own and share those of the anchors. A step x of
      // 200 makes the anchor x table wide too, even if every anchor is 0.
      need(wide(Field::kI8, s.x), kSpriteAnchorX16);
      need(wide(Field::kI8, s.y), kSpriteAnchorY16);
      need(s.flags != 0, kSpriteFlags);
    }
  }
  for (const std::vector<int>& table : bank.remapTables) {
    // Remap entries are module indices written in the width of the module count, hence the same
    // bit.
    for (int entry : table) need(wide(Field::kU8, entry), kSpriteModuleCount16);
  }
  // Widths of tables that are not stored do not matter.
  if (!(flags & kSpriteFrameBounds)) flags &= ~(kSpriteFrameWidth16 | kSpriteFrameHeight16);
  return flags;
}

// A forced word is taken as it is, and a conflict with the data shows up only when the table
// concerned is written: forcing 0 on a bank with a module x of 200 fails at that entry. The order
// of the writes below is the file layout, so a table can't be moved without changing the reader.
Encoded EncodeSpriteBank(const SpriteBankDescription& bank, std::optional<uint16_t> forced) {
  const uint16_t flags = forced ? *forced : ChooseSpriteBankFlags(bank);
  ByteWriter out;
  // Guards against silent loss: a value whose table is absent under the flag word must be zero, or
  // encoding fails. Words from ChooseSpriteBankFlags set the presence bit for any such value, so
  // this can trigger only with a forced word.
  auto leftOut = [&out](bool nonZero, const std::string& what, const char* bit) {
    if (nonZero && out.ok()) {
      out.Fail(
          MakeBundleError(BundleError::kInvalid, what + " is not zero but the flag word stores no " + bit));
    }
  };

  // Sizes may sit in signed 16-bit fields, but a negative size is never meant.
  auto putSize = [&out](Field field, int value, const std::string& what) {
    if (value < 0 && out.ok()) {
      out.Fail(
          MakeBundleError(BundleError::kOutOfRange, what + " = " + std::to_string(value) + " is negative"));
    }
    out.Put(field, value, what);
  };

  // The word must come first, since the width of the very next field already depends on it.
  out.U16LE(flags);

  // Modules.
  const Field countOfModules = Pick(flags, kSpriteModuleCount16, Field::kU8);
  // This field is kept in a variable because the remap tables at the end use the same width.
  out.Put(countOfModules, static_cast<int64_t>(bank.modules.size()), "module count");
  const Field moduleX = Pick(flags, kSpriteModuleX16, Field::kI8);
  const Field moduleY = Pick(flags, kSpriteModuleY16, Field::kI8);
  const Field moduleW = Pick(flags, kSpriteModuleWidth16, Field::kU8);
  const Field moduleH = Pick(flags, kSpriteModuleHeight16, Field::kU8);
  // One loop per field keeps the tables apart: modules at (1, 2) and (3, 4) are stored as 1, 3, 2,
  // 4, followed by both widths and both heights.
  for (size_t i = 0; i < bank.modules.size(); ++i) out.Put(moduleX, bank.modules[i].x, Nth("module x of", i));
  for (size_t i = 0; i < bank.modules.size(); ++i) out.Put(moduleY, bank.modules[i].y, Nth("module y of", i));
  for (size_t i = 0; i < bank.modules.size(); ++i)
    putSize(moduleW, bank.modules[i].width, Nth("width of module", i));
  for (size_t i = 0; i < bank.modules.size(); ++i) {
    putSize(moduleH, bank.modules[i].height, Nth("height of module", i));
  }

  // Frames.
  out.Put(Pick(flags, kSpriteFrameCount16, Field::kU8), static_cast<int64_t>(bank.frames.size()),
          "frame count");
  const bool bounds = flags & kSpriteFrameBounds;
  const Field frameW = Pick(flags, kSpriteFrameWidth16, Field::kU8);
  const Field frameH = Pick(flags, kSpriteFrameHeight16, Field::kU8);
  for (size_t i = 0; i < bank.frames.size(); ++i) {
    const SpriteFrame& f = bank.frames[i];
    if (!bounds)
      leftOut(f.width != 0 || f.height != 0, Nth("the bounds of frame", i), "frame bounds (0x0080)");
  }
  if (bounds) {
    for (size_t i = 0; i < bank.frames.size(); ++i)
      putSize(frameW, bank.frames[i].width, Nth("width of frame", i));
    for (size_t i = 0; i < bank.frames.size(); ++i)
      putSize(frameH, bank.frames[i].height, Nth("height of frame", i));
  }
  // Both anchor fields are used again for the step offsets, matching the bits set in
  // ChooseSpriteBankFlags.
  const Field anchorX = Pick(flags, kSpriteAnchorX16, Field::kI8);
  const Field anchorY = Pick(flags, kSpriteAnchorY16, Field::kI8);
  for (size_t i = 0; i < bank.frames.size(); ++i)
    out.Put(anchorX, bank.frames[i].anchorX, Nth("anchor x of frame", i));
  for (size_t i = 0; i < bank.frames.size(); ++i)
    out.Put(anchorY, bank.frames[i].anchorY, Nth("anchor y of frame", i));
  for (size_t i = 0; i < bank.frames.size(); ++i) {
    // Part counts have no wide form, so a frame with 256 parts fails. The part tables carry no
    // frame numbers; a frame's parts begin at the sum of the counts before it. With counts 2, 0,
    // 3, the parts of frame 2 start at entry 2.
    out.Put(Field::kU8, static_cast<int64_t>(bank.frames[i].parts.size()), Nth("part count of frame", i));
  }

  // Parts, frame by frame, one table per field.
  const bool storeFlags = flags & kSpriteFlags;
  // Every part table goes through this walk, so entry k of each table belongs to the same part.
  auto forEachPart = [&bank](auto&& visit) {
    for (size_t f = 0; f < bank.frames.size(); ++f) {
      for (size_t p = 0; p < bank.frames[f].parts.size(); ++p) {
        visit(bank.frames[f].parts[p], "frame " + std::to_string(f) + " part " + std::to_string(p));
      }
    }
  };
  forEachPart([&](const SpritePart& p, const std::string& where) {
    if (storeFlags) {
      out.Put(Field::kU8, p.flags, where + " flags");
    } else {
      leftOut(p.flags != 0, "the flags of " + where, "part flags (0x0040)");
    }
  });
  forEachPart([&](const SpritePart& p, const std::string& where) {
    // The index is two bytes whatever the flag word says, and unlike the 16-bit counts it is
    // unsigned.
    out.Put(Field::kU16LE, p.index, where + " index");
  });
  const Field partX = Pick(flags, kSpritePartX16, Field::kI8);
  const Field partY = Pick(flags, kSpritePartY16, Field::kI8);
  forEachPart(
      [&](const SpritePart& p, const std::string& where) { out.Put(partX, p.x, where + " x offset"); });
  forEachPart(
      [&](const SpritePart& p, const std::string& where) { out.Put(partY, p.y, where + " y offset"); });

  // Animations and their steps, animation by animation, one table per field.
  out.Put(Field::kU8, static_cast<int64_t>(bank.animations.size()), "animation count");
  for (size_t a = 0; a < bank.animations.size(); ++a) {
    // As with parts, these counts are the only link between an animation and its run of entries in
    // the step tables.
    out.Put(Field::kU8, static_cast<int64_t>(bank.animations[a].steps.size()),
            Nth("step count of animation", a));
  }
  auto forEachStep = [&bank](auto&& visit) {
    for (size_t a = 0; a < bank.animations.size(); ++a) {
      for (size_t s = 0; s < bank.animations[a].steps.size(); ++s) {
        visit(bank.animations[a].steps[s], "animation " + std::to_string(a) + " step " + std::to_string(s));
      }
    }
  };
  const Field stepFrame = Pick(flags, kSpriteFrameCount16, Field::kU8);
  forEachStep(
      [&](const SpriteStep& s, const std::string& where) { out.Put(stepFrame, s.frame, where + " frame"); });
  forEachStep([&](const SpriteStep& s, const std::string& where) {
    // The engine reads a duration byte of 255 as 0 (hold forever), so 255 frames cannot be stored.
    if (s.duration == 255 && out.ok()) {
      out.Fail(MakeBundleError(BundleError::kOutOfRange,
                               where + " duration = 255 would read as 0 (hold forever); the longest is 254"));
    }
    out.Put(Field::kU8, s.duration, where + " duration");
  });
  const bool stepOffsets = flags & kSpriteStepOffsets;
  forEachStep([&](const SpriteStep& s, const std::string& where) {
    if (!stepOffsets) leftOut(s.x != 0 || s.y != 0, "the offset of " + where, "step offsets (0x0020)");
  });
  if (stepOffsets) {
    forEachStep(
        [&](const SpriteStep& s, const std::string& where) { out.Put(anchorX, s.x, where + " x offset"); });
    forEachStep(
        [&](const SpriteStep& s, const std::string& where) { out.Put(anchorY, s.y, where + " y offset"); });
  }
  forEachStep([&](const SpriteStep& s, const std::string& where) {
    if (storeFlags) {
      out.Put(Field::kU8, s.flags, where + " flags");
    } else {
      leftOut(s.flags != 0, "the flags of " + where, "step flags (0x0040)");
    }
  });

  // Remap tables 1 to R.
  out.Put(Field::kU8, static_cast<int64_t>(bank.remapTables.size()), "remap table count");
  for (size_t t = 0; t < bank.remapTables.size() && out.ok(); ++t) {
    const std::vector<int>& table = bank.remapTables[t];
    // The file stores no length per remap table, so a table of another size would shift everything
    // after it. The message counts tables from 1 because table 0 is implied.
    if (table.size() != bank.modules.size()) {
      out.Fail(MakeBundleError(BundleError::kInvalid, "remap table " + std::to_string(t + 1) + " has " +
                                                          std::to_string(table.size()) +
                                                          " entries; the bank has " +
                                                          std::to_string(bank.modules.size()) + " modules"));
      break;
    }
    for (size_t i = 0; i < table.size(); ++i) {
      out.Put(countOfModules, table[i],
              "remap table " + std::to_string(t + 1) + " entry " + std::to_string(i));
    }
  }
  return std::move(out).Finish();
}

}  // namespace bundle
