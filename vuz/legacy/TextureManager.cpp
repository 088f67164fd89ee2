// TextureManager: texture pack directories and on-demand images. See TextureManager.h; the pack
// format is described in vuz/formats/TexturePackFormat.h.
#include "vuz/legacy/TextureManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/formats/ByteReader.h"
#include "vuz/formats/TexturePackFormat.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/ImageDecoder.h"

namespace VUZ::Legacy {

namespace {

constexpr const char* kLogTag = "TextureManager";
// The domain of the errors that say a pack's bytes are no pack (its directory cut short).
constexpr const char* kPackErrorDomain = "vuz.texturepack";
// Bytes of a directory entry before its name.
constexpr int kEntryFixedSize = VUZ::Formats::TexturePack::kEntryFixedSize;

// Lower-cased, cut before the first '.' unless that '.' is the first character; with `blanks`,
// spaces become '_'.
std::string NameKey(const char* name, bool blanks) {
  std::string key;
  for (const char* p = name; *p != '\0'; ++p) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (blanks && c == ' ') c = '_';
    key.push_back(c);
  }
  const size_t dot = key.find('.');
  if (dot != std::string::npos && dot != 0) key.resize(dot);
  return key;
}

// Why a Stream could not be opened, as the system said: Stream::Open leaves the open's errno
// (cleared before it). A stream without a path names no file at all.
host::ErrorPtr OpenError(const Stream& stream) {
  const int error = stream.FullPath().empty() ? ENOENT : errno != 0 ? errno : EIO;
  return host::MakePosixError(error, "cannot open " + stream.FullPath());
}

// Why a read that stopped before the file's end failed (errno, cleared before the read).
host::ErrorPtr ReadError(const char* what) {
  return host::MakePosixError(errno != 0 ? errno : EIO, std::string("cannot read ") + what);
}

}  // namespace

TextureManager::TextureManager() = default;

host::ReadOutcome TextureManager::directoryOutcome() const {
  for (const LoadFailure& failure : m_LoadFailures) {
    if (failure.index == -1) return failure.outcome;
  }
  return host::ReadOutcome::kRead;
}

TextureManager::~TextureManager() {
  clearDirectory();
  for (int i = 0; i < m_UnusedImages.Length(); ++i) delete m_UnusedImages[i];
  SAFE_DEL_ARR(m_pPath);
  for (int i = 0; i < m_AlternateKeys.Length(); ++i) delete m_AlternateKeys[i];
  for (int i = 0; i < m_AlternateNames.Length(); ++i) delete m_AlternateNames[i];
}

void TextureManager::clearDirectory() {
  if (m_pImages != nullptr) {
    for (uint32_t i = 0; i < m_nCount; ++i) SAFE_DEL(m_pImages[i]);
  }
  SAFE_DEL_ARR(m_pImages);
  clearEntries();
}

void TextureManager::clearEntries() {
  if (m_pEntries != nullptr) {
    for (uint32_t i = 0; i < m_nCount; ++i) SAFE_DEL_ARR(m_pEntries[i].m_pName);
  }
  SAFE_DEL_ARR(m_pEntries);
  m_nCount = 0;
}

void TextureManager::noteLoadFailure(int index, int mipmapSetting, std::string reason,
                                     host::ReadOutcome outcome) {
  for (const LoadFailure& failure : m_LoadFailures) {
    if (failure.index == index) return;
  }
  m_LoadFailures.push_back({index, mipmapSetting, std::move(reason), outcome});
  if (m_nUnreported < 0) m_nUnreported = static_cast<int>(m_LoadFailures.size()) - 1;
}

void TextureManager::reportLoadFailure() {
  if (m_nUnreported < 0) return;
  const LoadFailure failure = m_LoadFailures[static_cast<size_t>(m_nUnreported)];
  m_nUnreported = -1;
  // A copy: the handler may set another one, or switch this manager to another pack.
  const LoadFailureHandler handler = m_LoadFailureHandler;
  if (handler) handler(failure);
}

bool TextureManager::OpenBinaryPack(const char* path, Stream::FileType location) {
  // Images of the previous pack are no longer reachable through the new directory.
  clearDirectory();
  const bool whole = readDirectory(path, location);
  reportLoadFailure();
  return whole;
}

bool TextureManager::SwitchBinaryPack(const char* path, Stream::FileType location) {
  Image** kept = m_pImages;
  const uint32_t keptCount = m_nCount;
  m_pImages = nullptr;
  clearEntries();
  const bool whole = readDirectory(path, location);
  for (uint32_t i = 0; i < keptCount; ++i) {
    Image* image = kept[i];
    if (image == nullptr) continue;
    if (i < m_nCount) {
      m_pImages[i] = image;
      if (!m_bSuspended) loadInto(image, static_cast<int>(i), image->m_nMipmapSetting);
    } else {
      // No such picture in the new pack: whoever holds the image keeps it (as it was) until the
      // manager goes.
      m_UnusedImages.Add(image);
    }
  }
  delete[] kept;
  reportLoadFailure();
  return whole;
}

