// Fuzz target for the animated-sprite reader. The input is parsed as a sprite; when it is taken,
// every animation is played in every mode for a few frames and drawn into a 2D context on the GL
// recorder, so playback and drawing of whatever the reader accepted are exercised too. Seeds are
// sprites from the bundle writer: empty, several meshes and animations, shared and separate
// corners, tracks of several keyframes (some without duration) and vertex tracks.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/core/Log.h"
#include "host/gl/GlRecorder.h"
#include "tools/bundle/AnimatedSprite.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/runny/RunnyAnim.h"
#include "vuz/runny/RunnySprite.h"
#include "vuz/types/MemoryStream.h"

namespace {

using bundle::AnimatedSpriteKeyframe;
using bundle::AnimatedSpriteMesh;

// The recorder, a 2D context on it and a quiet log for the life of the process.
struct Env {
  Env() { host::Log::SetMinLevel(host::LogLevel::kError); }
  host::gl::GlRecorder recorder;
  VUZ::Legacy::Graphics graphics{480, 320};
};

Env& Scratch() {
  static Env env;
  return env;
}

AnimatedSpriteKeyframe Key(double t0, double v0, double t1, double v1) {
  AnimatedSpriteKeyframe k;
  k.startTime = t0;
  k.startValue = v0;
  k.endTime = t1;
  k.endValue = v1;
  k.inLength = 0.5;
  k.inAngle = 30;
  return k;
}

AnimatedSpriteMesh Mesh(int texture, double seconds, bool instantKeys) {
  AnimatedSpriteMesh mesh;
  mesh.texture = texture;
  mesh.corners = {{-0.02, -0.02}, {0.02, -0.02}, {-0.02, 0.02}, {0.02, -0.02}, {0.02, 0.02}, {-0.02, 0.02}};
  mesh.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
  const double values[10] = {30, 20, 45, 100, 100, 255, 200, 100, 255, 1};
  for (int t = 0; t < 10; ++t) mesh.tracks[t] = {Key(0, values[t], seconds, values[t] * 0.5)};
  if (instantKeys) mesh.tracks[bundle::kTrackX].push_back(Key(seconds, 0, seconds, 4));
  AnimatedSpriteKeyframe first = Key(0, 0, seconds / 2, 0), second = Key(seconds / 2, 0, seconds, 0);
  first.corners = mesh.corners;
  second.corners = mesh.corners;
  for (auto& p : second.corners) p.x *= 2;
  mesh.tracks[bundle::kTrackVertices] = {first, second};
  return mesh;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<bundle::AnimatedSpriteDescription> sprites(3);
  sprites[1].textures = {{"pic.png", 6, 10}};
  sprites[1].animations = {{"intro", {Mesh(0, 1.0, false)}}};
  sprites[2].textures = {{"a.png", 8, 8}, {"b.png", 3, 0}};
  sprites[2].animations = {{"one", {Mesh(0, 2.0, true), Mesh(1, 1.0, false)}}, {"two", {Mesh(1, 0.0, true)}}};
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& sprite : sprites) seeds.push_back(bundle::EncodeAnimatedSprite(sprite).bytes);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Env& env = Scratch();
  MemoryStream stream(data, static_cast<unsigned>(size));
  std::unique_ptr<VUZ::Runny::RunnySprite> sprite(VUZ::Runny::RunnySprite::LoadSpriteIN(&stream));
  if (sprite == nullptr) return 0;
  VUZ::Runny::RunnyAnim anim(sprite.get());
  const VUZ::Legacy::AnimPlayMode modes[] = {VUZ::Legacy::ANIM_PLAY_ONCE, VUZ::Legacy::ANIM_PLAY_LOOP,
                                             VUZ::Legacy::ANIM_PLAY_ONCE_REVERSE,
                                             VUZ::Legacy::ANIM_PLAY_LOOP_REVERSE};
  for (int a = 0; a < sprite->GetAnimCount() && a < 8; ++a) {
    for (VUZ::Legacy::AnimPlayMode mode : modes) {
      anim.SetAnim(a, mode, true);
      anim.SetFlags(static_cast<int>(size % 4));
      for (float dt : {0.0f, 0.016f, 0.5f, 1000.0f}) {
        anim.Update(dt);
        anim.Render(&env.graphics, VUZ::Types::Color::WHITE);
      }
      (void)anim.IsAnimEnded();
    }
  }
  env.graphics.Flush();
  env.recorder.ClearCalls();
  return 0;
}
