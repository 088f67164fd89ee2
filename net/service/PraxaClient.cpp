// Service client state: the messengers, the request modes and their dispatch, status and error
// codes, and the two-stage server discovery.
#include "net/service/PraxaClient.h"

#include <cctype>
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

// Registers the default settings while the program's statics are initialized. The && chain stops
// at the first call that returns false, and the later defaults are then not defined.
const bool kDefaults =
    host::Settings::DefineDefault(praxa_settings::kDiscoveryUrl,
                                  std::string("https://service.skyvexer.invalid") + Praxa::kFindServerPath) &&
    host::Settings::DefineDefault(praxa_settings::kApplicationKey, "5b1e08d4-2kpw-7716-hmrx-904aqe218c3v",
                                  true) &&
    host::Settings::DefineDefault(praxa_settings::kHostIsLocal, "0");

// A request waiting for the general messenger. It holds the function that fills in the messenger,
// not a finished request, because the messenger is still in use by the one in flight.
struct Queued {
  int mode;
  std::function<void(HTTPMessenger*)> build;
  HTTPMessenger::CompletionFunction completion;
};

struct ClientState {
  // The mode each messenger was last started with. Replies are dispatched by this and not by
  // m_curr_mode, which a later operation may have changed while the request was under way.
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

// Returns a reference to the pointer, so that the setter can assign through it and the getter can
// read it.
PlayerProfile*& Profile() {
  static PlayerProfile* profile = nullptr;
  return profile;
}

void StartNow(HTTPMessenger* m, int mode, const std::function<void(HTTPMessenger*)>& build,
              HTTPMessenger::CompletionFunction completion);

// Starts waiting requests in the order they came until one is really under way. A request that
// fails to start leaves generalBusy false, so the loop goes on: with three waiting and the first
// failing, the second is sent and the third stays queued.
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
  // Recorded before sending, so that the completion function finds the right mode however soon it
  // runs.
  State().capturedMode[m] = mode;
  bool started = m->sendRequest(completion, HTTP_SSL_DEFAULT);
  if (!started) praxa_internal::Console("request of mode %d could not be started\n", mode);
  // Only the general messenger has a busy flag and a queue; requests on the other three are sent
  // as soon as they are asked for.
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
// Mode of the requests answered through HTTPTestCallback2(), kept apart from m_curr_mode because
// they run on messengers of their own beside the general one.
int m_curr_mode2 = 0;
int m_curr_request = 0;
// Result of the latest operation for callers that poll: 0 is nothing to report, 3 is under way,
// and the reply handlers set the other values, such as 4 after a login and 5 when it or discovery
// fails.
int m_Praxa_status = 0;
int m_Praxa_errorCode = 0;
// 2 while logged in, 1 otherwise; a successful login reply and PraxaLogout() switch it.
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
  // While a general request is in flight, a new one has to wait, as building it now would
  // overwrite the messenger. A reply handler finds the flag already cleared, so an operation
  // resumed after discovery is sent ahead of those in the queue.
  if (m == m_Praxa_http_messenger && State().generalBusy) {
    State().generalQueue.push_back(Queued{mode, std::move(build), completion});
    return;
  }
  StartNow(m, mode, build, completion);
  // Has an effect only when the request above did not start: the queue would otherwise stand
  // still, with no completion to move it on.
  if (m == m_Praxa_http_messenger) StartNextQueued();
}

void Console(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 1023 characters. The finished text is then logged through "%s", so
  // percent signs in a server's message are not taken as a format.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  host::Log::Infof("praxa", "%s", text.c_str());
}

std::string Masked(const std::string& secret) {
  // An empty value stays empty, so the log still shows whether a session id was received at all.
  return secret.empty() ? std::string() : host::Settings::kMask;
}

bool TakeBody(HTTPMessenger* m, std::string& body) {
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (!m->getResponseBody(bytes, length)) return false;
  // The reported length counts one byte more than the text, which is dropped here: a length of 101
  // gives 100 characters. The caller owns the array and must free it with delete[]. When there is
  // no body, the string passed in is left unchanged.
  body.assign(reinterpret_cast<const char*>(bytes), length > 0 ? length - 1 : 0);
  delete[] bytes;
  return true;
}

bool AcceptableHostName(const std::string& host) {
  // A name or a dotted address: letters, digits, dots and hyphens, as a resolver takes them.
  constexpr size_t kMaxHostName = 253;
  // The first character may be neither a dot nor a hyphen. A colon fails the loop below, so a port
  // has to be removed before the call.
  if (host.empty() || host.size() > kMaxHostName || host.front() == '.' || host.front() == '-') return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  return true;
}

