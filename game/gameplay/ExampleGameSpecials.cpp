// ExampleGame: zapping one card, taps, and the specials: the bomb, the paint bird, the freeze
// bird, the joker maker and the colour freeze, and a battery spent in survival.
#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Tutorial.h"
#include "vuz/legacy/Object2D.h"

// Takes cards off the board and runs what their kinds set off. _addClick hands a tapped card to
// disableCard, which marks it dead before acting, so a blast that returns to the same card stops
// at the alive check. Kind 7 goes on through destroyAround into disableCard again, kind 5 through
// colorAround into colorCard. startTapMatch freezes the slides for one colour; taps then score
// with a growing tapBonus until UpdatePowerUp ends the freeze, by time or when countOnscreen finds
// no target.
void ExampleGame::disableCard(int row, int card, int reason) {
  if (row < 0 || row >= NUM_OF_SLIDERS || card < 0 || card >= ROW_CARDS) return;
  TCard& c = board[row][card];
  if (!c.alive) return;
  c.alive = false;
  if (c.sprites[3] != nullptr) c.sprites[3]->ResetAnim();
  if (zapSprite != nullptr) zapSprite->ResetAnim();
  achievements->increase(5, 1);
  switch (c.kind) {
    case 0:
      achievements->increase(31, 1);
      break;
    case 3:
      achievements->increase(32, 1);
      break;
    case 2:
      achievements->increase(33, 1);
      break;
    case 1:
      achievements->increase(34, 1);
      break;
    default:
      break;
  }
  if (reason == 35) achievements->increase(35, 1);
  // Both the kind 6 bird and a colour freeze set frozen; a freezeColour below 0 leaves only the
  // bird's freeze to count.
  if (slides[row].frozen && freezeColour < 0) achievements->increase(36, 1);
  const float x = c.rect.GetCenterX();
  const float y = c.rect.GetCenterY();
  if (c.kind == 6) {
    effHandler->addEffect(new EffFeather(x, y, static_cast<int>(0xFFFFFFFF), 1.0f, EFF_FEATHER_BURST));
    tutorialTriggered(9);
  } else {
    effHandler->addEffect(new EffFeather(x, y, getColor(row, card), 1.0f, EFF_FEATHER));
  }
  // Relies on SND_BIRD0 to SND_BIRD3 being consecutive in the enum: kind 2 plays SND_BIRD2.
  if (c.kind >= 0 && c.kind <= 3) playSound(SND_BIRD0 + c.kind);
  if (c.kind == 9) playSound(SND_COLOUR_FREEZE);
  if (c.kind == 8) playSound(SND_JOKER_MAKER);
  if (c.kind == 4) {
    playSound(SND_JOKER);
    tutorialTriggered(3);
  }
  if (c.kind == 7) {
    tutorialTriggered(7);
    playSound(SND_BOMB);
    // The rows beside this one are entered at the card getCardAt gives for x, not at the same
    // index.
    destroyAround(row - 1, getCardAt(row - 1, x));
    destroyAround(row, card);
    destroyAround(row + 1, getCardAt(row + 1, x));
  } else if (c.kind == 5) {
    // This bird stays on the board and is repainted with its neighbours. Its subColour is copied
    // first because colorCard overwrites the whole card.
    c.alive = true;
    const int k = c.subColour;
    tutorialTriggered(8);
    colorAround(row - 1, getCardAt(row - 1, x), k);
    colorAround(row, card, k);
    colorAround(row + 1, getCardAt(row + 1, x), k);
    chainScored = false;
    auto* anim = new AnimEffect(screenWidth() / 2.0f, screenHeight() / 2.0f, 72, getColor(k));
    anim->followCard(row, card);
    effHandler->addEffect(anim);
    playSound(SND_PAINT);
  }
}

