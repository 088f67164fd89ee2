// Recording GL table of GlRecorder.h. Every entry records its scalar arguments through one
// generic stand-in; entries with pointer arguments, outputs or state add their own handling.
#include "host/gl/GlRecorder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <type_traits>

namespace host::gl {

// Everything the recorder knows: the calls, the GL state they built and the answers to give.
struct GlRecorder::State {
  // One client array as the last pointer call described it. SetPointer replaces everything except
  // enabled, which glEnableClientState and glDisableClientState switch on their own, so an array
  // can be enabled before or after its pointer is given.
  struct ArrayPointer {
    bool enabled = false;
    int size = 4;
    GLenum type = GL_FLOAT;
    int stride = 0;
    const void* pointer = nullptr;
    GLuint buffer = 0;  // array buffer bound when the pointer was given: pointer is an offset into it
  };
  // Contents of one buffer object. RecMapBufferOES hands out a pointer into data, so resizing or
  // replacing the vector ends the life of a mapping.
  struct Buffer {
    std::vector<uint8_t> data;
    GLenum usage = GL_STATIC_DRAW;
  };
  struct Renderbuffer {
    GLenum format = 0;
    int width = 0;
    int height = 0;
  };

  // Sizes the per-unit tables below and is also the answer to GL_MAX_TEXTURE_UNITS. The texture
  // selectors refuse units past it, which keeps activeTexture and clientActiveTexture valid as
  // indices.
  static constexpr int kTextureUnits = 2;

  GlApi api;
  std::vector<GlCall> calls;

  // GL starts with these two capabilities on and the others off, so a query made before the first
  // glEnable already reads as a fresh context would.
  std::set<GLenum> enabled = {GL_DITHER, GL_MULTISAMPLE};
  // Two separate selectors: activeTexture picks the texture binding and the texture matrix stack,
  // clientActiveTexture picks the texture coordinate array.
  int activeTexture = 0;
  int clientActiveTexture = 0;
  GLuint boundTextures[kTextureUnits] = {};
  GLuint arrayBuffer = 0;
  GLuint elementBuffer = 0;
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
  GLenum matrixMode = GL_MODELVIEW;
  // The matrix stacks (column-major, top last), so the matrix queries answer what the calls made.
  using Matrix = std::array<GLfloat, 16>;
  static constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Deepest stack kept; a push past it is dropped (a real GL raises a stack overflow).
  static constexpr size_t kMaxMatrixStackDepth = 32;
  // Stacks start with one identity matrix and RecPopMatrix refuses to remove the last one, so
  // back() is valid wherever the code calls it.
  std::vector<Matrix> modelView{kIdentity}, projection{kIdentity};
  std::vector<Matrix> textureMatrix[kTextureUnits] = {{kIdentity}, {kIdentity}};
  GLint unpackAlignment = 4;
  GLint packAlignment = 4;
  // Until SetScreenSize or a glViewport or glScissor call changes them, both boxes read as x 0, y
  // 0, 320 wide and 480 high.
  GLint viewport[4] = {0, 0, 320, 480};
  GLint scissor[4] = {0, 0, 320, 480};
  ArrayPointer vertex, color, normal, pointSize;
  ArrayPointer texCoord[kTextureUnits];

  // Each object kind counts its own names from 1, since 0 means no object. The first texture and
  // the first buffer therefore both get name 1.
  GLuint nextTexture = 1, nextBuffer = 1, nextFramebuffer = 1, nextRenderbuffer = 1;
  // Names that count as existing for the glIs* calls. Generating or binding a name adds it and
  // deleting removes it; the maps below hold contents and are filled separately.
  std::set<GLuint> textureNames, bufferNames, framebufferNames, renderbufferNames;
  std::map<GLuint, GlTextureInfo> textures;
  std::map<GLuint, Buffer> buffers;
  std::map<GLuint, Renderbuffer> renderbuffers;

  // Answers set through SetInteger. QueryValues looks here first, so an entry hides the tracked
  // state or the built-in default for that pname.
  std::map<GLenum, std::vector<GLint>> overrides;
  GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE_OES;
  GLenum pendingError = GL_NO_ERROR;
  std::string extensions =
      "GL_OES_framebuffer_object GL_OES_point_sprite GL_OES_point_size_array GL_OES_draw_texture "
      "GL_OES_mapbuffer GL_OES_blend_subtract GL_OES_rgb8_rgba8 GL_OES_depth24";

  // Resolves the stack that matrix calls act on. Texture mode follows activeTexture, not the
  // client selector, and a mode other than projection or texture lands on modelview.
  std::vector<Matrix>& MatrixStack() {
    if (matrixMode == GL_PROJECTION) return projection;
    if (matrixMode == GL_TEXTURE) return textureMatrix[activeTexture];
    return modelView;
  }
  // The current matrix times m.
  void MultiplyMatrix(const Matrix& m) {
    // The element at (row, column) is stored at column * 4 + row. With m on the right, the
    // transformation issued last is the first one applied to a vertex, as in GL.
    Matrix& top = MatrixStack().back();
    // The product is built in a separate matrix because each sum still reads a whole row of the
    // old top; writing in place would feed new values into later sums.
    Matrix out{};
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) {
        GLfloat sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += top[k * 4 + row] * m[column * 4 + k];
        out[column * 4 + row] = sum;
      }
    }
    top = out;
  }

  // Maps an array enum to its record, or null for an enum that is not a client array. Texture
  // coordinates resolve through clientActiveTexture at the time of the call, so the selector must
  // be set first.
  ArrayPointer* ClientArray(GLenum array) {
    switch (array) {
      case GL_VERTEX_ARRAY:
        return &vertex;
      case GL_COLOR_ARRAY:
        return &color;
      case GL_NORMAL_ARRAY:
        return &normal;
      case GL_POINT_SIZE_ARRAY_OES:
        return &pointSize;
      case GL_TEXTURE_COORD_ARRAY:
        return &texCoord[clientActiveTexture];
      default:
        return nullptr;
    }
  }

  // Gives a pointer to the binding itself so callers can read or replace it; null for targets
  // other than the two handled here.
  GLuint* BufferBinding(GLenum target) {
    if (target == GL_ARRAY_BUFFER) return &arrayBuffer;
    if (target == GL_ELEMENT_ARRAY_BUFFER) return &elementBuffer;
    return nullptr;
  }
};

