// Relations (friends, requests, blocked players) with the friends page's row model and actions,
// the achievement list, and the chat glue: room lookup, chat server address, received lines.
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"
#include "net/service/PraxaInternal.h"

using namespace TovanNet;
using praxa_internal::Console;

// The relation reply fills m_GetRelationsResponse, whose lists serve the friends page, the actions
// on its rows and the chat's block check. Every change of relation passes through
// StartAddRelation, which admits one at a time; Praxa_ParseRelation ends it and records the
// outcome without touching the lists itself. The room lookup stores the chat server's address and
// group id, then raises roomReady. That flag, newMessage and addFriendError are cleared by the
// getter that reads them, so each suits a single reader. The chat manager reaches the block list
// and the line list through gChatStore.
Praxa::GetRelationsResponse m_GetRelationsResponse;
bool m_GetRelationsRequestInProgress = false;
// Blocks further relation changes as well as list refreshes until the reply arrives or the view
// mode is set.
bool m_AddRelationRequestInProgress = false;
// A value of 1 shows the blocked players; any other value shows friends, pending and requests
// joined into one list.
int friendsViewMode = 0;
bool addFriendError = false;
// Each row is a pair: the value read by Praxa_getAchievNum, then the one read by
// Praxa_getAchievOwn.
int achievementList[25][2] = {};
std::string room_server_address;
int room_group_id = 0;
bool roomReady = false;
ChatLineList m_MessageList;
bool newMessage = false;

namespace {

int roomsFound = 0;

// The chat manager's view of the block list and the line list.
class ServiceChatStore : public ChatLineStore {
 public:
  bool isBlocked(const std::string& senderName) override { return Praxa_CheckBlockedName(senderName); }
  void append(const ChatMessage& line) override { m_MessageList.push_back(line); }
  void clear() override { m_MessageList.clear(); }
};

// Static storage keeps the pointer given to NetworkManager valid for as long as the program runs.
ServiceChatStore gChatStore;

// A change asked for while another is under way is dropped, not queued, and the caller gets no
// sign of it.
void StartAddRelation(std::function<void(HTTPMessenger*)> build) {
  if (m_AddRelationRequestInProgress) return;
  Praxa_Init();
  m_AddRelationRequestInProgress = true;
  praxa_internal::Start(m_Praxa_http_messenger_addrelationship, 16, std::move(build), HTTPTestCallback2);
  m_curr_mode2 = 16;
}

void AddRelationById(int index, Praxa::Relation relation) {
  auto& requests = m_GetRelationsResponse.requests;
  if (index < 0 || static_cast<size_t>(index) >= requests.size()) return;
  if (m_AddRelationRequestInProgress) return;
  // The strings are copied because a list reply or a change of view can empty the requests list
  // before the request is done.
  std::string session = m_SessionID, target = requests[static_cast<size_t>(index)]->targetUserId;
  StartAddRelation(
      [=](HTTPMessenger* m) { Praxa::CreateAddRelationRequest(m, session, kPraxaGameId, target, relation); });
}

void AddRelationByName(const std::string& name, Praxa::Relation relation) {
  std::string session = m_SessionID;
  StartAddRelation([=](HTTPMessenger* m) {
    Praxa::CreateAddRelationByUsernameRequest(m, session, kPraxaGameId, name, relation);
  });
}

// The row at a combined index of the current view, or null.
const Praxa::RelationEntry* RowAt(int row) {
  // Rows run through friends, pending and requests in that order, with r reduced by the size of
  // each list passed. With 3 friends, 2 pending and 4 requests, row 6 becomes 3, then 1, and gives
  // requests[1].
  if (row < 0) return nullptr;
  size_t r = static_cast<size_t>(row);
  const auto& rel = m_GetRelationsResponse;
  if (friendsViewMode == 1) return r < rel.blocked.size() ? rel.blocked[r] : nullptr;
  if (r < rel.friends.size()) return rel.friends[r];
  r -= rel.friends.size();
  if (r < rel.pending.size()) return rel.pending[r];
  r -= rel.pending.size();
  if (r < rel.requests.size()) return rel.requests[r];
  return nullptr;
}

// The received-request index of a combined row of view 0, or -1.
int RequestIndex(int row) {
  // With 3 friends and 2 pending, row 6 gives request 1, while row 4 gives -1 because it is a
  // pending row. The order of lists must match RowAt.
  int j = row - Praxa_GetNumF() - Praxa_GetNumP();
  return j >= 0 && j < Praxa_GetNumR() ? j : -1;
}

}  // namespace

namespace praxa_internal {
void InstallChatStore() {
  NetworkManager::SetLineStore(&gChatStore);
}
}  // namespace praxa_internal

