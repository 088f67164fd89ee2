/*
 * One step number and one countdown drive the lesson: triggered marks the step done and sets
 * transitionTime, Update counts it down, and progressState moves on when it runs out, opening a
 * panel for the steps PanelOf lists. Meanwhile Update plants the birds the step needs, and
 * UpdateMatch or UpdateTap writes the chosen cells to gestureCells, from which addGesture builds
 * the path that Paint moves the hand along. An open panel stops both clocks until OnInput or
 * OnBackKey closes it. init leaves step at -1 and generateCardIds starts the lesson at 0, so they
 * run in that order.
 */
#include "game/gameplay/Tutorial.h"

#include <algorithm>
#include <cmath>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/EggObj.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/math/NaturalCubicSpline.h"
#include "vuz/math/Rand.h"
#include "vuz/math/Utils.h"

using VUZ::Math::Rand;
using VUZ::Math::Vector2;

// Above 0, the finished step is waiting to give way to the next. From 0 down it is minus the
// seconds since the countdown ran out, panel time left out: Paint blinks the hint by it, and
// addGesture waits for -1.
float transitionTime = 0.0f;

namespace {

constexpr int kWhite = static_cast<int>(0xFFFFFFFF);

// May be null, so the entry points test it once; helpers such as cellCentre rely on their callers
// having done so.
ExampleGame* Game() {
  return ExampleGame::Existing();
}

// The panel of each step that opens one: title, body, infoSprite animation.
bool PanelOf(int step, int& title, int& body, int& anim) {
  // Steps not listed leave the three outputs untouched, so the previous panel's text ids stay in
  // the fields.
  switch (step) {
    case 1:
      title = 409, body = 411, anim = 4;
      return true;
    case 3:
      title = 408, body = 412, anim = 12;
      return true;
    case 4:
      title = 407, body = 413, anim = 8;
      return true;
    case 7:
      title = 406, body = 414, anim = 13;
      return true;
    case 9:
      title = 405, body = 416, anim = 14;
      return true;
    default:
      return false;
  }
}

bool HoldsKind(const ExampleGame::TCard& c, int kind) {
  return c.alive && c.kind == kind;
}

// Null without an app, so each drawing call tests the result.
VUZ::Legacy::Font* Font(bool large) {
  GameApp* app = GameApp::Instance();
  if (app == nullptr) return nullptr;
  return large ? app->largeFont : app->smallFont;
}

// The actions during which a key's light follows the finger. Action 1 is left out: that is the one
// on which OnInput lets a key act.
bool IsTouch(int action) {
  return action == 2 || action == 3 || action == 9;
}

// The panel opens or closes: what stands on screen changes, and the fingers that are down are
// retired.
void RetireTouches() {
  if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) desktop->RetireTouches();
}

}  // namespace

TutorialObj::TutorialObj() {
  // init deletes infoSprite before making a new one, which works here because the field starts as
  // null.
  init();
  ExampleGame* game = Game();
  if (game != nullptr && game->hudBank != nullptr) {
    hand = new VUZ::Legacy::Object2D(game->hudBank, game->hudBank->GetImage(), 0);
    hand->SetAnim(4);
  }
  // The hand and the path are made only here, so a later init keeps them.
  gesturePath = new VUZ::Math::NaturalCubicSpline();
  buttonPressed = 0;
}

TutorialObj::~TutorialObj() {
  // The sprites and the path belong to this object; the banks the sprites draw from stay with the
  // game.
  delete hand;
  delete infoSprite;
  delete gesturePath;
}

// Puts the lesson back before its first step. It can be called again on a living object, as the
// old panel sprite is deleted first.
void TutorialObj::init() {
  ExampleGame* game = Game();
  delete infoSprite;
  infoSprite = nullptr;
  if (game != nullptr && game->cardBank != nullptr)
    infoSprite = new VUZ::Legacy::Object2D(game->cardBank, game->cardBank->GetImage(), 0);
  step = -1;
  gestureTime = 0.0f;
  gestureDelay = 1.5f;
  transitionTime = 0.0f;
  stepDone = finished = gestureShown = holdBoard = infoShown = false;
  // Cleared so that leaving by the last step's corner key starts the menu music again.
  GameApp::menuMusicPlaying = false;
}

