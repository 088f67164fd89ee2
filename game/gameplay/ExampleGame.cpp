// ExampleGame: the object, its tables and the dealing of birds. The round's flow, input, chains,
// specials and scoring are in the ExampleGame*.cpp files beside this one.
#include "game/gameplay/ExampleGame.h"

#include <cmath>
#include <cstdlib>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/EggObj.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/Tutorial.h"
#include "game/multiplayer/Network.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/math/Rand.h"

using VUZ::Math::Rand;

// --- Tunables and tables ----------------------------------------------------------------------------

int ExampleGame::NUM_OF_SLIDERS = 3;
int ExampleGame::NUM_OF_CARDS = 4;
// Special kinds are numbered from 4, so loops over them run to NUM_OF_POWERUP + 3, here 9. Kinds
// below NUM_OF_CARDS are the bird colours.
int ExampleGame::NUM_OF_POWERUP = 6;
int ExampleGame::GAME_MODE = 3;
int ExampleGame::LAST_GAME_MODE = -1;
int ExampleGame::CURRENT_SLIDE = 0;
int ExampleGame::CURRENT_CARD = 0;
int ExampleGame::CURRENT_POWER = 0;
ExampleGame::TCard ExampleGame::m_cardProp[ExampleGame::PROTOTYPES];
ExampleGame* ExampleGame::m_pInstance = nullptr;

// Card sizes by row count less 3: three rows use 108 by 64, four 98 by 58 and five 84 by 48.
float cardsW[3] = {108.0f, 98.0f, 84.0f};
float cardsH[3] = {64.0f, 58.0f, 48.0f};
int speeds[5] = {3, 4, 6, 5, 2};
float blitzThold[3] = {15.0f, 35.0f, 66.0f};
float timeAfterBattery = -3.0f;
int prevId = -1;
float lowFactor = 1.0f;
int POLLW = 560;
bool blitzLow = false;
int countTapTarget = 0;
bool surviveLow = false;
bool surviveSndLow = false;
int prevXtouch = -1;
int comboCount = 0;
int comboOverMax = 0;
bool comboRewarded = false;
VUZ::Types::RRect pauseRect;
VUZ::Types::RRect batteryRect;
VUZ::Types::RRect zenStopRect;
VUZ::Types::RRect leftSoftKey;
VUZ::Types::RRect rightSoftKey;

int ccolors[12] = {
    static_cast<int>(0xFFFF481B), static_cast<int>(0xFF69FF00), static_cast<int>(0xFFFFD801),
    static_cast<int>(0xFF2C8EFF), static_cast<int>(0xFFFFFFFF), static_cast<int>(0xFFFF9A1C),
    static_cast<int>(0xFFFF9A1C), static_cast<int>(0xFFFF9A1C), static_cast<int>(0xFFFF9A1C),
    static_cast<int>(0xFFFF9A1C), static_cast<int>(0xFFFF9A1C), static_cast<int>(0xFFFF9A1C),
};

SurviveLevel surviveLevel[8] = {
    {0.1f, 2.8f, 1.4f, 5000, 3, 3, 0.0f},  {0.1f, 3.2f, 1.6f, 10000, 3, 3, 1.0f},
    {0.1f, 4.0f, 2.0f, 15000, 4, 4, 0.0f}, {0.1f, 4.5f, 2.25f, 20000, 4, 4, 1.0f},
    {0.1f, 5.0f, 2.5f, 25000, 5, 4, 0.0f}, {0.1f, 5.5f, 2.75f, 30000, 5, 4, 1.0f},
    {0.1f, 6.0f, 3.0f, 35000, 5, 4, 2.0f}, {0.1f, 8.0f, 4.0f, 9999999, 5, 4, 2.0f},
};

// Indexed by survival level, then by kind less 4; a 0 makes tileOk refuse that kind. Level 1, for
// example, opens kind 9 and level 2 adds kind 4.
int survivePowerMatrix[8][6] = {
    {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}, {1, 1, 0, 0, 1, 1},
    {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1},
};

