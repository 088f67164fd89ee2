/*
 * Imitates a form-in, XML-out web service on top of HttpPeer, with its whole store in memory. The
 * constructor ties each URL to a command name, and Dispatch answers them all: a scripted reply
 * first, then record files, then commands run on the parsed form. Login creates a session, which
 * the commands bound to an account look up again. The public methods that touch the store lock
 * mutex_, as does Dispatch; the private lookups and Records do not lock and rely on the caller
 * holding it.
 */
#include "tests/peers/WebServicePeer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace testpeers {

namespace {

// Each name becomes the route "/s/name/" and is compared literally in Dispatch, so a new command
// needs an entry here and a branch there.
const char* const kCommands[] = {"login",
                                 "logout",
                                 "registerUser",
                                 "forgotPassword",
                                 "modifyAccount",
                                 "postScore",
                                 "updatePreferences",
                                 "updateGlobalPreferences",
                                 "joinGroupByTopic",
                                 "getLeaderboardNoAuth",
                                 "addRelation",
                                 "addRelationByUsername",
                                 "getRelations"};

// Returns -1 for anything but a hex digit, which Decode uses as its validity test.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: "a%20b+c" becomes "a b c". A percent sign without two hex digits after it
// is kept as it is, so "50%" stays "50%".
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Attribute and text values are kept free of markup characters.
std::string Clean(const std::string& text) {
  // Each such character becomes one underscore, so "A&B" is sent as "A_B" and the length does not
  // change. The store keeps the original text.
  std::string out;
  for (char c : text) out.push_back(c == '<' || c == '>' || c == '&' || c == '\'' || c == '"' ? '_' : c);
  return out;
}

// Only the text is cleaned; the tag name goes in unchanged.
std::string Tag(const std::string& name, const std::string& text) {
  return "<" + name + ">" + Clean(text) + "</" + name + ">";
}

}  // namespace

WebServicePeer::WebServicePeer() : WebServicePeer(Options{}) {}

WebServicePeer::WebServicePeer(Options options) : options_(std::move(options)) {
  HttpPeer::Options httpOptions;
  httpOptions.tls = true;
  httpOptions.lifetimeSeconds = options_.lifetimeSeconds;
  http_ = std::make_unique<HttpPeer>(httpOptions);
  // The handlers keep this pointer, so the object must stay where it is; its mutex member already
  // rules out copying and moving.
  http_->Route("POST", kDiscoveryPath,
               [this](const PeerRequest& r) { return Dispatch("findAvailableServer", r); });
  for (const char* command : kCommands) {
    // The lambda captures its own copy of the name, because handlers run long after this loop.
    std::string name = command;
    http_->Route("POST", "/s/" + name + "/",
                 [this, name](const PeerRequest& r) { return Dispatch(name, r); });
  }
  // Record files have routes for these two boards only. The command name, such as
  // "records/13.xml", is also the key that Script expects.
  for (int board : {13, 14}) {
    std::string name = "records/" + std::to_string(board) + ".xml";
    http_->Route("GET", "/" + name, [this, name](const PeerRequest& r) { return Dispatch(name, r); });
  }
}

// Members are destroyed in reverse order of declaration, so http_ would outlast the mutex and the
// maps its handlers use. Hence the explicit shutdown first.
WebServicePeer::~WebServicePeer() {
  // Exchanges still answering use the state below; they end before it goes.
  http_->Shutdown();
}

// Discovery names the chat server only when the port is above 0, while joinGroupByTopic sends the
// host in any case.
void WebServicePeer::SetChatServer(const std::string& host, int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  chatHost_ = host;
  chatPort_ = port;
}

void WebServicePeer::SetChatRoom(int groupId) {
  std::lock_guard<std::mutex> lock(mutex_);
  chatRoom_ = groupId;
}

// Stores the account without the checks that registerUser makes, so duplicates and short passwords
// are accepted. The counter, shared with registerUser, keeps ids distinct: the first account,
// "Ann", gets "u-0001-Ann". The name is cut to 20 characters there to fit the buffer.
std::string WebServicePeer::AddAccount(const std::string& name, const std::string& email,
                                       const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  Account a;
  char id[40];
  std::snprintf(id, sizeof(id), "u-%04d-%s", nextUser_++, name.substr(0, 20).c_str());
  a.userId = id;
  a.name = name;
  a.email = email;
  a.password = password;
  accounts_.push_back(a);
  return a.userId;
}

