// Graphics: the one 2D drawing context of the application. The Desktop creates it with its size,
// widgets, fonts, sprite banks and the game draw through it. Draws are transformed on the CPU by a
// stack of 2D matrices, queued per texture and blend mode, and drawn by Flush in as few
// glDrawElements calls as possible, leaving out what a later opaque rectangle covers and drawing
// large opaque runs without blending. Stands on host::gl::Api(), vuz/math Matrix, vuz/types Array,
// Color and DRect, and the device geometry of HardwareDevice.
#pragma once

#include <cstdint>
#include <vector>

#include "vuz/math/Matrix.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"
#include "vuz/types/Rect.h"

namespace VUZ::Scene {
class Geometry;
class Group;
}  // namespace VUZ::Scene

namespace VUZ::Legacy {

class Appearance;
class Image;
class TextureManager;

class Graphics {
 public:
  // The 2D vertex, also the client-array layout handed to GL (24-byte stride): position x, y, z
  // (GL reads x and y), colour bytes red, green, blue, alpha, texture coordinates u, v.
  struct RenderPoint_t {
    RenderPoint_t() = default;
    RenderPoint_t(const RenderPoint_t&) = default;
    RenderPoint_t& operator=(const RenderPoint_t&) = default;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
    float u = 0.0f;
    float v = 0.0f;
  };

  // A growable list of 16-bit indices; grows in steps of 1,024 entries.
  class IndexBuffer {
   public:
    IndexBuffer();
    ~IndexBuffer();
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    // Appends values[first .. first + count - 1], each plus base; returns the count before.
    int AddDataToIndexBuffer(const uint16_t* values, int first, int count, int base);
    // Replaces the contents by a copy of values[first .. first + count - 1].
    void setIndexBuffer(const uint16_t* values, int first, int count);
    // Count 0; the storage stays.
    void Clear() { m_nCount = 0; }
    bool IsEmpty() const { return m_nCount <= 0; }
    int GetNumOfTriangles() const { return m_nCount / 3; }
    int GetCount() const { return m_nCount; }
    int GetCapacity() const { return m_nCapacity; }
    uint16_t* GetBuffer() const { return m_pBuffer; }

    uint16_t* m_pBuffer = nullptr;
    int32_t m_nCapacity = 0;
    int32_t m_nCount = 0;
  };

  // How a run is blended when drawn.
  enum TBlendMode : int32_t {
    BLEND_NORMAL = 0,    // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
    BLEND_ADDITIVE = 1,  // GL_SRC_ALPHA, GL_ONE
    BLEND_MULTIPLY = 2,  // GL_DST_COLOR, GL_ZERO
  };

  // Anchor flags of DrawImage and of the font calls: one horizontal and one vertical flag.
  enum TAnchor : uint8_t {
    HCENTER = 1,
    VCENTER = 2,
    LEFT = 4,
    RIGHT = 8,
    TOP = 16,
    BOTTOM = 32,
    BASELINE = 64,
  };

  // Flag bits of the region and image draws.
  enum TTransformFlag : uint8_t {
    FLIP_X = 1,   // mirror horizontally
    FLIP_Y = 2,   // mirror vertically
    SWAP_UV = 8,  // exchange u and v (DrawImageNoClip, DrawImageMesh)
  };

  // Entries of the shared quad index list: 1,024 quads of six indices.
  static constexpr int kQuadIndexQuads = 1024;
  static constexpr int kQuadIndexCount = kQuadIndexQuads * 6;
  // Slots added to the transform stack each time it runs out.
  static constexpr int kTransformStackStep = 64;
  // Most vertices one image's buffer holds before the queue is flushed: 16-bit indices reach no
  // further.
  static constexpr int kMaxVerticesPerBuffer = 65536;
  // Flush draws an opaque queued entry (full alpha, normal blending, every texel it samples
  // opaque) without blending when its bounding box covers at least this many square points; a
  // smaller one stays in its blended run, as a run of its own would cost more than it saves.
  static constexpr float kOpaqueRunMinArea = 48.0f * 48.0f;
  // An opaque axis-aligned quad hides the entries queued before it that lie wholly inside it;
  // its sides within the screen count this far inside (points), so no pixel on its edge is lost.
  static constexpr float kCoverMargin = 0.5f;
  // Most covering quads Flush keeps track of at a time (the latest ones).
  static constexpr int kMaxCovers = 4;
  // A texture whose minifying filter differs from its magnifying one is drawn with the magnifying
  // filter alone when no triangle of the run maps more than this many texels onto a pixel's side:
  // at one texel a pixel or fewer the rasteriser magnifies anyway. The slack above 1 stays far
  // below what would give the next mipmap level a weight (a 256th) on a drawn pixel.
  static constexpr float kMaxBaseLevelTexelsPerPixel = 1.0f + 1.0f / 4096.0f;
  // An entry that keeps its texture's size is drawn apart from its neighbours of the same texture
  // that shrink it only when its box covers at least this many pixels: a draw call more costs
  // about what the mipmap work of a few thousand pixels does on a software rasteriser.
  static constexpr float kMinMagnifyOnlyPixels = 256.0f * 256.0f;

