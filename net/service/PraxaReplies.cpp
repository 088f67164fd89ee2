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

bool Is(const XmlReader& r, const char* name) {
  return r.Name().compare(name) == 0;
}
bool IsRootEnd(const XmlReader& r) {
  return r.NodeType() == XmlReader::kEndElement && Is(r, "appserver");
}

// An attribute whose value pointer is null comes back as an empty string, which ParseLeadingInt
// then turns into 0.
std::string Attr(const XmlReader& r, const char* name) {
  auto value = r.GetAttribute(name);
  return value.getstring() != nullptr ? std::string(value.getstring()) : std::string();
}

// The text of the element just started: the value of the next node when it is text.
std::string NextText(XmlReader& r) {
  // An element closed in its own tag has no text to fetch; reading on here would swallow the node
  // that follows it.
  if (r.IsEmptyElement()) return {};
  if (!r.Read()) return {};
  if (r.NodeType() == XmlReader::kText || r.NodeType() == XmlReader::kWhitespace) {
    return r.Value().getstring() != nullptr ? std::string(r.Value().getstring()) : std::string();
  }
  // The node was something else, such as the end tag of an element without content. It is already
  // consumed, so the Walk loop will not see it.
  return {};
}

// Reads the error element's id and message.
void ReadError(const XmlReader& r, int& id, std::string& message) {
  id = ParseLeadingInt(Attr(r, "id").c_str());
  message = Attr(r, "message");
}

// Walks a reply ("appserver" root): the countdown starts at `countdown`, the root's end counts 1,
// the error element fills id and message and counts `errorWeight`, and every other element goes
// to onElement, which returns what it counts. True when the countdown reached 0 or less.
template <typename OnElement>
bool Walk(const char* bytes, size_t length, int countdown, int errorWeight, int& errorId,
          std::string& errorMessage, OnElement onElement) {
  // Zero stands for "no error element met", so a record used again does not keep the id of an
  // earlier reply.
  errorId = 0;
  XmlReader r(bytes, length);
  while (r.Read()) {
    if (IsRootEnd(r)) {
      // The root's end tag is part of every countdown, so a reply cut off before it stays one
      // short unless repeated elements make up the difference.
      --countdown;
    } else if (r.NodeType() != XmlReader::kElement) {
      // Text, end tags and other nodes count nothing; the callbacks therefore see start elements
      // only.
      continue;
    } else if (errorWeight > 0 && Is(r, "error")) {
      // An error weight of 0 switches this branch off, and an error element then goes to onElement
      // like the rest.
      ReadError(r, errorId, errorMessage);
      countdown -= errorWeight;
    } else {
      // The callback may move the reader forward through NextText, so the next Read continues
      // after the text it took.
      countdown -= onElement(r);
    }
  }
  // Repeated counted elements each count again and can take the countdown below 0, hence the test
  // for 0 or less.
  return countdown <= 0;
}

}  // namespace

// Reads an optional minus sign and the digits that follow, and stops at the first other character:
// "12abc" gives 12, "-7" gives -7. Null, empty text, a leading space or a plus sign give 0, so the
// caller cannot tell a missing number from a real zero.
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
    // Checking after each digit keeps value far inside the range of long long. The text
    // "-2147483648" also leaves here, since its magnitude is one above INT_MAX, and INT_MIN is its
    // exact value.
    if (value > static_cast<long long>(INT_MAX)) return negative ? INT_MIN : INT_MAX;  // saturates
  }
  return static_cast<int>(negative ? -value : value);
}

// The countdown of 1 is met by the root's end alone, so servers and versions are optional and only
// push it lower. Entries of an unknown type or platform are ignored and count 0.
bool FindServerResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  return Walk(bytes, length, 1, 3, errorId, errorMessage, [this](XmlReader& r) {
    if (Is(r, "server")) {
      std::string type = Attr(r, "type");
      if (type == "http") {
        httpHost = Attr(r, "host");
      } else if (type == "https") {
        httpsHost = Attr(r, "host");
      } else if (type == "socket") {
        socketHost = Attr(r, "host");
        // Only the socket entry carries a port; without the attribute it becomes 0.
        socketPort = ParseLeadingInt(Attr(r, "port").c_str());
      } else {
        return 0;
      }
      return 1;
    }
    if (Is(r, "version")) {
      std::string platform = Attr(r, "platform");
      if (platform == "IPhone") {
        iPhoneVersion = Attr(r, "number");
      } else if (platform == "IPad") {
        iPadVersion = Attr(r, "number");
      } else {
        return 0;
      }
      return 1;
    }
    return 0;
  });
}