// ---- relation list ----
void PraxaFriendUpdate() {
  // A refresh is skipped while a change is under way, since its reply could still show the
  // relations from before that change.
  if (m_GetRelationsRequestInProgress || m_AddRelationRequestInProgress) return;
  Praxa_Init();
  std::string session = m_SessionID;
  m_GetRelationsRequestInProgress = true;
  praxa_internal::Start(
      m_Praxa_http_messenger_relationship, 15,
      [=](HTTPMessenger* m) {
        Praxa::CreateGetRelationsRequest(m, session, kPraxaGameId, Praxa::RELATION_NONE_FILTER);
      },
      HTTPTestCallback);
  m_curr_mode = 15;
}

// Empties the page and drops both progress flags, so the next PraxaFriendUpdate is accepted at
// once. No request is sent here; rows appear after the caller refreshes. The lists hold pointers
// into `all`, so clearing them frees no entries.
void Praxa_setFriendViewMode(int mode) {
  friendsViewMode = mode;
  m_GetRelationsRequestInProgress = false;
  m_AddRelationRequestInProgress = false;
  m_curr_mode = 0;
  m_GetRelationsResponse.friends.clear();
  m_GetRelationsResponse.pending.clear();
  m_GetRelationsResponse.requests.clear();
  m_GetRelationsResponse.blocked.clear();
}

int Praxa_getFriendViewMode() {
  return friendsViewMode;
}
int Praxa_GetNumF() {
  return static_cast<int>(m_GetRelationsResponse.friends.size());
}
int Praxa_GetNumP() {
  return static_cast<int>(m_GetRelationsResponse.pending.size());
}
int Praxa_GetNumR() {
  return static_cast<int>(m_GetRelationsResponse.requests.size());
}

// Rows 0 to this count less one are those RowAt accepts in the current view.
int Praxa_GetNumTotalFriends() {
  if (friendsViewMode == 1) return static_cast<int>(m_GetRelationsResponse.blocked.size());
  return Praxa_GetNumF() + Praxa_GetNumP() + Praxa_GetNumR();
}

std::string Praxa_GetFriend(int row) {
  const Praxa::RelationEntry* entry = RowAt(row);
  return entry != nullptr ? entry->targetUserName : std::string("error");
}

// Codes are 1 for a friend whose online status is not zero, 2 for other friends, 3 pending, 4
// request, 5 blocked and 0 for no such row. With 3 friends, 2 pending and 4 requests, row 4 gives
// 3, row 5 gives 4 and row 9 gives 0. The ranges must follow the list order of RowAt.
int Praxa_GetFriendStatus(int row) {
  if (row < 0) return 0;
  if (friendsViewMode == 1) return row < static_cast<int>(m_GetRelationsResponse.blocked.size()) ? 5 : 0;
  int f = Praxa_GetNumF(), p = Praxa_GetNumP(), r = Praxa_GetNumR();
  if (row < f)
    return m_GetRelationsResponse.friends[static_cast<size_t>(row)]->targetOnlineStatus != 0 ? 1 : 2;
  if (row < f + p) return 3;
  if (row < f + p + r) return 4;
  return 0;
}

// Names the request at index 0, the one that Praxa_AddPending(0) and its siblings would answer;
// empty when there are none.
std::string Praxa_GetRequest() {
  const auto& requests = m_GetRelationsResponse.requests;
  return requests.empty() ? std::string() : requests.front()->targetUserName;
}

bool Praxa_CheckBlockedName(const std::string& name) {
  for (const Praxa::RelationEntry* entry : m_GetRelationsResponse.blocked) {
    // The match is exact, including upper and lower case.
    if (entry->targetUserName == name) return true;
  }
  return false;
}

// ---- relation changes ----
void Praxa_AddFriendByName(const std::string& name) {
  AddRelationByName(name, Praxa::RELATION_FRIEND);
}
void Praxa_AddBlockByName(const std::string& name) {
  AddRelationByName(name, Praxa::RELATION_BLOCKED);
}
void Praxa_AddPending(int index) {
  // The index counts within the received requests alone. Callers holding a row of the friends page
  // use Praxa_AddPendingFriend, which converts it.
  AddRelationById(index, Praxa::RELATION_FRIEND);
}
void Praxa_BlockPending(int index) {
  AddRelationById(index, Praxa::RELATION_BLOCKED);
}
void Praxa_IgnorPending(int index) {
  AddRelationById(index, Praxa::RELATION_IGNORED);
}

void Praxa_AddPendingFriend(int row) {
  int j = RequestIndex(row);
  // Rows of friends or pending entries give -1, so the action does nothing on them.
  if (j >= 0) Praxa_AddPending(j);
}

void Praxa_BlockPendingFriend(int row) {
  int j = RequestIndex(row);
  if (j >= 0) Praxa_BlockPending(j);
}