// Scores fall by 7 from 1000000, so players 0, 1 and 2 get 1000000, 999993 and 999986. Ids depend
// only on board and index: seeding again overwrites entries instead of adding more. These players
// have no accounts.
void WebServicePeer::SeedBoard(int board, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < count; ++i) {
    char id[40], name[40];
    std::snprintf(id, sizeof(id), "seed-%d-%05d", board, i);
    std::snprintf(name, sizeof(name), "player%05d", i);
    boards_[board][id] = {name, 1000000 - i * 7};
  }
}

// An unknown user id is silently ignored.
void WebServicePeer::SetPreference(const std::string& userId, unsigned id, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Account* a = ById(userId)) a->preferences[id] = value;
}

// An unknown user and a user without preferences both give an empty map.
std::map<unsigned, std::string> WebServicePeer::Preferences(const std::string& userId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& a : accounts_) {
    if (a.userId == userId) return a.preferences;
  }
  return {};
}

// A posted score cannot be mistaken for the -1, because postScore never stores less than 0.
int64_t WebServicePeer::Score(int board, const std::string& userId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto b = boards_.find(board);
  if (b == boards_.end()) return -1;
  auto e = b->second.find(userId);
  return e == b->second.end() ? -1 : e->second.second;
}

// An 'N' that was set explicitly reads the same as no relation.
char WebServicePeer::Relation(const std::string& from, const std::string& to) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = relations_.find({from, to});
  return it == relations_.end() ? 'N' : it->second;
}

std::string WebServicePeer::UserIdOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& a : accounts_) {
    if (a.name == name) return a.userId;
  }
  return {};
}

// Sessions are keyed by session id, so finding a user means scanning the values.
bool WebServicePeer::HasSession(const std::string& userId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [session, user] : sessions_) {
    if (user == userId) return true;
  }
  return false;
}

// The number must be formatted exactly as login does it, 16 lowercase hex digits with leading
// zeros, or the lookup in sessions_ fails. A session that belongs to another user gives nullopt,
// like an unknown one.
std::optional<std::string> WebServicePeer::ValidateChat(uint64_t sessionId, const std::string& userId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  char text[32];
  std::snprintf(text, sizeof(text), "%016" PRIx64, sessionId);
  auto it = sessions_.find(text);
  if (it == sessions_.end() || it->second != userId) return std::nullopt;
  for (const auto& a : accounts_) {
    if (a.userId == userId) return a.name;
  }
  return std::nullopt;
}

// Appends to the command's queue, behind replies already waiting; Dispatch uses up one per
// request.
void WebServicePeer::Script(const std::string& command, PeerReply reply, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < times; ++i) scripts_[command].push_back(reply);
}

