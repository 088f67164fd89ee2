// Entity: the abstract node of the 3D scene graph and a reflected object (Marshal). It keeps a local
// transform relative to its parent group, a world transform recomputed by comparing change stamps,
// a lazily built bounding volume and render state, optional keyframes with their controller, and
// the reflected attributes levels and editors read and write. Groups, meshes, cameras, lights and
// fogs derive from it. Stands on Transform, BoundingVolume, RenderState, the renderer and Marshal.
#pragma once

#include <cstdint>

#include "vuz/math/Matrix.h"
#include "vuz/math/Ray.h"
#include "vuz/math/Transform.h"
#include "vuz/math/Vector3.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributePointList.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/Marshal.h"
#include "vuz/render/PickInfo.h"
#include "vuz/render/RenderInfo.h"
#include "vuz/scene/UpdateInfo.h"
#include "vuz/types/Array.h"
#include "vuz/types/String.h"

namespace VUZ::Render {
class BoundingVolume;
class RenderState;
}  // namespace VUZ::Render

namespace VUZ::Scene {

class AnimController;
class Group;

class Entity : public VUZ::Metadata::Marshal {
 public:
  // Entity flag bits (m_nFlags).
  enum TFlag : uint32_t {
    FLAG_STATIC = 0x01,             // lighting and software fog below are computed once
    FLAG_CULL = 0x02,               // frustum-cull (when the renderer tests the frustum)
    FLAG_FLUSH_AFTER = 0x08,        // flush the 3D batch after this entity rendered
    FLAG_CLEAR_DEPTH_AFTER = 0x20,  // clear the depth buffer after this entity rendered
  };

  static VUZ::Metadata::ClassDesc* CD;  // "Entity": abstract

  // Name "Entity", attributes registered, world matrix identity (not stamped, so the first render
  // computes it).
  Entity();
  // Runs OnDestroy: detaches from the parent and frees what the entity owns.
  ~Entity() override;

  // Reflection.
  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return m_sName; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void OnSyncAttributes() override;
  void DoAddAttributes() override;

  // Traversal hooks.
  virtual void OnUpdate(UpdateInfo& info) = 0;
  // Advances the controller and applies the keyframe of the update record's frame.
  virtual void OnUpdateAnimation(UpdateInfo& info);
  virtual void OnRender(VUZ::Render::RenderInfo& info) = 0;
  virtual void OnParentChanged(Group* oldParent, Group* newParent);
  // Detaches from the parent; deletes controller, render state and bounding volume. Safe to run
  // more than once (each destructor of the hierarchy runs its class's clean-up).
  virtual void OnDestroy();
  // Centre of the bounding volume (local frame).
  virtual VUZ::Math::Vector3 GetPivot();
  // Makes sure a bounding volume exists (an empty one for the entity itself).
  virtual void UpdateBoundingVolume();
  // World := local x the local matrices of every ancestor; stamps nothing.
  virtual void UpdateWorldTransform();
  // Ray (in the frame of `parentMatrix`) against the bounding volume; in mode 1 a hit fills the
  // pick record's position, normal and distance. Appends nothing.
  virtual bool Intersect(VUZ::Math::Ray& ray, VUZ::Math::Matrix& parentMatrix, VUZ::Render::PickInfo& pick);
  // A copy the caller owns, or null for a class that cannot be cloned.
  virtual Entity* Clone() { return nullptr; }

  // Moves this entity under `parent` (a Group; null detaches). The old parent's list loses it, the
  // new one's gains it at the end, then OnParentChanged. A parent that is not a group, this entity
  // itself or one of its descendants is refused (the entity stays where it is): that would make
  // the tree a cycle.
  void SetParent(Entity* parent);
  // Ancestors visited by SetParent's cycle check since start-up. Attaching a child to a parent that
  // is not attached yet costs one visit; attaching below a deep chain costs its depth.
  static uint64_t AncestorVisits() { return s_nAncestorVisits; }
  Group* GetParent() const { return m_pParent; }
  VUZ::Math::Matrix& GetWorldTransform() { return m_tWorld.GetMatrix(); }
  VUZ::Math::Transform& GetWorld() { return m_tWorld; }
  VUZ::Math::Transform& GetLocalTransform() { return m_tLocal; }
  VUZ::Render::BoundingVolume* GetBoundingVolume() const { return m_pBoundingVolume; }
  // Created on first use; owned by the entity.
  VUZ::Render::RenderState* GetRenderState();
  bool HasRenderState() const { return m_pRenderState != nullptr; }
  void Hide() { m_bVisible = false; }
  void Show() { m_bVisible = true; }
  bool IsVisible() const { return m_bVisible; }
  // Inverse of the local (world) matrix, recomputed when the source changed since it was cached.
  VUZ::Math::Matrix& GetInverseTransform();
  VUZ::Math::Matrix& GetInverseWorldTransform();

