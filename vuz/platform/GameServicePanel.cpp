// GameServicePanel: see GameServicePanel.h.
#include "vuz/platform/GameServicePanel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "host/core/Log.h"
#include "host/services/GameService.h"
#include "host/ui/Button.h"
#include "host/ui/View.h"

using host::services::GameService;
using host::services::ViewRequest;
using host::ui::Color;
using host::ui::Rect;

namespace {

constexpr const char* kLogTag = "gameservice";
constexpr double kPanelWidth = 420, kPanelHeight = 360, kSideMargin = 16, kTopMargin = 12;
constexpr double kKeyWidth = 110, kKeyHeight = 34;
constexpr double kTitleSize = 18, kSubtitleSize = 12, kRowSize = 14;
constexpr double kRankWidth = 34, kValueWidth = 96;
constexpr const char* kLeaderboardTitle = "Leaderboard";

// Any scope other than 0 and 1 counts as all time.
const char* ScopeName(int timeScope) {
  switch (timeScope) {
    case 0:
      return "Today";
    case 1:
      return "This week";
    default:
      return "All time";
  }
}

// A percent complete as the list shows it: whole percents from 0 to 100, "Earned" at 100.
std::string Progress(double percent) {
  if (!(percent > 0)) percent = 0;  // also NaN
  if (percent >= 100) return GameServicePanel::kEarned;
  char text[16];
  // Rounds down, so 99.9 shows as "99%" and only a full 100 reads as earned.
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::floor(percent)));
  return text;
}

// Uses the same threshold as Progress, so the earned count agrees with the rows that read
// "Earned".
bool Earned(double percent) {
  return percent >= 100;
}

// One source shared by all panels. Being a local static, it is constructed at first use, so it can
// be set before any panel exists.
GameServicePanel::TitleSource& GameTitles() {
  static GameServicePanel::TitleSource source;
  return source;
}

}  // namespace

// alive_ is a life token: the loads hold weak pointers to it, and it expires with the panel, which
// tells a late answer not to touch `this`.
GameServicePanel::GameServicePanel() : alive_(std::make_shared<bool>(true)) {}
GameServicePanel::~GameServicePanel() = default;

// Stacks title, subtitle, list and Done key from the panel's top edge. In a panel of the full 360
// height the list starts at 56 and the key at 360 - 10 - 34 = 316, which leaves the list 316 - 8 -
// 56 = 252.
GameServicePanel::Layout GameServicePanel::LayoutFor(double width, double height) {
  Layout l;
  l.panel = CentredPanel(width, height, kPanelWidth, kPanelHeight, kSideMargin, kTopMargin);
  const double x = l.panel.minX(), y = l.panel.minY(), w = l.panel.width(), h = l.panel.height();
  l.title = Rect(x + 12, y + 8, w - 24, 26);
  l.subtitle = Rect(x + 12, y + 34, w - 24, 16);
  l.done = Rect(x + std::floor((w - kKeyWidth) / 2), y + h - 10 - kKeyHeight, kKeyWidth, kKeyHeight);
  const double listTop = y + 56;
  // A very low panel would give a negative height, so the list shrinks to 0 instead.
  l.list = Rect(x + 10, listTop, w - 20, std::max(0.0, l.done.minY() - 8 - listTop));
  return l;
}

void GameServicePanel::SetAchievementTitles(TitleSource source) {
  GameTitles() = std::move(source);
}

// Tries the installed source first, then the service's own title, then a name derived from the
// identifier. An empty string from the source means it has no title for this one.
std::string GameServicePanel::AchievementName(const std::string& identifier,
                                              const std::string& serviceTitle) {
  if (GameTitles()) {
    std::string title = GameTitles()(identifier);
    if (!title.empty()) return title;
  }
  return serviceTitle.empty() ? NameForIdentifier(identifier) : serviceTitle;
}

// True only for the two kinds of view this panel draws; with no service or no open view it is
// false.
bool GameServicePanel::Showing() {
  const std::shared_ptr<GameService> service = GameService::DefaultIfMade();
  const ViewRequest* view = service != nullptr ? service->openView() : nullptr;
  return view != nullptr &&
         (view->kind == ViewRequest::Kind::kLeaderboard || view->kind == ViewRequest::Kind::kAchievements);
}