// Starts the lesson at step 0, even without a game, and limits the birds that are dealt to kinds 0
// to 3.
void TutorialObj::generateCardIds(bool regenerate) {
  ExampleGame* game = Game();
  step = 0;
  if (game == nullptr) return;
  // These weights are in the table all boards share, so they outlast the tutorial until something
  // sets them again. They must be set before the game draws its card ids below.
  for (ExampleGame::TCard& proto : ExampleGame::m_cardProp)
    proto.weight = proto.kind < 4 ? 1.0f / ExampleGame::NUM_OF_CARDS : 0.0f;
  game->generateCardIds(false);
  game->shuffle();
  if (regenerate) regenBoard();
}

// Gives every row the tutorial's card count and refills its cells from left to right; the row's
// fields are set first, then the cards.
void TutorialObj::regenBoard() {
  ExampleGame* game = Game();
  if (game == nullptr) return;
  for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
    ExampleGame::TSlide& s = game->slides[r];
    s.cardCount = ExampleGame::TUTORIAL_ROW_CARDS;
    s.scroll = -1.0f;
    s.spare = -1.0f;
    s.height = game->cardHeight;
    for (int i = 0; i < ExampleGame::TUTORIAL_ROW_CARDS; ++i) game->genNextCard(r, i);
  }
}

void TutorialObj::setHand(int anim, bool restart) {
  if (hand == nullptr) return;
  hand->SetAnim(anim);
  if (restart) hand->ResetAnim();
}

// Moves to the next step and does its one-time setup; what a step needs on every frame is in
// Update.
void TutorialObj::progressState() {
  ExampleGame* game = Game();
  if (step >= 16) {
    finished = true;
    return;
  }
  stepDone = false;
  step += 1;
  // Step 8 has no content, so 7 leads straight to 9.
  if (step == 8) step += 1;
  // The next step starts with the board free; if a panel opens, Update holds it again from the
  // next frame.
  holdBoard = false;
  if (game == nullptr) return;
  int anim = 0;
  // Writes the panel's text ids straight into the fields Paint reads.
  if (PanelOf(step, titleTextId, bodyTextId, anim)) {
    game->stopSound(SND_WIRE);
    infoShown = true;
    // The panel stands over the board: a finger held on the board never closes it.
    RetireTouches();
    if (infoSprite != nullptr) infoSprite->SetAnim(anim);
    game->resetInput();
  }
  switch (step) {
    case 6:
      game->resetInput();
      // The rush is set on entry, and triggered reads what is left of it to time the change to
      // step 7.
      game->jokerRush = 10.0f;
      setHand(2, false);
      break;
    case 10:
      setHand(6, false);
      break;
    case 11:
    case 12:
      setHand(5, false);
      break;
    case 14:
      // Paint chooses between the blinking battery and the filling bar by these two, so both start
      // afresh with the step.
      batteryUsed = false;
      batteryTime = 0.0f;
      setHand(5, false);
      break;
    case 15:
      game->resetInput();
      if (game->achievements != nullptr) game->achievements->obtain(39, true);
      break;
    default:
      break;
  }
}

// A report for another step, or a second one for this step, does not advance the lesson, but it
// still clears the hint below and frees the board.
void TutorialObj::triggered(int k) {
  ExampleGame* game = Game();
  if (step == k && !stepDone) {
    if (game != nullptr) {
      game->effHandler->addEffect(new MsgEffect(game->screenWidth() / 2.0f, game->screenHeight() / 2.0f,
                                                game->text(404), 2.0f, kWhite, 120.0f));
    }
    stepDone = true;
    // Steps 1, 9 and 11 go on almost at once, as the next step carries straight on from their
    // result; 0.01 is used up by the next frame of ordinary length.
    if (k == 1 || k == 9 || k == 11)
      transitionTime = 0.01f;
    else if (k == 6)
      transitionTime = (game != nullptr ? game->jokerRush : 0.0f) + 1.0f;
    else
      transitionTime = 3.0f;
  }
  // The old hand path points at birds the player may just have used, so it is dropped and a new
  // search waits one second.
  gestureTime = 0.0f;
  gestureShown = false;
  gestureCount = 0;
  holdBoard = false;
  gestureDelay = 1.0f;
  gesturePath->ClearAllPoints();
}

