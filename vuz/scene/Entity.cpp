// Entity: the scene node: transforms and their stamps, traversal steps, picking, cloning and the
// reflected attributes.
#include "vuz/scene/Entity.h"

#include <cmath>

#include "vuz/math/FrameCounters.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/ManagerRender3d.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/Group.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Math::Ray;
using VUZ::Math::Transform;
using VUZ::Math::Vector3;
using VUZ::Render::BoundingVolume;
using VUZ::Render::PickInfo;
using VUZ::Render::Renderer;
using VUZ::Render::RenderInfo;
using VUZ::Render::RenderState;

VUZ::Metadata::ClassDesc* Entity::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("Entity", "Marshal", "Entity", nullptr, true);

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kTransparentFlag = 0x200;
// Switching transparency on sets 0x200 and 0x8 together; reading it and switching it off use 0x200
// alone.
constexpr int32_t kTransparentFlags = 0x208;

// A controller frame as a keyframe index; frames beyond the int range (a runaway clock) give -1,
// which selects no keyframe.
int32_t FrameIndex(float frame) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  // Converting a float outside the int range would be undefined behaviour.
  if (!(frame > -2147483648.0f && frame < 2147483648.0f)) return -1;
  return static_cast<int32_t>(frame);
}

}  // namespace

Entity::Entity() : m_sName("Entity") {
  // Runs before a derived constructor's body has set its name, so the name attribute reads
  // "Entity" until the next sync; Camera calls OnSyncAttributes itself for that reason.
  DoAddAttributes();
  // Identity without a stamp: the first render computes the world matrix whatever the frame.
  m_tWorld.GetMatrix().Identity();
}

Entity::~Entity() {
  Entity::OnDestroy();
}

void Entity::OnDestroy() {
  // Goes through SetParent so that the parent's child list does not keep a pointer to a destroyed
  // entity.
  SetParent(nullptr);
  SAFE_DEL(m_pController);
  SAFE_DEL(m_pRenderState);
  SAFE_DEL(m_pBoundingVolume);
}

void Entity::OnParentChanged(Group*, Group*) {}

uint64_t Entity::s_nAncestorVisits = 0;

// A parent that is not a Group, or that would close a loop, is refused and the old parent stays.
// OnParentChanged runs last, when both child lists and m_pParent already agree.
void Entity::SetParent(Entity* parent) {
  if (parent == m_pParent) return;
  Group* group = nullptr;
  if (parent != nullptr) {
    group = dynamic_cast<Group*>(parent);
    if (group == nullptr) return;
    // The walk starts at the new parent itself, so an entity can become neither its own child nor
    // a child of its descendant. Such a loop would keep the upward walk in UpdateWorldTransform
    // from ending.
    for (Entity* a = group; a != nullptr; a = a->m_pParent) {
      ++s_nAncestorVisits;
      if (a == this) return;
    }
  }
  Group* old = m_pParent;
  if (old != nullptr) old->m_aChildren.Remove(this);
  m_pParent = group;
  if (group != nullptr) group->m_aChildren.Add(this);
  // The world matrix was computed under the old parent; its stamp may be newer than anything of the
  // new parent, so it is marked stale for the next render.
  m_tWorld.SetChangeStamp(-1);
  OnParentChanged(old, group);
}

// Clears only this side of the link. Unlike SetParent(nullptr) it leaves the old group's child
// list alone, so the caller has to deal with that list.
void Entity::ForgetParent() {
  Group* old = m_pParent;
  if (old == nullptr) return;
  m_pParent = nullptr;
  m_tWorld.SetChangeStamp(-1);
  OnParentChanged(old, nullptr);
}

// Created on first request and owned by the entity. Code that reads m_pRenderState directly must
// allow for null, as OnSyncAttributes does.
RenderState* Entity::GetRenderState() {
  if (m_pRenderState == nullptr) m_pRenderState = new RenderState();
  return m_pRenderState;
}

void Entity::SetController(AnimController* controller) {
  // Setting the same controller again must return here, or the object about to be stored would be
  // deleted first.
  if (controller == m_pController) return;
  SAFE_DEL(m_pController);
  m_pController = controller;
}

Matrix& Entity::RefreshInverse(Transform& cache, const Transform& source) {
  const int32_t cached = cache.GetChangeStamp();
  const int32_t changed = source.GetChangeStamp();
  // Stale when older than the source, or stamped in the current frame (the source may have changed
  // again since, in this same frame).
  if (cached < changed || (cached == changed && changed == VESTRA_FRAME_ID)) {
    cache.SetTotalMatrix(source.GetMatrix().Inverse());
    // Takes the source's stamp, not the current frame's. With the cache at 5 and the source at 7
    // the inverse is recomputed and stamped 7; from frame 8 on it is reused until the source gets
    // a newer stamp.
    cache.SetChangeStamp(changed);
  }
  return cache.GetMatrix();
}

