/*
 * Runs the multiplayer lobby, from the choice of mode, rows and transport to a connected match or
 * a bot game. Touches set the choices through Press and start hosting or joining through Release,
 * which moves the lobby to page 3; there Update polls the session, joins a listed game, steps
 * through quick play or falls back to a bot. The session is reached through the static Network
 * calls, and the rest of the game through s_host, which may be null. Painting and input share the
 * rectangles made by LayOut, and Init must run before either, since it sets the scales that LayOut
 * needs.
 */
#include "game/multiplayer/Multiplayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/Settings.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/gui/SysInputBox.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/math/Rand.h"
#include "vuz/networkenet/Network.h"

using VUZ::NetworkEnet::Network;
namespace NE = VUZ::NetworkEnet;
using InputAction = VUZ::Managers::InputActions;

Multiplayer* Multiplayer::m_State = nullptr;
LobbyHost* Multiplayer::s_host = nullptr;
std::function<std::string()> Multiplayer::s_serverHostSource;

namespace {

constexpr const char kPrivatePrefix[] = "[PRIVATE]";
// This must stay the length of the prefix above, 9 characters with its brackets, because
// JoinListedGame compares exactly that many to tell private games from public ones.
constexpr size_t kPrivatePrefixLength = 9;
// The session's error texts, by message id.
constexpr int kErrorTextIds[11] = {282, 374, 375, 376, 376, 376, 377, 378, 379, 380, 381};
// Each of the three quick play attempts (host online, join online, join over Wi-Fi) gets this long
// before the next one starts.
constexpr float kQuickWaitSeconds = 2.0f;
// The main menu's pages the lobby leaves for: its home page (quick play) and its page of one or
// two players, from which the lobby was opened.
constexpr int kMenuHomePage = 0;
constexpr int kMenuPlayersPage = 8;

// The initialiser is here for its effect: it registers the setting's default during static
// initialisation. The stored result itself carries no information that the lobby uses.
const bool kDefaults = host::Settings::DefineDefault(Multiplayer::kServerHostSetting, "127.0.0.1");

// Art of the lobby: the interface bank's dialog panel and choice highlight, the menus' item
// plates and back key.
constexpr int kPanelFrame = 29;
constexpr int kHighlightAnim = 7;
constexpr int kPlateFrame = 8;
constexpr int kLitPlateFrame = 9;
constexpr int kBackKeyFrame = 10;
constexpr int kReferenceText = 169;
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kGold = static_cast<int>(0xFFFFE36Au);
constexpr int kHeldTint = static_cast<int>(0xFF72F50Fu);
constexpr int kVeil = static_cast<int>(0x99000000u);
constexpr int kCentre = VUZ::Legacy::Graphics::HCENTER | VUZ::Legacy::Graphics::VCENTER;

bool Loaded(VUZ::Legacy::Rarazuv* bank) {
  return bank != nullptr && bank->IsLoaded();
}

// An absent bank and one that is not loaded both come back as null, so the painters need one test
// to choose between the art and their flat boxes. MenuArt and FontOf follow the same rule.
VUZ::Legacy::Rarazuv* InterfaceArt(LobbyHost* host) {
  VUZ::Legacy::Rarazuv* bank = host != nullptr ? host->InterfaceBank() : nullptr;
  return Loaded(bank) ? bank : nullptr;
}

VUZ::Legacy::Rarazuv* MenuArt(LobbyHost* host) {
  VUZ::Legacy::Rarazuv* bank = host != nullptr ? host->MenuBank() : nullptr;
  return Loaded(bank) ? bank : nullptr;
}

VUZ::Legacy::Font* FontOf(LobbyHost* host, bool large) {
  VUZ::Legacy::Font* font = host != nullptr ? host->LobbyFont(large) : nullptr;
  return font != nullptr && font->IsLoaded() ? font : nullptr;
}

}  // namespace

Multiplayer::Multiplayer() = default;
Multiplayer::~Multiplayer() = default;

std::string Multiplayer::DefaultServerHost() {
  (void)kDefaults;
  return host::Settings::Current().Get(kServerHostSetting, "127.0.0.1");
}

std::string Multiplayer::ServerHost() {
  // The downloaded name wins over the setting. A source that is unset, returns nothing, or returns
  // a string that starts with a NUL leads to the default below.
  if (s_serverHostSource) {
    std::string downloaded = s_serverHostSource();
    // The configuration keeps a C string; nothing past a NUL belongs to the host's name.
    downloaded.resize(strnlen(downloaded.c_str(), downloaded.size()));
    if (!downloaded.empty()) return downloaded;
  }
  return DefaultServerHost();
}

void Multiplayer::SetServerHostSource(std::function<std::string()> source) {
  s_serverHostSource = std::move(source);
}

Multiplayer* Multiplayer::Instance() {
  if (m_State == nullptr) m_State = new Multiplayer();
  return m_State;
}

// Asks without creating the lobby, unlike Instance: with no lobby there is no bot game, so the
// answer is false.
bool Multiplayer::IsBotGame() {
  return m_State != nullptr && m_State->botGame;
}

// Must come after Init, which sets the substate back to 0 and the page to 0. The first step is not
// taken here but by the next Update that finds page 3 without a connection or a game list.
void Multiplayer::SetQuickPlay() {
  Multiplayer* lobby = Instance();
  lobby->quickPlaySubstate = 1;
  lobby->showPage(3);
}