// --- Frame --------------------------------------------------------------------------------------

void TutorialObj::Update(float dt) {
  ExampleGame* game = Game();
  if (game == nullptr) return;
  // Returning here stops gestureTime and transitionTime while the panel is open, so the step's own
  // time starts once the panel is closed.
  if (infoShown) {
    holdBoard = true;
    if (infoSprite != nullptr) infoSprite->Update(dt);
    game->effHandler->updateEffects(dt);
    return;
  }
  gestureTime += dt;
  // A hint lasts 1.5 seconds. On the last step the clock is left to grow, because OnInput needs it
  // above 0.25 before the corner key may leave; wrapping it would refuse the key again and again.
  if (gestureTime > 1.5f && step != LAST_STEP) {
    gestureTime = 0.0f;
    gestureShown = false;
  }
  if (transitionTime > 0.0f) {
    transitionTime -= dt;
    // The new step's branch below already runs in this same frame, even when a panel has just
    // opened.
    if (transitionTime <= 0.0f) progressState();
  } else {
    transitionTime -= dt;
  }
  switch (step) {
    case 0:
      // A chain is searched for only while no hint shows, so the one on display is not replaced.
      // UpdateTap is called on every frame instead, as it also keeps a shown hint on its bird.
      if (!gestureShown) UpdateMatch(dt, -1);
      break;
    case 1:
      injectCard(9, 1);
      if (!gestureShown) UpdateMatch(dt, 9);
      break;
    case 2:
      injectCard(9, 1);
      if (game->freezeColour >= 0) {
        UpdateTap(dt, game->freezeColour);
      } else if (transitionTime < 0.0f) {
        // The freeze bird is gone before the step was done, so step 1 is played again: 2 goes to
        // 0, and progressState makes it 1. Its panel was read already, so it is shut at once.
        step -= 2;
        progressState();
        infoShown = false;
      }
      break;
    case 3:
      injectCard(4, 1);
      if (!gestureShown) UpdateMatch(dt, 4);
      break;
    case 4:
      injectCard(8, 1);
      if (!gestureShown) UpdateMatch(dt, 8);
      break;
    case 5:
      if (!gestureShown) UpdateMatch(dt, 4);
      // Calls for four birds of kind 4, one more than the three the hint needs in its chain.
      injectCard(4, 4);
      injectCard(8, 1);
      break;
    case 7:
      injectCard(7, 1);
      UpdateTap(dt, 7);
      break;
    case 9:
      injectCard(6, 1);
      UpdateTap(dt, 6);
      break;
    case 10:
      // The freeze ran out before the step was done. Setting step directly, without progressState,
      // returns to step 9 without its panel.
      if (!game->isFrozen()) {
        step = 9;
        setHand(5, false);
      }
      break;
    case 11:
    case 12:
      releaseEgg();
      break;
    case 13:
      injectCard(game->bonusColour, 2);
      if (!gestureShown) UpdateMatch(dt, game->bonusColour);
      break;
    case 14:
      if (batteryUsed) batteryTime += dt;
      break;
    case 15:
      if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) {
        // Repeated on each frame of the last step, so a sound that starts later is cut as well.
        if (desktop->GetSoundManager() != nullptr) desktop->GetSoundManager()->stopAll();
      }
      game->effHandler->updateEffects(dt);
      break;
    default:
      break;
  }
  if (hand != nullptr) hand->Update(dt);
}

// Keeps one egg in play until the step is done: a new one comes when the last is gone and the
// board is not frozen. On a screen 320 wide it starts at x = 240, halfway down.
void TutorialObj::releaseEgg() {
  ExampleGame* game = Game();
  if (stepDone || game->egg != nullptr || game->isFrozen()) return;
  const int W = game->screenWidth();
  const int H = game->screenHeight();
  game->egg = new EggObj(W - W / 4, H / 2, Vector2(0.0f, static_cast<float>(-40 - Rand::GENERIC.getRand(20))),
                         EggObj::KIND_CHICK);
}

