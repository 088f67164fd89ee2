// GameLevel: objects, groups, references, and the level file.
#include "vuz/gamelogic/GameLevel.h"

#include "vuz/common/HardwareDevice.h"
#include "vuz/gamelogic/EffectObject.h"
#include "vuz/gamelogic/LzoBlock.h"
#include "vuz/render/Control3DLookup.h"
#include "vuz/render/RenderState.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/ResourceName.h"
#include "vuz/scene/UpdateInfo.h"
#include "vuz/types/MemoryStream.h"
#include "vuz/types/Stream.h"

namespace VUZ::GameLogic {

using VUZ::Metadata::AttributeIntList;

VUZ::Metadata::ClassDesc* GameLevel::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "GameLevel", "Marshal", "GameLevel", &GameLevel::InstantiateClass, false);

void* GameLevel::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new GameLevel());
}

GameLevel::GameLevel() {
  // The engine's own game-object class goes wherever the level reader goes: its records must find
  // their class registered (a static library would otherwise leave the unreferenced class out).
  VUZ::Metadata::ClassDesc* volatile builtIn = EffectObject::CD;
  static_cast<void>(builtIn);
  OnInitialize();
}

GameLevel::~GameLevel() {
  GameLevel::OnDestroy();
  DeleteAll();
}

void GameLevel::OnSyncAttributes() {
  m_attObjectCount.m_nValue = m_aObjects.Length();
}

void GameLevel::DoAddAttributes() {
  RemoveAllAttributes();
  OnSyncAttributes();
  AddCategory("Level");
  m_attFilename.m_bFirstFlag = true;
  AddAttribute("Filename", "m_sFilename", &m_attFilename);
  AddAttribute("World grid size", "m_fWorldGridSize", &m_attWorldGridSize);
  AddAttribute("World grid divisions", "m_iWorldGridDivisions", &m_attWorldGridDivisions);
  m_attCollisionMap.m_bSecondFlag = false;
  AddAttribute("Collision map", "m_pCollisionMap", &m_attCollisionMap);
  m_attCollisionMin.m_bSecondFlag = false;
  AddAttribute("Collision Volume Min", "m_vCollisionWorldVolumeMin", &m_attCollisionMin);
  m_attCollisionMax.m_bSecondFlag = false;
  AddAttribute("Collision Volume Max", "m_vCollisionWorldVolumeMax", &m_attCollisionMax);
  // The record carries the number of object records that follow it, so a saved level reads back
  // whole.
  AddAttribute("Object count", "m_iObjectCount", &m_attObjectCount);
}

void GameLevel::OnInitialize() {
  m_pRoot = new VUZ::Scene::Group();
  m_pRoot->SetName("ROOT");
  m_pRoot->Show();
  m_pRoot->GetRenderState()->SetRenderFlags(4);
  m_attFilename.FromString("");
  m_attObjectCount.m_bSecondFlag = false;
  m_attWorldGridSize.m_bSecondFlag = false;
  m_attWorldGridDivisions.m_bSecondFlag = false;
  m_fSetting0 = 0.7f;
  const int target = VUZ::Common::HardwareDevice::GetTarget();
  m_fSetting1 =
      VUZ::Common::HardwareDevice::HasHighResolution() && (target == 4 || target == 1) ? 128.0f : 64.0f;
  DoAddAttributes();
}

void GameLevel::ResetLevel() {
  OnDestroy();
  OnInitialize();
}

void GameLevel::ActivateRender(bool on) {
  if (m_pRoot != nullptr) {
    if (on) {
      m_pRoot->Show();
    } else {
      m_pRoot->Hide();
    }
  }
  VUZ::Common::Control3D* component = VUZ::Common::GetDesktopComponent();
  if (component == nullptr) return;
  if (on && m_pCamera != nullptr) {
    component->SetCamera(m_pCamera);
  } else if (!on) {
    component->SetCamera(nullptr);
  }
}

void GameLevel::AddGameObject(GameObject* o) {
  if (o == nullptr || m_aObjects.Contains(o)) return;
  o->SetLevel(this);
  m_aObjects.Add(o);
}

void GameLevel::RemoveGameObject(GameObject* o) {
  if (o == nullptr) return;
  RemoveReferences(o);
  RemoveFromGroups(o);
  m_aObjects.Remove(o);
  if (o->GetLevel() == this) o->SetLevel(nullptr);
}

GameObject* GameLevel::FindObject(int id) {
  for (int i = 0; i < m_aObjects.Length(); ++i) {
    if (m_aObjects[i]->GetId() == id) return m_aObjects[i];
  }
  return nullptr;
}