  Graphics(int width, int height);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  // Frame and batches.
  void InitGraphics(VUZ::Types::Color& clear);
  void BeginFrame();
  int EndFrame();
  bool BeginBatch(bool setProjection);
  void EndBatch();
  void Reset(int, int);
  void SetParallelProjection();

  // Clip and scissor (logical points).
  void SetClip(int x, int y, int w, int h);
  void SetDefaultClip();
  int GetClipX() const { return m_nClipX; }
  int GetClipY() const { return m_nClipY; }
  int GetClipWidth() const { return m_nClipWidth; }
  int GetClipHeight() const { return m_nClipHeight; }
  void SetScissor(int x, int y, int w, int h);
  void SetScissor(VUZ::Types::DRect& rect);
  void GetScissor(VUZ::Types::DRect& rect) const;

  // Colour, depth and blending.
  void SetColor(VUZ::Types::Color color);
  void SetColor(int argb);
  void SetRegionColors(VUZ::Types::Color bottomLeft, VUZ::Types::Color bottomRight, VUZ::Types::Color topLeft,
                       VUZ::Types::Color topRight);
  // The colour last set, and the four corner colours in SetRegionColors' order.
  VUZ::Types::Color GetColor() const { return VUZ::Types::Color(m_nColorR, m_nColorG, m_nColorB, m_nColorA); }
  const VUZ::Types::Color* GetRegionColors() const { return m_RegionColors; }
  void SetDepth(int16_t depth) { m_nDepth = depth; }
  int16_t GetDepth() const { return m_nDepth; }
  // Turns depth writes on or off for what is drawn from now on: the queue made so far is drawn
  // first, under the setting it was made with.
  void SetDepthWrite(bool on);
  void EnableAdditive(bool on) { m_nBlendMode = on ? BLEND_ADDITIVE : BLEND_NORMAL; }
  bool IsAdditiveEnable() const { return m_nBlendMode == BLEND_ADDITIVE; }
  TBlendMode GetBlendMode() const { return m_nBlendMode; }
  void SetBlendMode(TBlendMode mode) { m_nBlendMode = mode; }
  // The image the fill operations draw with; null means the context's own appearance.
  void SetUntexturedImage(Image* image) { m_pUntexturedImage = image; }

  // Transforms (angles in radians). The local transform applies before those pushed earlier.
  void PushTransform(float tx, float ty, float sx, float sy, float angle);
  void PushTranslate(float tx, float ty) { PushTransform(tx, ty, 1.0f, 1.0f, 0.0f); }
  void PushRotate(float angle) { PushTransform(0.0f, 0.0f, 1.0f, 1.0f, angle); }
  void PushScale(float sx, float sy) { PushTransform(0.0f, 0.0f, sx, sy, 0.0f); }
  void PopTransform();
  VUZ::Math::Matrix* GetCurrentTransform();
  void GetCurrentTransform(VUZ::Math::Matrix& out);
  int GetTransformDepth() const { return m_nTransformTop; }
  void TransformVertices(RenderPoint_t* points, int count);

