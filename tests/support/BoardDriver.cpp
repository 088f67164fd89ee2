#include "tests/support/BoardDriver.h"

#include <cmath>

#include "game/gameplay/ExampleGame.h"
#include "game/shell/ExampleApp.h"
#include "vuz/gui/InputAction.h"

namespace testsupport {

namespace {

using IA = VUZ::Managers::InputActions;

// The colour a card matches as (-1: matches nothing, 4: a joker matches everything).
int MatchColour(const ExampleGame::TCard& c) {
  if (!c.alive) return -1;
  if (c.kind == 5 || c.kind == 6 || c.kind == 7) return -1;
  if (c.kind == 8 || c.kind == 9) return c.subColour;
  return c.kind;
}

bool Compatible(int a, int b) {
  return a >= 0 && b >= 0 && (a == b || a == 4 || b == 4);
}

}  // namespace

void BoardDriver::Input(int action, int x, int y) {
  host_.app()->doPerformInput(static_cast<IA::InputAction>(action), &touch_, x, y, 1, -1.0f, nullptr);
  lastX_ = x;
  lastY_ = y;
}

void BoardDriver::Tap(int x, int y) {
  Input(IA::IA_PRESSED, x, y);
  Input(IA::IA_RELEASED, x, y);
}

bool BoardDriver::BoardSettled() const {
  const ExampleGame* g = host_.game();
  if (g->gamePhase != ExampleGame::PHASE_PLAY && g->gamePhase != ExampleGame::PHASE_REFILL) return false;
  // Zapped birds still on the board shift indices when they go: plan on a board without them.
  for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
    for (int c = 0; c < g->slides[r].cardCount; ++c) {
      if (!g->board[r][c].alive) return false;
    }
  }
  for (const auto& slot : g->touchSlot) {
    if (slot.count > 0) return false;
  }
  return true;
}

std::vector<BoardDriver::Cell> BoardDriver::PlanChain(int maxLength) const {
  const ExampleGame* g = host_.game();
  const float W = static_cast<float>(g->screenWidth());
  std::vector<Cell> cells;
  for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
    for (int c = 0; c < g->slides[r].cardCount; ++c) {
      const auto& card = g->board[r][c];
      // Wholly on screen, with a margin for the scrolling of the frames the drag takes.
      if (card.rect.left < 12.0f || card.rect.right > W - 12.0f || MatchColour(card) < 0) continue;
      cells.push_back({r, c});
    }
  }
  auto neighbours = [&](const Cell& a, const Cell& b) {
    const auto& ra = g->board[a.row][a.card].rect;
    const auto& rb = g->board[b.row][b.card].rect;
    const float dx = std::fabs(ra.GetCenterX() - rb.GetCenterX());
    const int dr = std::abs(a.row - b.row);
    if (dr == 0) return dx < g->cardWidth + 1.0f;
    return dr == 1 && dx < g->cardWidth * 0.6f;
  };
  std::vector<Cell> best;
  std::vector<Cell> path;
  int budget = 20000;
  std::function<void(int)> extend = [&](int colour) {
    if (--budget < 0) return;
    if (path.size() > best.size()) best = path;
    if (static_cast<int>(path.size()) >= maxLength) return;
    for (const Cell& n : cells) {
      bool used = false;
      for (const Cell& p : path) used = used || (p.row == n.row && p.card == n.card);
      if (used || !neighbours(path.back(), n)) continue;
      const int nc = MatchColour(g->board[n.row][n.card]);
      // Every bird must match the first and the last bird (a joker first leaves the colour open).
      if (!Compatible(nc, MatchColour(g->board[path.back().row][path.back().card])) ||
          !Compatible(nc, colour))
        continue;
      // A new bird must not neighbour an earlier one of another colour (the pruning drops those).
      bool clash = false;
      for (const Cell& p : path) {
        const auto& rp = g->board[p.row][p.card].rect;
        const auto& rn = g->board[n.row][n.card].rect;
        const bool near = std::fabs(rp.GetCenterX() - rn.GetCenterX()) < g->cardWidth + 1.0f &&
                          std::fabs(rp.GetCenterY() - rn.GetCenterY()) < g->cardHeight + g->rowGap + 1.0f;
        if (near && !Compatible(nc, MatchColour(g->board[p.row][p.card]))) clash = true;
      }
      if (clash) continue;
      path.push_back(n);
      extend(colour == 4 ? nc : colour);
      path.pop_back();
    }
  };
  for (const Cell& start : cells) {
    path.assign(1, start);
    extend(MatchColour(g->board[start.row][start.card]));
    if (static_cast<int>(best.size()) >= maxLength) break;
  }
  if (best.size() < 3) best.clear();
  return best;
}