Matrix& Entity::GetInverseTransform() {
  return RefreshInverse(m_tInverseLocal, m_tLocal);
}

// Inverts m_tWorld as it stands, without walking the parents, so the world matrix has to be
// brought up to date first.
Matrix& Entity::GetInverseWorldTransform() {
  return RefreshInverse(m_tInverseWorld, m_tWorld);
}

void Entity::Update(UpdateInfo& info) {
  const int32_t frame = info.m_nFrame;
  OnUpdateAnimation(info);
  OnUpdate(info);
  // OnUpdateAnimation may have put this entity's own frame into the shared record. Putting the
  // caller's frame back keeps it from leaking to the siblings updated next.
  info.m_nFrame = frame;
}

void Entity::OnUpdateAnimation(UpdateInfo& info) {
  if (m_pController != nullptr) {
    m_pController->UpdateController(info.m_nElapsed);
    // The controller's frame replaces the incoming one; without a controller the frame handed down
    // by the caller selects the keyframe. Either way it stays in the record for OnUpdate.
    info.m_nFrame = FrameIndex(m_pController->GetCurrentFrame());
  }
  if (m_aKeyframes.Length() == 0) return;
  // The cursor names the keyframe applied last, so a repeated frame costs nothing. Frame 0 is
  // copied every time, because a cursor of 0 alone does not show that keyframe 0 was ever applied.
  if (m_aKeyframes.GetCursor() == info.m_nFrame && info.m_nFrame != 0) return;
  // A frame outside the keyframes keeps the current transform.
  if (info.m_nFrame < 0 || info.m_nFrame >= m_aKeyframes.Length()) return;
  m_aKeyframes.SetCursor(info.m_nFrame);
  m_tLocal = m_aKeyframes[info.m_nFrame];
  // Marks the local transform as changed in this frame, which makes the next Render rebuild the
  // world matrix.
  m_tLocal.SetChangeStamp(VESTRA_FRAME_ID);
}

void Entity::Render(RenderInfo& info) {
  if (!m_bVisible) return;

  // World transform; equal stamps count as stale so a change made in this frame is picked up.
  const int32_t worldStamp = m_tWorld.GetChangeStamp();
  if (m_pParent != nullptr) {
    // With the world stamped 10, a parent stamped 12 forces a rebuild, while parent and local both
    // at 9 keep the matrix. The parent must have been rendered first, since its world matrix is
    // used as it is.
    if (m_pParent->m_tWorld.GetChangeStamp() >= worldStamp || m_tLocal.GetChangeStamp() >= worldStamp) {
      Matrix world;
      Matrix::Multiply1(world, m_tLocal.GetMatrix(), m_pParent->m_tWorld.GetMatrix());
      m_tWorld.SetTotalMatrix(world);
    }
  } else if (m_tLocal.GetChangeStamp() >= worldStamp) {
    m_tWorld = m_tLocal;
  }

  Renderer* renderer = info.m_pRenderer;
  bool visible = true;
  // Culling needs both the renderer's switch and this entity's flag. A group that fails the test
  // drops its whole subtree, because its children are drawn from its OnRender.
  if (renderer != nullptr && renderer->GetFrustumTesting() && (m_nFlags & FLAG_CULL) != 0) {
    UpdateBoundingVolume();
    const Matrix& world = m_tWorld.GetMatrix();
    VUZ::Render::Frustum& frustum = renderer->GetFrustum();
    // Passing either test is enough to draw; the box is tried only when the sphere fails.
    visible = frustum.TestSphere(m_pBoundingVolume->GetCenter(), m_pBoundingVolume->GetRadius(), world) ||
              frustum.TestBox(m_pBoundingVolume, world);
  }

  const int32_t flags = info.m_nFlags;
  // The static flag reaches everything rendered below this entity and is taken off again at the
  // end, so siblings do not inherit it.
  if ((m_nFlags & FLAG_STATIC) != 0) info.m_nFlags |= RenderInfo::FLAG_STATIC;
  if (visible) {
    // The copy lets this entity's state build on what its ancestors set, while the next sibling
    // starts again from the ancestors' state.
    const RenderState saved(info.m_RenderState);
    info.m_RenderState.Combine(m_pRenderState);
    OnRender(info);
    info.m_RenderState = saved;
  }
  // Outside the visibility branch, so a culled entity still flushes and clears depth; one with
  // m_bVisible false left at the top and does neither. With both flags set the flush comes first.
  if (renderer != nullptr && renderer->GetManagerRender3d() != nullptr) {
    if ((m_nFlags & FLAG_FLUSH_AFTER) != 0)
      renderer->GetManagerRender3d()->Flush(renderer->GetStats(), false);
    if ((m_nFlags & FLAG_CLEAR_DEPTH_AFTER) != 0) renderer->GetManagerRender3d()->ClearDepthBuffer();
  }
  info.m_nFlags = flags;
}