bool Multiplayer::IsQuickPlay() {
  return m_State != nullptr && m_State->quickPlaySubstate != 0;
}

// Installed by Init as a plain function hook, so it has no object of its own and must cope with a
// lobby that has already been deleted.
void Multiplayer::Bluetooh_Canceled() {
  if (m_State == nullptr) return;
  m_State->showPage(0);
  m_State->ResetButtons();
}

void Multiplayer::ResetForTesting() {
  delete m_State;
  m_State = nullptr;
}

void Multiplayer::SetHost(LobbyHost* host) {
  s_host = host;
}

// A given name is used as it is, cut to kMaxAnnouncedName. Otherwise the name is built from the
// clock, mode and rows: 52340 ms, battle mode and 4 rows give "52340 SERVER BATTLE MODE/4 ROWS".
// The clock's digits help to tell apart games with the same settings.
std::string Multiplayer::mpBuildGameName(const char* given, int mode, int rowCount, int clockMs) {
  if (given != nullptr && given[0] != '\0') return std::string(given, strnlen(given, NE::kMaxAnnouncedName));
  char name[64];
  std::snprintf(name, sizeof name, "%d SERVER %s/%d ROWS", std::abs(clockMs),
                mode == kRaceMode ? "RACE MODE" : "BATTLE MODE", rowCount);
  return name;
}

// Bit 0 holds the mode, 1 for battle and 0 for race, and the bits above it hold the rows. Battle
// with 4 rows is (4 << 1) | 1 = 9, and race with 3 rows is 6. DecodeGameData must be changed
// together with this.
uint32_t Multiplayer::mpBuildGameData(int mode, int rowCount) {
  return (static_cast<uint32_t>(rowCount) << 1) | (mode == kRaceMode ? 0u : 1u);
}

// The inverse of mpBuildGameData: 9 gives battle mode and 4 rows. A word with no rows in it, 0 or
// 1, gives 3 colours; any other word gives 4.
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
  // The three highlights of the current choices.
  VUZ::Legacy::Rarazuv* art = InterfaceArt(s_host);
  // The old highlights are dropped first, so with no interface bank they stay null and
  // PaintChoices draws gold bars in their place.
  for (auto* selector : {&modeSelector, &connectionSelector, &rowsSelector}) {
    selector->reset();
    if (art == nullptr) continue;
    *selector = std::make_unique<VUZ::Legacy::Object2D>(art, art->GetImage(), -1);
    (*selector)->SetAnim(kHighlightAnim);
  }
  ComputeLayoutValues();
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
    // Each pointer refers into the buffer of its string, so it is taken after the string has its
    // final value, built-in fallback included. Assigning to errorTexts later without renewing the
    // pointers could leave them dangling.
    errorPointers[i] = errorTexts[i].data();
  }
  quickPlaySubstate = 0;
}

// The text scale makes the reference text fill half the highlight's width; the layout scale
// fits the 480 x 320 layout into the screen.
void Multiplayer::ComputeLayoutValues() {
  const int w = VUZ::Common::HardwareDevice::GetScreenWidth();
  const int h = VUZ::Common::HardwareDevice::GetScreenHeight();
  // The smaller of the two ratios is used so that the layout fits both ways: 960 x 640 gives 2.0,
  // and 800 x 480 gives min(1.67, 1.5) = 1.5. A screen without a size gets 1.0.
  layoutScale =
      w > 0 && h > 0 ? std::min(static_cast<float>(w) / 480.0f, static_cast<float>(h) / 320.0f) : 1.0f;
  // These sizes stand when the bank is missing or its frame is empty. They must not be zero, since
  // PaintChoices divides by them.
  selectorWidth = 130;
  selectorHeight = 44;
  if (VUZ::Legacy::Rarazuv* art = InterfaceArt(s_host)) {
    const int frame = art->GetAnimStepFrame(kHighlightAnim, 0);
    if (art->GetFrameWidth(frame) > 0 && art->GetFrameHeight(frame) > 0) {
      selectorWidth = art->GetFrameWidth(frame);
      selectorHeight = art->GetFrameHeight(frame);
    }
  }
  textScale = 1.0f;
  if (VUZ::Legacy::Font* font = FontOf(s_host, true)) {
    const int reference = font->GetStringWidth(kReferenceText);
    // With a highlight 130 wide, a reference text of 100 gives 65 / 100 = 0.65. The clamp keeps
    // very long texts readable at 0.5 and does not enlarge short ones, and a width of 0 is skipped
    // because it would be divided by.
    if (reference > 0)
      textScale = std::clamp(selectorWidth * 0.5f / static_cast<float>(reference), 0.5f, 1.0f);
  }
}

void Multiplayer::Cleanup() {
  nameBox.reset();
  modeSelector.reset();
  connectionSelector.reset();
  rowsSelector.reset();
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
  if (s_host == nullptr) return;
  // The smaller devices play the menu's sound effect in place of the music.
  const int target = VUZ::Common::HardwareDevice::GetTarget();
  if (target == 7 || target == 8) {
    s_host->PlayMenuSound();
  } else {
    s_host->PlayMenuMusic();
  }
}

// Clearing laidOut is what brings the buttons back: the next touch on page 0, or the next painting
// of the choices, sees it and calls LayOut again.
void Multiplayer::ResetButtons() {
  for (auto& b : buttons) b.Set(0, 0, 0, 0);
  laidOut = false;
  hostHeld = joinHeld = false;
}

