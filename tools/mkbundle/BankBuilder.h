// BankBuilder: assembles one sprite bank and its atlas image from painted pictures. Frames are
// placed at the numbers the game draws them by; each picture becomes a module of the atlas and a
// frame whose anchor is the point the game positions. Gaps in the numbering become empty frames
// and one-step animations, so every index below the highest one exists. Used by the builders of
// the card, background, effects, interface and menu banks. Stands on Atlas and the bundle's
// SpriteBank writer.
#pragma once

#include <map>
#include <vector>

#include "tools/bundle/SpriteBank.h"
#include "tools/mkbundle/Atlas.h"

namespace mkbundle {

// One step of an animation: a frame shown for `ticks` thirtieths of a second (0 holds it forever),
// moved by (x, y), flipped by flags (bit 1 horizontally).
struct Step {
  int frame = 0;
  int ticks = 3;
  int x = 0, y = 0;
  int flags = 0;
};

class BankBuilder {
 public:
  explicit BankBuilder(int atlasWidth = 512);

  // A picture of w x h logical pixels as a module; returns the module index.
  int Module(int w, int h, Painter painter);
  // Frame `index` shows module `module` with the anchor at (ax, ay) of the picture.
  void Frame(int index, int module, int ax, int ay);
  // Frame `index` made of explicit parts (module indices, offsets from the frame origin).
  void FrameParts(int index, int w, int h, int ax, int ay, std::vector<bundle::SpritePart> parts);
  // Shorthand: a new picture that becomes frame `index` with its anchor at (ax, ay).
  int Picture(int index, int w, int h, int ax, int ay, Painter painter);
  // A picture placed at the first frame number not taken yet, at or above `from`; returns it.
  int Extra(int w, int h, int ax, int ay, Painter painter, int from = 100);
  // Animation `index` of the steps given (at least one).
  void Anim(int index, std::vector<Step> steps);

  bool HasFrame(int index) const { return frames_.count(index) != 0; }
  const bundle::SpriteFrame* frame(int index) const;
  int module(int frameIndex) const;

  // Packs the atlas and gives the bank: frames and animations numbered 0 to the highest index.
  bundle::SpriteBankDescription Finish();
  Atlas& atlas() { return atlas_; }

 private:
  Atlas atlas_;
  std::map<int, bundle::SpriteFrame> frames_;
  std::map<int, int> frameModule_;
  std::map<int, std::vector<Step>> anims_;
};

}  // namespace mkbundle
