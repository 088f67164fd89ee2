#include "game/multiplayer/Multiplayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/gui/SysInputBox.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/math/Rand.h"
#include "vuz/networkenet/Network.h"

using VUZ::NetworkEnet::Network;
namespace NE = VUZ::NetworkEnet;
using InputAction = VUZ::Managers::InputActions;

Multiplayer* Multiplayer::m_State = nullptr;
LobbyHost* Multiplayer::s_host = nullptr;

namespace {

constexpr const char kPrivatePrefix[] = "[PRIVATE]";
constexpr size_t kPrivatePrefixLength = 9;
// The session's error texts, by message id.
constexpr int kErrorTextIds[11] = {282, 374, 375, 376, 376, 376, 377, 378, 379, 380, 381};
constexpr float kQuickWaitSeconds = 2.0f;

}  // namespace

Multiplayer* Multiplayer::Instance() {
  if (m_State == nullptr) m_State = new Multiplayer();
  return m_State;
}

bool Multiplayer::IsBotGame() {
  return m_State != nullptr && m_State->botGame;
}

void Multiplayer::SetQuickPlay() {
  Multiplayer* lobby = Instance();
  lobby->quickPlaySubstate = 1;
  lobby->page = 3;
}

bool Multiplayer::IsQuickPlay() {
  return m_State != nullptr && m_State->quickPlaySubstate != 0;
}

void Multiplayer::Bluetooh_Canceled() {
  if (m_State == nullptr) return;
  m_State->page = 0;
  m_State->ResetButtons();
}

void Multiplayer::ResetForTesting() {
  delete m_State;
  m_State = nullptr;
}

void Multiplayer::SetHost(LobbyHost* host) {
  s_host = host;
}

std::string Multiplayer::mpBuildGameName(const char* given, int mode, int rowCount, int clockMs) {
  if (given != nullptr && given[0] != '\0') return std::string(given, strnlen(given, NE::kMaxAnnouncedName));
  char name[64];
  std::snprintf(name, sizeof name, "%d SERVER %s/%d ROWS", std::abs(clockMs),
                mode == kRaceMode ? "RACE MODE" : "BATTLE MODE", rowCount);
  return name;
}

uint32_t Multiplayer::mpBuildGameData(int mode, int rowCount) {
  return (static_cast<uint32_t>(rowCount) << 1) | (mode == kRaceMode ? 0u : 1u);
}

Multiplayer::GameSetup Multiplayer::DecodeGameData(uint32_t word) {
  GameSetup setup;
  setup.mode = (word & 1u) != 0 ? kBattleMode : kRaceMode;
  setup.rows = static_cast<int>(word >> 1);
  setup.colours = setup.rows < 1 ? 3 : 4;
  return setup;
}

void Multiplayer::Init() {
  std::printf("multiplayer init\n");
  Network::SetNearbyCanceledHook(&Multiplayer::Bluetooh_Canceled);
  const int h = VUZ::Common::HardwareDevice::GetScreenHeight();
  backRect.Set(0, h - 50, 60, h);
  page = 0;
  botGame = false;
  ResetButtons();
  if (s_host != nullptr) {
    s_host->SetGameMode(kBattleMode);
    s_host->SetConnectionType(NE::CT_ONLINE);
  }
  connectionType = NE::CT_ONLINE;
  rows = 3;
  for (int i = 0; i < 11; ++i) {
    errorTexts[i] = s_host != nullptr ? s_host->Text(kErrorTextIds[i]) : NE::BuiltInMessage(i);
    if (errorTexts[i].empty()) errorTexts[i] = NE::BuiltInMessage(i);
    errorPointers[i] = errorTexts[i].data();
  }
  quickPlaySubstate = 0;
}

void Multiplayer::Cleanup() {
  nameBox.reset();
  privateName.clear();
  codeText.clear();
  laidOut = false;
}

void Multiplayer::Pause() {
  BaseState::Pause();
  std::printf("CMenuState Pause\n");
  if (s_host != nullptr) s_host->StopMusic();
}

void Multiplayer::Resume() {
  BaseState::Resume();
  std::printf("CMenuState Resume\n");
  if (s_host != nullptr) s_host->PlayMenuMusic();
}

void Multiplayer::ResetButtons() {
  for (auto& b : buttons) b.Set(0, 0, 0, 0);
  laidOut = false;
  hostHeld = joinHeld = false;
}