  // Drawing: each operation queues and returns; Flush draws.
  void FillRect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  void FillRect(int x, int y, int w, int h, VUZ::Types::Color color);
  void FillRect(int x, int y, int w, int h, int argb);
  void FillRectHorizDegrade(int x, int y, int w, int h, VUZ::Types::Color top, VUZ::Types::Color bottom);
  void DrawRegionC(Image* image, float sx, float sy, float sw, float sh, float dx, float dy, uint8_t flags,
                   int c0, int c1, int c2, int c3);
  void DrawRegionC(Image* image, int sx, int sy, int sw, int sh, int dx, int dy, uint8_t flags, int color);
  void DrawRegion(Image* image, int sx, int sy, int sw, int sh, int dx, int dy, uint8_t flags);
  void DrawRegion(int16_t image, int sx, int sy, int sw, int sh, int dx, int dy, uint8_t flags, int color);
  void DrawRegionf(int16_t image, float sx, float sy, float sw, float sh, float dx, float dy, uint8_t flags,
                   int color);
  void DrawImage(Image* image, int x, int y, uint8_t anchor);
  void DrawImageNoClip(Image* image, int x, int y, int w, int h, uint8_t flags);
  void DrawImageMesh(Image* image, VUZ::Types::Array<RenderPoint_t>* points, const uint16_t* indices,
                     int first, int count, VUZ::Math::Matrix& m, int flags);
  void DrawColorMesh2(VUZ::Types::Array<RenderPoint_t>* points, const uint16_t* indices, int first, int count,
                      VUZ::Types::Color& color, VUZ::Math::Matrix& m);

  // Queue primitives for the sprite and font code. The returned entry's GetRenderPoints() are the
  // count fresh vertices to fill; they stay valid until the next allocation for the same image.
  Appearance* AllocRenderBuffer(Image* image, int count);
  Appearance* AllocRenderBuffer(Image* image, int count, bool setDepth);
  void AddDataDefaultIndexBuffer(Appearance* entry);
  void SetCurrentTexture(Image*) {}

  // Draws the queue and empties it; returns the number of triangles drawn.
  int Flush();
  // Scene bridges (GraphicsScene.cpp): draws one geometry's vertex data inside the 2D pass (after
  // the queue), and turns the queue into geometries under a group.
  void Flush(VUZ::Scene::Geometry* geometry);
  void Flush(VUZ::Scene::Group* group);

  // The texture manager whose images DrawRegion(int16 ...) and DrawRegionf draw (the Desktop's).
  static void SetTextureManager(TextureManager* manager) { s_pTextureManager = manager; }
  static TextureManager* GetTextureManager() { return s_pTextureManager; }

  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  int GetFrameTriangles() const { return m_nFrameTriangles; }
  int GetBatchDepth() const { return m_nBatchDepth; }
  const uint16_t* GetQuadIndices() const { return m_pQuadIndices; }
  Appearance* GetOwnAppearance() const { return m_pAppearance; }

  // Fields, in the engine's style: plain and public.
  int32_t m_nBatchDepth = 0;
  int32_t m_nFrameTriangles = 0;
  VUZ::Types::DRect m_rScissor;
  bool m_bResetState = false;
  TBlendMode m_nBlendMode = BLEND_NORMAL;
  bool m_bBatching = true;
  int32_t m_nDefaultWidth = 0;
  int32_t m_nDefaultHeight = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  uint8_t m_nColorA = 255;
  uint8_t m_nColorR = 255;
  uint8_t m_nColorG = 255;
  uint8_t m_nColorB = 255;
  int32_t m_nClipX = 0;
  int32_t m_nClipY = 0;
  int32_t m_nClipWidth = 0;
  int32_t m_nClipHeight = 0;
  Image* m_pUntexturedImage = nullptr;
  // Corner colours: bottom-left, bottom-right, top-left, top-right.
  VUZ::Types::Color m_RegionColors[4];
  VUZ::Types::Array<Appearance>* m_pRenderQueue = nullptr;
  Appearance* m_pAppearance = nullptr;
  uint16_t* m_pQuadIndices = nullptr;
  uint32_t m_nBoundTexture = 0;
  int16_t m_nDepth = 0;
  VUZ::Math::Matrix m_mScratch;
  VUZ::Types::Array<VUZ::Math::Matrix*>* m_pTransformStack = nullptr;
  int32_t m_nTransformTop = -1;
  bool m_bBatchProjection = false;