namespace {

// The state that the plain C entry points write to, since GL functions carry no context argument.
// It is one global shared by the whole process; the GlRecorder constructor sets it and the
// destructor puts the previous one back.
GlRecorder::State* g_active = nullptr;

// Packs one argument into a GlArg. Floating types go to f and are marked kFloat; integers and
// pointers go to i and leave the kind at its default. A pointer is kept as its address, so the
// data behind it has to be captured separately.
template <typename T>
GlArg ToArg(T value) {
  GlArg arg;
  if constexpr (std::is_floating_point_v<T>) {
    arg.kind = GlArg::Kind::kFloat;
    arg.f = value;
  } else if constexpr (std::is_pointer_v<T>) {
    arg.i = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
  } else {
    arg.i = static_cast<int64_t>(value);
  }
  return arg;
}

// Appends a call and returns a reference to it so the entry can attach captured data. The
// reference points into the calls vector, so it holds only until the next Record or ClearCalls;
// finish with it before recording again.
template <typename... A>
GlCall& Record(GlRecorder::State& s, const char* name, A... args) {
  GlCall call;
  call.name = name;
  call.args = {ToArg(args)...};
  s.calls.push_back(std::move(call));
  return s.calls.back();
}

// The generic stand-in: records the scalar arguments, answers zero.
template <size_t N>
struct EntryName {
  // Holds the entry's name as a plain public array so that a string literal can serve as a
  // template argument. Each Generic instance then carries its own name without a lookup at run
  // time.
  char text[N];
  constexpr EntryName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// Declared without a body; the specialization below takes the function pointer type apart into
// return type and arguments, so that Call has exactly the signature of the table slot.
template <EntryName Name, typename F>
struct Generic;
template <EntryName Name, typename R, typename... A>
struct Generic<Name, R(GL_APIENTRY*)(A...)> {
  static R GL_APIENTRY Call(A... args) {
    // Without an active recorder the call is dropped, and a non-void entry still answers zero on
    // the next line.
    if (g_active) Record(*g_active, Name.text, args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Sizes the engine can hand over that no real GL would take; past them nothing is captured.
constexpr int64_t kMaxSide = 16384;
// 1 << 22 is 4194304. It bounds both the elements captured from an array and the indices read by
// RecDrawElements; a larger draw is still recorded, but without that data.
constexpr int64_t kMaxElements = 1 << 22;

// Replaces the contents of out. A null pointer or a count of zero or less leaves out as it was, so
// a call made with null keeps an empty vector.
template <typename T>
void CopyValues(std::vector<T>& out, const T* values, int count) {
  if (values && count > 0) out.assign(values, values + count);
}

// Adds to the end of out and converts each value, which lets GLint, GLfixed and GLshort parameters
// share the integer list of a call. Fixed-point values are stored raw: 1.0 is recorded as 65536.
template <typename T, typename U>
void AppendValues(std::vector<U>& out, const T* values, int count) {
  if (!values) return;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<U>(values[i]));
}

// Number of values a vector parameter call passes or a query returns for pname.
int ValueCount(GLenum pname, int compressedFormats = 0) {
  switch (pname) {
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
    case GL_COLOR_CLEAR_VALUE:
    case GL_COLOR_WRITEMASK:
    case GL_FOG_COLOR:
    case GL_LIGHT_MODEL_AMBIENT:
    case GL_CURRENT_COLOR:
    case GL_CURRENT_TEXTURE_COORDS:
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_POSITION:
    case GL_TEXTURE_ENV_COLOR:
    case GL_TEXTURE_CROP_RECT_OES:
      return 4;
    case GL_CURRENT_NORMAL:
    case GL_SPOT_DIRECTION:
    case GL_POINT_DISTANCE_ATTENUATION:
      return 3;
    case GL_MAX_VIEWPORT_DIMS:
    case GL_DEPTH_RANGE:
    case GL_ALIASED_POINT_SIZE_RANGE:
    case GL_SMOOTH_POINT_SIZE_RANGE:
    case GL_ALIASED_LINE_WIDTH_RANGE:
    case GL_SMOOTH_LINE_WIDTH_RANGE:
      return 2;
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX:
      return 16;
    case GL_COMPRESSED_TEXTURE_FORMATS:
      return compressedFormats;
    default:
      return 1;
  }
}

// Bytes per component of a client array type. Zero marks an unsupported type, which CaptureArray
// and GlArrayData::Value treat as nothing to read.
int TypeSize(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_FIXED:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Bytes one pixel takes in client memory for a format and type; 0 for combinations GL rejects.
int PixelSize(GLenum format, GLenum type) {
  // These packed types hold a whole pixel in one 16-bit value, so the size does not depend on the
  // number of channels.
  if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
      type == GL_UNSIGNED_SHORT_5_5_5_1)
    return 2;
  if (type != GL_UNSIGNED_BYTE) return 0;
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
      return 1;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
      return 3;
    case GL_RGBA:
      return 4;
    default:
      return 0;
  }
}

// Bytes of a width x height image in client memory with the given row alignment.
size_t ImageBytes(int64_t width, int64_t height, GLenum format, GLenum type, GLint alignment) {
  const int pixel = PixelSize(format, type);
  if (pixel == 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  const int64_t row = width * pixel;
  const int64_t align = alignment > 0 ? alignment : 1;
  // Rounds a row up to the alignment. An RGB image 3 wide with unsigned bytes has rows of 9 bytes,
  // which alignment 4 turns into a stride of 12.
  const int64_t stride = (row + align - 1) / align * align;
  // The last row is counted without its padding, because the client need not have allocated it.
  // The 3 x 2 RGB image above takes 12 * 1 + 9 = 21 bytes, not 24.
  return static_cast<size_t>(stride * (height - 1) + row);
}

// Collects the answer to a state query as doubles, which hold GLint, GLenum and GLfloat values
// exactly; WriteQuery then converts to the caller's type. The list may be shorter than pname calls
// for, since WriteQuery pads it.
std::vector<double> QueryValues(GlRecorder::State& s, GLenum pname) {
  std::vector<double> values;
  // An override wins even when its list is empty, in which case the query reads as zeros.
  if (auto it = s.overrides.find(pname); it != s.overrides.end()) {
    values.assign(it->second.begin(), it->second.end());
  } else {
    switch (pname) {
      // Fixed limits from here on stand for the implementation being imitated. They are not tied
      // to what the recorder itself accepts: the matrix stacks, for instance, go up to
      // kMaxMatrixStackDepth whatever depth is reported.
      case GL_MAX_TEXTURE_SIZE:
      case GL_MAX_RENDERBUFFER_SIZE_OES:
        values = {2048};
        break;
      case GL_MAX_VIEWPORT_DIMS:
        values = {2048, 2048};
        break;
      case GL_MAX_TEXTURE_UNITS:
        values = {GlRecorder::State::kTextureUnits};
        break;
      case GL_MAX_LIGHTS:
        values = {8};
        break;
      case GL_MAX_CLIP_PLANES:
        values = {6};
        break;
      case GL_MAX_MODELVIEW_STACK_DEPTH:
        values = {16};
        break;
      case GL_MAX_PROJECTION_STACK_DEPTH:
      case GL_MAX_TEXTURE_STACK_DEPTH:
        values = {2};
        break;
      case GL_RED_BITS:
      case GL_GREEN_BITS:
      case GL_BLUE_BITS:
      case GL_ALPHA_BITS:
        values = {8};
        break;
      case GL_DEPTH_BITS:
        values = {16};
        break;
      case GL_SUBPIXEL_BITS:
        values = {4};
        break;
      case GL_ALIASED_POINT_SIZE_RANGE:
      case GL_SMOOTH_POINT_SIZE_RANGE:
      case GL_ALIASED_LINE_WIDTH_RANGE:
        values = {1, 64};
        break;
      case GL_SMOOTH_LINE_WIDTH_RANGE:
        values = {1, 1};
        break;
      case GL_DEPTH_RANGE:
        values = {0, 1};
        break;
      // From here the answers come from the state that earlier calls left behind.
      case GL_VIEWPORT:
        values.assign(s.viewport, s.viewport + 4);
        break;
      case GL_SCISSOR_BOX:
        values.assign(s.scissor, s.scissor + 4);
        break;
      case GL_TEXTURE_BINDING_2D:
        values = {static_cast<double>(s.boundTextures[s.activeTexture])};
        break;
      case GL_ARRAY_BUFFER_BINDING:
        values = {static_cast<double>(s.arrayBuffer)};
        break;
      case GL_ELEMENT_ARRAY_BUFFER_BINDING:
        values = {static_cast<double>(s.elementBuffer)};
        break;
      case GL_FRAMEBUFFER_BINDING_OES:
        values = {static_cast<double>(s.framebuffer)};
        break;
      case GL_RENDERBUFFER_BINDING_OES:
        values = {static_cast<double>(s.renderbuffer)};
        break;
      case GL_ACTIVE_TEXTURE:
        // The selectors are stored as plain indices, so the enum is rebuilt here: index 1 reads as
        // GL_TEXTURE1.
        values = {static_cast<double>(GL_TEXTURE0 + s.activeTexture)};
        break;
      case GL_CLIENT_ACTIVE_TEXTURE:
        values = {static_cast<double>(GL_TEXTURE0 + s.clientActiveTexture)};
        break;
      case GL_MATRIX_MODE:
        values = {static_cast<double>(s.matrixMode)};
        break;
      case GL_UNPACK_ALIGNMENT:
        values = {static_cast<double>(s.unpackAlignment)};
        break;
      case GL_PACK_ALIGNMENT:
        values = {static_cast<double>(s.packAlignment)};
        break;
      case GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES:
        values = {GL_RGBA};
        break;
      case GL_IMPLEMENTATION_COLOR_READ_TYPE_OES:
        values = {GL_UNSIGNED_BYTE};
        break;
      case GL_MODELVIEW_MATRIX:
        values.assign(s.modelView.back().begin(), s.modelView.back().end());
        break;
      case GL_PROJECTION_MATRIX:
        values.assign(s.projection.back().begin(), s.projection.back().end());
        break;
      case GL_TEXTURE_MATRIX:
        values.assign(s.textureMatrix[s.activeTexture].back().begin(),
                      s.textureMatrix[s.activeTexture].back().end());
        break;
      default:
        // A capability asked for by its enum reads as its switch.
        values = {s.enabled.count(pname) ? 1.0 : 0.0};
        break;
    }
  }
  return values;
}

// Number of compressed formats, taken from the first value of its override, or 0 without one. The
// limit of 64 bounds how much WriteQuery can write for the format list: an override of 100 reads
// as 64.
int CompressedFormatCount(GlRecorder::State& s) {
  auto it = s.overrides.find(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
  return it != s.overrides.end() && !it->second.empty() ? std::clamp(it->second[0], 0, 64) : 0;
}

// Writes exactly as many values as pname calls for, padding with zeros.
template <typename T, typename Convert>
void WriteQuery(GlRecorder::State& s, GLenum pname, T* out, Convert convert) {
  if (!out) return;
  // The reported number of formats and the length of the format list both come from
  // CompressedFormatCount, so a caller that sizes its array by the first query has room for the
  // second. To offer formats, a test must override both the number and the list.
  const int count =
      pname == GL_NUM_COMPRESSED_TEXTURE_FORMATS ? 1 : ValueCount(pname, CompressedFormatCount(s));
  std::vector<double> values = pname == GL_NUM_COMPRESSED_TEXTURE_FORMATS
                                   ? std::vector<double>{static_cast<double>(CompressedFormatCount(s))}
                                   : QueryValues(s, pname);
  // The count decides how much is written, not the list. An override of two values for GL_VIEWPORT
  // gives those two followed by two zeros, and values beyond the count are ignored.
  for (int i = 0; i < count; ++i) out[i] = convert(i < static_cast<int>(values.size()) ? values[i] : 0.0);
}

// Reads the bytes of `count` elements starting at `first` from a client array, from client
// memory or from the recorded contents of the buffer it was given in. Empty when out of range.
bool CaptureArray(GlRecorder::State& s, const GlRecorder::State::ArrayPointer& a, GLenum kind, int unit,
                  int64_t first, int64_t count, GlArrayData* out) {
  // Unsupported types, sizes outside 1 to 4, empty or oversized ranges and a negative start are
  // refused before any address is formed.
  const int typeSize = TypeSize(a.type);
  if (typeSize == 0 || a.size <= 0 || a.size > 4 || count <= 0 || count > kMaxElements || first < 0)
    return false;
  const size_t element = static_cast<size_t>(a.size * typeSize);
  // A stride of 0 means tightly packed in GL, so the element size takes its place. Negative
  // strides are treated the same way here.
  const size_t stride = a.stride > 0 ? static_cast<size_t>(a.stride) : element;
  const uint8_t* base = nullptr;
  // SIZE_MAX stands for unknown: the length of client memory cannot be found out, so the range
  // check below applies only to buffer objects.
  size_t available = SIZE_MAX;
  if (a.buffer != 0) {
    auto it = s.buffers.find(a.buffer);
    if (it == s.buffers.end()) return false;
    // The buffer recorded with the pointer decides, not the one bound now, so rebinding between
    // the pointer call and the draw changes nothing. The pointer value is then a byte offset into
    // that buffer.
    const size_t offset = reinterpret_cast<uintptr_t>(a.pointer);
    if (offset > it->second.data.size()) return false;
    base = it->second.data.data() + offset;
    available = it->second.data.size() - offset;
  } else {
    base = static_cast<const uint8_t*>(a.pointer);
    if (!base) return false;
  }
  // The range must reach the end of the last element, not a full stride beyond it. Four elements
  // of two floats with stride 20 need 3 * 20 + 8 = 68 bytes.
  const size_t last = static_cast<size_t>(first + count - 1);
  if (available != SIZE_MAX && (last * stride + element > available)) return false;
  out->array = kind;
  out->unit = unit;
  out->size = a.size;
  out->type = a.type;
  out->first = static_cast<int>(first);
  out->count = static_cast<int>(count);
  // The copy is tightly packed, whatever the source stride. The four elements of 8 bytes from
  // above become 32 bytes, and GlArrayData::Value depends on this layout.
  out->bytes.resize(element * static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(&out->bytes[static_cast<size_t>(i) * element], base + static_cast<size_t>(first + i) * stride,
                element);
  }
  return true;
}

// Attaches a copy of each enabled array to a draw call. The copy is made during the draw because
// client memory and buffers may change right after it.
void CaptureArrays(GlRecorder::State& s, GlCall& call, int64_t first, int64_t count) {
  struct Entry {
    GlRecorder::State::ArrayPointer* pointer;
    GLenum kind;
    int unit;
  };
  // Arrays without texture units are filed under unit 0, which is the unit GlCall::Array has to be
  // asked for.
  std::vector<Entry> entries = {{&s.vertex, GL_VERTEX_ARRAY, 0},
                                {&s.normal, GL_NORMAL_ARRAY, 0},
                                {&s.color, GL_COLOR_ARRAY, 0},
                                {&s.pointSize, GL_POINT_SIZE_ARRAY_OES, 0}};
  for (int unit = 0; unit < GlRecorder::State::kTextureUnits; ++unit) {
    entries.push_back({&s.texCoord[unit], GL_TEXTURE_COORD_ARRAY, unit});
  }
  for (const Entry& entry : entries) {
    if (!entry.pointer->enabled) continue;
    GlArrayData data;
    // An array that cannot be read is left out rather than stored empty, so looking it up gives
    // null.
    if (CaptureArray(s, *entry.pointer, entry.kind, entry.unit, first, count, &data)) {
      call.arrays.push_back(std::move(data));
    }
  }
}

// Contents of the buffer bound to target, or null for an unknown target or when nothing is bound.
// Indexing the map creates an empty entry on first use, so a bound name needs no earlier
// glBufferData. The pointer is valid until that buffer is erased.
GlRecorder::State::Buffer* BoundBufferStore(GlRecorder::State& s, GLenum target) {
  GLuint* binding = s.BufferBinding(target);
  if (!binding || *binding == 0) return nullptr;
  return &s.buffers[*binding];
}

// Level slot of the texture bound to the active unit, created on demand. Texture 0 has an entry of
// its own like any other name. A level outside 0 to 16 gives null, and callers then keep just the
// recorded call.
GlTextureLevel* BoundTextureLevel(GlRecorder::State& s, GLint level) {
  const GLuint name = s.boundTextures[s.activeTexture];
  if (level < 0 || level > 16) return nullptr;
  GlTextureInfo& info = s.textures[name];
  info.name = name;
  return &info.levels[level];
}

// Shared by the glGen* entries. The names handed out also go into the call's ints, so a test can
// read them there. A negative count raises GL_INVALID_VALUE and hands out nothing, though the call
// itself stays recorded.
void GenNames(GlRecorder::State& s, const char* name, GLsizei n, GLuint* out, GLuint& next,
              std::set<GLuint>& live) {
  GlCall& call = Record(s, name, n, out);
  if (n < 0) {
    s.pendingError = GL_INVALID_VALUE;
    return;
  }
  if (!out) return;
  for (GLsizei i = 0; i < n; ++i) {
    out[i] = next++;
    live.insert(out[i]);
    call.ints.push_back(out[i]);
  }
}

// Shared by the glDelete* entries: drops the names from the live set and lists them in the call's
// ints. The caller then walks that list to clear contents and bindings. With a negative count or a
// null array the list is empty, so the walk does nothing. The returned pointer is not null and
// lasts until the next recorded call.
GlCall* DeleteNames(GlRecorder::State& s, const char* name, GLsizei n, const GLuint* names,
                    std::set<GLuint>& live) {
  GlCall& call = Record(s, name, n, names);
  if (n < 0) {
    s.pendingError = GL_INVALID_VALUE;
    return &call;
  }
  for (GLsizei i = 0; names && i < n; ++i) {
    call.ints.push_back(names[i]);
    live.erase(names[i]);
  }
  return &call;
}

// ---- The custom entries. Each runs only with an active recorder (see Guarded below). ----

#define S (*g_active)

// The set takes whatever enum is passed, with no check that it is a capability. RecIsEnabled,
// GlRecorder::IsEnabled and the fallback of QueryValues read the same set.
void GL_APIENTRY RecEnable(GLenum cap) {
  Record(S, "glEnable", cap);
  S.enabled.insert(cap);
}
void GL_APIENTRY RecDisable(GLenum cap) {
  Record(S, "glDisable", cap);
  S.enabled.erase(cap);
}
GLboolean GL_APIENTRY RecIsEnabled(GLenum cap) {
  Record(S, "glIsEnabled", cap);
  return S.enabled.count(cap) ? GL_TRUE : GL_FALSE;
}
void GL_APIENTRY RecEnableClientState(GLenum array) {
  Record(S, "glEnableClientState", array);
  // An enum that is not a client array is recorded and otherwise ignored, without raising an
  // error.
  if (auto* a = S.ClientArray(array)) a->enabled = true;
}
void GL_APIENTRY RecDisableClientState(GLenum array) {
  Record(S, "glDisableClientState", array);
  if (auto* a = S.ClientArray(array)) a->enabled = false;
}
void GL_APIENTRY RecActiveTexture(GLenum texture) {
  Record(S, "glActiveTexture", texture);
  // A unit out of range leaves the selector alone and raises GL_INVALID_ENUM. With two units,
  // GL_TEXTURE0 and GL_TEXTURE1 pass and GL_TEXTURE2 does not.
  if (texture >= GL_TEXTURE0 && texture < GL_TEXTURE0 + GlRecorder::State::kTextureUnits)
    S.activeTexture = static_cast<int>(texture - GL_TEXTURE0);
  else
    S.pendingError = GL_INVALID_ENUM;
}
void GL_APIENTRY RecClientActiveTexture(GLenum texture) {
  Record(S, "glClientActiveTexture", texture);
  if (texture >= GL_TEXTURE0 && texture < GL_TEXTURE0 + GlRecorder::State::kTextureUnits)
    S.clientActiveTexture = static_cast<int>(texture - GL_TEXTURE0);
  else
    S.pendingError = GL_INVALID_ENUM;
}
void GL_APIENTRY RecBindTexture(GLenum target, GLuint texture) {
  Record(S, "glBindTexture", target, texture);
  // The binding belongs to the active unit, and later uploads go to the texture bound here. The
  // target is recorded but plays no part in the binding.
  S.boundTextures[S.activeTexture] = texture;
  // Binding a name brings it into existence even if it was never generated, so glIsTexture answers
  // true for it. Name 0 stays out, as it means unbinding.
  if (texture) S.textureNames.insert(texture);
}
void GL_APIENTRY RecBindBuffer(GLenum target, GLuint buffer) {
  Record(S, "glBindBuffer", target, buffer);
  // Binding an array buffer does not touch pointers already given; they keep the buffer that was
  // bound at their own call.
  if (GLuint* binding = S.BufferBinding(target)) *binding = buffer;
  if (buffer) S.bufferNames.insert(buffer);
}
void GL_APIENTRY RecMatrixMode(GLenum mode) {
  Record(S, "glMatrixMode", mode);
  S.matrixMode = mode;
}
void GL_APIENTRY RecPixelStorei(GLenum pname, GLint param) {
  Record(S, "glPixelStorei", pname, param);
  // Only the four alignments GL knows are stored, and the value is checked before pname.
  // ImageBytes uses the unpack value for uploads and the pack value for glReadPixels.
  if (param != 1 && param != 2 && param != 4 && param != 8) {
    S.pendingError = GL_INVALID_VALUE;
  } else if (pname == GL_UNPACK_ALIGNMENT) {
    S.unpackAlignment = param;
  } else if (pname == GL_PACK_ALIGNMENT) {
    S.packAlignment = param;
  }
}
void GL_APIENTRY RecViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  Record(S, "glViewport", x, y, width, height);
  const GLint v[4] = {x, y, width, height};
  std::copy(v, v + 4, S.viewport);
}
void GL_APIENTRY RecScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  Record(S, "glScissor", x, y, width, height);
  const GLint v[4] = {x, y, width, height};
  std::copy(v, v + 4, S.scissor);
}

// Stores a pointer call for later draws; nothing is read from the pointer yet. The array must be
// one that ClientArray knows, as its result is used without a null check; the callers pass fixed
// enums that it handles.
void SetPointer(GLenum array, int size, GLenum type, GLsizei stride, const void* pointer) {
  GlRecorder::State::ArrayPointer* a = S.ClientArray(array);
  a->size = size;
  a->type = type;
  a->stride = stride;
  a->pointer = pointer;
  // Remembers the buffer bound at this moment, because that is what turns the pointer into an
  // offset. CaptureArray relies on it at draw time.
  a->buffer = S.arrayBuffer;
}
void GL_APIENTRY RecVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record(S, "glVertexPointer", size, type, stride, pointer);
  SetPointer(GL_VERTEX_ARRAY, size, type, stride, pointer);
}
void GL_APIENTRY RecColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record(S, "glColorPointer", size, type, stride, pointer);
  SetPointer(GL_COLOR_ARRAY, size, type, stride, pointer);
}
void GL_APIENTRY RecTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record(S, "glTexCoordPointer", size, type, stride, pointer);
  SetPointer(GL_TEXTURE_COORD_ARRAY, size, type, stride, pointer);
}
void GL_APIENTRY RecNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  Record(S, "glNormalPointer", type, stride, pointer);
  // Normals have three components by definition, so the call carries no size argument and it is
  // supplied here. Point sizes below get 1 for the same reason.
  SetPointer(GL_NORMAL_ARRAY, 3, type, stride, pointer);
}
void GL_APIENTRY RecPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) {
  Record(S, "glPointSizePointerOES", type, stride, pointer);
  SetPointer(GL_POINT_SIZE_ARRAY_OES, 1, type, stride, pointer);
}
void GL_APIENTRY RecGetPointerv(GLenum pname, void** params) {
  Record(S, "glGetPointerv", pname, params);
  if (!params) return;
  // Gives back the pointer exactly as it was set, which is a byte offset if a buffer was bound
  // then. An unknown pname gives null.
  const GlRecorder::State::ArrayPointer* a = nullptr;
  switch (pname) {
    case GL_VERTEX_ARRAY_POINTER:
      a = &S.vertex;
      break;
    case GL_COLOR_ARRAY_POINTER:
      a = &S.color;
      break;
    case GL_NORMAL_ARRAY_POINTER:
      a = &S.normal;
      break;
    case GL_TEXTURE_COORD_ARRAY_POINTER:
      a = &S.texCoord[S.clientActiveTexture];
      break;
    case GL_POINT_SIZE_ARRAY_POINTER_OES:
      a = &S.pointSize;
      break;
    default:
      break;
  }
  *params = a ? const_cast<void*>(a->pointer) : nullptr;
}