void Multiplayer::LayOut(int w, int h) {
  // Three rows of choices, the code field, then the join and host buttons; the back button keeps
  // the bottom-left corner.
  const int cell = w / 6;
  const int row = h / 8;
  const int third = 4 * cell / 3;
  buttons[5].Set(cell, row, 3 * cell - 10, row + 35);      // battle
  buttons[6].Set(3 * cell + 10, row, 5 * cell, row + 35);  // race
  for (int i = 0; i < 3; ++i) {
    buttons[2 + i].Set(cell + i * third, row + 50, cell + (i + 1) * third - 10, row + 85);   // rows
    buttons[7 + i].Set(cell + i * third, row + 100, cell + (i + 1) * third - 10, row + 135); // transports
  }
  buttons[10].Set(cell, row + 150, 5 * cell, row + 185);  // code
  buttons[0].Set(w / 3 - 30, h - 75, w / 3 + 90, h - 40);    // join
  buttons[1].Set(w / 3 + 120, h - 75, w / 3 + 240, h - 40);  // host
  laidOut = true;
}

bool Multiplayer::CodeText(std::string& out) const {
  if (nameBox) {
    VUZ::Types::String s = nameBox->GetText();
    out = s.toCharArray() != nullptr ? s.toCharArray() : "";
  } else {
    out = codeText;
  }
  return !out.empty();
}

void Multiplayer::StartNetworking() {
  page = 3;
  elapsed = 0.0f;
  Network::Release();
  Network::Initialize(0, errorPointers);
}

void Multiplayer::StartBotGame(int botRows) {
  botGame = true;
  if (s_host != nullptr) {
    s_host->SetBot(1, 1.0f);
    s_host->SetIntroPhase();
    s_host->SetRowsAndColours(botRows, 4);
    s_host->OpenGameplay();
  }
}

void Multiplayer::StartMatchIfConnected() {
  if (s_host == nullptr) return;
  // Both sides read mode, rows and colours from the word, so the two boards match.
  const GameSetup setup = DecodeGameData(Network::GetGameType());
  s_host->SetGameMode(setup.mode);
  std::printf("game mode : %d\n", setup.mode);
  s_host->SetRestartFlags();
  s_host->ResetGame();
  s_host->SetRowsAndColours(setup.rows, setup.colours);
  s_host->SetIntroPhase();
  s_host->OpenGameplay();
}

bool Multiplayer::JoinListedGame() {
  const int count = Network::GetNumGamesList();
  const NE::GameListEntry* games = Network::GetGamesList();
  if (Network::GetNetworkState() != NE::Browsing || count <= 0 || games == nullptr) return false;
  if (privateName.empty()) {
    int choice = -1;
    for (int i = 0; i < count; ++i) {
      if (games[i].name.compare(0, kPrivatePrefixLength, kPrivatePrefix) != 0) choice = i;
    }
    if (choice >= 0) {
      const uint32_t word = games[choice].gameType;
      Network::SetGameListSel(choice);
      if (Network::GetConnectionType() == NE::CT_ONLINE) {
        Network::JoinOnlineGame();
      } else if (Network::GetConnectionType() == NE::CT_WIFI) {
        Network::JoinWiFiGame();
      }
      Network::SetGameType(word);
    }
  }
  return true;
}

void Multiplayer::Update(ExampleApp*, float seconds) {
  if (s_host != nullptr) s_host->UpdateBackground(seconds);
  if (page != 3) return;
  if (Network::IsConnected()) {
    StartMatchIfConnected();
    return;
  }
  if (JoinListedGame()) return;
  if (quickPlaySubstate == 0) {
    const float wait = isJoiner != 0 ? 30.0f : 40.0f;
    if (connectionType == NE::CT_ONLINE && privateName.empty() && Network::GetNetworkState() != NE::Error &&
        elapsed > wait) {
      const int botRows = isJoiner != 0 ? 3 + VUZ::Math::Rand::GENERIC.getRand(3) : rows;
      StartBotGame(botRows);
      Network::CloseConnection();
      Network::Release();
    }
    return;
  }
  QuickPlayStep();
}