void ExampleGame::destroyAround(int row, int card) {
  if (row < 0 || row >= NUM_OF_SLIDERS) return;
  const int n = slides[row].cardCount;
  // The row is a ring: with 8 cards, card 0 has neighbours 7 and 1, card 7 has 6 and 0.
  const int cells[3] = {card, card == 0 ? n - 1 : card - 1, card == n - 1 ? 0 : card + 1};
  int sum = 0;
  for (int i : cells) {
    TCard& c = board[row][i];
    // The kind is read before disableCard, which may repaint a kind 5 card and so change it.
    if (c.kind < 4) achievements->setBit(19, c.kind);
    if (c.kind == freezeColour) achievements->increase(20, 1);
    disableCard(row, i, 35);
    sum += c.points;
  }
  const TCard& mid = board[row][card];
  popupPos = VUZ::Math::Vector2(mid.rect.GetCenterX(), mid.rect.GetCenterY());
  popupColour = getColor(row, card);
  addScore(sum);
}

void ExampleGame::colorAround(int row, int card, int colour) {
  if (row < 0 || row >= NUM_OF_SLIDERS) return;
  const int n = slides[row].cardCount;
  colorCard(row, card, colour);
  colorCard(row, card == 0 ? n - 1 : card - 1, colour);
  colorCard(row, card == n - 1 ? 0 : card + 1, colour);
  const TCard& mid = board[row][card];
  popupPos = VUZ::Math::Vector2(mid.rect.GetCenterX(), mid.rect.GetCenterY());
  popupColour = getColor(row, card);
}

// Copies the colour's template over the whole card, alive and points included; rect and width are
// carried over so that the card keeps its place. A colour outside 0 to 3 changes nothing.
void ExampleGame::colorCard(int row, int card, int colour) {
  if (colour < 0 || colour >= 4) return;
  TCard& c = board[row][card];
  const VUZ::Types::RRect rect = c.rect;
  const float width = c.width;
  c = m_cardProp[colour];
  c.rect = rect;
  c.width = width;
  setCardAnims(row, card);
  auto* anim = new AnimEffect(screenWidth() / 2.0f, screenHeight() / 2.0f, 78, getColor(colour));
  anim->followCard(row, card);
  effHandler->addEffect(anim);
}

// Turns the matching cards in view into copies of template 4 and returns their points. These are
// read after the swap: three cards and a template worth 20 give 60, whatever the cards were worth
// before.
int ExampleGame::clearBoard(int colour) {
  VUZ::Types::RRect screen;
  screen.Set(0.0f, 0.0f, static_cast<float>(screenWidth()), static_cast<float>(screenHeight()));
  int sum = 0;
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    for (int k = 0; k < slides[r].cardCount; ++k) {
      TCard& c = board[r][k];
      if (!c.alive || !(c.kind == colour || (c.kind == 8 && c.subColour == colour))) continue;
      if (!screen.Contains(c.rect.left, c.rect.top) && !screen.Contains(c.rect.right, c.rect.bottom))
        continue;
      const VUZ::Types::RRect rect = c.rect;
      const float width = c.width;
      c = m_cardProp[4];
      c.rect = rect;
      c.width = width;
      setCardAnims(r, k);
      sum += c.points;
      auto* particle = new EffParticle(screenWidth() / 2.0f, screenHeight() / 2.0f, 5, 1,
                                       static_cast<int>(0xFFFFFFFF), 3.0f);
      particle->followCard(r, k);
      effHandler->addEffect(particle);
    }
  }
  return sum;
}

// Counters 21 and 22 restart so that they cover this match alone. tapBonus is not touched here;
// UpdatePowerUp puts it back to 1.0 when a freeze ends.
void ExampleGame::startTapMatch(int colour) {
  for (TSlide& s : slides) {
    s.frozen = true;
    s.freezeLeft = static_cast<float>(m_cardProp[9].freezeSeconds);
  }
  freezeColour = colour;
  achievements->set(21, 0);
  achievements->set(22, 0);
}