// Takes the last telling part of a dotted identifier: "com.sample.high_scores.leaderboard" loses
// its last part, and "high_scores" becomes "High scores". When nothing but empty or generic parts
// is there, the identifier comes back unchanged.
std::string GameServicePanel::NameForIdentifier(const std::string& identifier) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The end position is a valid start, so a trailing dot yields an empty last part. Without a
  // further dot, `dot` becomes the size and start moves past it, which ends the loop.
  while (start <= identifier.size()) {
    const size_t dot = std::min(identifier.find('.', start), identifier.size());
    parts.push_back(identifier.substr(start, dot - start));
    start = dot + 1;
  }
  while (!parts.empty() &&
         (parts.back().empty() || parts.back() == "leaderboard" || parts.back() == "achievement")) {
    parts.pop_back();
  }
  if (parts.empty()) return identifier;
  std::string name = parts.back();
  for (char& c : name) {
    if (c == '_' || c == '-') c = ' ';
  }
  // The cast matters because the character functions are undefined for negative char values.
  if (!name.empty() && std::islower(static_cast<unsigned char>(name[0])))
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Follows the service first, so a caller sees the view open now even before the next paint.
const GameServicePanel::Content& GameServicePanel::content() {
  Follow();
  return content_;
}

// Brings the panel in line with the service's open view and starts its loads once per view. With
// no view open the last content stays as it is.
void GameServicePanel::Follow() {
  const std::shared_ptr<GameService> service = GameService::DefaultIfMade();
  const ViewRequest* view = service != nullptr ? service->openView() : nullptr;
  if (view == nullptr) return;
  // Both are compared because serials of two services can coincide.
  if (service.get() == service_ && view->serial == serial_) return;
  service_ = service.get();
  // service_ and serial_ must be set before the rebuild and the loads: Build calls Follow again,
  // which then finds nothing new, and Show drops an answer whose pair does not match, even one
  // that arrives at once.
  serial_ = view->serial;
  scroll_ = 0;
  content_ = Content{};
  content_.note = kLoading;
  Rebuild();
  if (view->kind == ViewRequest::Kind::kLeaderboard) {
    content_.title = view->category ? NameForIdentifier(*view->category) : kLeaderboardTitle;
    content_.subtitle = ScopeName(view->timeScope);
    LoadLeaderboard(service, serial_);
  } else if (view->kind == ViewRequest::Kind::kAchievements) {
    content_.title = kAchievementsTitle;
    LoadAchievements(service, serial_);
  }
}

// Every load ends here, with the service and serial it was started for. Accepted content replaces
// the whole old content and starts at the top of the list.
void GameServicePanel::Show(const GameService* service, uint64_t serial, Content content) {
  if (service != service_ || serial != serial_) return;  // another view is shown by now
  content_ = std::move(content);
  scroll_ = 0;
  Rebuild();
}

