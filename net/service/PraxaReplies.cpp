// Reply parsers of the web service. Each resets its record, reads every node of the reply and
// counts down the elements it must meet; the reply is well-formed when the countdown reaches 0.
#include <climits>
#include <cstring>

#include "net/XmlReader.h"
#include "net/service/PraxaProtocol.h"

namespace TovanNet {
namespace Praxa {

using String::XmlReader;

namespace {

bool Is(const XmlReader& r, const char* name) { return r.Name().compare(name) == 0; }
bool IsStart(const XmlReader& r, const char* name) { return r.NodeType() == XmlReader::kElement && Is(r, name); }
bool IsRootEnd(const XmlReader& r) { return r.NodeType() == XmlReader::kEndElement && Is(r, "appserver"); }

std::string Attr(const XmlReader& r, const char* name) {
  auto value = r.GetAttribute(name);
  return value.getstring() != nullptr ? std::string(value.getstring()) : std::string();
}

// The text of the element just started: the value of the next node when it is text.
std::string NextText(XmlReader& r) {
  if (r.IsEmptyElement()) return {};
  if (!r.Read()) return {};
  if (r.NodeType() == XmlReader::kText || r.NodeType() == XmlReader::kWhitespace) {
    return r.Value().getstring() != nullptr ? std::string(r.Value().getstring()) : std::string();
  }
  return {};
}

// Reads the error element's id and message.
void ReadError(const XmlReader& r, int& id, std::string& message) {
  id = ParseLeadingInt(Attr(r, "id").c_str());
  message = Attr(r, "message");
}

}  // namespace

int ParseLeadingInt(const char* text) {
  if (text == nullptr) return 0;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > static_cast<long long>(INT_MAX)) return negative ? INT_MIN : INT_MAX;  // saturates
  }
  return static_cast<int>(negative ? -value : value);
}

bool FindServerResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  errorId = 0;
  int countdown = 1;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      --countdown;
    } else if (IsStart(r, "server")) {
      std::string type = Attr(r, "type");
      if (type == "http") {
        httpHost = Attr(r, "host");
        --countdown;
      } else if (type == "https") {
        httpsHost = Attr(r, "host");
        --countdown;
      } else if (type == "socket") {
        socketHost = Attr(r, "host");
        socketPort = ParseLeadingInt(Attr(r, "port").c_str());
        --countdown;
      }
    } else if (IsStart(r, "version")) {
      std::string platform = Attr(r, "platform");
      if (platform == "IPhone") {
        iPhoneVersion = Attr(r, "number");
        --countdown;
      } else if (platform == "IPad") {
        iPadVersion = Attr(r, "number");
        --countdown;
      }
    } else if (IsStart(r, "error")) {
      ReadError(r, errorId, errorMessage);
      countdown -= 3;
    }
  }
  return countdown <= 0;
}

bool LoginResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  errorId = 0;
  profile.clear();
  int countdown = 5;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      --countdown;
    } else if (r.NodeType() != XmlReader::kElement) {
      continue;
    } else if (Is(r, "result")) {
      resultId = ParseLeadingInt(Attr(r, "id").c_str());
      --countdown;
    } else if (Is(r, "session_id")) {
      sessionId = NextText(r);
      --countdown;
    } else if (Is(r, "user_id")) {
      userId = NextText(r);
      --countdown;
    } else if (Is(r, "user_email")) {
      userEmail = NextText(r);
    } else if (Is(r, "user_name")) {
      userName = NextText(r);
      --countdown;
    } else if (Is(r, "user_firstname")) {
      firstName = NextText(r);
    } else if (Is(r, "user_lastname")) {
      lastName = NextText(r);
    } else if (Is(r, "pid_cdn")) {
      pidCdn = NextText(r);
    } else if (Is(r, "leaderboard_cdn")) {
      leaderboardCdn = NextText(r);
    } else if (Is(r, "avatar_cdn")) {
      avatarCdn = NextText(r);
    } else if (Is(r, "profile")) {
      unsigned id = static_cast<unsigned>(ParseLeadingInt(Attr(r, "id").c_str()));
      (void)Attr(r, "name");
      profile.emplace(id, Attr(r, "value"));  // the first value of an id stays
    } else if (Is(r, "error")) {
      ReadError(r, errorId, errorMessage);
      countdown -= 4;
    }
  }
  return countdown <= 0;
}

bool ResultResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  errorId = 0;
  int countdown = 2;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      --countdown;
    } else if (IsStart(r, "result")) {
      resultId = ParseLeadingInt(Attr(r, "id").c_str());
      --countdown;
    } else if (IsStart(r, "error")) {
      ReadError(r, errorId, errorMessage);
      countdown -= 1;
    }
  }
  return countdown <= 0;
}

bool SuccessResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  errorId = 0;
  int countdown = 2;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      --countdown;
    } else if (IsStart(r, "success")) {
      --countdown;
    } else if (IsStart(r, "error")) {
      ReadError(r, errorId, errorMessage);
      countdown -= 1;
    }
  }
  return countdown <= 0;
}

bool JoinGroupByTopicResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  errorId = 0;
  int countdown = 3;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      --countdown;
    } else if (IsStart(r, "result")) {
      --countdown;
    } else if (IsStart(r, "group_info")) {
      serverId = ParseLeadingInt(Attr(r, "server_id").c_str());
      address = Attr(r, "address");
      groupId = ParseLeadingInt(Attr(r, "group_id").c_str());
      --countdown;
    } else if (IsStart(r, "error")) {
      ReadError(r, errorId, errorMessage);
      countdown -= 2;
    }
  }
  return countdown <= 0;
}