// Multiplies the local matrices up the parent chain, so the result needs no stamps and no earlier
// render. For unrotated, unscaled nodes at x = 1 under x = 10 it gives x = 11.
void Entity::UpdateWorldTransform() {
  const int32_t stamp = m_tWorld.GetChangeStamp();
  Matrix world = m_tLocal.GetMatrix();
  for (Group* a = m_pParent; a != nullptr; a = a->m_pParent)
    Matrix::Multiply1(world, world, a->m_tLocal.GetMatrix());
  m_tWorld.SetTotalMatrix(world);
  // The old stamp is put back so that the next Render still judges staleness as if this call had
  // not happened.
  m_tWorld.SetChangeStamp(stamp);
}

// An existing volume is kept, not recomputed. Render, GetPivot, Intersect and Clonify use the
// pointer straight after this call, so it must not be null on return.
void Entity::UpdateBoundingVolume() {
  if (m_pBoundingVolume == nullptr) m_pBoundingVolume = new BoundingVolume();
}

// The point is in the entity's own space; the world matrix is not applied.
Vector3 Entity::GetPivot() {
  UpdateBoundingVolume();
  return m_pBoundingVolume->GetCenter();
}

// Expects hit in local space and m_tWorld up to date. The normal is stored as given, and the
// distance is measured from origin to the transformed point.
void Entity::FillPick(PickInfo& pick, const Vector3& hit, const Vector3& normal, const Vector3& origin) {
  pick.m_vPosition = m_tWorld.GetMatrix().TransformPoint(hit);
  pick.m_vNormal = normal;
  pick.m_fDistance = pick.m_vPosition.Distance(origin);
}

bool Entity::Intersect(Ray& ray, Matrix& parentMatrix, PickInfo& pick) {
  UpdateBoundingVolume();
  Matrix toLocal;
  Matrix::Multiply1(toLocal, m_tLocal.GetMatrix(), parentMatrix);
  toLocal.Invert();
  // A copy is moved into local space, so the caller's ray can go on to other entities unchanged.
  Ray local(ray.origin, ray.direction);
  local.Transform(toLocal);
  Vector3 hit;
  if (!m_pBoundingVolume->IntersectRay(local, hit)) return false;
  // In other modes a hit returns true and leaves pick untouched. The world matrix is refreshed
  // first because FillPick reads it.
  if (pick.m_nMode == PickInfo::MODE_BOUNDS) {
    UpdateWorldTransform();
    FillPick(pick, hit, Vector3::UNIT_Y, ray.origin);
  }
  return true;
}

// Copies the entity's own data into an existing object; linking parent and children is left to the
// caller. The count rises on the source and is copied, so after the third clone both hold 3.
void Entity::Clonify(Entity* copy) {
  if (copy == nullptr || copy == this) return;
  m_nCloneCount += 1;
  // Fixed at the first cloning and handed on, so clones of clones carry the first source's name
  // even after a rename.
  if (m_sSourceName.Length() == 0) m_sSourceName = m_sName;
  copy->m_nCloneCount = m_nCloneCount;
  copy->m_sName = m_sName;
  copy->m_sFileName = m_sFileName;
  copy->m_sSourceName = m_sSourceName;
  copy->m_tLocal = m_tLocal;
  copy->m_bVisible = m_bVisible;
  copy->m_nFlags = m_nFlags;

  UpdateBoundingVolume();
  // Volume, render state and controller are each duplicated, because every entity deletes its own.
  // What the copy already held is freed first.
  SAFE_DEL(copy->m_pBoundingVolume);
  copy->m_pBoundingVolume = new BoundingVolume(m_pBoundingVolume);

  SAFE_DEL(copy->m_pRenderState);
  copy->m_pRenderState = m_pRenderState != nullptr ? m_pRenderState->Clone() : nullptr;
  copy->SetController(m_pController != nullptr ? m_pController->Clone() : nullptr);
  copy->m_aKeyframes = m_aKeyframes;
  // Keeps the copy's cursor in step with the local transform copied above.
  copy->m_aKeyframes.SetCursor(m_aKeyframes.GetCursor());
  // Comes last, because registering also syncs the attribute values from the fields just copied.
  copy->DoAddAttributes();
}

// ---- reflection ----

namespace {

void SyncMatrix(VUZ::Metadata::AttributePointList& attribute, const Matrix& m) {
  const float* v = m.GetValues();
  // Emptied first so that repeated syncs do not pile up points. The three points start at values
  // 0, 4 and 8; the translation, at 12 to 14, is left out.
  attribute.m_aPoints.SetLength(0);
  attribute.m_aPoints.Add(Vector3(v, 0));
  attribute.m_aPoints.Add(Vector3(v, 4));
  attribute.m_aPoints.Add(Vector3(v, 8));
}

}  // namespace