// CaptureArrays starts at first, so the copies hold just the drawn range. GlArrayData::Value still
// takes the original index: after a draw with first 10, the first vertex is index 10.
void GL_APIENTRY RecDrawArrays(GLenum mode, GLint first, GLsizei count) {
  GlCall& call = Record(S, "glDrawArrays", mode, first, count);
  CaptureArrays(S, call, first, count);
}
// Copies the indices into the call's ints and then captures the vertices they can reach. A type
// other than unsigned byte or short, or a count out of range, leaves just the recorded call.
void GL_APIENTRY RecDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  GlCall& call = Record(S, "glDrawElements", mode, count, type, indices);
  const int size = (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT) ? TypeSize(type) : 0;
  if (size == 0 || count <= 0 || count > kMaxElements) return;
  const uint8_t* source = static_cast<const uint8_t*>(indices);
  // With an element buffer bound, indices is an offset into its recorded contents. The check
  // subtracts instead of adding so that a huge offset cannot wrap around, and a range that does
  // not fit ends the capture.
  if (S.elementBuffer != 0) {
    const auto& data = S.buffers[S.elementBuffer].data;
    const size_t offset = reinterpret_cast<uintptr_t>(indices);
    if (offset > data.size() || data.size() - offset < static_cast<size_t>(count) * size) return;
    source = data.data() + offset;
  }
  if (!source) return;
  int64_t highest = -1;
  for (GLsizei i = 0; i < count; ++i) {
    int64_t index = 0;
    if (size == 1) {
      index = source[i];
    } else {
      uint16_t value;
      // Copied bytewise because an offset or client pointer need not be aligned for a 16-bit read.
      std::memcpy(&value, source + 2 * i, 2);
      index = value;
    }
    call.ints.push_back(index);
    highest = std::max(highest, index);
  }
  // Arrays are captured from index 0 so GlArrayData::Value takes the indices as they are.
  CaptureArrays(S, call, 0, highest + 1);
}

