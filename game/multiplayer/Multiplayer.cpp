#include "game/multiplayer/Multiplayer.h"

Multiplayer* Multiplayer::m_State = nullptr;

Multiplayer* Multiplayer::Instance() {
  if (m_State == nullptr) m_State = new Multiplayer();
  return m_State;
}

bool Multiplayer::IsBotGame() {
  return m_State != nullptr && m_State->botGame;
}

void Multiplayer::SetQuickPlay() {
  Instance()->quickPlay = true;
}

bool Multiplayer::IsQuickPlay() {
  return m_State != nullptr && m_State->quickPlay;
}

void Multiplayer::ResetForTesting() {
  delete m_State;
  m_State = nullptr;
}

void Multiplayer::Init() {}
void Multiplayer::Cleanup() {
  quickPlay = false;
}
void Multiplayer::Update(ExampleApp*, float) {}
void Multiplayer::Paint(VUZ::Legacy::Graphics*) {}
void Multiplayer::OnInput(VUZ::GUI::Types::InputInfo&) {}
