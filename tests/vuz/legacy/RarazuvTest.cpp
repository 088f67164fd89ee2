// Sprite banks: reading files written by the bundle writer with 8- and 16-bit fields, the quirks
// of the format (sign-extended 8-bit coordinates, a duration byte of 255), corrupt and truncated
// files failing cleanly, and frames, flips, nested frames and animation steps drawn through the
// 2D context against the GL recorder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/Log.h"
#include "host/core/StoreFile.h"
#include "host/gl/GlRecorder.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tests/vuz/legacy/SpriteFixtures.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/types/MemoryStream.h"

namespace VUZ::Legacy {
namespace {

using spritefixtures::Encode;
using spritefixtures::kAllWide;
using spritefixtures::SampleBank;

// Turns bank descriptions into file bytes, has the reader decode them, and compares the resulting
// tables, log lines and queued quads with the description. Load is the common way in: it wraps the
// bytes in an opened memory stream, which reads from the caller's buffer, so the buffer has to
// stay alive during the call. The reading tests then go through ExpectSameBank, or damage a
// description or its bytes first and check what is refused and what is merely dropped. The drawing
// tests paint into a context whose queue is inspected before it is flushed, since a flush empties
// it. Their coordinates are worked out from the sample bank.
bool Load(Rarazuv& bank, const host::Bytes& bytes) {
  MemoryStream stream(bytes.data(), static_cast<unsigned>(bytes.size()));
  stream.Open(Stream::OM_READ);
  return bank.LoadAnims(&stream);
}

// Every table of the bank equals the description's.
void ExpectSameBank(const Rarazuv& bank, const bundle::SpriteBankDescription& d) {
  // A failed ASSERT leaves only this helper, not the test that called it. Each count is asserted
  // before the loop that uses it, so an index valid in the bank is also valid in the description.
  ASSERT_TRUE(bank.IsLoaded());
  ASSERT_EQ(bank.GetModuleCount(), static_cast<int>(d.modules.size()));
  for (int m = 0; m < bank.GetModuleCount(); ++m) {
    SCOPED_TRACE("module " + std::to_string(m));
    EXPECT_EQ(bank.GetModuleX(m), d.modules[m].x);
    EXPECT_EQ(bank.GetModuleY(m), d.modules[m].y);
    EXPECT_EQ(bank.GetModuleWidth(m), d.modules[m].width);
    EXPECT_EQ(bank.GetModuleHeight(m), d.modules[m].height);
  }
  ASSERT_EQ(bank.GetFrameCount(), static_cast<int>(d.frames.size()));
  for (int f = 0; f < bank.GetFrameCount(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const bundle::SpriteFrame& frame = d.frames[f];
    EXPECT_EQ(bank.GetFrameWidth(f), frame.width);
    EXPECT_EQ(bank.GetFrameHeight(f), frame.height);
    EXPECT_EQ(bank.GetFramePosX(f), frame.anchorX);
    EXPECT_EQ(bank.GetFramePosY(f), frame.anchorY);
    ASSERT_EQ(bank.GetFramePartCount(f), static_cast<int>(frame.parts.size()));
    for (size_t i = 0; i < frame.parts.size(); ++i) {
      // The parts of all frames share flat arrays; a frame stores where its own run begins, and
      // part i lies i places further on.
      const int p = bank.m_pFrameFirstPart[f] + static_cast<int>(i);
      EXPECT_EQ(bank.m_pPartIndex[p], frame.parts[i].index);
      EXPECT_EQ(bank.m_pPartX[p], frame.parts[i].x);
      EXPECT_EQ(bank.m_pPartY[p], frame.parts[i].y);
      EXPECT_EQ(bank.m_pPartFlags[p], frame.parts[i].flags);
    }
  }
  ASSERT_EQ(bank.GetAnimCount(), static_cast<int>(d.animations.size()));
  for (int a = 0; a < bank.GetAnimCount(); ++a) {
    const std::vector<bundle::SpriteStep>& steps = d.animations[a].steps;
    ASSERT_EQ(bank.GetAnimStepCount(a), static_cast<int>(steps.size()));
    for (int s = 0; s < bank.GetAnimStepCount(a); ++s) {
      SCOPED_TRACE("animation " + std::to_string(a) + " step " + std::to_string(s));
      EXPECT_EQ(bank.GetAnimStepFrame(a, s), steps[s].frame);
      EXPECT_EQ(bank.GetAnimStepDuration(a, s), steps[s].duration);
      EXPECT_EQ(bank.GetAnimStepX(a, s), steps[s].x);
      EXPECT_EQ(bank.GetAnimStepY(a, s), steps[s].y);
      EXPECT_EQ(bank.GetAnimStepFlags(a, s), steps[s].flags);
    }
  }
  ASSERT_EQ(bank.GetRemapTableCount(), static_cast<int>(d.remapTables.size()));
  for (int m = 0; m < bank.GetModuleCount(); ++m) {
    // Table 0 is the identity and is not counted by GetRemapTableCount. The tables of the file
    // therefore start at 1, one above their index in the description.
    EXPECT_EQ(bank.GetRemap(0, m), m);
    for (size_t t = 0; t < d.remapTables.size(); ++t)
      EXPECT_EQ(bank.GetRemap(static_cast<int>(t) + 1, m), d.remapTables[t][m]);
  }
}

// A bank whose values need every 16-bit field: 300 modules, 260 frames, coordinates past 127.
bundle::SpriteBankDescription WideBank() {
  bundle::SpriteBankDescription bank;
  // Module x runs from 200 to 499 and y from -300 to -1, so a signed byte could hold few of these
  // values, and neither the widths nor the heights fit in a byte at all.
  for (int m = 0; m < 300; ++m) bank.modules.push_back({200 + m, -300 + m, 300, 256 + m});
  for (int f = 0; f < 260; ++f) {
    bank.frames.push_back({400, 500, -200 + f, 1000, {{f % 300, -200, 300, bundle::kSpriteFlipY}}});
  }
  // A frame used as a part, with an index past 255, checks that the wide index and the flag
  // marking it as a frame survive together.
  bank.frames[259].parts.push_back({258, 0, 0, bundle::kSpritePartIsFrame});
  // 254 is the largest duration a byte can carry unchanged, because a byte of 255 is read as zero.
  bank.animations.push_back({{{259, 254, 1000, -1000, bundle::kSpriteFlipX}, {0, 1, 0, 0, 0}}});
  std::vector<int> reversed;
  // Module m maps to 299 - m, so module 0 maps to 299, which needs more than a byte.
  for (int m = 299; m >= 0; --m) reversed.push_back(m);
  bank.remapTables = {reversed};
  return bank;
}

TEST(RarazuvReadTest, ReadsEveryTableWithTheWidthsTheFlagWordGives) {
  struct Case {
    const char* name;
    bundle::SpriteBankDescription bank;
    // Without a value the encoder picks the field widths from the data; with one, the given flag
    // word sets them. Small values stored wide must read back the same as when stored narrow.
    std::optional<uint16_t> flags;
  };
  const Case cases[] = {
      {"narrowest widths", SampleBank(), std::nullopt},
      {"every field 16-bit", SampleBank(), kAllWide},
      {"16-bit values", WideBank(), std::nullopt},
      {"16-bit values, all tables", WideBank(), kAllWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rarazuv bank;
    ASSERT_TRUE(Load(bank, Encode(c.bank, c.flags)));
    ExpectSameBank(bank, c.bank);
  }
  // The sample bank really is stored with 8-bit fields, the wide one with 16-bit ones.
  EXPECT_EQ(Encode(SampleBank())[0] & (Rarazuv::FILE_MODULE_X16 | Rarazuv::FILE_MODULE_COUNT16), 0);
  // The flag word takes the first two bytes, and this bank sets all eight bits of the second.
  EXPECT_EQ(Encode(WideBank())[1] & 0xFF, 0xFF);
}

TEST(RarazuvReadTest, BankWithoutOptionalTablesReadsThemAsZero) {
  bundle::SpriteBankDescription d;
  d.modules = {{1, 2, 3, 4}};
  d.frames = {{0, 0, 1, 1, {{0, 5, 6, 0}}}};
  d.animations = {{{{0, 2, 0, 0, 0}}}};
  const host::Bytes bytes = Encode(d);
  // The three optional tables would hold nothing but zeros for this bank, so the encoder leaves
  // them out and their bits stay clear. The comparison below then shows that the reader fills in
  // the zeros itself.
  EXPECT_EQ(bytes[0] & (Rarazuv::FILE_FRAME_BOUNDS | Rarazuv::FILE_STEP_OFFSETS | Rarazuv::FILE_FLAGS), 0);
  Rarazuv bank;
  ASSERT_TRUE(Load(bank, bytes));
  ExpectSameBank(bank, d);
}

TEST(RarazuvReadTest, EightBitModuleCoordinatesAreSignExtended) {
  host::Bytes bytes = Encode(SampleBank());
  ASSERT_EQ(bytes[2], 4);  // module count; module x values follow
  // Values are stored column by column: with four modules, bytes 3 to 6 hold every x and bytes 7
  // to 10 every y. As signed bytes, 200 becomes 200 - 256 = -56 and 130 becomes 130 - 256 = -126.
  bytes[3] = 200;
  bytes[3 + 4] = 130;  // module y of module 0
  Rarazuv bank;
  ASSERT_TRUE(Load(bank, bytes));
  EXPECT_EQ(bank.GetModuleX(0), -56);
  EXPECT_EQ(bank.GetModuleY(0), -126);
}

TEST(RarazuvReadTest, DurationByteOf255ReadsAsZero) {
  // Flag word 0, no modules, one frame (anchor 0, 0, no parts), one animation of one step showing
  // frame 0 for 255, no remap tables.
  const host::Bytes bytes = {0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 255, 0};
  Rarazuv bank;
  ASSERT_TRUE(Load(bank, bytes));
  EXPECT_EQ(bank.GetAnimStepCount(0), 1);
  // Zero is the duration of a step that holds, so a sprite showing this step stays on it instead
  // of leaving after 255 frames.
  EXPECT_EQ(bank.GetAnimStepDuration(0, 0), 0);
}

TEST(RarazuvReadTest, ReadsFromTheStreamPositionAndStopsAfterTheBank) {
  host::Bytes bytes = {9, 9, 9};
  const host::Bytes bank = Encode(SampleBank());
  bytes.insert(bytes.end(), bank.begin(), bank.end());
  MemoryStream stream(bytes.data(), static_cast<unsigned>(bytes.size()));
  stream.Open(Stream::OM_READ);
  // The three leading 9s would be taken for the flag word and the module count if the reader went
  // back to the start of the stream.
  stream.Seek(Stream::SP_BEGIN, 3);
  Rarazuv sprites;
  ASSERT_TRUE(sprites.LoadAnims(&stream));
  ExpectSameBank(sprites, SampleBank());
}

// --- Corrupt banks ------------------------------------------------------------------------------

TEST(RarazuvReadTest, EveryTruncationFailsCleanlyAndLeavesAnEmptyBank) {
  for (std::optional<uint16_t> flags : {std::optional<uint16_t>(), std::optional<uint16_t>(kAllWide)}) {
    const host::Bytes whole = Encode(SampleBank(), flags);
    // Each proper prefix is tried, from no bytes at all to all but the last one, so the cut falls
    // inside every table and every count, once with narrow and once with wide fields.
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(n);
      host::CaptureLog log;
      Rarazuv bank;
      bank.SetImage(3);
      EXPECT_FALSE(bank.LoadAnims(whole.data(), static_cast<int>(n)));
      EXPECT_FALSE(bank.IsLoaded());
      EXPECT_EQ(bank.GetModuleCount(), 0);
      EXPECT_EQ(bank.GetFrameCount(), 0);
      EXPECT_EQ(bank.GetAnimCount(), 0);
      // The image is chosen by the caller and does not come from the file, so a failed load
      // empties the tables but keeps it.
      EXPECT_EQ(bank.GetImage(), 3);
      // Exactly one error line per failed load: one cut must not set off a chain of messages.
      EXPECT_EQ(log.Count(host::LogLevel::kError), 1u);
    }
  }
}

TEST(RarazuvReadTest, CorruptBanksFailCleanly) {
  using Edit = std::function<void(bundle::SpriteBankDescription&)>;
  struct Case {
    const char* name;
    Edit edit;
    const char* logged;
  };
  // A chain of frames, each holding the next, `depth` frames deep.
  auto chain = [](bundle::SpriteBankDescription& d, int depth) {
    d.frames.clear();
    for (int f = 0; f < depth; ++f) {
      bundle::SpriteFrame frame;
      if (f + 1 < depth) {
        // Frame f holds frame f + 1 and the last frame holds module 0, so the chain ends in
        // something that can be drawn and only its depth is in question.
        frame.parts.push_back({f + 1, 0, 0, bundle::kSpritePartIsFrame});
      } else {
        frame.parts.push_back({0, 0, 0, 0});
      }
      d.frames.push_back(frame);
    }
    // The steps of the sample bank name frames by index. They go too, so that a step pointing past
    // a short chain cannot fail the load for another reason.
    d.animations.clear();
  };
  const Case cases[] = {
      {"step names a frame past the table", [](auto& d) { d.animations[0].steps[1].frame = 4; },
       "missing frame"},
      {"frame holds itself", [](auto& d) { d.frames[2].parts[0].index = 2; }, "contain each other"},
      {"two frames hold each other",
       [](auto& d) {
         // Frame 2 already has frame 0 as its first part, so pointing frame 0 at frame 2 closes
         // the loop.
         d.frames[0].parts[0] = {2, 0, 0, bundle::kSpritePartIsFrame};
       },
       "contain each other"},
      {"frames nest too deeply", [&](auto& d) { chain(d, Rarazuv::kMaxFrameNesting + 2); },
       "nest too deeply"},
      {"a frame expands to too many modules",
       [](auto& d) {
         d.frames.assign(3, bundle::SpriteFrame{});
         d.frames[0].parts.assign(255, {0, 0, 0, 0});
         // Nesting multiplies: frame 0 is 255 modules, frame 1 is 255 times that, 65025, and frame
         // 2 is 255 times that again, over 16 million. The file needs just 765 parts for it and
         // nests only three deep, so neither the part count nor the depth limit would stop it.
         d.frames[1].parts.assign(255, {0, 0, 0, bundle::kSpritePartIsFrame});
         d.frames[2].parts.assign(255, {1, 0, 0, bundle::kSpritePartIsFrame});
         d.animations.clear();
       },
       "too many modules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bundle::SpriteBankDescription d = SampleBank();
    c.edit(d);
    host::CaptureLog log;
    Rarazuv bank;
    EXPECT_FALSE(Load(bank, Encode(d)));
    EXPECT_EQ(bank.GetFrameCount(), 0);
    EXPECT_EQ(bank.GetModuleCount(), 0);
    // The message is checked as well as the failure, so a bank refused for some other reason does
    // not pass.
    EXPECT_TRUE(log.Contains(c.logged, "Rarazuv")) << log.text();
  }

  // The deepest chain allowed still loads.
  bundle::SpriteBankDescription deepest = SampleBank();
  // One frame fewer than the refused chain. The outermost frame is not itself nested, so the limit
  // allows kMaxFrameNesting frames below it and kMaxFrameNesting + 1 in all.
  chain(deepest, Rarazuv::kMaxFrameNesting + 1);
  Rarazuv bank;
  EXPECT_TRUE(Load(bank, Encode(deepest)));
}

// A bad part or remap entry is dropped and the load succeeds, whereas a step naming a missing
// frame fails the whole bank. The index 65535 also has to be handled as unsigned: as an int16 it
// would be -1, and the log would not show the number from the file.
TEST(RarazuvReadTest, ABadPartOrRemapEntryCostsOnlyItselfAndIsLogged) {
  struct Case {
    const char* name;
    std::function<void(bundle::SpriteBankDescription&)> edit;
    const char* logged;
  };
  const Case cases[] = {
      {"part names a module past the table", [](auto& d) { d.frames[1].parts[1].index = 4; },
       "missing module (4)"},
      {"part names a frame past the table", [](auto& d) { d.frames[2].parts[0].index = 4; },
       "missing frame (4)"},
      {"part index beyond int16", [](auto& d) { d.frames[0].parts[0].index = 65535; },
       "missing module (65535)"},
      {"remap entry names a missing module", [](auto& d) { d.remapTables[0][1] = 7; }, "1 remap entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bundle::SpriteBankDescription d = SampleBank();
    c.edit(d);
    host::CaptureLog log;
    Rarazuv bank;
    EXPECT_TRUE(Load(bank, Encode(d)));
    // The counts do not shrink: the frame with the bad part stays in the table, so the indices
    // used by steps and other frames keep their meaning.
    EXPECT_EQ(bank.GetFrameCount(), 4);
    EXPECT_EQ(bank.GetModuleCount(), 4);
    EXPECT_EQ(bank.GetAnimCount(), 4);
    EXPECT_TRUE(log.Contains(c.logged, "Rarazuv")) << log.text();
    // A dropped remap entry leaves the module as it is; the good entries stay.
    EXPECT_EQ(bank.GetRemap(1, 0), 3);
    // The sample table maps module 1 to itself anyway, so the same value is expected whether or
    // not this case damaged the entry.
    EXPECT_EQ(bank.GetRemap(1, 1), 1);
  }
}

TEST(RarazuvReadTest, NegativeSixteenBitCountsAreRefused) {
  struct Case {
    const char* name;
    uint16_t flags;
    // The flag word fills bytes 0 and 1, which puts the module count at 2. In the frame count case
    // the module count is a single byte and there are no modules, so the frame count follows at 3.
    size_t at;  // byte offset of the count
  };
  const Case cases[] = {
      {"module count", Rarazuv::FILE_MODULE_COUNT16, 2},
      {"frame count", Rarazuv::FILE_FRAME_COUNT16, 3},
  };
  bundle::SpriteBankDescription empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::Bytes bytes = Encode(empty, c.flags);
    bytes[c.at] = 0x00;
    // The low byte comes first, so 00 80 is 0x8000, the most negative int16, -32768. Read as
    // unsigned it would be a count of 32768.
    bytes[c.at + 1] = 0x80;
    host::CaptureLog log;
    Rarazuv bank;
    EXPECT_FALSE(Load(bank, bytes));
    EXPECT_TRUE(log.Contains("negative count"));
  }
}

// A bank file that does not give a bank leaves an empty bank with a log line naming it, and says how
// its read ended by the stores' one rule: missing; damaged when its bytes are no bank or it is no
// file of ours (a folder, a FIFO: refused without waiting on it, a link loop); cannot be read now
// when no descriptor is left, which says nothing against the file. Read again, a good file loads.
TEST(RarazuvReadTest, AFileThatGivesNoBankSaysHowItsReadEnded) {
  legacytest::FoldersScope folders;
  const std::string documents = folders.documents();
  ASSERT_EQ(bundle::WriteBundleFile(documents + "/good.bin", Encode(SampleBank())), nullptr);
  // Three bytes hold the flag word and half of a 16-bit count, so the reader runs out of data
  // straight away.
  ASSERT_EQ(bundle::WriteBundleFile(documents + "/garbage.bin", host::Bytes{0xff, 0xff, 0xff}), nullptr);
  std::filesystem::create_directories(documents + "/folder.bin/inside");
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever and hang
  // the test.
  ASSERT_EQ(mkfifo((documents + "/fifo.bin").c_str(), 0600), 0);
  // The link points at its own name, so following it fails with a loop error and reaches no file.
  std::filesystem::create_symlink("loop.bin", documents + "/loop.bin");
  struct Case {
    const char* name;
    host::ReadOutcome outcome;
    bool withoutDescriptors = false;
  };
  const Case cases[] = {
      {"good.bin", host::ReadOutcome::kRead},
      {"nothing_here.bin", host::ReadOutcome::kMissing},
      {"garbage.bin", host::ReadOutcome::kDamaged},
      {"folder.bin", host::ReadOutcome::kDamaged},
      {"fifo.bin", host::ReadOutcome::kDamaged},
      {"loop.bin", host::ReadOutcome::kDamaged},
      {"good.bin", host::ReadOutcome::kCannotReadNow, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.withoutDescriptors ? " without descriptors" : ""));
    host::CaptureLog log;
    Rarazuv bank;
    {
      // The guard is built only for the case that asks for it. The enclosing block ends its life
      // right after the read, so the checks and the log below have descriptors again.
      std::optional<testsupport::DescriptorsExhausted> none;
      if (c.withoutDescriptors) {
        none.emplace();
        ASSERT_TRUE(none->exhausted());
      }
      bank.Reload(c.name, Stream::FT_DOCUMENTS);
    }
    EXPECT_EQ(bank.Outcome(), c.outcome) << host::OutcomeName(bank.Outcome());
    // The bank keeps the requested name even when the read failed.
    EXPECT_TRUE(bank.GetName().Equals(c.name));
    EXPECT_EQ(bank.IsLoaded(), c.outcome == host::ReadOutcome::kRead);
    if (c.outcome != host::ReadOutcome::kRead) {
      EXPECT_EQ(bank.GetFrameCount(), 0);
      EXPECT_TRUE(log.Contains(c.name, "Rarazuv")) << log.text();
    }
  }
  // The constructor with a name takes the same path as Reload. It also shows that good.bin reads
  // normally once descriptors are back, so the earlier failure left no mark on the file.
  Rarazuv bank("good.bin", Stream::FT_DOCUMENTS);
  EXPECT_EQ(bank.Outcome(), host::ReadOutcome::kRead);
  ExpectSameBank(bank, SampleBank());
}

// The two files differ in content and in name, so a bank looked up in the wrong folder would come
// back empty rather than pass by chance.
TEST(RarazuvReadTest, ReadsBankFilesFromTheBundleAndFromDocuments) {
  legacytest::FoldersScope folders;
  ASSERT_EQ(bundle::WriteBundleFile(folders.bundle() + "/a.bin", Encode(SampleBank())), nullptr);
  ASSERT_EQ(bundle::WriteBundleFile(folders.documents() + "/b.bin", Encode(WideBank())), nullptr);
  Rarazuv a("a.bin", Stream::FT_BUNDLE);
  Rarazuv b("b.bin", Stream::FT_DOCUMENTS);
  ExpectSameBank(a, SampleBank());
  ExpectSameBank(b, WideBank());
  // Loading a file does not choose an image; it stays at -1 until SetImage is called or a sprite
  // paints with the bank.
  EXPECT_EQ(a.GetImage(), -1);
}

TEST(RarazuvReadTest, ReloadingReplacesTheTables) {
  Rarazuv bank;
  // The larger bank goes first: entries left over from its 300 modules and 260 frames would show
  // up in the counts of the small one.
  ASSERT_TRUE(Load(bank, Encode(WideBank())));
  ASSERT_TRUE(Load(bank, Encode(SampleBank())));
  ExpectSameBank(bank, SampleBank());
}

// --- Drawing ------------------------------------------------------------------------------------

// One queued module quad: destination rectangle and source texels, u0/u1 as they land on the left
// and right corners (swapped when flipped), likewise v on the top and bottom corners.
struct Quad {
  float left, top, right, bottom;
  // In texels rather than 0 to 1, so they can be compared directly with the module's region in the
  // image.
  float uLeft, uRight, vTop, vBottom;
};

// The quad of module m of the sample bank at (x, y) with flip bits.
Quad ModuleQuad(int m, float x, float y, int flips) {
  const bundle::SpriteModule mod = SampleBank().modules[m];
  Quad q{x,
         y,
         x + mod.width,
         y + mod.height,
         static_cast<float>(mod.x),
         static_cast<float>(mod.x + mod.width),
         static_cast<float>(mod.y),
         static_cast<float>(mod.y + mod.height)};
  // A flip swaps only the texels; the rectangle stays put. The caller has to pass the top-left
  // corner as it is after mirroring.
  if (flips & 1) std::swap(q.uLeft, q.uRight);
  if (flips & 2) std::swap(q.vTop, q.vBottom);
  return q;
}

class RarazuvDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bundle::WriteBundleFile(folders_.documents() + "/pack.bin",
                                      bundle::EncodeTexturePack(spritefixtures::SpritePack())),
              nullptr);
    ASSERT_TRUE(textures_.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS));
    textures_.LoadTexture(0);
    // Without this image nothing would be queued, and the drawing tests would fail far from the
    // cause.
    ASSERT_NE(textures_.GetImage(0), nullptr);
    Graphics::SetTextureManager(&textures_);
    ASSERT_TRUE(Load(bank_, Encode(SampleBank())));
    // A bank without an image draws nothing, so each bank painted here needs this call after
    // loading.
    bank_.SetImage(0);
  }
  void TearDown() override {
    // Draining comes before unregistering, while the queued quads can still find their texture.
    // The static pointer must not outlive textures_.
    g_.Flush();
    Graphics::SetTextureManager(nullptr);
  }

  // Reads the queue without emptying it. A test that checks twice has to flush in between, or the
  // earlier quads are counted again.
  std::vector<Quad> Queued() {
    std::vector<Quad> out;
    Array& queue = *GetRenderAppearance(&g_);
    for (int k = 0; k < queue.Length(); ++k) {
      const Graphics::RenderPoint_t* p = queue[k].GetRenderPoints();
      // Corners: bottom-left, bottom-right, top-left, top-right.
      out.push_back({p[2].x, p[2].y, p[1].x, p[1].y, p[2].u * spritefixtures::kImageSide,
                     p[3].u * spritefixtures::kImageSide, p[2].v * spritefixtures::kImageSide,
                     p[0].v * spritefixtures::kImageSide});
    }
    return out;
  }

  void ExpectQueued(const std::vector<Quad>& expected) {
    const std::vector<Quad> got = Queued();
    // A different size ends the helper here, before the loop could index past the shorter list.
    // The comparison goes by position, so drawing order is checked too.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("quad " + std::to_string(i));
      EXPECT_FLOAT_EQ(got[i].left, expected[i].left);
      EXPECT_FLOAT_EQ(got[i].top, expected[i].top);
      EXPECT_FLOAT_EQ(got[i].right, expected[i].right);
      EXPECT_FLOAT_EQ(got[i].bottom, expected[i].bottom);
      EXPECT_FLOAT_EQ(got[i].uLeft, expected[i].uLeft);
      EXPECT_FLOAT_EQ(got[i].uRight, expected[i].uRight);
      EXPECT_FLOAT_EQ(got[i].vTop, expected[i].vTop);
      EXPECT_FLOAT_EQ(got[i].vBottom, expected[i].vBottom);
    }
  }

  using Array = VUZ::Types::Array<Appearance>;

  legacytest::DeviceClassScope device_{"3"};
  legacytest::FoldersScope folders_;
  host::gl::GlRecorder recorder_;
  TextureManager textures_;
  Graphics g_{480, 320};
  Rarazuv bank_;
};