bool TextureManager::readDirectory(const char* path, Stream::FileType location) {
  SAFE_DEL_ARR(m_pPath);
  m_LoadFailures.clear();
  m_nUnreported = -1;
  m_bSuspended = false;
  m_nLocation = location;
  if (path == nullptr) return false;
  const size_t pathLength = std::strlen(path);
  m_pPath = new char[pathLength + 1];
  std::memcpy(m_pPath, path, pathLength + 1);

  Stream stream(location, path);
  errno = 0;
  if (!stream.Open(Stream::OM_READ)) {
    const host::ErrorPtr error = OpenError(stream);
    host::Log::Warningf(kLogTag, "texture pack %s cannot be opened (%s); it has no entries", path,
                        error->description().c_str());
    noteLoadFailure(-1, 0, "the pack cannot be opened (" + error->description() + ")",
                    host::OutcomeOf(error));
    return false;
  }
  const int fileSize = stream.Size();
  // A read that failed says why (errno, cleared before each read): what the system says of it
  // decides (a folder in the pack's place: EISDIR, damage). One that found the file's end too soon
  // finds the pack cut short: damage.
  auto shortRead = [&stream, fileSize](const char* what) {
    if (errno == 0 && stream.Pos() >= fileSize)
      return host::Error::Make(kPackErrorDomain, 1, std::string(what) + " is cut short");
    return ReadError(what);
  };
  uint8_t countByte = 0;
  errno = 0;
  if (stream.ReadBuffer(&countByte, 1) != 1) {
    const host::ErrorPtr error = shortRead("the pack");
    host::Log::Warningf(kLogTag, "texture pack %s: %s; it has no entries", path,
                        error->description().c_str());
    noteLoadFailure(-1, 0, error->description(), host::OutcomeOf(error));
    stream.Close();
    return false;
  }
  const uint32_t count = countByte;
  HeaderEntry* entries = new HeaderEntry[count > 0 ? count : 1];
  host::ErrorPtr cut;
  bool gaveUp = false;
  for (uint32_t i = 0; i < count && cut == nullptr; ++i) {
    // Two reads an entry: on a slow disk the whole directory takes long, and the end does not wait.
    if (host::LookForEnding()) {
      gaveUp = true;
      break;
    }
    uint8_t fixed[kEntryFixedSize];
    errno = 0;
    if (stream.ReadBuffer(fixed, kEntryFixedSize) != kEntryFixedSize) {
      cut = shortRead("its directory");
      break;
    }
    HeaderEntry& entry = entries[i];
    VUZ::Formats::ByteReader fields(fixed, kEntryFixedSize);
    uint8_t nameLength = 0;
    fields.I32LE(entry.m_nUnused);
    fields.I32LE(entry.m_nOffset);
    fields.U8(nameLength);
    entry.m_nNameLength = nameLength;
    entry.m_pName = new char[entry.m_nNameLength + 1];
    errno = 0;
    if (stream.ReadBuffer(entry.m_pName, entry.m_nNameLength) != entry.m_nNameLength) {
      cut = shortRead("its directory");
      break;
    }
    entry.m_pName[entry.m_nNameLength] = '\0';
    if (entry.m_nOffset < 0 || static_cast<int64_t>(entry.m_nOffset) + Image::kBlockHeaderSize > fileSize) {
      // Kept, so indices stay those of the pack; loading it gives an image without a texture.
      host::Log::Warningf(kLogTag, "texture pack %s: entry %u (%s) points outside the file (offset %d)", path,
                          i, entry.m_pName, entry.m_nOffset);
    }
  }
  stream.Close();

  if (gaveUp) {
    for (uint32_t i = 0; i < count; ++i) SAFE_DEL_ARR(entries[i].m_pName);
    delete[] entries;
    return false;
  }
  if (cut != nullptr) {
    host::Log::Warningf(kLogTag, "texture pack %s: %s; the pack has no entries", path,
                        cut->description().c_str());
    noteLoadFailure(-1, 0, cut->description(), host::OutcomeOf(cut));
    for (uint32_t i = 0; i < count; ++i) SAFE_DEL_ARR(entries[i].m_pName);
    delete[] entries;
    return false;
  }
  m_pEntries = entries;
  m_nCount = count;
  m_pImages = new Image*[count > 0 ? count : 1]();
  return true;
}