 private:
  // What Flush works out about one queued entry: its bounding box (points), whether it can be
  // drawn without blending, and whether a later opaque quad hides it.
  struct EntryFacts {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool opaque = false;
    bool cover = false;
    bool hidden = false;
    // Drawn with the texture's magnifying filter alone (its minifying one differs, and no
    // triangle shrinks the texture).
    bool magnifyOnly = false;
    // Pixels of the box (when magnifyOnly was worked out), the texture coordinates' box and
    // whether every vertex has full alpha.
    float pixels = 0.0f;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
    bool fullAlpha = false;
  };
  // How points map to framebuffer pixels in the current GL transform: x' = a x + b y, y' = c x + d y
  // (translation left out). valid is false for a projective transform.
  struct PixelMap {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
    bool valid = false;
  };
  static PixelMap currentPixelMap();
  // The most texels a triangle of the entry maps onto a pixel's side, in either screen direction.
  static float texelsPerPixel(const Appearance& entry, const Image& image, const PixelMap& map);
  void assess(const Appearance& entry, const PixelMap& map, EntryFacts& facts) const;
  // Whether the entry can be drawn without blending, and whether it covers its box; after
  // magnifyOnly is settled (level 0 alone answers for a run that samples nothing else).
  void assessOpacity(const Appearance& entry, EntryFacts& facts) const;
  std::vector<EntryFacts> m_Facts;

  // The matrix stack back to one identity at slot 0.
  void resetTransformStack();
  // Queues one quad of the given corners (bottom-left, bottom-right, top-left, top-right).
  void queueQuad(Image* image, const RenderPoint_t corners[4]);
  // Applies a blend mode's factors.
  static void applyBlend(TBlendMode mode);

  static TextureManager* s_pTextureManager;
};

// One run of vertices and indices drawn with one texture and blend mode. Every Image owns one with
// its buffers; the queue holds copies that share those buffers.
class Appearance {
 public:
  Appearance() = default;
  Appearance(const Appearance&) = default;
  Appearance& operator=(const Appearance&) = default;

  // Creates an empty vertex array and index buffer (owned by whoever calls DeallocBuffers).
  void AllocBuffers();
  void DeallocBuffers();
  // A copy of source's texture and buffers covering vertices [first, end), no indices yet.
  void SetAppearance(const Appearance* source, int first, int end, Graphics::TBlendMode mode);
  // The run's first vertex in the shared vertex buffer.
  Graphics::RenderPoint_t* GetRenderPoints() const;
  bool IsEmpty() const { return m_nEndVertex - m_nFirstVertex <= 0; }
  // Empties the shared vertex and index buffers.
  void Clear();

  uint32_t GetTextureID() const { return m_nTextureID; }
  void SetTextureID(uint32_t id) { m_nTextureID = id; }
  int GetStartOffsetVB() const { return m_nFirstVertex; }
  Graphics::TBlendMode GetAdditiveBlend() const { return m_nBlendMode; }
  VUZ::Types::Array<Graphics::RenderPoint_t>* GetVertexBuffer() const { return m_pVertexBuffer; }
  Graphics::IndexBuffer* GetIndexBuffer() const { return m_pIndexBuffer; }

  uint32_t m_nTextureID = 0;
  Graphics::TBlendMode m_nBlendMode = Graphics::BLEND_NORMAL;
  int32_t m_nFirstVertex = 0;
  int32_t m_nEndVertex = 0;
  int32_t m_nFirstIndex = 0;
  int32_t m_nEndIndex = 0;
  // The image whose texture and buffers these are (null for the context's own).
  const Image* m_pImage = nullptr;
  VUZ::Types::Array<Graphics::RenderPoint_t>* m_pVertexBuffer = nullptr;
  Graphics::IndexBuffer* m_pIndexBuffer = nullptr;
};

// The context's draw queue.
VUZ::Types::Array<Appearance>* GetRenderAppearance(Graphics* graphics);
// Does nothing; kept for callers that select a texture before drawing.
void Graphics_SetCurrentTexture(Image* image);

// Scratch vertices of DrawColorMesh2.
extern VUZ::Types::Array<Graphics::RenderPoint_t> color_mesh_buffer;

}  // namespace VUZ::Legacy