// Three loads in a row: boards, then scores, then player names. Needs an open view, which Follow
// has just found; category and scope are copied because the view may have closed by the time an
// answer comes.
void GameServicePanel::LoadLeaderboard(const std::shared_ptr<GameService>& service, uint64_t serial) {
  const ViewRequest* view = service->openView();
  const std::optional<std::string> category = view->category;
  const int scope = view->timeScope;
  const std::weak_ptr<bool> alive = alive_;
  // A weak pointer, so a pending load does not keep the service alive.
  const std::weak_ptr<GameService> weak = service;
  // The service's boards give the title (and the default board when the view names none), its
  // scores the rows, its players their names.
  service->LoadLeaderboards([this, alive, weak, serial, category, scope](
                                const host::ErrorPtr& error,
                                const std::vector<host::services::LeaderboardInfo>& boards) {
    const std::shared_ptr<GameService> service = weak.lock();
    // Must come before any use of `this`, which may be gone; the same test opens each later
    // callback.
    if (alive.expired() || service == nullptr) return;
    Content content;
    content.subtitle = ScopeName(scope);
    // The view's category wins, then the first board listed; with neither, the name is empty and
    // the query goes out with an empty category.
    const std::string board = category          ? *category
                              : !boards.empty() ? boards.front().identifier
                                                : std::string();
    content.title = board.empty() ? kLeaderboardTitle : NameForIdentifier(board);
    for (const auto& info : boards) {
      // The service's own title replaces the derived one when it has one.
      if (info.identifier == board && !info.title.empty()) content.title = info.title;
    }
    if (error) {
      content.note = kScoresFailed;
      return Show(service.get(), serial, std::move(content));
    }
    host::services::LeaderboardQuery query;
    query.category = board;
    query.timeScope = scope;
    query.rangeLength = kMostScores;
    service->LoadScores(query, [this, alive, weak, serial, content](
                                   const host::ErrorPtr& error,
                                   const host::services::LeaderboardResult& result) {
      const std::shared_ptr<GameService> service = weak.lock();
      if (alive.expired() || service == nullptr) return;
      if (error) {
        // The captured content is const inside the lambda, so the failure note goes on a copy that
        // keeps title and subtitle.
        Content failed = content;
        failed.note = kScoresFailed;
        return Show(service.get(), serial, std::move(failed));
      }
      std::vector<host::services::RankedScore> scores = result.scores;
      const bool localListed =
          result.localPlayerScore && std::any_of(scores.begin(), scores.end(), [&](const auto& s) {
            return s.playerID == result.localPlayerScore->playerID;
          });
      // The local player's score may lie outside the range asked for. It is then added as the last
      // row with its true rank, so ranks can jump there.
      if (result.localPlayerScore && !localListed) scores.push_back(*result.localPlayerScore);
      std::vector<std::string> ids;
      for (const auto& s : scores) ids.push_back(s.playerID);
      // Stays empty when nobody is signed in, and an empty id marks no row as local.
      const std::string local = service->localPlayer().authenticated ? service->localPlayer().playerID : "";
      service->LoadPlayers(
          ids, [this, alive, weak, serial, content, scores, local](
                   const host::ErrorPtr&, const std::vector<host::services::PlayerInfo>& players) {
            const std::shared_ptr<GameService> service = weak.lock();
            if (alive.expired() || service == nullptr) return;
            // The error of this load is ignored on purpose of the rows: a player without a loaded
            // name is shown by id, so the scores still appear.
            std::map<std::string, std::string> names;
            for (const auto& p : players) names[p.playerID] = p.alias;
            Content shown = content;
            for (const auto& s : scores) {
              const auto name = names.find(s.playerID);
              shown.rows.push_back({std::to_string(s.rank), name != names.end() ? name->second : s.playerID,
                                    s.formattedValue, !local.empty() && s.playerID == local});
            }
            if (shown.rows.empty()) shown.note = kNoScores;
            Show(service.get(), serial, std::move(shown));
          });
    });
  });
}

// Two loads in a row: descriptions, then progress. A failure of either shows the same note and no
// rows.
void GameServicePanel::LoadAchievements(const std::shared_ptr<GameService>& service, uint64_t serial) {
  const std::weak_ptr<bool> alive = alive_;
  const std::weak_ptr<GameService> weak = service;
  // Every achievement the service describes (a hidden one once it has progress), then those the
  // player made progress on that it does not describe.
  service->LoadAchievementDescriptions(
      [this, alive, weak, serial](const host::ErrorPtr& error,
                                  const std::vector<host::services::AchievementDescription>& descriptions) {
        const std::shared_ptr<GameService> service = weak.lock();
        if (alive.expired() || service == nullptr) return;
        Content content;
        content.title = kAchievementsTitle;
        if (error) {
          content.note = kAchievementsFailed;
          return Show(service.get(), serial, std::move(content));
        }
        service->LoadAchievements([this, alive, weak, serial, content, descriptions](
                                      const host::ErrorPtr& error,
                                      const std::vector<host::services::AchievementProgress>& progress) {
          const std::shared_ptr<GameService> service = weak.lock();
          if (alive.expired() || service == nullptr) return;
          Content shown = content;
          if (error) {
            shown.note = kAchievementsFailed;
            return Show(service.get(), serial, std::move(shown));
          }
          std::map<std::string, double> done;
          // Keeps the highest of repeated reports: 40 and 75 give 75. A new entry starts at 0, so
          // a negative percent counts as 0.
          for (const auto& p : progress) done[p.identifier] = std::max(done[p.identifier], p.percent);
          size_t earned = 0;
          auto add = [&](const std::string& identifier, const std::string& title, double percent) {
            shown.rows.push_back({"", AchievementName(identifier, title), Progress(percent), false});
            earned += Earned(percent) ? 1 : 0;
          };
          for (const auto& d : descriptions) {
            const auto p = done.find(d.identifier);
            const double percent = p != done.end() ? p->second : 0.0;
            if (!d.hidden || percent > 0) add(d.identifier, d.title, percent);
          }
          std::set<std::string> listed;
          // Hidden achievements skipped above are entered as well, so the loop below does not list
          // them after all.
          for (const auto& d : descriptions) listed.insert(d.identifier);
          for (const auto& p : progress) {
            // insert reports true only the first time, so repeated progress on an undescribed
            // achievement gives one row. The empty title makes AchievementName fall back to the
            // identifier when the source has none.
            if (listed.insert(p.identifier).second) add(p.identifier, "", done[p.identifier]);
          }
          if (shown.rows.empty()) {
            shown.note = kNoAchievements;
          } else {
            // The total counts the rows shown, so a hidden achievement without progress is not
            // given away by the number.
            shown.subtitle = std::to_string(earned) + " of " + std::to_string(shown.rows.size()) + " earned";
          }
          Show(service.get(), serial, std::move(shown));
        });
      });
}

