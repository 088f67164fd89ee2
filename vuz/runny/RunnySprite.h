// RunnySprite: an animated sprite as read from a ".runnybin" file: a table of texture entries
// (texture manager index and picture size) and animations of textured meshes driven by keyframe
// tracks. The game's intro screen loads one by name through the process-wide cache and plays it
// with RunnyAnim. The reader checks every count, index and length and returns null (with a log
// line) for a short or damaged file. Stands on Stream/MemoryStream, the texture manager that
// Graphics draws with, and the Runny data classes.
#pragma once

#include <cstdint>

#include "vuz/runny/RunnyDataAnimation.h"
#include "vuz/types/Array.h"
#include "vuz/types/String.h"

class Stream;

namespace VUZ::Runny {

class RunnyDataSynthMesh;

class RunnySprite {
 public:
  // One entry of the cache of loaded sprites; owns both.
  struct MANAGEDRUNNYSPRITE {
    VUZ::Types::String* m_pName = nullptr;
    RunnySprite* m_pSprite = nullptr;
  };

  RunnySprite() = default;
  ~RunnySprite();
  RunnySprite(const RunnySprite&) = delete;
  RunnySprite& operator=(const RunnySprite&) = delete;

  // Reads the named bundle file whole into memory and parses it; null, with one line saying which,
  // when it is missing, cannot be read (the host's read rule: a descriptor, permission or I/O
  // failure, or no file of ours at the path), is empty, or is not a valid sprite.
  static RunnySprite* LoadSprite(const char* name);
  // Parses a sprite from the stream's position; null when the data is short or breaks a rule of
  // the format (texture entry outside the table, triangle counts that disagree, more than 65536
  // corners in a mesh, an empty track, a keyframe ending before it starts, a picture size outside 0
  // to 4096). Texture names are looked up in Graphics' texture manager; a name the pack lacks
  // gives texture id -1 and meshes without an image.
  static RunnySprite* LoadSpriteIN(Stream* s);
  // Reads one animation record (name dropped, mesh count, meshes); null when it is bad.
  static RunnyDataAnimation* LoadRunnyDataAnimation(Stream* s, RunnySprite* sprite);
  // Reads one mesh record and loads its texture when the manager has not yet; null when it is bad.
  static RunnyDataSynthMesh* LoadRunnyDataSynthMesh(Stream* s, RunnySprite* sprite);

  // The cached sprite of that name (case-sensitive), or null.
  static RunnySprite* GetManagedSprite(const char* name);
  // The cached sprite of that name, else LoadSprite's result, cached when it loaded. Every caller
  // of a name shares one sprite; there is no reference count.
  static RunnySprite* LoadSpriteManaged(const char* name);
  // Removes the sprite's cache entry and deletes its name and the sprite. A sprite that is not
  // cached is left alone.
  static void Unmanage(RunnySprite* sprite);
  static int GetManagedCount() { return s_ManagedSprites.Length(); }
  // Tests only: deletes every cached sprite.
  static void ResetManagedForTesting();

  int GetAnimCount() const { return m_Animations.Length(); }
  RunnyDataAnimation* GetAnim(int index) const {
    return index >= 0 && index < m_Animations.Length() ? m_Animations[index] : nullptr;
  }

  VUZ::Types::Array<RunnyDataAnimation*> m_Animations;  // owned, in file order
  int32_t m_nTextureCount = 0;
  VUZ::Types::Array<int32_t> m_TextureIds;
  VUZ::Types::Array<int32_t> m_TextureWidths;
  VUZ::Types::Array<int32_t> m_TextureHeights;

  static VUZ::Types::Array<MANAGEDRUNNYSPRITE*> s_ManagedSprites;
};

}  // namespace VUZ::Runny
