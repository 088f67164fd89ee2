// Leaderboards and scores: the board's header, the record file read 50 rows at a time by range
// requests into a three-page cache that follows the drawn row, and the score post.
#include <algorithm>

#include "net/Encode.h"
#include "net/service/PraxaClient.h"
#include "net/service/PraxaInternal.h"

using namespace TovanNet;
using praxa_internal::Console;

// Choosing a board empties the page cache, then asks for the board's header unless a record file
// URL is already held. The header reply supplies the URL, record size and row total, and fetches
// the first page straight away. Each page that parses goes into the slot named by
// LB_current_Loading and starts the next slot marked as wanted. The overlay marks the neighbours
// of the drawn page with Praxa_LB_SetLoading and reads rows through Praxa_GetLeaderboardRow.
// Request and reply share firstRecord and LB_current_Loading, so pages are loaded one at a time.
// Score posts run apart, on their own messenger and mode variable.
int currentBoard = 0;
std::string leaderboard_current;
// Bytes per record. Rows become byte offsets by multiplication, so with a length of 100 the 50
// rows from row 50 are bytes 5000 to 9999.
unsigned leaderboard_length = 0;
unsigned leaderboard_total = 0;
unsigned firstRecord = 0;
unsigned recordCount = 0;
int leaderboardLoading = 0;
int leaderboardData = 0;
Praxa::CDNLeaderboard LB_parsed_response[3];
// First row of the page that a slot holds or is to hold; -1 when none has been assigned.
int LB_Start[3] = {-1, -1, -1};
// State of each slot: -1 unused, 0 wanted, 1 being loaded, 2 loaded.
int LB_Loaded[3] = {-1, -1, -1};
int LB_current_Loading = 0;

namespace {

// With a total of 120, a page starting at row 100 has 20 rows and one at 150 has none; the
// comparison comes first because the unsigned subtraction would wrap.
unsigned PageRows(unsigned first) {
  unsigned left = leaderboard_total > first ? leaderboard_total - first : 0;
  return std::min(left, kLeaderboardPageRows);
}

// A page of no rows needs no request: its slot is loaded, empty.
void CompleteEmptyPage() {
  // Leaves the same flags and status as a parsed page, so a poller need not treat an empty board
  // differently.
  LB_parsed_response[LB_current_Loading].rows.clear();
  leaderboardData = 1;
  leaderboardLoading = 0;
  m_Praxa_status = 11;
  LB_Loaded[LB_current_Loading] = 2;
  LB_Start[LB_current_Loading] = static_cast<int>(firstRecord);
}

}  // namespace

void PraxaGetLeaderboard(int board) {
  Praxa_Init();
  currentBoard = board == 1 ? 1 : 0;
  for (int i = 0; i < 3; ++i) {
    LB_parsed_response[i].rows.clear();
    LB_Loaded[i] = -1;
    LB_Start[i] = -1;
  }
  // The first page goes to slot 0, which is marked as loading before any request starts so that
  // Praxa_StartNextLoad stays idle meanwhile.
  LB_current_Loading = 0;
  LB_Loaded[0] = 1;
  leaderboardLoading = 1;
  if (praxa_internal::NeedsDiscovery(9)) return;
  if (leaderboard_current.empty()) {
    std::string userId = Praxa_IsLoggedIn() ? m_SessionID : std::string();
    uint32_t id = static_cast<uint32_t>(kLeaderboardIds[currentBoard]);
    firstRecord = 0;
    praxa_internal::Start(
        m_Praxa_http_messenger, 9,
        [=](HTTPMessenger* m) { Praxa::CreateGetLeaderboardRequestNoAuth(m, kPraxaGameId, id, userId); },
        HTTPTestCallback);
    m_curr_mode = 9;
    return;
  }
  firstRecord = 0;
  recordCount = PageRows(firstRecord);
  Praxa_GetLeaderboard_cdn(firstRecord, recordCount);
}

void Praxa_GetLeaderboard_cdn(unsigned first, unsigned count) {
  Praxa_Init();
  m_curr_mode = 10;
  leaderboardData = 0;
  m_Praxa_status = 3;
  if (count == 0) {
    CompleteEmptyPage();
    return;
  }
  std::string range = Praxa::LeaderboardRange(leaderboard_length, first, count);
  if (range.empty()) {
    Console("leaderboard range of %u rows from %u does not fit\n", count, first);
    return;
  }
  // The lambda takes copies, since the request may be built later from the queue, when the globals
  // could have changed.
  std::string url = leaderboard_current;
  unsigned length = leaderboard_length;
  praxa_internal::Start(
      m_Praxa_http_messenger, 10,
      [=](HTTPMessenger* m) { Praxa::CreateGetLeaderboardCDNRequest(m, url, length, first, count); },
      HTTPTestCallback);
}

