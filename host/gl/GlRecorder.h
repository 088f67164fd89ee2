// GlRecorder: a GL table for logic tests that draws nothing and records every call instead:
// the function name, its arguments as integers or floats, and the data behind pointer
// arguments whose size the call makes known (matrices, parameters, texture and buffer uploads,
// and at draw time the indices and the enabled client arrays). Queries answer sane defaults,
// glGen* hand out increasing names and framebuffers report complete. While one lives, its table
// is Api(); the previous table comes back when it is destroyed. Stands on GlApi.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/gl/GlApi.h"

namespace host::gl {

// One scalar argument: integers (enums, sizes, names, pointer values or buffer offsets) or floats.
struct GlArg {
  enum class Kind { kInt, kFloat };
  Kind kind = Kind::kInt;
  int64_t i = 0;
  double f = 0;
};

// One client array as a draw call read it: elements first .. first + count - 1, packed tightly
// (size components of type each).
struct GlArrayData {
  GLenum array = 0;  // GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY,
                     // GL_POINT_SIZE_ARRAY_OES
  int unit = 0;      // texture unit of a texture-coordinate array
  int size = 0;
  GLenum type = 0;
  int first = 0;
  int count = 0;
  std::vector<uint8_t> bytes;

  // Component `component` of element `index` (counted like the draw counts, from 0, not from
  // first) as a number: bytes and shorts as they are, GL_FIXED divided by 65536.
  double Value(int index, int component) const;
  // Every component of every captured element, in order.
  std::vector<double> Values() const;
};

struct GlCall {
  std::string name;
  std::vector<GlArg> args;
  std::vector<int64_t> ints;        // integers behind a pointer: names, iv/xv/sv params, indices
  std::vector<float> floats;        // floats behind a pointer: matrices, fv params, coordinates
  std::vector<uint8_t> bytes;       // pixels, compressed blocks, buffer contents
  std::vector<GlArrayData> arrays;  // the enabled client arrays, for draw calls

  int64_t Int(size_t index) const;
  double Float(size_t index) const;
  // The captured array of that kind (and texture unit), or null.
  const GlArrayData* Array(GLenum array, int unit = 0) const;
};

struct GlTextureLevel {
  int width = 0;
  int height = 0;
  GLenum internalFormat = 0;
  GLenum format = 0;  // 0 for compressed data
  GLenum type = 0;    // 0 for compressed data
  bool compressed = false;
  std::vector<uint8_t> data;
};

// What was uploaded into one texture name, level by level.
struct GlTextureInfo {
  GLuint name = 0;
  std::map<int, GlTextureLevel> levels;
};

class GlRecorder {
 public:
  GlRecorder();
  ~GlRecorder();
  GlRecorder(const GlRecorder&) = delete;
  GlRecorder& operator=(const GlRecorder&) = delete;

  const GlApi& api() const;

  // The calls in order, and helpers over them.
  const std::vector<GlCall>& calls() const;
  std::vector<std::string> Sequence() const;
  size_t Count(std::string_view name) const;
  const GlCall* Last(std::string_view name) const;
  std::vector<const GlCall*> Find(std::string_view name) const;
  // Forgets the calls made so far; the GL state they built stays.
  void ClearCalls();

  // GL state as the calls left it.
  bool IsEnabled(GLenum cap) const;
  GLuint BoundTexture(int unit = 0) const;
  GLuint BoundBuffer(GLenum target) const;
  GLuint BoundFramebuffer() const;
  // Null when the name was never uploaded to or was deleted.
  const GlTextureInfo* Texture(GLuint name) const;

  // Answers to give.
  void SetExtensions(std::string extensions);
  // glGetIntegerv / Floatv / Booleanv / Fixedv of pname answer these values from now on.
  void SetInteger(GLenum pname, std::vector<GLint> values);
  void SetFramebufferStatus(GLenum status);
  // The next glGetError returns this once.
  void RaiseError(GLenum error);
  // The size of the default framebuffer (initial viewport and scissor box); 320 x 480 at start.
  void SetScreenSize(int width, int height);

  struct State;

 private:
  std::unique_ptr<State> state_;
  const GlApi* previousApi_ = nullptr;
  State* previousActive_ = nullptr;
};

}  // namespace host::gl