// Makes the whole view tree anew from content_ and keeps rows_ and bar_, which WillPaint then
// moves without another build.
void GameServicePanel::Build(double width, double height) {
  Follow();
  const Layout l = LayoutFor(width, height);
  auto root = MakeVeiledPanel(width, height, l.panel, l.title, content_.title, kTitleSize);
  auto subtitle = MakeText(l.subtitle, content_.subtitle, kSubtitleSize, false, true);
  subtitle->setTextColor(Color::White(0.7));
  root->addSubview(subtitle);

  auto list = std::make_shared<host::ui::View>(l.list);
  list->setClipsToBounds(true);
  list->setBackgroundColor(Color::Black(0.2));
  const double w = l.list.width();
  // As tall as all rows together and shifted up by the scroll; the clipping list shows the part in
  // sight.
  rows_ = std::make_shared<host::ui::View>(Rect(0, -scroll_, w, content_.rows.size() * kRowHeight));
  // One rank is enough to give every row the rank column, so the names stay aligned. Achievement
  // rows carry no rank and get the wider name.
  ranked_ =
      std::any_of(content_.rows.begin(), content_.rows.end(), [](const Row& r) { return !r.rank.empty(); });
  // The new rows_ view is empty, so the old range must not make MakeRowsInSight think its lines
  // exist.
  madeFrom_ = madeTo_ = 0;  // none made yet
  MakeRowsInSight(l.list);
  list->addSubview(rows_);
  if (!content_.note.empty()) {
    auto note = MakeText(Rect(8, 0, w - 16, l.list.height()), content_.note, kRowSize, false, true);
    list->addSubview(note);
  }
  // Added after the rows so that it lies over them; its height is 0 until WillPaint sets it.
  bar_ = std::make_shared<host::ui::View>(Rect(w - 4, 0, 3, 0));
  bar_->setBackgroundColor(Color::White(0.5));
  list->addSubview(bar_);
  root->addSubview(list);

  auto done = MakeKey(l.done, kDone);
  root->addSubview(done);
  SetRoot(std::move(root), std::move(done));
}

