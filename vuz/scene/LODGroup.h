// LODGroup: a group whose children are up to three levels of detail of one model (child 0 the most
// detailed). At render time it shows the one level whose switch distance the group's eye-space
// depth has reached, and hides the others. Levels can be loaded from the file name attributes
// ("m_sLOD1File", "m_sLOD2File" besides the entity's own) through the installed model loader; the
// group plays the animation of all levels with its own controller. Stands on Group and ModelLoader.
#pragma once

#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/scene/Group.h"

namespace VUZ::Scene {

class LODGroup : public Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "LODGroup", parent "Group"
  static void* InstantiateClass();
  static constexpr int kMaxLevels = 3;

  LODGroup();
  ~LODGroup() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void OnSyncAttributes() override;
  void DoAddAttributes() override;
  // Shows the level chosen by depth, then renders the visible one.
  void OnRender(VUZ::Render::RenderInfo& info) override;
  // Level 0's volume placed by its local matrix (empty without a level 0).
  void UpdateBoundingVolume() override;
  Entity* Clone() override;

  // Makes `level` the child at position `index` (an entry already there is deleted; positions
  // before it that hold nothing get empty placeholder groups) with that switch distance. Level 0's
  // controller becomes the group's; every level's own controller is deleted. Null or an index
  // outside 0..2 does nothing.
  void AddLevel(int index, float distance, Entity* level);
  // The level at `index` as a group; an empty group is added there when the level is missing (or
  // a placeholder). Null for an index outside 0..2 or a level that is not a group.
  Group* GetLOD(int index);
  // The level at `index`, or null when it is missing or a placeholder.
  Entity* GetLevel(int index) const;
  int GetLevelCount() const { return m_aChildren.Length(); }

  VUZ::Types::Array<float> m_aSwitchDistances;
  VUZ::Metadata::AttributeFilename m_attLOD1File;
  VUZ::Metadata::AttributeFilename m_attLOD2File;
  VUZ::Metadata::AttributeFloat m_attLOD1Distance;
  VUZ::Metadata::AttributeFloat m_attLOD2Distance;

 private:
  bool IsPlaceholder(Entity* e) const { return e != nullptr && m_aPlaceholders.Contains(e); }
  // Loads `file` into level `index`; true on success.
  bool LoadLevel(int index, const VUZ::Types::String& file);
  // Replaces the group's controller by a clone of the level's, when it has one.
  void TakeController(Entity* level);

  VUZ::Types::Array<Entity*> m_aPlaceholders;  // children that stand in for missing levels
  bool m_bLoading = false;
};

}  // namespace VUZ::Scene
