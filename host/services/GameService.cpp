// GameService: local player, report record (a property list) and view requests.
#include "host/services/GameService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host/core/AtomicFile.h"
#include "host/core/KeyedHash.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host::services {
namespace {

constexpr const char* kTag = "gameservice";

std::mutex gDefaultMutex;
std::shared_ptr<GameService> gDefault;
// View requests are numbered across every service of the process, so that one view is never taken
// for another of a service made since.
std::atomic<uint64_t> gNextViewSerial{1};

double WallNow() {
  return RunLoop::Main().clock().WallSeconds();
}

// The error of a report whose player or name holds more text than a report may.
ErrorPtr TooLong(const std::string& player, const std::string& name) {
  if (player.size() <= GameService::kMaxReportTextBytes && name.size() <= GameService::kMaxReportTextBytes)
    return nullptr;
  return Error::Make(GameService::kErrorDomain, GameService::kInvalidParameter,
                     "a report's player or name of more than " +
                         std::to_string(GameService::kMaxReportTextBytes) + " bytes");
}

}  // namespace

std::string PlayerIDForAlias(const std::string& alias) {
  return alias.empty() ? std::string() : "G:" + alias;
}

GameService::GameService(Token, std::string folder, std::string alias)
    : folder_(std::move(folder)),
      record_(folder_ + "/" + kReportsFileName),
      configuredAlias_(std::move(alias)) {
  Load();
  LoadWorld();
}

std::shared_ptr<GameService> GameService::Create(std::string folder, std::string alias) {
  return std::make_shared<GameService>(Token{}, std::move(folder), std::move(alias));
}

std::shared_ptr<GameService> GameService::DefaultShared() {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  if (!gDefault) {
    Settings& settings = Settings::Current();
    std::string folder = settings.Get(kFolderSetting);
    if (folder.empty()) folder = Paths::Current().applicationSupport() + "/GameService";
    gDefault = Create(folder, settings.Get(kPlayerSetting, "Player"));
  }
  return gDefault;
}

std::shared_ptr<GameService> GameService::DefaultIfMade() {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  return gDefault;
}

GameService& GameService::Default() {
  return *DefaultShared();
}

std::shared_ptr<GameService> GameService::SetDefault(std::shared_ptr<GameService> service) {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  std::shared_ptr<GameService> old = std::move(gDefault);
  gDefault = std::move(service);
  return old;
}

void GameService::Authenticate(Completion done) {
  std::weak_ptr<GameService> weak = weak_from_this();
  RunLoop::Main().Post([weak, done = std::move(done)]() {
    std::shared_ptr<GameService> self = weak.lock();
    if (!self) return;
    ErrorPtr error = std::move(self->signInError_);
    self->signInError_ = nullptr;
    if (error) {
      self->SetPlayer("");
    } else {
      self->SetPlayer(self->configuredAlias_);
      if (!self->player_.authenticated)
        error = Error::Make(kErrorDomain, kNotAuthenticated, "no player to sign in");
    }
    if (done) done(error);
  });
}

void GameService::SwitchPlayer(const std::string& alias) {
  configuredAlias_ = alias;
  std::weak_ptr<GameService> weak = weak_from_this();
  RunLoop::Main().Post([weak, alias]() {
    if (std::shared_ptr<GameService> self = weak.lock()) self->SetPlayer(alias);
  });
}

void GameService::SetPlayer(const std::string& alias) {
  LocalPlayer next{!alias.empty(), alias, PlayerIDForAlias(alias)};
  if (next.authenticated == player_.authenticated && next.alias == player_.alias) return;
  player_ = next;
  Log::Infof(kTag, player_.authenticated ? "player signed in" : "player signed out");
  std::map<HandlerId, PlayerChanged> snapshot = handlers_;
  for (auto& [id, handler] : snapshot) {
    if (handlers_.count(id) != 0) handler(player_);
  }
}

GameService::HandlerId GameService::AddPlayerChangedHandler(PlayerChanged handler) {
  HandlerId id = nextHandler_++;
  handlers_[id] = std::move(handler);
  return id;
}

void GameService::RemovePlayerChangedHandler(HandlerId id) {
  handlers_.erase(id);
}