void GL_APIENTRY RecTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                               GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  GlCall& call =
      Record(S, "glTexImage2D", target, level, internalformat, width, height, border, format, type, pixels);
  // The unpack alignment in force at this call decides how many bytes are read. Zero bytes, from
  // an unknown format or a bad size, means the pixels are not touched.
  const size_t bytes = ImageBytes(width, height, format, type, S.unpackAlignment);
  if (pixels && bytes)
    call.bytes.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + bytes);
  // The level is replaced as a whole, size and format included. Null pixels give a level with its
  // dimensions but no bytes, which is how storage is reserved without data.
  if (GlTextureLevel* t = BoundTextureLevel(S, level)) {
    *t = GlTextureLevel{width, height, static_cast<GLenum>(internalformat), format, type, false, call.bytes};
  }
}
void GL_APIENTRY RecTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                  GLsizei height, GLenum format, GLenum type, const void* pixels) {
  GlCall& call =
      Record(S, "glTexSubImage2D", target, level, xoffset, yoffset, width, height, format, type, pixels);
  // The data is kept with the call alone. The stored level still holds the last full upload, so a
  // test that cares about partial updates must look at the recorded calls.
  const size_t bytes = ImageBytes(width, height, format, type, S.unpackAlignment);
  if (pixels && bytes)
    call.bytes.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + bytes);
}
void GL_APIENTRY RecCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                         GLsizei height, GLint border, GLsizei imageSize, const void* data) {
  GlCall& call = Record(S, "glCompressedTexImage2D", target, level, internalformat, width, height, border,
                        imageSize, data);
  // The caller states the size here, so no row alignment is involved. The limit is 16384 * 16384 =
  // 268435456 bytes; a larger, zero or negative size records the call without data.
  if (data && imageSize > 0 && imageSize <= kMaxSide * kMaxSide) {
    call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + imageSize);
  }
  // The level is marked compressed, and format and type are 0 because the call has neither.
  if (GlTextureLevel* t = BoundTextureLevel(S, level)) {
    *t = GlTextureLevel{width, height, internalformat, 0, 0, true, call.bytes};
  }
}
void GL_APIENTRY RecCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                            GLsizei width, GLsizei height, GLenum format, GLsizei imageSize,
                                            const void* data) {
  GlCall& call = Record(S, "glCompressedTexSubImage2D", target, level, xoffset, yoffset, width, height,
                        format, imageSize, data);
  if (data && imageSize > 0 && imageSize <= kMaxSide * kMaxSide) {
    call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + imageSize);
  }
}
void GL_APIENTRY RecReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                               void* pixels) {
  Record(S, "glReadPixels", x, y, width, height, format, type, pixels);
  // There is no image to read, so the destination is filled with zeros. It uses the pack
  // alignment, and the size leaves out padding after the last row so that nothing is written past
  // what the client had to provide.
  const size_t bytes = ImageBytes(width, height, format, type, S.packAlignment);
  if (pixels && bytes) std::memset(pixels, 0, bytes);
}

// Records the data and makes it the new contents of the bound buffer. With no buffer bound, the
// call is recorded and nothing else changes.
void GL_APIENTRY RecBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  GlCall& call = Record(S, "glBufferData", target, size, data, usage);
  GlRecorder::State::Buffer* buffer = BoundBufferStore(S, target);
  // Checked before anything is copied: a negative size raises GL_INVALID_VALUE and one above
  // 268435456 bytes raises GL_OUT_OF_MEMORY. In both cases the old contents stay.
  if (size < 0 || size > kMaxSide * kMaxSide) {
    S.pendingError = size < 0 ? GL_INVALID_VALUE : GL_OUT_OF_MEMORY;
    return;
  }
  if (data) call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  if (!buffer) return;
  buffer->usage = usage;
  // Null data still reserves the size, filled with zeros, so later glBufferSubData calls and
  // mappings have room to write. Replacing the vector ends earlier mappings of this buffer.
  buffer->data = data ? call.bytes : std::vector<uint8_t>(static_cast<size_t>(size));
}
void GL_APIENTRY RecBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  GlCall& call = Record(S, "glBufferSubData", target, offset, size, data);
  GlRecorder::State::Buffer* buffer = BoundBufferStore(S, target);
  // The range must lie within the existing contents, as this call cannot grow a buffer. The room
  // left after offset is compared with size, so the sum cannot overflow: for 100 bytes and offset
  // 90, a size of 10 fits and 11 does not.
  if (!buffer || offset < 0 || size < 0 || static_cast<size_t>(offset) > buffer->data.size() ||
      buffer->data.size() - static_cast<size_t>(offset) < static_cast<size_t>(size)) {
    S.pendingError = GL_INVALID_VALUE;
    return;
  }
  if (!data) return;
  call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  std::copy(call.bytes.begin(), call.bytes.end(), buffer->data.begin() + offset);
}
void GL_APIENTRY RecGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  Record(S, "glGetBufferParameteriv", target, pname, params);
  if (!params) return;
  GlRecorder::State::Buffer* buffer = BoundBufferStore(S, target);
  *params = 0;
  // A buffer that is bound but was given no data reports size 0 and the default usage.
  if (buffer && pname == GL_BUFFER_SIZE) *params = static_cast<GLint>(buffer->data.size());
  if (buffer && pname == GL_BUFFER_USAGE) *params = static_cast<GLint>(buffer->usage);
}
// Hands out the recorded bytes themselves, so writes through the mapping land directly in the
// buffer that later draws read. An empty or unbound buffer gives null. The pointer lasts until the
// buffer gets new data or is deleted.
void* GL_APIENTRY RecMapBufferOES(GLenum target, GLenum access) {
  Record(S, "glMapBufferOES", target, access);
  GlRecorder::State::Buffer* buffer = BoundBufferStore(S, target);
  return buffer && !buffer->data.empty() ? buffer->data.data() : nullptr;
}
GLboolean GL_APIENTRY RecUnmapBufferOES(GLenum target) {
  GlCall& call = Record(S, "glUnmapBufferOES", target);
  // What was written through the mapping is recorded as the buffer's contents at unmap time.
  if (GlRecorder::State::Buffer* buffer = BoundBufferStore(S, target)) call.bytes = buffer->data;
  return GL_TRUE;
}
void GL_APIENTRY RecGetBufferPointervOES(GLenum target, GLenum pname, void** params) {
  Record(S, "glGetBufferPointervOES", target, pname, params);
  if (!params) return;
  GlRecorder::State::Buffer* buffer = BoundBufferStore(S, target);
  *params = buffer && !buffer->data.empty() ? buffer->data.data() : nullptr;
}

