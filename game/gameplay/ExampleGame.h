// ExampleGame: the gameplay screen and the shared state of the game. It holds the board of birds
// (three to five scrolling rows of twenty cards), deals them from a shuffled card-id sequence
// under a placement guard, runs a round (intro, play, new-row transitions, battery refills, the
// end rules of survival, blitz, race, zen and battle), queues touches and turns them into chains
// and taps, scores them, and keeps the records, batteries and the race ghost that the save files
// persist. Every other screen reads and writes it through Instance(). Stands on the engine's
// Desktop and managers, the application face (GameApp), Achievements, Rms, the effects and the
// two-player facade.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/gameplay/Effects.h"
#include "game/gameplay/GameSounds.h"
#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/math/Vector2.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"
#include "vuz/types/Rect.h"

namespace VUZ::Legacy {
class Image;
class Object2D;
class Rarazuv;
}  // namespace VUZ::Legacy

class Achievements;
class EggObj;
class TutorialObj;

struct RaceModeScorePosition {
  float time;
  int32_t score;
};

// Survival level table row.
struct SurviveLevel {
  float energyPerPoint;
  float drain;
  float regionDrain;
  int32_t nextScore;
  int32_t rows;
  int32_t colours;
  float speedBonus;
};

extern float cardsW[3];
extern float cardsH[3];
extern int speeds[5];
extern float blitzThold[3];
extern float timeAfterBattery;
extern int prevId;
extern float lowFactor;
extern int POLLW;
extern float prevSForce;
// The 0xAARRGGBB colour with its alpha byte replaced by the low byte of alpha.
int getBlended(int argb, int alpha);
extern bool blitzLow;
extern int countTapTarget;
extern int ccolors[12];
extern SurviveLevel surviveLevel[8];
extern int survivePowerMatrix[8][6];
extern bool surviveLow;
extern bool surviveSndLow;
extern int prevXtouch;
extern int comboCount;
extern int comboOverMax;
extern bool comboRewarded;
extern VUZ::Types::RRect pauseRect;
extern VUZ::Types::RRect batteryRect;
extern VUZ::Types::RRect zenStopRect;
extern VUZ::Types::RRect leftSoftKey;
extern VUZ::Types::RRect rightSoftKey;

class ExampleGame final : public BaseState {
 public:
  // What the board has room for. Every code that sets the rows, the kinds in play, the specials,
  // the batteries or the rush factor keeps within these, and the settings file's reader refuses
  // what lies outside them: a save holds only what the game itself can make.
  static constexpr int MIN_ROWS = 3;
  static constexpr int MAX_ROWS = 5;
  // Kinds 0 to NUM_OF_CARDS - 1 are dealt as birds. The bird colours (kinds 0-3) each have their
  // faces, prototypes and coloured specials; a fifth kind in play is the joker (kind 4), whose
  // places in the card-id sequence then come twice. Every draw of a colour (a special's colour,
  // the bonus colour, a chick) is one of the bird colours in play (birdColoursInPlay).
  static constexpr int MIN_COLOURS = 3;
  static constexpr int BIRD_COLOURS = 4;
  static constexpr int MAX_COLOURS = 5;
  // Special kinds 4 to 9.
  static constexpr int POWERUP_KINDS = 6;
  static constexpr int MAX_BATTERIES = INT32_MAX;
  // The joker rush's speed factor (the tuning screen's range).
  static constexpr float MIN_RUSH_FACTOR = 0.0f;
  static constexpr float MAX_RUSH_FACTOR = 20.0f;
  static constexpr int ROW_CARDS = 20;
  static constexpr int TUTORIAL_ROW_CARDS = 10;
  static constexpr int CARD_IDS = 1000;
  static constexpr int PROTOTYPES = 16;
  static constexpr int TOUCH_SLOTS = 5;
  static constexpr int PATH_POINTS = 100;
  static constexpr int QUEUE_SIZE = 30;
  static constexpr int QUEUE_KEEP = 29;
  static constexpr int RACE_TARGET = 15000;

  enum Mode { MODE_SURVIVAL = 0, MODE_BLITZ = 1, MODE_RACE = 2, MODE_ZEN = 3, MODE_BATTLE = 4 };
  enum Phase { PHASE_PLAY = 0, PHASE_NEW_ROW = 1, PHASE_INTRO = 2, PHASE_TUTORIAL = 3, PHASE_REFILL = 4 };

