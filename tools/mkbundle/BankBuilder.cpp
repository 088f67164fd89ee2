/*
 * Collects painted modules in an atlas, and frames and animations in maps keyed by number, until
 * Finish turns them into one bank description. A module must be added before a frame names it,
 * because Frame reads its size straight from the atlas. Finish comes last: module positions are
 * read only after packing.
 */
#include "tools/mkbundle/BankBuilder.h"

namespace mkbundle {

BankBuilder::BankBuilder(int atlasWidth) : atlas_(atlasWidth) {}

int BankBuilder::Module(int w, int h, Painter painter) {
  return atlas_.Add(w, h, std::move(painter));
}

void BankBuilder::Frame(int index, int module, int ax, int ay) {
  const AtlasRect& r = atlas_.rect(module);
  bundle::SpriteFrame f;
  f.width = r.w;
  f.height = r.h;
  f.anchorX = ax;
  f.anchorY = ay;
  f.parts.push_back(bundle::SpritePart{module, 0, 0, 0});
  frames_[index] = f;
  frameModule_[index] = module;
}

// Leaves frameModule_ alone, so module() gives -1 for a number set only here.
void BankBuilder::FrameParts(int index, int w, int h, int ax, int ay, std::vector<bundle::SpritePart> parts) {
  bundle::SpriteFrame f;
  f.width = w;
  f.height = h;
  f.anchorX = ax;
  f.anchorY = ay;
  f.parts = std::move(parts);
  frames_[index] = f;
}

int BankBuilder::Picture(int index, int w, int h, int ax, int ay, Painter painter) {
  const int m = Module(w, h, std::move(painter));
  Frame(index, m, ax, ay);
  return index;
}

// Looks only at the frames placed so far, so fixed numbers at or above `from` must be claimed
// first; with 100 and 101 taken it returns 102.
int BankBuilder::Extra(int w, int h, int ax, int ay, Painter painter, int from) {
  int index = from;
  while (frames_.count(index) != 0) ++index;
  return Picture(index, w, h, ax, ay, std::move(painter));
}

void BankBuilder::Anim(int index, std::vector<Step> steps) {
  anims_[index] = std::move(steps);
}

const bundle::SpriteFrame* BankBuilder::frame(int index) const {
  auto it = frames_.find(index);
  return it == frames_.end() ? nullptr : &it->second;
}

int BankBuilder::module(int frameIndex) const {
  auto it = frameModule_.find(frameIndex);
  return it == frameModule_.end() ? -1 : it->second;
}

bundle::SpriteBankDescription BankBuilder::Finish() {
  atlas_.Pack();
  bundle::SpriteBankDescription bank;
  for (int i = 0; i < atlas_.count(); ++i) {
    const AtlasRect& r = atlas_.rect(i);
    bank.modules.push_back(bundle::SpriteModule{r.x, r.y, r.w, r.h});
  }
  // The map is ordered, so its last key is the highest: frames 0, 1 and 4 give five entries, with
  // 2 and 3 left default.
  const int frameCount = frames_.empty() ? 0 : frames_.rbegin()->first + 1;
  bank.frames.resize(frameCount);
  for (const auto& [index, f] : frames_) bank.frames[index] = f;
  const int animCount = anims_.empty() ? 0 : anims_.rbegin()->first + 1;
  bank.animations.resize(animCount);
  for (int a = 0; a < animCount; ++a) {
    auto it = anims_.find(a);
    bundle::SpriteAnimation anim;
    if (it == anims_.end()) {
      // An unused number below the highest still gets a step: frame 0, held by its zero ticks.
      anim.steps.push_back(bundle::SpriteStep{0, 0, 0, 0, 0});
    } else {
      for (const Step& s : it->second)
        anim.steps.push_back(bundle::SpriteStep{s.frame, s.ticks, s.x, s.y, s.flags});
    }
    bank.animations[a] = anim;
  }
  return bank;
}

}  // namespace mkbundle