void GL_APIENTRY RecGenTextures(GLsizei n, GLuint* names) {
  GenNames(S, "glGenTextures", n, names, S.nextTexture, S.textureNames);
}
void GL_APIENTRY RecGenBuffers(GLsizei n, GLuint* names) {
  GenNames(S, "glGenBuffers", n, names, S.nextBuffer, S.bufferNames);
}
void GL_APIENTRY RecGenFramebuffersOES(GLsizei n, GLuint* names) {
  GenNames(S, "glGenFramebuffersOES", n, names, S.nextFramebuffer, S.framebufferNames);
}
void GL_APIENTRY RecGenRenderbuffersOES(GLsizei n, GLuint* names) {
  GenNames(S, "glGenRenderbuffersOES", n, names, S.nextRenderbuffer, S.renderbufferNames);
}
// Drops the stored levels and resets units that had the texture bound, as GL does. Clearing the
// binding matters: otherwise a later upload would recreate the deleted entry.
void GL_APIENTRY RecDeleteTextures(GLsizei n, const GLuint* names) {
  GlCall* call = DeleteNames(S, "glDeleteTextures", n, names, S.textureNames);
  for (int64_t name : call->ints) {
    S.textures.erase(static_cast<GLuint>(name));
    for (GLuint& bound : S.boundTextures) {
      if (bound == name) bound = 0;
    }
  }
}
// Clears the two bindings, while client arrays that named the buffer keep its number. CaptureArray
// then finds no contents for it and leaves the array out.
void GL_APIENTRY RecDeleteBuffers(GLsizei n, const GLuint* names) {
  GlCall* call = DeleteNames(S, "glDeleteBuffers", n, names, S.bufferNames);
  for (int64_t name : call->ints) {
    S.buffers.erase(static_cast<GLuint>(name));
    if (S.arrayBuffer == name) S.arrayBuffer = 0;
    if (S.elementBuffer == name) S.elementBuffer = 0;
  }
}
void GL_APIENTRY RecDeleteFramebuffersOES(GLsizei n, const GLuint* names) {
  GlCall* call = DeleteNames(S, "glDeleteFramebuffersOES", n, names, S.framebufferNames);
  for (int64_t name : call->ints) {
    if (S.framebuffer == name) S.framebuffer = 0;
  }
}
void GL_APIENTRY RecDeleteRenderbuffersOES(GLsizei n, const GLuint* names) {
  GlCall* call = DeleteNames(S, "glDeleteRenderbuffersOES", n, names, S.renderbufferNames);
  for (int64_t name : call->ints) {
    S.renderbuffers.erase(static_cast<GLuint>(name));
    if (S.renderbuffer == name) S.renderbuffer = 0;
  }
}
GLboolean GL_APIENTRY RecIsTexture(GLuint name) {
  Record(S, "glIsTexture", name);
  return name && S.textureNames.count(name) ? GL_TRUE : GL_FALSE;
}
GLboolean GL_APIENTRY RecIsBuffer(GLuint name) {
  Record(S, "glIsBuffer", name);
  return name && S.bufferNames.count(name) ? GL_TRUE : GL_FALSE;
}
GLboolean GL_APIENTRY RecIsFramebufferOES(GLuint name) {
  Record(S, "glIsFramebufferOES", name);
  return name && S.framebufferNames.count(name) ? GL_TRUE : GL_FALSE;
}
GLboolean GL_APIENTRY RecIsRenderbufferOES(GLuint name) {
  Record(S, "glIsRenderbufferOES", name);
  return name && S.renderbufferNames.count(name) ? GL_TRUE : GL_FALSE;
}

void GL_APIENTRY RecBindFramebufferOES(GLenum target, GLuint framebuffer) {
  Record(S, "glBindFramebufferOES", target, framebuffer);
  // One binding serves whatever target is passed. Binding a name not seen before creates it, as
  // with textures and buffers.
  S.framebuffer = framebuffer;
  if (framebuffer) S.framebufferNames.insert(framebuffer);
}
void GL_APIENTRY RecBindRenderbufferOES(GLenum target, GLuint renderbuffer) {
  Record(S, "glBindRenderbufferOES", target, renderbuffer);
  S.renderbuffer = renderbuffer;
  if (renderbuffer) S.renderbufferNames.insert(renderbuffer);
}
void GL_APIENTRY RecRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width,
                                           GLsizei height) {
  Record(S, "glRenderbufferStorageOES", target, internalformat, width, height);
  // Replaces the size and format of the bound renderbuffer. No pixels are kept, and with none
  // bound the call is just recorded.
  if (S.renderbuffer) S.renderbuffers[S.renderbuffer] = {internalformat, width, height};
}
void GL_APIENTRY RecGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params) {
  Record(S, "glGetRenderbufferParameterivOES", target, pname, params);
  if (!params) return;
  // A renderbuffer without storage reads as format 0 and size 0 x 0. The lookup checks first, so a
  // query does not create an entry.
  const GlRecorder::State::Renderbuffer r = S.renderbuffers.count(S.renderbuffer)
                                                ? S.renderbuffers[S.renderbuffer]
                                                : GlRecorder::State::Renderbuffer{};
  // Splits formats into depth and colour. Any format but the two depth ones reports 8 bits for
  // each colour channel and 0 for depth; GL_DEPTH_COMPONENT16_OES reports 0 for colour and 16 for
  // depth.
  const bool depth = r.format == GL_DEPTH_COMPONENT16_OES || r.format == GL_DEPTH_COMPONENT24_OES;
  switch (pname) {
    case GL_RENDERBUFFER_WIDTH_OES:
      *params = r.width;
      break;
    case GL_RENDERBUFFER_HEIGHT_OES:
      *params = r.height;
      break;
    case GL_RENDERBUFFER_INTERNAL_FORMAT_OES:
      *params = static_cast<GLint>(r.format);
      break;
    case GL_RENDERBUFFER_RED_SIZE_OES:
    case GL_RENDERBUFFER_GREEN_SIZE_OES:
    case GL_RENDERBUFFER_BLUE_SIZE_OES:
    case GL_RENDERBUFFER_ALPHA_SIZE_OES:
      *params = r.format && !depth ? 8 : 0;
      break;
    case GL_RENDERBUFFER_DEPTH_SIZE_OES:
      *params = r.format == GL_DEPTH_COMPONENT24_OES ? 24 : depth ? 16 : 0;
      break;
    default:
      *params = 0;
      break;
  }
}
void GL_APIENTRY RecGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname,
                                                           GLint* params) {
  Record(S, "glGetFramebufferAttachmentParameterivOES", target, attachment, pname, params);
  if (params) *params = 0;
}
GLenum GL_APIENTRY RecCheckFramebufferStatusOES(GLenum target) {
  Record(S, "glCheckFramebufferStatusOES", target);
  // The status is not worked out from attachments. It is complete until SetFramebufferStatus says
  // otherwise, which lets a test drive the failure path.
  return S.framebufferStatus;
}

// Reading the error clears it, as in GL, so loops that call glGetError until it returns
// GL_NO_ERROR come to an end.
GLenum GL_APIENTRY RecGetError() {
  Record(S, "glGetError");
  const GLenum error = S.pendingError;
  S.pendingError = GL_NO_ERROR;
  return error;
}
const GLubyte* GL_APIENTRY RecGetString(GLenum name) {
  Record(S, "glGetString", name);
  static const char kVendor[] = "host::gl";
  static const char kRenderer[] = "GL call recorder";
  static const char kVersion[] = "OpenGL ES-CM 1.1 recorder";
  const char* text = nullptr;
  switch (name) {
    case GL_VENDOR:
      text = kVendor;
      break;
    case GL_RENDERER:
      text = kRenderer;
      break;
    case GL_VERSION:
      text = kVersion;
      break;
    case GL_EXTENSIONS:
      // Points into the recorder's own string, so the result lasts until SetExtensions or the end
      // of the recorder. The other strings are static. An unknown name gives null and raises
      // GL_INVALID_ENUM.
      text = S.extensions.c_str();
      break;
    default:
      S.pendingError = GL_INVALID_ENUM;
      break;
  }
  return reinterpret_cast<const GLubyte*>(text);
}
void GL_APIENTRY RecGetIntegerv(GLenum pname, GLint* data) {
  Record(S, "glGetIntegerv", pname, data);
  // The cast drops the fraction, so a matrix element of 0.5 reads as 0 through this query;
  // glGetFloatv keeps it.
  WriteQuery(S, pname, data, [](double v) { return static_cast<GLint>(v); });
}
void GL_APIENTRY RecGetFloatv(GLenum pname, GLfloat* data) {
  Record(S, "glGetFloatv", pname, data);
  WriteQuery(S, pname, data, [](double v) { return static_cast<GLfloat>(v); });
}
void GL_APIENTRY RecGetFixedv(GLenum pname, GLfixed* data) {
  Record(S, "glGetFixedv", pname, data);
  // Fixed point has 16 fraction bits, so values are scaled by 65536: an identity matrix reads
  // 65536 on its diagonal.
  WriteQuery(S, pname, data, [](double v) { return static_cast<GLfixed>(v * 65536.0); });
}
void GL_APIENTRY RecGetBooleanv(GLenum pname, GLboolean* data) {
  Record(S, "glGetBooleanv", pname, data);
  WriteQuery(S, pname, data, [](double v) -> GLboolean { return v != 0 ? GL_TRUE : GL_FALSE; });
}

// Queries of one object's parameters: zeros, as many as pname calls for.
template <typename T>
void ZeroOut(T* out, int count) {
  if (out) std::fill(out, out + count, T{});
}
void GL_APIENTRY RecGetClipPlanef(GLenum plane, GLfloat* equation) {
  Record(S, "glGetClipPlanef", plane, equation);
  ZeroOut(equation, 4);
}
void GL_APIENTRY RecGetClipPlanex(GLenum plane, GLfixed* equation) {
  Record(S, "glGetClipPlanex", plane, equation);
  ZeroOut(equation, 4);
}
// Defines one query entry per use. The name is pasted into the function name and also recorded as
// text, so it must be the exact GL name. The number of zeros comes from ValueCount: four for
// GL_AMBIENT, one for an unlisted pname.
#define HOST_GL_ZERO_QUERY(entry, T)                                     \
  void GL_APIENTRY Rec_##entry(GLenum target, GLenum pname, T* params) { \
    Record(S, #entry, target, pname, params);                            \
    ZeroOut(params, ValueCount(pname));                                  \
  }