namespace {

// The prototype a dealt kind and sub-colour copy.
int PrototypeOf(int kind, int subColour) {
  // Prototypes 10 to 12 are kind 8 and 13 to 15 are kind 9, each with sub-colours 1 to 3;
  // sub-colour 0 stays at the kind's own index. Kind 9 with sub-colour 2 gives 14. buildPrototypes
  // does the reverse, and the two must agree.
  if (kind == 8 && subColour > 0) return 9 + subColour;
  if (kind == 9 && subColour > 0) return 12 + subColour;
  return kind;
}

int NowMs() {
  return static_cast<int>(VUZ::GUI::Desktop::GetTimeMillisec());
}

}  // namespace

// --- Object -------------------------------------------------------------------------------------

ExampleGame* ExampleGame::Instance() {
  if (m_pInstance == nullptr) m_pInstance = new ExampleGame();
  return m_pInstance;
}

void ExampleGame::Release() {
  delete m_pInstance;
  m_pInstance = nullptr;
}

ExampleGame::ExampleGame() {
  // Set before anything else, so that code reached from this constructor finds this object through
  // Instance instead of building a second one.
  m_pInstance = this;
  for (int& id : sounds) id = -1;
  effHandler = new EffHandler();
  const float w = static_cast<float>(screenWidth());
  const float h = static_cast<float>(screenHeight());
  pauseRect.Set(w - 40.0f, 0.0f, w, 40.0f);
  batteryRect.Set(0.0f, h - 50.0f, 80.0f, h);
  zenStopRect.Set(0.0f, h - 37.0f, 80.0f, h);
  leftSoftKey.Set(0.0f, h - 50.0f, 90.0f, h);
  rightSoftKey.Set(w - 90.0f, h - 50.0f, w, h);
  for (int i = 0; i < TOUCH_SLOTS; ++i) {
    touchPaths[i].SetLength(PATH_POINTS);
    lightPaths[i].SetLength(PATH_POINTS);
  }
  // Must exist before resetGame below, which calls resetSession on it without a null check.
  achievements = new Achievements();
  iCloudOn = Rms::GetiCloudSetting();
  Rms::LoadUpdate();
  achievements->Load();
  for (int i = 0; i < 5; ++i) {
    bestRecords[i] = BestRecord();
    if (i == MODE_BLITZ || i == MODE_RACE) {
      // In these two modes a shorter time wins, so the record starts at a huge time that a real
      // finish will beat.
      bestRecords[i].lowerTimeIsBetter = true;
      bestRecords[i].bestTime = 999999.0f;
    }
    versusRecords[i].bestScore = 0;
    prevBestRecords[i] = bestRecords[i];
  }
  resetGame();
  buildPrototypes();
  for (int r = 0; r < MAX_ROWS; ++r) {
    slides[r].speed = speeds[r] * 0.3f;
    slides[r].scroll = -10000.0f;
    slides[r].rowLength = -10000.0f;
  }
}

ExampleGame::~ExampleGame() {
  // The message has to go out before Release takes the network down on the next line.
  if (isMultiplayer) sendNetMsg(7, 2);
  VUZ::NetworkEnet::Network::Release();
  // The prototypes are static and outlive this object. Their players are deleted and also nulled,
  // because buildPrototypes of a later game keeps whatever pointers it finds here.
  for (TCard& proto : m_cardProp) {
    for (VUZ::Legacy::Object2D*& sprite : proto.sprites) {
      delete sprite;
      sprite = nullptr;
    }
  }
  delete effHandler;
  effHandler = nullptr;
  // The achievements are saved while the object still exists; the delete has to stay after it.
  if (achievements != nullptr) achievements->Save(true);
  delete achievements;
  achievements = nullptr;
  delete egg;
  egg = nullptr;
  for (VUZ::Legacy::Object2D** player :
       {&zapSprite, &pipSprite, &frostSprite, &sparkSprite, &energyBarSprite, &energyTipSprite, &rushSprite,
        &moreGamesSprite, &boostSprite, &barOverlay, &battleOverlay}) {
    delete *player;
    *player = nullptr;
  }
  delete tutorial;
  tutorial = nullptr;
  delete poleText;
  poleText = nullptr;
  delete poleTextNext;
  poleTextNext = nullptr;
  if (m_pInstance == this) m_pInstance = nullptr;
}

