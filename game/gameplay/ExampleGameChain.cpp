// ExampleGame: chains. Every drag point is appended to its finger's path and the chain of that
// finger is rebuilt from the whole path; when the finger lifts the chain is pruned and, holding
// three birds or more, zapped and scored. Also the board's geometry queries, the matching
// relation and the connected-region search of the hint glow and the survival drain.
#include <cmath>
#include <initializer_list>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/EggObj.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Tutorial.h"

namespace {
using CardPosition = ExampleGame::CardPosition;
}

// --- Geometry ---------------------------------------------------------------------------------------

bool ExampleGame::onSlide(int row, float y) const {
  // Each row takes a band of cardHeight plus rowGap. With a pitch of 50 and boardTop 100, y = 170
  // gives d = 70, between 50 and 100, so only row 1 accepts it. Both bounds are strict: a y
  // exactly on the line between two rows belongs to neither, and getSlideAt then returns -1.
  const float pitch = cardHeight + static_cast<float>(rowGap);
  if (y < boardTop || y > boardTop + NUM_OF_SLIDERS * pitch) return false;
  const float d = y - boardTop;
  return row * pitch < d && d < (row + 1) * pitch;
}

int ExampleGame::getSlideAt(float y) const {
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    if (onSlide(r, y)) return r;
  }
  return -1;
}

// Tests x at the mid-height of the row's first card, so only the horizontal position decides. An x
// that no card covers gives card 0; -1 is kept for a row outside the board.
int ExampleGame::getCardAt(int row, float x) const {
  if (row < 0 || row >= NUM_OF_SLIDERS) return -1;
  const float y = board[row][0].rect.top + board[row][0].rect.GetHeight() / 2.0f;
  for (int c = 0; c < slides[row].cardCount; ++c) {
    if (board[row][c].rect.Contains(x, y)) return c;
  }
  return 0;
}

// Measures between card centres. slack widens the horizontal reach only: a third of a card while
// the chain is drawn, none when resolveChain prunes it.
bool ExampleGame::adiacent(const CardPosition& a, const CardPosition& b, int slack) const {
  const VUZ::Types::RRect& ra = board[a.row][a.card].rect;
  const VUZ::Types::RRect& rb = board[b.row][b.card].rect;
  return std::fabs(ra.GetCenterX() - rb.GetCenterX()) < cardWidth + 1.0f + slack &&
         std::fabs(ra.GetCenterY() - rb.GetCenterY()) < cardHeight + rowGap + 1.0f;
}

// --- Matching ---------------------------------------------------------------------------------------

bool ExampleGame::isMatching(const CardPosition& a, const CardPosition& b) {
  return isMatching(a.row, a.card, b.row, b.card);
}

// More than a test: it also records bonus, joker and freeze colours in the chain fields, even when
// the answer is false, so resolveChain clears them before its own pass. Kinds 8 and 9 are compared
// by their subColour, and kind 4 goes with whatever is not inert. For example, kind 8 with
// subColour 2 against kind 2 sets chainJokerColour to 2 and matches.
bool ExampleGame::isMatching(int rowA, int cardA, int rowB, int cardB) {
  const TCard& a = board[rowA][cardA];
  const TCard& b = board[rowB][cardB];
  if (!a.alive || !b.alive) return false;
  auto inert = [](int k) { return k == 5 || k == 6 || k == 7; };
  if (inert(a.kind) || inert(b.kind)) return false;
  int ka = a.kind;
  int kb = b.kind;
  if (ka == bonusColour || kb == bonusColour) chainBonus = bonusColour;
  if (ka == 8) {
    ka = a.subColour;
    chainJokerColour = ka;
  }
  if (kb == 8) {
    kb = b.subColour;
    chainJokerColour = kb;
  }
  if (ka == 9) {
    ka = a.subColour;
    chainFreezeColour = ka;
  }
  if (kb == 9) {
    kb = b.subColour;
    chainFreezeColour = kb;
  }
  return ka == kb || ka == 4 || kb == 4;
}

