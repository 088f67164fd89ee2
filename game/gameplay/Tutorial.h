// TutorialObj: the scripted tutorial that runs on the board while the game is in its tutorial
// phase. It walks the player through steps 0 to 15 on three rows of three bird kinds: puts the
// special birds each step needs onto the board, shows a hand over a chain to drag or a bird to
// tap, opens an information panel before each step that introduces a special, advances when the
// game reports that the step was done (triggered), and ends with a panel whose corner button
// returns to the main menu. The game owns it (its tutorial field) and calls Update, OnInput and
// Paint in the tutorial phase. Stands on the game, the engine's sprite players and splines.
#pragma once

#include "vuz/gui/HeldKey.h"

namespace VUZ::GUI::Types {
class InputInfo;
}
namespace VUZ::Legacy {
class Graphics;
class Object2D;
}  // namespace VUZ::Legacy
namespace VUZ::Math {
class NaturalCubicSpline;
}

// Counts down every frame (also below 0); a step advances when it crosses 0.
extern float transitionTime;

class TutorialObj {
 public:
  static constexpr int LAST_STEP = 15;

  TutorialObj();
  ~TutorialObj();
  TutorialObj(const TutorialObj&) = delete;
  TutorialObj& operator=(const TutorialObj&) = delete;

  void init();
  void generateCardIds(bool regenerate);
  void regenBoard();
  void progressState();
  // The game reports that the player did what step k asks.
  void triggered(int k);
  void Update(float seconds);
  void OnInput(VUZ::GUI::Types::InputInfo& info);
  // The device's back key: closes the information panel as its corner key does.
  void OnBackKey();
  void Paint(VUZ::Legacy::Graphics* graphics);
  bool isInState(int s) const { return step == s; }
  // Where the step's hint is drawn on a screen of width x height points with the layout offset
  // `layoutOffset`: the large font's box of boxWidth x boxHeight units, centred both ways, drawn
  // at (x, y) at `scale`. It stands at the layout offset + 265, or higher when the screen is too
  // short for the box to end above its bottom edge.
  struct HintPlace {
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;
    int boxWidth = 0;
    int boxHeight = 0;
    float bottom() const { return y + boxHeight * scale; }
  };
  static HintPlace HintPlaceFor(int width, int height, int layoutOffset);
  bool hasCardFrom(int kind) const;
  bool hasMinCardFrom(int kind, int n) const;

  // Hints and birds (run by Update).
  void UpdateMatch(float seconds, int kind);
  void UpdateTap(float seconds, int kind);
  void addGesture(int n);
  void injectCard(int kind, int n);

  int step = -1;
  VUZ::Legacy::Object2D* hand = nullptr;
  VUZ::Legacy::Object2D* infoSprite = nullptr;
  bool finished = false;
  bool stepDone = false;
  bool gestureShown = false;
  VUZ::Math::NaturalCubicSpline* gesturePath = nullptr;
  bool holdBoard = false;
  bool infoShown = false;
  int titleTextId = 0;
  int bodyTextId = 0;
  float gestureTime = 0.0f;
  float gestureDelay = 1.5f;
  int gestureCells[4][2] = {};
  int gestureCount = 0;
  int buttonPressed = 0;
  // The panel's corner key, the last step's corner key and step 14's battery, each acting only
  // for the finger that lit it.
  VUZ::GUI::HeldKey infoKey;
  VUZ::GUI::HeldKey leaveKey;
  VUZ::GUI::HeldKey batteryKey;
  bool batteryUsed = false;
  float batteryTime = 0.0f;

 private:
  // Closes the information panel (the board moves again), with the click.
  void closeInfo();
  void setHand(int anim, bool restart);
  void releaseEgg();
  // The centre of a board cell.
  static void cellCentre(int row, int index, float& x, float& y);
  // The card of `row` under x, or -1.
  static int cardUnder(int row, float x);
};