// --- Hints --------------------------------------------------------------------------------------

void TutorialObj::cellCentre(int row, int index, float& x, float& y) {
  const VUZ::Types::RRect& r = Game()->board[row][index].rect;
  x = (r.left + r.right) / 2.0f;
  y = (r.top + r.bottom) / 2.0f;
}

int TutorialObj::cardUnder(int row, float x) {
  ExampleGame* game = Game();
  // The index from getCardAt is tested against the row and the card's own edges, so a point in a
  // gap gives -1. The right edge belongs to the next card, so no point falls in two.
  const int c = game->getCardAt(row, x);
  if (c < 0 || c >= game->slides[row].cardCount) return -1;
  const VUZ::Types::RRect& r = game->board[row][c].rect;
  return x >= r.left && x < r.right ? c : -1;
}

bool TutorialObj::hasCardFrom(int kind) const {
  return hasMinCardFrom(kind, 1);
}

bool TutorialObj::hasMinCardFrom(int kind, int n) const {
  // A negative kind asks for nothing in particular, as in step 0, where any chain will do.
  if (kind < 0) return true;
  ExampleGame* game = Game();
  int found = 0;
  for (int i = 0; i < gestureCount; ++i) {
    if (HoldsKind(game->board[gestureCells[i][0]][gestureCells[i][1]], kind)) ++found;
  }
  return found >= n;
}

// Looks for three matching birds the player could link now and shows the hand over them. Nothing
// is shown while gestureDelay runs or when no chain is taken; the next frame then searches again.
void TutorialObj::UpdateMatch(float dt, int kind) {
  ExampleGame* game = Game();
  if (gestureDelay > 0.0f) {
    gestureDelay -= dt;
    return;
  }
  const float W = static_cast<float>(game->screenWidth());
  const float cw = game->cardWidth;
  // Stores a candidate chain in drawing order, then takes it if it holds the wanted birds and a
  // draw of about one in two succeeds. The draw varies the hint, which would otherwise always be
  // the first chain found. Step 5 ignores kind and wants three of kind 4.
  auto take = [&](int r0, int c0, int r1, int c1, int r2, int c2) {
    gestureCells[0][0] = r0, gestureCells[0][1] = c0;
    gestureCells[1][0] = r1, gestureCells[1][1] = c1;
    gestureCells[2][0] = r2, gestureCells[2][1] = c2;
    gestureCount = 3;
    const bool holds = step == 5 ? hasMinCardFrom(4, 3) : hasCardFrom(kind);
    if (holds && Rand::GENERIC.Gen(0.0f, 100.0f) < 50.0f) {
      addGesture(3);
      holdBoard = true;
      return true;
    }
    return false;
  };
  // Vertical triples.
  for (int j = 0; j < game->slides[0].cardCount; ++j) {
    float c = 0.0f;
    float cy = 0.0f;
    cellCentre(0, j, c, cy);
    // Birds within one card width of either side are passed over, so the hand stays well on the
    // screen.
    if (!(c > cw && c < W - cw)) continue;
    const int d = cardUnder(1, c);
    const int e = cardUnder(2, c);
    if (d < 0 || e < 0) continue;
    // All three pairs are tested, so a match of the first with each of the others is not taken to
    // mean that those two match.
    if (game->isMatching(0, j, 1, d) && game->isMatching(0, j, 2, e) && game->isMatching(1, d, 2, e)) {
      if (take(0, j, 1, d, 2, e)) return;
    }
  }
  // Corner triples.
  for (int i = 0; i <= 1; ++i) {
    for (int j = 0; j + 1 < game->slides[i].cardCount; ++j) {
      // The seam between cards j and j + 1 is the x looked up in the row below, so the path goes
      // down from j to the card under the seam and up again to j + 1.
      const float c = game->board[i][j].rect.right;
      if (!(c > cw && c < W - cw)) continue;
      const int d = cardUnder(i + 1, c);
      if (d < 0) continue;
      if (game->isMatching(i, j, i + 1, d) && game->isMatching(i, j, i, j + 1) &&
          game->isMatching(i + 1, d, i, j + 1)) {
        if (take(i, j, i + 1, d, i, j + 1)) return;
      }
    }
  }
  gestureCount = 0;
}