bool GetLeaderboardResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  errorId = 0;
  int countdown = 5;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      --countdown;
    } else if (r.NodeType() != XmlReader::kElement) {
      continue;
    } else if (Is(r, "current_cdn")) {
      current.cdnUrl = NextText(r);
      --countdown;
    } else if (Is(r, "current_record_length")) {
      current.recordLength = ParseLeadingInt(NextText(r).c_str());
      --countdown;
    } else if (Is(r, "current_rank")) {
      current.rank = ParseLeadingInt(NextText(r).c_str());
    } else if (Is(r, "current_total_records")) {
      current.totalRecords = ParseLeadingInt(NextText(r).c_str());
    } else if (Is(r, "last_cdn")) {
      last.cdnUrl = NextText(r);
      --countdown;
    } else if (Is(r, "last_record_length")) {
      last.recordLength = ParseLeadingInt(NextText(r).c_str());
      --countdown;
    } else if (Is(r, "last_rank")) {
      last.rank = ParseLeadingInt(NextText(r).c_str());
    } else if (Is(r, "last_total_records")) {
      last.totalRecords = ParseLeadingInt(NextText(r).c_str());
    } else if (Is(r, "error")) {
      ReadError(r, errorId, errorMessage);
      countdown -= 4;
    }
  }
  return countdown <= 0;
}

bool CDNLeaderboard::ParseFromResponseXML(const char* bytes, size_t length, int firstRank) {
  cdn_leaderboard_entry row;
  int ended = 0;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (r.NodeType() != XmlReader::kElement) continue;
    if (Is(r, "score")) {
      row.score = NextText(r);
    } else if (Is(r, "wins")) {
      row.wins = ParseLeadingInt(NextText(r).c_str());
    } else if (Is(r, "losses")) {
      row.losses = ParseLeadingInt(NextText(r).c_str());
    } else if (Is(r, "avatar_id")) {
      row.avatarId = ParseLeadingInt(NextText(r).c_str());
    } else if (Is(r, "user_name")) {
      row.userName = NextText(r);
    } else if (Is(r, "user_id")) {
      row.userId = NextText(r);
    } else if (Is(r, "metadata")) {
      if (!r.IsEmptyElement()) row.metadata = NextText(r);
    } else if (Is(r, "gamedata")) {
      if (!r.IsEmptyElement()) row.gameData = NextText(r);
      long long rank = static_cast<long long>(firstRank) + ended;
      row.rank = rank > INT_MAX ? INT_MAX : static_cast<int>(rank);
      rows.push_back(row);
      ++ended;
    }
  }
  return true;
}

void GetRelationsResponse::Clear() {
  friends.clear();
  blocked.clear();
  pending.clear();
  requests.clear();
  all.clear();
  blockedNames.clear();
}

bool GetRelationsResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  errorId = 0;
  Clear();
  int countdown = 1;
  RelationEntry row;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      --countdown;
    } else if (IsStart(r, "relation")) {
      row.gameId = ParseLeadingInt(Attr(r, "game_id").c_str());
      row.userId = Attr(r, "user_id");
      row.targetUserId = Attr(r, "target_user_id");
      row.targetUserName = Attr(r, "target_user_name");
      row.targetOnlineStatus = ParseLeadingInt(Attr(r, "target_user_online_status").c_str());
      std::string status = Attr(r, "relation_status");
      std::string mode = Attr(r, "game_mode");
      row.gameModeText = Attr(r, "game_mode_text");
      if (status.size() != 3) continue;
      row.ownRelation = status[0];
      row.otherRelation = status[2];
      if (mode.size() == 8) {
        row.gameModeNumber = ParseLeadingInt(mode.substr(0, 4).c_str());
        row.gameModeSubNumber = ParseLeadingInt(mode.substr(4, 3).c_str());
        row.gameModeFlag = ParseLeadingInt(mode.substr(7, 1).c_str()) != 0;
      } else {
        row.gameModeNumber = 0;
        row.gameModeSubNumber = 0;
        row.gameModeFlag = false;
      }
      row.category = -1;
      row.blocked = false;
      all.push_back(row);
    }
  }
  for (RelationEntry& e : all) {
    char own = e.ownRelation, other = e.otherRelation;
    e.blocked = own == RELATION_BLOCKED || other == RELATION_BLOCKED;
    if (e.blocked) blockedNames[e.targetUserName] = 1;
    if (own == 'F' && other == 'F') {
      e.category = 0;
      friends.push_back(&e);
    } else if (own == 'B' && (other == 'F' || other == 'N')) {
      e.category = 3;
      blocked.push_back(&e);
    } else if (own == 'B' && (other == 'B' || other == 'I')) {
      e.category = 3;
      e.targetOnlineStatus = 0;
      blocked.push_back(&e);
    } else if (own == 'F' && other == 'N') {
      e.category = 1;
      pending.push_back(&e);
    } else if (own == 'N' && other == 'F') {
      e.category = 2;
      requests.push_back(&e);
    }
  }
  return countdown <= 0;
}

}  // namespace Praxa
}  // namespace TovanNet
