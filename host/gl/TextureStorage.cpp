// The counting entries of TextureStorage.h. The driver's own entries are kept process-wide: every
// table LoadApi fills points into the one libGLESv1_CM, so they are the same for each.
#include "host/gl/TextureStorage.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace host::gl {
namespace {

// Keeps byte accounts of GL texture storage by putting counting functions into an entry-point
// table. Each one forwards to the driver first; uploads and copies then charge their size to the
// bound texture, while deletion takes a texture's bytes off again. The per-texture records and the
// running totals live in one process-wide account and change together under its mutex, so the live
// totals stay equal to the sums over the records. CountTextureStorage has to store the driver's
// entries before a counting function can run.
struct Texture {
  int width = 0;
  int height = 0;
  std::map<GLint, uint64_t> levels;  // bytes of each level uploaded
  uint64_t generated = 0;            // bytes of the levels the driver generates below level 0
};

// The bytes of the levels below one of `width` x `height` taking `bytes`, each half as wide and
// high (at least 1) down to 1 x 1.
uint64_t GeneratedChain(GLsizei width, GLsizei height, uint64_t bytes) {
  // Also keeps the division below from a zero texel count.
  if (width <= 0 || height <= 0 || bytes == 0) return 0;
  // A fraction, because compressed levels can take less than a byte per texel: 8 x 8 in 32 bytes
  // gives 0.5. The levels below are then 8, 2 and, with 0.5 rounded up, 1 byte, 11 in all.
  const double perTexel = static_cast<double>(bytes) / (static_cast<double>(width) * height);
  uint64_t total = 0;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    total += static_cast<uint64_t>(perTexel * width * height + 0.5);
  }
  return total;
}

// The mutex guards textures and figures. Driver calls are made outside it, so a slow upload
// doesn't hold up a reader of the figures. The liveTextures field of figures is not kept current
// here; TextureStorage() counts it on request.
struct Account {
  std::mutex mutex;
  std::unordered_map<GLuint, Texture> textures;
  TextureStorageFigures figures;
  // The driver's entries the counting ones forward to.
  decltype(GlApi::glTexImage2D) texImage2D = nullptr;
  decltype(GlApi::glCompressedTexImage2D) compressedTexImage2D = nullptr;
  decltype(GlApi::glCopyTexImage2D) copyTexImage2D = nullptr;
  decltype(GlApi::glDeleteTextures) deleteTextures = nullptr;
  decltype(GlApi::glGetIntegerv) getIntegerv = nullptr;
  decltype(GlApi::glGetTexParameteriv) getTexParameteriv = nullptr;
};

Account& Books() {
  static Account* account = new Account();  // outlives every static table that calls in
  return *account;
}

// Charges `bytes` to `level` of the bound 2D texture, replacing what that level held.
void Charge(GLenum target, GLint level, GLsizei width, GLsizei height, uint64_t bytes) {
  Account& a = Books();
  if (target != GL_TEXTURE_2D || level < 0 || width < 0 || height < 0) return;
  GLint bound = 0;
  a.getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (bound <= 0) return;  // the default texture: no storage of a name that can be deleted
  GLint generate = GL_FALSE;
  // Asked only for level 0, since uploading that level is what triggers generation; other levels
  // leave the generated figure alone.
  if (level == 0) a.getTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &generate);
  std::lock_guard<std::mutex> lock(a.mutex);
  Texture& texture = a.textures[static_cast<GLuint>(bound)];
  if (level == 0) {
    texture.width = width;
    texture.height = height;
    // The old chain comes off before the new one is added, so uploading level 0 again doesn't
    // count it twice.
    a.figures.generatedBytes -= texture.generated;
    texture.generated = generate != GL_FALSE ? GeneratedChain(width, height, bytes) : 0;
    a.figures.generatedBytes += texture.generated;
  }
  // A level not seen before starts at 0, so first upload and replacement share the same
  // arithmetic. With 100 bytes live, replacing a 64-byte level by 16 leaves 52 live, while
  // uploadedBytes grows by 16.
  uint64_t& held = texture.levels[level];
  a.figures.liveBytes = a.figures.liveBytes - held + bytes;
  held = bytes;
  // Taken after the old size is gone, and without the generated levels.
  a.figures.peakBytes = std::max(a.figures.peakBytes, a.figures.liveBytes);
  ++a.figures.uploads;
  a.figures.uploadedBytes += bytes;
}

void GL_APIENTRY CountedTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                   GLsizei height, GLint border, GLenum format, GLenum type,
                                   const void* pixels) {
  Account& a = Books();
  a.texImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  // Null pixels are charged in full too, as GL still allocates the level.
  Charge(target, level, width, height, TextureLevelBytes(format, type, width, height));
}

