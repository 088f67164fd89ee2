// GameObject and AttributeGameObjectRef.
#include "vuz/gamelogic/GameObject.h"

#include "vuz/gamelogic/GameLevel.h"
#include "vuz/scene/Entity.h"

namespace VUZ::GameLogic {

// Initialised before GameObject::CD, as both are in this file in this order. The constructor
// copies GameObject::CD into m_pKind, so a reference built during static initialisation could
// still see a null kind.
VUZ::Metadata::ClassDesc* AttributeGameObjectRef::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "AttributeGameObjectRef", "AttributeString", "AttributeGameObjectRef",
    &AttributeGameObjectRef::InstantiateClass, false);
VUZ::Metadata::ClassDesc* GameObject::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("GameObject", "Marshal", "GameObject", nullptr, true);

// The cast to Attribute comes before the conversion to void*, because a void* can only be cast
// back correctly to the type it was made from.
void* AttributeGameObjectRef::InstantiateClass() {
  return static_cast<VUZ::Metadata::Attribute*>(new AttributeGameObjectRef());
}

AttributeGameObjectRef::AttributeGameObjectRef() : m_pKind(GameObject::CD) {
  m_nValue = -1;
}

VUZ::Types::String AttributeGameObjectRef::ToString() {
  // A cached name wins over the id. After FromBufferData changes id 7 to 9 the cache is empty, so
  // this gives "9" until GetRef finds the object.
  if (m_sCachedName.Length() > 0) return m_sCachedName;
  if (m_nValue < 0) return "none";
  return VUZ::Types::String(m_nValue);
}

// The caller owns the new array. Shifting the unsigned copy keeps negative ids well defined: 300
// gives 2C 01 00 00 and -1 gives four FF bytes.
int AttributeGameObjectRef::ToBufferData(unsigned char*& out) {
  out = new unsigned char[4];
  const uint32_t v = static_cast<uint32_t>(m_nValue);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
  return 4;
}

void AttributeGameObjectRef::FromBufferData(const unsigned char* bytes, int32_t n) {
  if (bytes == nullptr || n < 4) return;
  const int32_t id =
      static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
  // An unchanged id keeps the cached name and sends no notification.
  if (id == m_nValue) return;
  m_nValue = id;
  m_sCachedName = "";
  Invalidate();
}

bool AttributeGameObjectRef::Refs(GameObject* o) const {
  return o != nullptr && o->GetId() == m_nValue;
}

GameObject* AttributeGameObjectRef::GetRef(GameLevel* level) {
  if (level == nullptr) return nullptr;
  GameObject* o = level->FindObject(m_nValue);
  // A failed lookup leaves the earlier cached name in place.
  if (o != nullptr) m_sCachedName = o->GetName();
  return o;
}

void AttributeGameObjectRef::SetRef(GameObject* o) {
  m_nValue = o != nullptr ? o->GetId() : -1;
  m_sCachedName = o != nullptr ? o->GetName() : VUZ::Types::String("");
}

void AttributeGameObjectRef::Clear() {
  m_nValue = -1;
  m_sCachedName = "";
}

GameObject::GameObject() {
  m_attId.m_nValue = -1;
  // Virtual calls in a constructor do not reach derived classes, so a derived class has to
  // register its own attributes from its own constructor.
  DoAddAttributes();
}

GameObject::~GameObject() {
  if (m_pLevel != nullptr) m_pLevel->RemoveGameObject(this);
  m_pLevel = nullptr;
  if (m_pVisual != nullptr) {
    m_pVisual->SetParent(nullptr);
    delete m_pVisual;
    m_pVisual = nullptr;
  }
  DeleteAll();
}

void GameObject::DoAddAttributes() {
  // Clearing first lets the method run again without registering the members twice.
  RemoveAllAttributes();
  AddCategory("Game object");
  AddAttribute("Name", "m_sName", &m_attName);
  AddAttribute("Id", "m_iId", &m_attId);
}

void GameObject::SetVisual(VUZ::Scene::Entity* visual) {
  // Without this test, setting the same entity again would delete the one being kept.
  if (visual == m_pVisual) return;
  if (m_pVisual != nullptr) {
    m_pVisual->SetParent(nullptr);
    delete m_pVisual;
  }
  m_pVisual = visual;
}

void GameObject::GetReferencedObjects(VUZ::Types::Array<AttributeGameObjectRef*>& out) {
  out.clear();
  for (int i = 0; i < m_aAttributes.Length(); ++i) {
    VUZ::Metadata::Attribute* a = m_aAttributes[i];
    if (a != nullptr && a->IsKindOf(AttributeGameObjectRef::CD))
      out.Add(static_cast<AttributeGameObjectRef*>(a));
  }
}

}  // namespace VUZ::GameLogic