bool AcceptableServiceUrl(const std::string& url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Refuses blanks, control characters, bytes outside ASCII and backslashes anywhere in the URL,
    // before it is taken apart.
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') return false;
  }
  const size_t separator = url.find("://");
  if (separator == std::string::npos) return false;
  std::string scheme = url.substr(0, separator);
  // Lower-cased for the comparison, so a scheme written in capitals is treated alike.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool local = host::Settings::Current().GetBool(praxa_settings::kHostIsLocal, false);
  if (scheme != "https" && !(scheme == "http" && local)) return false;
  // The authority runs to the path; a query or fragment straight after it is refused too.
  const size_t start = separator + 3;
  const size_t end = url.find_first_of("/?#", start);
  if (end != std::string::npos && url[end] != '/') return false;
  // For the scheme https followed by host:8443/x, start is 8 and end is 17, so hostName becomes
  // "host:8443". The port check then reads "8443" and cuts the name back to "host". A user name
  // before the host is refused with it, since '@' is not an accepted character.
  std::string hostName = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t colon = hostName.rfind(':');
  if (colon != std::string::npos) {
    const std::string port = hostName.substr(colon + 1);
    // At most five characters, digits only, so std::stol can neither throw nor overflow; the range
    // check then refuses 0 and 70000.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const long number = std::stol(port);
    if (number < 1 || number > 65535) return false;
    hostName.resize(colon);
  }
  return AcceptableHostName(hostName);
}

bool StatusOk(HTTPMessenger* m) {
  int status = m->getResponseStatusCode();
  if (status == 200 || status == 206) return true;
  Console("HTTP returned error code: %d\n", status);
  return false;
}

}  // namespace praxa_internal

using praxa_internal::Console;

// Clears the bookkeeping only; the messengers, the session and the status globals keep their
// values.
void Praxa_ResetClientState() {
  State().capturedMode.clear();
  State().generalBusy = false;
  State().generalQueue.clear();
  State().discoveryKept = 0;
}

void Praxa_Init() {
  (void)kDefaults;
  // Creates just what is still null, so that each operation can call this first, whatever ran
  // before it.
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

// Counts the waiting requests, not the one in flight.
size_t Praxa_QueuedRequests() {
  return State().generalQueue.size();
}

// ---- dispatch ----
void HTTPTestCallback(HTTPMessenger* messenger, eHTTPError error) {
  // A messenger without a recorded mode gives 0, which falls to the default case.
  int mode = State().capturedMode[messenger];
  // Cleared before the handler runs, so that a handler such as the one for discovery can send its
  // follow-up at once. The queue moves on only after the handler, and stays put if the handler has
  // started a request.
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
    // Reset only if it still names this request, because an operation started since then may have
    // set the other mode.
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
  // Drops the waiting requests together with the current one. The score and relationship
  // messengers are not touched, and neither are the status and mode globals.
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
  std::string url = Praxa_DiscoveryURL();
  // Its reply chooses where the login (e-mail, password, application key) goes: never read in
  // clear from a host that is not local.
  if (!AcceptableServiceUrl(url)) {
    host::Log::Warningf("praxa", "discovery URL refused: it must be https unless %s says the host is local",
                        praxa_settings::kHostIsLocal);
    // The answer is still true, so the calling operation stops here; it finds failure status 5 and
    // no request is sent.
    m_Praxa_status = 5;
    return true;
  }
  m_curr_mode = 1;
  m_curr_request = request;
  m_Praxa_status = 3;
  Start(
      m_Praxa_http_messenger, 1,
      [url, request](HTTPMessenger* m) {
        // Set when the request is built, not when it is asked for. If a login's discovery is in
        // flight and an account creation queues a second one, the value stays 2 until the first is
        // answered and becomes 4 when the second is sent.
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
  // The servers named pass the rule of the discovery URL, so that a reply cannot send the
  // passwords and sessions in clear, or elsewhere than the host it names; a refused one counts as
  // not named. The https server wins.
  if (!reply.httpsHost.empty()) {
    // Checked as a full URL, so the named host may carry a port or a path and still has to meet
    // the same rules.
    if (praxa_internal::AcceptableServiceUrl("https://" + reply.httpsHost)) {
      Praxa::SetGlobalURL(reply.httpsHost, true);
      m_HasServerURL = true;
    } else {
      host::Log::Warningf("praxa", "discovery named an https server that is refused");
    }
  }
  // The server in clear is considered only when no other is set, by this reply or an earlier one,
  // and it passes only if the settings say the host is local.
  if (!m_HasServerURL && !reply.httpHost.empty()) {
    if (praxa_internal::AcceptableServiceUrl("http://" + reply.httpHost)) {
      Praxa::SetGlobalURL(reply.httpHost, false);
      m_HasServerURL = true;
    } else {
      host::Log::Warningf("praxa",
                          "discovery named a server in clear that is refused (the host is not local)");
    }
  }
  // Limited before the cast to 16 bits, which would wrap: 65616 would turn into port 80, but gives
  // 0 here.
  int port = reply.socketPort > 0 && reply.socketPort <= 65535 ? reply.socketPort : 0;
  if (reply.socketHost.empty() || praxa_internal::AcceptableHostName(reply.socketHost)) {
    NetworkManager::GetInstance()->SetSocketServerAddress(reply.socketHost, static_cast<uint16_t>(port));
  } else {
    host::Log::Warningf("praxa", "discovery named a chat server host that is refused");
  }
  if (!m_HasServerURL) {
    Console("error: could not find an HTTP or HTTPS server!\n");
    m_Praxa_status = 5;
    return;
  }
  // Runs the operation that was waiting. m_HasServerURL is true by now, so its own
  // NeedsDiscovery() call returns false and it goes straight on to its request.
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
      // Uses the board selected when the reply arrives, as the discovery request keeps only the
      // operation's number.
      PraxaGetLeaderboard(currentBoard);
      break;
    default:
      break;
  }
}