void GL_APIENTRY CountedCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                             GLsizei height, GLint border, GLsizei imageSize,
                                             const void* data) {
  Account& a = Books();
  a.compressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  // A negative size would turn into a huge unsigned number, so it counts as 0.
  Charge(target, level, width, height, imageSize > 0 ? static_cast<uint64_t>(imageSize) : 0);
}

void GL_APIENTRY CountedCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                       GLsizei width, GLsizei height, GLint border) {
  Account& a = Books();
  a.copyTexImage2D(target, level, internalformat, x, y, width, height, border);
  const GLenum type = GL_UNSIGNED_BYTE;
  // A copy names no pixel type, so the size is reckoned as one byte per channel of the internal
  // format.
  Charge(target, level, width, height, TextureLevelBytes(internalformat, type, width, height));
}

void GL_APIENTRY CountedDeleteTextures(GLsizei n, const GLuint* names) {
  Account& a = Books();
  a.deleteTextures(n, names);
  if (names == nullptr) return;
  std::lock_guard<std::mutex> lock(a.mutex);
  for (GLsizei i = 0; i < n; ++i) {
    auto found = a.textures.find(names[i]);
    // Skips names that were never charged, and the second mention of a name repeated in the list,
    // whose record is already erased.
    if (found == a.textures.end()) continue;
    for (const auto& [level, bytes] : found->second.levels) a.figures.liveBytes -= bytes;
    a.figures.generatedBytes -= found->second.generated;
    a.textures.erase(found);
  }
}

}  // namespace

size_t TextureLevelBytes(GLenum format, GLenum type, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  size_t perPixel = 0;
  // The packed 16-bit types take two bytes whatever the format; only byte-sized channels need the
  // format to tell their number.
  switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
      perPixel = 2;
      break;
    case GL_UNSIGNED_BYTE:
      switch (format) {
        case GL_RGBA:
          perPixel = 4;
          break;
        case GL_RGB:
          perPixel = 3;
          break;
        case GL_LUMINANCE_ALPHA:
          perPixel = 2;
          break;
        case GL_LUMINANCE:
        case GL_ALPHA:
          perPixel = 1;
          break;
        default:
          return 0;
      }
      break;
    default:
      return 0;
  }
  // Counts texels alone, without row padding: 3 x 2 in GL_RGB bytes is 18.
  return static_cast<size_t>(width) * static_cast<size_t>(height) * perPixel;
}

TextureStorageFigures TextureStorage() {
  Account& a = Books();
  std::lock_guard<std::mutex> lock(a.mutex);
  TextureStorageFigures figures = a.figures;
  figures.liveTextures = 0;
  for (const auto& [name, texture] : a.textures) figures.liveTextures += texture.levels.empty() ? 0 : 1;
  return figures;
}

std::vector<LiveTexture> LiveTextures() {
  Account& a = Books();
  std::vector<LiveTexture> out;
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    for (const auto& [name, texture] : a.textures) {
      // Width and height stay 0 for a texture that has been given only levels other than 0.
      LiveTexture live{name, texture.width, texture.height, 0, texture.generated};
      for (const auto& [level, bytes] : texture.levels) live.bytes += bytes;
      out.push_back(live);
    }
  }
  // Equal sizes fall back to the name, because the map's own order is unspecified. Sorting works
  // on the copy, after the lock is released.
  std::sort(out.begin(), out.end(), [](const LiveTexture& x, const LiveTexture& y) {
    return x.bytes != y.bytes ? x.bytes > y.bytes : x.name < y.name;
  });
  return out;
}

void ForgetTextureStorage() {
  Account& a = Books();
  std::lock_guard<std::mutex> lock(a.mutex);
  // Records and live totals must go together: once a record is gone, no later delete could take
  // its bytes off. The peak stays, like the upload counts.
  a.textures.clear();
  a.figures.liveBytes = 0;
  a.figures.generatedBytes = 0;
}

void CountTextureStorage(GlApi* api) {
  // Wrapping a table twice would store the counting functions as the driver's entries, and each
  // would then call itself without end.
  if (api == nullptr || api->glTexImage2D == &CountedTexImage2D) return;
  Account& a = Books();
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    a.texImage2D = api->glTexImage2D;
    a.compressedTexImage2D = api->glCompressedTexImage2D;
    a.copyTexImage2D = api->glCopyTexImage2D;
    a.deleteTextures = api->glDeleteTextures;
    a.getIntegerv = api->glGetIntegerv;
    a.getTexParameteriv = api->glGetTexParameteriv;
  }
  api->glTexImage2D = &CountedTexImage2D;
  api->glCompressedTexImage2D = &CountedCompressedTexImage2D;
  api->glCopyTexImage2D = &CountedCopyTexImage2D;
  api->glDeleteTextures = &CountedDeleteTextures;
}

}  // namespace host::gl
