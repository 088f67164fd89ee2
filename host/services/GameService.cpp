// GameService: local player, report record (a property list) and view requests.
#include "host/services/GameService.h"

#include <unistd.h>

#include <mutex>
#include <utility>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/Value.h"

namespace host::services {
namespace {

constexpr const char* kTag = "gameservice";

std::mutex gDefaultMutex;
std::shared_ptr<GameService> gDefault;

double WallNow() {
  return RunLoop::Main().clock().WallSeconds();
}

}  // namespace

GameService::GameService(Token, std::string folder, std::string alias)
    : folder_(std::move(folder)), configuredAlias_(std::move(alias)) {
  Load();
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
    self->SetPlayer(self->configuredAlias_);
    ErrorPtr error;
    if (!self->player_.authenticated)
      error = Error::Make(kErrorDomain, kNotAuthenticated, "no player to sign in");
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
  LocalPlayer next{!alias.empty(), alias};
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
  if (!player_.authenticated) {
    return Complete(std::move(done), Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in"));
  }
  scores_.push_back({player_.alias, category, value, WallNow()});
  ErrorPtr err = Save();
  if (err) scores_.pop_back();  // the record holds only what reached the file
  Complete(std::move(done), std::move(err));
}

void GameService::ReportAchievement(const std::string& identifier, double percent, Completion done) {
  if (reportError_) return Complete(std::move(done), reportError_);
  if (!player_.authenticated) {
    return Complete(std::move(done), Error::Make(kErrorDomain, kNotAuthenticated, "nobody is signed in"));
  }
  if (identifier.empty()) {
    return Complete(std::move(done),
                    Error::Make(kErrorDomain, kInvalidParameter, "no achievement identifier"));
  }
  achievements_.push_back({player_.alias, identifier, percent, WallNow()});
  ErrorPtr err = Save();
  if (err) achievements_.pop_back();
  Complete(std::move(done), std::move(err));
}

void GameService::ShowLeaderboard(std::optional<std::string> category, int timeScope, bool animated) {
  Log::Infof(kTag, "leaderboard view requested (%s, scope %d)", category ? category->c_str() : "default",
             timeScope);
  views_.push_back({ViewRequest::Kind::kLeaderboard, std::move(category), timeScope, animated});
}

void GameService::ShowAchievements(bool animated) {
  Log::Infof(kTag, "achievement view requested");
  views_.push_back({ViewRequest::Kind::kAchievements, std::nullopt, 0, animated});
}

void GameService::Load() {
  ValueDictionary record;
  if (PropertyList::ReadRecordFile(reportsPath(), record, kTag, "report record") !=
      PropertyList::RecordState::kRead) {
    return;
  }
  const Value root(std::move(record));
  for (const Value& v : root["scores"].asArray()) {
    scores_.push_back({v["player"].stringValue(), v["category"].stringValue(), v["value"].intValue(),
                       v["date"].doubleValue()});
  }
  for (const Value& v : root["achievements"].asArray()) {
    achievements_.push_back({v["player"].stringValue(), v["identifier"].stringValue(),
                             v["percent"].doubleValue(), v["date"].doubleValue()});
  }
}

ErrorPtr GameService::Save() const {
  ValueArray scores;
  for (const ScoreReport& s : scores_) {
    scores.emplace_back(ValueDictionary{{"player", Value(s.player)},
                                        {"category", Value(s.category)},
                                        {"value", Value(s.value)},
                                        {"date", Value(s.date)}});
  }
  ValueArray achievements;
  for (const AchievementReport& a : achievements_) {
    achievements.emplace_back(ValueDictionary{{"player", Value(a.player)},
                                              {"identifier", Value(a.identifier)},
                                              {"percent", Value(a.percent)},
                                              {"date", Value(a.date)}});
  }
  Value root(ValueDictionary{{"scores", Value(std::move(scores))},
                             {"achievements", Value(std::move(achievements))}});
  ErrorPtr err = MakeFolders(folder_);
  if (!err) err = PropertyList::WriteToFile(reportsPath(), root, PropertyListFormat::Binary);
  if (err) {
    Log::Errorf(kTag, "cannot record the report: %s", err->description().c_str());
    return Error::Make(kErrorDomain, kCommunicationsFailure, "the report could not be recorded", err);
  }
  return nullptr;
}

}  // namespace host::services