// Splits before decoding, so an encoded "&" or "=" inside a value survives. The first of several
// equal names wins and a name without "=" gets an empty value: "a=1&&b&a=2" gives a="1" and b="".
WebServicePeer::Form WebServicePeer::ParseForm(const std::string& body) {
  Form form;
  size_t start = 0;
  // start may equal the size, for an empty body or after a trailing "&"; the field is then empty
  // and the loop ends.
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    std::string field = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = field.find('=');
    if (!field.empty()) {
      std::string name = Decode(field.substr(0, eq));
      if (!form.count(name)) form[name] = eq == std::string::npos ? "" : Decode(field.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return form;
}

// The inner markup is inserted unchanged, so callers must clean the values they put in it.
PeerReply WebServicePeer::Xml(const std::string& inner) const {
  PeerReply reply =
      PeerReply::Text(200, "<?xml version='1.0' encoding='UTF-8'?>\n<appserver>" + inner + "</appserver>\n");
  reply.contentType = "text/xml";
  return reply;
}

// The HTTP status stays 200; a client learns of the failure from the error element alone.
PeerReply WebServicePeer::Error(int id, const std::string& message) const {
  return Xml("<error id='" + std::to_string(id) + "' message='" + Clean(message) + "'/>");
}

// The pointer leads into the accounts_ vector. It holds only while the mutex is held and no
// account is added, since push_back may move the elements.
WebServicePeer::Account* WebServicePeer::ById(const std::string& id) {
  for (auto& a : accounts_) {
    if (a.userId == id) return &a;
  }
  return nullptr;
}

WebServicePeer::Account* WebServicePeer::ByName(const std::string& name) {
  for (auto& a : accounts_) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Gives null for a missing session field as well as for an unknown session.
WebServicePeer::Account* WebServicePeer::BySession(const Form& form) {
  auto s = form.find("session");
  if (s == form.end()) return nullptr;
  auto it = sessions_.find(s->second);
  return it == sessions_.end() ? nullptr : ById(it->second);
}

// Rows arrive in user id order from the map, and the stable sort by falling score keeps that order
// among ties. Each record has the same length, so record n starts at byte n * 256 and can be
// fetched by Range.
std::string WebServicePeer::Records(int board) const {
  std::vector<std::pair<std::string, std::pair<std::string, int64_t>>> rows;
  auto b = boards_.find(board);
  if (b != boards_.end()) rows.assign(b->second.begin(), b->second.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& x, const auto& y) { return x.second.second > y.second.second; });
  std::string file;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The filler values come from the position after sorting: row 7 has 2 wins, 1 loss, avatar 7
    // and gamedata "g7". They change when the ranking does.
    std::string record = Tag("score", std::to_string(rows[i].second.second)) +
                         Tag("wins", std::to_string(i % 5)) + Tag("losses", std::to_string(i % 3)) +
                         Tag("avatar_id", std::to_string(i % 28)) + Tag("user_name", rows[i].second.first) +
                         Tag("user_id", rows[i].first) + "<metadata/>" +
                         Tag("gamedata", "g" + std::to_string(i));
    // Pads to 255 characters, and the newline makes 256. resize would also cut a longer record, so
    // added tags must fit in the padding.
    record.resize(kRecordLength - 1, ' ');
    file += record + "\n";
  }
  return file;
}

// Holds the mutex for the whole request, so requests run one at a time against the store. Public
// methods such as Score lock the same non-recursive mutex and must not be called from here.
PeerReply WebServicePeer::Dispatch(const std::string& command, const PeerRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripted replies come before any check and leave the store alone: a scripted login, for
  // instance, creates no session.
  auto script = scripts_.find(command);
  if (script != scripts_.end() && !script->second.empty()) {
    PeerReply reply = script->second.front();
    script->second.erase(script->second.begin());
    return reply;
  }
  std::string self = "127.0.0.1:" + std::to_string(http_->port());

  if (command.rfind("records/", 0) == 0) {
    // Skips the 8 characters of "records/"; atoi stops at the dot, so "records/13.xml" gives 13.
    int board = std::atoi(command.c_str() + 8);
    std::string file = Records(board);
    std::string range = request.Header("Range");
    unsigned long long first = 0, last = 0;
    char tail = 0;
    // Written as raw replies: the HTTP library would otherwise apply the Range a second time.
    auto raw = [](int status, const char* reason, const std::string& contentRange, const std::string& body) {
      return PeerReply::Raw("HTTP/1.1 " + std::to_string(status) + " " + reason +
                            "\r\nContent-Type: text/xml\r\nContent-Range: " + contentRange +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body);
    };
    // Exactly two conversions must succeed. An open range such as "bytes=5-" gives one, and
    // "bytes=0-1,5-6" gives three through the tail character, so both get 416. An empty board also
    // ends here, since no first byte lies inside its file.
    if (std::sscanf(range.c_str(), "bytes=%llu-%llu%c", &first, &last, &tail) != 2 || first > last ||
        first >= file.size()) {
      return raw(416, "Range Not Satisfiable", "bytes */" + std::to_string(file.size()), "");
    }
    // An end beyond the file is cut to its last byte. For 512 bytes, "bytes=256-1000" becomes
    // 256-511, and as both ends are inclusive the body has 511 - 256 + 1 = 256 bytes.
    last = std::min<unsigned long long>(last, file.size() - 1);
    return raw(
        206, "Partial Content",
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(file.size()),
        file.substr(first, last - first + 1));
  }

  Form form = ParseForm(request.body);
  // operator[] turns a missing field into an empty string, here and below, so an absent game_id is
  // refused like a wrong one.
  if (form["game_id"] != "40") return Error(100, "unknown game");

  if (command == "findAvailableServer") {
    std::string socket = chatPort_ > 0 ? "<server type='socket' host='" + chatHost_ + "' port='" +
                                             std::to_string(chatPort_) + "'/>"
                                       : "";
    return Xml("<server type='https' host='" + self + "/s/'/>" + socket +
               "<version platform='IPhone' number='1.0'/><version platform='IPad' number='1.0'/>");
  }
  if (command == "login") {
    // The key is checked before the account, so a wrong key gives 3100 even for a valid login.
    // After that a wrong password gives 3202 and an unknown email 3201.
    if (form["secret_key"] != options_.applicationKey) return Error(3100, "bad application key");
    for (auto& a : accounts_) {
      if (a.email == form["email"]) {
        if (a.password != form["user_password"]) return Error(3202, "wrong password");
        char session[32];
        // Each login gets a new number, and earlier sessions of the same account stay valid until
        // they log out.
        std::snprintf(session, sizeof(session), "%016" PRIx64, nextSession_++);
        sessions_[session] = a.userId;
        std::string profile;
        for (const auto& [id, value] : a.preferences)
          profile += "<profile id='" + std::to_string(id) + "' name='pref" + std::to_string(id) +
                     "' value='" + Clean(value) + "'/>";
        return Xml("<result id='0'/>" + Tag("session_id", session) + Tag("user_id", a.userId) +
                   Tag("user_email", a.email) + Tag("user_name", a.name) + Tag("user_firstname", a.first) +
                   Tag("user_lastname", a.last) + Tag("pid_cdn", "https://" + self + "/pid/") +
                   Tag("leaderboard_cdn", "https://" + self + "/records/") +
                   Tag("avatar_cdn", "https://" + self + "/avatars/") + profile);
      }
    }
    return Error(3201, "no such account");
  }
  // Both commands share the checks. self_ stays null while registering and is the session's
  // account when modifying.
  if (command == "registerUser" || command == "modifyAccount") {
    bool create = command == "registerUser";
    Account* self_ = create ? nullptr : BySession(form);
    if (!create && self_ == nullptr) return Error(3601, "not logged in");
    // Most error numbers are this base plus an offset: an email in use is 3505 when registering
    // and 3605 when modifying. The password error does not fit the pattern and is written out.
    int base = create ? 3500 : 3600;
    std::string name = create ? form["user_name"] : self_->name;
    // The limit of 20 also keeps the id below within its 40-character buffer.
    if (create && (name.empty() || name.size() > 20)) return Error(base + 4, "screen name invalid");
    if (create && ByName(name) != nullptr) return Error(base + 3, "screen name in use");
    // Registering requires an email and a password; modifying checks and changes them only when
    // they are sent and not empty.
    bool hasEmail = form.count("email") && !form["email"].empty();
    if ((create || hasEmail) && form["email"].find('@') == std::string::npos)
      return Error(base + 6, "email invalid");
    if (hasEmail) {
      for (const auto& a : accounts_) {
        // Leaving out self_ lets an account send its own email again. While registering self_ is
        // null, so each account counts.
        if (a.email == form["email"] && &a != self_) return Error(base + 5, "email in use");
      }
    }
    bool hasPassword = form.count("user_password") && !form["user_password"].empty();
    if ((create || hasPassword) && form["user_password"].size() < 3)
      return Error(create ? 3509 : 3610, "password invalid");
    // All checks are done by now, so a refused request has changed nothing. self_ is taken after
    // push_back, which may move the accounts.
    if (create) {
      Account a;
      char id[40];
      std::snprintf(id, sizeof(id), "u-%04d-%s", nextUser_++, name.c_str());
      a.userId = id;
      a.name = name;
      accounts_.push_back(a);
      self_ = &accounts_.back();
    }
    if (hasEmail) self_->email = form["email"];
    if (hasPassword) self_->password = form["user_password"];
    // Only presence is tested, so an empty first or last name clears the stored one.
    if (form.count("first_name")) self_->first = form["first_name"];
    if (form.count("last_name")) self_->last = form["last_name"];
    return Xml("<result id='0'/>");
  }
  // Only looks the email up; the store does not change.
  if (command == "forgotPassword") {
    for (const auto& a : accounts_) {
      if (a.email == form["email"]) return Xml("<result id='0'/>");
    }
    return Error(3700, "unknown email");
  }

  // The null test waits until after getLeaderboardNoAuth, which must work without a session.
  Account* me = BySession(form);
  if (command == "getLeaderboardNoAuth") {
    int board = std::atoi(form["profile_id"].c_str());
    // Asking for an unknown board creates it empty, with a total of 0.
    size_t total = boards_[board].size();
    // URL, record length and total tell a client which bytes to ask for: 40 records of 256 bytes
    // make a file of 10240. The rank is a fixed -1, and the last period repeats the current URL
    // with 0 records.
    return Xml(Tag("current_cdn", "https://" + self + "/records/" + std::to_string(board) + ".xml") +
               Tag("current_record_length", std::to_string(kRecordLength)) + Tag("current_rank", "-1") +
               Tag("current_total_records", std::to_string(total)) +
               Tag("last_cdn", "https://" + self + "/records/" + std::to_string(board) + ".xml") +
               Tag("last_record_length", std::to_string(kRecordLength)) + Tag("last_rank", "-1") +
               Tag("last_total_records", "0"));
  }
  // From here on the commands may use me without testing it.
  if (me == nullptr) return Error(3001, "session unknown");
  if (command == "logout") {
    // Ends this session only; others of the same account go on.
    sessions_.erase(form["session"]);
    return Xml("<result id='0'/>");
  }
  if (command == "postScore") {
    int board = std::atoi(form["profile_id"].c_str());
    int64_t value = std::atoll(form["value"].c_str());
    // A new entry starts at 0, so a first score of -5 is stored as 0. Afterwards only a higher
    // score counts: 500 followed by 300 stays 500. The name is refreshed either way.
    auto& entry = boards_[board][me->userId];
    entry.first = me->name;
    entry.second = std::max(entry.second, value);
    return Xml("<success/>");
  }
  if (command == "updatePreferences" || command == "updateGlobalPreferences") {
    for (const auto& [name, value] : form) {
      // The prefix has 11 characters, so "profile_id_7" sets preference 7. Other fields, such as
      // session, are skipped. Both commands write to the same map.
      if (name.rfind("profile_id_", 0) == 0)
        me->preferences[static_cast<unsigned>(std::atoi(name.c_str() + 11))] = value;
    }
    return Xml("<success/>");
  }
  if (command == "joinGroupByTopic") {
    return Xml("<result id='0'/><group_info server_id='1' address='" + chatHost_ + "' group_id='" +
               std::to_string(chatRoom_) + "'/>");
  }
  if (command == "addRelation" || command == "addRelationByUsername") {
    Account* target =
        command == "addRelation" ? ById(form["target_user_id"]) : ByName(form["target_user_name"]);
    std::string status = form["relation_status"];
    // A relation to oneself is refused with the same error as an unknown user.
    if (target == nullptr || target == me) return Error(4001, "no such user");
    if (status != "F" && status != "B" && status != "I" && status != "N") return Error(4002, "bad relation");
    // Stores only the direction from me to target. 'N' is stored rather than erased, so
    // getRelations still lists the pair.
    relations_[{me->userId, target->userId}] = status[0];
    return Xml("<success/>");
  }
  if (command == "getRelations") {
    std::string rows;
    for (const auto& other : accounts_) {
      if (other.userId == me->userId) continue;
      // A pair is listed if either side has set something. If one user set 'F' and the other
      // nothing, the first sees "F,N" and the second "N,F", because the caller's own letter comes
      // first.
      auto mine = relations_.find({me->userId, other.userId});
      auto theirs = relations_.find({other.userId, me->userId});
      if (mine == relations_.end() && theirs == relations_.end()) continue;
      char own = mine == relations_.end() ? 'N' : mine->second;
      char back = theirs == relations_.end() ? 'N' : theirs->second;
      // A user counts as online while at least one session belongs to them.
      bool online = false;
      for (const auto& [session, user] : sessions_) online = online || user == other.userId;
      rows += "<relation game_id='40' user_id='" + me->userId + "' target_user_id='" + other.userId +
              "' target_user_name='" + Clean(other.name) + "' target_user_online_status='" +
              (online ? "1" : "0") + "' relation_status='" + std::string(1, own) + "," +
              std::string(1, back) + "' game_mode='00010001' game_mode_text='lobby'/>";
    }
    return Xml(rows);
  }
  return Error(1, "unknown command");
}

}  // namespace testpeers