void Praxa_ParseGetLeaderboardXML(HTTPMessenger* messenger, eHTTPError) {
  std::string body;
  if (!praxa_internal::TakeBody(messenger, body)) {
    Console("Error: no body attached to getLeaderboard response!\n");
    return;
  }
  Praxa::GetLeaderboardResponse reply;
  if (!reply.ParseFromResponseXML(body.data(), body.size())) {
    Console("Error occurred when parsing getLeaderboard response: Malformed reponse!\n");
    return;
  }
  if (reply.errorId != 0) {
    Console("getLeaderboard returned error id %d: %s\n", reply.errorId, reply.errorMessage.c_str());
    return;
  }
  // The record file is fetched over verified TLS only; lengths and counts must make sense.
  if (Encode::URL::getSchemeFromURL(reply.current.cdnUrl) != "https" || reply.current.recordLength <= 0 ||
      reply.current.totalRecords < 0) {
    Console("getLeaderboard named an unusable record file\n");
    return;
  }
  leaderboard_current = reply.current.cdnUrl;
  leaderboard_length = static_cast<unsigned>(reply.current.recordLength);
  // The cap also keeps every row number well inside int, which LB_Start and the page arithmetic
  // use.
  leaderboard_total = std::min(static_cast<unsigned>(reply.current.totalRecords), kLeaderboardMaxTotal);
  m_Praxa_status = 8;
  recordCount = PageRows(firstRecord);
  Praxa_GetLeaderboard_cdn(firstRecord, recordCount);
}

void Praxa_ParseGetLeaderboardData(HTTPMessenger* messenger, eHTTPError) {
  std::string body;
  if (!praxa_internal::TakeBody(messenger, body)) {
    Console("Error: no body attached to getLeaderboardCDN response!\n");
    return;
  }
  Praxa::CDNLeaderboard& slot = LB_parsed_response[LB_current_Loading];
  slot.rows.clear();
  if (!slot.ParseFromResponseXML(body.data(), body.size(), static_cast<int>(firstRecord))) {
    Console("Error occurred when parsing getLeaderboardCDN response: Malformed reponse!\n");
    return;
  }
  // Ids 0 to 27 are kept; -1 or 28, for example, becomes 0.
  for (auto& row : slot.rows) {
    if (row.avatarId < 0 || row.avatarId > 27) row.avatarId = 0;
  }
  leaderboardData = 1;
  leaderboardLoading = 0;
  m_Praxa_status = 11;
  LB_Loaded[LB_current_Loading] = 2;
  LB_Start[LB_current_Loading] = static_cast<int>(firstRecord);
  // Must come after leaderboardLoading is cleared, or the call would return at once and a waiting
  // slot would stay unloaded.
  Praxa_StartNextLoad();
}

// Marks the pages on either side of the drawn one. Row 120 lies in slot 2 with base 100, so slot 0
// is wanted for row 150 and slot 1 for row 50, unless they already have those starts or the page
// lies outside the board.
void Praxa_LB_SetLoading(unsigned row) {
  int s = static_cast<int>((row / kLeaderboardPageRows) % 3);
  int base = LB_Start[s];
  int nextSlot = (s + 1) % 3;
  int next = base + static_cast<int>(kLeaderboardPageRows);
  if (static_cast<unsigned>(next) < leaderboard_total && LB_Start[nextSlot] != next) {
    LB_Loaded[nextSlot] = 0;
    LB_Start[nextSlot] = next;
  }
  int previousSlot = (s + 2) % 3;
  int previous = base - static_cast<int>(kLeaderboardPageRows);
  if (previous >= 0 && LB_Start[previousSlot] != previous) {
    LB_Loaded[previousSlot] = 0;
    LB_Start[previousSlot] = previous;
  }
  Praxa_StartNextLoad();
}

void Praxa_StartNextLoad() {
  // A second load now would overwrite firstRecord and LB_current_Loading, and the pending reply
  // would be filed in the wrong slot.
  if (leaderboardLoading) return;
  int i = 0;
  while (i < 3 && LB_Loaded[i] != 0) ++i;
  if (i == 3) return;
  LB_Loaded[i] = 1;
  firstRecord = static_cast<unsigned>(LB_Start[i]);
  recordCount = PageRows(firstRecord);
  Console("Start: %d - %d %d\n", i, static_cast<int>(firstRecord), static_cast<int>(recordCount));
  LB_current_Loading = i;
  leaderboardLoading = 1;
  Praxa_GetLeaderboard_cdn(firstRecord, recordCount);
}

bool Praxa_isLeaderboardData() {
  return leaderboardData != 0;
}
void Praxa_clearLeaderboardData() {
  leaderboardData = 0;
}
unsigned Praxa_GetLeadderboardLength() {
  return leaderboard_total;
}

// Row 120 is entry 20 of slot 2. The pointer belongs to the cache and dangles once that slot is
// cleared or refilled, so it should not be kept between frames.
const Praxa::cdn_leaderboard_entry* Praxa_GetLeaderboardRow(unsigned row) {
  int s = static_cast<int>((row / kLeaderboardPageRows) % 3);
  size_t at = row % kLeaderboardPageRows;
  if (at >= LB_parsed_response[s].rows.size()) return nullptr;
  return &LB_parsed_response[s].rows[at];
}

void PraxaPostScore(int score) {
  Praxa_Init();
  std::string session = m_SessionID;
  praxa_internal::Start(
      m_Praxa_http_messenger_score, 18,
      [=](HTTPMessenger* m) {
        Praxa::CreatePostScoreRequest(m, session, kPraxaGameId, 13, static_cast<uint32_t>(score), "");
      },
      HTTPTestCallback2);
  m_curr_mode2 = 18;
}
