// TextureManager: the images of one texture pack, by index. The Desktop owns it; the game opens
// its skin's pack and loads entries on demand, fonts and sprite banks draw its images. A pack is a
// directory of named LZO image blocks; an entry's "_2x" twin is taken on double-resolution
// devices. Stands on Stream (bundle and Documents files), Image and HardwareDevice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vuz/types/Array.h"
#include "vuz/types/Stream.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {

class Image;
struct DecodedImage;

class TextureManager {
 public:
  struct HeaderEntry {
    int32_t m_nUnused = 0;
    int32_t m_nOffset = 0;
    uint8_t m_nNameLength = 0;
    char* m_pName = nullptr;
  };

  TextureManager();
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  // Reads the pack's directory (the images of a previous pack are removed). A pack that cannot be
  // opened or whose directory is cut short or points outside the file has no entries (logged).
  // Returns whether the directory was read whole.
  bool OpenBinaryPack(const char* path, Stream::FileType location);

  void LoadTexture(int index);
  void LoadTexture(int index, int mipmapSetting);
  void LoadTextureIfNotAlready(int index);
  Image* GetImage(int index) const;
  bool IsImageLoaded(int index) const { return GetImage(index) != nullptr; }
  int GetIndexByName(const char* name) const;
  Image* GetImageByGLID(uint32_t name) const;
  void RemoveTexture(Image* image);
  void RemoveTextures();
  void SuspendTextureCreate(bool suspended) { m_bSuspended = suspended; }
  bool IsTextureCreateSuspended() const { return m_bSuspended; }
  VUZ::Types::String GetAlternateFilename(const char* name) const;

  // The picture header of an entry's own block (not its twin's), read from the pack without
  // unpacking the picture: the block's header and the first bytes of its stream
  // (ImageDecoder::PeekBlock). False, with the reason in `error`, when the entry points outside the
  // file or its block or picture header does not read.
  bool PeekEntry(int index, DecodedImage* header, std::string* error) const;

  // A load the pack could not serve: the index lay outside its directory, or its block could not
  // be reached, was cut short or did not unpack (a failed upload is the GL's, not counted). Index
  // -1 stands for a pack whose directory did not read.
  struct LoadFailure {
    int32_t index = -1;
    int32_t mipmapSetting = 0;
    std::string reason;
  };
  // The pack's failed loads since it was opened, one per index, in the order they happened. The
  // game falls back to its built-in theme on them.
  const std::vector<LoadFailure>& GetLoadFailures() const { return m_LoadFailures; }

  int GetCount() const { return static_cast<int>(m_nCount); }
  // The entry's name, or null outside the directory.
  const char* GetName(int index) const;

  // Whether `twin` names the double-resolution art of `name` (bird.png / bird_2x.png).
  static bool IsTwinName(const char* name, const char* twin);

  uint32_t m_nCount = 0;
  HeaderEntry* m_pEntries = nullptr;
  Image** m_pImages = nullptr;
  VUZ::Types::Array<Image*> m_UnusedImages;
  VUZ::Types::Array<VUZ::Types::String*> m_AlternateKeys;
  VUZ::Types::Array<VUZ::Types::String*> m_AlternateNames;
  bool m_bSuspended = false;
  char* m_pPath = nullptr;
  Stream::FileType m_nLocation = Stream::FT_BUNDLE;

 private:
  void clearDirectory();
  void noteLoadFailure(int index, int mipmapSetting, std::string reason);

  std::vector<LoadFailure> m_LoadFailures;
};

}  // namespace VUZ::Legacy