void ExampleGame::buildPrototypes() {
  GameApp* app = GameApp::Instance();
  for (int i = 0; i < PROTOTYPES; ++i) {
    TCard& c = m_cardProp[i];
    VUZ::Legacy::Object2D* sprites[8];
    // Assigning a fresh TCard clears the sprite pointers too, so they are set aside and put back.
    // Without this a rebuild would lose the loaded players and leak them.
    for (int s = 0; s < 8; ++s) sprites[s] = c.sprites[s];
    c = TCard();
    for (int s = 0; s < 8; ++s) c.sprites[s] = sprites[s];
    c.dieDelay = 0.3f;
    c.alive = true;
    c.width = 84.0f;
    if (i < 4) {
      c.kind = i;
      c.points = 5;
      c.weight = 5.0f;
      // generateCardIds checks enabled for kinds from 4 up, so false here does not keep the birds
      // out of the sequence.
      c.enabled = false;
      c.freezeSeconds = 0;
    } else {
      c.points = 10;
      c.weight = 0.25f;
      c.enabled = true;
      c.freezeSeconds = 7;
      if (i < 10) {
        c.kind = i;
        c.subColour = 0;
      } else {
        // Splits the index into kind and sub-colour: 14 gives 8 + 4 / 3 = 9 and 4 % 3 + 1 = 2.
        c.kind = 8 + (i - 10) / 3;
        c.subColour = (i - 10) % 3 + 1;
      }
    }
  }
  // A weight of 0 gives kind 5 no places in the sequence under other skins.
  if (app == nullptr || app->GetSkin() != 1) m_cardProp[5].weight = 0.0f;
}

int ExampleGame::screenWidth() const {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  // Without a desktop the layout falls back to 480 by 320.
  return desktop != nullptr ? desktop->GetScreenWidth() : 480;
}

int ExampleGame::screenHeight() const {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr ? desktop->GetScreenHeight() : 320;
}

bool ExampleGame::isTutorialFreezeTutorial() const {
  return isTutorial() && tutorial != nullptr && tutorial->holdBoard;
}
bool ExampleGame::isTutorialInAddInfo() const {
  return isTutorial() && tutorial != nullptr && tutorial->infoShown;
}
void ExampleGame::tutorialTriggered(int k) {
  if (isTutorial() && tutorial != nullptr) tutorial->triggered(k);
}
bool ExampleGame::isTutorialEggState() const {
  // Steps 11 and 12 carry the same numbers that EggObj passes to tutorialTriggered on opening the
  // egg and on tapping the chick. EggObj::Update reads these two states to decide whether the egg
  // may move.
  return isTutorial() && tutorial != nullptr && !tutorial->finished && tutorial->step == 11;
}
bool ExampleGame::isTutorialOffspringState() const {
  return isTutorial() && tutorial != nullptr && !tutorial->finished && tutorial->step == 12;
}
bool ExampleGame::isTutorialNotFreezeState() const {
  return isTutorial() && tutorial != nullptr && !tutorial->finished && tutorial->step != 10;
}

int ExampleGame::fixIndex(int i) const {
  // Wraps in both directions, since % keeps the sign: with 6 cards, -1 becomes 5 and 7 becomes 1.
  // rowCards() must not be 0.
  const int n = rowCards();
  int r = i % n;
  if (r < 0) r += n;
  return r;
}

// --- Sounds and texts -----------------------------------------------------------------------------

void ExampleGame::playSound(int role, bool loop) {
  // The constructor fills sounds with -1, so a role whose sound has not been loaded stays silent.
  if (role < 0 || role >= SND_ROLE_COUNT || sounds[role] < 0) return;
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (desktop != nullptr && desktop->GetSoundManager() != nullptr)
    desktop->GetSoundManager()->playSound(sounds[role], loop);
}

void ExampleGame::stopSound(int role) {
  if (role < 0 || role >= SND_ROLE_COUNT || sounds[role] < 0) return;
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (desktop != nullptr && desktop->GetSoundManager() != nullptr)
    desktop->GetSoundManager()->stopSound(sounds[role]);
}

VUZ::Types::String ExampleGame::text(int id) const {
  // Without the text packs (or a text of that number) the number itself stands for the text.
  VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
  if (texts == nullptr) return VUZ::Types::String(id);
  VUZ::Types::String t = texts->GetVUZString(id);
  if (t.Length() == 0) return VUZ::Types::String(id);
  return t;
}

// --- Generation -----------------------------------------------------------------------------------