bool BoardDriver::PlanGesture() {
  ExampleGame* g = host_.game();
  const float W = static_cast<float>(g->screenWidth());
  // A special to tap, or a target of the running colour freeze.
  if (tapSpecials) {
    for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
      for (int c = 0; c < g->slides[r].cardCount; ++c) {
        const auto& card = g->board[r][c];
        if (!card.alive || card.rect.left < 4.0f || card.rect.right > W - 4.0f) continue;
        const bool special = card.kind == 5 || card.kind == 6 || card.kind == 7;
        const bool target = g->freezeColour >= 0 &&
                            (card.kind == g->freezeColour || card.kind == 4 ||
                             ((card.kind == 8 || card.kind == 9) && card.subColour == g->freezeColour));
        if (card.kind == 6 && g->freezeColour >= 0) continue;
        if (!special && !target) continue;
        tapPending_ = true;
        tapX_ = static_cast<int>(card.rect.GetCenterX());
        tapY_ = static_cast<int>(card.rect.GetCenterY());
        ++tapsPlanned;
        return true;
      }
    }
  }
  if (!playChains) return false;
  plan_ = PlanChain(maxChain);
  if (plan_.empty()) return false;
  next_ = 0;
  pressed_ = false;
  ++chainsPlanned;
  return true;
}

void BoardDriver::Deliver() {
  ExampleGame* g = host_.game();
  if (tapPending_) {
    Tap(tapX_, tapY_);
    tapPending_ = false;
    return;
  }
  if (plan_.empty()) return;
  auto centre = [&](const Cell& cell) {
    const auto& r = g->board[cell.row][cell.card].rect;
    return std::pair<int, int>(static_cast<int>(r.GetCenterX()), static_cast<int>(r.GetCenterY()));
  };
  // Two events a frame: the press, then a move onto each next bird, then the release on the
  // last one; every point at the bird's centre of this frame.
  for (int events = 0; events < 2 && !plan_.empty(); ++events) {
    if (!pressed_) {
      const auto [x, y] = centre(plan_[0]);
      Input(IA::IA_PRESSED, x, y);
      // The press itself is no drag point: the first move, just beside it, starts the path.
      Input(IA::IA_MOVED, x + 2, y);
      pressed_ = true;
      next_ = 1;
      continue;
    }
    if (next_ < plan_.size()) {
      const auto [x, y] = centre(plan_[next_]);
      Input(IA::IA_MOVED, x, y);
      ++next_;
      continue;
    }
    const auto [x, y] = centre(plan_.back());
    if (x != lastX_ || y != lastY_) Input(IA::IA_MOVED, x, y);
    Input(IA::IA_RELEASED, x, y);
    plan_.clear();
  }
}

void BoardDriver::Prepare() {
  if (!tapPending_ && plan_.empty() && BoardSettled()) PlanGesture();
  Deliver();
}

void BoardDriver::Step() {
  Prepare();
  frames_.Frame();
}

bool BoardDriver::PlayUntil(const std::function<bool()>& done, int limit) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    Step();
  }
  return done();
}

}  // namespace testsupport
