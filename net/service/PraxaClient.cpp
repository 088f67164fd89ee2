// Service client state: the messengers, the request modes and their dispatch, status and error
// codes, and the two-stage server discovery.
#include "net/service/PraxaClient.h"

#include <cstdarg>
#include <cstdio>
#include <deque>

#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "net/Encode.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaInternal.h"

using namespace TovanNet;

namespace {

const bool kDefaults =
    host::Settings::DefineDefault(praxa_settings::kDiscoveryUrl,
                                  std::string("https://service.skyvexer.invalid") + Praxa::kFindServerPath) &&
    host::Settings::DefineDefault(praxa_settings::kApplicationKey, "5b1e08d4-2kpw-7716-hmrx-904aqe218c3v",
                                  true);

struct Queued {
  int mode;
  std::function<void(HTTPMessenger*)> build;
  HTTPMessenger::CompletionFunction completion;
};

struct ClientState {
  std::map<HTTPMessenger*, int> capturedMode;
  bool generalBusy = false;
  std::deque<Queued> generalQueue;
  // The operation the discovery request in flight runs once it is answered (a second discovery
  // may be queued behind it for another operation).
  int discoveryKept = 0;
};

ClientState& State() {
  static ClientState state;
  return state;
}

PlayerProfile*& Profile() {
  static PlayerProfile* profile = nullptr;
  return profile;
}

void StartNow(HTTPMessenger* m, int mode, const std::function<void(HTTPMessenger*)>& build,
              HTTPMessenger::CompletionFunction completion);

void StartNextQueued() {
  ClientState& s = State();
  while (!s.generalBusy && !s.generalQueue.empty()) {
    Queued next = std::move(s.generalQueue.front());
    s.generalQueue.pop_front();
    StartNow(m_Praxa_http_messenger, next.mode, next.build, next.completion);
  }
}

void StartNow(HTTPMessenger* m, int mode, const std::function<void(HTTPMessenger*)>& build,
              HTTPMessenger::CompletionFunction completion) {
  build(m);
  State().capturedMode[m] = mode;
  bool started = m->sendRequest(completion, HTTP_SSL_DEFAULT);
  if (!started) praxa_internal::Console("request of mode %d could not be started\n", mode);
  if (m == m_Praxa_http_messenger) State().generalBusy = started;
}

}  // namespace

// ---- globals ----
HTTPMessenger* m_Praxa_http_messenger = nullptr;
HTTPMessenger* m_Praxa_http_messenger_score = nullptr;
HTTPMessenger* m_Praxa_http_messenger_relationship = nullptr;
HTTPMessenger* m_Praxa_http_messenger_addrelationship = nullptr;
bool m_HasServerURL = false;
int m_curr_mode = 0;
int m_curr_mode2 = 0;
int m_curr_request = 0;
int m_Praxa_status = 0;
int m_Praxa_errorCode = 0;
int m_Praxa_state = 1;
std::string m_SessionID, m_UUID, m_ScreenName, m_Email, m_FirstName, m_LastName, m_LeaderboardCDN;
std::map<unsigned, std::string> m_ProfileInfo;
std::string m_LoginScreenName, m_LoginEmail, m_LoginPassword, m_LoginFirstName, m_LoginLastName;
std::string m_pLoginScreenName, m_pLoginEmail, m_pLoginPassword, m_pLoginFirstName, m_pLoginLastName;
std::string m_chatText;

void Praxa_SetPlayerProfile(PlayerProfile* profile) {
  Profile() = profile;
}
PlayerProfile* Praxa_GetPlayerProfile() {
  return Profile();
}

namespace praxa_internal {

void Start(HTTPMessenger* m, int mode, std::function<void(HTTPMessenger*)> build,
           HTTPMessenger::CompletionFunction completion) {
  Praxa_Init();
  if (m == m_Praxa_http_messenger && State().generalBusy) {
    State().generalQueue.push_back(Queued{mode, std::move(build), completion});
    return;
  }
  StartNow(m, mode, build, completion);
  if (m == m_Praxa_http_messenger) StartNextQueued();
}

void Console(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  host::Log::Infof("praxa", "%s", text.c_str());
}

std::string Masked(const std::string& secret) {
  return secret.empty() ? std::string() : host::Settings::kMask;
}

bool TakeBody(HTTPMessenger* m, std::string& body) {
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (!m->getResponseBody(bytes, length)) return false;
  body.assign(reinterpret_cast<const char*>(bytes), length > 0 ? length - 1 : 0);
  delete[] bytes;
  return true;
}

bool StatusOk(HTTPMessenger* m) {
  int status = m->getResponseStatusCode();
  if (status == 200 || status == 206) return true;
  Console("HTTP returned error code: %d\n", status);
  return false;
}

}  // namespace praxa_internal

using praxa_internal::Console;

void Praxa_ResetClientState() {
  State().capturedMode.clear();
  State().generalBusy = false;
  State().generalQueue.clear();
  State().discoveryKept = 0;
}

void Praxa_Init() {
  (void)kDefaults;
  if (m_Praxa_http_messenger == nullptr) m_Praxa_http_messenger = new HTTPMessenger();
  if (m_Praxa_http_messenger_score == nullptr) m_Praxa_http_messenger_score = new HTTPMessenger();
  if (m_Praxa_http_messenger_relationship == nullptr)
    m_Praxa_http_messenger_relationship = new HTTPMessenger();
  if (m_Praxa_http_messenger_addrelationship == nullptr)
    m_Praxa_http_messenger_addrelationship = new HTTPMessenger();
  praxa_internal::InstallChatStore();
}