GameObject* GameLevel::FindObjectByName(const char* name) {
  for (int i = 0; i < m_aObjects.Length(); ++i) {
    if (m_aObjects[i]->GetName().Equals(name)) return m_aObjects[i];
  }
  return nullptr;
}

GameObject* GameLevel::FindObjectByDesc(const char* text) {
  for (int i = 0; i < m_aObjects.Length(); ++i) {
    if (m_aObjects[i]->GetDescription().Equals(text)) return m_aObjects[i];
  }
  return nullptr;
}

void GameLevel::UpdateGameObjects(VUZ::Scene::UpdateInfo& info) {
  for (int i = 0; i < m_aObjects.Length(); ++i) {
    GameObject* o = m_aObjects[i];
    o->m_nLifetime += info.m_nElapsed;
    o->OnUpdate(info);
  }
}

void GameLevel::OnUpdate(VUZ::Scene::UpdateInfo& info) {
  UpdateGameObjects(info);
  CheckForDestroyedObjects();
  if (m_pRoot != nullptr) m_pRoot->Update(info);
}

void GameLevel::OnInput(VUZ::GUI::Types::InputInfo& info) {
  for (int i = 0; i < m_aObjects.Length(); ++i) m_aObjects[i]->OnInput(info);
}

void GameLevel::CheckForDestroyedObjects() {
  VUZ::Types::Array<GameObject*> doomed;
  doomed.reserve(m_aObjects.Length());
  for (int i = 0; i < m_aObjects.Length(); ++i) {
    if (m_aObjects[i]->m_bDestroyed) doomed.Add(m_aObjects[i]);
  }
  for (int i = 0; i < doomed.Length(); ++i) delete doomed[i];
}

void GameLevel::RemoveReferences(GameObject* o) {
  VUZ::Types::Array<AttributeGameObjectRef*> refs;
  for (int i = 0; i < m_aObjects.Length(); ++i) {
    // The object itself is skipped: while it is being destroyed its own attributes may be gone.
    if (m_aObjects[i] == o) continue;
    m_aObjects[i]->GetReferencedObjects(refs);
    for (int k = 0; k < refs.Length(); ++k) {
      // A reference to a removed object points at nothing from now on.
      if (refs[k]->Refs(o)) refs[k]->Clear();
    }
  }
}

void GameLevel::RemoveFromGroups(GameObject* o) {
  const int id = o->GetId();
  for (int i = 0; i < m_aGroups.Length();) {
    VUZ::Types::Array<int>& ids = m_aGroups[i]->m_aValues;
    const int at = ids.Find(id);
    if (at >= 0) ids.RemoveNo(at);
    if (ids.Length() < 2) {
      // A group of fewer than two objects is no group any more.
      delete m_aGroups[i];
      m_aGroups.RemoveNo(i);
      continue;
    }
    ++i;
  }
}

void GameLevel::OnDestroy() {
  for (int i = 0; i < m_aGroups.Length(); ++i) delete m_aGroups[i];
  m_aGroups.clear();
  while (m_aObjects.Length() > 0) {
    GameObject* o = m_aObjects[0];
    delete o;
    // A destructor that did not take its object out of the list must not stop the loop.
    if (m_aObjects.Length() > 0 && m_aObjects[0] == o) m_aObjects.RemoveNo(0);
  }
  if (m_pRoot != nullptr) {
    delete m_pRoot;
    m_pRoot = nullptr;
  }
}

void GameLevel::DropAfter(int objects, int groups) {
  while (m_aObjects.Length() > objects) {
    GameObject* o = m_aObjects.Last();
    delete o;
    if (m_aObjects.Length() > objects && m_aObjects.Last() == o) m_aObjects.Pop();
  }
  while (m_aGroups.Length() > groups) {
    delete m_aGroups.Last();
    m_aGroups.Pop();
  }
}

bool GameLevel::Save() {
  const VUZ::Types::String name = m_attFilename.m_sValue;
  if (!VUZ::Scene::IsSafeResourceName(name.toCharArray())) return false;
  Stream stream(name.toCharArray());
  return Save(&stream);
}

bool GameLevel::Save(Stream* s) {
  if (s == nullptr || !s->Open(Stream::OM_CREATE)) return false;
  bool ok = VUZ::Metadata::Marshal::Serialize(this, s) > 0;
  for (int i = 0; ok && i < m_aObjects.Length(); ++i)
    ok = VUZ::Metadata::Marshal::Serialize(m_aObjects[i], s) >= 0;
  ok = ok && s->WriteInt32(m_aGroups.Length());
  for (int i = 0; ok && i < m_aGroups.Length(); ++i) {
    unsigned char* bytes = nullptr;
    const int n = m_aGroups[i]->ToBufferData(bytes);
    ok = s->WriteInt32(n) && (n == 0 || s->WriteBuffer(bytes, n) == n);
    delete[] bytes;
  }
  s->Close();
  return ok;
}