void ExampleGame::setCardsRealProb() {
  // Turns weights into shares of one. With three colours at 5 and five specials at 0.25 (kind 5 at
  // 0) the sum is 16.25, so a colour gets about 0.308 and a special about 0.015.
  float sum = 0.0f;
  for (int i = 0; i < NUM_OF_CARDS; ++i) sum += m_cardProp[i].weight;
  for (int i = 4; i <= NUM_OF_POWERUP + 3; ++i) sum += m_cardProp[i].weight;
  // With nothing to share out, the earlier shares stay and a division by zero is avoided.
  if (sum <= 0.0f) return;
  for (int i = 0; i < NUM_OF_CARDS; ++i) m_cardProp[i].realProb = m_cardProp[i].weight / sum;
  for (int i = 4; i <= NUM_OF_POWERUP + 3; ++i) m_cardProp[i].realProb = m_cardProp[i].weight / sum;
}

void ExampleGame::generateCardIds(bool recompute) {
  Rand::GENERIC.Seed(NowMs());
  if (recompute) setCardsRealProb();
  int pos = 0;
  auto fill = [&](int kind) {
    // Each kind gets its share in thousandths, rounded down: 0.3077 gives 307 places and 0.0154
    // gives 15. Places left over by rounding or by a disabled special are filled with kind 0
    // below.
    const int places = static_cast<int>(m_cardProp[kind].realProb * 1000.0f);
    for (int i = 0; i < places && pos < CARD_IDS; ++i) cardIds[pos++] = kind;
  };
  for (int c = 0; c < NUM_OF_CARDS; ++c) fill(c);
  for (int k = 4; k <= NUM_OF_POWERUP + 3; ++k) {
    if (m_cardProp[k].enabled) fill(k);
  }
  while (pos < CARD_IDS) cardIds[pos++] = 0;
  kindsInSequence = 0;
  // One bit per kind present in the sequence, which lets genNextCard count the possible kinds
  // without scanning the whole table. Kinds must stay below 32.
  for (int id : cardIds) kindsInSequence |= 1u << id;
  shuffle();
}

void ExampleGame::shuffle() {
  const int now = NowMs();
  Rand::GENERIC.Seed(now);
  // The time is narrowed to int and may be negative, hence abs. A remainder of 3 draws 0 to 3, so
  // passes is 2 to 5 and the loop below makes 3 to 6 rounds.
  const int passes = Rand::GENERIC.getRand(std::abs(now % 4) + 1) + 2;
  for (int round = 0; round < passes + 1; ++round) {
    for (int i = 0; i < CARD_IDS; ++i) {
      const int j = Rand::GENERIC.getRand(CARD_IDS);
      const int t = cardIds[i];
      cardIds[i] = cardIds[j];
      cardIds[j] = t;
    }
  }
}

bool ExampleGame::tileOk(int kind, int row, int index) const {
  if (kind == 5) return false;
  if (kind == 6 && isMultiplayer) return false;
  if (!isTutorial() && kind >= 4) {
    // Outside the tutorial no special is dealt in the first second of a round.
    if (elapsed < 1.0f) return false;
    if (GAME_MODE == MODE_SURVIVAL) {
      // Clamped to the eight rows of survivePowerMatrix, so a level past the end uses the last
      // row.
      const int level = survivalLevel < 0 ? 0 : (survivalLevel > 7 ? 7 : survivalLevel);
      if (kind - 4 < 6 && survivePowerMatrix[level][kind - 4] == 0) return false;
    }
  }
  if (kind >= 4) {
    const int limit = isTutorial() ? 10 : 5;
    int specials = 0;
    for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
      for (int c = 0; c < slides[r].cardCount && c < ROW_CARDS; ++c) {
        // The cell being dealt is skipped, as its old card is about to be replaced and must not
        // count against the new one.
        if (r == row && c == index) continue;
        const int k = board[r][c].kind;
        if (k == kind) return false;
        // Counts the other specials only. Outside the tutorial the fifth one found refuses the
        // card, so the board holds five at most with the new one.
        if (k >= 4 && ++specials >= limit) return false;
        // Kinds 6 and 7 may not share a row, in either combination.
        if ((kind == 6 || kind == 7) && r == row && (k == 6 || k == 7)) return false;
      }
    }
  }
  // Only the left neighbour is compared; fixIndex wraps, so the first cell is checked against the
  // last one of the row.
  return board[row][fixIndex(index - 1)].kind != kind;
}

