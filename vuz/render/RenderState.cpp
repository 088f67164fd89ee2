// RenderState: component-flagged drawing state of one mesh.
#include "vuz/render/RenderState.h"

#include <cstring>

#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextureManager.h"

namespace VUZ::Render {

using VUZ::Math::Matrix;
using VUZ::Types::Color;

// The in-class initialisers leave the mask at 0, so a new state reports each getter's fallback and
// not the stored field: the specular exponent field holds 10 but reads as -1 until it is set.
RenderState::RenderState() = default;

// The fields take their initialisers before Copy runs, so components absent from the source hold
// those initial values here, not the source's hidden ones.
RenderState::RenderState(const RenderState& other) {
  Copy(other);
}

RenderState& RenderState::operator=(const RenderState& other) {
  if (this != &other) Copy(other);
  return *this;
}

// The mask is replaced, not merged: a target with texture and colour (mask 5) that copies a
// colour-only state (mask 4) ends at 4. Its old texture pointer stays in the field, but GetTexture
// then returns null. Textures are copied as pointers, so both states refer to the same image.
void RenderState::Copy(const RenderState& other) {
  m_nComponents = other.m_nComponents;
  // Copied without a mask test, so the raw word matches the source even when its flags component
  // is absent.
  m_nRenderFlags = other.m_nRenderFlags;
  if (m_nComponents == 0) return;
  if (other.HasComponent(COMPONENT_TEXTURE)) m_pTexture = other.m_pTexture;
  if (other.HasComponent(COMPONENT_SECOND_TEXTURE)) m_pSecondTexture = other.m_pSecondTexture;
  if (other.HasComponent(COMPONENT_TEXTURE_MATRIX)) m_mTextureMatrix = other.m_mTextureMatrix;
  if (other.HasComponent(COMPONENT_COLOR)) m_Color = other.m_Color;
  if (other.HasComponent(COMPONENT_SPECULAR_COLOR)) m_SpecularColor = other.m_SpecularColor;
  if (other.HasComponent(COMPONENT_SPECULAR_EXPONENT)) m_fSpecularExponent = other.m_fSpecularExponent;
  if (other.HasComponent(COMPONENT_POINT_SIZE)) m_fPointSize = other.m_fPointSize;
  if (other.HasComponent(COMPONENT_TEXTURE_OPERATION)) m_nTextureOperation = other.m_nTextureOperation;
  if (other.HasComponent(COMPONENT_FOG)) std::memcpy(m_fFogParams, other.m_fFogParams, sizeof(m_fFogParams));
  if (other.HasComponent(COMPONENT_CLIP_PLANE))
    std::memcpy(m_fClipPlane, other.m_fClipPlane, sizeof(m_fClipPlane));
}

RenderState* RenderState::Clone() const {
  return new RenderState(*this);
}

void RenderState::Clear() {
  m_nComponents = 0;
  m_nRenderFlags = 0;
}

// A null image still marks the component present. GetTexture returns null either way, but Combine
// lets a present null replace a texture set earlier on the path, while an absent one leaves it
// alone.
void RenderState::SetTexture(VUZ::Legacy::Image* image) {
  m_pTexture = image;
  SetComponent(COMPONENT_TEXTURE);
}

void RenderState::SetSecondTexture(VUZ::Legacy::Image* image) {
  m_pSecondTexture = image;
  SetComponent(COMPONENT_SECOND_TEXTURE);
}

void RenderState::SetTextureMatrix(const Matrix& m) {
  m_mTextureMatrix = m;
  SetComponent(COMPONENT_TEXTURE_MATRIX);
}

void RenderState::SetColor(const Color& color) {
  m_Color = color;
  SetComponent(COMPONENT_COLOR);
}

void RenderState::SetSpecularColor(const Color& color) {
  m_SpecularColor = color;
  SetComponent(COMPONENT_SPECULAR_COLOR);
}

void RenderState::SetSpecularExponent(float exponent) {
  m_fSpecularExponent = exponent;
  SetComponent(COMPONENT_SPECULAR_EXPONENT);
}

void RenderState::SetPointSize(float size) {
  m_fPointSize = size;
  SetComponent(COMPONENT_POINT_SIZE);
}

void RenderState::SetTextureOperation(int op) {
  m_nTextureOperation = op;
  SetComponent(COMPONENT_TEXTURE_OPERATION);
}

// Null leaves both the mask and any earlier parameters as they were; otherwise the caller must
// supply all seven floats.
void RenderState::SetFogParams(const float* params) {
  if (params == nullptr) return;
  std::memcpy(m_fFogParams, params, sizeof(m_fFogParams));
  SetComponent(COMPONENT_FOG);
}

void RenderState::SetClipPlane(const float* plane) {
  if (plane == nullptr) return;
  std::memcpy(m_fClipPlane, plane, sizeof(m_fClipPlane));
  SetComponent(COMPONENT_CLIP_PLANE);
}

// Replaces the whole word. Passing 0 keeps the component present, whereas RemoveRenderFlags drops
// it on reaching 0.
void RenderState::SetRenderFlags(int32_t flags) {
  m_nRenderFlags = flags;
  SetComponent(COMPONENT_RENDER_FLAGS);
}

VUZ::Legacy::Image* RenderState::GetTexture() const {
  return HasComponent(COMPONENT_TEXTURE) ? m_pTexture : nullptr;
}

VUZ::Legacy::Image* RenderState::GetSecondTexture() const {
  return HasComponent(COMPONENT_SECOND_TEXTURE) ? m_pSecondTexture : nullptr;
}

Matrix RenderState::GetTextureMatrix() const {
  return HasComponent(COMPONENT_TEXTURE_MATRIX) ? m_mTextureMatrix : Matrix::IDENTITY;
}

Color RenderState::GetColor() const {
  return HasComponent(COMPONENT_COLOR) ? m_Color : Color::WHITE;
}

Color RenderState::GetSpecularColor() const {
  return HasComponent(COMPONENT_SPECULAR_COLOR) ? m_SpecularColor : Color::WHITE;
}

// The fallback of -1 differs from the field's initial 10, so an unset exponent can be told from an
// ordinary positive one.
float RenderState::GetSpecularExponent() const {
  return HasComponent(COMPONENT_SPECULAR_EXPONENT) ? m_fSpecularExponent : -1.0f;
}

float RenderState::GetPointSize() const {
  return HasComponent(COMPONENT_POINT_SIZE) ? m_fPointSize : 1.0f;
}

int RenderState::GetTextureOperation() const {
  return HasComponent(COMPONENT_TEXTURE_OPERATION) ? m_nTextureOperation : 0;
}

int32_t RenderState::GetRenderFlags() const {
  return HasComponent(COMPONENT_RENDER_FLAGS) ? m_nRenderFlags : 0;
}

void RenderState::AddRenderFlags(int32_t flags) {
  if (HasComponent(COMPONENT_RENDER_FLAGS)) {
    m_nRenderFlags |= flags;
  } else {
    // With the component absent, the stored word is overwritten and not ORed, so hidden bits
    // cannot come back.
    SetRenderFlags(flags);
  }
}

// From flags 17, removing 16 leaves 1 and the component stays; removing 1 as well leaves 0 and
// clears the mask bit. Combine then skips the flags of this state.
void RenderState::RemoveRenderFlags(int32_t flags) {
  m_nRenderFlags &= ~flags;
  if (m_nRenderFlags == 0) m_nComponents &= ~static_cast<uint32_t>(COMPONENT_RENDER_FLAGS);
}

void RenderState::CreateTexture(unsigned int index, unsigned int option) {
  VUZ::Legacy::Image* image = nullptr;
  // The Desktop registers its texture manager with the 2D context; without one there is no image.
  if (VUZ::Legacy::TextureManager* manager = VUZ::Legacy::Graphics::GetTextureManager()) {
    const int i = static_cast<int>(index);
    // The load comes before GetImage, which looks up the same index.
    manager->LoadTexture(i, static_cast<int>(option));
    image = manager->GetImage(i);
  }
  // Runs on both paths, so without a manager the state carries a present null texture.
  SetTexture(image);
}

// Going through the setters marks each overlaid component present here, while components that only
// this state has survive. The texture matrix is replaced, not multiplied.
void RenderState::Combine(const RenderState* other) {
  if (other == nullptr) return;
  // Ascending bit order, as the components are numbered.
  if (other->HasComponent(COMPONENT_TEXTURE)) SetTexture(other->m_pTexture);
  if (other->HasComponent(COMPONENT_TEXTURE_MATRIX)) SetTextureMatrix(other->m_mTextureMatrix);
  if (other->HasComponent(COMPONENT_COLOR)) SetColor(other->m_Color);
  if (other->HasComponent(COMPONENT_SPECULAR_COLOR)) SetSpecularColor(other->m_SpecularColor);
  if (other->HasComponent(COMPONENT_SPECULAR_EXPONENT)) SetSpecularExponent(other->m_fSpecularExponent);
  if (other->HasComponent(COMPONENT_RENDER_FLAGS)) {
    // Flags accumulate: 1 here and 8 in the other give 9, so an overlay can add a flag but not
    // switch one off. GetRenderFlags supplies 0 when this state has no flags component.
    SetRenderFlags(GetRenderFlags() | other->m_nRenderFlags);
  }
  if (other->HasComponent(COMPONENT_POINT_SIZE)) SetPointSize(other->m_fPointSize);
  if (other->HasComponent(COMPONENT_SECOND_TEXTURE)) SetSecondTexture(other->m_pSecondTexture);
  if (other->HasComponent(COMPONENT_TEXTURE_OPERATION)) SetTextureOperation(other->m_nTextureOperation);
  if (other->HasComponent(COMPONENT_FOG)) SetFogParams(other->m_fFogParams);
  if (other->HasComponent(COMPONENT_CLIP_PLANE)) SetClipPlane(other->m_fClipPlane);
}

}  // namespace VUZ::Render