// Points the hand at one bird of a kind. While the hint shows, the path is rebuilt from the bird's
// present place on each frame, and the hint is dropped once that cell no longer holds the kind.
void TutorialObj::UpdateTap(float dt, int kind) {
  ExampleGame* game = Game();
  if (!gestureShown && gestureDelay > 0.0f) {
    gestureDelay -= dt;
    return;
  }
  if (kind < 0) kind = 99;
  if (gestureShown) {
    const ExampleGame::TCard& c = game->board[gestureCells[0][0]][gestureCells[0][1]];
    if (!HoldsKind(c, kind)) {
      gestureShown = false;
    } else {
      float x = 0.0f;
      float y = 0.0f;
      cellCentre(gestureCells[0][0], gestureCells[0][1], x, y);
      gesturePath->ClearAllPoints();
      gesturePath->AddPoint(Vector2(x, y));
    }
    return;
  }
  const float W = static_cast<float>(game->screenWidth());
  for (int r = 0; r <= 2 && r < ExampleGame::NUM_OF_SLIDERS; ++r) {
    for (int j = 0; j < game->slides[r].cardCount; ++j) {
      float x = 0.0f;
      float y = 0.0f;
      cellCentre(r, j, x, y);
      if (!(x > game->cardWidth && x < W - game->cardWidth)) continue;
      // Written before the test, since addGesture takes its cell from here; until a bird is taken
      // it holds the last cell looked at.
      gestureCells[0][0] = r;
      gestureCells[0][1] = j;
      gestureCount = 1;
      if (HoldsKind(game->board[r][j], kind) && Rand::GENERIC.Gen(0.0f, 100.0f) < 50.0f) {
        addGesture(1);
        holdBoard = true;
        return;
      }
    }
  }
}

// Turns the first n gestureCells into the hand's path, one point per cell centre. One cell gets
// the tapping hand, more get the dragging one.
void TutorialObj::addGesture(int n) {
  // No hand while a finished step is waiting, nor in the first second after, when the hint text is
  // still blinking.
  if (transitionTime > -1.0f) return;
  gestureDelay = 1.0f;
  gestureShown = true;
  gestureCount = n;
  gestureTime = 0.0f;
  setHand(n == 1 ? 5 : 4, true);
  gesturePath->ClearAllPoints();
  for (int i = 0; i < n; ++i) {
    float x = 0.0f;
    float y = 0.0f;
    cellCentre(gestureCells[i][0], gestureCells[i][1], x, y);
    gesturePath->AddPoint(Vector2(x, y));
  }
}

// Puts at most one bird of the kind on the board per call, so a larger n is reached over several
// frames.
void TutorialObj::injectCard(int kind, int n) {
  ExampleGame* game = Game();
  if (kind < 0 || kind >= 10) return;
  const int r = Rand::GENERIC.getRand(0, 2);
  const float W = static_cast<float>(game->screenWidth());
  int onBoard = 0;
  for (int row = 0; row < ExampleGame::NUM_OF_SLIDERS; ++row) {
    for (int i = 0; i < game->slides[row].cardCount; ++i) {
      const ExampleGame::TCard& c = game->board[row][i];
      // Birds up to two card widths off the left side still count; those past the right side do
      // not.
      if (c.kind == kind && c.rect.left > -2.0f * game->cardWidth && c.rect.left < W) ++onBoard;
    }
  }
  if (onBoard >= n) return;
  const float length = game->slides[r].rowLength;
  for (int i = 0; i < game->slides[r].cardCount; ++i) {
    ExampleGame::TCard& c = game->board[r][i];
    // Only the card at the row's end is replaced: with a row length of 700 and cards 60 wide, its
    // right edge lies between 640 and 700.
    if (!(c.rect.right >= length - game->cardWidth && c.rect.right <= length)) continue;
    // Copying the prototype overwrites the whole cell, so its place is kept and put back
    // afterwards.
    const VUZ::Types::RRect rect = c.rect;
    c = ExampleGame::m_cardProp[kind];
    if (kind == 8 || kind == 9) {
      const int sub = Rand::GENERIC.getRand(ExampleGame::birdColoursInPlay());
      // The coloured forms follow in the same table: kind 8 with sub 2 takes entry 11, kind 9 with
      // sub 2 takes entry 14. Sub 0 keeps the plain prototype.
      if (sub > 0) c = ExampleGame::m_cardProp[(kind == 8 ? 9 : 12) + sub];
      c.subColour = sub;
    }
    c.rect = rect;
    c.width = game->cardWidth;
    c.phase = Rand::GENERIC.getRand(0, 100) / 100.0f;
    // Comes last, once the cell holds its new kind and colour.
    game->setCardAnims(r, i);
    return;
  }
}