int ExampleGame::getColor(int kind) const {
  if (kind < 0 || kind >= 12) return ccolors[4];
  return ccolors[kind];
}

int ExampleGame::getColor(int row, int card) const {
  const TCard& c = board[row][card];
  if (c.kind >= 0 && c.kind <= 3) return ccolors[c.kind];
  if ((c.kind == 5 || c.kind == 8 || c.kind == 9) && c.subColour >= 0 && c.subColour < 12)
    return ccolors[c.subColour];
  return ccolors[4];
}

int ExampleGame::matchPresent(const CardPosition& p) const {
  for (int i = 0; i < chain.Length(); ++i) {
    if (chain[i].row == p.row && chain[i].card == p.card) return i;
  }
  return -1;
}

// True means "do not add": the card is either listed already or clashes with a listed one. This
// keeps the region matching pair by pair, so a kind 4 card cannot join a group of colour 1 to a
// group of colour 2.
bool ExampleGame::listedMatch(const CardPosition& p) {
  for (int i = 0; i < region.Length(); ++i) {
    if (region[i].row == p.row && region[i].card == p.card) return true;
    if (!isMatching(region[i], p)) return true;
  }
  return false;
}

// Flood fill by recursion into region, which is not emptied here, so results add to what it
// already holds. Cards off the screen's sides end the search.
void ExampleGame::connectedRegion(int row, int card) {
  const TCard& c = board[row][card];
  if (!(c.rect.left > -c.width) || !(c.rect.left < static_cast<float>(screenWidth()))) return;
  const CardPosition self{row, card, 0};
  if (listedMatch(self)) return;
  // Added before the neighbours are visited: they look back at this card, and only its entry in
  // region stops the recursion.
  region.Add(self);
  auto visit = [&](int r, int k) {
    if (isMatching(row, card, r, k)) connectedRegion(r, k);
  };
  visit(row, fixIndex(card - 1));
  visit(row, fixIndex(card + 1));
  for (int r : {row - 1, row + 1}) {
    if (r < 0 || r >= NUM_OF_SLIDERS) continue;
    // Rows slide independently, so this card can straddle two cards of the next row: the one under
    // its left edge and the one after it.
    const int k = getCardAt(r, c.rect.left);
    visit(r, k);
    visit(r, fixIndex(k + 1));
  }
}

int ExampleGame::matchedJokers() const {
  int n = 0;
  for (int i = 0; i < chain.Length(); ++i) {
    if (board[chain[i].row][chain[i].card].kind == 4) ++n;
  }
  return n;
}

// --- Building the chain -----------------------------------------------------------------------------