HOST_GL_ZERO_QUERY(glGetLightfv, GLfloat)
HOST_GL_ZERO_QUERY(glGetLightxv, GLfixed)
HOST_GL_ZERO_QUERY(glGetMaterialfv, GLfloat)
HOST_GL_ZERO_QUERY(glGetMaterialxv, GLfixed)
HOST_GL_ZERO_QUERY(glGetTexEnvfv, GLfloat)
HOST_GL_ZERO_QUERY(glGetTexEnviv, GLint)
HOST_GL_ZERO_QUERY(glGetTexEnvxv, GLfixed)
HOST_GL_ZERO_QUERY(glGetTexParameterfv, GLfloat)
HOST_GL_ZERO_QUERY(glGetTexParameteriv, GLint)
HOST_GL_ZERO_QUERY(glGetTexParameterxv, GLfixed)
#undef HOST_GL_ZERO_QUERY

// Calls that pass a vector of values: recorded as floats (f) or integers (i/x/s).
GlRecorder::State::Matrix FromFixed(const GLfixed* m) {
  GlRecorder::State::Matrix out{};
  for (int k = 0; k < 16; ++k) out[k] = static_cast<GLfloat>(m[k]) / 65536.0f;
  return out;
}
// 65536 is 1.0 in 16.16 fixed point, so 32768 gives 0.5. The fixed-point entries record their raw
// arguments and convert just for the matrix work.
GLfloat Fixed(GLfixed v) {
  return static_cast<GLfloat>(v) / 65536.0f;
}
void GL_APIENTRY RecLoadIdentity() {
  Record(S, "glLoadIdentity");
  // Replaces the top of the current stack; matrices pushed below it are untouched.
  S.MatrixStack().back() = GlRecorder::State::kIdentity;
}
void GL_APIENTRY RecPushMatrix() {
  Record(S, "glPushMatrix");
  auto& stack = S.MatrixStack();
  // The new top starts as a copy of the old one, so work after a push continues from the same
  // transformation. The call is recorded even when the stack is full.
  if (stack.size() < GlRecorder::State::kMaxMatrixStackDepth) stack.push_back(stack.back());
}
void GL_APIENTRY RecPopMatrix() {
  Record(S, "glPopMatrix");
  auto& stack = S.MatrixStack();
  // The bottom matrix stays, which keeps back() valid for the other matrix entries. A pop on a
  // single matrix is recorded without effect.
  if (stack.size() > 1) stack.pop_back();
}
void Scale(GLfloat x, GLfloat y, GLfloat z) {
  S.MultiplyMatrix({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1});
}
void Translate(GLfloat x, GLfloat y, GLfloat z) {
  // The offsets sit in elements 12 to 14, the last column of a column-major matrix.
  S.MultiplyMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
}
// Builds the axis-angle matrix. For 90 degrees about z, c is about 0 and s is 1, so the first
// column becomes (0, 1, 0, 0) and the x axis turns onto y.
void Rotate(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) {
  // The formula needs a unit axis, so the axis is normalized first. A zero axis has no direction
  // and would divide by zero, so the matrix is left alone.
  const GLfloat length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0f) return;
  x /= length;
  y /= length;
  z /= length;
  const GLfloat c = std::cos(degrees * 3.14159265358979f / 180.0f);
  const GLfloat s = std::sin(degrees * 3.14159265358979f / 180.0f);
  const GLfloat t = 1.0f - c;
  S.MultiplyMatrix({x * x * t + c, y * x * t + z * s, x * z * t - y * s, 0, x * y * t - z * s, y * y * t + c,
                    y * z * t + x * s, 0, x * z * t + y * s, y * z * t - x * s, z * z * t + c, 0, 0, 0, 0,
                    1});
}
// Maps the box to -1..1 on each axis. With l 0 and r 320 the x scale is 2 / 320 = 0.00625 and the
// offset is -1, so 0 lands on -1 and 320 on 1.
void Ortho(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  // An empty range on one axis would divide by zero, so the call is recorded but the matrix stays
  // as it is. Frustum follows the same rule.
  if (l == r || b == t || n == f) return;
  S.MultiplyMatrix({2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0, -(r + l) / (r - l),
                    -(t + b) / (t - b), -(f + n) / (f - n), 1});
}
void Frustum(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  if (l == r || b == t || n == f) return;
  // The -1 in the third column copies the negated eye z into w, and the later division by w gives
  // the perspective. The last element is 0 for the same reason, unlike in Ortho.
  S.MultiplyMatrix({2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0, (r + l) / (r - l), (t + b) / (t - b),
                    -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0});
}
void GL_APIENTRY RecScalef(GLfloat x, GLfloat y, GLfloat z) {
  // The float and fixed entries record their own name and raw arguments and then share one helper,
  // so both forms build the same matrix. The same pattern holds for translate, rotate, ortho and
  // frustum.
  Record(S, "glScalef", x, y, z);
  Scale(x, y, z);
}
void GL_APIENTRY RecScalex(GLfixed x, GLfixed y, GLfixed z) {
  Record(S, "glScalex", x, y, z);
  Scale(Fixed(x), Fixed(y), Fixed(z));
}
void GL_APIENTRY RecTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  Record(S, "glTranslatef", x, y, z);
  Translate(x, y, z);
}
void GL_APIENTRY RecTranslatex(GLfixed x, GLfixed y, GLfixed z) {
  Record(S, "glTranslatex", x, y, z);
  Translate(Fixed(x), Fixed(y), Fixed(z));
}
void GL_APIENTRY RecRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) {
  Record(S, "glRotatef", a, x, y, z);
  Rotate(a, x, y, z);
}
void GL_APIENTRY RecRotatex(GLfixed a, GLfixed x, GLfixed y, GLfixed z) {
  Record(S, "glRotatex", a, x, y, z);
  Rotate(Fixed(a), Fixed(x), Fixed(y), Fixed(z));
}
void GL_APIENTRY RecOrthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  Record(S, "glOrthof", l, r, b, t, n, f);
  Ortho(l, r, b, t, n, f);
}
void GL_APIENTRY RecOrthox(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  Record(S, "glOrthox", l, r, b, t, n, f);
  Ortho(Fixed(l), Fixed(r), Fixed(b), Fixed(t), Fixed(n), Fixed(f));
}
void GL_APIENTRY RecFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  Record(S, "glFrustumf", l, r, b, t, n, f);
  Frustum(l, r, b, t, n, f);
}
void GL_APIENTRY RecFrustumx(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  Record(S, "glFrustumx", l, r, b, t, n, f);
  Frustum(Fixed(l), Fixed(r), Fixed(b), Fixed(t), Fixed(n), Fixed(f));
}
void GL_APIENTRY RecLoadMatrixf(const GLfloat* m) {
  // Keeps the 16 values with the call, since args holds just the address. With null, both the
  // capture and the matrix change are skipped.
  CopyValues(Record(S, "glLoadMatrixf", m).floats, m, 16);
  if (m != nullptr) std::copy(m, m + 16, S.MatrixStack().back().begin());
}
void GL_APIENTRY RecMultMatrixf(const GLfloat* m) {
  CopyValues(Record(S, "glMultMatrixf", m).floats, m, 16);
  if (m == nullptr) return;
  GlRecorder::State::Matrix values{};
  std::copy(m, m + 16, values.begin());
  // Multiplies onto the current top through the same routine as the scale, rotate and translate
  // helpers, so recorded and queried matrices agree in order.
  S.MultiplyMatrix(values);
}
void GL_APIENTRY RecLoadMatrixx(const GLfixed* m) {
  // The call keeps the raw fixed-point integers, while the matrix stack gets the converted floats.
  // A test comparing ints must therefore expect 65536 for 1.0.
  AppendValues(Record(S, "glLoadMatrixx", m).ints, m, 16);
  if (m != nullptr) S.MatrixStack().back() = FromFixed(m);
}
void GL_APIENTRY RecMultMatrixx(const GLfixed* m) {
  AppendValues(Record(S, "glMultMatrixx", m).ints, m, 16);
  if (m != nullptr) S.MultiplyMatrix(FromFixed(m));
}
void GL_APIENTRY RecClipPlanef(GLenum p, const GLfloat* e) {
  CopyValues(Record(S, "glClipPlanef", p, e).floats, e, 4);
}
void GL_APIENTRY RecClipPlanex(GLenum p, const GLfixed* e) {
  AppendValues(Record(S, "glClipPlanex", p, e).ints, e, 4);
}
void GL_APIENTRY RecFogfv(GLenum pname, const GLfloat* v) {
  // ValueCount decides how much is read from the client: four floats for GL_FOG_COLOR, one for a
  // scalar such as GL_FOG_DENSITY. Reading a fixed four would run past the end of a scalar.
  CopyValues(Record(S, "glFogfv", pname, v).floats, v, ValueCount(pname));
}
void GL_APIENTRY RecFogxv(GLenum pname, const GLfixed* v) {
  AppendValues(Record(S, "glFogxv", pname, v).ints, v, ValueCount(pname));
}
void GL_APIENTRY RecLightModelfv(GLenum pname, const GLfloat* v) {
  CopyValues(Record(S, "glLightModelfv", pname, v).floats, v, ValueCount(pname));
}
void GL_APIENTRY RecLightModelxv(GLenum pname, const GLfixed* v) {
  AppendValues(Record(S, "glLightModelxv", pname, v).ints, v, ValueCount(pname));
}
void GL_APIENTRY RecPointParameterfv(GLenum pname, const GLfloat* v) {
  CopyValues(Record(S, "glPointParameterfv", pname, v).floats, v, ValueCount(pname));
}
void GL_APIENTRY RecPointParameterxv(GLenum pname, const GLfixed* v) {
  AppendValues(Record(S, "glPointParameterxv", pname, v).ints, v, ValueCount(pname));
}
// The last two macro arguments belong together: float entries fill floats through CopyValues,
// integer and fixed-point entries fill ints through AppendValues. The number of values follows
// from pname.
#define HOST_GL_VECTOR_PARAM(entry, T, field, copy)                                  \
  void GL_APIENTRY Rec_##entry(GLenum target, GLenum pname, const T* params) {       \
    copy(Record(S, #entry, target, pname, params).field, params, ValueCount(pname)); \
  }
HOST_GL_VECTOR_PARAM(glLightfv, GLfloat, floats, CopyValues)
HOST_GL_VECTOR_PARAM(glLightxv, GLfixed, ints, AppendValues)
HOST_GL_VECTOR_PARAM(glMaterialfv, GLfloat, floats, CopyValues)
HOST_GL_VECTOR_PARAM(glMaterialxv, GLfixed, ints, AppendValues)
HOST_GL_VECTOR_PARAM(glTexEnvfv, GLfloat, floats, CopyValues)
HOST_GL_VECTOR_PARAM(glTexEnviv, GLint, ints, AppendValues)
HOST_GL_VECTOR_PARAM(glTexEnvxv, GLfixed, ints, AppendValues)
HOST_GL_VECTOR_PARAM(glTexParameterfv, GLfloat, floats, CopyValues)
HOST_GL_VECTOR_PARAM(glTexParameteriv, GLint, ints, AppendValues)
HOST_GL_VECTOR_PARAM(glTexParameterxv, GLfixed, ints, AppendValues)
#undef HOST_GL_VECTOR_PARAM
void GL_APIENTRY RecDrawTexfvOES(const GLfloat* c) {
  // The draw-texture calls take five values: x, y, z, width and height. The short and fixed
  // variants below widen them into ints without scaling.
  CopyValues(Record(S, "glDrawTexfvOES", c).floats, c, 5);
}
void GL_APIENTRY RecDrawTexivOES(const GLint* c) {
  AppendValues(Record(S, "glDrawTexivOES", c).ints, c, 5);
}
void GL_APIENTRY RecDrawTexsvOES(const GLshort* c) {
  AppendValues(Record(S, "glDrawTexsvOES", c).ints, c, 5);
}
void GL_APIENTRY RecDrawTexxvOES(const GLfixed* c) {
  AppendValues(Record(S, "glDrawTexxvOES", c).ints, c, 5);
}

#undef S

// The recording table: generic stand-ins everywhere, then the custom entries over them. The
// custom entries dereference the active recorder, so each is wrapped to do nothing without one
// (a table copied out of a recorder and called after it is gone).
template <auto Fn, typename F>
struct Guarded;
// The signature comes from the table slot, and Fn is a template argument, so each entry gets a
// plain function that fits the slot with no stored state.
template <auto Fn, typename R, typename... A>
struct Guarded<Fn, R(GL_APIENTRY*)(A...)> {
  static R GL_APIENTRY Call(A... args) {
    if (!g_active) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    // From here on the entry may use the active recorder freely; this check is what the custom
    // entries rely on.
    return Fn(args...);
  }
};

// Fills the whole table. The order matters: the generic pass assigns every entry in the list, so
// the custom assignments must follow it or they would be overwritten. A new Rec function has no
// effect until it gets a line in the custom list.
GlApi MakeRecordingApi() {
  GlApi api;
// The entry's name serves twice, as the slot to fill and as the text to record; the slot's own
// type supplies the signature.
#define HOST_GL_GENERIC(ret, name, params) api.name = &Generic<#name, decltype(api.name)>::Call;
  HOST_GL_ALL_ENTRIES(HOST_GL_GENERIC)
#undef HOST_GL_GENERIC
#define HOST_GL_CUSTOM(name, fn) api.name = &Guarded<&fn, decltype(api.name)>::Call;
  HOST_GL_CUSTOM(glEnable, RecEnable)
  HOST_GL_CUSTOM(glDisable, RecDisable)
  HOST_GL_CUSTOM(glIsEnabled, RecIsEnabled)
  HOST_GL_CUSTOM(glEnableClientState, RecEnableClientState)
  HOST_GL_CUSTOM(glDisableClientState, RecDisableClientState)
  HOST_GL_CUSTOM(glActiveTexture, RecActiveTexture)
  HOST_GL_CUSTOM(glClientActiveTexture, RecClientActiveTexture)
  HOST_GL_CUSTOM(glBindTexture, RecBindTexture)
  HOST_GL_CUSTOM(glBindBuffer, RecBindBuffer)
  HOST_GL_CUSTOM(glMatrixMode, RecMatrixMode)
  HOST_GL_CUSTOM(glPixelStorei, RecPixelStorei)
  HOST_GL_CUSTOM(glViewport, RecViewport)
  HOST_GL_CUSTOM(glScissor, RecScissor)
  HOST_GL_CUSTOM(glVertexPointer, RecVertexPointer)
  HOST_GL_CUSTOM(glColorPointer, RecColorPointer)
  HOST_GL_CUSTOM(glTexCoordPointer, RecTexCoordPointer)
  HOST_GL_CUSTOM(glNormalPointer, RecNormalPointer)
  HOST_GL_CUSTOM(glPointSizePointerOES, RecPointSizePointerOES)
  HOST_GL_CUSTOM(glGetPointerv, RecGetPointerv)
  HOST_GL_CUSTOM(glDrawArrays, RecDrawArrays)
  HOST_GL_CUSTOM(glDrawElements, RecDrawElements)
  HOST_GL_CUSTOM(glTexImage2D, RecTexImage2D)
  HOST_GL_CUSTOM(glTexSubImage2D, RecTexSubImage2D)
  HOST_GL_CUSTOM(glCompressedTexImage2D, RecCompressedTexImage2D)
  HOST_GL_CUSTOM(glCompressedTexSubImage2D, RecCompressedTexSubImage2D)
  HOST_GL_CUSTOM(glReadPixels, RecReadPixels)
  HOST_GL_CUSTOM(glBufferData, RecBufferData)
  HOST_GL_CUSTOM(glBufferSubData, RecBufferSubData)
  HOST_GL_CUSTOM(glGetBufferParameteriv, RecGetBufferParameteriv)
  HOST_GL_CUSTOM(glMapBufferOES, RecMapBufferOES)
  HOST_GL_CUSTOM(glUnmapBufferOES, RecUnmapBufferOES)
  HOST_GL_CUSTOM(glGetBufferPointervOES, RecGetBufferPointervOES)
  HOST_GL_CUSTOM(glGenTextures, RecGenTextures)
  HOST_GL_CUSTOM(glGenBuffers, RecGenBuffers)
  HOST_GL_CUSTOM(glGenFramebuffersOES, RecGenFramebuffersOES)
  HOST_GL_CUSTOM(glGenRenderbuffersOES, RecGenRenderbuffersOES)
  HOST_GL_CUSTOM(glDeleteTextures, RecDeleteTextures)
  HOST_GL_CUSTOM(glDeleteBuffers, RecDeleteBuffers)
  HOST_GL_CUSTOM(glDeleteFramebuffersOES, RecDeleteFramebuffersOES)
  HOST_GL_CUSTOM(glDeleteRenderbuffersOES, RecDeleteRenderbuffersOES)
  HOST_GL_CUSTOM(glIsTexture, RecIsTexture)
  HOST_GL_CUSTOM(glIsBuffer, RecIsBuffer)
  HOST_GL_CUSTOM(glIsFramebufferOES, RecIsFramebufferOES)
  HOST_GL_CUSTOM(glIsRenderbufferOES, RecIsRenderbufferOES)
  HOST_GL_CUSTOM(glBindFramebufferOES, RecBindFramebufferOES)
  HOST_GL_CUSTOM(glBindRenderbufferOES, RecBindRenderbufferOES)
  HOST_GL_CUSTOM(glRenderbufferStorageOES, RecRenderbufferStorageOES)
  HOST_GL_CUSTOM(glGetRenderbufferParameterivOES, RecGetRenderbufferParameterivOES)
  HOST_GL_CUSTOM(glGetFramebufferAttachmentParameterivOES, RecGetFramebufferAttachmentParameterivOES)
  HOST_GL_CUSTOM(glCheckFramebufferStatusOES, RecCheckFramebufferStatusOES)
  HOST_GL_CUSTOM(glGetError, RecGetError)
  HOST_GL_CUSTOM(glGetString, RecGetString)
  HOST_GL_CUSTOM(glGetIntegerv, RecGetIntegerv)
  HOST_GL_CUSTOM(glGetFloatv, RecGetFloatv)
  HOST_GL_CUSTOM(glGetFixedv, RecGetFixedv)
  HOST_GL_CUSTOM(glGetBooleanv, RecGetBooleanv)
  HOST_GL_CUSTOM(glGetClipPlanef, RecGetClipPlanef)
  HOST_GL_CUSTOM(glGetClipPlanex, RecGetClipPlanex)
  HOST_GL_CUSTOM(glGetLightfv, Rec_glGetLightfv)
  HOST_GL_CUSTOM(glGetLightxv, Rec_glGetLightxv)
  HOST_GL_CUSTOM(glGetMaterialfv, Rec_glGetMaterialfv)
  HOST_GL_CUSTOM(glGetMaterialxv, Rec_glGetMaterialxv)
  HOST_GL_CUSTOM(glGetTexEnvfv, Rec_glGetTexEnvfv)
  HOST_GL_CUSTOM(glGetTexEnviv, Rec_glGetTexEnviv)
  HOST_GL_CUSTOM(glGetTexEnvxv, Rec_glGetTexEnvxv)
  HOST_GL_CUSTOM(glGetTexParameterfv, Rec_glGetTexParameterfv)
  HOST_GL_CUSTOM(glGetTexParameteriv, Rec_glGetTexParameteriv)
  HOST_GL_CUSTOM(glGetTexParameterxv, Rec_glGetTexParameterxv)
  HOST_GL_CUSTOM(glLoadIdentity, RecLoadIdentity)
  HOST_GL_CUSTOM(glPushMatrix, RecPushMatrix)
  HOST_GL_CUSTOM(glPopMatrix, RecPopMatrix)
  HOST_GL_CUSTOM(glScalef, RecScalef)
  HOST_GL_CUSTOM(glScalex, RecScalex)
  HOST_GL_CUSTOM(glTranslatef, RecTranslatef)
  HOST_GL_CUSTOM(glTranslatex, RecTranslatex)
  HOST_GL_CUSTOM(glRotatef, RecRotatef)
  HOST_GL_CUSTOM(glRotatex, RecRotatex)
  HOST_GL_CUSTOM(glOrthof, RecOrthof)
  HOST_GL_CUSTOM(glOrthox, RecOrthox)
  HOST_GL_CUSTOM(glFrustumf, RecFrustumf)
  HOST_GL_CUSTOM(glFrustumx, RecFrustumx)
  HOST_GL_CUSTOM(glLoadMatrixf, RecLoadMatrixf)
  HOST_GL_CUSTOM(glMultMatrixf, RecMultMatrixf)
  HOST_GL_CUSTOM(glLoadMatrixx, RecLoadMatrixx)
  HOST_GL_CUSTOM(glMultMatrixx, RecMultMatrixx)
  HOST_GL_CUSTOM(glClipPlanef, RecClipPlanef)
  HOST_GL_CUSTOM(glClipPlanex, RecClipPlanex)
  HOST_GL_CUSTOM(glFogfv, RecFogfv)
  HOST_GL_CUSTOM(glFogxv, RecFogxv)
  HOST_GL_CUSTOM(glLightModelfv, RecLightModelfv)
  HOST_GL_CUSTOM(glLightModelxv, RecLightModelxv)
  HOST_GL_CUSTOM(glPointParameterfv, RecPointParameterfv)
  HOST_GL_CUSTOM(glPointParameterxv, RecPointParameterxv)
  HOST_GL_CUSTOM(glLightfv, Rec_glLightfv)
  HOST_GL_CUSTOM(glLightxv, Rec_glLightxv)
  HOST_GL_CUSTOM(glMaterialfv, Rec_glMaterialfv)
  HOST_GL_CUSTOM(glMaterialxv, Rec_glMaterialxv)
  HOST_GL_CUSTOM(glTexEnvfv, Rec_glTexEnvfv)
  HOST_GL_CUSTOM(glTexEnviv, Rec_glTexEnviv)
  HOST_GL_CUSTOM(glTexEnvxv, Rec_glTexEnvxv)
  HOST_GL_CUSTOM(glTexParameterfv, Rec_glTexParameterfv)
  HOST_GL_CUSTOM(glTexParameteriv, Rec_glTexParameteriv)
  HOST_GL_CUSTOM(glTexParameterxv, Rec_glTexParameterxv)
  HOST_GL_CUSTOM(glDrawTexfvOES, RecDrawTexfvOES)
  HOST_GL_CUSTOM(glDrawTexivOES, RecDrawTexivOES)
  HOST_GL_CUSTOM(glDrawTexsvOES, RecDrawTexsvOES)
  HOST_GL_CUSTOM(glDrawTexxvOES, RecDrawTexxvOES)
#undef HOST_GL_CUSTOM
  return api;
}

}  // namespace