  // One update step: OnUpdateAnimation, then OnUpdate; the record's frame is restored after.
  void Update(UpdateInfo& info);
  // One render step: world transform, culling, state combination, OnRender, flush / depth clear.
  void Render(VUZ::Render::RenderInfo& info);
  // Copies the common state into `copy`, a fresh entity of the same class.
  void Clonify(Entity* copy);

  // Controller (owned; replaces and deletes the previous one).
  void SetController(AnimController* controller);
  AnimController* GetController() const { return m_pController; }

  const VUZ::Types::String& GetName() const { return m_sName; }
  void SetName(const char* name) { m_sName = name; }
  const VUZ::Types::String& GetFileName() const { return m_sFileName; }
  void SetFileName(const char* name) { m_sFileName = name; }
  const VUZ::Types::String& GetSourceName() const { return m_sSourceName; }
  void SetSourceName(const char* name) { m_sSourceName = name; }
  uint32_t GetFlags() const { return m_nFlags; }
  void SetFlags(uint32_t flags) { m_nFlags = flags; }

  // Fields, in the engine's style.
  VUZ::Render::BoundingVolume* m_pBoundingVolume = nullptr;
  VUZ::Math::Transform m_tWorld;
  VUZ::Math::Transform m_tInverseLocal;
  VUZ::Math::Transform m_tInverseWorld;
  int32_t m_nCacheSlot = -1;  // slot of the scene manager's object cache holding this, or -1
  VUZ::Metadata::AttributeFloat m_attPosX;
  VUZ::Metadata::AttributeFloat m_attPosY;
  VUZ::Metadata::AttributeFloat m_attPosZ;
  VUZ::Metadata::AttributeFloat m_attRotX;  // degrees
  VUZ::Metadata::AttributeFloat m_attRotY;
  VUZ::Metadata::AttributeFloat m_attRotZ;
  VUZ::Metadata::AttributeFloat m_attScale;
  VUZ::Metadata::AttributePointList m_attMatrix;  // rows 0-2, 4-6, 8-10 of the local matrix
  VUZ::Metadata::AttributeString m_attName;
  VUZ::Metadata::AttributeFilename m_attFilename;
  VUZ::Metadata::AttributeClassDesc m_attClass;
  VUZ::Metadata::AttributeInt m_attTransparent;
  Group* m_pParent = nullptr;
  VUZ::Render::RenderState* m_pRenderState = nullptr;
  VUZ::Types::Array<VUZ::Math::Transform> m_aKeyframes;
  AnimController* m_pController = nullptr;
  VUZ::Types::String m_sName;
  VUZ::Types::String m_sFileName;
  VUZ::Types::String m_sSourceName;
  VUZ::Math::Transform m_tLocal;
  bool m_bVisible = true;
  uint32_t m_nFlags = 0;
  int32_t m_nCloneCount = 0;

 protected:
  friend class Group;
  // The parent is gone without this entity being taken out of its list (the group emptied the
  // list itself): no parent, world matrix stale, OnParentChanged.
  void ForgetParent();
  static uint64_t s_nAncestorVisits;
  // Recomputes `cache` as the inverse of `source` when stale (see Entity.cpp).
  static VUZ::Math::Matrix& RefreshInverse(VUZ::Math::Transform& cache, const VUZ::Math::Transform& source);
  // The pick record after a hit at local point `hit`: world position, the normal given in world
  // space and the distance to `origin`.
  void FillPick(VUZ::Render::PickInfo& pick, const VUZ::Math::Vector3& hit, const VUZ::Math::Vector3& normal,
                const VUZ::Math::Vector3& origin);
};

}  // namespace VUZ::Scene
