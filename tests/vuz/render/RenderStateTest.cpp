// Render states: defaults of absent components, copying, merging, render-flag editing and
// textures taken from the Desktop's texture manager by number.
#include <gtest/gtest.h>

#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/render/RenderState.h"

namespace VUZ::Render {
namespace {

using VUZ::Math::Matrix;
using VUZ::Types::Color;

// Treats a render state as a mask of present components laid over stored fields. Setters store a
// value and raise its bit, while getters look at the bit first and answer with a default when it
// is clear. The tests therefore compare getters with the raw m_ fields to tell an absent component
// from a lost value. Copy, Combine and CreateTexture are checked the same way, on the mask as well
// as on the values.
TEST(RenderState, AbsentComponentsReadAsDefaultsWhateverIsStored) {
  RenderState state;
  EXPECT_EQ(state.GetComponents(), 0u);
  EXPECT_EQ(state.GetTexture(), nullptr);
  EXPECT_EQ(state.GetSecondTexture(), nullptr);
  EXPECT_TRUE(state.GetTextureMatrix().IsIdentity());
  EXPECT_EQ(state.GetColor(), Color::WHITE);
  EXPECT_EQ(state.GetSpecularColor(), Color::WHITE);
  EXPECT_EQ(state.GetSpecularExponent(), -1.0f);
  // The field starts at 10 although the getter has just answered -1: the stored number is not
  // consulted while the component is absent.
  EXPECT_EQ(state.m_fSpecularExponent, 10.0f);
  EXPECT_EQ(state.GetPointSize(), 1.0f);
  EXPECT_EQ(state.GetTextureOperation(), 0);
  EXPECT_EQ(state.GetRenderFlags(), 0);
  EXPECT_FALSE(state.HasFogParams());
  EXPECT_FALSE(state.HasClipPlane());

  // Zero counts as a real exponent. Presence comes from the mask bit, so a getter testing the
  // value for non-zero would wrongly fall back to -1 here.
  state.SetSpecularExponent(0);
  EXPECT_TRUE(state.HasComponent(RenderState::COMPONENT_SPECULAR_EXPONENT));
  EXPECT_EQ(state.GetSpecularExponent(), 0.0f);

  state.SetColor(Color::RED);
  // Clearing drops the mask bits and leaves the fields alone, so red is still stored after the
  // getter has gone back to white.
  state.Clear();
  EXPECT_EQ(state.GetColor(), Color::WHITE);
  EXPECT_EQ(state.m_Color, Color::RED);
}

TEST(RenderState, AddAndRemoveRenderFlags) {
  RenderState state;
  state.AddRenderFlags(8);
  EXPECT_EQ(state.GetRenderFlags(), 8);
  state.AddRenderFlags(1);
  EXPECT_EQ(state.GetRenderFlags(), 9);
  // 9 without 1 leaves 8, so the component stays. Removing 8 as well brings the word to 0, and the
  // component goes with the last flag.
  state.RemoveRenderFlags(1);
  EXPECT_TRUE(state.HasComponent(RenderState::COMPONENT_RENDER_FLAGS));
  state.RemoveRenderFlags(8);
  EXPECT_FALSE(state.HasComponent(RenderState::COMPONENT_RENDER_FLAGS));
  EXPECT_EQ(state.GetRenderFlags(), 0);
}

TEST(RenderState, CopyTakesMaskFlagsAndPresentValuesOnly) {
  RenderState source;
  const float fog[7] = {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f};
  const float plane[4] = {0, 1, 0, -5};
  source.SetColor(Color::BLUE);
  source.SetFogParams(fog);
  source.SetClipPlane(plane);
  source.SetRenderFlags(17);
  source.SetPointSize(4);

  RenderState copy(source);
  EXPECT_EQ(copy.GetColor(), Color::BLUE);
  EXPECT_EQ(copy.GetRenderFlags(), 17);
  EXPECT_EQ(copy.GetPointSize(), 4.0f);
  ASSERT_TRUE(copy.HasFogParams());
  // Elements 6 and 3 are the last of the fog and plane arrays, so a copy that stopped short would
  // show here.
  EXPECT_EQ(copy.GetFogParams()[6], 0.4f);
  EXPECT_EQ(copy.GetClipPlane()[3], -5.0f);
  EXPECT_EQ(copy.GetComponents(), source.GetComponents());

  // From an empty mask: the stored values stay, the mask empties, the flag word is taken.
  RenderState empty;
  empty.m_nRenderFlags = 0;
  copy.Copy(empty);
  EXPECT_EQ(copy.GetComponents(), 0u);
  EXPECT_EQ(copy.m_Color, Color::BLUE);
  EXPECT_EQ(copy.GetColor(), Color::WHITE);

  // The caller owns the object Clone returns, hence the unique_ptr.
  std::unique_ptr<RenderState> clone(source.Clone());
  EXPECT_EQ(clone->GetColor(), Color::BLUE);
  EXPECT_EQ(clone->GetRenderFlags(), 17);
}

TEST(RenderState, CombineOverlaysPresentComponentsAndOrsFlags) {
  VUZ::Legacy::Image image(0);
  Matrix texture;
  texture.SetPosition(1, 2, 0);

  RenderState base;
  base.SetRenderFlags(8);
  base.SetColor(Color::RED);
  base.SetPointSize(3);

  RenderState overlay;
  overlay.SetRenderFlags(1);
  overlay.SetColor(Color::GREEN);
  overlay.SetTexture(&image);
  overlay.SetTextureMatrix(texture);

  // Flags are joined (8 | 1 = 9), whereas a colour present on both sides is replaced, red by
  // green. The texture and its matrix, which the base lacked, are added.
  base.Combine(&overlay);
  EXPECT_EQ(base.GetRenderFlags(), 9);
  EXPECT_EQ(base.GetColor(), Color::GREEN);
  EXPECT_EQ(base.GetPointSize(), 3.0f);  // absent from the overlay: unchanged
  EXPECT_EQ(base.GetTexture(), &image);
  EXPECT_EQ(base.GetTextureMatrix().GetPosition().y, 2.0f);

  base.Combine(nullptr);
  EXPECT_EQ(base.GetRenderFlags(), 9);

  // Flags combined into a state without flags start from zero.
  RenderState plain;
  plain.m_nRenderFlags = 64;  // hidden value
  // Had the hidden 64 been joined in, the result would be 65. Only flags whose component is
  // present may take part.
  plain.Combine(&overlay);
  EXPECT_EQ(plain.GetRenderFlags(), 1);
}

TEST(RenderState, CreateTextureSetsTheComponentEvenWithoutAnImage) {
  // No texture manager registered.
  VUZ::Legacy::Graphics::SetTextureManager(nullptr);
  RenderState state;
  state.CreateTexture(15);
  EXPECT_TRUE(state.HasComponent(RenderState::COMPONENT_TEXTURE));
  EXPECT_EQ(state.GetTexture(), nullptr);

  // A manager whose pack lacks the index.
  VUZ::Legacy::TextureManager manager;
  VUZ::Legacy::Graphics::SetTextureManager(&manager);
  RenderState other;
  // The address is just a non-null marker and must not be used as an image. It makes the null read
  // below prove that CreateTexture overwrote the pointer.
  other.SetTexture(reinterpret_cast<VUZ::Legacy::Image*>(&other));  // replaced by the lookup
  other.CreateTexture(15, 2);
  EXPECT_TRUE(other.HasComponent(RenderState::COMPONENT_TEXTURE));
  EXPECT_EQ(other.GetTexture(), nullptr);
  // The manager is a local, so the shared pointer has to be reset before it goes out of scope.
  VUZ::Legacy::Graphics::SetTextureManager(nullptr);
}

}  // namespace
}  // namespace VUZ::Render