bool LoginResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  // The map must be emptied first, because emplace below does not replace a value left from an
  // earlier reply.
  profile.clear();
  // Five is result, session_id, user_id, user_name and the root's end. An error weighs 4, so an
  // error reply (4 + 1) completes as well; callers have to look at errorId to tell the two apart.
  return Walk(bytes, length, 5, 4, errorId, errorMessage, [this](XmlReader& r) {
    if (Is(r, "result")) {
      resultId = ParseLeadingInt(Attr(r, "id").c_str());
      return 1;
    }
    if (Is(r, "session_id")) {
      sessionId = NextText(r);
      return 1;
    }
    if (Is(r, "user_id")) {
      userId = NextText(r);
      return 1;
    }
    if (Is(r, "user_name")) {
      userName = NextText(r);
      return 1;
    }
    if (Is(r, "profile")) {
      unsigned id = static_cast<unsigned>(ParseLeadingInt(Attr(r, "id").c_str()));
      profile.emplace(id, Attr(r, "value"));  // the first value of an id stays; the name is not kept
      return 0;
    }
    // These texts are optional: they fill their fields but count 0, so a login reply without them
    // is still complete.
    const std::pair<const char*, std::string*> texts[] = {
        {"user_email", &userEmail}, {"user_firstname", &firstName},       {"user_lastname", &lastName},
        {"pid_cdn", &pidCdn},       {"leaderboard_cdn", &leaderboardCdn}, {"avatar_cdn", &avatarCdn}};
    for (const auto& [name, field] : texts) {
      if (Is(r, name)) *field = NextText(r);
    }
    return 0;
  });
}

bool ResultResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  // Either a result or an error brings the countdown from 2 to 1, and the root's end brings it to
  // 0.
  return Walk(bytes, length, 2, 1, errorId, errorMessage, [this](XmlReader& r) {
    if (!Is(r, "result")) return 0;
    resultId = ParseLeadingInt(Attr(r, "id").c_str());
    return 1;
  });
}

bool SuccessResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  return Walk(bytes, length, 2, 1, errorId, errorMessage,
              [](XmlReader& r) { return Is(r, "success") ? 1 : 0; });
}

bool JoinGroupByTopicResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  // A success needs result, group_info and the root's end (1 + 1 + 1); a refusal needs the error
  // and the root's end (2 + 1).
  return Walk(bytes, length, 3, 2, errorId, errorMessage, [this](XmlReader& r) {
    if (Is(r, "result")) return 1;
    if (!Is(r, "group_info")) return 0;
    serverId = ParseLeadingInt(Attr(r, "server_id").c_str());
    address = Attr(r, "address");
    groupId = ParseLeadingInt(Attr(r, "group_id").c_str());
    return 1;
  });
}

bool GetLeaderboardResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  // Five is the two record file URLs, the two record lengths and the root's end; ranks and totals
  // are stored but not required. An error weighs 4 and stands in for all four required elements.
  return Walk(bytes, length, 5, 4, errorId, errorMessage, [this](XmlReader& r) {
    // Counted elements first; the record file URLs are text, the others numbers.
    if (Is(r, "current_cdn")) {
      current.cdnUrl = NextText(r);
      return 1;
    }
    if (Is(r, "last_cdn")) {
      last.cdnUrl = NextText(r);
      return 1;
    }
    const struct {
      const char* name;
      int* field;
      int counts;
    } numbers[] = {{"current_record_length", &current.recordLength, 1},
                   {"current_rank", &current.rank, 0},
                   {"current_total_records", &current.totalRecords, 0},
                   {"last_record_length", &last.recordLength, 1},
                   {"last_rank", &last.rank, 0},
                   {"last_total_records", &last.totalRecords, 0}};
    for (const auto& n : numbers) {
      if (Is(r, n.name)) {
        *n.field = ParseLeadingInt(NextText(r).c_str());
        // Returning at once matters: NextText has moved the reader, so its current node is no
        // longer the element being matched.
        return n.counts;
      }
    }
    return 0;
  });
}

