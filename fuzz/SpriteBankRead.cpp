// Fuzz target for the sprite bank reader: bank files can come from a downloaded theme, so any
// bytes must give a whole bank or an empty one with a log line, never a read past the data, an
// index outside a table, endless frame nesting or a crash. A bank that loads is then walked the
// way the game uses it: every frame painted plain and flipped, every animation played, looked
// ahead and measured.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/core/Log.h"
#include "tools/bundle/SpriteBank.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/types/MemoryStream.h"

namespace {

void Quiet() {
  static bool done = false;
  if (!done) {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    done = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  MemoryStream stream(data, static_cast<unsigned>(size));
  stream.Open(Stream::OM_READ);
  VUZ::Legacy::Rarazuv bank;
  const bool loaded = bank.LoadAnims(&stream);
  if (loaded != bank.IsLoaded()) abort();
  if (!loaded && (bank.GetModuleCount() != 0 || bank.GetFrameCount() != 0 || bank.GetAnimCount() != 0))
    abort();
  if (!loaded) return 0;

  // No texture manager is installed, so the module draws stop at Graphics; the walk over parts,
  // nested frames and steps still runs in full.
  VUZ::Legacy::Graphics graphics(480, 320);
  bank.SetImage(0);
  for (int f = -1; f <= bank.GetFrameCount(); ++f) {
    for (int flags = 0; flags < 4; ++flags) bank.PaintFrame(&graphics, f, 10, 20, flags, flags & 1, -1);
  }
  for (int a = 0; a <= bank.GetAnimCount(); ++a) {
    VUZ::Legacy::Object2D sprite(&bank, 0, 0);
    sprite.SetAnim(a);
    for (int i = 0; i < 8; ++i) {
      sprite.Update(0.05f);
      sprite.Paint(&graphics, 100.0f, 100.0f, -1, 0.4f);
    }
    sprite.getAnimFrameByOffsetTime(1e6f);
    sprite.GetRect();
  }
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  bundle::SpriteBankDescription bank;
  bank.modules = {{0, 0, 16, 8}, {16, 0, 16, 16}, {200, 16, 300, 16}};
  bank.frames.resize(3);
  bank.frames[0] = {20, 10, 0, 0, {{0, 0, 0, 0}}};
  bank.frames[1] = {30, 20, 5, 4, {{1, 2, 3, 0}, {0, 10, -2, bundle::kSpriteFlipX}}};
  bank.frames[2] = {
      16, 16, 8, 8, {{1, 0, 0, bundle::kSpritePartIsFrame | bundle::kSpriteFlipX}, {2, -8, -8, 0}}};
  bank.animations.resize(2);
  bank.animations[0].steps = {{0, 3, 0, 0, 0}, {1, 6, 2, -1, bundle::kSpriteFlipX}, {2, 0, 0, 0, 0}};
  bank.animations[1].steps = {{2, 1, 0, 0, 0}};
  bank.remapTables = {{2, 1, 0}};

  std::vector<std::vector<uint8_t>> seeds;
  for (std::optional<uint16_t> flags : {std::optional<uint16_t>(), std::optional<uint16_t>(0xFFFF)}) {
    bundle::Encoded encoded = bundle::EncodeSpriteBank(bank, flags);
    if (encoded.ok()) seeds.push_back(encoded.bytes);
  }
  return seeds;
}
