// GameLevel: a reflected container ("GameLevel") for the objects of one level: their list, each
// object's visual under the level's root group, lists of object ids forming groups, and the
// level's own attributes (file name, world grid, collision map and volume). It updates objects and
// hands them input, deletes those that flagged themselves destroyed, resolves references by id,
// and saves and loads itself as a level file: the level record (which carries the object count),
// one record per object, then the groups; Load() also reads the LZO-compressed form. Reading is
// checked throughout: a record of another kind of class, a cut or corrupt stream (a group count cut
// short among them), more objects than the bytes left can hold or than the level's limit, objects
// holding more particles together than the level's budget, or a file name outside the bundle fails
// the load and leaves the level as it was. Stands on Marshal, Group,
// Camera, Stream, LzoBlock and the Desktop's 3D component look-up.
#pragma once

#include <cstdint>

#include "vuz/effects/EnvironmentClass.h"
#include "vuz/gamelogic/GameObject.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeIntList.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/AttributeVector.h"
#include "vuz/render/BoundingVolume.h"

class Stream;

namespace VUZ::Scene {
class Camera;
class Group;
}  // namespace VUZ::Scene
namespace VUZ::GUI::Types {
class GraphicsInfo;
}

namespace VUZ::GameLogic {

class GameLevel : public VUZ::Metadata::Marshal {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "GameLevel", parent "Marshal"
  static void* InstantiateClass();
  // Most object records read from one file (a bound against hostile counts): each object makes its
  // visual and attributes, some 18 KiB for an effect, from a record of a few bytes.
  static constexpr int32_t kMaxObjects = 4096;
  // Most particles the objects of one file may hold together (four effects of the largest size):
  // a few bytes of record ask for thousands of particles, so the level counts them as it reads.
  static constexpr int32_t kMaxLevelParticles = 16384;
  // The fewest bytes one object record takes: a class name of one character (its length byte and
  // the character) and the attribute count.
  static constexpr int32_t kMinObjectRecord = 6;

  // Members built, then OnInitialize.
  GameLevel();
  // OnDestroy, then the members.
  ~GameLevel() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return "Generic level"; }
  void OnAttributeChanged(VUZ::Metadata::Attribute*) override {}
  // The object count attribute takes the number of objects.
  void OnSyncAttributes() override;
  void DoAddAttributes() override;

  virtual void ResetLevel();
  // Shows or hides the root and hands the Desktop's 3D component the level's camera (or none).
  virtual void ActivateRender(bool on);
  virtual void AddGameObject(GameObject* o);
  // Drops references to it and its place in groups, then takes it out of the list (not deleted).
  virtual void RemoveGameObject(GameObject* o);
  virtual GameObject* FindObject(int id);
  virtual GameObject* FindObjectByName(const char* name);
  virtual GameObject* FindObjectByDesc(const char* text);
  virtual void UpdateGameObjects(VUZ::Scene::UpdateInfo& info);
  virtual void OnInitialize();
  virtual void OnInput(VUZ::GUI::Types::InputInfo& info);
  virtual void OnPaint(VUZ::GUI::Types::GraphicsInfo&) {}
  virtual void OnUpdate(VUZ::Scene::UpdateInfo& info);
  virtual void SetLevelState(int state) { m_nLevelState = state; }
  virtual int GetLevelState() { return m_nLevelState; }
  virtual void OnDestroy();
  // Writes the level to its file name in the bundle; false when the name or the file is refused.
  virtual bool Save();
  virtual bool Save(Stream* s);
  // Reads the level from its file name in the bundle (plain or compressed); the file name is kept.
  virtual bool Load();
  virtual bool Load(Stream* s);
  // Loads the bytes of a level file, plain or in an LZO block (what Load() does once it has read
  // the file); the bytes stay the caller's.
  bool LoadBytes(const unsigned char* bytes, size_t size);
  virtual void OnEnvironmentChanged(VUZ::Environment::EnvironmentClass::EnvironmentInfo&) {}

  // Deletes the objects whose destroyed flag is set.
  void CheckForDestroyedObjects();
  void RemoveReferences(GameObject* o);
  void RemoveFromGroups(GameObject* o);

  VUZ::Scene::Group* GetRoot() const { return m_pRoot; }
  VUZ::Scene::Camera* GetCamera() const { return m_pCamera; }
  void SetCamera(VUZ::Scene::Camera* camera) { m_pCamera = camera; }
  int GetObjectCount() const { return m_aObjects.Length(); }
  GameObject* GetObject(int i) const { return i >= 0 && i < m_aObjects.Length() ? m_aObjects[i] : nullptr; }
  const VUZ::Types::String& GetFilename() const { return m_attFilename.m_sValue; }
  void SetFilename(const char* name) { m_attFilename.FromString(name); }

  int32_t m_nReserved0 = 0;
  int32_t m_nReserved1 = 0;
  VUZ::Scene::Group* m_pRoot = nullptr;  // owned
  VUZ::Scene::Camera* m_pCamera = nullptr;
  VUZ::Types::Array<GameObject*> m_aObjects;                      // owned
  VUZ::Types::Array<VUZ::Metadata::AttributeIntList*> m_aGroups;  // owned
  int32_t m_nLevelState = 0;
  float m_fSetting0 = 0.0f;
  float m_fSetting1 = 0.0f;
  VUZ::Metadata::AttributeString m_attFilename;
  VUZ::Metadata::AttributeInt m_attObjectCount;
  VUZ::Metadata::AttributeFloat m_attWorldGridSize;
  VUZ::Metadata::AttributeInt m_attWorldGridDivisions;
  VUZ::Metadata::AttributeIntList m_attCollisionMap;
  VUZ::Metadata::AttributeVector3 m_attCollisionMin;
  VUZ::Metadata::AttributeVector3 m_attCollisionMax;
  VUZ::Render::BoundingVolume m_BoundingVolume;

 private:
  // Deletes the objects and groups at and after the given positions (a failed load's additions).
  void DropAfter(int objects, int groups);
};

}  // namespace VUZ::GameLogic