// --- Input --------------------------------------------------------------------------------------

// The device's back key closes the information panel as its corner key does; otherwise it
// does nothing.
void TutorialObj::OnBackKey() {
  ExampleGame* game = Game();
  if (game == nullptr || !infoShown) return;
  buttonPressed = 0;
  closeInfo();
  game->resetInput();
}

void TutorialObj::closeInfo() {
  infoShown = false;
  // The finger that closed the panel is retired, so it cannot go on to act on the board.
  RetireTouches();
  holdBoard = false;
  if (ExampleGame* game = Game()) game->playSound(SND_MENU_CLICK);
}

// Keys are fed before the test for action 1, so they see every action of a finger and not just its
// end. An open panel takes all input; nothing below it is reached.
void TutorialObj::OnInput(VUZ::GUI::Types::InputInfo& info) {
  ExampleGame* game = Game();
  buttonPressed = 0;
  if (game == nullptr) return;
  const int H = game->screenHeight();
  // On a screen 480 high this is y above 430 and x below 80; the last step's key takes only x
  // below 40.
  const bool corner80 = info.y > H - 50 && info.x < 80;
  // Each key stays lit while its finger holds it, and its light follows that finger alone.
  if (infoShown) {
    const bool closes = infoKey.Feed(info, corner80);
    buttonPressed = infoKey.IsHeld() ? 1 : 0;
    if (IsTouch(info.action) && infoKey.IsHeldBy(info.touch))
      game->setSoftLight(info.x, info.y, true, false, false);
    if (IsTouch(info.action) && buttonPressed == 0) game->dropSoftLight();
    if (info.action != 1) return;
    if (closes) closeInfo();
    game->resetInput();
    return;
  }
  const bool leaves = step == LAST_STEP && leaveKey.Feed(info, info.y > H - 50 && info.x < 40);
  if (step == LAST_STEP) {
    buttonPressed = leaveKey.IsHeld() ? 1 : 0;
    if (IsTouch(info.action) && leaveKey.IsHeldBy(info.touch))
      game->setSoftLight(info.x, info.y, true, false, false);
  }
  const bool battery = step == 14 && batteryKey.Feed(info, corner80);
  if (info.action != 1) return;
  if (step == 14 && battery && !batteryUsed) {
    // This starts the three-second countdown during which the bar fills; batteryUsed then stops a
    // second use.
    triggered(14);
    batteryUsed = true;
  }
  if (step == LAST_STEP) {
    game->resetInput();
    if (leaves && info.x <= 39 && gestureTime > 0.25f) {
      game->playSound(SND_MENU_CLICK);
      GameApp* app = GameApp::Instance();
      VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
      VUZ::Managers::SoundManager* sm = desktop != nullptr ? desktop->GetSoundManager() : nullptr;
      if (sm != nullptr) sm->stopMusic();
      if (app != nullptr) {
        app->SetMenuPageToOpen(game->tutorialReturnPage);
        app->ChangeState(app->MainMenuScreen());
        // init cleared the flag, so the menu's music starts here, after the stop above, unless
        // something has set the flag since.
        if (!GameApp::menuMusicPlaying) {
          if (sm != nullptr) sm->playMusic("gamebg.mp3", 99);
          GameApp::menuMusicPlaying = true;
        }
      }
    }
  }
}

