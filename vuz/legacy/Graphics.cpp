// Graphics: the 2D context's queue, transform stack and flush. See Graphics.h.
#include "vuz/legacy/Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "host/gl/GlApi.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {

using VUZ::Common::HardwareDevice;
using VUZ::Math::Matrix;
using VUZ::Types::Array;
using VUZ::Types::Color;

// x, y, z, u and v are four-byte floats and the colour is four bytes: 5 * 4 + 4 = 24. The same
// size is the stride handed to GL, and DrawImageMesh copies whole points by it.
static_assert(sizeof(Graphics::RenderPoint_t) == 24, "RenderPoint_t is the 24-byte client-array layout");

TextureManager* Graphics::s_pTextureManager = nullptr;
// Scratch copy of the mesh that DrawColorMesh2 is drawing, shared by all contexts. It is emptied
// at the end of each draw, so nothing in it may be relied on between calls.
Array<Graphics::RenderPoint_t> color_mesh_buffer;

namespace {

// Index storage grows in whole multiples of this many entries.
constexpr int kIndexBufferStep = 1024;
constexpr GLsizei kStride = sizeof(Graphics::RenderPoint_t);

// Sets an array's length to n keeping its elements; storage at least doubles when it must grow,
// so a buffer filled a few vertices at a time is not copied on every block of 32.
template <class T>
void GrowKeep(Array<T>& array, int n) {
  // With a capacity of 64 and n = 65 the storage goes to 128 and the length is then cut back to
  // 65. From an empty array doubling gives 0, so n itself is the target. Growth may move the
  // elements, so pointers into the array must be fetched again afterwards.
  if (n > array.Capacity()) {
    int target = array.Capacity() * 2;
    if (target < n) target = n;
    array.SetLengthAndKeepData(target);
  }
  array.SetLength(n);
}

// Leaves z unset; queueQuad puts in the depth that AllocRenderBuffer chose. An argb of 0x80FF0000
// gives a = 128, r = 255, g = 0, b = 0.
void SetCorner(Graphics::RenderPoint_t& p, float x, float y, float u, float v, int argb) {
  p.x = x;
  p.y = y;
  p.u = u;
  p.v = v;
  p.r = static_cast<uint8_t>(argb >> 16);
  p.g = static_cast<uint8_t>(argb >> 8);
  p.b = static_cast<uint8_t>(argb);
  p.a = static_cast<uint8_t>(static_cast<uint32_t>(argb) >> 24);
}

void SetColorBytes(Graphics::RenderPoint_t& p, const Color& c) {
  p.r = c.r;
  p.g = c.g;
  p.b = c.b;
  p.a = c.a;
}

// x' = M0 x + M4 y + M12, y' = M1 x + M5 y + M13.
void TransformBy(const Matrix& m, Graphics::RenderPoint_t* points, int count) {
  // The points are changed in place, which is why x and y are both read before either is written.
  // An identity matrix leaves them exactly as they were, with no rounding.
  if (m.IsIdentity()) return;
  const float* v = m.GetValues();
  for (int i = 0; i < count; ++i) {
    const float x = points[i].x;
    const float y = points[i].y;
    points[i].x = v[0] * x + v[4] * y + v[12];
    points[i].y = v[1] * x + v[5] * y + v[13];
  }
}

// GL keeps these addresses and reads the points when a draw call is made, so they are set right
// before each draw and the buffer must not grow in between. Indices count from base. Positions
// pass two components, so z does not reach GL here.
void SetClientPointers(const Graphics::RenderPoint_t* base) {
  const host::gl::GlApi& gl = host::gl::Api();
  gl.glVertexPointer(2, GL_FLOAT, kStride, &base->x);
  gl.glTexCoordPointer(2, GL_FLOAT, kStride, &base->u);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, kStride, &base->r);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IndexBuffer

Graphics::IndexBuffer::IndexBuffer()
    : m_pBuffer(new uint16_t[kIndexBufferStep]), m_nCapacity(kIndexBufferStep) {}

Graphics::IndexBuffer::~IndexBuffer() {
  SAFE_DEL_ARR(m_pBuffer);
}

// Appends values[first .. first + count - 1], each raised by base, and returns the position where
// they start, which callers store as the entry's first index. Null values or a count of 0 or less
// add nothing and return the current end.
int Graphics::IndexBuffer::AddDataToIndexBuffer(const uint16_t* values, int first, int count, int base) {
  const int before = m_nCount;
  if (values == nullptr || count <= 0) return before;
  if (before + count > m_nCapacity) {
    // Rounds up past the needed size: 1020 entries plus 6 is 1026, and (1026 / 1024 + 1) * 1024 =
    // 2048.
    const int capacity = ((before + count) / kIndexBufferStep + 1) * kIndexBufferStep;
    uint16_t* fresh = new uint16_t[capacity];
    if (before > 0) std::memcpy(fresh, m_pBuffer, sizeof(uint16_t) * before);
    delete[] m_pBuffer;
    m_pBuffer = fresh;
    m_nCapacity = capacity;
  }
  uint16_t* out = m_pBuffer + before;
  if (base == 0) {
    std::memcpy(out, values + first, sizeof(uint16_t) * count);
  } else {
    // The sum is cut to 16 bits, so base plus the largest index has to stay in that range; the
    // vertex limit in AllocRenderBuffer is what bounds base.
    for (int i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(values[first + i] + base);
  }
  m_nCount = before + count;
  return before;
}

// Replaces the contents with an exact-size copy. The copy is made before the old storage is freed,
// so values may point into that storage. A count of 0 still allocates one entry, which keeps the
// pointer non-null, and null values leave the buffer with a count of 0.
void Graphics::IndexBuffer::setIndexBuffer(const uint16_t* values, int first, int count) {
  if (count < 0) count = 0;
  uint16_t* fresh = new uint16_t[count > 0 ? count : 1];
  if (count > 0 && values != nullptr) std::memcpy(fresh, values + first, sizeof(uint16_t) * count);
  delete[] m_pBuffer;
  m_pBuffer = fresh;
  m_nCapacity = count;
  m_nCount = values != nullptr ? count : 0;
}

// ---------------------------------------------------------------------------------------------
// Appearance

void Appearance::AllocBuffers() {
  // Overwrites both pointers without freeing what they held, so call it once per owner and pair it
  // with DeallocBuffers.
  m_pVertexBuffer = new Array<Graphics::RenderPoint_t>();
  m_pIndexBuffer = new Graphics::IndexBuffer();
}

// For the appearance that allocated the buffers. Queue entries hold the same pointers through
// SetAppearance and must not free them.
void Appearance::DeallocBuffers() {
  SAFE_DEL(m_pVertexBuffer);
  SAFE_DEL(m_pIndexBuffer);
}

// Turns this object into a queue entry for vertices first .. end - 1 of the source. The buffers
// are shared, not copied. The texture id is recorded as it is now, which lets Flush notice that
// the image has a different texture later.
void Appearance::SetAppearance(const Appearance* source, int first, int end, Graphics::TBlendMode mode) {
  m_nTextureID = source->m_nTextureID;
  m_pImage = source->m_pImage;
  m_nBlendMode = mode;
  m_nFirstVertex = first;
  m_nEndVertex = end;
  // An empty index range marks the entry as plain quads, drawn with the shared quad index list
  // until a caller stores a range of its own.
  m_nFirstIndex = 0;
  m_nEndIndex = 0;
  m_pVertexBuffer = source->m_pVertexBuffer;
  m_pIndexBuffer = source->m_pIndexBuffer;
}

// The address holds only until the shared vertex array grows, so use it before the next allocation
// for the same image.
Graphics::RenderPoint_t* Appearance::GetRenderPoints() const {
  if (m_pVertexBuffer == nullptr || m_pVertexBuffer->ptr() == nullptr) return nullptr;
  return m_pVertexBuffer->ptr() + m_nFirstVertex;
}

// Empties the buffers shared with the source and with its other queue entries, while this entry's
// own ranges stay as they are. Call it once the draws that use them are done; repeating it does no
// harm.
void Appearance::Clear() {
  if (m_pVertexBuffer != nullptr) m_pVertexBuffer->SetLength(0);
  if (m_pIndexBuffer != nullptr) m_pIndexBuffer->Clear();
}

Array<Appearance>* GetRenderAppearance(Graphics* graphics) {
  return graphics != nullptr ? graphics->m_pRenderQueue : nullptr;
}

void Graphics_SetCurrentTexture(Image*) {}

// ---------------------------------------------------------------------------------------------
// Construction and frame

Graphics::Graphics(int width, int height) {
  // The stack holds pointers, so a matrix keeps its address when the array of pointers grows.
  m_pTransformStack = new Array<Matrix*>();
  m_pTransformStack->SetLength(kTransformStackStep);
  for (int i = 0; i < kTransformStackStep; ++i) (*m_pTransformStack)[i] = new Matrix();
  m_nTransformTop = 0;

  m_nDefaultWidth = width;
  m_nDefaultHeight = height;
  m_nWidth = width;
  m_nHeight = height;
  // Needs m_nWidth and m_nHeight set, and the GL functions available, because it ends in a
  // glScissor call. The render queue does not exist yet, which is why SetScissor tests for it
  // before flushing.
  SetClip(0, 0, width, height);

  // Owns the buffers for draws made without an image; AllocRenderBuffer falls back on it when the
  // image is null.
  m_pAppearance = new Appearance();
  m_pAppearance->AllocBuffers();

  m_pQuadIndices = new uint16_t[kQuadIndexCount];
  // Quad k uses vertices 4k to 4k + 3 as triangles (0, 1, 2) and (3, 2, 1), which share the edge
  // between corners 1 and 2. For k = 1 the six entries are 4, 5, 6, 7, 6, 5.
  for (int k = 0; k < kQuadIndexQuads; ++k) {
    const uint16_t b = static_cast<uint16_t>(4 * k);
    uint16_t* q = m_pQuadIndices + 6 * k;
    q[0] = b;
    q[1] = static_cast<uint16_t>(b + 1);
    q[2] = static_cast<uint16_t>(b + 2);
    q[3] = static_cast<uint16_t>(b + 3);
    q[4] = static_cast<uint16_t>(b + 2);
    q[5] = static_cast<uint16_t>(b + 1);
  }

  SetColor(Color::WHITE);
  m_nDepth = 0;
  m_nBatchDepth = 0;
  m_pUntexturedImage = nullptr;
  m_pRenderQueue = new Array<Appearance>();
  m_rScissor = VUZ::Types::DRect(0, 0, width, height);
  m_bResetState = false;
  m_nBlendMode = BLEND_NORMAL;
}

Graphics::~Graphics() {
  if (m_pTransformStack != nullptr) {
    for (int i = 0; i < m_pTransformStack->Length(); ++i) delete (*m_pTransformStack)[i];
  }
  SAFE_DEL(m_pTransformStack);
  // The buffers are freed by an explicit call because queue entries hold the same pointers without
  // owning them.
  if (m_pAppearance != nullptr) m_pAppearance->DeallocBuffers();
  SAFE_DEL(m_pAppearance);
  SAFE_DEL_ARR(m_pQuadIndices);
  // The queue only refers to buffers owned elsewhere; the array itself is ours.
  SAFE_DEL(m_pRenderQueue);
}

// Matrices above the bottom one keep their old values; PushTransform overwrites each as it is
// reached.
void Graphics::resetTransformStack() {
  m_nTransformTop = 0;
  (*m_pTransformStack)[0]->Identity();
}

// The depth mask is switched on before the clear because glClear leaves the depth buffer alone
// while depth writes are off.
void Graphics::InitGraphics(Color& clear) {
  const host::gl::GlApi& gl = host::gl::Api();
  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glDepthMask(GL_TRUE);
  gl.glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  resetTransformStack();
}

// Sets the GL state that 2D drawing relies on. With the depth test and depth writes off, the order
// of the draws alone decides what lies on top.
void Graphics::BeginFrame() {
  const host::gl::GlApi& gl = host::gl::Api();
  m_nFrameTriangles = 0;
  SetParallelProjection();
  gl.glEnable(GL_BLEND);
  applyBlend(BLEND_NORMAL);
  gl.glDisable(GL_ALPHA_TEST);
  m_nDepth = 0;
  gl.glClientActiveTexture(GL_TEXTURE1);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glClientActiveTexture(GL_TEXTURE0);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDepthMask(GL_FALSE);
  gl.glDisable(GL_SCISSOR_TEST);
  m_nBoundTexture = 0;
  // Has the next Flush set up the rest, including the scissor test, which stays off until then.
  m_bResetState = true;
}

// Flushes first, so the last queued draws go out while the scissor test is still on and are part
// of the count. The result is the number of triangles since BeginFrame, DrawColorMesh2's included.
int Graphics::EndFrame() {
  const host::gl::GlApi& gl = host::gl::Api();
  Flush();
  gl.glMatrixMode(GL_TEXTURE);
  gl.glLoadIdentity();
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glDisable(GL_SCISSOR_TEST);
  return m_nFrameTriangles;
}

// The flush comes first so that draws queued earlier use the matrices they were meant for. With
// setProjection, the current projection and model-view are saved on GL's stacks and replaced, to
// be popped by EndBatch.
bool Graphics::BeginBatch(bool setProjection) {
  Flush();
  m_nBatchDepth += 1;
  m_bBatchProjection = setProjection;
  if (setProjection) {
    const host::gl::GlApi& gl = host::gl::Api();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPushMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPushMatrix();
    SetParallelProjection();
    gl.glDisable(GL_ALPHA_TEST);
    gl.glEnable(GL_BLEND);
    applyBlend(BLEND_NORMAL);
    m_bResetState = true;
  }
  return setProjection;
}

// The batch's own draws must go out before its matrices are popped. When a projection was set,
// blending is left switched off, not put back to its earlier state.
void Graphics::EndBatch() {
  Flush();
  m_nBatchDepth -= 1;
  if (m_bBatchProjection) {
    const host::gl::GlApi& gl = host::gl::Api();
    gl.glMatrixMode(GL_TEXTURE);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glPopMatrix();
    gl.glDisable(GL_BLEND);
  }
}

// Both arguments are ignored. Queued draws are kept: their vertices were transformed and their
// blend mode stored when they were queued.
void Graphics::Reset(int, int) {
  m_nBlendMode = BLEND_NORMAL;
  resetTransformStack();
}

// Maps points to the screen with the origin at the top left and y downwards. On a rotated device
// the width and height trade places here, and the viewport below has to trade its pairs in the
// same way.
void Graphics::SetParallelProjection() {
  const host::gl::GlApi& gl = host::gl::Api();
  const float w = static_cast<float>(m_nWidth);
  const float h = static_cast<float>(m_nHeight);
  const bool rotated = HardwareDevice::HasRotation();

  Matrix projection;
  if (rotated) {
    projection.SetOrtho(h, 0.0f, -w, 0.0f, -1.0f, 100.0f);
  } else {
    projection.SetOrtho(0.0f, w, h, 0.0f, -1.0f, 100.0f);
  }
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadMatrixf(projection.GetValues());

  Matrix modelView;
  HardwareDevice::ApplyVPRotMatrix(modelView);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadMatrixf(modelView.GetValues());

  int vx = 0, vy = 0, vw = 0, vh = 0;
  HardwareDevice::GetViewport(vx, vy, vw, vh);
  if (rotated) {
    gl.glViewport(vy, vx, vh, vw);
  } else {
    gl.glViewport(vx, vy, vw, vh);
  }
}

// ---------------------------------------------------------------------------------------------
// Clip and scissor

void Graphics::SetClip(int x, int y, int w, int h) {
  // The clip is stored in points as given; the actual cutting is done by the scissor rectangle.
  m_nClipX = x;
  m_nClipY = y;
  m_nClipWidth = w;
  m_nClipHeight = h;
  SetScissor(x, y, w, h);
}

// Uses the size given to the constructor, whatever clip is set now.
void Graphics::SetDefaultClip() {
  SetClip(0, 0, m_nDefaultWidth, m_nDefaultHeight);
}

void Graphics::SetScissor(int x, int y, int w, int h) {
  // The queued draws were made under the old rectangle; setting the same one again (a font
  // restores the clip after every string) keeps them queued.
  const VUZ::Types::DRect box(x, y, w, h);
  const bool same = box.left == m_rScissor.left && box.top == m_rScissor.top &&
                    box.right == m_rScissor.right && box.bottom == m_rScissor.bottom;
  // The queue is still null when the constructor sets the first clip. Flushing on a change also
  // means that all entries in the queue at one time share a scissor rectangle, which the hiding
  // test in Flush depends on.
  if (m_pRenderQueue != nullptr && !same) Flush();
  // Points become pixels through the view's rectangle, each edge rounded as the view's are, so a
  // box of the whole screen is the whole view.
  int lw = 0, lh = 0, dw = 0, dh = 0;
  float cs = 1.0f;
  HardwareDevice::GetSize(lw, lh, dw, dh, cs);
  int vx = 0, vy = 0, vw = 0, vh = 0;
  HardwareDevice::GetViewport(vx, vy, vw, vh);
  // Rounding the edges, not the sizes, makes neighbouring boxes meet. With 320 points over 480
  // pixels and vx = 0, x = 1 gives 1.5, rounded to 2, and x = 2 gives 3: the box from 1 to 2 is
  // one pixel wide and the next begins at 3. The division by lw or lh happens only when the lambda
  // is called, after the zero test below.
  auto pixelX = [&](int p) { return vx + static_cast<GLint>(std::lround(static_cast<double>(p) * vw / lw)); };
  auto pixelY = [&](int p) { return vy + static_cast<GLint>(std::lround(static_cast<double>(p) * vh / lh)); };
  const int W = m_nWidth;
  const int H = m_nHeight;
  const host::gl::GlApi& gl = host::gl::Api();
  if (lw <= 0 || lh <= 0) {
    // Without a logical size there is no scale, so points are taken as pixels. GL measures from
    // the bottom, hence H - y - h for the lower edge.
    gl.glScissor(x, H - y - h, w, h);
  } else if (HardwareDevice::HasRotation()) {
    // On a rotated screen the box's vertical extent, measured from the bottom, becomes GL's x
    // range, and its horizontal extent, measured from the right, becomes GL's y range.
    gl.glScissor(pixelY(H - y - h), pixelX(W - x - w), pixelY(H - y) - pixelY(H - y - h),
                 pixelX(W - x) - pixelX(W - x - w));
  } else {
    gl.glScissor(pixelX(x), pixelY(H - y - h), pixelX(x + w) - pixelX(x), pixelY(H - y) - pixelY(H - y - h));
  }
  // Kept in points, for GetScissor and for the comparison in the next call.
  m_rScissor = box;
}

void Graphics::SetScissor(VUZ::Types::DRect& rect) {
  SetScissor(rect.left, rect.top, rect.GetWidth(), rect.GetHeight());
}

void Graphics::GetScissor(VUZ::Types::DRect& rect) const {
  rect = m_rScissor;
}

// ---------------------------------------------------------------------------------------------
// Colour

void Graphics::SetDepthWrite(bool on) {
  // Queued draws belong to the old mask, so they go out before it changes.
  Flush();
  host::gl::Api().glDepthMask(on ? GL_TRUE : GL_FALSE);
}

// Also sets all four region colours, so it undoes an earlier SetRegionColors. DrawRegion and
// DrawImageNoClip read the region colours; the DrawRegionC forms take their colours as arguments.
void Graphics::SetColor(Color color) {
  m_nColorA = color.a;
  m_nColorR = color.r;
  m_nColorG = color.g;
  m_nColorB = color.b;
  for (Color& c : m_RegionColors) c = color;
}

void Graphics::SetColor(int argb) {
  Color c;
  c.SetARGB(argb);
  SetColor(c);
}

// The order matches the corner order of DrawRegionC's quads. The values last until the next
// SetColor or SetRegionColors.
void Graphics::SetRegionColors(Color bottomLeft, Color bottomRight, Color topLeft, Color topRight) {
  m_RegionColors[0] = bottomLeft;
  m_RegionColors[1] = bottomRight;
  m_RegionColors[2] = topLeft;
  m_RegionColors[3] = topRight;
}

// Sets GL's blend function at once without recording the mode. Additive gives destination + source
// * alpha, multiply gives source * destination whatever the source alpha is, and other modes get
// ordinary alpha blending.
void Graphics::applyBlend(TBlendMode mode) {
  const host::gl::GlApi& gl = host::gl::Api();
  switch (mode) {
    case BLEND_ADDITIVE:
      gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case BLEND_MULTIPLY:
      gl.glBlendFunc(GL_DST_COLOR, GL_ZERO);
      break;
    default:
      gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Transforms

void Graphics::PushTransform(float tx, float ty, float sx, float sy, float angle) {
  Array<Matrix*>& stack = *m_pTransformStack;
  if (m_nTransformTop + 1 >= stack.Length()) {
    const int old = stack.Length();
    stack.SetLengthAndKeepData(old + kTransformStackStep);
    // Relies on added slots reading as null: walking down from the top fills them and stops at the
    // first slot that already has a matrix.
    for (int i = stack.Length() - 1; i >= 0 && stack[i] == nullptr; --i) stack[i] = new Matrix();
  }
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  float values[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The point is turned first, then scaled along the parent's axes, then moved: x' = sx * (c * x -
  // s * y) + tx. With angle 0, sx = 2 and tx = 10, x = 3 lands at 16.
  values[0] = c * sx;
  values[4] = -s * sx;
  values[1] = s * sy;
  values[5] = c * sy;
  values[12] = tx;
  values[13] = ty;
  values[14] = 0.0f;
  values[15] = 1.0f;
  m_mScratch.Set(values, 0);
  // Taken before the top moves. The result goes into the next slot, so it never overwrites one of
  // its own inputs, and it holds the whole chain: drawing needs just the top matrix.
  const Matrix& previous = *stack[m_nTransformTop];
  m_nTransformTop += 1;
  Matrix::Multiply1(*stack[m_nTransformTop], m_mScratch, previous);
}

void Graphics::PopTransform() {
  // An extra pop is ignored, so the bottom matrix is always there. No flush is needed, as queued
  // vertices have already been transformed.
  if (m_nTransformTop > 0) m_nTransformTop -= 1;
}

Matrix* Graphics::GetCurrentTransform() {
  // This is the live matrix on the stack, so changing it affects later draws, and a pop followed
  // by a push overwrites it.
  return (*m_pTransformStack)[m_nTransformTop];
}

void Graphics::GetCurrentTransform(Matrix& out) {
  out.Copy(*GetCurrentTransform());
}

// Transforms on the CPU while queueing, so draws made under different transforms can still be
// joined into one GL call by Flush.
void Graphics::TransformVertices(RenderPoint_t* points, int count) {
  if (points == nullptr || count <= 0) return;
  TransformBy(*GetCurrentTransform(), points, count);
}

// ---------------------------------------------------------------------------------------------
// Queue

Appearance* Graphics::AllocRenderBuffer(Image* image, int count) {
  return AllocRenderBuffer(image, count, true);
}

// Reserves count vertices in the image's buffer and queues an entry for them. The caller fills in
// the points; just z is set here, and only with setDepth. Null means a count out of range or no
// buffer to use. The entry pointer is good until the next allocation or flush, since the queue may
// move or be emptied.
Appearance* Graphics::AllocRenderBuffer(Image* image, int count, bool setDepth) {
  if (count < 0 || count > kMaxVerticesPerBuffer) return nullptr;
  Appearance* source = image != nullptr ? image->GetAppearance() : m_pAppearance;
  if (source == nullptr || source->m_pVertexBuffer == nullptr) return nullptr;
  // Indices are 16-bit and count from the start of the image's buffer: draw what is queued before
  // the buffer outgrows them.
  if (source->m_pVertexBuffer->Length() + count > kMaxVerticesPerBuffer) Flush();

  Array<RenderPoint_t>& vertices = *source->m_pVertexBuffer;
  // Read after the possible flush above, which empties the buffers of what was queued and so
  // changes where the new vertices start.
  const int first = vertices.Length();
  const int at = m_pRenderQueue->Length();
  GrowKeep(*m_pRenderQueue, at + 1);
  Appearance* entry = &(*m_pRenderQueue)[at];
  entry->SetAppearance(source, first, first + count, m_nBlendMode);

  // The array may move here. Entries already queued are unaffected because they store vertex
  // numbers, not addresses.
  GrowKeep(vertices, first + count);
  if (setDepth) {
    RenderPoint_t* points = vertices.ptr() + first;
    for (int i = 0; i < count; ++i) points[i].z = static_cast<float>(m_nDepth);
  }
  return entry;
}

// Gives a four-vertex entry indices of its own, in the same corner order as the shared list. They
// count from the start of the buffer: for a first vertex of 8 they are 8, 9, 10, 11, 10, 9.
void Graphics::AddDataDefaultIndexBuffer(Appearance* entry) {
  static const uint16_t kQuad[6] = {0, 1, 2, 3, 2, 1};
  if (entry == nullptr || entry->m_pIndexBuffer == nullptr) return;
  const int first = entry->m_pIndexBuffer->AddDataToIndexBuffer(kQuad, 0, 6, entry->m_nFirstVertex);
  entry->m_nFirstIndex = first;
  entry->m_nEndIndex = first + 6;
}

// The corners must come in an order where (0, 1, 2) and (3, 2, 1) make up the quad, because the
// entry carries no indices and is drawn with the shared list. If no space can be reserved, the
// quad is dropped.
void Graphics::queueQuad(Image* image, const RenderPoint_t corners[4]) {
  Appearance* entry = AllocRenderBuffer(image, 4);
  if (entry == nullptr) return;
  RenderPoint_t* points = entry->GetRenderPoints();
  for (int i = 0; i < 4; ++i) {
    // The corner structs carry no depth, so the value set by AllocRenderBuffer is saved across the
    // copy.
    const float z = points[i].z;
    points[i] = corners[i];
    points[i].z = z;
  }
  TransformVertices(points, 4);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void Graphics::FillRect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  FillRect(x, y, w, h, Color(r, g, b, a));
}

void Graphics::FillRect(int x, int y, int w, int h, Color color) {
  FillRectHorizDegrade(x, y, w, h, color, color);
}

void Graphics::FillRect(int x, int y, int w, int h, int argb) {
  Color c;
  c.SetARGB(argb);
  FillRect(x, y, w, h, c);
}

// The colours blend from the top edge to the bottom edge. With no untextured image set, the quad
// goes to the context's own buffers.
void Graphics::FillRectHorizDegrade(int x, int y, int w, int h, Color top, Color bottom) {
  RenderPoint_t corners[4];
  const float x0 = static_cast<float>(x);
  const float y0 = static_cast<float>(y);
  const float x1 = static_cast<float>(x + w);
  const float y1 = static_cast<float>(y + h);
  // Bottom-left, bottom-right, top-left, top-right.
  const float xs[4] = {x0, x1, x0, x1};
  const float ys[4] = {y1, y1, y0, y0};
  for (int i = 0; i < 4; ++i) {
    corners[i].x = xs[i];
    corners[i].y = ys[i];
    corners[i].u = 0.5f;
    corners[i].v = 0.5f;
    SetColorBytes(corners[i], i < 2 ? bottom : top);
  }
  queueQuad(m_pUntexturedImage, corners);
}

void Graphics::DrawRegionC(Image* image, float sx, float sy, float sw, float sh, float dx, float dy,
                           uint8_t flags, int c0, int c1, int c2, int c3) {
  // The size test also protects the divisions by width and height below.
  if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0) return;
  // Cuts off the part left of the image but does not move the destination: sx = -4 with sw = 20
  // becomes sx = 0 with sw = 16, drawn 16 wide starting at dx.
  if (sx < 0.0f) {
    sw += sx;
    sx = 0.0f;
  }
  if (sy < 0.0f) {
    sh += sy;
    sy = 0.0f;
  }
  // Pulls the texture edges in by half a texel when linear filtering is used on a scaled screen,
  // so that neighbouring parts of the image do not bleed in. With sx = 10 and sw = 20 the range is
  // 10.5 to 29.5, while the quad stays 20 wide.
  const float t =
      (HardwareDevice::GetContentScaleFactor() > 1.0f && image->IsMagFilterLinear()) ? 0.5f : 0.0f;
  float u0 = sx + t;
  float u1 = sx + sw - t;
  float vTop = sy + t;
  float vBottom = sy + sh - t;
  // Swapped after the inset, so a flipped region is still pulled inwards at both ends.
  if ((flags & FLIP_X) != 0) std::swap(u0, u1);
  if ((flags & FLIP_Y) != 0) std::swap(vTop, vBottom);
  const float iw = 1.0f / static_cast<float>(image->GetWidth());
  const float ih = 1.0f / static_cast<float>(image->GetHeight());
  u0 *= iw;
  u1 *= iw;
  vTop *= ih;
  vBottom *= ih;

  RenderPoint_t corners[4];
  SetCorner(corners[0], dx, dy + sh, u0, vBottom, c0);
  SetCorner(corners[1], dx + sw, dy + sh, u1, vBottom, c1);
  SetCorner(corners[2], dx, dy, u0, vTop, c2);
  SetCorner(corners[3], dx + sw, dy, u1, vTop, c3);
  queueQuad(image, corners);
}

void Graphics::DrawRegionC(Image* image, int sx, int sy, int sw, int sh, int dx, int dy, uint8_t flags,
                           int color) {
  DrawRegionC(image, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sw),
              static_cast<float>(sh), static_cast<float>(dx), static_cast<float>(dy), flags, color, color,
              color, color);
}

void Graphics::DrawRegion(Image* image, int sx, int sy, int sw, int sh, int dx, int dy, uint8_t flags) {
  DrawRegionC(image, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sw),
              static_cast<float>(sh), static_cast<float>(dx), static_cast<float>(dy), flags,
              m_RegionColors[0].GetARGB(), m_RegionColors[1].GetARGB(), m_RegionColors[2].GetARGB(),
              m_RegionColors[3].GetARGB());
}

void Graphics::DrawRegion(int16_t image, int sx, int sy, int sw, int sh, int dx, int dy, uint8_t flags,
                          int color) {
  if (s_pTextureManager == nullptr) return;
  DrawRegionC(s_pTextureManager->GetImage(image), sx, sy, sw, sh, dx, dy, flags, color);
}

void Graphics::DrawRegionf(int16_t image, float sx, float sy, float sw, float sh, float dx, float dy,
                           uint8_t flags, int color) {
  if (s_pTextureManager == nullptr) return;
  DrawRegionC(s_pTextureManager->GetImage(image), sx, sy, sw, sh, dx, dy, flags, color, color, color, color);
}

void Graphics::DrawImage(Image* image, int x, int y, uint8_t anchor) {
  if (image == nullptr) return;
  const int w = image->GetWidth();
  const int h = image->GetHeight();
  // Centre wins over right, and right over left; the vertical bits work likewise. A missing
  // horizontal or vertical bit draws nothing, so an anchor of 0 shows no image. Halves round down:
  // a width of 33 moves x by 16.
  if ((anchor & HCENTER) != 0) {
    x -= w / 2;
  } else if ((anchor & RIGHT) != 0) {
    x -= w;
  } else if ((anchor & LEFT) == 0) {
    return;
  }
  if ((anchor & VCENTER) != 0) {
    y -= h / 2;
  } else if ((anchor & BOTTOM) != 0) {
    y -= h;
  } else if ((anchor & TOP) == 0) {
    return;
  }
  DrawRegion(image, 0, 0, w, h, x, y, 0);
}

// Here w and h serve both as the size on screen and as the size of the texture area read, starting
// from the texture origin.
void Graphics::DrawImageNoClip(Image* image, int x, int y, int w, int h, uint8_t flags) {
  if (image == nullptr || image->GetWidth() <= 0 || image->GetHeight() <= 0) return;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  // Top-left, bottom-left, top-right, bottom-right; texel row 0 is the bottom of a framebuffer copy.
  const float xs[4] = {fx, fx, fx + fw, fx + fw};
  const float ys[4] = {fy, fy + fh, fy, fy + fh};
  const float us[4] = {0.0f, 0.0f, fw, fw};
  const float vs[4] = {fh, 0.0f, fh, 0.0f};
  RenderPoint_t corners[4];
  for (int i = 0; i < 4; ++i) {
    float u = us[i];
    float v = vs[i];
    if ((flags & FLIP_X) != 0) u = fw - u;
    if ((flags & FLIP_Y) != 0) v = fh - v;
    // Flips and swap work in texels, before the division, so after a swap the former v is divided
    // by the image width.
    if ((flags & SWAP_UV) != 0) std::swap(u, v);
    corners[i].x = xs[i];
    corners[i].y = ys[i];
    corners[i].u = u / static_cast<float>(image->GetWidth());
    corners[i].v = v / static_cast<float>(image->GetHeight());
    SetColorBytes(corners[i], m_RegionColors[i]);
  }
  queueQuad(image, corners);
}

// The indices count from the mesh's own first point; adding the entry's first vertex makes them
// count from the start of the shared buffer. A mesh with too many points for AllocRenderBuffer is
// not drawn.
void Graphics::DrawImageMesh(Image* image, Array<RenderPoint_t>* points, const uint16_t* indices, int first,
                             int count, Matrix& m, int flags) {
  if (points == nullptr || indices == nullptr || first < 0 || count < 0) return;
  const int n = points->Length();
  Appearance* entry = AllocRenderBuffer(image, n);
  if (entry == nullptr) return;
  const int start = entry->m_pIndexBuffer->AddDataToIndexBuffer(indices, first, count, entry->m_nFirstVertex);
  entry->m_nFirstIndex = start;
  entry->m_nEndIndex = start + count;
  RenderPoint_t* out = entry->GetRenderPoints();
  if (n == 0 || out == nullptr) return;
  // Copies whole points, so the mesh's own z replaces the depth set by AllocRenderBuffer.
  std::memcpy(static_cast<void*>(out), points->ptr(), sizeof(RenderPoint_t) * n);
  // The mesh's own matrix comes first, then the current transform below; swapping the two steps
  // would change the result.
  TransformBy(m, out, n);
  if ((flags & SWAP_UV) != 0) {
    for (int i = 0; i < n; ++i) std::swap(out[i].u, out[i].v);
  }
  TransformVertices(out, n);
}

// Draws at once instead of queueing. The flush keeps earlier draws underneath and takes place even
// when the arguments are then rejected.
void Graphics::DrawColorMesh2(Array<RenderPoint_t>* points, const uint16_t* indices, int first, int count,
                              Color& color, Matrix& m) {
  Flush();
  if (points == nullptr || indices == nullptr || first < 0 || count <= 0) return;
  const host::gl::GlApi& gl = host::gl::Api();
  // Works on a copy so that the caller's points keep their untransformed positions.
  color_mesh_buffer.Copy(*points);
  TransformBy(m, color_mesh_buffer.ptr(), color_mesh_buffer.Length());
  TransformVertices(color_mesh_buffer.ptr(), color_mesh_buffer.Length());
  // Texturing is not switched back on here; Flush enables it each time it starts. The two client
  // arrays do have to be enabled again below, since Flush does not enable the colour array.
  gl.glDisable(GL_TEXTURE_2D);
  gl.glDisableClientState(GL_COLOR_ARRAY);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glColor4ub(color.r, color.g, color.b, color.a);
  if (color_mesh_buffer.ptr() != nullptr) {
    gl.glVertexPointer(2, GL_FLOAT, kStride, &color_mesh_buffer.ptr()->x);
    gl.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices + first);
    m_nFrameTriangles += count / 3;
  }
  color_mesh_buffer.SetLength(0);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

// ---------------------------------------------------------------------------------------------
// Flush

Graphics::PixelMap Graphics::currentPixelMap() {
  // Works out how many pixels one point covers along each axis from GL's current matrices. The map
  // stays invalid when the texture matrix is not the identity or the view has perspective, and
  // assess then leaves the filter question alone.
  const host::gl::GlApi& gl = host::gl::Api();
  GLfloat projection[16] = {};
  GLfloat modelView[16] = {};
  GLfloat texture[16] = {};
  GLint viewport[4] = {};
  gl.glGetFloatv(GL_PROJECTION_MATRIX, projection);
  gl.glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
  gl.glGetFloatv(GL_TEXTURE_MATRIX, texture);
  gl.glGetIntegerv(GL_VIEWPORT, viewport);
  PixelMap map;
  // Texture coordinates must reach the sampler as they are.
  for (int k = 0; k < 16; ++k) {
    // Entries 0, 5, 10 and 15, the multiples of 5, are the diagonal.
    if (texture[k] != (k % 5 == 0 ? 1.0f : 0.0f)) return map;
  }
  // Entry (row, column) of projection x model-view, both column-major.
  auto clip = [&](int row, int column) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) sum += projection[k * 4 + row] * modelView[column * 4 + k];
    return sum;
  };
  const float w = clip(3, 3);
  // A bottom row other than (0, 0, 0, w) would make the scale depend on the position, and one set
  // of four factors could not describe it.
  if (clip(3, 0) != 0.0f || clip(3, 1) != 0.0f || clip(3, 2) != 0.0f || w == 0.0f) return map;
  // Clip space runs from -1 to 1, two units across the viewport, hence the half. For 480 points on
  // 960 pixels, clip(0, 0) is 2 / 480 and the factor 480, which gives 2 pixels per point.
  const float halfWidth = static_cast<float>(viewport[2]) / 2.0f / w;
  const float halfHeight = static_cast<float>(viewport[3]) / 2.0f / w;
  map.a = clip(0, 0) * halfWidth;
  map.b = clip(0, 1) * halfWidth;
  map.c = clip(1, 0) * halfHeight;
  map.d = clip(1, 1) * halfHeight;
  map.valid = true;
  return map;
}

// Finds the largest number of texels stepped over per screen pixel in the entry's triangles; up to
// about 1 means that the texture is not shrunk. Infinity is returned for indices that do not fit
// the buffers, so such an entry counts as shrunk.
float Graphics::texelsPerPixel(const Appearance& entry, const Image& image, const PixelMap& map) {
  constexpr float kUnknown = std::numeric_limits<float>::infinity();
  const RenderPoint_t* p = entry.m_pVertexBuffer->ptr();
  const int length = entry.m_pVertexBuffer->Length();
  const float tw = static_cast<float>(image.GetTexelWidth());
  const float th = static_cast<float>(image.GetTexelHeight());
  float most = 0.0f;
  // The texture's steps along the screen's x and y are constant over a triangle: solve them from
  // two edges, in pixels and texels.
  auto triangle = [&](int i0, int i1, int i2) {
    const RenderPoint_t& o = p[i0];
    const float ex1 = p[i1].x - o.x, ey1 = p[i1].y - o.y;
    const float ex2 = p[i2].x - o.x, ey2 = p[i2].y - o.y;
    const float x1 = map.a * ex1 + map.b * ey1, y1 = map.c * ex1 + map.d * ey1;
    const float x2 = map.a * ex2 + map.b * ey2, y2 = map.c * ex2 + map.d * ey2;
    const float det = x1 * y2 - x2 * y1;
    if (det == 0.0f) return;  // covers no pixel
    const float u1 = (p[i1].u - o.u) * tw, v1 = (p[i1].v - o.v) * th;
    const float u2 = (p[i2].u - o.u) * tw, v2 = (p[i2].v - o.v) * th;
    // Cramer's rule on the two edges. Ten texels across 20 pixels on both axes give edges (20, 0)
    // and (0, 20), det = 400 and dudx = 10 * 20 / 400 = 0.5, a magnified texture.
    const float dudx = (u1 * y2 - u2 * y1) / det, dvdx = (v1 * y2 - v2 * y1) / det;
    const float dudy = (u2 * x1 - u1 * x2) / det, dvdy = (v2 * x1 - v1 * x2) / det;
    const float step = std::max(std::hypot(dudx, dvdx), std::hypot(dudy, dvdy));
    if (!(step <= most)) most = step;  // a NaN stays, and reads as "shrinks"
  };
  if (entry.m_nEndIndex > entry.m_nFirstIndex) {
    const IndexBuffer* indices = entry.m_pIndexBuffer;
    if (indices == nullptr || entry.m_nFirstIndex < 0 || entry.m_nEndIndex > indices->GetCount())
      return kUnknown;
    const uint16_t* list = indices->GetBuffer();
    // A last group of fewer than three indices is ignored.
    for (int k = entry.m_nFirstIndex; k + 2 < entry.m_nEndIndex; k += 3) {
      if (list[k] >= length || list[k + 1] >= length || list[k + 2] >= length) return kUnknown;
      triangle(list[k], list[k + 1], list[k + 2]);
    }
  } else {
    // Quads drawn with the shared quad index list: corners 0, 1, 2 and 3, 2, 1.
    for (int k = entry.m_nFirstVertex; k + 3 < entry.m_nEndVertex; k += 4) {
      triangle(k, k + 1, k + 2);
      triangle(k + 3, k + 2, k + 1);
    }
  }
  return most;
}

// Gathers the entry's bounding boxes in points and texture coordinates, and whether its vertices
// all have full alpha. An empty or out-of-range entry returns early and keeps the default facts.
void Graphics::assess(const Appearance& entry, const PixelMap& map, EntryFacts& facts) const {
  const RenderPoint_t* p = entry.m_pVertexBuffer->ptr();
  const int first = entry.m_nFirstVertex;
  const int end = entry.m_nEndVertex;
  if (p == nullptr || first < 0 || end > entry.m_pVertexBuffer->Length() || end <= first) return;
  float left = p[first].x, right = left, top = p[first].y, bottom = top;
  float u0 = p[first].u, u1 = u0, v0 = p[first].v, v1 = v0;
  bool fullAlpha = true;
  for (int k = first; k < end; ++k) {
    left = std::min(left, p[k].x);
    right = std::max(right, p[k].x);
    top = std::min(top, p[k].y);
    bottom = std::max(bottom, p[k].y);
    u0 = std::min(u0, p[k].u);
    u1 = std::max(u1, p[k].u);
    v0 = std::min(v0, p[k].v);
    v1 = std::max(v1, p[k].v);
    fullAlpha = fullAlpha && p[k].a == 255;
  }
  facts.left = left;
  facts.top = top;
  facts.right = right;
  facts.bottom = bottom;
  // The image describes these vertices only while it still has the texture recorded at queueing;
  // otherwise its filters and size are not used.
  const Image* image = entry.m_nTextureID != 0 && entry.m_pImage != nullptr &&
                               entry.m_pImage->GetTextureID() == entry.m_nTextureID
                           ? entry.m_pImage
                           : nullptr;
  // When the two filters are the same there is nothing to choose between, so the costlier triangle
  // test is skipped.
  if (image != nullptr && map.valid && image->GetOwnMinFilter() != image->GetMagFilter()) {
    facts.magnifyOnly = texelsPerPixel(entry, *image, map) <= kMaxBaseLevelTexelsPerPixel;
    // The determinant turns area in points into area in pixels: a 10 by 10 box at 2 pixels per
    // point is 100 * 4 = 400. For a turned shape this is the area of its bounding box.
    facts.pixels = (right - left) * (bottom - top) * std::fabs(map.a * map.d - map.b * map.c);
  }
  facts.u0 = u0;
  facts.v0 = v0;
  facts.u1 = u1;
  facts.v1 = v1;
  facts.fullAlpha = fullAlpha;
}

// Kept apart from assess because the texel test depends on magnifyOnly, which Flush may still
// clear between the two. Only normal blending qualifies: with alpha 1 it simply replaces what lies
// below.
void Graphics::assessOpacity(const Appearance& entry, EntryFacts& facts) const {
  if (!facts.fullAlpha || entry.m_nBlendMode != BLEND_NORMAL) return;
  const Image* image = entry.m_pImage;
  if (entry.m_nTextureID == 0) {
    facts.opaque = true;  // no texture: the vertex colours alone
  } else if (image != nullptr && image->GetTextureID() == entry.m_nTextureID) {
    const float tw = static_cast<float>(image->GetTexelWidth());
    const float th = static_cast<float>(image->GetTexelHeight());
    facts.opaque = image->IsTexelRegionOpaque(facts.u0 * tw, facts.v0 * th, facts.u1 * tw, facts.v1 * th,
                                              facts.magnifyOnly);
  }
  // A quad covers its whole box when it is one rectangle: corners 0 and 3 opposite, and 1 and 2.
  const RenderPoint_t* p = entry.m_pVertexBuffer->ptr();
  const int first = entry.m_nFirstVertex;
  const int end = entry.m_nEndVertex;
  const bool quad = end - first == 4 && entry.m_nEndIndex <= entry.m_nFirstIndex;
  if (facts.opaque && quad) {
    const RenderPoint_t* q = p + first;
    // The two accepted layouts are those of DrawImageNoClip (top-left, bottom-left, top-right,
    // bottom-right) and of FillRectHorizDegrade and DrawRegionC (bottom-left, bottom-right,
    // top-left, top-right). The comparison is exact, so a slanted quad fails it and hides nothing.
    facts.cover = q[0].x != q[3].x && q[0].y != q[3].y &&
                  ((q[1].x == q[0].x && q[1].y == q[3].y && q[2].x == q[3].x && q[2].y == q[0].y) ||
                   (q[1].x == q[3].x && q[1].y == q[0].y && q[2].x == q[0].x && q[2].y == q[3].y));
  }
}

// Draws and empties the queue in order, and returns the number of triangles drawn. It first judges
// each entry, then finds the hidden ones, then joins neighbours into runs with one GL state each.
// Afterwards filters, blend function and blend switch are put back.
int Graphics::Flush() {
  const host::gl::GlApi& gl = host::gl::Api();
  gl.glEnable(GL_TEXTURE_2D);
  // Runs on the first flush after BeginFrame or BeginBatch with a projection. Buffer 0 has to be
  // bound for GL to take the vertex pointers as addresses in client memory.
  if (m_bResetState) {
    gl.glClientActiveTexture(GL_TEXTURE1);
    gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glClientActiveTexture(GL_TEXTURE0);
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glDisable(GL_CULL_FACE);
    gl.glEnable(GL_SCISSOR_TEST);
    m_bResetState = false;
    m_nBoundTexture = 0;
    gl.glMatrixMode(GL_TEXTURE);
    gl.glLoadIdentity();
    gl.glScalef(1.0f, 1.0f, 1.0f);
    gl.glMatrixMode(GL_MODELVIEW);
  }

  Array<Appearance>& queue = *m_pRenderQueue;
  const int n = queue.Length();
  // What each entry is, then which are hidden by an opaque quad queued after them (walking back
  // from the last, with the latest covers in hand).
  if (static_cast<int>(m_Facts.size()) < n) m_Facts.resize(static_cast<size_t>(n));
  bool anyOpaque = false;
  // The GL transform is asked for once, and only when a queued texture has two filters.
  PixelMap map;
  bool mapKnown = false;
  for (int k = 0; k < n; ++k) {
    m_Facts[k] = EntryFacts();
    const Appearance& entry = queue[k];
    if (entry.IsEmpty() || entry.m_pVertexBuffer == nullptr) continue;
    if (!mapKnown && entry.m_pImage != nullptr &&
        entry.m_pImage->GetOwnMinFilter() != entry.m_pImage->GetMagFilter()) {
      map = currentPixelMap();
      mapKnown = true;
    }
    assess(entry, map, m_Facts[k]);
  }
  // A small entry drawn apart from its neighbours of the same texture only because it keeps the
  // texture's size would cost a draw more than it saves: it is drawn with them, mipmaps and all.
  auto sameRun = [&](int a, int b) {
    return queue[a].m_nTextureID == queue[b].m_nTextureID && queue[a].m_nBlendMode == queue[b].m_nBlendMode &&
           queue[a].m_pVertexBuffer == queue[b].m_pVertexBuffer;
  };
  // The forward pass lets a small entry follow the one before it, the backward pass the one after
  // it. If a small entry A comes first and a mipmapped B follows, A has no predecessor in pass 0
  // but meets B in pass 1. A cleared flag carries on to the next small neighbour.
  for (int pass = 0; pass < 2; ++pass) {
    int previous = -1;
    for (int step = 0; step < n; ++step) {
      const int k = pass == 0 ? step : n - 1 - step;
      if (queue[k].IsEmpty() || queue[k].m_pVertexBuffer == nullptr) continue;
      EntryFacts& f = m_Facts[k];
      if (f.magnifyOnly && f.pixels < kMinMagnifyOnlyPixels && previous >= 0 && sameRun(previous, k) &&
          !m_Facts[previous].magnifyOnly) {
        f.magnifyOnly = false;
      }
      previous = k;
    }
  }
  for (int k = 0; k < n; ++k) {
    if (queue[k].IsEmpty() || queue[k].m_pVertexBuffer == nullptr) continue;
    assessOpacity(queue[k], m_Facts[k]);
  }
  {
    struct Box {
      float left, top, right, bottom;
    };
    Box covers[kMaxCovers];
    int coverCount = 0;
    constexpr float kFar = std::numeric_limits<float>::max();
    for (int k = n - 1; k >= 0; --k) {
      EntryFacts& f = m_Facts[k];
      if (queue[k].IsEmpty() || queue[k].m_pVertexBuffer == nullptr) continue;
      // The covers come from entries queued later, so they are drawn on top. One cover must
      // contain the whole box; two that hide it only together do not count.
      for (int c = 0; c < coverCount && !f.hidden; ++c) {
        f.hidden = f.left >= covers[c].left && f.right <= covers[c].right && f.top >= covers[c].top &&
                   f.bottom <= covers[c].bottom;
      }
      // A hidden quad already lies inside a cover, so its own box would add nothing.
      if (f.hidden || !f.cover) continue;
      // Edges inside the screen are pulled in by the margin, so that a box reaching right to the
      // cover's edge is not counted as hidden. An edge at or past the screen's is pushed out
      // without limit, since nothing beyond it shows: a full-screen opaque quad hides all entries
      // before it.
      const Box box{f.left <= 0.0f ? -kFar : f.left + kCoverMargin,
                    f.top <= 0.0f ? -kFar : f.top + kCoverMargin,
                    f.right >= static_cast<float>(m_nWidth) ? kFar : f.right - kCoverMargin,
                    f.bottom >= static_cast<float>(m_nHeight) ? kFar : f.bottom - kCoverMargin};
      if (coverCount == kMaxCovers) {
        // When the list is full, the cover found first, which is the one queued last, makes room.
        std::move(covers + 1, covers + kMaxCovers, covers);
        coverCount -= 1;
      }
      covers[coverCount++] = box;
    }
    for (int k = 0; k < n; ++k) {
      EntryFacts& f = m_Facts[k];
      // Small opaque entries are treated as blended, so that they do not split runs for a small
      // gain. Their covers were recorded above and still count.
      f.opaque = f.opaque && !f.hidden && (f.right - f.left) * (f.bottom - f.top) >= kOpaqueRunMinArea;
      anyOpaque = anyOpaque || f.opaque;
    }
  }
  // Blending as the caller left it; opaque runs switch it off for their draw.
  const bool blendWasOn = anyOpaque && gl.glIsEnabled(GL_BLEND) == GL_TRUE;
  bool blendOn = blendWasOn;

  int triangles = 0;
  // Assumes that the normal blend function is in force on entry; BeginFrame sets it, and the end
  // of each flush restores it.
  TBlendMode applied = BLEND_NORMAL;
  const Image* changedFilter = nullptr;  // bound, and drawn with its magnifying filter alone
  int i = 0;
  while (i < n) {
    const Appearance& head = queue[i];
    if (head.IsEmpty() || head.m_pVertexBuffer == nullptr || m_Facts[i].hidden) {
      ++i;
      continue;
    }
    // A run: following entries of the same buffer, texture, blend mode and opacity whose vertices
    // (or indices) continue where the run ends. Entries that carry indices and entries drawn with
    // the quad index list never share a run.
    const bool indexed = head.m_nEndIndex > head.m_nFirstIndex;
    const bool opaque = m_Facts[i].opaque;
    int endVertex = head.m_nEndVertex;
    int endIndex = head.m_nEndIndex;
    int j = i + 1;
    for (; j < n; ++j) {
      const Appearance& next = queue[j];
      if (next.IsEmpty()) continue;
      const bool nextIndexed = next.m_nEndIndex > next.m_nFirstIndex;
      // An entry with another texture ends the run even if a matching one follows, because drawing
      // out of order would change what lies on top. A hidden entry ends it as well, since its
      // vertices sit between those of its neighbours.
      if (next.m_nTextureID != head.m_nTextureID || next.m_nBlendMode != head.m_nBlendMode ||
          next.m_pVertexBuffer != head.m_pVertexBuffer || nextIndexed != indexed || m_Facts[j].hidden ||
          m_Facts[j].opaque != opaque || m_Facts[j].magnifyOnly != m_Facts[i].magnifyOnly) {
        break;
      }
      // Quads 0 to 4 and 4 to 8 join into one draw of vertices 0 to 8; a gap between them starts a
      // new run.
      if (indexed ? next.m_nFirstIndex != endIndex : next.m_nFirstVertex != endVertex) break;
      endVertex = next.m_nEndVertex;
      endIndex = next.m_nEndIndex;
    }

    if (head.m_nBlendMode != applied) {
      applyBlend(head.m_nBlendMode);
      applied = head.m_nBlendMode;
    }
    // An opaque run needs blending off and others need it on, so equal values mean that the switch
    // is in the wrong position.
    if (blendWasOn && blendOn == opaque) {
      if (opaque) {
        gl.glDisable(GL_BLEND);
      } else {
        gl.glEnable(GL_BLEND);
      }
      blendOn = !opaque;
    }
    // A texture whose minifying filter was changed gets its own back while it is still bound,
    // before another one is bound: other drawing samples it as it was made.
    if (changedFilter != nullptr && changedFilter->GetTextureID() != head.m_nTextureID) {
      changedFilter->SetMinFilter(changedFilter->GetOwnMinFilter());
      changedFilter = nullptr;
    }
    gl.glBindTexture(GL_TEXTURE_2D, head.m_nTextureID);
    m_nBoundTexture = head.m_nTextureID;
    if (head.m_pImage != nullptr && head.m_pImage->GetTextureID() == head.m_nTextureID) {
      const Image& image = *head.m_pImage;
      // Has to follow the bind, as the filter is set on the bound texture. An entry that is
      // nowhere shrunk uses the magnifying filter for both cases.
      image.SetMinFilter(m_Facts[i].magnifyOnly ? image.GetMagFilter() : image.GetOwnMinFilter());
      if (image.GetMinFilter() != image.GetOwnMinFilter()) changedFilter = &image;
    }

    const Array<RenderPoint_t>& vertices = *head.m_pVertexBuffer;
    if (indexed && head.m_pIndexBuffer != nullptr && endIndex <= head.m_pIndexBuffer->GetCount()) {
      // Indexed entries count from the start of the buffer, so the pointers are set there. The
      // shared quad list starts at 0, so the other branch moves the pointers to the run's first
      // vertex instead.
      SetClientPointers(vertices.ptr());
      gl.glDrawElements(GL_TRIANGLES, endIndex - head.m_nFirstIndex, GL_UNSIGNED_SHORT,
                        head.m_pIndexBuffer->GetBuffer() + head.m_nFirstIndex);
      triangles += (endIndex - head.m_nFirstIndex) / 3;
    } else if (!indexed) {
      // The quad index list covers 1,024 quads; longer runs are drawn in pieces of that size.
      const int quads = (endVertex - head.m_nFirstVertex) / 4;
      // For 2,500 quads the pieces are 1,024, 1,024 and 452.
      for (int done = 0; done < quads; done += kQuadIndexQuads) {
        const int piece = quads - done < kQuadIndexQuads ? quads - done : kQuadIndexQuads;
        SetClientPointers(vertices.ptr() + head.m_nFirstVertex + done * 4);
        gl.glDrawElements(GL_TRIANGLES, piece * 6, GL_UNSIGNED_SHORT, m_pQuadIndices);
      }
      triangles += quads * 2;
    }
    i = j;
  }
  if (blendWasOn && !blendOn) gl.glEnable(GL_BLEND);
  if (changedFilter != nullptr) changedFilter->SetMinFilter(changedFilter->GetOwnMinFilter());

  // Hidden and empty entries are cleared too, or their vertices would stay in the shared buffers
  // and take up room. This has to wait until all runs are drawn, since several entries may use one
  // buffer.
  for (int k = 0; k < n; ++k) queue[k].Clear();
  queue.SetLength(0);
  if (applied != BLEND_NORMAL) applyBlend(BLEND_NORMAL);
  // Hidden entries are not counted, neither here nor in the result.
  m_nFrameTriangles += triangles;
  return triangles;
}

}  // namespace VUZ::Legacy
