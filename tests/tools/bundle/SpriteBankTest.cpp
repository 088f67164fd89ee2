/*
 * Checks how EncodeSpriteBank lays out a sprite bank and how its flag word is chosen. The flag
 * word comes first in the file and decides which optional tables exist and which fields take 16
 * bits instead of 8. ChooseSpriteBankFlags derives it from the data, or the caller passes one, in
 * which case data that does not fit is refused. Tables are stored by column, for example the x of
 * each module and then the y of each module. The tests alter Small(), which needs just one flag
 * bit, kSpriteFlags.
 */
#include <gtest/gtest.h>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/SpriteBank.h"

namespace bundle {
namespace {

using bundletest::B;
using bundletest::Code;
using bundletest::ErrorCode;

// Two modules; frame 0 places both, frame 1 shows frame 0 mirrored; one animation of two steps.
SpriteBankDescription Small() {
  SpriteBankDescription bank;
  bank.modules = {{0, 0, 16, 8}, {16, 0, 8, 8}};
  SpriteFrame f0;
  f0.anchorX = 4;
  f0.anchorY = -2;
  // The part at y -1 shows the sign in the file, as 0xFF; the anchor y of -2 does the same as
  // 0xFE.
  f0.parts = {{0, 0, 0, 0}, {1, 16, -1, 0}};
  SpriteFrame f1;
  // With kSpritePartIsFrame set, the part's index 0 names a frame and not a module. The two bits
  // together make the 5 in the expected part flags.
  f1.parts = {{0, 0, 0, kSpritePartIsFrame | kSpriteFlipX}};
  bank.frames = {f0, f1};
  // Two steps: frame 0 with duration 3, then frame 1 with duration 0. The remaining zeros are the
  // offsets and the flags.
  bank.animations = {{{{0, 3, 0, 0, 0}, {1, 0, 0, 0, 0}}}};
  // A remap table needs one entry per module, so this one has two and must change whenever the
  // module count does.
  bank.remapTables = {{1, 0}};
  return bank;
}

TEST(SpriteBankTest, HandWorkedEightBitBank) {
  SpriteBankDescription bank = Small();
  EXPECT_EQ(ChooseSpriteBankFlags(bank), kSpriteFlags);
  Encoded e = EncodeSpriteBank(bank);
  ASSERT_TRUE(e.ok()) << e.error->description();
  // Parts of both frames run together in one list of three, and the part counts 2 and 1 tell where
  // each frame's share ends. Part indices take 16 bits even in this narrow bank.
  const host::Bytes expected = B({
      0x40, 0x00,                 // flag word: part and step flags stored
      2,                          // modules
      0,    16,   0,    0,        // x, y
      16,   8,    8,    8,        // widths, heights
      2,                          // frames (no bounds)
      4,    0,    0xFE, 0,        // anchors x, y
      2,    1,                    // part counts
      0,    0,    5,              // part flags
      0,    0,    1,    0, 0, 0,  // part indices (uint16)
      0,    16,   0,              // part x
      0,    0xFF, 0,              // part y
      1,    2,                    // animations, step counts
      0,    1,                    // step frames
      3,    0,                    // durations
      0,    0,                    // step flags
      1,    1,    0,              // remap tables
  });
  EXPECT_EQ(e.bytes, expected);
}

TEST(SpriteBankTest, HandWorkedBankWithSixteenBitFields) {
  SpriteBankDescription bank = Small();
  bank.modules[1].x = 200;     // beyond int8: 0x0001
  bank.frames[0].width = 300;  // bounds stored (0x0080), width beyond uint8 (0x0400)
  bank.frames[0].height = 10;
  bank.frames[0].parts[1].y = 130;       // 0x8000
  bank.animations[0].steps[0].x = -200;  // step offsets stored (0x0020), beyond int8 (0x1000)
  // The bits noted above add up with the flags bit 0x0040, which Small() already needs: 0x0001 +
  // 0x0020 + 0x0040 + 0x0080 + 0x0400 + 0x1000 + 0x8000 = 0x94E1.
  const uint16_t flags = ChooseSpriteBankFlags(bank);
  EXPECT_EQ(flags, 0x94E1);
  Encoded e = EncodeSpriteBank(bank);
  ASSERT_TRUE(e.ok()) << e.error->description();
  // A width bit applies to a whole column: module 0 has x 0 and still takes two bytes because
  // module 1 has x 200. Columns without their bit stay narrow, such as the frame heights and step
  // y. The step x of -200 is 0xFF38, written as 38 FF.
  const host::Bytes expected = B({
      0xE1, 0x94,                 // flag word
      2,                          // modules
      0,    0,    0xC8, 0,        // x (int16)
      0,    0,                    // y
      16,   8,    8,    8,        // widths, heights
      2,                          // frames
      0x2C, 0x01, 0,    0,        // widths (int16)
      10,   0,                    // heights (uint8)
      4,    0,    0,    0,        // anchors x (int16, shared with step x)
      0xFE, 0,                    // anchors y
      2,    1,                    // part counts
      0,    0,    5,              // part flags
      0,    0,    1,    0, 0, 0,  // part indices
      0,    16,   0,              // part x
      0,    0,    0x82, 0, 0, 0,  // part y (int16)
      1,    2,                    // animations, step counts
      0,    1,                    // step frames
      3,    0,                    // durations
      0x38, 0xFF, 0,    0,        // step x (int16)
      0,    0,                    // step y
      0,    0,                    // step flags
      1,    1,    0,              // remap tables
  });
  EXPECT_EQ(e.bytes, expected);
}

TEST(SpriteBankTest, EachFlagBitIsChosenOnlyWhenItsDataNeedsIt) {
  struct Case {
    const char* name;
    void (*change)(SpriteBankDescription&);
    uint16_t flags;
  };
  // Pairs of cases sit on both sides of a limit, such as module x 127 and part x 128. Some bits
  // serve two columns: step offsets share the anchor width, remap entries share the module count
  // width, and step frames share the frame count width. Step flags add nothing because they share
  // the bit that part flags already set.
  const Case cases[] = {
      {"module x -129", [](SpriteBankDescription& b) { b.modules[0].x = -129; }, kSpriteModuleX16},
      {"module x 127 fits", [](SpriteBankDescription& b) { b.modules[0].x = 127; }, 0},
      {"module y 128", [](SpriteBankDescription& b) { b.modules[0].y = 128; }, kSpriteModuleY16},
      {"256 modules",
       [](SpriteBankDescription& b) {
         // The two-entry remap table no longer matches 256 modules and would be refused, so it is
         // removed to leave only the count under test.
         b.modules.resize(256);
         b.remapTables.clear();
       },
       kSpriteModuleCount16},
      {"remap entry 256", [](SpriteBankDescription& b) { b.remapTables[0][0] = 256; }, kSpriteModuleCount16},
      {"256 frames", [](SpriteBankDescription& b) { b.frames.resize(256); }, kSpriteFrameCount16},
      {"step frame 300", [](SpriteBankDescription& b) { b.animations[0].steps[1].frame = 300; },
       kSpriteFrameCount16},
      {"module width 256", [](SpriteBankDescription& b) { b.modules[1].width = 256; }, kSpriteModuleWidth16},
      {"module height 255 fits", [](SpriteBankDescription& b) { b.modules[1].height = 255; }, 0},
      {"module height 256", [](SpriteBankDescription& b) { b.modules[1].height = 256; },
       kSpriteModuleHeight16},
      {"frame bounds", [](SpriteBankDescription& b) { b.frames[1].width = 5; }, kSpriteFrameBounds},
      {"frame height 256", [](SpriteBankDescription& b) { b.frames[1].height = 256; },
       kSpriteFrameBounds | kSpriteFrameHeight16},
      {"anchor y -200", [](SpriteBankDescription& b) { b.frames[1].anchorY = -200; }, kSpriteAnchorY16},
      {"step y offset 5", [](SpriteBankDescription& b) { b.animations[0].steps[0].y = 5; },
       kSpriteStepOffsets},
      {"step y offset 500", [](SpriteBankDescription& b) { b.animations[0].steps[0].y = 500; },
       kSpriteStepOffsets | kSpriteAnchorY16},
      {"step flags", [](SpriteBankDescription& b) { b.animations[0].steps[0].flags = kSpriteFlipY; }, 0},
      {"part x -128 fits", [](SpriteBankDescription& b) { b.frames[0].parts[0].x = -128; }, 0},
      {"part x 128", [](SpriteBankDescription& b) { b.frames[0].parts[0].x = 128; }, kSpritePartX16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpriteBankDescription bank = Small();
    c.change(bank);
    // Small() already stores flags (its frame 1 part is flipped).
    const uint16_t flags = ChooseSpriteBankFlags(bank);
    // An exact comparison, so a bit set without need fails just as a missing one does.
    EXPECT_EQ(flags, kSpriteFlags | c.flags);
    EXPECT_TRUE(EncodeSpriteBank(bank).ok());
  }

  // With its one flipped part cleared, Small() needs no optional data and no wide field, so the
  // word is zero.
  SpriteBankDescription plain = Small();
  plain.frames[1].parts[0].flags = 0;
  EXPECT_EQ(ChooseSpriteBankFlags(plain), 0);
}

TEST(SpriteBankTest, SixteenBitCountsAndRemapEntries) {
  SpriteBankDescription bank;
  bank.modules.resize(300);
  // The table must have 300 entries to match the modules. The last one is 299, too large for a
  // byte, so it shows the 16-bit entries at the very end of the file.
  bank.remapTables = {std::vector<int>(300, 0)};
  bank.remapTables[0][299] = 299;
  Encoded e = EncodeSpriteBank(bank);
  ASSERT_TRUE(e.ok());
  // flag word, int16 count 300, four 300-entry tables of 8-bit fields, then no frames or animations.
  EXPECT_EQ(e.bytes[0], kSpriteModuleCount16);
  EXPECT_EQ(e.bytes[2], 0x2C);
  EXPECT_EQ(e.bytes[3], 0x01);
  // Two bytes of flag word and two of count, then x, y, width and height columns of 300 bytes
  // each, which makes 1204.
  const size_t afterModules = 4 + 4 * 300;
  EXPECT_EQ(e.bytes[afterModules], 0);      // frames
  EXPECT_EQ(e.bytes[afterModules + 1], 0);  // animations
  EXPECT_EQ(e.bytes[afterModules + 2], 1);  // remap tables
  // Three count bytes for frames, animations and remap tables, then 300 entries of two bytes.
  ASSERT_EQ(e.bytes.size(), afterModules + 3 + 2 * 300);
  EXPECT_EQ(e.bytes[e.bytes.size() - 2], 0x2B);  // entry 299 as int16
  EXPECT_EQ(e.bytes[e.bytes.size() - 1], 0x01);
}

TEST(SpriteBankTest, ForcedFlagsWriteWiderFieldsAsAsked) {
  SpriteBankDescription bank = Small();
  // None of the extra bits is needed by the data: 0x40 + 0x01 + 0x80 + 0x10 gives the low byte
  // 0xD1.
  Encoded e = EncodeSpriteBank(bank, kSpriteFlags | kSpriteModuleX16 | kSpriteFrameBounds | 0x0010);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes[0], 0xD1);  // flags written as given, the bit of no meaning included
  EXPECT_EQ(e.bytes[1], 0x00);
  EXPECT_EQ(e.bytes[3], 0);  // module x 0 as int16
  EXPECT_EQ(e.bytes[4], 0);
  EXPECT_EQ(e.bytes[5], 16);
  EXPECT_EQ(e.bytes[6], 0);
  // Two modules take one more byte each for x, and two frames gain a one-byte width and height
  // each.
  EXPECT_EQ(e.bytes.size(), EncodeSpriteBank(bank).bytes.size() + 2 + 4);  // wider x, zero bounds
}

TEST(SpriteBankTest, DataTheFlagsOrFieldsCannotHoldIsRefused) {
  struct Case {
    const char* name;
    void (*change)(SpriteBankDescription&);
    // When empty, the encoder chooses the flags itself, so such a case fails on a limit that no
    // choice of flags can lift.
    std::optional<uint16_t> flags;
    BundleError code;
  };
  // Data whose flag bit is absent has no place in the file and gives kInvalid, and so does a remap
  // table of the wrong length. A number its field cannot hold gives kOutOfRange. That includes a
  // negative width even in a 16-bit field, and the duration 255, which fits a byte but has a
  // meaning of its own.
  const Case cases[] = {
      {"module x 200 in 8 bits", [](SpriteBankDescription& b) { b.modules[1].x = 200; }, kSpriteFlags,
       BundleError::kOutOfRange},
      {"frame bounds without their bit", [](SpriteBankDescription& b) { b.frames[0].width = 3; },
       kSpriteFlags, BundleError::kInvalid},
      {"step offset without its bit", [](SpriteBankDescription& b) { b.animations[0].steps[0].x = 1; },
       kSpriteFlags, BundleError::kInvalid},
      {"part flags without their bit", [](SpriteBankDescription&) {}, 0, BundleError::kInvalid},
      {"step flags without their bit",
       [](SpriteBankDescription& b) {
         // Clears the part flag first, as it would be refused for the same missing bit and hide
         // whether step flags are checked.
         b.frames[1].parts[0].flags = 0;
         b.animations[0].steps[0].flags = 1;
       },
       0, BundleError::kInvalid},
      {"40000 modules in int16",
       [](SpriteBankDescription& b) {
         // The wide count is signed and ends at 32767, so 40000 fails although an unsigned 16-bit
         // field would hold it.
         b.modules.resize(40000);
         b.remapTables.clear();
       },
       std::nullopt, BundleError::kOutOfRange},
      {"256 parts in a frame", [](SpriteBankDescription& b) { b.frames[0].parts.resize(256); }, std::nullopt,
       BundleError::kOutOfRange},
      {"256 animations", [](SpriteBankDescription& b) { b.animations.resize(256); }, std::nullopt,
       BundleError::kOutOfRange},
      {"256 steps", [](SpriteBankDescription& b) { b.animations[0].steps.resize(256); }, std::nullopt,
       BundleError::kOutOfRange},
      {"duration 255 reads as hold",
       [](SpriteBankDescription& b) { b.animations[0].steps[0].duration = 255; }, std::nullopt,
       BundleError::kOutOfRange},
      {"duration 256", [](SpriteBankDescription& b) { b.animations[0].steps[0].duration = 256; },
       std::nullopt, BundleError::kOutOfRange},
      {"part index 65536", [](SpriteBankDescription& b) { b.frames[0].parts[0].index = 65536; }, std::nullopt,
       BundleError::kOutOfRange},
      {"negative module width", [](SpriteBankDescription& b) { b.modules[0].width = -1; },
       kSpriteFlags | kSpriteModuleWidth16, BundleError::kOutOfRange},
      {"negative frame height", [](SpriteBankDescription& b) { b.frames[0].height = -4; }, std::nullopt,
       BundleError::kOutOfRange},
      {"remap table of the wrong size", [](SpriteBankDescription& b) { b.remapTables[0].push_back(0); },
       std::nullopt, BundleError::kInvalid},
      {"256 remap tables",
       [](SpriteBankDescription& b) {
         // Each table has the right length of two, which leaves the count of 256 as the only thing
         // wrong.
         b.remapTables.resize(256, {0, 1});
       },
       std::nullopt, BundleError::kOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpriteBankDescription bank = Small();
    c.change(bank);
    Encoded e = EncodeSpriteBank(bank, c.flags);
    EXPECT_EQ(ErrorCode(e), Code(c.code)) << (e.error ? e.error->description() : "no error");
    // A refusal may come after parts of the bank were written, and none of those bytes may reach
    // the caller.
    EXPECT_TRUE(e.bytes.empty());
  }
}

}  // namespace
}  // namespace bundle
