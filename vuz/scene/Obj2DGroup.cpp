// Obj2DGroup: 2D painting turned into scene meshes.
#include "vuz/scene/Obj2DGroup.h"

#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"

namespace VUZ::Scene {

// Repaints 2D content into scene meshes: an active update advances the sprite, paints into the
// graphics context and flushes the batch into this group before the children are updated. Image
// mode and sprite mode exclude each other, and only the latter can add a background.
VUZ::Metadata::ClassDesc* Obj2DGroup::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "Obj2DGroup", "Group", "Obj2DGroup", &Obj2DGroup::InstantiateClass, false);

void* Obj2DGroup::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Obj2DGroup());
}

Obj2DGroup::Obj2DGroup() {
  m_sName = "Object 2D Group";
}

Obj2DGroup::~Obj2DGroup() {
  SAFE_DEL(m_pGraphics);
  SAFE_DEL(m_pSprite);
  Group::OnDestroy();
}

void Obj2DGroup::OnUpdate(UpdateInfo& info) {
  if (m_bActive) {
    // Milliseconds become seconds here: 16 gives 0.016.
    if (m_pSprite != nullptr) m_pSprite->Update(static_cast<float>(info.m_nElapsed) / 1000.0f);
    Paint();
  }
  Group::OnUpdate(info);
}

void Obj2DGroup::Paint() {
  if (m_pGraphics == nullptr) return;
  if (m_bImageMode) {
    if (m_pImage != nullptr) m_pGraphics->DrawRegion(m_pImage, m_nSrcX, m_nSrcY, m_nSrcW, m_nSrcH, 0, 0, 0);
    m_pGraphics->Flush(this);
    return;
  }
  if (m_pSprite != nullptr) m_pSprite->Paint(m_pGraphics, -1, 0.0f);
  // Flushed before the gradient is drawn, so that the sprite and the background end up under
  // different groups.
  m_pGraphics->Flush(this);
  if (!m_bBackground) return;

  auto* background = new Group();
  m_pGraphics->FillRectHorizDegrade(0, 0, m_nWidth, m_nHeight * 3 / 4, m_TopColor, m_MiddleColor);
  m_pGraphics->FillRectHorizDegrade(0, m_nHeight * 3 / 4, m_nWidth, m_nHeight / 4, m_MiddleColor,
                                    m_BottomColor);
  m_pGraphics->Flush(background);
  background->GetLocalTransform().Translate(VUZ::Math::Vector3(0.0f, -0.1f, 0.0f));
  // Position 1 is expected to hold the previous paint's background, which goes before the new one
  // joins so that repaints do not pile up.
  if (m_aChildren.Length() > 1) {
    Entity* old = m_aChildren[1];
    old->SetParent(nullptr);
    delete old;
  }
  background->SetParent(this);
}

}  // namespace VUZ::Scene