  static int NUM_OF_SLIDERS;
  static int NUM_OF_CARDS;
  static int NUM_OF_POWERUP;
  static int GAME_MODE;
  static int LAST_GAME_MODE;
  static int CURRENT_SLIDE;
  static int CURRENT_CARD;
  static int CURRENT_POWER;

  struct TCard {
    int32_t kind = 0;
    VUZ::Types::RRect rect;
    bool alive = true;
    float dieDelay = 0.3f;
    float width = 84.0f;
    int32_t points = 5;
    int32_t subColour = 0;
    float weight = 5.0f;
    float realProb = 0.0f;
    bool enabled = false;
    bool inRegion = false;
    bool spareFlag = false;
    bool touched = false;
    int32_t freezeSeconds = 0;
    float phase = 0.0f;
    // Shared with the prototype the card was copied from (not owned by a board card).
    VUZ::Legacy::Object2D* sprites[8] = {};
  };

  struct TSlide {
    int32_t cardCount = ROW_CARDS;
    float speed = 0.0f;
    float scroll = 0.0f;
    float rowLength = 0.0f;
    float height = 0.0f;
    float spare = 0.0f;
    bool frozen = false;
    float frost = 0.0f;
    float freezeLeft = 0.0f;
  };

  struct BestRecord {
    int32_t bestScore = 0;
    float bestTime = 0.0f;
    bool lowerTimeIsBetter = false;
  };

  struct CardPosition {
    int32_t row = 0;
    int32_t card = 0;
    int32_t keep = 0;
  };

  struct TouchSlot {
    void* touch = nullptr;
    int count = 0;
    bool released = false;
  };

  static ExampleGame* Instance();
  // The game object when one exists (never creates it): effects and eggs read the board through it.
  static ExampleGame* Existing() { return m_pInstance; }
  // Deletes the game object (the application object does, when it goes); the next Instance()
  // makes a new one.
  static void Release();

  ExampleGame();
  ~ExampleGame();
  ExampleGame(const ExampleGame&) = delete;
  ExampleGame& operator=(const ExampleGame&) = delete;

  // --- Screen ---------------------------------------------------------------------------------
  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The round has no back key: the device's back key acts only on what stands over the board, as
  // the key that closes it: the zen round's end question (its continue key) and the tutorial's
  // information panel (its corner key).
  void OnBackKey() override;
  // The system took a finger away: no key acts, and a chain the finger was drawing ends where the
  // finger last was, as a lift ends it (resolved in the next frame, or before a pause that
  // follows takes the round off the screen). It taps nothing.
  void OnTouchCancelled(void* touch, int x, int y) override;

  // --- Board model and generation ---------------------------------------------------------------
  int getScore() const { return score; }
  bool isTutorial() const { return gamePhase == PHASE_TUTORIAL; }
  bool isTutorialFreezeTutorial() const;
  bool isTutorialInAddInfo() const;
  bool isTutorialEggState() const;
  bool isTutorialOffspringState() const;
  bool isTutorialNotFreezeState() const;
  // Tells the tutorial (in the tutorial phase) that the player did what step k asks.
  void tutorialTriggered(int k);
  bool isFrozen() const { return slides[0].frozen; }
  bool isFrosted(int row) const { return slides[row].frost > 0.0f; }
  int rowCards() const { return isTutorial() ? TUTORIAL_ROW_CARDS : ROW_CARDS; }
  int fixIndex(int i) const;
  void generateCardIds(bool recompute);
  void shuffle();
  void setCardsRealProb();
  void genNextCard(int row, int index);
  bool tileOk(int kind, int row, int index) const;
  void setCardAnims(int row, int index);
  // The bird colours a draw of a colour picks from: the kinds in play, at most the four colours.
  static int birdColoursInPlay();
  // Sets the rows and the kinds in play, each kept within what the board has room for.
  static void setBoardSize(int rows, int colours);
  // The animations of a card's sprite players, by kind and sub-colour.
  static int getCardBg(TCard card);
  static int getCardFace(TCard card);
  static int getTapFace(TCard card);
  static int getCardDisp(TCard card);
  static int getGlowBg(TCard card);
  static int getGlowFace(TCard card);
  static int getGlow(TCard card);
  void regenerateBonusPiece();
  void resetGame();
  // The sky's, the hills' and the clouds' colours of theme `skin` (themes 0 and 1; any other keeps
  // the colours as they are): resetGame takes the theme in use's, the fallback to theme 0 theme
  // 0's in the middle of a round.
  void applySkinColours(int skin);
  void GenerateNewRow();
  // Fixed card size for the row count (3: 108 x 64, 4: 98 x 58, 5: 84 x 50) and the prototypes
  // and their sprite scales.
  void applyCardSize(float width, float height);
  float layoutTop(float height) const;
  void buildPrototypes();
  int screenWidth() const;
  int screenHeight() const;

