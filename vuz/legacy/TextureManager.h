// TextureManager: the images of one texture pack, by index. The Desktop owns it; the game opens
// its skin's pack and loads entries on demand, fonts and sprite banks draw its images. A pack is a
// directory of named LZO image blocks; an entry's "_2x" twin is taken on double-resolution
// devices. A load the pack cannot serve is noted with how its read ended (the stores' one rule:
// damaged, missing, or cannot be read now) and handed to the owner's handler, which may switch to
// another pack with the images kept in place.
// Stands on Stream (bundle and Documents files), Image and HardwareDevice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/StoreFile.h"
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
  // Once the program is ending (host/core/Ending.h) the directory's reading gives up before its
  // next read, and the pack has no entries, with nothing noted or logged: a slow disk holds the
  // end up by one read at most. Returns whether the directory was read whole.
  bool OpenBinaryPack(const char* path, Stream::FileType location);
  // Reads another pack's directory in place of this one's, keeping the images: every image of
  // this pack stays the same object at its index and is loaded again from the new pack (what holds
  // an image draws the new pack's picture), unless the new pack has no such index (the image then
  // stays, without a texture, until the manager goes). Returns whether the directory was read
  // whole.
  bool SwitchBinaryPack(const char* path, Stream::FileType location);

  // Loads picture `index` unless it is loaded (a failure is noted and handed to the handler). A
  // pack whose directory could not be read this time is read again first. Once the program is
  // ending, a pack without its directory loads nothing and notes nothing.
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
    // How the read of the pack ended, by the stores' one rule (host::OutcomeOf): kDamaged when its
    // bytes were read and found bad (its directory, a block, a picture), or it is no file of ours
    // (a folder, a FIFO); kMissing when there is no pack; kCannotReadNow when it could not be read
    // this time (no permission or descriptor left, a read that failed, no memory for the picture).
    host::ReadOutcome outcome = host::ReadOutcome::kDamaged;
  };
  // The pack's failed loads since it was opened, one per index, in the order they happened. The
  // game falls back to its built-in theme on them.
  const std::vector<LoadFailure>& GetLoadFailures() const { return m_LoadFailures; }
  // Called with the first failure a call of OpenBinaryPack, SwitchBinaryPack or LoadTexture noted,
  // as the last thing that call does, so the handler may open another pack (SwitchBinaryPack): a
  // caller that asks for an image right after loading it gets the new pack's. Null: none.
  using LoadFailureHandler = std::function<void(const LoadFailure& failure)>;
  void SetLoadFailureHandler(LoadFailureHandler handler) { m_LoadFailureHandler = std::move(handler); }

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
  // Deletes the images, then the directory.
  void clearDirectory();
  // Deletes the directory's entries; the images stay the caller's.
  void clearEntries();
  // Reads the directory of the pack at path (m_pPath, m_nLocation): the entries and an image slot
  // for each. Notes a failure when it does not read whole.
  bool readDirectory(const char* path, Stream::FileType location);
  // Loads entry `index` (or its double-resolution twin) of the pack into `image`, noting a failure.
  void loadInto(Image* image, int index, int mipmapSetting);
  void noteLoadFailure(int index, int mipmapSetting, std::string reason, host::ReadOutcome outcome);
  // How the read of the directory ended (kRead when no failure of it is noted).
  host::ReadOutcome directoryOutcome() const;
  // Hands the first failure noted since the last report to the handler.
  void reportLoadFailure();

  std::vector<LoadFailure> m_LoadFailures;
  // The first of m_LoadFailures not yet reported, or -1.
  int m_nUnreported = -1;
  LoadFailureHandler m_LoadFailureHandler;
};

}  // namespace VUZ::Legacy