void ExampleGame::checkCardMatchesFromDragSeq(int slot, bool) {
  // chain lists the cards in the order they joined. chainPrev holds the same cards, but a
  // revisited one moves to its end, so its last entry is the card the finger touched latest.
  // chainClosedAt stays 0 while the chain may still grow.
  chain.clear();
  chainPrev.clear();
  chainClosedAt[slot] = 0.0f;
  bool restarted = false;
  const int n = touchSlot[slot].count;
  const int slack = static_cast<int>(cardWidth / 3.0f);
  float along = 0.0f;
  for (int i = 0; i + 1 < n; ++i) {
    const VUZ::Math::Vector2 a = touchPaths[slot][i];
    const VUZ::Math::Vector2 b = touchPaths[slot][i + 1];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Two equal points give a zero direction instead of a division by zero; the loop below still
    // takes its one sample at k = 0.
    const float ux = length > 0.0f ? dx / length : 0.0f;
    const float uy = length > 0.0f ? dy / length : 0.0f;
    for (int k = 0; 5.0f * k <= length; ++k) {
      const float sx = a.x + 5.0f * k * ux;
      const float sy = a.y + 5.0f * k * uy;
      const int row = getSlideAt(sy);
      if (row < 0) continue;
      const CardPosition p{row, getCardAt(row, sx), 1};
      const int m = matchPresent(p);
      if (m >= 0) {
        // Going back over a listed card makes it the point to continue from, so the chain can
        // branch there.
        if (m != chain.Length() - 1) {
          for (int q = 0; q < chainPrev.Length(); ++q) {
            if (chainPrev[q].row == p.row && chainPrev[q].card == p.card) {
              chainPrev.RemoveNo(q);
              break;
            }
          }
          chainPrev.Add(p);
        }
        break;
      }
      // The first card is tested as well as the last because a kind 4 card at the end would accept
      // a new colour: after 1, 4 a 2 matches the 4 but fails against the 1.
      if (chain.IsEmpty() || (isMatching(p, chain.Last()) && isMatching(p, chain[0]))) {
        // A matching card out of reach, or met after the chain closed, is passed over without
        // closing anything.
        if (chainClosedAt[slot] == 0.0f && (chain.IsEmpty() || adiacent(p, chainPrev.Last(), slack))) {
          chain.Add(p);
          chainPrev.Add(p);
        }
        continue;
      }
      const VUZ::Types::RRect& r = board[p.row][p.card].rect;
      const float cx = r.GetCenterX() - sx;
      const float cy = r.GetCenterY() - sy;
      // A card that does not match counts only when the finger comes near its centre, so grazing a
      // corner does no harm. At a height of 60 the radius is 27.
      if (std::sqrt(cx * cx + cy * cy) <= 0.9f * r.GetHeight() / 2.0f) {
        // A lone first card is replaced by the new one, without penalty the first time; a second
        // replacement also closes the chain.
        if (chain.Length() == 1) {
          chain.clear();
          chainPrev.clear();
          chain.Add(p);
          chainPrev.Add(p);
          if (restarted) chainClosedAt[slot] = along + 5.0f * k + 5.0f;
          restarted = true;
        } else {
          // The extra 5 keeps the value above 0 even at the very start of the path, since 0 stands
          // for an open chain.
          chainClosedAt[slot] = along + 5.0f * k + 5.0f;
        }
      }
      break;
    }
    along += length;
  }
}

// --- A drag point ------------------------------------------------------------------------------------

void ExampleGame::_addDrag(int x, int y, bool end, int slot) {
  if (slot < 0 || slot >= TOUCH_SLOTS) return;
  TouchSlot& ts = touchSlot[slot];
  // The wire sound starts with the second point, so a lone tap stays silent; wireSoundOn keeps a
  // second finger from starting it again.
  if (ts.count == 1 && !wireSoundOn) {
    playSound(SND_WIRE, true);
    wireSoundOn = true;
  }
  const int row = getSlideAt(static_cast<float>(y));
  if (ts.count >= 1 && row >= 0 && !isFrosted(row)) {
    // With no earlier x to measure from, the path's first point serves: starting at 100 and now at
    // 130, a frozen row scrolls by 30.
    if (prevXtouch < 0) prevXtouch = static_cast<int>(touchPaths[slot][0].x);
    for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
      if (!slides[r].frozen || !onSlide(r, static_cast<float>(y)) || freezeColour >= 0) continue;
      tutorialTriggered(10);
      // The tutorial lets rows be slid only at its freeze step.
      if (!zenStopDialog && !isTutorialNotFreezeState())
        slides[r].scroll += static_cast<float>(x - prevXtouch);
    }
    prevXtouch = x;
  }
  if (end) prevXtouch = -1;
  // A full path drops further points, but the row sliding above and the release below still work.
  if (ts.count < PATH_POINTS) {
    touchPaths[slot][ts.count] = VUZ::Math::Vector2(static_cast<float>(x), static_cast<float>(y));
    lightPaths[slot][ts.count] = touchPaths[slot][ts.count];
    ++ts.count;
  }
  checkCardMatchesFromDragSeq(slot, false);
  if (end) {
    if (ts.count >= 1) resolveChain(slot);
    ts.released = true;
  }
}

