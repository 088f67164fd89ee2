// RenderState: how one mesh is drawn: textures, colours, specular, point size, texture matrix, fog,
// clip plane and a word of render flags. Each value is a component that is present or absent; an
// absent value reads as a fixed default. Scene entities own one, the scene walk merges them with
// Combine and the mesh renderer turns them into GL state. Stands on Image, Matrix and Color.
#pragma once

#include <cstdint>

#include "vuz/math/Matrix.h"
#include "vuz/types/Color.h"

namespace VUZ::Legacy {
class Image;
}

namespace VUZ::Render {

class RenderState {
 public:
  // Component bits of the mask.
  enum TComponent : uint32_t {
    COMPONENT_TEXTURE = 1,
    COMPONENT_TEXTURE_MATRIX = 2,
    COMPONENT_COLOR = 4,
    COMPONENT_SPECULAR_COLOR = 8,
    COMPONENT_SPECULAR_EXPONENT = 16,
    COMPONENT_RENDER_FLAGS = 32,
    COMPONENT_POINT_SIZE = 64,
    COMPONENT_SECOND_TEXTURE = 128,
    COMPONENT_TEXTURE_OPERATION = 256,
    COMPONENT_FOG = 512,
    COMPONENT_CLIP_PLANE = 1024,
  };
  static constexpr int kComponentCount = 11;

  // Render flag bits the renderers and the lighting interpret; other bits are carried along.
  enum TRenderFlag : int32_t {
    FLAG_ALPHA_BLEND = 1,  // source alpha, one minus source alpha; depth-sorted
    FLAG_ADDITIVE = 2,     // one, one (when FLAG_ALPHA_BLEND is clear); depth-sorted
    FLAG_LIGHTING = 4,     // lit on the CPU by the scene's lights
    FLAG_NO_CULLING = 8,   // both sides drawn
    FLAG_NO_DEPTH_WRITE = 16,
    FLAG_NO_DEPTH_TEST = 32,  // depth function always passes
    FLAG_DEPTH_EQUAL = 64,    // depth test with the equal function
    FLAG_NEVER_SORTED = 128,  // drawn in push order even when blended
    FLAG_ALPHA_TEST = 512,
  };

  // Floats of the fog parameters: start, end, density, red, green, blue, alpha (0..1).
  static constexpr int kFogParamCount = 7;
  // Floats of the clip-plane equation a, b, c, d.
  static constexpr int kClipPlaneCount = 4;
  // Load option of CreateTexture(index).
  static constexpr unsigned int kDefaultTextureOption = 10;

  RenderState();
  RenderState(const RenderState& other);
  RenderState& operator=(const RenderState& other);

  // Takes the other's mask and flag word, and the values of the components present in it.
  void Copy(const RenderState& other);
  // A heap copy the caller owns.
  RenderState* Clone() const;
  // Empty mask, flags 0; the stored values stay hidden.
  void Clear();

  void SetComponent(int bit) { m_nComponents |= static_cast<uint32_t>(bit); }
  bool HasComponent(int bit) const { return (m_nComponents & static_cast<uint32_t>(bit)) != 0; }
  uint32_t GetComponents() const { return m_nComponents; }

  void SetTexture(VUZ::Legacy::Image* image);
  void SetSecondTexture(VUZ::Legacy::Image* image);
  void SetTextureMatrix(const VUZ::Math::Matrix& m);
  void SetColor(const VUZ::Types::Color& color);
  void SetSpecularColor(const VUZ::Types::Color& color);
  void SetSpecularExponent(float exponent);
  void SetPointSize(float size);
  void SetTextureOperation(int op);
  // Copies seven floats; null is ignored.
  void SetFogParams(const float* params);
  // Copies four floats; null is ignored.
  void SetClipPlane(const float* plane);
  void SetRenderFlags(int32_t flags);

  VUZ::Legacy::Image* GetTexture() const;
  VUZ::Legacy::Image* GetSecondTexture() const;
  VUZ::Math::Matrix GetTextureMatrix() const;
  VUZ::Types::Color GetColor() const;
  VUZ::Types::Color GetSpecularColor() const;
  float GetSpecularExponent() const;
  float GetPointSize() const;
  int GetTextureOperation() const;
  int32_t GetRenderFlags() const;

  bool HasTextureMatrix() const { return HasComponent(COMPONENT_TEXTURE_MATRIX); }
  bool HasFogParams() const { return HasComponent(COMPONENT_FOG); }
  bool HasClipPlane() const { return HasComponent(COMPONENT_CLIP_PLANE); }
  // The stored floats whether or not the component is present; callers test first.
  float* GetFogParams() { return m_fFogParams; }
  const float* GetFogParams() const { return m_fFogParams; }
  float* GetClipPlane() { return m_fClipPlane; }
  const float* GetClipPlane() const { return m_fClipPlane; }

  // ORs bits into present flags, or sets them when the flags are absent.
  void AddRenderFlags(int32_t flags);
  // Clears bits; the component goes when no bit is left.
  void RemoveRenderFlags(int32_t flags);

  // Loads image `index` of the Desktop's texture manager with the load option and takes it as the
  // texture. The component is set even when the manager (or the image) is missing; the texture is
  // then null.
  void CreateTexture(unsigned int index, unsigned int option);
  void CreateTexture(unsigned int index) { CreateTexture(index, kDefaultTextureOption); }

  // Overlays the components present in `other` (null does nothing): values replace, flags are ORed.
  void Combine(const RenderState* other);

  VUZ::Legacy::Image* m_pTexture = nullptr;
  VUZ::Legacy::Image* m_pSecondTexture = nullptr;
  VUZ::Math::Matrix m_mTextureMatrix;
  VUZ::Types::Color m_Color;
  VUZ::Types::Color m_SpecularColor;
  float m_fPointSize = 1.0f;
  int32_t m_nTextureOperation = 0;
  float m_fSpecularExponent = 10.0f;
  float m_fFogParams[kFogParamCount] = {};
  float m_fClipPlane[kClipPlaneCount] = {};
  int32_t m_nRenderFlags = 0;
  uint32_t m_nComponents = 0;
};

}  // namespace VUZ::Render