bool TextureManager::IsTwinName(const char* name, const char* twin) {
  if (name == nullptr || twin == nullptr) return false;
  const size_t n = std::strlen(name);
  if (std::strlen(twin) != n + 3) return false;
  const char* dotAt = std::strchr(name, '.');
  const size_t stem = dotAt != nullptr ? static_cast<size_t>(dotAt - name) : n;
  if (std::strncmp(name, twin, stem) != 0) return false;
  if (twin[stem] != '_' || twin[stem + 1] != '2' || (twin[stem + 2] != 'x' && twin[stem + 2] != 'X'))
    return false;
  if (dotAt != nullptr && twin[stem + 3] != '.') return false;
  return true;
}

bool TextureManager::PeekEntry(int index, DecodedImage* header, std::string* error) const {
  auto fail = [error](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (index < 0 || m_pEntries == nullptr || static_cast<uint32_t>(index) >= m_nCount || m_pPath == nullptr ||
      header == nullptr) {
    return fail("no such entry");
  }
  const HeaderEntry& entry = m_pEntries[index];
  Stream stream(m_nLocation, m_pPath);
  if (!stream.Open(Stream::OM_READ)) return fail("the pack cannot be opened");
  const int fileSize = stream.Size();
  uint8_t fixed[Image::kBlockHeaderSize];
  int32_t blockLength = 0;
  uint32_t unpacked = 0;
  if (entry.m_nOffset < 0 || static_cast<int64_t>(entry.m_nOffset) + Image::kBlockHeaderSize > fileSize ||
      !stream.Seek(Stream::SP_BEGIN, entry.m_nOffset) ||
      stream.ReadBuffer(fixed, Image::kBlockHeaderSize) != Image::kBlockHeaderSize ||
      !VUZ::Formats::ByteReader::I32LEAt(fixed, sizeof fixed, VUZ::Formats::TexturePack::kBlockLengthAt,
                                         blockLength) ||
      !VUZ::Formats::ByteReader::U32LEAt(fixed, sizeof fixed, VUZ::Formats::TexturePack::kUnpackedLengthAt,
                                         unpacked)) {
    stream.Close();
    return fail("its block lies outside the file");
  }
  // The block's first bytes, never more than the file holds after them.
  const size_t left = static_cast<size_t>(fileSize - entry.m_nOffset);
  const size_t wanted =
      ImageDecoder::PeekBytes(blockLength > 0 ? static_cast<size_t>(blockLength) : 0, unpacked);
  std::vector<uint8_t> bytes(std::max<size_t>(std::min(wanted, left), sizeof fixed));
  std::memcpy(bytes.data(), fixed, sizeof fixed);
  const int more = static_cast<int>(bytes.size() - sizeof fixed);
  const int read = more > 0 ? stream.ReadBuffer(bytes.data() + sizeof fixed, more) : 0;
  stream.Close();
  bytes.resize(sizeof fixed + static_cast<size_t>(read > 0 ? read : 0));
  return ImageDecoder::PeekBlock(bytes.data(), bytes.size(), 2, header, nullptr, error);
}

void TextureManager::LoadTexture(int index) {
  LoadTexture(index, 2);
}

void TextureManager::LoadTexture(int index, int mipmapSetting) {
  // A directory not read because the program is ending says nothing of the pictures.
  if (m_pEntries == nullptr && host::IsEnding()) return;
  if (m_pEntries == nullptr && m_pPath != nullptr) {
    // A directory that could not be read the last time (no descriptor was left, say) is read
    // again now; a damaged (or missing) one is not.
    if (directoryOutcome() == host::ReadOutcome::kCannotReadNow) {
      const std::string path = m_pPath;
      const bool suspended = m_bSuspended;
      readDirectory(path.c_str(), m_nLocation);
      m_bSuspended = suspended;
    }
  }
  if (index < 0 || m_pEntries == nullptr || static_cast<uint32_t>(index) >= m_nCount) {
    // Damage when the directory read and lacks the picture; otherwise what kept the directory from
    // being read (a directory that could not be read this time says nothing of the picture).
    const host::ReadOutcome directory = directoryOutcome();
    noteLoadFailure(
        index, mipmapSetting,
        "picture " + std::to_string(index) + " is not in it (" + std::to_string(m_nCount) + " entries)",
        directory == host::ReadOutcome::kRead ? host::ReadOutcome::kDamaged : directory);
    reportLoadFailure();
    return;
  }
  if (m_pImages[index] != nullptr) return;

  Image* image = new Image(mipmapSetting);
  m_pImages[index] = image;
  image->m_nPackIndex = index;
  image->m_nIndex = index;
  if (m_bSuspended) return;
  loadInto(image, index, mipmapSetting);
  reportLoadFailure();
}

void TextureManager::loadInto(Image* image, int index, int mipmapSetting) {
  const bool doubleResolution = static_cast<uint32_t>(index) + 1 < m_nCount &&
                                VUZ::Common::HardwareDevice::Support2X() &&
                                IsTwinName(m_pEntries[index].m_pName, m_pEntries[index + 1].m_pName);
  const HeaderEntry& used = m_pEntries[doubleResolution ? index + 1 : index];

  if (m_pPath != nullptr) {
    Stream stream(m_nLocation, m_pPath);
    errno = 0;
    if (!stream.Open(Stream::OM_READ)) {
      const host::ErrorPtr error = OpenError(stream);
      host::Log::Warningf(kLogTag, "texture pack %s cannot be opened (%s); %s has no texture", m_pPath,
                          error->description().c_str(), used.m_pName);
      noteLoadFailure(
          index, mipmapSetting,
          "the pack cannot be opened for " + std::string(used.m_pName) + " (" + error->description() + ")",
          host::OutcomeOf(error));
      return;
    }
    if (!stream.Seek(Stream::SP_BEGIN, used.m_nOffset)) {
      host::Log::Warningf(kLogTag, "%s: block offset %d cannot be reached", used.m_pName, used.m_nOffset);
      noteLoadFailure(index, mipmapSetting, std::string(used.m_pName) + ": its block cannot be reached",
                      host::ReadOutcome::kDamaged);
    } else if (!image->LoadImageFromStream(&stream, doubleResolution, used.m_pName)) {
      host::Log::Warningf(kLogTag, "%s (entry %d of %s) has no texture", used.m_pName, index, m_pPath);
      // A texture the GL did not make is no fault of the pack's: nothing is noted then.
      const host::ReadOutcome outcome = image->LoadOutcome();
      if (outcome != host::ReadOutcome::kRead) {
        noteLoadFailure(
            index, mipmapSetting,
            std::string(used.m_pName) + " (picture " + std::to_string(index) + ") " +
                (outcome == host::ReadOutcome::kDamaged ? "does not read" : "cannot be read now") + ": " +
                image->GetLoadError()->description(),
            outcome);
      }
    }
    stream.Close();
  } else {
    Stream stream(Stream::FT_BUNDLE, used.m_pName);
    if (!stream.Open(Stream::OM_READ)) {
      host::Log::Warningf(kLogTag, "image file %s cannot be opened; it has no texture", used.m_pName);
      return;
    }
    image->LoadImageFromStream(&stream, doubleResolution, used.m_pName);
    stream.Close();
  }
}

void TextureManager::LoadTextureIfNotAlready(int index) {
  if (!IsImageLoaded(index)) LoadTexture(index);
}

Image* TextureManager::GetImage(int index) const {
  if (m_pEntries == nullptr || m_pImages == nullptr || index < 0 ||
      static_cast<uint32_t>(index) >= m_nCount) {
    return nullptr;
  }
  return m_pImages[index];
}

const char* TextureManager::GetName(int index) const {
  if (m_pEntries == nullptr || index < 0 || static_cast<uint32_t>(index) >= m_nCount) return nullptr;
  return m_pEntries[index].m_pName;
}

int TextureManager::GetIndexByName(const char* name) const {
  if (name == nullptr || m_pEntries == nullptr) return -1;
  const std::string key = NameKey(name, true);
  for (uint32_t i = 0; i < m_nCount; ++i) {
    if (NameKey(m_pEntries[i].m_pName, false) == key) return static_cast<int>(i);
  }
  return -1;
}

Image* TextureManager::GetImageByGLID(uint32_t name) const {
  if (m_pImages == nullptr) return nullptr;
  for (uint32_t i = 0; i < m_nCount; ++i) {
    if (m_pImages[i] != nullptr && m_pImages[i]->GetTextureID() == name) return m_pImages[i];
  }
  return nullptr;
}

void TextureManager::RemoveTexture(Image* image) {
  if (image == nullptr || m_pImages == nullptr) return;
  for (uint32_t i = 0; i < m_nCount; ++i) {
    if (m_pImages[i] == image) {
      SAFE_DEL(m_pImages[i]);
      return;
    }
  }
}

void TextureManager::RemoveTextures() {
  m_bSuspended = true;
  if (m_pImages == nullptr) return;
  for (uint32_t i = 0; i < m_nCount; ++i) SAFE_DEL(m_pImages[i]);
}

VUZ::Types::String TextureManager::GetAlternateFilename(const char* name) const {
  if (name == nullptr) return VUZ::Types::String();
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const int n = m_AlternateKeys.Length() < m_AlternateNames.Length() ? m_AlternateKeys.Length()
                                                                     : m_AlternateNames.Length();
  for (int i = 0; i < n; ++i) {
    const VUZ::Types::String* key = m_AlternateKeys[i];
    if (key != nullptr && m_AlternateNames[i] != nullptr && key->Equals(lower.c_str()))
      return *m_AlternateNames[i];
  }
  return VUZ::Types::String();
}

}  // namespace VUZ::Legacy
