// The level the level fuzz targets start from: two effect objects with names, ids, particle
// counts and sources, written with the bundle's level writer. Each target adds its own groups.
#pragma once

#include "tools/bundle/LevelFile.h"

namespace levelfuzz {

inline bundle::LevelFile TwoEffects() {
  bundle::LevelFile file;
  file.level = bundle::LevelRecord("fx.gsefx", 2, 2.0f, 4, {1, 2});
  for (int id = 1; id <= 2; ++id) {
    bundle::MarshalRecord o;
    o.className = "EffectObject";
    o.attributes.push_back(bundle::MarshalAttribute::Text("m_sName", "fx"));
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iId", id));
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iParticles", 3));
    o.attributes.push_back(bundle::MarshalAttribute::Vector3("m_vSource", 0, 1, 0));
    file.objects.push_back(o);
  }
  return file;
}

}  // namespace levelfuzz