int ExampleGame::birdColoursInPlay() {
  return NUM_OF_CARDS < 1 ? 1 : (NUM_OF_CARDS > BIRD_COLOURS ? BIRD_COLOURS : NUM_OF_CARDS);
}

void ExampleGame::setBoardSize(int rows, int colours) {
  NUM_OF_SLIDERS = rows < MIN_ROWS ? MIN_ROWS : (rows > MAX_ROWS ? MAX_ROWS : rows);
  NUM_OF_CARDS = colours < MIN_COLOURS ? MIN_COLOURS : (colours > MAX_COLOURS ? MAX_COLOURS : colours);
}

void ExampleGame::genNextCard(int row, int index) {
  auto next = [this]() {
    // The second modulo brings a negative position back into the table.
    const int k = cardIds[((cardIdPos % CARD_IDS) + CARD_IDS) % CARD_IDS];
    ++cardIdPos;
    return k;
  };
  // How many kinds of the sequence the guard lets into this cell: with fewer than two the rule
  // that skips the last rejected kind could loop for ever.
  int allowedKinds = 0;
  for (int k = 0; k < 10; ++k) {
    if ((kindsInSequence & (1u << k)) && tileOk(k, row, index)) ++allowedKinds;
  }
  int kind = next();
  // prevId lives across calls and holds the last kind passed over. A draw equal to it is passed
  // over as well, so the very first draw is replaced whenever two or more kinds are allowed.
  if (prevId < 0) prevId = kind;
  if (allowedKinds >= 2) {
    while (!tileOk(kind, row, index) || kind == prevId) {
      prevId = kind;
      kind = next();
    }
  } else {
    // The first kind of the sequence from here that the guard allows (0 when none is).
    int first = 0;
    for (int i = 0; i < CARD_IDS; ++i) {
      // next() has already moved past the drawn entry, so the scan steps back one to include it,
      // then goes once round the table.
      const int k = cardIds[(cardIdPos - 1 + i) % CARD_IDS];
      if (k >= 0 && k < 10 && tileOk(k, row, index)) {
        first = k;
        break;
      }
    }
    kind = first;
  }
  TCard& card = board[row][index];
  // The new card takes the place of the one it replaces, not its prototype's rectangle: the frame
  // that deals it may paint it before the rows are laid out again.
  const VUZ::Types::RRect place = card.rect;
  // This copies the prototype's sprite pointers, not the players: cards of one prototype share
  // their players and own none of them.
  card = m_cardProp[kind];
  if (kind == 8 || kind == 9) {
    const int sub = Rand::GENERIC.getRand(birdColoursInPlay());
    // A coloured special takes its own prototype, and with it that prototype's players. Sub-colour
    // 0 keeps the base one copied above.
    if (sub > 0) card = m_cardProp[PrototypeOf(kind, sub)];
    card.subColour = sub;
  } else if (kind == 5) {
    card.subColour = Rand::GENERIC.getRand(birdColoursInPlay());
  }
  card.rect.Set(place.left, place.top, place.left + card.width, place.bottom);
  card.phase = Rand::GENERIC.getRand(0, 100) / 100.0f;
  setCardAnims(row, index);
}

int ExampleGame::getCardBg(TCard c) {
  if (c.kind >= 0 && c.kind <= 3) return 66;
  switch (c.kind) {
    case 4:
      return 69;
    case 5:
      return 66;
    case 6:
      return 67;
    case 7:
      return 68;
    case 8:
    case 9:
      return 66;
    default:
      return 0;
  }
}

int ExampleGame::getCardFace(TCard c) {
  if (c.kind >= 0 && c.kind <= 3) return c.kind;
  switch (c.kind) {
    case 4:
      return 12;
    case 5:
      return c.subColour + 74;
    case 6:
      return 14;
    case 7:
      return 13;
    case 8:
      // The sub-colours of kinds 8 and 9 have separate runs of faces: sub-colour 2 shows 10 for
      // kind 8 and 6 for kind 9.
      return c.subColour + 8;
    case 9:
      return c.subColour + 4;
    default:
      return 0;
  }
}

int ExampleGame::getTapFace(TCard c) {
  return c.kind >= 0 && c.kind <= 3 ? c.kind + 19 : 59;
}