  // --- Round flow -------------------------------------------------------------------------------
  void updateIntro(float step);
  void updateTransitionUp(float step);
  void updateCards(float step);
  // Lays row r's cards out from its scroll: end to end in their order from the card at the
  // screen's left edge, at the row's height (the rectangles the board is painted and touched by).
  void placeRow(int r);
  void updateFrozen(float step);
  void updateBg(float step, bool force);
  void setPolePos(float pos);
  float getPolePos() const { return poleOffset; }
  void releaseEgg();
  void updateModeRules(float step);
  void removeZappedCards(float step);
  void recycleAndScroll(float step);
  void markTouchesAndRegions();
  void holdClock(float step) { elapsed -= step; }
  // Goes to a screen of the shell (nothing when no application object exists).
  void goToPauseMenu();
  // Opens or closes the zen round's question whether to end it. What stands on screen changes:
  // the fingers that are down are retired (a finger held on the round never answers the
  // question, one held on the question never acts on the round).
  void setZenStopDialog(bool open);
  void goToEndStats();
  // The finish step of race and battle.
  void updateMatchEnd(bool ended, bool withFinishTime);

  // --- Board and background painting -----------------------------------------------------------
  void PaintBg(VUZ::Legacy::Graphics* graphics, float scaleX, float scaleY);
  void PaintBoard(VUZ::Legacy::Graphics* graphics);
  void PaintCard(VUZ::Legacy::Graphics* graphics, int row, int index);
  void PaintIntro(VUZ::Legacy::Graphics* graphics);
  void PaintSplash(VUZ::Legacy::Graphics* graphics);
  void RenderTextOnPole(VUZ::Legacy::Graphics* graphics, VUZ::Types::String* text, float x, float y,
                        float scaleX, float scaleY, float rotation);
  // Whether card [row][index] lies on screen (its left edge strictly inside (-width, W)).
  bool cardVisible(int row, int index) const;
  // The application is paused (P in the window, the window losing focus): its own sign lies over
  // the screen, so the round paints none of the panels and keys it lays over the board (the zen
  // question, the tutorial's information); they take no touch until it goes on.
  static bool applicationPaused();
  // The board scale: cardWidth / 108 and cardHeight / 64.
  float boardScaleX() const { return cardWidth / 108.0f; }
  float boardScaleY() const { return cardHeight / 64.0f; }
  // The soft-key beam from a corner to (x, y) in touch path 0, for each soft key pressed.
  void setSoftLight(int x, int y, bool left, bool right, bool centre);
  // The soft-key beam goes (its finger slid off every soft key); a path that is no soft key's
  // beam stays. Screens without a drag on the board call it.
  void dropSoftLight();
  // The end-of-match zoom transform (pushed while matchState is above 0): the view grows by
  // 1 + resultZoom about its bottom-right corner, or about its bottom-left corner in battle
  // while this player trails, so the corner the winner's marker and the result run to stays on
  // screen (a tie's marker and result stand on the right).
  struct ZoomTransform {
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;
  };
  ZoomTransform resultZoomTransform() const;
  void pushResultZoom(VUZ::Legacy::Graphics* graphics);
  // Where the battle bar writes the result once the match is over (before the zoom): the text,
  // its anchor point on the bar's top edge and the engine's anchor bits.
  struct ResultText {
    int textId = 0;
    int x = 0;
    int y = 0;
    int anchor = 0;
  };
  ResultText battleResultText() const;
  // The text of a match's result as both the bar and the end screen write it: 316 won, 317
  // lost, 318 level.
  int resultTextId() const;
  // The sprite players of the board and HUD over the banks (made once the banks are set; the
  // prototypes' eight players each) and the zap beams and leaves the effect handler keeps.
  void createSpritePlayers();
  void createStandingEffects();