// Makes line views only for rows that are at least partly in sight, so a long list costs no more
// than a short one. Scrolled by 2.5 rows in a list 8 rows high, it makes rows 2 up to, not
// including, 11.
void GameServicePanel::MakeRowsInSight(const Rect& list) {
  const size_t count = content_.rows.size();
  const auto index = [count](double rows) {
    // Clamped while still a double, since converting a negative value to size_t is undefined.
    return static_cast<size_t>(std::clamp(rows, 0.0, static_cast<double>(count)));
  };
  const size_t from = index(std::floor(scroll_ / kRowHeight));
  const size_t to = index(std::ceil((scroll_ + list.height()) / kRowHeight));
  // Small movements within the same rows only shift rows_, with no new views.
  if (from == madeFrom_ && to == madeTo_) return;
  // Works on a copy, because removing a view changes the parent's own list.
  const std::vector<std::shared_ptr<host::ui::View>> old = rows_->subviews();
  for (const auto& view : old) view->removeFromSuperview();
  const double w = list.width();
  const double nameX = ranked_ ? kRankWidth + 10 : 8;
  for (size_t i = from; i < to; ++i) {
    const Row& r = content_.rows[i];
    auto line = std::make_shared<host::ui::View>(Rect(0, i * kRowHeight, w, kRowHeight));
    // Striped by the row's index in the content, so a row keeps its shade while scrolling.
    line->setBackgroundColor(r.local ? kLocalRowColour : i % 2 == 1 ? Color::White(0.05) : Color::Clear());
    if (ranked_) {
      auto rank = MakeText(Rect(4, 0, kRankWidth, kRowHeight), r.rank, kRowSize, r.local);
      rank->setTextAlignment(host::ui::TextAlignment::Right);
      rank->setTextColor(Color::White(0.75));
      line->addSubview(rank);
    }
    // The name ends at w - 110 and the value starts at w - 102, a gap of 8. The value ends at w -
    // 6, clear of the bar at w - 4.
    line->addSubview(
        MakeText(Rect(nameX, 0, w - nameX - kValueWidth - 14, kRowHeight), r.name, kRowSize, r.local));
    auto value = MakeText(Rect(w - kValueWidth - 6, 0, kValueWidth, kRowHeight), r.value, kRowSize, r.local);
    value->setTextAlignment(host::ui::TextAlignment::Right);
    line->addSubview(value);
    rows_->addSubview(line);
  }
  madeFrom_ = from;
  madeTo_ = to;
}

// The furthest scroll, with the last row at the list's bottom edge; 0 when all rows fit.
double GameServicePanel::MostScroll() const {
  const double list = LayoutFor(ScreenWidth(), ScreenHeight()).list.height();
  return std::max(0.0, content_.rows.size() * kRowHeight - list);
}

void GameServicePanel::WillPaint() {
  const uint64_t serial = serial_;
  const GameService* service = service_;
  Follow();
  // Follow may have switched to another view; the tree is then built at once so this paint does
  // not show the old one.
  if (serial != serial_ || service != service_) Build(ScreenWidth(), ScreenHeight());
  // A changed screen size or shorter content can leave the old scroll beyond the end.
  scroll_ = std::clamp(scroll_, 0.0, MostScroll());
  const Rect list = LayoutFor(ScreenWidth(), ScreenHeight()).list;
  const double total = content_.rows.size() * kRowHeight;
  rows_->setFrame(Rect(0, -scroll_, list.width(), total));
  MakeRowsInSight(list);
  // The bar shows which part of the rows the list shows, when they do not all fit.
  const bool fits = total <= list.height() || list.height() <= 0;
  bar_->setHidden(fits);
  if (!fits) {
    // Position and length are in proportion to the content: a list 252 high over rows totalling
    // 1008, scrolled by 252, gives a bar at 63 that is 63 long. At the furthest scroll, 756, it
    // runs from 189 to 252, the bottom edge.
    bar_->setFrame(
        Rect(list.width() - 4, list.height() * scroll_ / total, 3, list.height() * list.height() / total));
  }
}

void GameServicePanel::FingerMoved(host::ui::Point began, host::ui::Point from, host::ui::Point to) {
  // A finger that went down on the list drags it.
  if (!LayoutFor(ScreenWidth(), ScreenHeight()).list.contains(began)) return;
  // The rows follow the finger: from y 200 to 190 adds 10 to the scroll. As the test above uses
  // where the touch began, a drag goes on when the finger leaves the list.
  scroll_ = std::clamp(scroll_ - (to.y - from.y), 0.0, MostScroll());
}

// Closes the view at the service rather than taking down the panel itself, and does nothing when
// no view is open. `how` only completes the log line.
void GameServicePanel::Close(const char* how) {
  const std::shared_ptr<GameService> service = GameService::DefaultIfMade();
  const ViewRequest* view = service != nullptr ? service->openView() : nullptr;
  if (view == nullptr) return;
  host::Log::Infof(kLogTag, "the %s view was closed by %s",
                   view->kind == ViewRequest::Kind::kLeaderboard ? "leaderboard" : "achievement", how);
  service->CloseView();
}

void GameServicePanel::KeyTapped() {
  Close("its Done key");
}

void GameServicePanel::BackKeyPressed() {
  Close("the back key");
}
