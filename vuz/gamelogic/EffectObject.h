// EffectObject: the game object of effect levels: its visual is an effect root (GSEFx) with two
// children, a hidden source group placed at "m_vSource" and a particle emitter whose particles
// ("m_iParticles", living "m_iLifetime" ms, rising at "m_fSpeed" units a second, "m_fSize" wide,
// fading from "m_Color") are born at the source. The effect importer clones the visual into a
// scene. A reflected class ("EffectObject"). Stands on GameObject, GSEFx and ParticlesGenerator.
#pragma once

#include "vuz/gamelogic/GameObject.h"
#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeVector.h"

namespace VUZ::Effects {
class ParticlesGenerator;
}

namespace VUZ::GameLogic {

class EffectObject : public GameObject {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "EffectObject", parent "GameObject"
  static void* InstantiateClass();
  // Most particles one effect object makes.
  static constexpr int kMaxParticles = 4096;

  EffectObject();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void DoAddAttributes() override;
  // Any change of the effect's attributes rebuilds its particles.
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void OnUpdate(VUZ::Scene::UpdateInfo&) override {}
  void OnInput(VUZ::GUI::Types::InputInfo&) override {}

  int GetParticleCount() const override;
  VUZ::Effects::ParticlesGenerator* GetEmitter() const;
  // Places the source and emits the particles again from the attributes.
  void Rebuild();

  VUZ::Metadata::AttributeVector3 m_attSource;
  VUZ::Metadata::AttributeInt m_attParticles;
  VUZ::Metadata::AttributeInt m_attLifetime;
  VUZ::Metadata::AttributeFloat m_attSpeed;
  VUZ::Metadata::AttributeFloat m_attSize;
  VUZ::Metadata::AttributeColor m_attColor;
};

}  // namespace VUZ::GameLogic