// Needs layoutScale and the selector sizes from ComputeLayoutValues. On a 480 x 320 screen with
// the default 130 x 44 highlight, battle is centred at (165, 48) and covers x 100 to 230, while
// race is centred at (315, 48). The button indices set here are the ones that Press, Release,
// Labels and PaintChoices use, so a change of order has to be made in all of them.
void Multiplayer::LayOut(int w, int h) {
  // Rows of choices down the screen (mode, rows, transport, the code field), then the join and
  // host buttons above the bottom edge, right of the back key. Sizes follow the highlight frame
  // and the screen's scale against 480 x 320.
  const float s = layoutScale;
  const int cx = w / 2;
  const int cw = static_cast<int>(selectorWidth * s);
  const int ch = static_cast<int>(selectorHeight * s);
  auto cell = [&](int index, int x, int y, int width) {
    buttons[index].Set(x - width / 2, y - ch / 2, x + width / 2, y + ch / 2);
  };
  const int modeY = h * 15 / 100, rowsY = h * 31 / 100, linkY = h * 47 / 100, codeY = h * 63 / 100;
  const int gap = static_cast<int>(150 * s);
  cell(5, cx - gap / 2, modeY, cw);  // battle
  cell(6, cx + gap / 2, modeY, cw);  // race
  // The three row buttons sit at -40, +40 and +120 from the middle rather than around it, which
  // leaves space on the left for the label that Labels puts there.
  const int rowW = static_cast<int>(70 * s);
  for (int i = 0; i < 3; ++i)
    cell(2 + i, cx + static_cast<int>((-40 + 80 * i) * s), rowsY, rowW);  // 3, 4, 5 rows
  const int linkGap = static_cast<int>(145 * s);
  for (int i = 0; i < 3; ++i) cell(7 + i, cx + (i - 1) * linkGap, linkY, cw);  // nearby, local, online
  const int codeW = static_cast<int>(150 * s);
  codeRect.Set(cx - codeW / 2, codeY - ch / 2, cx + codeW / 2, codeY + ch / 2);
  cell(10, cx + codeW / 2 + static_cast<int>(34 * s), codeY, ch);  // the field's information key
  // The guide paths of the finger light run across these two.
  buttons[0].Set(w / 3 - 30, h - 65, w / 3 + 90, h - 15);    // join
  buttons[1].Set(w / 3 + 120, h - 65, w / 3 + 240, h - 15);  // host
  laidOut = true;
}

// While the native box exists its text counts, and codeText stands in when there is none. The
// result says whether there is a code at all, and out is set in either case.
bool Multiplayer::CodeText(std::string& out) const {
  if (nameBox) {
    VUZ::Types::String s = nameBox->GetText();
    out = s.toCharArray() != nullptr ? s.toCharArray() : "";
  } else {
    out = codeText;
  }
  return !out.empty();
}

