// Account operations: log in, log out, create an account, recover a password, modify the account
// and push the profile preferences; and their reply handlers.
#include <cstring>

#include "host/core/Settings.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"
#include "net/service/PraxaInternal.h"

using namespace TovanNet;
using praxa_internal::Console;
using praxa_internal::Masked;

namespace {

// Highest face number taken over from a login reply; Praxa_Parse_Login() turns anything outside 0
// to 27 into 0.
constexpr int kMaxAvatar = 27;

// Read from the settings at each login, so a changed key counts from the next attempt on.
std::string ApplicationKey() {
  return host::Settings::Current().Get(praxa_settings::kApplicationKey);
}

// Copies text into out (capacity bytes), always terminated; false when it was cut.
bool CopyBounded(char* out, size_t capacity, const std::string& text) {
  if (out == nullptr || capacity == 0) return false;
  // One byte is kept for the terminator: with capacity 8, a text of 10 characters is cut to 7 and
  // the result is false, while one of 7 still fits.
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n == text.size();
}

}  // namespace

// Turns the service's error ids for account creation into the small codes that Praxa_getError()
// returns; 3506 gives 2, for instance. An id not listed gives 0, the same value PraxaCreate() sets
// at the start, so failure has to be read from the status (13) and not from this code alone.
int Praxa_CreateErrorCode(int errorId) {
  switch (errorId) {
    case 3509:
      return 1;
    case 3506:
      return 2;
    case 3504:
      return 3;
    case 3503:
      return 4;
    case 3505:
      return 5;
    default:
      return 0;
  }
}

// The same five codes for the ids of the modify reply, which differ from those of account
// creation. Unlisted ids give 0 here too, with status 17 marking the failure.
int Praxa_ModifyErrorCode(int errorId) {
  switch (errorId) {
    case 3610:
      return 1;
    case 3606:
      return 2;
    case 3604:
      return 3;
    case 3603:
      return 4;
    case 3605:
      return 5;
    default:
      return 0;
  }
}

// Runs twice when no server is known yet: the first call only starts discovery and returns, and
// Praxa_Parse_FindServer() calls it again once a server is set. The login fields are read on the
// second pass, so what they hold by then is what is sent.
void PraxaLogin() {
  Praxa_Init();
  if (praxa_internal::NeedsDiscovery(2)) return;
  // Local copies, captured by value below: the request may wait in the queue and be built later,
  // when the globals could already hold something else.
  std::string email = m_LoginEmail, password = m_LoginPassword, key = ApplicationKey();
  praxa_internal::Start(
      m_Praxa_http_messenger, 2,
      [=](HTTPMessenger* m) {
        Praxa::CreateLoginRequest(m, email, password, kPraxaGameId, key, "01", 0, true);
      },
      HTTPTestCallback);
  // Status 3 means a request is under way; the reply handler replaces it with 4 for success, 5 for
  // failure or 6 for one particular error id.
  m_Praxa_status = 3;
  m_curr_mode = 2;
  m_curr_request = 0;
}

bool Praxa_LoginSave(char* email, char* password, size_t capacity) {
  // Both copies are made before the results are combined, so a cut e-mail address does not leave
  // the password buffer unfilled.
  bool emailFits = CopyBounded(email, capacity, m_LoginEmail);
  bool passwordFits = CopyBounded(password, capacity, m_LoginPassword);
  return emailFits && passwordFits;
}

void PraxaLogout() {
  Praxa_Init();
  // The chat connection belongs to the session: it is closed now, not left open with nothing
  // taking what the server sends.
  NetworkManager::GetInstance()->Disconnect();
  if (praxa_internal::NeedsDiscovery(3)) return;
  std::string session = m_SessionID;
  praxa_internal::Start(
      m_Praxa_http_messenger, 3,
      [=](HTTPMessenger* m) { Praxa::CreateLogoutRequest(m, session, kPraxaGameId); }, HTTPTestCallback);
  m_Praxa_status = 3;
  m_curr_mode = 3;
  m_curr_request = 0;
  // The client counts as logged out at once, without waiting for an answer: the dispatcher does
  // not read the reply to mode 3. When discovery is needed first, this line is reached only on the
  // second pass.
  m_Praxa_state = 1;
  Praxa_ClearAchievements();
}

void PraxaCreate() {
  Praxa_Init();
  if (praxa_internal::NeedsDiscovery(4)) return;
  std::string name = m_LoginScreenName, password = m_LoginPassword, email = m_LoginEmail;
  std::string first = m_LoginFirstName, last = m_LoginLastName;
  // Clears the code of an earlier attempt, since a reply writes it only when it carries an error
  // id.
  m_Praxa_errorCode = 0;
  praxa_internal::Start(
      m_Praxa_http_messenger, 4,
      [=](HTTPMessenger* m) {
        Praxa::CreateRegisterUserRequest(m, kPraxaGameId, name, password, email, first, last);
      },
      HTTPTestCallback);
  m_Praxa_status = 3;
  m_curr_request = 0;
  m_curr_mode = 4;
  Praxa_ClearAchievements();
}