void Praxa_IgnorPendingFriend(int row) {
  int j = RequestIndex(row);
  if (j >= 0) Praxa_IgnorPending(j);
}

// Unlike the request actions, this takes any row of the current view, and so can send the ignored
// relation for a friend, a pending entry, a request or a blocked player.
void Praxa_IgnorFriend(int row) {
  const Praxa::RelationEntry* entry = RowAt(row);
  if (entry == nullptr) return;  // no row: nothing to change
  std::string session = m_SessionID, target = entry->targetUserId;
  StartAddRelation([=](HTTPMessenger* m) {
    Praxa::CreateAddRelationRequest(m, session, kPraxaGameId, target, Praxa::RELATION_IGNORED);
  });
}

// Reading clears the error, so a failed change is reported once.
bool Praxa_getFriendErrorMode() {
  bool error = addFriendError;
  addFriendError = false;
  return error;
}

void Praxa_ParseGetFriend(HTTPMessenger* messenger, eHTTPError) {
  // Cleared before anything can fail, so that a bad reply does not block later refreshes.
  m_GetRelationsRequestInProgress = false;
  m_curr_mode = 0;
  // A failed reply leaves these three lists empty. The blocked list is not cleared here, so after
  // a failed status or a missing body the chat still filters by the names already held.
  m_GetRelationsResponse.friends.clear();
  m_GetRelationsResponse.pending.clear();
  m_GetRelationsResponse.requests.clear();
  if (!praxa_internal::StatusOk(messenger)) return;
  std::string body;
  if (!praxa_internal::TakeBody(messenger, body)) return;
  if (!m_GetRelationsResponse.ParseFromResponseXML(body.data(), body.size())) {
    Console("Error in parsing friends list response from server\n");
  } else if (m_GetRelationsResponse.errorId != 0) {
    Console("Error occurred when getting friends list\n");
  }
}

void Praxa_ParseRelation(HTTPMessenger* messenger, eHTTPError) {
  // Reset ahead of the checks so that a failed change can be tried again.
  m_AddRelationRequestInProgress = false;
  std::string body;
  if (praxa_internal::StatusOk(messenger) && praxa_internal::TakeBody(messenger, body)) {
    Praxa::AddRelationResponse reply;
    if (!reply.ParseFromResponseXML(body.data(), body.size())) {
      Console("Error in parsing the addRelation response from the server\n");
      addFriendError = true;
    } else if (reply.errorId != 0) {
      Console("Error occurred when changing relation status: %s\n", reply.errorMessage.c_str());
      addFriendError = true;
    } else {
      Console("Succesfully added relationship.\n");
      // Success also removes an earlier error that nobody has read yet.
      addFriendError = false;
    }
  }
  m_curr_mode2 = 0;
}

// ---- achievements ----
void Praxa_SetAchievementList(const int* list) {
  if (list == nullptr) return;
  // The list must hold at least 50 integers, as pairs laid end to end: achievement 3 comes from
  // list[6] and list[7].
  for (int i = 0; i < 25; ++i) {
    achievementList[i][0] = list[2 * i];
    achievementList[i][1] = list[2 * i + 1];
  }
}

int Praxa_getAchievNum(int index) {
  // An index outside 0 to 24 gives 0, the same value as a cleared entry.
  return index >= 0 && index < 25 ? achievementList[index][0] : 0;
}
int Praxa_getAchievOwn(int index) {
  return index >= 0 && index < 25 ? achievementList[index][1] : 0;
}

void Praxa_ClearAchievements() {
  PlayerProfile* profile = Praxa_GetPlayerProfile();
  if (profile == nullptr) return;
  // The profile is cleared first and then read back, so the copy held here agrees with it. Without
  // a profile the copy stays as it was.
  profile->clearAchievements();
  int list[PlayerProfile::kAchievementInts] = {};
  profile->getList(list);
  Praxa_SetAchievementList(list);
}

// ---- chat glue ----
void Praxa_AttemptFindRoomByTopic() {
  Praxa_Init();
  std::string session = m_SessionID;
  praxa_internal::Start(
      m_Praxa_http_messenger, 14,
      [=](HTTPMessenger* m) { Praxa::CreateJoinGroupByTopicRequest(m, session, kPraxaGameId, 1); },
      HTTPTestCallback);
  m_Praxa_status = 3;
  m_curr_mode = 14;
  m_curr_request = 0;
  // Dropped so that a room found earlier is not taken for the answer to this lookup. The old
  // address and group id remain until a new reply replaces them.
  roomReady = false;
}

std::string Praxa_getChatServerAddress() {
  return room_server_address;
}
int Praxa_getChatRoom() {
  return room_group_id;
}

