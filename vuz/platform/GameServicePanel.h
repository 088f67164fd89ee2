// GameServicePanel: the game service's leaderboard and achievement views as the player sees them,
// a system panel. While the game service (host/services) holds such a view open, the OpenGL view
// paints it over the game's frame (the game goes on under it): a leaderboard's ranked scores (the
// local player's entry lit, and added below the others when it ranks lower) or the player's
// achievements with how far each is and how many of them are earned, every one the service has,
// read from the service when the view opens, in a list that a finger drags (only the rows in
// sight are made into views, however long the list), and a Done key. Done, or the back key, closes the view
// through the service, which tells whoever waits for its end. Its words are the system's, not the game's
// texts, except the achievements' names: an achievement the game names (the title source app/
// installs) is listed by the game's own title, the one its banner shows. Stands on SystemPanel and
// host/services' GameService.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/Geometry.h"
#include "vuz/platform/SystemPanel.h"

namespace host::services {
class GameService;
}

namespace host::ui {
class View;
}

class GameServicePanel : public SystemPanel {
 public:
  static constexpr const char* kDone = "Done";
  static constexpr const char* kLoading = "Loading...";
  static constexpr const char* kNoScores = "No scores yet.";
  static constexpr const char* kNoAchievements = "No achievements yet.";
  static constexpr const char* kScoresFailed = "The scores could not be loaded.";
  static constexpr const char* kAchievementsFailed = "The achievements could not be loaded.";
  static constexpr const char* kAchievementsTitle = "Achievements";
  static constexpr const char* kEarned = "Earned";
  // The local player's row.
  static constexpr host::ui::Color kLocalRowColour{0.30, 0.40, 0.58, 1.0};
  // At most this many of a leaderboard's best scores are loaded.
  static constexpr int kMostScores = 50;

  // Where the panel's parts lie on a screen of width x height points; `list` holds the rows,
  // kRowHeight each.
  static constexpr double kRowHeight = 22;
  struct Layout {
    host::ui::Rect panel;
    host::ui::Rect title;
    host::ui::Rect subtitle;
    host::ui::Rect list;
    host::ui::Rect done;
  };
  static Layout LayoutFor(double width, double height);

  // What the view shows: a title and a line under it, and rows (a rank, a name and a value), or a
  // note in their place (while loading, when there are none, when a load failed).
  struct Row {
    std::string rank;
    std::string name;
    std::string value;
    bool local = false;
  };
  struct Content {
    std::string title;
    std::string subtitle;
    std::vector<Row> rows;
    std::string note;
  };

  GameServicePanel();
  ~GameServicePanel() override;

  // The game's title of an achievement by its service identifier, "" for one the game does not
  // name. The list names an achievement by it first, then by the service's title, then by a name
  // made from the identifier. Set by the composition root (null: the game names none).
  using TitleSource = std::function<std::string(const std::string& identifier)>;
  static void SetAchievementTitles(TitleSource source);
  // The name the list gives an achievement with that identifier and service title.
  static std::string AchievementName(const std::string& identifier, const std::string& serviceTitle);

  // True while the process-wide game service holds a leaderboard or achievement view open.
  static bool Showing();
  // A readable name for a service identifier that has no title ("com.x.blitz_score.leaderboard"
  // gives "Blitz score").
  static std::string NameForIdentifier(const std::string& identifier);

  // What the panel shows now; follows the open view (a new view starts loading its content).
  const Content& content();
  // How far the list is dragged up, in points.
  double scroll() const { return scroll_; }

 protected:
  bool Up() const override { return Showing(); }
  void Build(double width, double height) override;
  void WillPaint() override;
  host::ui::Rect KeyRect(double width, double height) const override { return LayoutFor(width, height).done; }
  void KeyTapped() override;
  void BackKeyPressed() override;
  void FingerMoved(host::ui::Point began, host::ui::Point from, host::ui::Point to) override;

 private:
  // Starts loading the open view's content when it is another view than the one shown.
  void Follow();
  void LoadLeaderboard(const std::shared_ptr<host::services::GameService>& service, uint64_t serial);
  void LoadAchievements(const std::shared_ptr<host::services::GameService>& service, uint64_t serial);
  // Content for the view `serial` of `service`, when that view is still the one shown.
  void Show(const host::services::GameService* service, uint64_t serial, Content content);
  void Close(const char* how);
  double MostScroll() const;
  // Makes the rows that lie in the list (of that size) at the present scroll, when others are made.
  void MakeRowsInSight(const host::ui::Rect& list);

  const host::services::GameService* service_ = nullptr;  // whose view is shown (identity only)
  uint64_t serial_ = 0;
  Content content_;
  double scroll_ = 0;
  std::shared_ptr<host::ui::View> rows_;  // the list's rows, moved by the scroll
  size_t madeFrom_ = 0, madeTo_ = 0;      // the rows in rows_: [madeFrom_, madeTo_)
  bool ranked_ = false;                   // the rows have ranks
  std::shared_ptr<host::ui::View> bar_;   // the scroll bar, when the rows do not all fit
  std::shared_ptr<bool> alive_;
};