void GameService::Complete(Completion done, ErrorPtr error) {
  if (!done) return;
  RunLoop::Main().Post([done = std::move(done), error = std::move(error)]() { done(error); });
}

void GameService::ReportScore(int64_t value, const std::string& category, Completion done) {
  if (reportError_) return Complete(std::move(done), reportError_);
  if (ErrorPtr unknown = RecordUnknown()) return Complete(std::move(done), std::move(unknown));
  if (!player_.authenticated) {
    return Complete(std::move(done), Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in"));
  }
  if (ErrorPtr tooLong = TooLong(player_.alias, category))
    return Complete(std::move(done), std::move(tooLong));
  // The service holds only what reached the file.
  std::vector<ScoreReport> scores = scores_;
  scores.push_back({player_.alias, category, value, WallNow()});
  Complete(std::move(done), Save(std::move(scores), achievements_));
}

void GameService::ReportAchievement(const std::string& identifier, double percent, Completion done) {
  if (reportError_) return Complete(std::move(done), reportError_);
  if (ErrorPtr unknown = RecordUnknown()) return Complete(std::move(done), std::move(unknown));
  if (!player_.authenticated) {
    return Complete(std::move(done), Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in"));
  }
  if (identifier.empty()) {
    return Complete(std::move(done),
                    Error::Make(kErrorDomain, kInvalidParameter, "no achievement identifier"));
  }
  if (ErrorPtr tooLong = TooLong(player_.alias, identifier))
    return Complete(std::move(done), std::move(tooLong));
  std::vector<AchievementReport> achievements = achievements_;
  achievements.push_back({player_.alias, identifier, percent, WallNow()});
  Complete(std::move(done), Save(scores_, std::move(achievements)));
}

void GameService::ShowLeaderboard(std::optional<std::string> category, int timeScope, bool animated) {
  Log::Infof(kTag, "leaderboard view requested (%s, scope %d)", category ? category->c_str() : "default",
             timeScope);
  views_.push_back(
      {ViewRequest::Kind::kLeaderboard, std::move(category), timeScope, animated, {}, gNextViewSerial++});
  open_.push_back(views_.back());
}

void GameService::ShowAchievements(bool animated) {
  Log::Infof(kTag, "achievement view requested");
  views_.push_back({ViewRequest::Kind::kAchievements, std::nullopt, 0, animated, {}, gNextViewSerial++});
  open_.push_back(views_.back());
}

void GameService::ShowFriendRequest(std::vector<std::string> recipients) {
  Log::Infof(kTag, "friend request view requested (%zu recipients)", recipients.size());
  ViewRequest request;
  request.kind = ViewRequest::Kind::kFriendRequest;
  request.recipients = std::move(recipients);
  request.serial = gNextViewSerial++;
  views_.push_back(std::move(request));
  open_.push_back(views_.back());
}

bool GameService::CloseView() {
  if (open_.empty()) return false;
  const ViewRequest::Kind kind = open_.back().kind;
  open_.pop_back();
  auto snapshot = viewClosed_;
  for (auto& [id, handler] : snapshot) {
    if (viewClosed_.count(id) != 0) handler(kind);
  }
  return true;
}

GameService::HandlerId GameService::AddViewClosedHandler(std::function<void(ViewRequest::Kind)> handler) {
  const HandlerId id = nextHandler_++;
  viewClosed_[id] = std::move(handler);
  return id;
}

void GameService::RemoveViewClosedHandler(HandlerId id) {
  viewClosed_.erase(id);
}

void GameService::Later(std::function<void(GameService&)> fn) {
  std::weak_ptr<GameService> weak = weak_from_this();
  RunLoop::Main().Post([weak, fn = std::move(fn)]() {
    if (std::shared_ptr<GameService> self = weak.lock()) fn(*self);
  });
}

void GameService::AddPlayer(const std::string& playerID, const std::string& alias) {
  players_[playerID] = alias;
}

void GameService::AddScore(const std::string& playerID, const std::string& category, int64_t value,
                           double date) {
  worldScores_.push_back({playerID, category, value, date});
}

void GameService::LoadFriends(std::function<void(const ErrorPtr&, const std::vector<std::string>&)> done) {
  Later([done = std::move(done)](GameService& self) {
    if (self.loadError_) return done(self.loadError_, {});
    if (!self.player_.authenticated) {
      return done(Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in"), {});
    }
    done(nullptr, self.friends_);
  });
}

void GameService::LoadPlayers(const std::vector<std::string>& playerIDs,
                              std::function<void(const ErrorPtr&, const std::vector<PlayerInfo>&)> done) {
  Later([playerIDs, done = std::move(done)](GameService& self) {
    if (self.loadError_) return done(self.loadError_, {});
    std::vector<PlayerInfo> players;
    for (const std::string& id : playerIDs) {
      if (id == self.player_.playerID && self.player_.authenticated) {
        players.push_back({id, self.player_.alias});
      } else if (auto it = self.players_.find(id); it != self.players_.end()) {
        players.push_back({id, it->second});
      }
    }
    done(nullptr, players);
  });
}

void GameService::LoadLeaderboards(
    std::function<void(const ErrorPtr&, const std::vector<LeaderboardInfo>&)> done) {
  Later([done = std::move(done)](GameService& self) {
    if (self.loadError_) return done(self.loadError_, {});
    done(nullptr, self.leaderboards_);
  });
}

void GameService::LoadScores(const LeaderboardQuery& query,
                             std::function<void(const ErrorPtr&, const LeaderboardResult&)> done) {
  Later([query, done = std::move(done)](GameService& self) {
    if (self.loadError_) return done(self.loadError_, {});
    if (ErrorPtr unknown = self.RecordUnknown()) return done(unknown, {});
    if (query.playerScope == 1 && !self.player_.authenticated) {
      return done(Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in"), {});
    }
    const double now = WallNow();
    const double since = query.timeScope == 0   ? now - 86400.0
                         : query.timeScope == 1 ? now - 7 * 86400.0
                                                : -1e300;
    // Best score of each player in scope.
    std::map<std::string, RankedScore> best;
    auto consider = [&](const std::string& playerID, int64_t value, double date) {
      if (date < since) return;
      if (query.playerScope == 1 && playerID != self.player_.playerID &&
          std::find(self.friends_.begin(), self.friends_.end(), playerID) == self.friends_.end()) {
        return;
      }
      auto it = best.find(playerID);
      if (it == best.end() || value > it->second.value ||
          (value == it->second.value && date < it->second.date)) {
        best[playerID] = RankedScore{playerID, query.category, value, std::to_string(value), 0, date, 0};
      }
    };
    for (const ScoreReport& s : self.worldScores_) {
      if (s.category == query.category) consider(s.player, s.value, s.date);
    }
    for (const ScoreReport& s : self.scores_) {
      if (s.category == query.category) consider(PlayerIDForAlias(s.player), s.value, s.date);
    }
    std::vector<RankedScore> ranked;
    for (auto& [id, score] : best) ranked.push_back(score);
    std::sort(ranked.begin(), ranked.end(), [](const RankedScore& a, const RankedScore& b) {
      if (a.value != b.value) return a.value > b.value;
      if (a.date != b.date) return a.date < b.date;
      return a.playerID < b.playerID;
    });
    LeaderboardResult result;
    const int first = std::max(1, query.rangeStart);
    const int64_t last = static_cast<int64_t>(first) + std::max(0, query.rangeLength) - 1;
    for (size_t i = 0; i < ranked.size(); ++i) {
      ranked[i].rank = static_cast<int32_t>(i + 1);
      if (ranked[i].rank >= first && ranked[i].rank <= last) result.scores.push_back(ranked[i]);
      if (self.player_.authenticated && ranked[i].playerID == self.player_.playerID)
        result.localPlayerScore = ranked[i];
    }
    done(nullptr, result);
  });
}

void GameService::LoadAchievements(
    std::function<void(const ErrorPtr&, const std::vector<AchievementProgress>&)> done) {
  Later([done = std::move(done)](GameService& self) {
    if (self.loadError_) return done(self.loadError_, {});
    if (ErrorPtr unknown = self.RecordUnknown()) return done(unknown, {});
    if (!self.player_.authenticated) {
      return done(Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in"), {});
    }
    std::vector<AchievementProgress> progress;
    for (const AchievementReport& a : self.achievements_) {
      if (a.player != self.player_.alias) continue;
      auto it = std::find_if(progress.begin(), progress.end(),
                             [&](const AchievementProgress& p) { return p.identifier == a.identifier; });
      if (it == progress.end()) {
        progress.push_back({a.identifier, a.percent});
      } else if (a.percent > it->percent) {
        it->percent = a.percent;
      }
    }
    done(nullptr, progress);
  });
}

void GameService::ResetAchievements(Completion done) {
  Later([done = std::move(done)](GameService& self) {
    ErrorPtr error = self.loadError_;
    if (!error) error = self.RecordUnknown();
    if (!error && !self.player_.authenticated) {
      error = Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in");
    }
    if (!error) {
      std::vector<AchievementReport> kept = self.achievements_;
      std::erase_if(kept, [&](const AchievementReport& a) { return a.player == self.player_.alias; });
      error = self.Save(self.scores_, std::move(kept));
    }
    if (done) done(error);
  });
}

void GameService::LoadAchievementDescriptions(
    std::function<void(const ErrorPtr&, const std::vector<AchievementDescription>&)> done) {
  Later([done = std::move(done)](GameService& self) {
    if (self.loadError_) return done(self.loadError_, {});
    done(nullptr, self.descriptions_);
  });
}

// world.plist: a dictionary with "players" (identifier -> alias), "friends" (identifiers),
// "leaderboards" ({identifier, title}), "scores" ({player, category, value, date}) and
// "achievements" ({identifier, title, unachieved, achieved, points, hidden}). It is
// configuration, never written by the service: a damaged file is logged and ignored, where it
// is; one that cannot be read now is ignored for the run (its read says so).
void GameService::LoadWorld() {
  const std::string path = folder_ + "/" + kWorldFileName;
  Bytes bytes;
  const ReadOutcome outcome = ReadStoreFile(path, bytes, kDefaultMaxReadBytes, kTag);
  if (outcome == ReadOutcome::kMissing || outcome == ReadOutcome::kCannotReadNow) return;
  Value root;
  if (outcome == ReadOutcome::kDamaged || PropertyList::Parse(bytes, root) || !root.isDictionary()) {
    Log::Errorf(kTag, "%s is not a readable world file; ignored", path.c_str());
    return;
  }
  if (root["players"].isDictionary()) {
    for (const auto& [id, alias] : root["players"].asDictionary()) players_[id] = alias.stringValue();
  }
  for (const Value& v : root["friends"].asArray()) friends_.push_back(v.stringValue());
  for (const Value& v : root["leaderboards"].asArray()) {
    leaderboards_.push_back({v["identifier"].stringValue(), v["title"].stringValue()});
  }
  for (const Value& v : root["scores"].asArray()) {
    worldScores_.push_back({v["player"].stringValue(), v["category"].stringValue(), v["value"].intValue(),
                            v["date"].doubleValue()});
  }
  for (const Value& v : root["achievements"].asArray()) {
    descriptions_.push_back({v["identifier"].stringValue(), v["title"].stringValue(),
                             v["unachieved"].stringValue(), v["achieved"].stringValue(),
                             static_cast<int32_t>(v["points"].intValue()), v["hidden"].boolValue()});
  }
}

namespace {

Value RecordOf(const std::vector<ScoreReport>& scores, const std::vector<AchievementReport>& achievements) {
  ValueArray scoreList;
  for (const ScoreReport& s : scores) {
    scoreList.emplace_back(ValueDictionary{{"player", Value(s.player)},
                                           {"category", Value(s.category)},
                                           {"value", Value(s.value)},
                                           {"date", Value(s.date)}});
  }
  ValueArray achievementList;
  for (const AchievementReport& a : achievements) {
    achievementList.emplace_back(ValueDictionary{{"player", Value(a.player)},
                                                 {"identifier", Value(a.identifier)},
                                                 {"percent", Value(a.percent)},
                                                 {"date", Value(a.date)}});
  }
  return Value(ValueDictionary{{"scores", Value(std::move(scoreList))},
                               {"achievements", Value(std::move(achievementList))}});
}

// The reports of one kind after another program wrote the record: what this service has, with what
// the other added since this service last read or wrote the record (those the base lacks); a report
// this service removed since (the base has it, this service no longer does) stays removed. One pass
// over each list through keyed sets of whole reports (the reports come from files).
ValueArray JoinReports(const ValueArray* base, const ValueArray& ours, const ValueArray& theirs) {
  std::unordered_set<Value, ValueHash> held(ours.begin(), ours.end());
  std::unordered_set<Value, ValueHash> removed;
  if (base != nullptr) removed.insert(base->begin(), base->end());
  ValueArray out = ours;
  for (const Value& v : theirs) {
    if (held.count(v) != 0 || removed.count(v) != 0) continue;  // held, or removed here since
    held.insert(v);
    out.push_back(v);
  }
  return out;
}

std::vector<ScoreReport> ScoresOf(const ValueArray& list) {
  std::vector<ScoreReport> scores;
  scores.reserve(list.size());
  for (const Value& v : list) {
    scores.push_back({v["player"].stringValue(), v["category"].stringValue(), v["value"].intValue(),
                      v["date"].doubleValue()});
  }
  return scores;
}

std::vector<AchievementReport> AchievementsOf(const ValueArray& list) {
  std::vector<AchievementReport> achievements;
  achievements.reserve(list.size());
  for (const Value& v : list) {
    achievements.push_back({v["player"].stringValue(), v["identifier"].stringValue(),
                            v["percent"].doubleValue(), v["date"].doubleValue()});
  }
  return achievements;
}

// What a record costs against its bounds: each report a dictionary of four keys and four values, and
// the text of its keys, player and name; the record itself a dictionary of two keys and two lists.
constexpr size_t kValuesPerReport = 9;
constexpr size_t kRecordValues = 5;
constexpr size_t kRecordTextBytes = 8 + 12;  // "scores", "achievements"
static_assert(kRecordValues + kValuesPerReport * GameService::kMaxRecordedReports <= PropertyList::kMaxValues,
              "a record at its bound is one the property-list reader takes");
// Written in binary, each value takes at most 18 bytes besides its text (a marker with its count or
// its number, 10; its offset and the reference to it, 4 each, in a file of less than 4 GiB), and text
// at most twice its bytes (text the writer keeps as UTF-16), with 40 bytes of header and trailer: a
// record at its bounds fits a store's file.
static_assert(40 + 18 * (kRecordValues + kValuesPerReport * GameService::kMaxRecordedReports) +
                      2 * GameService::kMaxRecordTextBytes <=
                  PropertyList::kMaxFileBytes,
              "a record at its bounds fits a store's file");
static_assert(GameService::kMaxRecordTextBytes <= PropertyList::kMaxContentBytes);

size_t TextOf(const ScoreReport& s) {
  return 6 + 8 + 5 + 4 + s.player.size() + s.category.size();
}
size_t TextOf(const AchievementReport& a) {
  return 6 + 10 + 7 + 4 + a.player.size() + a.identifier.size();
}

// A date as the settling orders it: one that is no number (a hand-made record's) counts as the
// latest, as the scopes of the leaderboards take it in every one.
double Moment(double date) {
  return std::isnan(date) ? std::numeric_limits<double>::infinity() : date;
}

// How much the service's answers need each report, the least first: 0 for one no answer needs now or
// later (a score that another of the player's on the same board beats in every time scope it is in,
// one dated the same or later with a higher value, or the same report again; a score older than the
// longest scope but all time that is not the board's best; an achievement report that is not the
// first of the player's best for it); 1 for a score a scope shorter than all time needs; 2 for a
// board's best of all time and an achievement's best. Indexes into scores, then into achievements.
std::vector<uint8_t> NeedOfReports(const std::vector<ScoreReport>& scores,
                                   const std::vector<AchievementReport>& achievements, double now) {
  std::vector<uint8_t> need(scores.size() + achievements.size(), 1);
  // Scores by player and board, the latest first (on the same date the highest, then the first).
  std::vector<size_t> order(scores.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const ScoreReport& x = scores[a];
    const ScoreReport& y = scores[b];
    if (x.player != y.player) return x.player < y.player;
    if (x.category != y.category) return x.category < y.category;
    if (Moment(x.date) != Moment(y.date)) return Moment(x.date) > Moment(y.date);
    if (x.value != y.value) return x.value > y.value;
    return a < b;
  });
  const double longestScope = now - 7 * 86400.0;
  for (size_t at = 0; at < order.size();) {
    // One player's board. A report is needed when none dated later has a higher value and it is the
    // best (the first best) of its date; the board's best of all time is the highest, the earliest
    // of those.
    const ScoreReport& board = scores[order[at]];
    auto sameBoard = [&](size_t i) {
      return scores[order[i]].player == board.player && scores[order[i]].category == board.category;
    };
    bool anyLater = false;
    int64_t bestLater = 0;
    size_t best = order[at];
    while (at < order.size() && sameBoard(at)) {
      const size_t first = order[at];
      const double date = Moment(scores[first].date);
      if (anyLater && scores[first].value < bestLater) {
        need[first] = 0;
      } else if (scores[first].date < longestScope) {
        need[first] = 0;  // needed by all time alone, if it is the best
      }
      if (scores[first].value >= scores[best].value) best = first;
      for (++at; at < order.size() && sameBoard(at) && Moment(scores[order[at]].date) == date; ++at) {
        need[order[at]] = 0;
      }
      bestLater = anyLater ? std::max(bestLater, scores[first].value) : scores[first].value;
      anyLater = true;
    }
    need[best] = 2;
  }
  // Achievements: the first report of the highest percent of each player's achievement.
  std::unordered_map<std::string, size_t, KeyedHash> bestOf;
  auto percent = [&](size_t i) {
    return std::isnan(achievements[i].percent) ? -std::numeric_limits<double>::infinity()
                                               : achievements[i].percent;
  };
  for (size_t i = 0; i < achievements.size(); ++i) {
    const std::string key = std::to_string(achievements[i].player.size()) + ":" + achievements[i].player +
                            achievements[i].identifier;
    const auto [it, added] = bestOf.emplace(key, i);
    if (added) {
      need[scores.size() + i] = 2;
    } else if (percent(i) > percent(it->second)) {
      need[scores.size() + it->second] = 0;
      need[scores.size() + i] = 2;
      it->second = i;
    } else {
      need[scores.size() + i] = 0;
    }
  }
  return need;
}

// The reports a record keeps within its bounds (indexes into scores, then into achievements after
// them): all of them while they fit; else they go the least needed first, and of those the oldest.
std::vector<bool> KeptReports(const std::vector<ScoreReport>& scores,
                              const std::vector<AchievementReport>& achievements, double now) {
  const size_t count = scores.size() + achievements.size();
  std::vector<bool> kept(count, true);
  size_t text = kRecordTextBytes;
  for (const ScoreReport& s : scores) text += TextOf(s);
  for (const AchievementReport& a : achievements) text += TextOf(a);
  auto fits = [&](size_t reports) {
    return reports <= GameService::kMaxRecordedReports && text <= GameService::kMaxRecordTextBytes;
  };
  if (fits(count)) return kept;
  const std::vector<uint8_t> need = NeedOfReports(scores, achievements, now);
  auto date = [&](size_t i) {
    return Moment(i < scores.size() ? scores[i].date : achievements[i - scores.size()].date);
  };
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (need[a] != need[b]) return need[a] < need[b];
    return date(a) < date(b);
  });
  size_t reports = count;
  for (size_t i = 0; i < count && !fits(reports); ++i) {
    const size_t gone = order[i];
    kept[gone] = false;
    --reports;
    text -= gone < scores.size() ? TextOf(scores[gone]) : TextOf(achievements[gone - scores.size()]);
  }
  return kept;
}

// Keeps the entries of list that kept holds from index `from` on; where the next list's begin.
template <typename T>
size_t KeepOnly(std::vector<T>& list, const std::vector<bool>& kept, size_t from) {
  size_t out = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!kept[from + i]) continue;
    if (out != i) list[out] = std::move(list[i]);
    ++out;
  }
  const size_t next = from + list.size();
  list.resize(out);
  return next;
}

// Settles the reports of a record within its bounds (KeptReports): the reports it keeps, as they were.
template <typename S, typename A, typename Parse>
void Settle(std::vector<S>& scores, std::vector<A>& achievements, double now, Parse parse) {
  const size_t before = scores.size() + achievements.size();
  const std::vector<bool> kept = parse(scores, achievements, now);
  KeepOnly(achievements, kept, KeepOnly(scores, kept, 0));
  const size_t settled = before - scores.size() - achievements.size();
  if (settled > 0) {
    Log::Infof(kTag,
               "the report record is at its bound (%zu reports, %zu bytes of text): %zu settled, the oldest "
               "that no answer needs first",
               GameService::kMaxRecordedReports, GameService::kMaxRecordTextBytes, settled);
  }
}
void Settle(ValueArray& scoreList, ValueArray& achievementList, double now) {
  Settle(scoreList, achievementList, now, [](const ValueArray& s, const ValueArray& a, double at) {
    return KeptReports(ScoresOf(s), AchievementsOf(a), at);
  });
}
void Settle(std::vector<ScoreReport>& scores, std::vector<AchievementReport>& achievements, double now) {
  Settle(scores, achievements, now, KeptReports);
}

}  // namespace

