// EffectObject: a source and an emitter under an effect root.
#include "vuz/gamelogic/EffectObject.h"

#include "vuz/effects/GSEFx.h"
#include "vuz/effects/ParticlesGenerator.h"

namespace VUZ::GameLogic {

// Builds a small scene subtree once, in the constructor, and from then on only reconfigures it.
// Attribute values are the input: each change outside name and id runs Rebuild, which moves the
// source, refills the colour ramp and emits afresh. The two children are found by position, not by
// name, so source first and emitter second must hold for as long as the visual lives.
VUZ::Metadata::ClassDesc* EffectObject::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "EffectObject", "GameObject", "EffectObject", &EffectObject::InstantiateClass, false);

void* EffectObject::InstantiateClass() {
  // The void pointer carries no type, so the object is converted to its Marshal base first.
  return static_cast<VUZ::Metadata::Marshal*>(new EffectObject());
}

EffectObject::EffectObject() {
  m_attParticles.m_nValue = 16;
  m_attLifetime.m_nValue = 1000;
  m_attSpeed.m_fValue = 1.0f;
  m_attSize.m_fValue = 0.25f;
  m_attColor.m_Value = VUZ::Types::Color::WHITE;
  auto* root = new VUZ::Effects::GSEFx();
  root->SetName("Effect");
  auto* source = new VUZ::Scene::Group();
  source->SetName("Source");
  // Parented before the emitter to become child 0; swapping the two would make GetEmitter's cast
  // fail and Rebuild return early.
  source->SetParent(root);
  auto* emitter = new VUZ::Effects::ParticlesGenerator();
  emitter->SetParent(root);
  SetVisual(root);
  DoAddAttributes();
  Rebuild();
}

void EffectObject::DoAddAttributes() {
  GameObject::DoAddAttributes();
  AddCategory("Effect");
  AddAttribute("Source", "m_vSource", &m_attSource);
  AddAttribute("Particles", "m_iParticles", &m_attParticles);
  AddAttribute("Lifetime", "m_iLifetime", &m_attLifetime);
  AddAttribute("Speed", "m_fSpeed", &m_attSpeed);
  AddAttribute("Size", "m_fSize", &m_attSize);
  AddAttribute("Color", "m_Color", &m_attColor);
}

VUZ::Effects::ParticlesGenerator* EffectObject::GetEmitter() const {
  auto* root = dynamic_cast<VUZ::Scene::Group*>(m_pVisual);
  return root != nullptr ? dynamic_cast<VUZ::Effects::ParticlesGenerator*>(root->GetChild(1)) : nullptr;
}

int EffectObject::GetParticleCount() const {
  VUZ::Effects::ParticlesGenerator* emitter = GetEmitter();
  // Asks the emitter, since the attribute may hold a value outside the range Rebuild accepts.
  return emitter != nullptr ? emitter->GetParticleCount() : 0;
}

void EffectObject::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  if (attribute != &m_attName && attribute != &m_attId) Rebuild();
}

void EffectObject::Rebuild() {
  auto* root = dynamic_cast<VUZ::Scene::Group*>(m_pVisual);
  VUZ::Effects::ParticlesGenerator* emitter = GetEmitter();
  if (root == nullptr || emitter == nullptr || root->GetChild(0) == nullptr) return;
  root->GetChild(0)->GetLocalTransform().SetPosition(m_attSource.m_Value);
  emitter->_SetSource(root->GetChild(0));
  // The attribute keeps its raw value; only the emitted count is clamped, so -5 gives 0 and 5000
  // gives 4096.
  int count = m_attParticles.m_nValue;
  if (count < 0) count = 0;
  if (count > kMaxParticles) count = kMaxParticles;
  VUZ::Types::Color fade = m_attColor.m_Value;
  fade.a = 0;
  // Without clearing, every rebuild would append two more colours to the ramp.
  emitter->m_aColorRamp.clear();
  emitter->m_aColorRamp.Add(m_attColor.m_Value);
  emitter->m_aColorRamp.Add(fade);
  emitter->SetPointSize(m_attSize.m_fValue);
  emitter->Emit(count, m_attLifetime.m_nValue, m_attSpeed.m_fValue);
}

}  // namespace VUZ::GameLogic