TEST_F(RarazuvDrawTest, ModuleIsItsImageRegionAtThePoint) {
  bank_.PaintModule(&g_, 1, 40, 50, 0);
  // The flag that marks a part as a frame is ignored here: 3 is still taken as a module index, and
  // only the two flip bits, together 3, have an effect.
  bank_.PaintModulef(&g_, 3, 7.5f, 8.0f,
                     Rarazuv::FLAG_FLIP_X | Rarazuv::FLAG_FLIP_Y | Rarazuv::FLAG_PART_IS_FRAME,
                     Rarazuv::kWhite);
  ExpectQueued({ModuleQuad(1, 40, 50, 0), ModuleQuad(3, 7.5f, 8.0f, 3)});
}

TEST_F(RarazuvDrawTest, FramesPlaceTheirPartsAboutTheAnchor) {
  struct Case {
    const char* name;
    int frame;
    int flags;
    // True puts the frame's anchor on the point, false its top-left corner. For frame 1 at (50,
    // 60), module 1 with offset (2, 3) lands at 50 - 5 + 2 = 47 and 60 - 4 + 3 = 59 by the anchor,
    // or at (52, 63) by the corner.
    bool atAnchor;
    std::vector<Quad> quads;  // in drawing order: the last part first
  };
  const Case cases[] = {
      {"one module at the anchor", 0, 0, true, {ModuleQuad(0, 50, 60, 0)}},
      // Width 20, anchor 0: a 16-wide module at offset 0 covers x - 16 to x when mirrored.
      {"mirrored about the anchor", 0, 1, true, {ModuleQuad(0, 34, 60, 1)}},
      {"flipped vertically moves up half the height", 0, 2, true, {ModuleQuad(0, 50, 55, 2)}},
      {"two parts, the second flipped by its own bit",
       1,
       0,
       true,
       {ModuleQuad(0, 55, 54, 1), ModuleQuad(1, 47, 59, 0)}},
      {"top-left corner instead of anchor",
       1,
       0,
       false,
       {ModuleQuad(0, 60, 58, 1), ModuleQuad(1, 52, 63, 0)}},
      {"mirrored frame mirrors each part and combines flips",
       1,
       1,
       true,
       {ModuleQuad(0, 29, 54, 0), ModuleQuad(1, 37, 59, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mirroring reflects a part's whole span: in frame 1, module 0 starts 10 - 5 = 5 right of the
    // anchor and is 16 wide, so its mirrored left edge is 50 - 5 - 16 = 29. Its own flip and the
    // frame's cancel, so its texels are plain again.
    bank_.PaintFrame(&g_, c.frame, 50, 60, c.flags, c.atAnchor, Rarazuv::kWhite);
    ExpectQueued(c.quads);
    g_.Flush();
  }
}

TEST_F(RarazuvDrawTest, BankWithABadPartAndABadRemapEntryDrawsItsFramesWithoutThatPart) {
  bundle::SpriteBankDescription d = SampleBank();
  d.frames[1].parts[1].index = 9;  // module 9 of 4
  d.frames[2].parts[0].index = 7;  // frame 7 of 4
  d.remapTables[0][2] = 200;
  // A separate bank, because the fixture's own is loaded with the undamaged description.
  Rarazuv bank;
  ASSERT_TRUE(Load(bank, Encode(d)));
  bank.SetImage(0);
  // Frame 1 keeps its first part (module 1), frame 2 its second (module 2), frames 0 and 3 are
  // whole.
  bank.PaintFrame(&g_, 1, 50, 60, 0, true, Rarazuv::kWhite);
  // Module 1 lies where it does in the whole frame: dropping a part does not move the ones that
  // remain.
  ExpectQueued({ModuleQuad(1, 47, 59, 0)});
  g_.Flush();
  bank.PaintFramef(&g_, 2, 200.0f, 100.0f, 0);
  ExpectQueued({ModuleQuad(2, 184, 84, 0)});
  g_.Flush();
  bank.PaintFrame(&g_, 0, 50, 60, 0);
  ExpectQueued({ModuleQuad(0, 50, 60, 0)});
  g_.Flush();
  // The entry naming module 200 was dropped, so module 2 maps to itself.
  EXPECT_EQ(bank.GetRemap(1, 2), 2);
}

TEST_F(RarazuvDrawTest, FramePartIsDrawnAtTheEnclosingAnchorWithCombinedFlips) {
  // Frame 2 (16 x 16, anchor 8, 8): frame 0 with flip x as its first part, module 2 at (-8, -8).
  bank_.PaintFramef(&g_, 2, 200.0f, 100.0f, 0);
  // Module 2 lands at 200 - 8 - 8 = 184 and 100 - 8 - 8 = 84. The nested frame has its own anchor
  // on (200, 100) and is flipped, so its 16-wide module covers 184 to 200.
  ExpectQueued({ModuleQuad(2, 184, 84, 0), ModuleQuad(0, 184, 100, 1)});
  g_.Flush();
  // Mirrored: the module part moves to the other side, the frame part's flips cancel out.
  bank_.PaintFramef(&g_, 2, 200.0f, 100.0f, Rarazuv::FLAG_FLIP_X);
  // The module part now begins 16 to the right of the anchor less its own width of 16, at 200. The
  // two x flips on the nested frame cancel, so its module also starts at 200 with plain texels.
  ExpectQueued({ModuleQuad(2, 200, 84, 1), ModuleQuad(0, 200, 100, 0)});
}

TEST_F(RarazuvDrawTest, AnimationStepAddsItsOffsetAndFlips) {
  // Animation 0 step 1: frame 1 at (+2, -1), flipped.
  bank_.PaintAnimFrame(&g_, 0, 1, 50.0f, 60.0f, 0, Rarazuv::kWhite);
  // The mirrored frame alone would put module 0 at (29, 54); the step offset moves it to (31, 53).
  ExpectQueued({ModuleQuad(0, 31, 53, 0), ModuleQuad(1, 39, 58, 1)});
  g_.Flush();
  // The sprite's own flip cancels the step's.
  bank_.PaintAnimFrame(&g_, 0, 1, 50.0f, 60.0f, Rarazuv::FLAG_FLIP_X, Rarazuv::kWhite);
  // The offset is added as it stands, whatever the flips: the plain position (55, 54) becomes (57,
  // 53), again +2 and -1. A mirrored sprite therefore does not mirror the offset of its step.
  ExpectQueued({ModuleQuad(0, 57, 53, 1), ModuleQuad(1, 49, 58, 0)});
}

TEST_F(RarazuvDrawTest, ColourTintsEveryCorner) {
  // The colour is packed as alpha, red, green, blue from the top byte down. The cast is needed
  // because the value does not fit in a positive int.
  bank_.PaintFrame(&g_, 1, 10, 10, 0, static_cast<int>(0x80FF2010u));
  Array& queue = *GetRenderAppearance(&g_);
  ASSERT_EQ(queue.Length(), 2);
  for (int k = 0; k < 2; ++k) {
    const Graphics::RenderPoint_t* p = queue[k].GetRenderPoints();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p[i].r, 0xFF);
      EXPECT_EQ(p[i].g, 0x20);
      EXPECT_EQ(p[i].b, 0x10);
      EXPECT_EQ(p[i].a, 0x80);
    }
  }
}

// Each index lies just past its table or is negative: frames and modules end at 3 and animation 0
// has steps 0 to 2. Animation 2 has no steps, animation 9 does not exist, and a null context must
// be tolerated as well.
TEST_F(RarazuvDrawTest, NothingIsDrawnForMissingFramesModulesStepsOrImage) {
  bank_.PaintFrame(&g_, 4, 0, 0, 0);
  bank_.PaintFrame(&g_, -1, 0, 0, 0);
  bank_.PaintModule(&g_, 4, 0, 0, 0);
  bank_.PaintAnimFrame(&g_, 0, 3, 0, 0, 0, Rarazuv::kWhite);
  bank_.PaintAnimFrame(&g_, 2, 0, 0, 0, 0, Rarazuv::kWhite);
  bank_.PaintAnimFrame(&g_, 9, 0, 0, 0, 0, Rarazuv::kWhite);
  bank_.PaintFrame(nullptr, 0, 0, 0, 0);
  EXPECT_TRUE(Queued().empty());
  // A valid frame still draws, so the empty queue above comes from the bad arguments and not from
  // a broken fixture.
  bank_.PaintFrame(&g_, 0, 0, 0, 0);
  EXPECT_EQ(Queued().size(), 1u);
  g_.Flush();
  bank_.SetImage(1);  // no such image in the pack
  bank_.PaintFrame(&g_, 1, 0, 0, 0);
  // -1 means no image was chosen, which has to act like an image the pack does not have.
  bank_.SetImage(-1);
  bank_.PaintFrame(&g_, 1, 0, 0, 0);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(RarazuvDrawTest, FrameFlushesAsOneDrawOfItsImage) {
  bank_.PaintFrame(&g_, 3, 0, 0, 0);
  // Forgets the calls made while loading and queueing, so that only those of the flush are
  // counted.
  recorder_.ClearCalls();
  EXPECT_EQ(g_.Flush(), 4);
  const auto draws = recorder_.Find("glDrawElements");
  ASSERT_EQ(draws.size(), 1u);
  // Argument 1 of glDrawElements is the index count. The two modules of frame 3 are two quads, or
  // four triangles, which takes 12 indices, so both went out in a single call.
  EXPECT_EQ(draws[0]->Int(1), 12);
  EXPECT_EQ(recorder_.BoundTexture(), textures_.GetImage(0)->GetTextureID());
}

}  // namespace
}  // namespace VUZ::Legacy