void GameService::Load() {
  ValueDictionary record;
  recordOutcome_ = PropertyList::ReadPlayerDictionary(record_, record, kTag);
  if (recordOutcome_ != ReadOutcome::kRead) return;
  Take(Value(std::move(record)));
}

void GameService::Take(const Value& root) {
  scores_ = ScoresOf(root["scores"].asArray());
  achievements_ = AchievementsOf(root["achievements"].asArray());
}

ErrorPtr GameService::RecordUnknown() {
  if (recordOutcome_ != ReadOutcome::kCannotReadNow) return nullptr;
  // The record could not be read: it is read again, and once it reads the service goes on with it.
  Load();
  if (recordOutcome_ != ReadOutcome::kCannotReadNow) return nullptr;
  // The reports already made are in a file that could not be read: the service neither adds to
  // it (that would write over it) nor answers as if it were empty.
  return Error::Make(kErrorDomain, kCommunicationsFailure, "the report record cannot be read this run");
}

ErrorPtr GameService::Save(std::vector<ScoreReport> scores, std::vector<AchievementReport> achievements) {
  Settle(scores, achievements, WallNow());
  ErrorPtr err = MakeFolders(folder_);
  PlayerFileWrite written;
  ValueDictionary stands;
  if (!err) {
    written = PropertyList::WritePlayerDictionary(
        record_, RecordOf(scores, achievements).asDictionary(), kTag,
        [now = WallNow()](const ValueDictionary* base, const ValueDictionary& ours,
                          const ValueDictionary& theirs, std::string&) {
          ValueArray lists[2];
          const char* const keys[2] = {"scores", "achievements"};
          for (int i = 0; i < 2; ++i) {
            const ValueArray* was =
                base != nullptr && base->get(keys[i]).isArray() ? &base->find(keys[i])->asArray() : nullptr;
            lists[i] = JoinReports(was, ours.get(keys[i]).asArray(), theirs.get(keys[i]).asArray());
          }
          Settle(lists[0], lists[1], now);
          return std::optional<ValueDictionary>(
              ValueDictionary{{keys[0], Value(std::move(lists[0]))}, {keys[1], Value(std::move(lists[1]))}});
        },
        &stands);
    err = written.error;
    if (!err && !written.written()) err = HeldError(record_.path());
  }
  if (err) {
    Log::Errorf(kTag, "cannot record the report: %s", err->description().c_str());
    return Error::Make(kErrorDomain, kCommunicationsFailure, "the report could not be recorded", err);
  }
  if (!written.merged) {
    scores_ = std::move(scores);
    achievements_ = std::move(achievements);
  } else {
    Take(Value(std::move(stands)));
    Log::Warningf(kTag,
                  "%s is not the record this service last read or wrote (another program wrote it, or it was "
                  "put back): the reports of both are kept",
                  record_.path().c_str());
  }
  return nullptr;
}

}  // namespace host::services
