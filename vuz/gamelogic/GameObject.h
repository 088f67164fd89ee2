// GameObject: the abstract base of the objects of a level: a reflected object with a name and an
// id (groups and references use the id), a visual entity that the level hangs under its root, a
// lifetime the level advances and a destroyed flag that makes the level delete it at the next
// update. Concrete classes define the update and input operations. AttributeGameObjectRef is the
// attribute by which one object refers to another by id. Stands on Marshal and the scene Entity.
#pragma once

#include <cstdint>

#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/Marshal.h"
#include "vuz/types/Array.h"

namespace VUZ::Scene {
class Entity;
struct UpdateInfo;
}  // namespace VUZ::Scene
namespace VUZ::GUI::Types {
class InputInfo;
}

namespace VUZ::GameLogic {

class GameLevel;
class GameObject;

class AttributeGameObjectRef : public VUZ::Metadata::AttributeInt {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "AttributeGameObjectRef", parent "AttributeString"
  static void* InstantiateClass();

  // No object (-1), of any game-object class.
  AttributeGameObjectRef();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // The cached name, "none" for a negative id, else the id.
  VUZ::Types::String ToString() override;
  // Text does not set a reference.
  void FromString(const char*) override {}
  // The id as 4 bytes, little-endian.
  int ToBufferData(unsigned char*& out) override;
  // The first 4 bytes as the id (fewer are ignored); notifies when it changes.
  void FromBufferData(const unsigned char* bytes, int32_t n) override;

  // True when `o`'s id is the referenced one.
  bool Refs(GameObject* o) const;
  // The referenced object of the level (its name cached), or null.
  GameObject* GetRef(GameLevel* level);
  // Refers to `o` (null: to nothing).
  void SetRef(GameObject* o);
  // Back to no object, the cached name emptied.
  void Clear();

  VUZ::Metadata::ClassDesc* m_pKind;
  VUZ::Types::String m_sCachedName;
};

class GameObject : public VUZ::Metadata::Marshal {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "GameObject", parent "Marshal", abstract

  GameObject();
  // Leaves its level (RemoveGameObject) and deletes its visual.
  ~GameObject() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return m_attName.m_sValue; }
  // "Name" ("m_sName") and "Id" ("m_iId") under "Game object".
  void DoAddAttributes() override;

  // The operations the level calls every frame and for every input event.
  virtual void OnUpdate(VUZ::Scene::UpdateInfo& info) = 0;
  virtual void OnInput(VUZ::GUI::Types::InputInfo& info) = 0;
  // Particles the object's visual holds; a level bounds their sum over its objects. None here.
  virtual int GetParticleCount() const { return 0; }

  VUZ::Scene::Entity* GetVisual() const { return m_pVisual; }
  // Takes ownership of the entity (the previous visual is deleted).
  void SetVisual(VUZ::Scene::Entity* visual);
  GameLevel* GetLevel() const { return m_pLevel; }
  void SetLevel(GameLevel* level) { m_pLevel = level; }
  int GetId() const { return m_attId.m_nValue; }
  void SetId(int id) { m_attId.m_nValue = id; }
  const VUZ::Types::String& GetName() const { return m_attName.m_sValue; }
  void SetName(const char* name) { m_attName.m_sValue = name; }
  // Empties `out` and appends every reference attribute of the object.
  void GetReferencedObjects(VUZ::Types::Array<AttributeGameObjectRef*>& out);

  VUZ::Scene::Entity* m_pVisual = nullptr;  // owned
  GameLevel* m_pLevel = nullptr;
  VUZ::Metadata::AttributeString m_attName;
  VUZ::Metadata::AttributeInt m_attId;
  int32_t m_nLifetime = 0;
  bool m_bDestroyed = false;
};

}  // namespace VUZ::GameLogic