  // --- Head-up display --------------------------------------------------------------------------
  void clearInterface();
  void PaintHudLayer1(VUZ::Legacy::Graphics* graphics);
  void PaintHudLayer2(VUZ::Legacy::Graphics* graphics);
  void paintBattery(VUZ::Legacy::Graphics* graphics);
  void paintTextBox(VUZ::Legacy::Graphics* graphics, int textId);
  // The race and battle bars with their end-of-match steps (layer 2, steps 7 and 8).
  void paintRaceBar(VUZ::Legacy::Graphics* graphics);
  void paintBattleBar(VUZ::Legacy::Graphics* graphics);
  // The timer's value (blitz and battle count down, never below 0; every mode shows its start
  // during the intro) and the blink rules at the round clock's milliseconds: the timer four times
  // a second in its last 7 s (blitz: not while frozen), the energy bar at 20 and less, the usable
  // battery two and a half times a second.
  float timerValue() const;
  bool timerShown() const;
  bool energyBarShown() const;
  bool batteryShown() const;
  // "%d:%02d" of v seconds, truncated.
  static VUZ::Types::String clockText(float seconds);

  // --- Input ------------------------------------------------------------------------------------
  void addDrag(int x, int y, bool end, void* touch);
  void addClick(int x, int y);
  void resetInput();
  void processInputQueues();
  // The queued drag points, each to its finger's slot (step 7's first half).
  void processDragQueue();
  // The finger draws on the board: it has a drag queued or a chain under way.
  bool drawsOnTheBoard(void* touch) const;
  // Resolves the chains whose ends are queued (a lift or a cancel since the last frame), when the
  // round is about to leave the screen for the pause menu.
  void endQueuedChains();
  static bool isButtonPress(const VUZ::GUI::Types::InputInfo& info);

  // --- Chains and matching ----------------------------------------------------------------------
  void _addDrag(int x, int y, bool end, int slot);
  void checkCardMatchesFromDragSeq(int slot, bool final);
  void resolveChain(int slot);
  int getSlideAt(float y) const;
  bool onSlide(int row, float y) const;
  int getCardAt(int row, float x) const;
  bool adiacent(const CardPosition& a, const CardPosition& b, int slack) const;
  bool isMatching(const CardPosition& a, const CardPosition& b);
  bool isMatching(int rowA, int cardA, int rowB, int cardB);
  int getColor(int kind) const;
  int getColor(int row, int card) const;
  int matchPresent(const CardPosition& p) const;
  bool listedMatch(const CardPosition& p);
  void connectedRegion(int row, int card);
  int matchedJokers() const;

  // --- Specials and taps ------------------------------------------------------------------------
  void _addClick(int x, int y);
  void disableCard(int row, int card, int reason);
  void destroyAround(int row, int card);
  void colorAround(int row, int card, int colour);
  void colorCard(int row, int card, int colour);
  int clearBoard(int colour);
  void startTapMatch(int colour);
  void UpdatePowerUp(float step);
  int countOnscreen(int colour) const;
  void triggerSurviveBattery();

  // --- Scoring ----------------------------------------------------------------------------------
  void addScore(int points);
  void comboReward(int textId);
  int getComboSndId(int textId) const;
  void resetReward();
  bool progressStarCount(int chainLength);
  void progressMultiplier();
  // Whether n more batteries fit whole under MAX_BATTERIES. What is earned in play is clamped
  // (addBatteries); a purchase is credited whole or not at all, so it asks first.
  bool batteriesFit(int64_t n) const {
    return n >= 0 && n <= static_cast<int64_t>(MAX_BATTERIES) - batteries;
  }
  // Adds n batteries (a negative n takes them away), never past MAX_BATTERIES or below none.
  void addBatteries(int n) {
    const int64_t sum = static_cast<int64_t>(batteries) + n;
    batteries = static_cast<int>(sum < 0 ? 0 : (sum > MAX_BATTERIES ? MAX_BATTERIES : sum));
  }

  // --- Two-player link (offline default: no peer) -------------------------------------------------
  void sendNetMsg(int id, int value);
  void updateMultiplayer(float step);
  void EndStats_Multiplayer();
  // The computer opponent waits ms from now before its next step, on the link's clock (the
  // start tap and the pause menu's resume set it; MatchLink::DelayBot).
  void delayBot(int ms);

  // --- Sounds -----------------------------------------------------------------------------------
  void playSound(int role, bool loop = false);
  void stopSound(int role);
  VUZ::Types::String text(int id) const;

  // Board.
  TCard board[MAX_ROWS][ROW_CARDS];
  TSlide slides[MAX_ROWS];
  int cardIds[CARD_IDS] = {};
  int cardIdPos = 0;
  unsigned kindsInSequence = 0;  // bit k: kind k occurs in cardIds
  static TCard m_cardProp[PROTOTYPES];

