// AnimatedGroup: a flip-book group. Each update shows exactly the child whose position equals the
// animation frame of the update record (set by the group's controller or keyframes, or by the
// caller) and hides the others; a frame past the last child hides them all. Stands on Group.
#pragma once

#include "vuz/scene/Group.h"

namespace VUZ::Scene {

class AnimatedGroup : public Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "AnimatedGroup", parent "Group"
  static void* InstantiateClass();

  AnimatedGroup();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // The children's update, then child i visible exactly when i is the record's frame.
  void OnUpdate(UpdateInfo& info) override;
  Entity* Clone() override;
};

}  // namespace VUZ::Scene