// Returns true once per room found; a caller that ignores the result loses the signal.
bool checkRoomReady() {
  bool ready = roomReady;
  roomReady = false;
  return ready;
}

const ChatMessage& GetMessage(unsigned long index) {
  // The empty line is static because a reference is returned and must outlive the call. A
  // reference to a stored line should be copied if the list may change while it is in use.
  static const ChatMessage kEmpty;
  if (index >= m_MessageList.size()) return kEmpty;
  return m_MessageList[index];
}

int GetNumMessages() {
  return static_cast<int>(m_MessageList.size());
}
void setnewMessage() {
  newMessage = true;
}

bool getNewMessage() {
  // Read and cleared together, so lines arriving between two polls are reported as one event.
  bool value = newMessage;
  newMessage = false;
  return value;
}

void Praxa_ParseFindRoom(HTTPMessenger* messenger, eHTTPError) {
  if (!praxa_internal::StatusOk(messenger)) {
    // Status 19 marks a failed lookup, whether from the HTTP status, a malformed reply or an error
    // id sent by the service.
    m_Praxa_status = 19;
    return;
  }
  std::string body;
  if (!praxa_internal::TakeBody(messenger, body)) return;
  Console("room reply of %zu bytes\n", body.size());
  Praxa::JoinGroupByTopicResponse reply;
  if (!reply.ParseFromResponseXML(body.data(), body.size())) {
    Console("Praxa_ParseFindRoom Error occurred when parsing modify account response: Malformed reponse!\n");
    m_Praxa_status = 19;
    return;
  }
  if (reply.errorId != 0) {
    Console("find room returned error id %d: %s\n", reply.errorId, reply.errorMessage.c_str());
    m_Praxa_status = 19;
    return;
  }
  Console("sucessfully found room!\n");
  room_server_address = reply.address;
  room_group_id = reply.groupId;
  // Raised after the address and group id are stored, so whoever sees the flag finds both in
  // place.
  roomReady = true;
  // roomsFound serves this console line; the first room is printed as 0.
  Console("%d:got room:%d\n", roomsFound++, room_group_id);
}

// ---- tests ----
void Praxa_ResetClientState();

void Praxa_ResetForTests() {
  // Cancelling comes first, while the general messenger still exists.
  PraxaCancelCurrentRequest();
  delete m_Praxa_http_messenger;
  delete m_Praxa_http_messenger_score;
  delete m_Praxa_http_messenger_relationship;
  delete m_Praxa_http_messenger_addrelationship;
  // Null pointers keep a later reset from deleting the same messengers twice.
  m_Praxa_http_messenger = m_Praxa_http_messenger_score = nullptr;
  m_Praxa_http_messenger_relationship = m_Praxa_http_messenger_addrelationship = nullptr;
  Praxa_ResetClientState();
  Praxa::ResetGlobalURL();
  m_HasServerURL = false;
  m_curr_mode = m_curr_mode2 = m_curr_request = 0;
  m_Praxa_status = 0;
  m_Praxa_errorCode = 0;
  // The start value here is 1, unlike the zeros around it.
  m_Praxa_state = 1;
  // A string global added to the client must be listed here too, or its text carries over from one
  // test to the next.
  for (std::string* s : {&m_SessionID,        &m_UUID,          &m_ScreenName,        &m_Email,
                         &m_FirstName,        &m_LastName,      &m_LeaderboardCDN,    &m_LoginScreenName,
                         &m_LoginEmail,       &m_LoginPassword, &m_LoginFirstName,    &m_LoginLastName,
                         &m_pLoginScreenName, &m_pLoginEmail,   &m_pLoginPassword,    &m_pLoginFirstName,
                         &m_pLoginLastName,   &m_chatText,      &leaderboard_current, &room_server_address}) {
    s->clear();
  }
  m_ProfileInfo.clear();
  currentBoard = 0;
  leaderboard_length = leaderboard_total = firstRecord = recordCount = 0;
  leaderboardLoading = leaderboardData = 0;
  for (int i = 0; i < 3; ++i) {
    LB_parsed_response[i].rows.clear();
    LB_Start[i] = -1;
    LB_Loaded[i] = -1;
  }
  LB_current_Loading = 0;
  m_GetRelationsResponse.Clear();
  m_GetRelationsResponse.errorId = 0;
  m_GetRelationsRequestInProgress = m_AddRelationRequestInProgress = false;
  friendsViewMode = 0;
  addFriendError = false;
  for (auto& pair : achievementList) pair[0] = pair[1] = 0;
  room_group_id = 0;
  roomReady = false;
  roomsFound = 0;
  m_MessageList.clear();
  newMessage = false;
  // Unhooks gChatStore from the chat manager; InstallChatStore has to run again before chat lines
  // reach m_MessageList.
  NetworkManager::SetLineStore(nullptr);
}