  // Layout.
  float cardWidth = 84.0f;
  float cardHeight = 64.0f;
  int rowGap = 2;
  float boardTop = 0.0f;
  float boardTopTarget = 0.0f;
  float cardWidthTarget = 0.0f;
  float cardHeightTarget = 0.0f;

  // Round.
  int gamePhase = 0;
  int score = 0;
  int multiplier = 1;
  float energy = 100.0f;
  int survivalLevel = 0;
  int blitzStep = 0;
  int bonusColour = -1;
  float bonusTime = 1.0f;
  float eggCountdown = 15.0f;
  float jokerRush = 0.0f;
  float rushFactor = 10.0f;
  float tiltAngle = 0.0f;
  float tiltAngle2 = 0.0f;
  float tiltCountdown = 0.0f;
  int freezeColour = -1;
  int chainBonus = -1;
  int chainJokerColour = -1;
  int chainFreezeColour = -1;
  float tapBonus = 1.0f;
  VUZ::Math::Vector2 popupPos;
  int popupColour = -1;
  bool newGamePending = true;
  bool resumePending = false;
  bool batteryUsable = false;
  bool lowEnergySoundOn = false;
  bool countdownSoundOn = false;
  bool wireSoundOn = false;
  bool zenStopDialog = false;
  bool leftKeyHeld = false;
  bool rightKeyHeld = false;
  // The round's keys (pause, the survival battery, the zen stop key) and the zen question's two
  // keys (continue, end), each acting only for the finger that lit it.
  VUZ::GUI::HeldKey pauseKey;
  VUZ::GUI::HeldKey batteryKey;
  VUZ::GUI::HeldKey zenStopKey;
  VUZ::GUI::HeldKey zenContinueKey;
  VUZ::GUI::HeldKey zenEndKey;
  bool musicChangePending = false;
  float musicChangeTime = 0.0f;
  int batteries = 10;
  // What names a store transaction whose batteries are credited (a digest of it, SaveCodec).
  using PurchaseKey = std::array<uint8_t, 20>;
  // One purchase whose batteries are counted in `batteries`: its key and the batteries it credited
  // (0 where an earlier version recorded the key alone).
  struct CreditedPurchase {
    PurchaseKey key{};
    int32_t batteries = 0;
    bool operator==(const CreditedPurchase&) const = default;
  };
  // Every purchase credited, oldest first, kept with the batteries in the settings file: a purchase
  // the store delivers again (however long it could not record its finish) is then finished without
  // being paid twice.
  std::vector<CreditedPurchase> creditedPurchases;
  bool isMultiplayer = false;
  bool iCloudOn = false;  // the player's storage choice, read at construction
  float sinceLastChain = 0.0f;
  float topMultiplierTime = 0.0f;
  int starProgress = 0;
  float scoreLightX = 0.0f;
  float frameRate = 0.0f;
  bool chainZappedThisFrame = false;  // silences the tap sound until the frame's taps are done
  bool chainScored = false;           // arms the gap-closing matches
  bool tapHandled = false;
  bool dragHandled = false;
  bool fingerOnBoard = false;  // some touch slot held points at step 6 of the update
  bool regionFound = false;

  // Options kept in the settings file.
  bool regionGlowOn = true;
  bool cardBacksOn = true;
  bool gapMatchOption = true;
  int spareSetting = 3;

  // Records.
  BestRecord bestRecords[5];
  BestRecord prevBestRecords[5];
  BestRecord versusRecords[5];

  // Race.
  VUZ::Types::Array<RaceModeScorePosition> raceGhost;
  VUZ::Types::Array<RaceModeScorePosition> raceTrace;
  // The mode of the round whose trace raceTrace holds (-1: none) and whether it was a match.
  int traceMode = -1;
  bool traceTwoPlayer = false;

  // Chains.
  VUZ::Types::Array<CardPosition> chain;
  VUZ::Types::Array<CardPosition> chainPrev;
  VUZ::Types::Array<CardPosition> region;
  float chainClosedAt[TOUCH_SLOTS] = {};

  // Input queues and touch slots.
  int dragCount = 0;
  int dragX[QUEUE_SIZE] = {};
  int dragY[QUEUE_SIZE] = {};
  void* dragTouch[QUEUE_SIZE] = {};
  bool dragEnd[QUEUE_SIZE] = {};
  int clickCount = 0;
  int clickX[QUEUE_SIZE] = {};
  int clickY[QUEUE_SIZE] = {};
  TouchSlot touchSlot[TOUCH_SLOTS];
  VUZ::Types::Array<VUZ::Math::Vector2> touchPaths[TOUCH_SLOTS];
  VUZ::Types::Array<VUZ::Math::Vector2> lightPaths[TOUCH_SLOTS];