// ---- Captured data ----

double GlArrayData::Value(int index, int component) const {
  // Index is the vertex number used in the draw call, so the start of the captured range is taken
  // off first. Anything outside the capture, and an unknown type, reads as 0 rather than failing.
  const int typeSize = TypeSize(type);
  const int local = index - first;
  if (typeSize == 0 || local < 0 || local >= count || component < 0 || component >= size) return 0;
  // Elements are packed without gaps. For two shorts per element captured from first 4, index 5
  // and component 1 give (1 * 2 + 1) * 2 = byte 6.
  const uint8_t* p = &bytes[(static_cast<size_t>(local) * size + component) * typeSize];
  switch (type) {
    case GL_BYTE:
      return static_cast<int8_t>(*p);
    case GL_UNSIGNED_BYTE:
      return *p;
    case GL_SHORT: {
      int16_t v;
      // Multi-byte values are copied out because the byte vector gives no promise about alignment
      // for this offset.
      std::memcpy(&v, p, 2);
      return v;
    }
    case GL_FIXED: {
      int32_t v;
      std::memcpy(&v, p, 4);
      // Fixed-point components come back as real numbers, so 98304 reads as 1.5. Normalized types
      // are not scaled: an unsigned byte colour reads as 0 to 255.
      return v / 65536.0;
    }
    case GL_FLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

// Flattens the capture element by element: two elements of three components give x0, y0, z0, x1,
// y1, z1.
std::vector<double> GlArrayData::Values() const {
  std::vector<double> values;
  for (int i = first; i < first + count; ++i) {
    for (int c = 0; c < size; ++c) values.push_back(Value(i, c));
  }
  return values;
}

// Reads an argument as an integer whatever kind was recorded; a float loses its fraction. An index
// past the arguments gives 0, so a missing argument looks the same as a zero one.
int64_t GlCall::Int(size_t index) const {
  if (index >= args.size()) return 0;
  const GlArg& a = args[index];
  return a.kind == GlArg::Kind::kInt ? a.i : static_cast<int64_t>(a.f);
}

// The counterpart of Int: integers are converted, but fixed-point arguments stay raw, so a
// glScalex factor of 1.0 reads as 65536.
double GlCall::Float(size_t index) const {
  if (index >= args.size()) return 0;
  const GlArg& a = args[index];
  return a.kind == GlArg::Kind::kFloat ? a.f : static_cast<double>(a.i);
}

// Finds a captured array by kind and unit. Null means that the array was disabled at the draw or
// could not be read. The pointer belongs to this call and shares its lifetime.
const GlArrayData* GlCall::Array(GLenum array, int unit) const {
  for (const GlArrayData& data : arrays) {
    if (data.array == array && data.unit == unit) return &data;
  }
  return nullptr;
}

// ---- The recorder ----

GlRecorder::GlRecorder() : state_(std::make_unique<State>()) {
  // The table must be complete before SetApi installs it below. The state lives on the heap, so
  // the addresses of the table and of the state stay the same for the recorder's whole life.
  state_->api = MakeRecordingApi();
  // Remembers the recorder that was active so that recorders can nest. The inner one receives the
  // calls while it exists, and they do not reach the outer one.
  previousActive_ = g_active;
  g_active = state_.get();
  previousApi_ = SetApi(&state_->api);
}

GlRecorder::~GlRecorder() {
  // Both globals are put back only if they still point at this recorder, so a table installed
  // since then is not replaced. Nested recorders must be destroyed in reverse order of creation,
  // because each one restores the pointer it saved.
  if (g_active == state_.get()) g_active = previousActive_;
  if (&Api() == &state_->api) SetApi(previousApi_);
}

const GlApi& GlRecorder::api() const {
  return state_->api;
}
// A live view of the list, not a copy. It grows as GL calls are made, and growth invalidates
// references to single calls.
const std::vector<GlCall>& GlRecorder::calls() const {
  return state_->calls;
}

// Copies just the names in call order, which makes a whole sequence easy to compare. The copy
// stays valid after ClearCalls.
std::vector<std::string> GlRecorder::Sequence() const {
  std::vector<std::string> names;
  names.reserve(state_->calls.size());
  for (const GlCall& call : state_->calls) names.push_back(call.name);
  return names;
}

size_t GlRecorder::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(state_->calls.begin(), state_->calls.end(),
                                           [&](const GlCall& call) { return call.name == name; }));
}