// --- Drawing ------------------------------------------------------------------------------------

TutorialObj::HintPlace TutorialObj::HintPlaceFor(int width, int height, int layoutOffset) {
  HintPlace place;
  place.scale = 0.66f;
  // The box is measured in units before scaling: a width of 320 gives 270 / 0.66, so 409, which
  // leaves 30 points on the left and about 20 on the right.
  place.boxWidth = static_cast<int>((width - 50) / place.scale);
  place.boxHeight = 90;
  place.x = 30.0f;
  const float lowest = static_cast<float>(height) - place.boxHeight * place.scale;
  // The box is 59.4 points high on screen. With no layout offset, a height of 480 allows 420 and
  // keeps 265, while a height of 320 allows only 260.
  place.y = std::min(static_cast<float>(layoutOffset) + 265.0f, std::floor(lowest));
  return place;
}

void TutorialObj::Paint(VUZ::Legacy::Graphics* g) {
  ExampleGame* game = Game();
  if (g == nullptr || game == nullptr) return;
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  if (!infoKey.IsHeld() && !leaveKey.IsHeld()) buttonPressed = 0;
  const int W = game->screenWidth();
  const int H = game->screenHeight();
  GameApp* app = GameApp::Instance();
  const int layout1 = app != nullptr ? app->layoutOffsets[1] : 0;
  VUZ::Legacy::Rarazuv* hud = game->hudBank;
  VUZ::Legacy::Rarazuv* bg = game->bgBank;
  auto frame = [g](VUZ::Legacy::Rarazuv* bank, int f, float x, float y) {
    if (bank != nullptr) bank->PaintFramef(g, f, x, y, 0, true, kWhite);
  };
  auto frameW = [](VUZ::Legacy::Rarazuv* bank, int f) {
    return bank != nullptr ? bank->GetFrameWidth(f) : 0;
  };
  auto frameH = [](VUZ::Legacy::Rarazuv* bank, int f) {
    return bank != nullptr ? bank->GetFrameHeight(f) : 0;
  };
  if (infoShown) {
    g->FillRect(0, 0, W, H, static_cast<int>(0x99000000));
    // Frame 10 is the unlit key, 11 the lit one. It is drawn before the transform below, so it
    // stays in the corner OnInput tests.
    frame(bg, 10 + buttonPressed, 0.0f, static_cast<float>(H));
    game->effHandler->renderFrontEffects(g);
    g->PushTransform(0.0f, -H / 8.0f, 1.0f, 1.17f, 0.0f);
    frame(hud, 29, W / 2.0f, H / 2.0f);
    const int m = frameW(hud, 89);
    const int w = frameW(hud, 29) - m;
    const int h = frameH(hud, 29) - m;
    if (VUZ::Legacy::Font* large = Font(true))
      large->DrawStringS(g, game->text(titleTextId), W / 2, (H - h) / 2 - m / 4, 3, 1.0f, kWhite);
    if (VUZ::Legacy::Font* small = Font(false))
      small->DrawTextInBox(g, game->text(bodyTextId).toCharArray(), (W - w) / 2, (H - h - m) / 2, w, h, 3, 0,
                           kWhite);
    if (infoSprite != nullptr)
      infoSprite->Paint(g, W / 2.0f - game->cardWidth / 2.0f,
                        H - h / 2.0f - game->cardHeight / 2.0f - layout1, kWhite);
    g->PopTransform();
    return;
  }
  // 1. The hand along its path.
  if (gestureShown && transitionTime <= 0.0f && hand != nullptr && gesturePath->GetNumControlPoints() > 0) {
    const float length = gesturePath->GetArcLength();
    const Vector2 p =
        gesturePath->GetPointAt(VUZ::Math::Utils::interpolate(0.0f, length, 0.0f, gestureTime, 1.5f));
    hand->Paint(g, p.x, p.y, kWhite);
  }
  // 2. The step's hint.
  bool hint = false;
  // The countdown of step 6 lasts as long as the rush, so its hint stays up even while
  // transitionTime is above 0.
  if (step == 6) {
    hint = true;
  } else if (step != LAST_STEP && transitionTime <= 0.0f) {
    // Blinks during the first second, then stays: at -0.1 it shows, at -0.3 (300, not below 222)
    // it is hidden, at -0.5 (500 % 444 = 56) it shows again.
    hint = transitionTime > -1.0f ? static_cast<int>(std::fabs(transitionTime) * 1000.0f) % 444 < 222 : true;
    if ((step == 11 || step == 12) && game->isFrozen()) hint = false;
  }
  if (hint) {
    if (VUZ::Legacy::Font* large = Font(true)) {
      const HintPlace place = HintPlaceFor(W, H, layout1);
      g->PushTransform(place.x, place.y, place.scale, place.scale, 0.0f);
      // Step 0 reads text 387 and step 14 reads 401; the closing panel's 402 comes next.
      large->DrawTextInBox(g, game->text(387 + step).toCharArray(), 0, 0, place.boxWidth, place.boxHeight, 3,
                           0, kWhite);
      g->PopTransform();
    }
  }
  // 3. Hands at the freeze and egg steps.
  if (step == 10 && !stepDone && hand != nullptr)
    hand->Paint(g, W / 2.0f, game->boardTop + 1.5f * game->cardHeight, kWhite);
  if ((step == 11 || step == 12) && game->egg != nullptr && hand != nullptr)
    hand->Paint(g, game->egg->pos.x + 10.0f, game->egg->pos.y + 10.0f, kWhite);
  // 4. The battery demonstration.
  if (step == 14) {
    const float off = game->hudBottomOffset;
    VUZ::Types::String count;
    count.Printf("%d", game->batteries);
    VUZ::Legacy::Font* small = Font(false);
    if (!batteryUsed) {
      // Blinks at 200 ms on and off, and stays lit while the board is frozen.
      if (static_cast<int>(game->elapsed * 1000.0f) % 400 > 199 || game->isFrozen()) {
        frame(bg, 39, 0.0f, H + off);
        if (small != nullptr)
          small->DrawStringS(g, count, 15, static_cast<int>(H - 13 + off), 6, 1.0f, kWhite);
      }
      if (hand != nullptr) hand->Paint(g, 15.0f, H - 23.0f, kWhite);
    } else {
      // The bar fills over the same three seconds that triggered set: at 1.5 seconds a frame 200
      // wide shows 100.
      const int width = static_cast<int>(frameW(hud, 16) * batteryTime / 3.0f);
      frame(hud, 25, 97.0f, H - 28 + off);
      g->SetClip(97, H - 28 + static_cast<int>(off), width, 60);
      if (game->energyBarSprite != nullptr) game->energyBarSprite->Paint(g, 97.0f, H - 28 + off, kWhite);
      frame(hud, 19, 97.0f, H - 28 + off);
      // The clip must be lifted before the rest is drawn, or the cap and the count would be cut to
      // the bar.
      g->SetDefaultClip();
      // Each Paint adds a spark at the bar's tip; with the pause menu up none are added, so they
      // do not pile up behind it.
      if (app == nullptr || app->getState() != app->PauseMenuScreen())
        game->effHandler->addEffect(new EffParticle(97.0f + width - 30, H - 14.0f, 2, 6, kWhite, 3.0f));
      frame(hud, 27, 0.0f, H - 28 + off);
      frame(bg, 41, 0.0f, H + 5.0f + off);
      if (small != nullptr) small->DrawStringS(g, count, 15, static_cast<int>(H - 13 + off), 6, 1.0f, kWhite);
    }
  }
  // 5. The closing panel.
  if (step == LAST_STEP) {
    frame(hud, 29, W / 2.0f, H / 2.0f);
    const int boxW = static_cast<int>(frameW(hud, 29) * 0.75f);
    if (VUZ::Legacy::Font* small = Font(false))
      small->DrawTextInBox(g, game->text(402).toCharArray(), (W - boxW) / 2, 0, boxW, H, 3, 0, kWhite);
    frame(bg, 10 + buttonPressed, 0.0f, static_cast<float>(H));
  }
  // 6. Achievement banners.
  if (game->achievements != nullptr) game->achievements->RenderGameCenterAchievements(g);
}