// Zeroing elapsed starts the wait after which Update gives up on finding a player. The previous
// session is released before a new one is initialised, and the caller then hosts or joins on it.
void Multiplayer::StartNetworking() {
  showPage(3);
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

// Called by Update once the session reports a connection. The gameplay screen is opened last,
// after the mode, the reset, the board and the intro phase have been set for it.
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

// Returns true whenever a list has arrived while browsing, even if no game in it was joined.
// Update then ends its frame there, so the wait for a bot game is not looked at while a list is
// present.
bool Multiplayer::JoinListedGame() {
  const int count = Network::GetNumGamesList();
  const NE::GameListEntry* games = Network::GetGamesList();
  if (Network::GetNetworkState() != NE::Browsing || count <= 0 || games == nullptr) return false;
  if (privateName.empty()) {
    int choice = -1;
    // The loop keeps overwriting choice, so the last public game wins: for public, private, public
    // it picks index 2. If each one is private, choice stays -1 and nothing is joined.
    for (int i = 0; i < count; ++i) {
      if (games[i].name.compare(0, kPrivatePrefixLength, kPrivatePrefix) != 0) choice = i;
    }
    if (choice >= 0) {
      // The word is copied before the join begins and stored after it, so that
      // StartMatchIfConnected later decodes the chosen game's mode and rows from GetGameType.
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

void Multiplayer::UpdateSelectors(float seconds) {
  for (auto* selector : {modeSelector.get(), connectionSelector.get(), rowsSelector.get()}) {
    if (selector != nullptr) selector->Update(seconds);
  }
}

void Multiplayer::RestartSelector(VUZ::Legacy::Object2D* selector) {
  // Press runs again for each move of a finger over a button. Restarting just an ended animation
  // keeps such repeats from holding it at its first frame.
  if (selector != nullptr && selector->IsAnimEnded()) selector->ResetAnim();
}

void Multiplayer::Update(ExampleApp*, float seconds) {
  if (s_host != nullptr) {
    s_host->UpdateEffects(seconds);
    s_host->UpdateBackground(seconds);
  }
  // On the settings and information pages the session is not polled, so a connection can start a
  // match on page 3 alone.
  if (page != 3) {
    UpdateSelectors(seconds);
    return;
  }
  if (Network::IsConnected()) {
    StartMatchIfConnected();
    return;
  }
  if (JoinListedGame()) return;
  if (quickPlaySubstate == 0) {
    // A joiner waits 30 seconds and a host 40 before a bot takes the missing player's place. This
    // holds for public online games: one with a private name keeps waiting, and after a session
    // error the error box stays up.
    const float wait = isJoiner != 0 ? 30.0f : 40.0f;
    if (connectionType == NE::CT_ONLINE && privateName.empty() && Network::GetNetworkState() != NE::Error &&
        elapsed > wait) {
      // A host's bot game keeps the rows chosen in the lobby, while a joiner, who would have
      // played on the host's board, gets a random number of them.
      const int botRows = isJoiner != 0 ? 3 + VUZ::Math::Rand::GENERIC.getRand(3) : rows;
      StartBotGame(botRows);
      Network::CloseConnection();
      Network::Release();
    }
    return;
  }
  QuickPlayStep();
}

// Walks through the substates one at a time: 1 hosts online, 3 joins online, 5 joins over Wi-Fi,
// and 2, 4 and 6 are the waits after them. State 7 starts a bot game, so without a connection it
// comes after a little over 6 seconds. Update tests for a connection before it calls this, so a
// match found during a wait starts without any of the later steps.
void Multiplayer::QuickPlayStep() {
  auto& rand = VUZ::Math::Rand::GENERIC;
  const std::string server = ServerHost();
  // Each attempt starts from a fresh session and a fresh timer. The role is passed to the host
  // object too, because the round needs to know which side this is.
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
      const std::string name =
          mpBuildGameName(privateName.c_str(), mode, rows, s_host ? s_host->TimeMillisec() : 0);
      if (s_host != nullptr) s_host->SetRowsAndColours(rows, 4);
      Network::HostGame(NE::CT_ONLINE, server.c_str(), name.c_str(), mpBuildGameData(mode, rows));
      quickPlaySubstate = 2;
      break;
    }
    // Both waits move on by one, 2 to 3 and 4 to 5, and the attempt that follows releases the
    // session in begin. State 6 has no further attempt after it, so it releases the session
    // itself.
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
    // State 8 stays as it is, so IsQuickPlay remains true during the bot game until Init or the
    // back key clears it.
    default:
      break;
  }
}

// The choices (rows, the game's kind, the connection) take a finger going down or sliding onto
// them at once, unlike the keys, which act on the lift: a touch cancelled afterwards has chosen.
void Multiplayer::Press(int x, int y) {
  for (int i = 0; i < kButtons; ++i) {
    if (!buttons[i].Contains(x, y)) continue;
    if (i == 0) joinHeld = true;
    if (i == 1) hostHeld = true;
    if (i >= 2 && i <= 4) {
      // The index gives the value directly: buttons 2, 3 and 4 stand for 3, 4 and 5 rows.
      rows = i + 1;
      RestartSelector(rowsSelector.get());
    }
    if (i == 5 || i == 6) {
      if (s_host != nullptr) s_host->SetGameMode(i == 5 ? kBattleMode : kRaceMode);
      RestartSelector(modeSelector.get());
    }
    if (i >= 7 && i <= 9) {
      // Buttons 7, 8 and 9 become 1, 2 and 3. These must match CT_BLUETOOTH, CT_WIFI and
      // CT_ONLINE, with which the painting compares the same buttons.
      connectionType = i - 6;
      if (s_host != nullptr) s_host->SetConnectionType(connectionType);
      RestartSelector(connectionSelector.get());
    }
  }
}

// Touches are retired on a real change of page, so that a finger put down on the old page does not
// go on to act on the new one. Asking for the current page leaves them alone.
void Multiplayer::showPage(int p) {
  if (page == p) return;
  page = p;
  if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) desktop->RetireTouches();
}

void Multiplayer::Release(const bool (&acts)[kButtons]) {
  for (int i = 0; i < kButtons; ++i) {
    if (!acts[i]) continue;
    std::string code;
    // The code has to be read here, before the native box is dropped further down. With the code
    // AB12 the private name becomes "[PRIVATE]AB12", the form that JoinListedGame recognises and
    // passes over.
    if (connectionType == NE::CT_ONLINE && CodeText(code)) privateName = kPrivatePrefix + code;
    const std::string server = ServerHost();
    if (i == 0 || i == 1) {
      if (s_host != nullptr) s_host->PlayClick();
      isJoiner = i == 0 ? 1 : 0;
      if (s_host != nullptr) s_host->SetJoiner(isJoiner);
      // The rectangles are cleared and the page is changed before the session starts, so the
      // buttons cannot be pressed again while it is being set up.
      ResetButtons();
      StartNetworking();
      bool started = false;
      if (i == 0) {
        if (connectionType == NE::CT_ONLINE)
          Network::SetServerName(privateName.empty() ? nullptr : privateName.c_str());
        started = Network::JoinGame(connectionType, server.c_str());
      } else {
        const int mode = s_host != nullptr ? s_host->GameMode() : kBattleMode;
        if (s_host != nullptr) s_host->SetRowsAndColours(rows, 4);
        // Away from the online transport no private name is passed, so the announced name is built
        // from the clock, mode and rows.
        const std::string name =
            mpBuildGameName(connectionType == NE::CT_ONLINE ? privateName.c_str() : nullptr, mode, rows,
                            s_host != nullptr ? s_host->TimeMillisec() : 0);
        started =
            Network::HostGame(connectionType, server.c_str(), name.c_str(), mpBuildGameData(mode, rows));
      }
      nameBox.reset();
      if (!started) std::printf("multiplayer: the session did not start\n");
      // Leaving at once means that one lift starts at most one session, even if several keys were
      // reported as acting.
      return;
    }
    if (i == 10) showPage(2);
  }
}

void Multiplayer::OnInput(VUZ::GUI::Types::InputInfo& info) {
  const bool pressLike = info.action == InputAction::IA_PRESSED || info.action == InputAction::IA_MOVED ||
                         info.action == InputAction::IA_LONG_PRESS ||
                         info.action == InputAction::IA_DOUBLE_TAP;
  // The back key is fed before any branch and on each page, because it follows a finger from press
  // to lift and would lose track if it missed an event.
  const bool backActs = backKey.Feed(info, backRect.Contains(info.x, info.y));
  if (info.action == InputAction::IA_RELEASED) {
    if (s_host != nullptr) s_host->ResetInput();
    if (backActs) {
      back();
      return;
    }
  }
  if (page == 0) {
    if (!laidOut)
      LayOut(VUZ::Common::HardwareDevice::GetScreenWidth(), VUZ::Common::HardwareDevice::GetScreenHeight());
    // Each key sees each event, also those outside its rectangle, so that a finger sliding off a
    // button is noticed. The results are collected first and acted on after the held flags are
    // updated, since Release may clear the rectangles.
    bool acts[kButtons] = {};
    for (int i = 0; i < kButtons; ++i)
      acts[i] = buttonKeys[i].Feed(info, buttons[i].Contains(info.x, info.y));
    // Feed stands first in the condition so that the key keeps following the finger even while
    // there is no native box to focus.
    if (codeKey.Feed(info, codeRect.Contains(info.x, info.y)) && nameBox) nameBox->Focus();
    if (pressLike) Press(info.x, info.y);
    // Each button stays lit while its finger holds it, whatever the other fingers do.
    joinHeld = buttonKeys[0].IsHeld();
    hostHeld = buttonKeys[1].IsHeld();
    if (info.action == InputAction::IA_RELEASED) Release(acts);
  }
  backHighlighted = backKey.IsHeld();
  if (pressLike) {
    if (s_host != nullptr) {
      // The lights follow the finger that holds their key.
      s_host->SetFingerLight(info.x, info.y, backKey.IsHeldBy(info.touch));
      const bool joinGuide = joinHeld && buttonKeys[0].IsHeldBy(info.touch);
      const bool hostGuide = hostHeld && buttonKeys[1].IsHeldBy(info.touch);
      if (joinGuide || hostGuide) {
        // A guide path across the held button, through the finger.
        const int w = VUZ::Common::HardwareDevice::GetScreenWidth();
        const int h = VUZ::Common::HardwareDevice::GetScreenHeight();
        // On a screen 480 wide the join path runs from x 130 to 250, the edges of its button. The
        // host path runs from 220 to 460 and so reaches past its button, which covers 280 to 400,
        // on both sides.
        const int startX = w / 3 - 30 + (hostGuide ? 90 : 0);
        const int endX = w / 3 + 90 + (hostGuide ? 210 : 0);
        const int xs[3] = {startX, info.x, endX};
        const int ys[3] = {h - 65, info.y, h - 15};
        s_host->SetGuidePath(xs, ys);
      }
    }
  }
}

// The device's back key is the back key, on every page.
void Multiplayer::OnBackKey() {
  if (s_host != nullptr) s_host->ResetInput();
  back();
}

// The back key: from a session under way back to the settings page (closing the session), or
// to the menu's home page after quick play; from the settings and information pages to the
// menu's page of one or two players.
void Multiplayer::back() {
  backHighlighted = false;
  if (s_host != nullptr) s_host->PlayClick();
  // Page 2 goes through the session shutdown as well, although no session is started from it; its
  // way back is the same return to page 0.
  if (page == 2 || page == 3) {
    Network::CloseConnection();
    Network::Reset();
    Network::Release();
    if (quickPlaySubstate != 0) {
      quickPlaySubstate = 0;
      if (s_host != nullptr) s_host->OpenMainMenu(kMenuHomePage);
    } else {
      showPage(0);
      ResetButtons();
    }
  } else if (s_host != nullptr) {
    s_host->OpenMainMenu(kMenuPlayersPage);
  }
}

// --- Painting ---------------------------------------------------------------------------------

void Multiplayer::PaintLabel(VUZ::Legacy::Graphics* g, const std::string& text, int x, int y, float scale,
                             int colour) {
  VUZ::Legacy::Font* font = FontOf(s_host, true);
  if (g == nullptr || font == nullptr || text.empty()) return;
  font->DrawStringS(g, text.c_str(), x, y, kCentre, scale, colour);
}

// A menu plate stretched over r: the lit plate tinted while held, the plain one otherwise;
// without the menus' bank a flat box.
void Multiplayer::PaintPlate(VUZ::Legacy::Graphics* g, const VUZ::Types::DRect& r, bool lit, int tint) {
  if (g == nullptr) return;
  const int width = r.right - r.left, height = r.bottom - r.top;
  VUZ::Legacy::Rarazuv* menus = MenuArt(s_host);
  const int frame = lit ? kLitPlateFrame : kPlateFrame;
  // A frame without width or height counts as missing art, because the scale below divides by
  // both.
  if (menus == nullptr || menus->GetFrameWidth(frame) <= 0 || menus->GetFrameHeight(frame) <= 0) {
    g->FillRect(r.left, r.top, width, height, lit ? tint : static_cast<int>(0xC0303050u));
    return;
  }
  // The origin is moved to the middle of r and the frame is then painted at 0, 0. A plate 130 wide
  // drawn from a frame 260 wide is scaled by 0.5, with the height scaled on its own.
  g->PushTransform(static_cast<float>(r.left + r.right) / 2.0f, static_cast<float>(r.top + r.bottom) / 2.0f,
                   static_cast<float>(width) / static_cast<float>(menus->GetFrameWidth(frame)),
                   static_cast<float>(height) / static_cast<float>(menus->GetFrameHeight(frame)), 0.0f);
  if (lit) {
    menus->PaintFrame(g, frame, 0, 0, 0, tint);
  } else {
    menus->PaintFrame(g, frame, 0, 0, 0);
  }
  g->PopTransform();
}

// The label's scale: the lobby's text scale, smaller when the label would not fit its plate.
float Multiplayer::FittedScale(const std::string& label, int width) const {
  VUZ::Legacy::Font* font = FontOf(s_host, true);
  float scale = textScale * layoutScale;
  const int natural = font != nullptr ? font->GetStringWidth(label.c_str()) : 0;
  // The label keeps 8 layout units free on each side. At scale 1 a label 200 wide on a plate of
  // 130 gets (130 - 16) / 200 = 0.57, and a shorter one keeps the common scale.
  if (natural > 0 && natural * scale > width - 16 * layoutScale) scale = (width - 16 * layoutScale) / natural;
  return scale;
}

// Works out the texts with their places and colours but draws nothing; PaintChoices does the
// drawing. Without a host the translated texts are empty and are left out, while the row numbers,
// the typed code and the question mark remain.
std::vector<Multiplayer::Label> Multiplayer::Labels(int w, int h) {
  if (!laidOut) LayOut(w, h);
  const int mode = s_host != nullptr ? s_host->GameMode() : kBattleMode;
  auto text = [&](int id) { return s_host != nullptr ? s_host->Text(id) : std::string(); };
  std::vector<Label> labels;
  auto centred = [&](const VUZ::Types::DRect& r, const std::string& label, float scale, int colour) {
    if (!label.empty())
      labels.push_back({label, (r.left + r.right) / 2, (r.top + r.bottom) / 2, kCentre, scale, colour});
  };
  auto choice = [&](int index, bool chosen, const std::string& label) {
    const VUZ::Types::DRect& r = buttons[index];
    centred(r, label, FittedScale(label, r.right - r.left), chosen ? kGold : kWhite);
  };
  choice(5, mode == kBattleMode, text(361));
  choice(6, mode == kRaceMode, text(362));
  const std::string rowsLabel = text(360);
  const VUZ::Types::DRect& first = buttons[2];
  if (!rowsLabel.empty()) {
    // Anchored at its right edge, 12 layout units before the first row button, so a longer
    // translation grows to the left and does not run into the buttons.
    labels.push_back(
        {rowsLabel, first.left - static_cast<int>(12 * layoutScale), (first.top + first.bottom) / 2,
         VUZ::Legacy::Graphics::RIGHT | VUZ::Legacy::Graphics::VCENTER, textScale * layoutScale, kWhite});
  }
  for (int i = 0; i < 3; ++i) choice(2 + i, rows == 3 + i, std::to_string(3 + i));
  choice(7, connectionType == NE::CT_BLUETOOTH, text(341));
  choice(8, connectionType == NE::CT_WIFI, text(342));
  choice(9, connectionType == NE::CT_ONLINE, text(343));
  // What was typed into the code field, and its information key.
  std::string code;
  if (CodeText(code)) centred(codeRect, code, textScale * layoutScale, kWhite);
  centred(buttons[10], "?", textScale * layoutScale, kGold);
  if (ShowsKeys()) {
    const std::string join = text(313), host = text(312);
    centred(buttons[0], join, FittedScale(join, buttons[0].right - buttons[0].left), kWhite);
    centred(buttons[1], host, FittedScale(host, buttons[1].right - buttons[1].left), kWhite);
  }
  return labels;
}

VUZ::Types::DRect Multiplayer::CaretRect(int w, int h) {
  if (!laidOut) LayOut(w, h);
  // The caller draws the caret when its width is above 0, so the empty rectangle stands for no
  // caret: on another page, without a native box, or in the dark half of its blinking.
  if (page != 0 || !nameBox || !nameBox->CaretLit()) return {};
  // The text is drawn centred in the field at the labels' scale: the caret stands just after it.
  std::string code;
  CodeText(code);
  VUZ::Legacy::Font* font = FontOf(s_host, true);
  const float scale = textScale * layoutScale;
  const int textWidth =
      font != nullptr && !code.empty() ? static_cast<int>(font->GetStringWidth(code.c_str()) * scale) : 0;
  const int cx = (codeRect.left + codeRect.right) / 2;
  const int cy = (codeRect.top + codeRect.bottom) / 2;
  const int width = std::max(2, static_cast<int>(2 * layoutScale));
  const int height = codeRect.GetHeight() / 2;
  // With the field's middle at 240, a text 41 wide and a caret 2 wide, x is 240 + 21 + 2 = 263. An
  // empty field puts the caret in the middle, at 239. The last two arguments of the rectangle
  // returned are a size, whereas Set is given right and bottom edges.
  const int x = code.empty() ? cx - width / 2 : cx + (textWidth + 1) / 2 + width;
  return VUZ::Types::DRect(x, cy - height / 2, width, height);
}

// The note sits at 80 % of the screen's height, in a box 0.8 of its width and 0.3 of its height.
Multiplayer::Note Multiplayer::InfoNote(int w, int h) const {
  Note note;
  if (page != 1 && page != 2) return note;
  note.text = s_host != nullptr ? s_host->Text(page == 1 ? 385 : 373) : std::string();
  // On a 480 x 320 screen the box is 384 x 96 and runs from (48, 208) to (432, 304).
  const int boxW = w * 8 / 10, boxH = h * 3 / 10;
  note.box.Set((w - boxW) / 2, h * 8 / 10 - boxH / 2, (w - boxW) / 2 + boxW, h * 8 / 10 - boxH / 2 + boxH);
  return note;
}

void Multiplayer::PaintChoices(VUZ::Legacy::Graphics* g, int w, int h) {
  if (!laidOut) LayOut(w, h);
  VUZ::Legacy::Font* font = FontOf(s_host, true);
  const int mode = s_host != nullptr ? s_host->GameMode() : kBattleMode;
  // The plates, the highlight of each chosen one, then the labels over them.
  auto choice = [&](int index, bool chosen, VUZ::Legacy::Object2D* selector) {
    const VUZ::Types::DRect& r = buttons[index];
    PaintPlate(g, r, false, 0);
    if (!chosen) return;
    // One highlight object serves a whole group of choices and is painted over the chosen one. It
    // is scaled from its own frame to the button, so a row button 70 wide gets 70 / 130 = 0.54
    // across.
    if (selector != nullptr) {
      selector->SetScaling(static_cast<float>(r.right - r.left) / static_cast<float>(selectorWidth),
                           static_cast<float>(r.bottom - r.top) / static_cast<float>(selectorHeight));
      selector->Paint(g, static_cast<float>((r.left + r.right) / 2),
                      static_cast<float>((r.top + r.bottom) / 2), kWhite);
    } else if (g != nullptr) {
      g->FillRect(r.left, r.top, r.right - r.left, 3, kGold);
      g->FillRect(r.left, r.bottom - 3, r.right - r.left, 3, kGold);
    }
  };
  choice(5, mode == kBattleMode, modeSelector.get());
  choice(6, mode == kRaceMode, modeSelector.get());
  for (int i = 0; i < 3; ++i) choice(2 + i, rows == 3 + i, rowsSelector.get());
  choice(7, connectionType == NE::CT_BLUETOOTH, connectionSelector.get());
  choice(8, connectionType == NE::CT_WIFI, connectionSelector.get());
  choice(9, connectionType == NE::CT_ONLINE, connectionSelector.get());
  PaintPlate(g, codeRect, false, 0);
  PaintPlate(g, buttons[10], false, 0);
  // Join and host, lit while a finger rests on them.
  if (ShowsKeys()) {
    PaintPlate(g, buttons[0], joinHeld, kHeldTint);
    PaintPlate(g, buttons[1], hostHeld, kHeldTint);
  }
  if (g != nullptr && font != nullptr) {
    for (const Label& l : Labels(w, h))
      font->DrawStringS(g, l.text.c_str(), l.x, l.y, l.anchor, l.scale, l.colour);
  }
  if (const VUZ::Types::DRect caret = CaretRect(w, h); g != nullptr && caret.GetWidth() > 0)
    g->FillRect(caret.left, caret.top, caret.GetWidth(), caret.GetHeight(), kWhite);
  // The native code field lives on the settings page only.
  if (page == 0 && !nameBox) {
    // The box is created while painting because it needs codeRect, which is certain to be laid out
    // by now. It also comes back this way after Release or another page has dropped it.
    nameBox = std::make_unique<VUZ::GUI::SysInputBox>();
    nameBox->Init(codeRect, 4, VUZ::Common::HardwareDevice::GetTarget() == 6 ? 40 : 20);
  } else if (page != 0) {
    nameBox.reset();
  }
  // The information pages: a veil with their note.
  if (page == 1 || page == 2) {
    // Painted after the choices, so the veil dims the settings page that is still drawn under the
    // note.
    if (g != nullptr) g->FillRect(0, 0, w, h, kVeil);
    VUZ::Legacy::Font* small = FontOf(s_host, false);
    const Note note = InfoNote(w, h);
    if (g != nullptr && small != nullptr && !note.text.empty()) {
      small->DrawTextInBox(g, note.text.c_str(), note.box.left, note.box.top, note.box.GetWidth(),
                           note.box.GetHeight(), kCentre, 0, kWhite);
    }
  }
}

// The networking page's box: the interface bank's dialog panel, centred, half the screen wide and
// at least 0.4 of its height, with the title in its upper third of that height and the wrapped
// body under it. The box grows to the body's measured lines, and widens when they would not fit
// the screen's height.
Multiplayer::Box Multiplayer::BoxFor(int w, int h, const std::string& title, const std::string& body) const {
  Box box;
  VUZ::Legacy::Font* small = FontOf(s_host, false);
  const int minimumH = h * 4 / 10;
  const int titleH = title.empty() ? 0 : minimumH / 3;
  int boxW = w / 2, boxH = minimumH, margin = boxW / 16;
  // Text wraps differently at each width, so the lines are measured again after each widening. On
  // 480 x 320 the box starts 240 wide and grows by 48 at a time up to 432, stopping as soon as it
  // is no higher than 288.
  for (;;) {
    margin = boxW / 16;
    box.lines = 0;
    box.pitch = 0;
    if (small != nullptr && !body.empty()) {
      box.lines = small->GetTextNbLines(body.c_str(), boxW - 2 * margin);
      box.pitch = small->GetFontHeight() + small->GetLineSpace();
    }
    // At 480 x 320 with a title, three lines of pitch 20 need 2 * 15 + 42 + 60 = 132, just above
    // the minimum of 128. Fifteen such lines would need 372, so the box is widened first.
    boxH = std::max(minimumH, 2 * margin + titleH + box.lines * box.pitch);
    if (boxH <= h * 9 / 10 || boxW >= w * 9 / 10) break;
    boxW = std::min(w * 9 / 10, boxW + w / 10);
  }
  // Even at the greatest width a very long body may need more than the screen has, so the panel is
  // cut to the screen's height.
  boxH = std::min(boxH, h);
  const int left = (w - boxW) / 2, top = (h - boxH) / 2;
  box.panel.Set(left, top, left + boxW, top + boxH);
  box.titleY = top + margin / 2 + titleH / 2;
  box.body.Set(left + margin, top + margin / 2 + titleH, left + boxW - margin, top + boxH - margin / 2);
  return box;
}

void Multiplayer::PaintBox(VUZ::Legacy::Graphics* g, int w, int h, const std::string& title,
                           const std::string& body) {
  if (g == nullptr) return;
  // Panel, title and body take their places from this one result, so a long text enlarges the
  // panel along with itself.
  const Box box = BoxFor(w, h, title, body);
  const int boxW = box.panel.GetWidth(), boxH = box.panel.GetHeight();
  VUZ::Legacy::Rarazuv* art = InterfaceArt(s_host);
  if (art != nullptr && art->GetFrameWidth(kPanelFrame) > 0 && art->GetFrameHeight(kPanelFrame) > 0) {
    g->PushTransform((box.panel.left + box.panel.right) / 2.0f, (box.panel.top + box.panel.bottom) / 2.0f,
                     static_cast<float>(boxW) / static_cast<float>(art->GetFrameWidth(kPanelFrame)),
                     static_cast<float>(boxH) / static_cast<float>(art->GetFrameHeight(kPanelFrame)), 0.0f);
    art->PaintFrame(g, kPanelFrame, 0, 0, 0);
    g->PopTransform();
  } else {
    g->FillRect(box.panel.left, box.panel.top, boxW, boxH, static_cast<int>(0xE0203050u));
  }
  if (!title.empty()) PaintLabel(g, title, w / 2, box.titleY, textScale * layoutScale, kGold);
  VUZ::Legacy::Font* small = FontOf(s_host, false);
  if (small != nullptr && !body.empty()) {
    small->DrawTextInBox(g, body.c_str(), box.body.left, box.body.top, box.body.GetWidth(),
                         box.body.GetHeight(), kCentre, 0, kWhite);
  }
}

void Multiplayer::PaintNetworking(VUZ::Legacy::Graphics* g, int w, int h) {
  auto text = [&](int id) { return s_host != nullptr ? s_host->Text(id) : std::string(); };
  // Quick play opens and closes several sessions in a row. One steady message hides those changes,
  // including an error in one attempt that the next may get past.
  if (quickPlaySubstate != 0) {
    PaintBox(g, w, h, "", text(285));
    return;
  }
  switch (Network::GetNetworkState()) {
    case NE::Browsing:
      PaintBox(g, w, h, "", text(384));
      break;
    case NE::OnlineHosting:
    case NE::WiFiHosting:
      PaintBox(g, w, h, "", text(383));
      break;
    case NE::ServerConnecting:
      PaintBox(g, w, h, "", text(285));
      break;
    case NE::Error: {
      PaintBox(g, w, h, text(280), Network::GetErrorMessage());
      // The host ends the match's analytics event the first time, and marks it ended.
      if (s_host != nullptr) s_host->EndMatchEvent();
      break;
    }
    default:
      break;
  }
}

void Multiplayer::PaintBackKey(VUZ::Legacy::Graphics* g, int h) {
  if (g == nullptr) return;
  if (VUZ::Legacy::Rarazuv* menus = MenuArt(s_host)) {
    // Frame 10 is the plain key and 11 the lit one, placed from the bottom left corner of the
    // screen, where backRect takes the touches.
    menus->PaintFrame(g, kBackKeyFrame + (backHighlighted ? 1 : 0), 0, h, 0);
  } else {
    g->FillRect(backRect.left, backRect.top, backRect.right - backRect.left, backRect.bottom - backRect.top,
                static_cast<int>(backHighlighted ? 0xFFFFFFFFu : 0xFF808080u));
  }
}

void Multiplayer::Paint(VUZ::Legacy::Graphics* g) {
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  backHighlighted = backHighlighted && backKey.IsHeld();
  joinHeld = joinHeld && buttonKeys[0].IsHeld();
  hostHeld = hostHeld && buttonKeys[1].IsHeld();
  if (s_host != nullptr) s_host->PaintBackground(g);
  const int w = VUZ::Common::HardwareDevice::GetScreenWidth();
  const int h = VUZ::Common::HardwareDevice::GetScreenHeight();
  if (page == 3) {
    PaintNetworking(g, w, h);
  } else {
    PaintChoices(g, w, h);
  }
  // Drawn after the page so that neither the veil nor a dialog panel covers it. The front effects
  // come last and lie over everything else.
  PaintBackKey(g, h);
  if (s_host != nullptr) s_host->PaintFrontEffects(g);
}