std::string Praxa_DiscoveryURL() {
  return host::Settings::Current().Get(praxa_settings::kDiscoveryUrl);
}

size_t Praxa_QueuedRequests() {
  return State().generalQueue.size();
}

// ---- dispatch ----
void HTTPTestCallback(HTTPMessenger* messenger, eHTTPError error) {
  int mode = State().capturedMode[messenger];
  if (messenger == m_Praxa_http_messenger) State().generalBusy = false;
  switch (mode) {
    case 1:
      Praxa_Parse_FindServer(messenger, error);
      break;
    case 2:
      Praxa_Parse_Login(messenger, error);
      break;
    case 4:
      Praxa_Parse_Create(messenger, error);
      break;
    case 5:
      Praxa_Parse_RecoverPasswordResponse(messenger, error);
      break;
    case 6:
      Praxa_Parse_Modify(messenger, error);
      break;
    case 9:
      Praxa_ParseGetLeaderboardXML(messenger, error);
      break;
    case 10:
      Praxa_ParseGetLeaderboardData(messenger, error);
      break;
    case 14:
      Praxa_ParseFindRoom(messenger, error);
      break;
    case 15:
      Praxa_ParseGetFriend(messenger, error);
      break;
    case 17:
      Praxa_Parse_Preferences(messenger, error);
      break;
    default:
      break;  // 0 none, 3 logout: the reply is not read
  }
  if (messenger == m_Praxa_http_messenger) StartNextQueued();
}

void HTTPTestCallback2(HTTPMessenger* messenger, eHTTPError error) {
  int mode = State().capturedMode[messenger];
  if (mode == 16) {
    Praxa_ParseRelation(messenger, error);
    if (m_curr_mode2 == 16) m_curr_mode2 = 0;
  } else if (mode == 18) {
    if (m_curr_mode2 == 18) m_curr_mode2 = 0;  // the score reply is not read
  }
}

int Praxa_GetStatus() {
  return m_Praxa_status;
}
void Praxa_ClearStatus() {
  m_Praxa_status = 0;
}
int Praxa_getError() {
  return m_Praxa_errorCode;
}
bool Praxa_IsLoggedIn() {
  return m_Praxa_state == 2;
}
int Praxa_getAddMode() {
  return m_curr_mode2;
}

void PraxaCancelCurrentRequest() {
  State().generalQueue.clear();
  State().generalBusy = false;
  if (m_Praxa_http_messenger != nullptr) {
    m_Praxa_http_messenger->abortRequest();
    m_Praxa_http_messenger->clearResponse();
  }
}

// ---- discovery ----
namespace praxa_internal {

// First stage of a session-opening operation: true when it has to wait for discovery.
bool NeedsDiscovery(int request) {
  if (m_HasServerURL) return false;
  m_curr_mode = 1;
  m_curr_request = request;
  m_Praxa_status = 3;
  std::string url = Praxa_DiscoveryURL();
  Start(
      m_Praxa_http_messenger, 1,
      [url, request](HTTPMessenger* m) {
        State().discoveryKept = request;
        Praxa::CreateFindServerRequest(m, url, kPraxaGameId);
      },
      HTTPTestCallback);
  return true;
}

}  // namespace praxa_internal

void Praxa_Parse_FindServer(HTTPMessenger* messenger, eHTTPError) {
  // The operation this discovery was started for, not whichever asked last.
  int kept = State().discoveryKept;
  State().discoveryKept = 0;
  if (!praxa_internal::StatusOk(messenger)) {
    m_Praxa_status = 5;
    return;
  }
  std::string body;
  if (!praxa_internal::TakeBody(messenger, body)) return;
  Praxa::FindServerResponse reply;
  if (!reply.ParseFromResponseXML(body.data(), body.size())) {
    Console("Error occurred when parsing find server response: Malformed reponse!\n");
    m_Praxa_status = 5;
    return;
  }
  if (reply.errorId != 0) {
    Console("find server returned error id %d: %s\n", reply.errorId, reply.errorMessage.c_str());
    m_Praxa_status = 5;
    return;
  }
  Console("successfully found server!\n");
  // Only a TLS host is taken: a plain-HTTP host would carry passwords and sessions in clear.
  if (!reply.httpsHost.empty()) {
    Praxa::SetGlobalURL(reply.httpsHost, true);
    m_HasServerURL = true;
  }
  int port = reply.socketPort > 0 && reply.socketPort <= 65535 ? reply.socketPort : 0;
  NetworkManager::GetInstance()->SetSocketServerAddress(reply.socketHost, static_cast<uint16_t>(port));
  if (!m_HasServerURL) {
    Console("error: could not find an HTTP or HTTPS server!\n");
    m_Praxa_status = 5;
    return;
  }
  switch (kept) {
    case 2:
      PraxaLogin();
      break;
    case 3:
      PraxaLogout();
      break;
    case 4:
      PraxaCreate();
      break;
    case 5:
      PraxaRecoverPassword();
      break;
    case 9:
      PraxaGetLeaderboard(currentBoard);
      break;
    default:
      break;
  }
}
