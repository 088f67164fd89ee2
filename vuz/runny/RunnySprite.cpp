#include "vuz/runny/RunnySprite.h"

#include <cstring>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/StoreFile.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/runny/RunnyDataSynthMesh.h"
#include "vuz/runny/RunnyTools.h"
#include "vuz/types/MemoryStream.h"
#include "vuz/types/Stream.h"

namespace VUZ::Runny {

using VUZ::Legacy::TextureManager;

VUZ::Types::Array<RunnySprite::MANAGEDRUNNYSPRITE*> RunnySprite::s_ManagedSprites;

namespace {

constexpr const char* kLogTag = "RunnySprite";
// The largest sprite file read; a longer one is no sprite of the bundle's (the memory stream
// that parses it counts its bytes in 32 bits).
constexpr size_t kMostFileBytes = 64u * 1024u * 1024u;

// Smallest records the format allows, for checking counts against the bytes left: a texture entry
// is a length byte and two int32; an animation a length byte and a mesh count; a mesh three int32,
// ten tracks of at least one 36-byte keyframe with their counts, and a vertex track of at least one
// keyframe with its triangle count.
constexpr int64_t kMinTextureBytes = 1 + 4 + 4;
constexpr int64_t kMinAnimationBytes = 1 + 4;
constexpr int64_t kMinMeshBytes =
    3 * 4 + 10 * (4 + RunnyTools::kKeyframeBytes) + (4 + RunnyTools::kKeyframeBytes + 4);

}  // namespace

RunnySprite::~RunnySprite() {
  for (RunnyDataAnimation*& animation : m_Animations) SAFE_DEL(animation);
  m_Animations.SetLength(0);
}

RunnySprite* RunnySprite::LoadSprite(const char* name) {
  if (name == nullptr) return nullptr;
  // The file is read whole by the host's one rule, which tells a missing file from one that
  // cannot be read (no descriptor, no permission, an I/O error) and from what is no file of ours
  // (a folder, a FIFO, a file larger than any sprite): each is said in its own words.
  const Stream file(name);
  host::Bytes bytes;
  const host::ErrorPtr error = host::ReadFile(file.FullPath(), bytes, kMostFileBytes);
  const host::ReadOutcome outcome = host::OutcomeOf(error);
  if (outcome == host::ReadOutcome::kMissing) {
    host::Log::Warningf(kLogTag, "animated sprite %s is missing", name);
    return nullptr;
  }
  if (outcome != host::ReadOutcome::kRead) {
    host::Log::Warningf(kLogTag, "animated sprite %s cannot be read (%s: %s)", name,
                        host::OutcomeName(outcome), error != nullptr ? error->description().c_str() : "");
    return nullptr;
  }
  if (bytes.empty()) {
    host::Log::Warningf(kLogTag, "animated sprite %s is empty", name);
    return nullptr;
  }
  MemoryStream memory(bytes.data(), static_cast<unsigned>(bytes.size()));
  return LoadSpriteIN(&memory);
}

RunnySprite* RunnySprite::LoadSpriteIN(Stream* s) {
  if (s == nullptr) return nullptr;
  RunnySprite* sprite = new RunnySprite();
  TextureManager* textures = VUZ::Legacy::Graphics::GetTextureManager();

  int32_t count = 0;
  bool ok = RunnyTools::ReadCount(s, kMinTextureBytes, &count, "texture count runs past the end");
  if (ok) {
    sprite->m_nTextureCount = count;
    sprite->m_TextureIds.SetLength(count);
    sprite->m_TextureWidths.SetLength(count);
    sprite->m_TextureHeights.SetLength(count);
  }
  for (int i = 0; ok && i < count; ++i) {
    char name[256];
    int32_t width = 0;
    int32_t height = 0;
    if (!RunnyTools::ReadString(s, name) || !RunnyTools::ReadInt32(s, &width) ||
        !RunnyTools::ReadInt32(s, &height)) {
      ok = RunnyTools::Fail(s, "texture entry cut short");
      break;
    }
    if (width < 0 || height < 0 || width > VUZ::Legacy::Image::kMaxTextureSize ||
        height > VUZ::Legacy::Image::kMaxTextureSize) {
      ok = RunnyTools::Fail(s, "texture entry size out of range");
      break;
    }
    sprite->m_TextureIds[i] = textures != nullptr ? textures->GetIndexByName(name) : -1;
    sprite->m_TextureWidths[i] = width;
    sprite->m_TextureHeights[i] = height;
  }

  if (ok) ok = RunnyTools::ReadCount(s, kMinAnimationBytes, &count, "animation count runs past the end");
  for (int i = 0; ok && i < count; ++i) {
    RunnyDataAnimation* animation = LoadRunnyDataAnimation(s, sprite);
    if (animation == nullptr) {
      ok = false;
      break;
    }
    animation->SynchronizeAnims();
    sprite->m_Animations.Push(animation);
  }
  if (!ok) SAFE_DEL(sprite);
  return sprite;
}

RunnyDataAnimation* RunnySprite::LoadRunnyDataAnimation(Stream* s, RunnySprite* sprite) {
  if (!RunnyTools::SkipString(s)) {
    RunnyTools::Fail(s, "animation name cut short");
    return nullptr;
  }
  int32_t count = 0;
  if (!RunnyTools::ReadCount(s, kMinMeshBytes, &count, "mesh count runs past the end")) return nullptr;
  RunnyDataAnimation* animation = new RunnyDataAnimation();
  for (int i = 0; i < count; ++i) {
    RunnyDataSynthMesh* mesh = LoadRunnyDataSynthMesh(s, sprite);
    if (mesh == nullptr) {
      SAFE_DEL(animation);
      return nullptr;
    }
    animation->m_Meshes.Push(mesh);
  }
  return animation;
}

RunnyDataSynthMesh* RunnySprite::LoadRunnyDataSynthMesh(Stream* s, RunnySprite* sprite) {
  if (sprite == nullptr) return nullptr;
  int32_t entry = 0;
  if (!RunnyTools::ReadInt32(s, &entry)) {
    RunnyTools::Fail(s, "mesh cut short");
    return nullptr;
  }
  if (entry < 0 || entry >= sprite->m_nTextureCount) {
    RunnyTools::Fail(s, "mesh names a texture entry outside the table");
    return nullptr;
  }
  RunnyDataSynthMesh* mesh = new RunnyDataSynthMesh();
  mesh->m_nTextureId = sprite->m_TextureIds[entry];
  mesh->m_nTextureWidth = sprite->m_TextureWidths[entry];
  mesh->m_nTextureHeight = sprite->m_TextureHeights[entry];
  TextureManager* textures = VUZ::Legacy::Graphics::GetTextureManager();
  if (textures != nullptr && mesh->m_nTextureId >= 0) {
    if (!textures->IsImageLoaded(mesh->m_nTextureId)) textures->LoadTexture(mesh->m_nTextureId, 0);
    mesh->m_pImage = textures->GetImage(mesh->m_nTextureId);
  }

  VUZ::Types::Array<bool> flags;
  bool ok = RunnyTools::ReadMeshSeparated(s, mesh->m_Vertices, mesh->m_TexCoords, mesh->m_Indices, flags);
  for (int t = 0; ok && t < RunnyDataSynthMesh::TRACK_VERTICES; ++t) ok = mesh->m_Tracks[t].LoadTrack(s);
  if (ok) ok = mesh->m_Tracks[RunnyDataSynthMesh::TRACK_VERTICES].LoadTrackVertex(s, flags);
  if (!ok) SAFE_DEL(mesh);
  return mesh;
}

RunnySprite* RunnySprite::GetManagedSprite(const char* name) {
  if (name == nullptr) return nullptr;
  for (MANAGEDRUNNYSPRITE* entry : s_ManagedSprites) {
    const char* cached = entry->m_pName->toCharArray();
    if (std::strcmp(cached != nullptr ? cached : "", name) == 0) return entry->m_pSprite;
  }
  return nullptr;
}

RunnySprite* RunnySprite::LoadSpriteManaged(const char* name) {
  RunnySprite* sprite = GetManagedSprite(name);
  if (sprite != nullptr) return sprite;
  sprite = LoadSprite(name);
  if (sprite == nullptr) return nullptr;
  MANAGEDRUNNYSPRITE* entry = new MANAGEDRUNNYSPRITE();
  entry->m_pName = new VUZ::Types::String(name);
  entry->m_pSprite = sprite;
  s_ManagedSprites.Push(entry);
  return sprite;
}

void RunnySprite::Unmanage(RunnySprite* sprite) {
  if (sprite == nullptr) return;
  for (int i = 0; i < s_ManagedSprites.Length(); ++i) {
    MANAGEDRUNNYSPRITE* entry = s_ManagedSprites[i];
    if (entry->m_pSprite != sprite) continue;
    s_ManagedSprites.RemoveNo(i);
    SAFE_DEL(entry->m_pName);
    SAFE_DEL(entry->m_pSprite);
    SAFE_DEL(entry);
    return;
  }
}

void RunnySprite::ResetManagedForTesting() {
  for (MANAGEDRUNNYSPRITE*& entry : s_ManagedSprites) {
    SAFE_DEL(entry->m_pName);
    SAFE_DEL(entry->m_pSprite);
    SAFE_DEL(entry);
  }
  s_ManagedSprites._safedel();
}

}  // namespace VUZ::Runny