void Entity::DoAddAttributes() {
  // Clearing first allows a second run, which Clonify relies on.
  RemoveAllAttributes();
  OnSyncAttributes();
  AddCategory("Visual");
  AddAttribute("Class", "m_sClass", &m_attClass);
  AddAttribute("Name", "m_sName", &m_attName);
  AddAttribute("Filename", "m_sFilename", &m_attFilename);
  AddCategory("Material");
  AddAttribute("Transparent", "m_bTransparent", &m_attTransparent);
  AddCategory("Transform");
  AddAttribute("Position on X", "m_fPosX", &m_attPosX);
  AddAttribute("Position on Y", "m_fPosY", &m_attPosY);
  AddAttribute("Position on Z", "m_fPosZ", &m_attPosZ);
  AddAttribute("Rotation around X", "m_fRotX", &m_attRotX);
  AddAttribute("Rotation around Y", "m_fRotY", &m_attRotY);
  AddAttribute("Rotation around Z", "m_fRotZ", &m_attRotZ);
  AddAttribute("Scaling", "m_fScale", &m_attScale);
  m_attMatrix.m_bFirstFlag = true;
  m_attMatrix.m_bSecondFlag = false;
  AddAttribute("Matrix", "m_pMatrix", &m_attMatrix);
}

void Entity::OnSyncAttributes() {
  // Values are written directly: going through the attributes' setters would report each one back
  // as an edit and write it into the transform again.
  m_attName.m_sValue = m_sName;
  m_attFilename.m_sValue = m_sFileName;
  VUZ::Metadata::ClassDesc* cd = GetCD();
  m_attClass.m_sValue = cd != nullptr ? cd->m_sName : VUZ::Types::String("");
  const Vector3 position = m_tLocal.GetMatrix().GetPosition();
  m_attPosX.m_fValue = position.x;
  m_attPosY.m_fValue = position.y;
  m_attPosZ.m_fValue = position.z;
  const Vector3 angles = m_tLocal.GetAngles();
  // Angles are radians in the transform and degrees in the attributes: 1.5707964 shows as 90.
  m_attRotX.m_fValue = angles.x * 180.0f / kPi;
  m_attRotY.m_fValue = angles.y * 180.0f / kPi;
  m_attRotZ.m_fValue = angles.z * 180.0f / kPi;
  // One number stands for the scaling, taken from the X axis.
  m_attScale.m_fValue = m_tLocal.GetScaling().x;
  SyncMatrix(m_attMatrix, m_tLocal.GetMatrix());
  m_attTransparent.m_nValue =
      m_pRenderState != nullptr && (m_pRenderState->GetRenderFlags() & kTransparentFlag) != 0 ? 1 : 0;
}

void Entity::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  if (attribute == &m_attPosX || attribute == &m_attPosY || attribute == &m_attPosZ) {
    // Starts from the current position, so editing X keeps Y and Z.
    Vector3 p = m_tLocal.GetMatrix().GetPosition();
    if (attribute == &m_attPosX) p.x = m_attPosX.m_fValue;
    if (attribute == &m_attPosY) p.y = m_attPosY.m_fValue;
    if (attribute == &m_attPosZ) p.z = m_attPosZ.m_fValue;
    m_tLocal.SetPosition(p);
  } else if (attribute == &m_attRotX || attribute == &m_attRotY || attribute == &m_attRotZ) {
    Vector3 a = m_tLocal.GetAngles();
    if (attribute == &m_attRotX) a.x = m_attRotX.m_fValue * kPi / 180.0f;
    if (attribute == &m_attRotY) a.y = m_attRotY.m_fValue * kPi / 180.0f;
    if (attribute == &m_attRotZ) a.z = m_attRotZ.m_fValue * kPi / 180.0f;
    m_tLocal.SetAngles(a.x, a.y, a.z);
  } else if (attribute == &m_attScale) {
    // Zero and negative factors are ignored; a zero scaling would leave a matrix that cannot be
    // inverted for picking.
    if (m_attScale.m_fValue > 0.0f) m_tLocal.SetScaling(m_attScale.m_fValue);
  } else if (attribute == &m_attName) {
    m_sName = m_attName.m_sValue;
  } else if (attribute == &m_attMatrix) {
    // Read-only: an edit is overwritten with the matrix.
    SyncMatrix(m_attMatrix, m_tLocal.GetMatrix());
  } else if (attribute == &m_attTransparent) {
    if (m_attTransparent.m_nValue != 0) {
      GetRenderState()->AddRenderFlags(kTransparentFlags);
    } else {
      GetRenderState()->RemoveRenderFlags(kTransparentFlag);
    }
  }
}

}  // namespace VUZ::Scene