int ExampleGame::getCardDisp(TCard c) {
  if (c.kind >= 0 && c.kind <= 3) return c.kind + 34;
  switch (c.kind) {
    case 4:
      return 39;
    case 5:
      return 79;
    case 6:
      return 40;
    case 7:
      return 38;
    case 8:
    case 9:
      // These specials disappear with the animation of the bird of their sub-colour: sub-colour 2
      // gives 36, the same as kind 2.
      return c.subColour + 34;
    default:
      return 0;
  }
}

int ExampleGame::getGlowBg(TCard c) {
  return c.kind == 4 ? 69 : 71;
}

int ExampleGame::getGlowFace(TCard c) {
  if (c.kind >= 0 && c.kind <= 3) return c.kind + 15;
  switch (c.kind) {
    case 4:
      return 23;
    case 5:
      return 73;
    case 6:
      return 24;
    case 7:
      return 25;
    case 8:
      return c.subColour + 8;
    case 9:
      return c.subColour + 47;
    default:
      return 0;
  }
}

int ExampleGame::getGlow(TCard c) {
  return c.kind == 6 || c.kind == 7 ? 70 : 64;
}

void ExampleGame::setCardAnims(int row, int index) {
  TCard& card = board[row][index];
  // Background, face, glow background, glow face, disappearance and glow, in that order; the
  // frost; the tap face keeps what the loading screen gave it. The players are the prototype's,
  // so this sets them for every card of that prototype.
  const int anims[6][2] = {{0, getCardBg(card)},   {1, getCardFace(card)}, {4, getGlowBg(card)},
                           {5, getGlowFace(card)}, {3, getCardDisp(card)}, {6, getGlow(card)}};
  for (const auto& [slot, anim] : anims) {
    if (card.sprites[slot] != nullptr) card.sprites[slot]->SetAnim(anim);
  }
  if (card.sprites[7] != nullptr) card.sprites[7]->SetAnim(65);
}

void ExampleGame::regenerateBonusPiece() {
  const int colours = birdColoursInPlay();
  int colour = Rand::GENERIC.getRand(colours);
  // Draws again until the colour changes. With one colour in play no other exists, so the loop is
  // skipped, and the cap on tries bounds it otherwise.
  for (int tries = 0; colour == bonusColour && colours > 1 && tries < 1000; ++tries) {
    colour = Rand::GENERIC.getRand(colours);
  }
  bonusColour = colour;
  bonusTime = 0.0f;
}

// --- Layout -----------------------------------------------------------------------------------

float ExampleGame::layoutTop(float height) const {
  // Centres the rows in the height less 60 pixels, in whole pixels. With a height of 320, three
  // rows and 70 for gap plus card, (260 - 210) / 2 = 25 puts the top at 57.
  return 32.0f +
         static_cast<float>(static_cast<int>((screenHeight() - 60 - (rowGap + height) * NUM_OF_SLIDERS) / 2));
}

void ExampleGame::applyCardSize(float width, float height) {
  cardWidth = width;
  cardHeight = height;
  for (TCard& proto : m_cardProp) {
    proto.width = cardWidth;
    for (VUZ::Legacy::Object2D* sprite : proto.sprites) {
      // Scaling is relative to the three-row card of 108 by 64, so 84 by 48 gives about 0.78 and
      // 0.75. Cards on the board share these players and change size with them, but their own
      // width fields are not touched here.
      if (sprite != nullptr) sprite->SetScaling(cardWidth / 108.0f, cardHeight / 64.0f);
    }
  }
}

void ExampleGame::GenerateNewRow() {
  const int rows = NUM_OF_SLIDERS;
  const int k = rows - 3;
  // NUM_OF_SLIDERS must already include the new row. Only a fourth or fifth row is handled: the
  // cards start at the size of the previous row count and get the new size as their target.
  if (k < 1 || k > 2) return;
  applyCardSize(cardsW[k - 1], cardsH[k - 1]);
  cardWidthTarget = cardsW[k];
  cardHeightTarget = cardsH[k];
  boardTopTarget = layoutTop(cardHeightTarget);
  setCardsRealProb();
  generateCardIds(true);
  TSlide& s = slides[rows - 1];
  s.speed = speeds[rows - 1] * 16.66f;
  s.scroll = 0.0f;
  s.spare = 0.0f;
  s.height = cardHeight;
  s.frozen = false;
  s.frost = 0.0f;
  s.freezeLeft = 0.0f;
  // Set before dealing, because both the loop below and the scan in tileOk run up to it.
  s.cardCount = rowCards();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < ROW_CARDS; ++c) board[r][c].width = cardWidth;
  }
  for (int c = 0; c < s.cardCount; ++c) genNextCard(rows - 1, c);
  // The new row's cells held no card in this round: it is laid out at once, as the frame that
  // adds it paints it.
  placeRow(rows - 1);
  GameApp* app = GameApp::Instance();
  // On a low-end device the music is left as it is and the new row makes no sound.
  if (app == nullptr || !app->lowEndDevice) {
    VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
    if (desktop != nullptr && desktop->GetSoundManager() != nullptr) {
      VUZ::Managers::SoundManager* sm = desktop->GetSoundManager();
      // The loop of the previous row count is done with: 4 rows release the easy loop, 5 the
      // medium one.
      void*& previous = musicPlayers[rows == 5 ? 1 : 0];
      if (previous != nullptr) sm->stopMusicDealloc(previous, true);
      sm->stopMusic();
    }
    playSound(SND_NEW_ROW);
    musicChangePending = true;
  }
}