bool GameLevel::Load(Stream* s) {
  if (s == nullptr || !s->Open(Stream::OM_READ)) return false;
  const int firstObject = m_aObjects.Length();
  const int firstGroup = m_aGroups.Length();
  bool ok = true;

  VUZ::Metadata::Marshal* stored = VUZ::Metadata::Marshal::Deserialize(s);
  // The level record must describe a level.
  auto* level = dynamic_cast<GameLevel*>(stored);
  if (level == nullptr || !stored->IsKindOf(GameLevel::CD)) {
    delete stored;
    s->Close();
    return false;
  }
  const int32_t count = level->m_attObjectCount.m_nValue;
  // Every object promised needs a record in the bytes left.
  if (count < 0 || count > kMaxObjects || count > (s->Size() - s->Pos()) / kMinObjectRecord) ok = false;

  int64_t particles = 0;
  for (int32_t i = 0; ok && i < count; ++i) {
    VUZ::Metadata::Marshal* made = VUZ::Metadata::Marshal::Deserialize(s);
    auto* o = dynamic_cast<GameObject*>(made);
    if (o == nullptr || !made->IsKindOf(GameObject::CD)) {
      // Not a game object (or not a readable record): the rest of the stream cannot be trusted.
      delete made;
      ok = false;
      break;
    }
    if (o->GetVisual() != nullptr && m_pRoot != nullptr) o->GetVisual()->SetParent(m_pRoot);
    AddGameObject(o);
    // Counted as each object is made: past the budget the file is refused before the next one
    // builds its particles.
    particles += o->GetParticleCount();
    if (particles > kMaxLevelParticles) ok = false;
  }

  // The group part is optional, but a partial word is no group count (nor group length).
  if (ok && s->Pos() < s->Size()) {
    const int32_t groups = s->Size() - s->Pos() >= 4 ? s->ReadInt32() : -1;
    // Each group takes at least its length word.
    if (groups < 0 || groups > (s->Size() - s->Pos()) / 4) ok = false;
    for (int32_t g = 0; ok && g < groups; ++g) {
      const int32_t n = s->Size() - s->Pos() >= 4 ? s->ReadInt32() : -1;
      if (n < 0 || n > s->Size() - s->Pos()) {
        ok = false;
        break;
      }
      auto* list = new AttributeIntList();
      if (n > 0) {
        auto* bytes = new unsigned char[static_cast<size_t>(n)];
        ok = s->ReadBuffer(bytes, n) == n;
        if (ok) list->FromBufferData(bytes, n);
        delete[] bytes;
      }
      m_aGroups.Add(list);
    }
  }
  s->Close();

  if (!ok) {
    DropAfter(firstObject, firstGroup);
    delete stored;
    return false;
  }
  // Copied only now: a failed load leaves the level's attributes as they were.
  CopyAttributesFrom(stored);
  delete stored;
  VUZ::Types::Array<AttributeGameObjectRef*> refs;
  for (int i = 0; i < m_aObjects.Length(); ++i) {
    m_aObjects[i]->GetReferencedObjects(refs);
    for (int k = 0; k < refs.Length(); ++k) refs[k]->GetRef(this);
  }
  OnSyncAttributes();
  return true;
}

bool GameLevel::Load() {
  const VUZ::Types::String name = m_attFilename.m_sValue;
  if (!VUZ::Scene::IsSafeResourceName(name.toCharArray())) return false;
  Stream file(name.toCharArray());
  if (!file.Open(Stream::OM_READ)) return false;
  int length = 0;
  char* contents = file.ContentsOfFile(&length);
  file.Close();
  if (contents == nullptr) return false;
  const bool ok = LoadBytes(reinterpret_cast<const unsigned char*>(contents), static_cast<size_t>(length));
  delete[] contents;
  // The record may carry another name: the level keeps the one it was opened with.
  m_attFilename.m_sValue = name;
  return ok;
}

bool GameLevel::LoadBytes(const unsigned char* bytes, size_t size) {
  if (bytes == nullptr && size > 0) return false;
  if (IsLzoBlock(bytes, size)) {
    int32_t unpacked = 0;
    unsigned char* plain = UnpackLzoBlock(bytes, size, unpacked);
    if (plain == nullptr) return false;
    MemoryStream memory(plain, static_cast<unsigned>(unpacked));
    delete[] plain;
    return Load(&memory);
  }
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  MemoryStream memory(bytes, static_cast<unsigned>(size));
  return Load(&memory);
}

}  // namespace VUZ::GameLogic