void Multiplayer::QuickPlayStep() {
  auto& rand = VUZ::Math::Rand::GENERIC;
  const std::string server = s_host != nullptr ? s_host->ServerHost() : std::string();
  auto begin = [&](int joiner) {
    isJoiner = joiner;
    if (s_host != nullptr) s_host->SetJoiner(joiner);
    ResetButtons();
    elapsed = 0.0f;
    Network::Release();
    Network::Initialize(0, errorPointers);
  };
  switch (quickPlaySubstate) {
    case 1: {
      begin(0);
      rows = 3 + rand.getRand(3);
      const int mode = rand.getRand(2) != 0 ? kBattleMode : kRaceMode;
      if (s_host != nullptr) {
        s_host->SetGameMode(mode);
        s_host->SetConnectionType(NE::CT_ONLINE);
      }
      const std::string name = mpBuildGameName(privateName.c_str(), mode, rows, s_host ? s_host->TimeMillisec() : 0);
      if (s_host != nullptr) s_host->SetRowsAndColours(rows, 4);
      Network::HostGame(NE::CT_ONLINE, server.c_str(), name.c_str(), mpBuildGameData(mode, rows));
      quickPlaySubstate = 2;
      break;
    }
    case 2:
    case 4:
      if (elapsed > kQuickWaitSeconds) {
        Network::CloseConnection();
        ++quickPlaySubstate;
      }
      break;
    case 3:
      begin(1);
      Network::SetServerName(privateName.empty() ? nullptr : privateName.c_str());
      Network::JoinGame(NE::CT_ONLINE, server.c_str());
      if (s_host != nullptr) s_host->SetConnectionType(NE::CT_ONLINE);
      quickPlaySubstate = 4;
      break;
    case 5:
      begin(1);
      Network::JoinGame(NE::CT_WIFI, server.c_str());
      if (s_host != nullptr) s_host->SetConnectionType(NE::CT_WIFI);
      quickPlaySubstate = 6;
      break;
    case 6:
      if (elapsed > kQuickWaitSeconds) {
        Network::CloseConnection();
        Network::Release();
        quickPlaySubstate = 7;
      }
      break;
    case 7: {
      rows = 3 + rand.getRand(3);
      const int mode = rand.getRand(2) != 0 ? kBattleMode : kRaceMode;
      if (s_host != nullptr) {
        s_host->SetGameMode(mode);
        s_host->ResetGame();
      }
      StartBotGame(rows);
      quickPlaySubstate = 8;
      break;
    }
    default:
      break;
  }
}

void Multiplayer::Press(int x, int y) {
  for (int i = 0; i < kButtons; ++i) {
    if (!buttons[i].Contains(x, y)) continue;
    if (i == 0) joinHeld = true;
    if (i == 1) hostHeld = true;
    if (i >= 2 && i <= 4) rows = i + 1;
    if (i == 5 && s_host != nullptr) s_host->SetGameMode(kBattleMode);
    if (i == 6 && s_host != nullptr) s_host->SetGameMode(kRaceMode);
    if (i >= 7 && i <= 9) {
      connectionType = i - 6;
      if (s_host != nullptr) s_host->SetConnectionType(connectionType);
    }
  }
}

void Multiplayer::Release(int x, int y) {
  for (int i = 0; i < kButtons; ++i) {
    if (!buttons[i].Contains(x, y)) continue;
    std::string code;
    if (connectionType == NE::CT_ONLINE && CodeText(code)) privateName = kPrivatePrefix + code;
    const std::string server = s_host != nullptr ? s_host->ServerHost() : std::string();
    if (i == 0 || i == 1) {
      if (s_host != nullptr) s_host->PlayClick();
      isJoiner = i == 0 ? 1 : 0;
      if (s_host != nullptr) s_host->SetJoiner(isJoiner);
      ResetButtons();
      StartNetworking();
      bool started = false;
      if (i == 0) {
        if (connectionType == NE::CT_ONLINE) Network::SetServerName(privateName.empty() ? nullptr : privateName.c_str());
        started = Network::JoinGame(connectionType, server.c_str());
      } else {
        const int mode = s_host != nullptr ? s_host->GameMode() : kBattleMode;
        if (s_host != nullptr) s_host->SetRowsAndColours(rows, 4);
        const std::string name = mpBuildGameName(connectionType == NE::CT_ONLINE ? privateName.c_str() : nullptr, mode,
                                                 rows, s_host != nullptr ? s_host->TimeMillisec() : 0);
        started = Network::HostGame(connectionType, server.c_str(), name.c_str(), mpBuildGameData(mode, rows));
      }
      nameBox.reset();
      if (!started) std::printf("multiplayer: the session did not start\n");
      return;
    }
    if (i == 10) page = 2;
  }
}