// --- Round reset ----------------------------------------------------------------------------------

void ExampleGame::applySkinColours(int skin) {
  // Skins other than 0 and 1 leave the sky colours as they were.
  if (skin == 1) {
    skyColours[0].SetARGB(static_cast<int>(0xFFDC89FF));
    skyColours[1].SetARGB(static_cast<int>(0xFFFFCEDA));
    skyColours[2].SetARGB(static_cast<int>(0xFFFFFFFF));
    skyColours[3].SetARGB(static_cast<int>(0xFFFFFFFF));
  } else if (skin == 0) {
    skyColours[0].SetARGB(static_cast<int>(0xFF3CABED));
    skyColours[1].SetARGB(static_cast<int>(0xFF92EDFD));
    skyColours[2].SetARGB(static_cast<int>(0xFF95D8FF));
    skyColours[3].SetARGB(static_cast<int>(0xFFD5FDFF));
  }
}

void ExampleGame::resetGame() {
  score = 0;
  endMessages = 0;
  opponentLeft = false;
  ownEndSent = false;
  peerEndReceived = false;
  if (isMultiplayer) {
    opponentScore = 0;
    opponentSecond = 0;
    lastSendTime = VUZ::NetworkEnet::GetTimeMs2();
    lastReadTime = lastSendTime;
    // Sent after score is cleared above, so the message carries 0.
    sendNetMsg(5, score);
  } else {
    opponentScore = -1;
    opponentSecond = -1;
  }
  elapsed = 0.0f;
  raceFinishTime = 0.0f;
  energy = 100.0f;
  prevSForce = energy;  // the bar starts full, not rising from where the last round left it
  freezeColour = -1;
  chainBonus = -1;
  chainJokerColour = -1;
  chainFreezeColour = -1;
  tapBonus = 1.0f;
  multiplier = 1;
  survivalLevel = 0;
  blitzStep = 0;
  jokerRush = 0.0f;
  sinceLastChain = 0.0f;
  topMultiplierTime = 0.0f;
  achievements->resetSession();
  starProgress = 0;
  resetReward();
  batteryUsable = false;
  eggCountdown = 15.0f;
  // An egg still in flight from the last round must not go on into this one.
  delete egg;
  egg = nullptr;
  // These modes start from three rows and three colours whatever was set before. This has to come
  // before the slide loop below, which runs over NUM_OF_SLIDERS.
  if (GAME_MODE == MODE_SURVIVAL || GAME_MODE == MODE_BLITZ) {
    NUM_OF_SLIDERS = 3;
    NUM_OF_CARDS = 3;
  }
  hudTopOffset = 0.0f;
  hudBottomOffset = 0.0f;
  GameApp* app = GameApp::Instance();
  applySkinColours(app != nullptr ? app->GetSkin() : 0);
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    slides[r].frozen = false;
    // The table value times 16.66: row 0 with 3 gives 49.98. Rows beyond the current count get
    // theirs in GenerateNewRow.
    slides[r].speed = speeds[r] * 16.66f;
  }
  // A new board starts a new trace: only the trace of this round may become the race ghost.
  raceTrace.clear();
  // The trace keeps the mode and player count it was started under, so later changes to GAME_MODE
  // or isMultiplayer do not alter what it says about itself.
  traceMode = GAME_MODE;
  traceTwoPlayer = isMultiplayer;
}