// --- Resolving a chain -------------------------------------------------------------------------------

void ExampleGame::resolveChain(int slot) {
  checkCardMatchesFromDragSeq(slot, true);
  // Rebuilding the chain ran isMatching on cards that may not have joined it, so the colours it
  // left are wiped; the pair loop below sets them afresh.
  chainBonus = chainJokerColour = chainFreezeColour = -1;
  for (int j = 0; j < chain.Length(); ++j) {
    for (int k = 0; k < chain.Length(); ++k) {
      if (k == j || !(chain[j].keep & 0xFF) || !(chain[k].keep & 0xFF)) continue;
      if (adiacent(chain[j], chain[k], 0) && !isMatching(chain[j], chain[k])) {
        chain[j].keep = 0;
        break;
      }
    }
  }
  // Runs from the back so that a removal does not shift the indices still to be visited.
  for (int j = chain.Length() - 1; j >= 0; --j) {
    if (!(chain[j].keep & 0xFF)) chain.RemoveNo(j);
  }
  const int n = chain.Length();
  if (n <= 2) {
    const bool eggHit = egg != nullptr && egg->tapped;
    // Too short to score. The multiplier is lost only after a real drag of more than three points,
    // outside a freeze and with no egg tapped, so plain taps cost nothing.
    if (touchSlot[slot].count > 3 && !isFrozen() && !eggHit) {
      multiplier = 1;
      topMultiplierTime = 0.0f;
      resetReward();
    }
    return;
  }
  if (n == 7 && multiplier == 4 && chainBonus >= 0) achievements->obtain(10);
  if (n == 8) achievements->obtain(11);
  if (n == 9) achievements->obtain(12);
  if (chainBonus >= 0) {
    achievements->increase(13, 1);
  } else {
    achievements->set(13, 0);
  }
  if (n > NUM_OF_SLIDERS) {
    comboOverMax = n;
    comboReward(219 + comboCount);
  } else {
    resetReward();
  }
  if (n == 5 && isFrozen() && freezeColour < 0) achievements->obtain(24);
  int value = 0;
  float cx = 0.0f;
  float cy = 0.0f;
  for (int i = 0; i < n; ++i) {
    const TCard& card = board[chain[i].row][chain[i].card];
    cx += card.rect.GetCenterX();
    cy += card.rect.GetCenterY();
    value += card.points;
    disableCard(chain[i].row, chain[i].card, 0);
  }
  chainZappedThisFrame = true;
  if (chainBonus >= 0) {
    // Uses the star progress as it stood before progressStarCount runs below: a progress of 1
    // triples the value.
    value *= starProgress + 2;
    if (progressStarCount(n)) regenerateBonusPiece();
    tutorialTriggered(13);
  }
  if (chainJokerColour >= 0) {
    // Added after the bonus factor, so the cleared cards miss it, but they still get the joker
    // doubling and the length factor below.
    value += clearBoard(chainJokerColour);
    tutorialTriggered(4);
  }
  if (chainFreezeColour >= 0) {
    startTapMatch(chainFreezeColour);
    tutorialTriggered(1);
  }
  const int jokers = matchedJokers();
  if (jokers > 2) tutorialTriggered(5);
  if (jokers > 2 && (!isTutorial() || (tutorial != nullptr && tutorial->isInState(6)))) {
    value *= 2;
    comboReward(224);
    jokerRush = 2.0f * jokers + 2.0f;
    if (jokers > 4) achievements->obtain(18);
    if (jokers > 6) achievements->obtain(41);
  }
  tutorialTriggered(0);
  popupPos = VUZ::Math::Vector2(cx / n, cy / n);
  popupColour = getColor(chain[0].row, chain[0].card);
  chainScored = true;
  // Length pays beyond the third card: five cards worth 130 together score 3 * 130 = 390.
  addScore((n - 2) * value);
  progressMultiplier();
}