// The scan does not stop at the first hit, so overlapping live cards each get the tap. Outside a
// colour freeze only kinds 5, 6 and 7 respond.
void ExampleGame::_addClick(int x, int y) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    for (int k = 0; k < slides[r].cardCount; ++k) {
      TCard& c = board[r][k];
      if (!c.rect.Contains(fx, fy) || !c.alive) continue;
      if (c.kind == 6) {
        // During a colour freeze the 8 seconds below would overwrite the time it has left.
        if (freezeColour >= 0) continue;
        for (TSlide& s : slides) {
          s.frozen = true;
          s.frost = 255.0f;
          s.freezeLeft = 8.0f;
        }
        playSound(SND_FREEZE);
        disableCard(r, k, 0);
      } else if (c.kind == 7) {
        achievements->set(20, 0);
        disableCard(r, k, 0);
      } else if (c.kind == 5) {
        disableCard(r, k, 0);
      } else if (freezeColour >= 0 && (c.kind == freezeColour || c.kind == 4 ||
                                       ((c.kind == 8 || c.kind == 9) && c.subColour == freezeColour))) {
        const bool joker = c.kind == 4;
        const int points = c.points;
        disableCard(r, k, 0);
        if (joker) achievements->increase(21, 1);
        achievements->increase(22, 1);
        if (!chainZappedThisFrame) playSound(SND_TAP_HIT);
        tutorialTriggered(2);
        popupPos = VUZ::Math::Vector2(fx, fy);
        popupColour = getColor(r, k);
        ++countTapTarget;
        // Starting from a bonus of 1.0, cards of 5 points score 5, 7 (7.5 cut off) and 10.
        addScore(static_cast<int>(tapBonus * points));
        tapBonus += 0.5f;
      }
    }
  }
}

// Ends a freeze in one of two ways. Running out of time clears freezeColour first, so the check
// after the loop is skipped and no combo is paid, even if the last target has just gone.
void ExampleGame::UpdatePowerUp(float step) {
  for (int r = 0; r < MAX_ROWS; ++r) {
    TSlide& s = slides[r];
    if (!s.frozen) continue;
    s.freezeLeft -= step;
    if (s.freezeLeft < 0.0f) {
      s.frozen = false;
      freezeColour = -1;
      tapBonus = 1.0f;
    }
  }
  if (freezeColour >= 0 && countOnscreen(freezeColour) == 0) {
    if (tapBonus > 1.0f) comboReward(225);
    freezeColour = -1;
    tapBonus = 1.0f;
    for (TSlide& s : slides) s.frozen = false;
  }
}

// Accepts the same kinds as _addClick does in a colour freeze. Both corners must lie in an area
// half a card wider on each side: with cardWidth 60, a card from x -20 to 40 counts, one from -40
// to 20 does not.
int ExampleGame::countOnscreen(int colour) const {
  VUZ::Types::RRect area;
  area.Set(-cardWidth / 2.0f, 0.0f, screenWidth() + cardWidth / 2.0f, static_cast<float>(screenHeight()));
  int n = 0;
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    for (int k = 0; k < slides[r].cardCount; ++k) {
      const TCard& c = board[r][k];
      if (!c.alive) continue;
      if (!(c.kind == colour || c.kind == 4 || ((c.kind == 8 || c.kind == 9) && c.subColour == colour)))
        continue;
      if (area.Contains(c.rect.left, c.rect.top) && area.Contains(c.rect.right, c.rect.bottom)) ++n;
    }
  }
  return n;
}

// Clearing batteryUsable makes further calls do nothing until it is set again. Energy is set to
// 10, not raised by 10.
void ExampleGame::triggerSurviveBattery() {
  if (batteries <= 0 || !batteryUsable) return;
  --batteries;
  batteryUsable = false;
  gamePhase = PHASE_REFILL;
  energy = 10.0f;
  stopSound(SND_COUNTDOWN);
  countdownSoundOn = false;
  effHandler->addEffect(
      new MsgBlow(screenWidth() / 2.0f, screenHeight() / 2.0f, 239, 2.0f, static_cast<int>(0xFF66FF66)));
  playSound(SND_BATTERY);
}