// Reads entries without Walk: no root element or error is looked for, and the result is true
// whatever was found. A gamedata element closes an entry, so it has to come last in each; values
// met after it go to the next one.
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
      // The rank comes from the position in the reply: with firstRank 11 the third entry gets 11 +
      // 2 = 13. The sum is made in long long so that it can be capped at INT_MAX instead of
      // overflowing.
      long long rank = static_cast<long long>(firstRank) + ended;
      row.rank = rank > INT_MAX ? INT_MAX : static_cast<int>(rank);
      rows.push_back(row);
      ++ended;
    }
  }
  return true;
}

// The category lists hold pointers into all, so they are emptied together with it and none is left
// dangling.
void GetRelationsResponse::Clear() {
  friends.clear();
  blocked.clear();
  pending.clear();
  requests.clear();
  all.clear();
  blockedNames.clear();
}

bool GetRelationsResponse::ParseFromResponseXML(const char* bytes, size_t length) {
  Clear();
  RelationEntry row;  // reused from row to row
  // The error weight is 0, so error elements reach the callback, are ignored there, and errorId
  // stays 0.
  bool complete = Walk(bytes, length, 1, 0, errorId, errorMessage, [this, &row](XmlReader& r) {
    if (!Is(r, "relation")) return 0;
    row.gameId = ParseLeadingInt(Attr(r, "game_id").c_str());
    row.userId = Attr(r, "user_id");
    row.targetUserId = Attr(r, "target_user_id");
    row.targetUserName = Attr(r, "target_user_name");
    row.targetOnlineStatus = ParseLeadingInt(Attr(r, "target_user_online_status").c_str());
    std::string status = Attr(r, "relation_status");
    std::string mode = Attr(r, "game_mode");
    row.gameModeText = Attr(r, "game_mode_text");
    // The status must have three characters, of which the first is the own side and the third the
    // other side. A row of another length is dropped before it reaches all.
    if (status.size() != 3) return 0;
    row.ownRelation = status[0];
    row.otherRelation = status[2];
    // An eight-character mode splits into 4 + 3 + 1 digits: "00120031" gives number 12, sub-number
    // 3 and flag true. Any other length gives 0, 0 and false.
    bool withMode = mode.size() == 8;
    row.gameModeNumber = withMode ? ParseLeadingInt(mode.substr(0, 4).c_str()) : 0;
    row.gameModeSubNumber = withMode ? ParseLeadingInt(mode.substr(4, 3).c_str()) : 0;
    row.gameModeFlag = withMode && ParseLeadingInt(mode.substr(7, 1).c_str()) != 0;
    row.category = -1;
    row.blocked = false;
    all.push_back(row);
    return 0;
  });
  // Sorting into lists waits until the walk is over, because the lists store addresses of entries
  // and a later push_back could move them.
  for (RelationEntry& e : all) {
    char own = e.ownRelation, other = e.otherRelation;
    e.blocked = own == RELATION_BLOCKED || other == RELATION_BLOCKED;
    // Names are recorded when either side blocks, which is wider than the blocked list: that list
    // takes only rows whose own side is 'B'.
    if (e.blocked) blockedNames[e.targetUserName] = 1;
    if (own == 'F' && other == 'F') {
      e.category = 0;
      friends.push_back(&e);
    } else if (own == 'B' && (other == 'F' || other == 'N')) {
      e.category = 3;
      blocked.push_back(&e);
    } else if (own == 'B' && (other == 'B' || other == 'I')) {
      // Same list as above, but the target's online status is also forced to 0. Pairs that match
      // no branch, such as 'F' with 'B', keep category -1 and appear in all only.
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
  return complete;
}

}  // namespace Praxa
}  // namespace TovanNet