  // Two-player and race state.
  bool roundStarted = true;
  bool readySent = false;
  int matchState = 0;
  int linkState = 0;
  int ownPauseState = 0;
  bool ownEndSent = false;
  bool peerEndReceived = false;
  bool opponentLeft = false;
  bool lostThroughSilence = false;
  float endTime = 0.0f;
  float resultZoom = 0.0f;
  float matchClock = 0.0f;
  int matchSeconds = 0;
  float heartbeatTime = 0.0f;
  float raceFinishTime = 0.0f;
  int endMessages = 0;
  int botStartTime = 0;
  int opponentScore = -1;
  int opponentSecond = -1;
  int opponentBirds = 0;
  int64_t lastSendTime = 0;
  int64_t lastReadTime = 0;
  bool twoPlayerChoice = false;
  // The match's analytics timed event "Multiplayer Game" was ended (the end screen and the pause
  // menu end it once).
  bool matchEventClosed = false;
  // Modes finished in this run (the end screen sets them; the menu sets zen at its start).
  bool survivalPlayed = false;
  bool blitzPlayed = false;
  bool racePlayed = false;
  bool zenPlayed = false;

  // Head-up display state the round drives (drawn with the round's painting).
  float introBackAlpha = 255.0f;
  float introFaceAlpha = 255.0f;
  float hudTopOffset = 0.0f;
  float hudBottomOffset = 0.0f;
  float ownBarTarget = 0.0f;
  float ownBarPos = 0.0f;
  float rivalBarPos = 0.0f;
  float rivalBarTarget = 0.0f;
  float ghostBarPos = 0.0f;
  float ghostBarTarget = 0.0f;
  int ghostScore = 0;
  float boostTime = -1.0f;

  // Background.
  float cloudOffset = 0.0f;
  float hillOffset = 0.0f;
  float poleOffset = 0.0f;
  VUZ::Types::Color skyColours[4];

  // Banks and sprite players (set by the loading screen; none in a bare round).
  VUZ::Legacy::Rarazuv* cardBank = nullptr;
  VUZ::Legacy::Rarazuv* bgBank = nullptr;
  VUZ::Legacy::Rarazuv* hudBank = nullptr;
  VUZ::Legacy::Rarazuv* effectsBank = nullptr;
  VUZ::Legacy::Object2D* zapSprite = nullptr;    // card animation 84 over a zapped card
  VUZ::Legacy::Object2D* pipSprite = nullptr;    // card animation 45: one pip of the bonus marker
  VUZ::Legacy::Object2D* frostSprite = nullptr;  // background animation 4: glow along a frozen wire
  VUZ::Legacy::Object2D* sparkSprite = nullptr;  // effects animation 2: spark along a wire in a rush
  VUZ::Legacy::Object2D* energyBarSprite = nullptr;
  VUZ::Legacy::Object2D* energyTipSprite = nullptr;
  VUZ::Legacy::Object2D* rushSprite = nullptr;
  // More-games bank, animation 0: drawn over the main menu's more-games key.
  VUZ::Legacy::Object2D* moreGamesSprite = nullptr;
  VUZ::Legacy::Object2D* boostSprite = nullptr;
  VUZ::Legacy::Object2D* barOverlay = nullptr;
  VUZ::Legacy::Object2D* battleOverlay = nullptr;
  VUZ::Legacy::Image* splashImage = nullptr;
  // The sign the poles carry: the current text, the one waiting for the next pole, and the
  // sign's travel (below -10000: not placed yet).
  VUZ::Types::String* poleText = nullptr;
  VUZ::Types::String* poleTextNext = nullptr;
  float poleTextPos = -100000.0f;

  // Owned objects.
  EffHandler* effHandler = nullptr;
  Achievements* achievements = nullptr;
  TutorialObj* tutorial = nullptr;
  EggObj* egg = nullptr;
  int sounds[SND_ROLE_COUNT];
  // The prepared music loops for 3, 4 and 5 rows ("easy", "medium", "hard").
  void* musicPlayers[3] = {};
  void startRowMusic();
  void stopRowMusic(bool release);
  void initInterface();
  bool soundsLoaded = false;

  // Sharing and tutorial.
  bool tweetPending = false;
  bool postPending = false;
  int tutorialReturnPage = 3;

 private:
  static ExampleGame* m_pInstance;
};