void PraxaRecoverPassword() {
  Praxa_Init();
  if (praxa_internal::NeedsDiscovery(5)) return;
  std::string email = m_LoginEmail;
  praxa_internal::Start(
      m_Praxa_http_messenger, 5,
      [=](HTTPMessenger* m) { Praxa::CreateForgotPasswordRequest(m, kPraxaGameId, email, "", ""); },
      HTTPTestCallback);
  m_Praxa_status = 3;
  m_curr_mode = 5;
  m_curr_request = 0;
}

void PraxaModifyAccount() {
  Praxa_Init();
  // There is no discovery step here, unlike in the operations above; the request relies on the
  // session id that a login reply has stored.
  std::string session = m_SessionID, password = m_LoginPassword, email = m_LoginEmail;
  std::string first = m_LoginFirstName, last = m_LoginLastName;
  m_Praxa_errorCode = 0;
  praxa_internal::Start(
      m_Praxa_http_messenger, 6,
      [=](HTTPMessenger* m) {
        Praxa::CreateModifyAccountRequest(m, session, kPraxaGameId, password, email, first, last);
      },
      HTTPTestCallback);
  m_Praxa_status = 3;
  m_curr_mode = 6;
  m_curr_request = 0;
}

void Praxa_AttemptUpdatePreferences() {
  if (!Praxa_IsLoggedIn()) return;
  Praxa_Init();
  PlayerProfile* profile = Praxa_GetPlayerProfile();
  unsigned highScore = profile != nullptr ? profile->getHS() : 0;
  // Refreshes only entries the profile map already holds and adds none. Entry 2 is there after a
  // login, because Praxa_Parse_Login() creates it when the reply lacks it. Without a player
  // profile the values from the login reply go out unchanged.
  for (auto& [id, value] : m_ProfileInfo) {
    if (profile == nullptr) break;
    if (id == 13) {
      value = std::to_string(highScore);
    } else if (id == 2) {
      value = profile->getSerializedString();
    } else if (id == 5) {
      value = std::to_string(profile->getFace());
    }
  }
  for (const auto& [id, value] : m_ProfileInfo) Console("%d -- %s\n", static_cast<int>(id), value.c_str());
  // Zero stands both for no profile and for no score yet, and neither is posted.
  if (highScore != 0) PraxaPostScore(static_cast<int>(highScore));
  std::string session = m_SessionID;
  std::map<unsigned, std::string> preferences = m_ProfileInfo;
  praxa_internal::Start(
      m_Praxa_http_messenger, 17,
      [=](HTTPMessenger* m) {
        Praxa::CreateUpdatePreferencesRequest(m, session, kPraxaGameId, preferences, false);
      },
      HTTPTestCallback);
  m_Praxa_status = 3;
  m_curr_request = 0;
  m_curr_mode = 17;
}

void Praxa_Parse_Login(HTTPMessenger* messenger, eHTTPError) {
  Console("Parse Login\n");
  std::string body;
  Praxa::LoginResponse reply;
  if (!praxa_internal::StatusOk(messenger)) {
    m_Praxa_status = 5;
  } else if (!praxa_internal::TakeBody(messenger, body)) {
    // no body: nothing to report
  } else if (!reply.ParseFromResponseXML(body.data(), body.size())) {
    Console("Error occurred when parsing login response: Malformed reponse!\n");
    m_Praxa_status = 5;
  } else {
    Console("login reply of %zu bytes\n", body.size());
    if (reply.errorId != 0) {
      Console("login returned error id %d: %s\n", reply.errorId, reply.errorMessage.c_str());
      // Error id 3202 gets a status of its own, 6, so that a caller can tell it from the other
      // failures, which all give 5.
      m_Praxa_status = reply.errorId == 3202 ? 6 : 5;
    } else {
      Console("sucessfully logged in!\n");
      m_Praxa_status = 4;
      m_Praxa_state = 2;
      m_SessionID = reply.sessionId;
      m_UUID = reply.userId;
      m_ScreenName = reply.userName;
      m_Email = reply.userEmail;
      m_FirstName = reply.firstName;
      m_LastName = reply.lastName;
      m_LeaderboardCDN = reply.leaderboardCdn;
      m_ProfileInfo = reply.profile;
      Console("session id: %s\n", Masked(m_SessionID).c_str());
      Console("user id: %s\n", m_UUID.c_str());
      Console("user email: %s\n", m_Email.c_str());
      Console("user name: %s\n", m_ScreenName.c_str());
      Console("user first name: %s\n", m_FirstName.c_str());
      Console("user last name: %s\n", m_LastName.c_str());
      // Hands the new session to the chat side, so it has to come after m_SessionID and m_UUID are
      // filled from the reply.
      NetworkManager::GetInstance()->SetSessionProperties(m_SessionID.c_str(), m_UUID.c_str(), kPraxaGameId,
                                                          1);
      PlayerProfile* profile = Praxa_GetPlayerProfile();
      for (const auto& [id, value] : m_ProfileInfo) {
        Console("profile[%d] = { %s }\n", static_cast<int>(id), value.c_str());
        if (id == 5) {
          int face = Praxa::ParseLeadingInt(value.c_str());
          // The number comes from the service, so it is limited before the profile sees it: 27 is
          // kept, while 28 and -1 become 0.
          if (face < 0 || face > kMaxAvatar) face = 0;
          if (profile != nullptr) profile->setFace(face);
        }
      }
      // The [] operator adds an empty entry 2 when the reply has none. The profile then receives
      // an empty record, and a later preferences update has an entry to fill.
      std::string& record = m_ProfileInfo[2];
      if (profile != nullptr) profile->deserializeString(record);
    }
  }
  m_curr_mode = 0;
  m_curr_request = 0;
}