void Multiplayer::OnInput(VUZ::GUI::Types::InputInfo& info) {
  const bool pressLike = info.action == InputAction::IA_PRESSED || info.action == InputAction::IA_MOVED ||
                         info.action == InputAction::IA_LONG_PRESS;
  if (info.action == InputAction::IA_RELEASED) {
    if (s_host != nullptr) s_host->ResetInput();
    if (backRect.Contains(info.x, info.y)) {
      backHighlighted = false;
      if (s_host != nullptr) s_host->PlayClick();
      if (page == 2 || page == 3) {
        Network::CloseConnection();
        Network::Reset();
        Network::Release();
        if (quickPlaySubstate != 0) {
          quickPlaySubstate = 0;
          if (s_host != nullptr) s_host->OpenMainMenu(0);
        } else {
          page = 0;
          ResetButtons();
        }
      } else if (s_host != nullptr) {
        s_host->OpenMainMenu(8);
      }
      return;
    }
  }
  if (page == 0) {
    if (!laidOut) LayOut(VUZ::Common::HardwareDevice::GetScreenWidth(), VUZ::Common::HardwareDevice::GetScreenHeight());
    hostHeld = joinHeld = false;
    if (pressLike) Press(info.x, info.y);
    if (info.action == InputAction::IA_RELEASED) Release(info.x, info.y);
  }
  if (pressLike) {
    backHighlighted = backRect.Contains(info.x, info.y);
    if (s_host != nullptr) s_host->SetFingerLight(info.x, info.y);
  }
}

void Multiplayer::Paint(VUZ::Legacy::Graphics* g) {
  if (s_host != nullptr) s_host->PaintBackground(g);
  const int w = VUZ::Common::HardwareDevice::GetScreenWidth();
  const int h = VUZ::Common::HardwareDevice::GetScreenHeight();
  auto text = [&](int id) { return s_host != nullptr ? s_host->Text(id) : std::string(); };
  auto box = [&](const std::string& title, const std::string& body) {
    if (g != nullptr) g->FillRect(w / 4, h * 3 / 10, w / 2, h * 2 / 5, static_cast<int>(0xCC202040u));
    if (s_host != nullptr) {
      if (!title.empty()) s_host->PaintText(g, title, w / 2, h * 2 / 5);
      s_host->PaintText(g, body, w / 2, h / 2);
    }
  };
  if (page == 3) {
    if (quickPlaySubstate != 0) {
      box("", text(285));
    } else {
      switch (Network::GetNetworkState()) {
        case NE::Browsing:
          box("", text(384));
          break;
        case NE::OnlineHosting:
        case NE::WiFiHosting:
          box("", text(383));
          break;
        case NE::ServerConnecting:
          box("", text(285));
          break;
        case NE::Error:
          box(text(280), Network::GetErrorMessage());
          if (s_host != nullptr) s_host->EndMatchEvent();
          break;
        default:
          break;
      }
    }
  } else {
    if (!laidOut) LayOut(w, h);
    const int mode = s_host != nullptr ? s_host->GameMode() : kBattleMode;
    auto choice = [&](int index, bool chosen, const std::string& label) {
      const VUZ::Types::DRect& r = buttons[index];
      if (g != nullptr) {
        g->FillRect(r.left, r.top, r.right - r.left, r.bottom - r.top,
                    static_cast<int>(chosen ? 0xE0F0A020u : 0x80303050u));
      }
      if (s_host != nullptr) s_host->PaintText(g, label, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    choice(5, mode == kBattleMode, text(361));
    choice(6, mode == kRaceMode, text(362));
    for (int i = 0; i < 3; ++i) choice(2 + i, rows == 3 + i, std::to_string(3 + i));
    choice(7, connectionType == 1, text(341));
    choice(8, connectionType == 2, text(342));
    choice(9, connectionType == 3, text(343));
    choice(10, false, codeText);
    choice(0, joinHeld, text(313));
    choice(1, hostHeld, text(312));
    if (page == 0 && !nameBox) {
      nameBox = std::make_unique<VUZ::GUI::SysInputBox>();
      nameBox->Init(buttons[10], 4, VUZ::Common::HardwareDevice::GetTarget() == 6 ? 40 : 20);
    } else if (page != 0) {
      nameBox.reset();
    }
    if (page == 1 || page == 2) {
      if (g != nullptr) g->FillRect(0, 0, w, h, static_cast<int>(0x99000000u));
      if (s_host != nullptr) s_host->PaintText(g, text(page == 1 ? 385 : 373), w / 2, h * 4 / 5);
    }
  }
  if (g != nullptr) {
    g->FillRect(backRect.left, backRect.top, backRect.right - backRect.left, backRect.bottom - backRect.top,
                static_cast<int>(backHighlighted ? 0xFFFFFFFFu : 0xFF808080u));
  }
}
