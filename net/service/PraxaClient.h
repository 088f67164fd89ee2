// The service client: flat functions over global state between the social overlay and the web
// service. The overlay fills the form fields, calls an operation, then polls the status, error
// code and flags that the reply handlers set. Replies are dispatched on the request mode captured
// when each request started; the general messenger runs one request at a time and queues the
// rest. Also holds the account, leaderboard, relation, achievement and chat-room operations.
// Settings: the discovery URL, the application key (secret). Stands on the protocol of
// PraxaProtocol.h, the chat manager and the PlayerProfile interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/ChatPayloads.h"
#include "net/HTTPMessenger.h"
#include "net/service/ChatLineList.h"
#include "net/service/PlayerProfile.h"
#include "net/service/PraxaProtocol.h"

namespace praxa_settings {
// Discovery runs over https; plain http only when the setting below calls the service's hosts
// local (a test bench or a developer's machine). The same holds for the servers discovery names.
inline constexpr const char* kDiscoveryUrl = "service.discovery_url";
inline constexpr const char* kHostIsLocal = "service.host_is_local";
inline constexpr const char* kApplicationKey = "service.application_key";
}  // namespace praxa_settings

inline constexpr uint32_t kPraxaGameId = 40;

// ---- transport ----
extern TovanNet::HTTPMessenger* m_Praxa_http_messenger;
extern TovanNet::HTTPMessenger* m_Praxa_http_messenger_score;
extern TovanNet::HTTPMessenger* m_Praxa_http_messenger_relationship;
extern TovanNet::HTTPMessenger* m_Praxa_http_messenger_addrelationship;

// ---- bookkeeping and outcome codes ----
extern bool m_HasServerURL;
extern int m_curr_mode;
extern int m_curr_mode2;
extern int m_curr_request;
extern int m_Praxa_status;
extern int m_Praxa_errorCode;
extern int m_Praxa_state;

// ---- session ----
extern std::string m_SessionID, m_UUID, m_ScreenName, m_Email, m_FirstName, m_LastName, m_LeaderboardCDN;
extern std::map<unsigned, std::string> m_ProfileInfo;

// ---- form fields ----
extern std::string m_LoginScreenName, m_LoginEmail, m_LoginPassword, m_LoginFirstName, m_LoginLastName;
extern std::string m_pLoginScreenName, m_pLoginEmail, m_pLoginPassword, m_pLoginFirstName, m_pLoginLastName;
extern std::string m_chatText;

// ---- life ----
// Creates the messengers and installs the chat hooks (done by every operation on first use).
void Praxa_Init();
// Frees the messengers and returns every global to its start value (tests only).
void Praxa_ResetForTests();

// ---- state (dispatch and discovery) ----
void HTTPTestCallback(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
void HTTPTestCallback2(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
int Praxa_GetStatus();
void Praxa_ClearStatus();
int Praxa_getError();
bool Praxa_IsLoggedIn();
int Praxa_getAddMode();
// Cancels the request under way on the general messenger and empties its queue.
void PraxaCancelCurrentRequest();
void Praxa_Parse_FindServer(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
// The discovery URL in use (setting, https by default).
std::string Praxa_DiscoveryURL();
// Requests waiting behind the one in flight on the general messenger.
size_t Praxa_QueuedRequests();

// ---- account ----
void PraxaLogin();
// Copies the stored e-mail and password into the caller's buffers, always terminated; false when
// either text does not fit (64 bytes or more in the usual 64-byte buffers).
bool Praxa_LoginSave(char* email, char* password, size_t capacity = 64);
void PraxaLogout();
void PraxaCreate();
void PraxaRecoverPassword();
void PraxaModifyAccount();
void Praxa_AttemptUpdatePreferences();
void Praxa_Parse_Login(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
void Praxa_Parse_Create(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
void Praxa_Parse_RecoverPasswordResponse(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
void Praxa_Parse_Modify(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
void Praxa_Parse_Preferences(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
// The account form error code of a create (or modify) reply's error id.
int Praxa_CreateErrorCode(int errorId);
int Praxa_ModifyErrorCode(int errorId);

// ---- leaderboards ----
inline constexpr int kLeaderboardIds[2] = {13, 14};
inline constexpr unsigned kLeaderboardPageRows = 50;
inline constexpr unsigned kLeaderboardMaxTotal = 1000000;
extern int currentBoard;
extern std::string leaderboard_current;
extern unsigned leaderboard_length;
extern unsigned leaderboard_total;
extern unsigned firstRecord;
extern unsigned recordCount;
extern int leaderboardLoading;
extern int leaderboardData;
extern TovanNet::Praxa::CDNLeaderboard LB_parsed_response[3];
extern int LB_Start[3];
extern int LB_Loaded[3];
extern int LB_current_Loading;
void PraxaGetLeaderboard(int board);
void Praxa_GetLeaderboard_cdn(unsigned first, unsigned count);
void Praxa_LB_SetLoading(unsigned row);
void Praxa_StartNextLoad();
bool Praxa_isLeaderboardData();
void Praxa_clearLeaderboardData();
unsigned Praxa_GetLeadderboardLength();
void PraxaPostScore(int score);
void Praxa_ParseGetLeaderboardXML(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
void Praxa_ParseGetLeaderboardData(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
// The row of the board for the overlay's table, or null when it is not loaded.
const TovanNet::Praxa::cdn_leaderboard_entry* Praxa_GetLeaderboardRow(unsigned row);

// ---- relations ----
extern TovanNet::Praxa::GetRelationsResponse m_GetRelationsResponse;
extern bool m_GetRelationsRequestInProgress;
extern bool m_AddRelationRequestInProgress;
extern int friendsViewMode;
extern bool addFriendError;
void PraxaFriendUpdate();
void Praxa_setFriendViewMode(int mode);
int Praxa_getFriendViewMode();
int Praxa_GetNumF();
int Praxa_GetNumP();
int Praxa_GetNumR();
int Praxa_GetNumTotalFriends();
std::string Praxa_GetFriend(int row);
int Praxa_GetFriendStatus(int row);
std::string Praxa_GetRequest();
bool Praxa_CheckBlockedName(const std::string& name);
void Praxa_AddFriendByName(const std::string& name);
void Praxa_AddBlockByName(const std::string& name);
void Praxa_AddPending(int index);
void Praxa_BlockPending(int index);
void Praxa_IgnorPending(int index);
void Praxa_AddPendingFriend(int row);
void Praxa_BlockPendingFriend(int row);
void Praxa_IgnorPendingFriend(int row);
void Praxa_IgnorFriend(int row);
bool Praxa_getFriendErrorMode();
void Praxa_ParseGetFriend(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
void Praxa_ParseRelation(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);

// ---- achievements ----
extern int achievementList[25][2];
void Praxa_SetAchievementList(const int* list);
int Praxa_getAchievNum(int index);
int Praxa_getAchievOwn(int index);
void Praxa_ClearAchievements();

// ---- chat glue ----
extern std::string room_server_address;
extern int room_group_id;
extern bool roomReady;
// The most recent chat lines (ChatLineList::kCapacity of them).
extern ChatLineList m_MessageList;
extern bool newMessage;
void Praxa_AttemptFindRoomByTopic();
std::string Praxa_getChatServerAddress();
int Praxa_getChatRoom();
bool checkRoomReady();
// The line at index; an empty line past the end.
const TovanNet::ChatMessage& GetMessage(unsigned long index);
int GetNumMessages();
void setnewMessage();
bool getNewMessage();
void Praxa_ParseFindRoom(TovanNet::HTTPMessenger* messenger, TovanNet::eHTTPError error);