namespace {

// The common steps of the four other account replies.
void ParseAccountReply(HTTPMessenger* messenger, int okStatus, int failStatus, const char* okLine,
                       const char* errorLine, const char* malformedLine, int (*errorCode)(int)) {
  // Only a failed HTTP status, an unreadable reply or an error id sets failStatus; a missing body
  // returns with the status untouched. Unlike the login handler, this one leaves m_curr_mode and
  // m_curr_request alone.
  if (!praxa_internal::StatusOk(messenger)) {
    m_Praxa_status = failStatus;
    return;
  }
  std::string body;
  if (!praxa_internal::TakeBody(messenger, body)) return;
  int errorId = 0;
  std::string message;
  bool parsed;
  // Status 18 doubles as the mark of a preferences reply, which has its own response type; a
  // caller that passes another okStatus gets the plain result type.
  if (okStatus == 18) {
    Praxa::UpdatePreferencesResponse reply;
    parsed = reply.ParseFromResponseXML(body.data(), body.size());
    errorId = reply.errorId;
    message = reply.errorMessage;
  } else {
    Praxa::ResultResponse reply;
    parsed = reply.ParseFromResponseXML(body.data(), body.size());
    errorId = reply.errorId;
    message = reply.errorMessage;
  }
  if (!parsed) {
    Console("%s", malformedLine);
    m_Praxa_status = failStatus;
  } else if (errorId != 0) {
    // errorLine is used as the format itself, so it must contain one %d and then one %s; the other
    // two lines are printed as plain text.
    Console(errorLine, errorId, message.c_str());
    m_Praxa_status = failStatus;
    // Callers without a mapping pass null, and m_Praxa_errorCode then keeps its earlier value.
    if (errorCode != nullptr) m_Praxa_errorCode = errorCode(errorId);
  } else {
    Console("%s", okLine);
    m_Praxa_status = okStatus;
  }
}

}  // namespace

void Praxa_Parse_Create(HTTPMessenger* messenger, eHTTPError) {
  ParseAccountReply(
      messenger, 12, 13, "sucessfully created account!\n", "create account returned error id %d: %s\n",
      "Error occurred when parsing create account response: Malformed reponse!\n", &Praxa_CreateErrorCode);
}

void Praxa_Parse_RecoverPasswordResponse(HTTPMessenger* messenger, eHTTPError) {
  ParseAccountReply(messenger, 14, 15, "successfully emailed out password!\n",
                    "forgot password returned error id %d: %s\n",
                    "Error occurred when parsing forgot password response: Malformed reponse!\n", nullptr);
}

void Praxa_Parse_Modify(HTTPMessenger* messenger, eHTTPError) {
  ParseAccountReply(
      messenger, 16, 17, "sucessfully modified account!\n", "modify account returned error id %d: %s\n",
      "Praxa_Parse_Modify Error occurred when parsing modify account response: Malformed reponse!\n",
      &Praxa_ModifyErrorCode);
}

void Praxa_Parse_Preferences(HTTPMessenger* messenger, eHTTPError) {
  ParseAccountReply(
      messenger, 18, 19, "sucessfully modified account!\n", "modify account returned error id %d: %s\n",
      "Praxa_Parse_Preferences Error occurred when parsing modify account response: Malformed reponse!\n",
      nullptr);
}