// Searches from the end, so the most recent call with this name wins; null if there is none. The
// pointer lasts until the next recorded call or ClearCalls.
const GlCall* GlRecorder::Last(std::string_view name) const {
  for (auto it = state_->calls.rbegin(); it != state_->calls.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

// Matches come back in call order. The pointers lead into the live list, so use them before more
// GL calls are made; even a query such as glGetError is recorded and can move the list.
std::vector<const GlCall*> GlRecorder::Find(std::string_view name) const {
  std::vector<const GlCall*> found;
  for (const GlCall& call : state_->calls) {
    if (call.name == name) found.push_back(&call);
  }
  return found;
}

// Forgets the calls but keeps bindings, matrices, buffers and overrides. A test can do its setup,
// clear, and then look at just the calls that follow. Pointers from Last and Find end here.
void GlRecorder::ClearCalls() {
  state_->calls.clear();
}

// Reads the state directly, so unlike glIsEnabled it leaves no entry in the call list. The getters
// below work the same way.
bool GlRecorder::IsEnabled(GLenum cap) const {
  return state_->enabled.count(cap) != 0;
}

// A unit out of range gives 0, the same answer as a unit with nothing bound.
GLuint GlRecorder::BoundTexture(int unit) const {
  return unit >= 0 && unit < State::kTextureUnits ? state_->boundTextures[unit] : 0;
}

GLuint GlRecorder::BoundBuffer(GLenum target) const {
  GLuint* binding = state_->BufferBinding(target);
  return binding ? *binding : 0;
}

GLuint GlRecorder::BoundFramebuffer() const {
  return state_->framebuffer;
}

// Null until an image has been uploaded to the name, since binding or generating it creates no
// entry. It is null again after the texture is deleted.
const GlTextureInfo* GlRecorder::Texture(GLuint name) const {
  auto it = state_->textures.find(name);
  return it == state_->textures.end() ? nullptr : &it->second;
}

void GlRecorder::SetExtensions(std::string extensions) {
  state_->extensions = std::move(extensions);
}
// Replaces the answer for pname in the four glGet queries for integers, floats, fixed-point values
// and booleans. The value is fixed from then on: with GL_VIEWPORT overridden, later glViewport
// calls no longer show in queries.
void GlRecorder::SetInteger(GLenum pname, std::vector<GLint> values) {
  state_->overrides[pname] = std::move(values);
}
void GlRecorder::SetFramebufferStatus(GLenum status) {
  state_->framebufferStatus = status;
}
// Sets the error that the next glGetError returns and clears, which lets a test simulate a failing
// GL call.
void GlRecorder::RaiseError(GLenum error) {
  state_->pendingError = error;
}

// Sets viewport and scissor to the full screen, as a context does when it is first attached to a
// window of that size. It records no call, and an override set through SetInteger still takes
// precedence in queries.
void GlRecorder::SetScreenSize(int width, int height) {
  const GLint box[4] = {0, 0, width, height};
  std::copy(box, box + 4, state_->viewport);
  std::copy(box, box + 4, state_->scissor);
}

}  // namespace host::gl
