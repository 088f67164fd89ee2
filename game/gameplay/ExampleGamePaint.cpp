// ExampleGame: the painting of the gameplay screen below the head-up display: the sky and the
// parallax background (clouds, hills, poles, wires and the poles' sign), every visible card with
// its layered sprite players, the board's fade-in during the intro, the two-player splash, the
// end-of-match zoom, and the soft-key beam the menus lay into touch path 0. Fixes the order in
// which Paint calls the HUD layers, the egg, the tutorial and the effects. Stands on the engine's
// 2D context, sprite banks and fonts.
#include <cstring>

#include "game/gameplay/EggObj.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/Tutorial.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"

using VUZ::Legacy::Graphics;
using VUZ::Legacy::Object2D;

namespace {

// Full alpha and full colour channels. The cast is needed because the paint calls take a signed
// int, which cannot hold 0xFFFFFFFF as a positive value.
constexpr int kWhite = static_cast<int>(0xFFFFFFFF);

int LayoutOffset(int i) {
  GameApp* app = GameApp::Instance();
  return app != nullptr ? app->layoutOffsets[i] : 0;
}

// A bank that was not loaded paints nothing, so the callers below need no checks of their own.
void Frame(VUZ::Legacy::Rarazuv* bank, Graphics* g, int frame, float x, float y, int colour = kWhite) {
  if (bank != nullptr) bank->PaintFramef(g, frame, x, y, 0, true, colour);
}

void Sprite(Object2D* sprite, Graphics* g, float x, float y, int colour, float timeOffset = 0.0f) {
  if (sprite != nullptr) sprite->Paint(g, x, y, colour, timeOffset);
}

}  // namespace

// Keeps the colour channels and replaces the alpha. Only the low 8 bits of alpha count, so callers
// have to stay within 0 to 255: white with 128 gives 0x80FFFFFF, but 300 would wrap to 44. The
// work is done unsigned so that the shift cannot run into the sign bit.
int getBlended(int argb, int alpha) {
  return static_cast<int>((static_cast<uint32_t>(argb) & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) & 0xFFu)
                                                                            << 24);
}

// --- Order --------------------------------------------------------------------------------------

ExampleGame::ZoomTransform ExampleGame::resultZoomTransform() const {
  const float W = static_cast<float>(screenWidth());
  const float H = static_cast<float>(screenHeight());
  // The battle bar puts the marker and the result on the left only while this player trails.
  const bool anchorRight = GAME_MODE == MODE_RACE || !(score < opponentScore);
  // Scaling by 1 + resultZoom moves the far edges outward, and the offsets pull them back. With W
  // 480 and a zoom of 0.5 the scale is 1.5 and x is -240, so the point 480 lands on 480 * 1.5 -
  // 240 = 480 and the right edge stands still. The bottom edge is held the same way; an x offset
  // of 0 holds the left edge.
  return {anchorRight ? -W * resultZoom : 0.0f, -H * resultZoom, 1.0f + resultZoom};
}

// Leaves one transform on the stack, which the caller has to pop.
void ExampleGame::pushResultZoom(Graphics* g) {
  const ZoomTransform zoom = resultZoomTransform();
  g->PushTransform(zoom.x, zoom.y, zoom.scale, zoom.scale, 0.0f);
}

void ExampleGame::Paint(Graphics* g) {
  if (g == nullptr) return;
  const int W = screenWidth();
  const bool zoomed = matchState > 0;
  // From here on, every way out of Paint must pop this transform once; the intro branch does so
  // before its own return.
  if (zoomed) pushResultZoom(g);
  PaintBg(g, boardScaleX(), boardScaleY());
  if (gamePhase == PHASE_INTRO) {
    // The intro paints its birds with their rising alphas in place of PaintBoard, and the match
    // splash goes on last, over the head-up display.
    PaintIntro(g);
    PaintHudLayer1(g);
    PaintHudLayer2(g);
    Frame(hudBank, g, 14, static_cast<float>(W), 0.0f);
    if (isMultiplayer) PaintSplash(g);
    if (zoomed) g->PopTransform();
    return;
  }
  PaintBoard(g);
  if (egg != nullptr) egg->Paint(g);
  // The tutorial's information panel holds the round until it is closed: its veil and panel lie
  // over the head-up display, so that neither the score nor the timer shows through its title.
  const bool tutorialPanel = gamePhase == PHASE_TUTORIAL && isTutorialInAddInfo();
  if (gamePhase == PHASE_TUTORIAL && tutorial != nullptr && !tutorialPanel) tutorial->Paint(g);
  // Popped before the head-up display, so that only the background, the birds, the egg and the
  // tutorial's gestures grow with the result.
  if (zoomed) g->PopTransform();
  PaintHudLayer1(g);
  // The zen round's question (painted with the head-up display) shows alone: the messages, flashes
  // and feathers still under way ("Go!" among them) run on unseen while it is open.
  if (!(GAME_MODE == MODE_ZEN && zenStopDialog)) effHandler->renderFrontEffects(g);
  PaintHudLayer2(g);
  Frame(hudBank, g, 14, static_cast<float>(W), 0.0f);
  if (tutorialPanel && !applicationPaused()) tutorial->Paint(g);
}

bool ExampleGame::applicationPaused() {
  const VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr && desktop->IsPaused();
}

// --- Background ---------------------------------------------------------------------------------

void ExampleGame::PaintBg(Graphics* g, float sx, float sy) {
  if (g == nullptr) return;
  const int W = screenWidth();
  const int H = screenHeight();
  const float pollW = static_cast<float>(POLLW);
  g->FillRectHorizDegrade(0, 0, W, H, skyColours[0], skyColours[1]);
  Frame(bgBank, g, 17, 300.0f + LayoutOffset(3), 0.0f);
  // Two copies lie 777 apart, the same distance at which updateBg wraps cloudOffset, so the wrap
  // does not show. At an offset of 100 they stand at -100 and 677.
  Frame(bgBank, g, 0, -cloudOffset, 0.0f, ArgbOf(skyColours[3]));
  Frame(bgBank, g, 0, 777.0f - cloudOffset, 0.0f, ArgbOf(skyColours[3]));
  // The hills repeat at the frame width less 1. updateBg wraps hillOffset by the same expression,
  // fallback included, and the two must stay equal or the hills jump.
  const float hillWidth = bgBank != nullptr ? static_cast<float>(bgBank->GetFrameWidth(1) - 1) : 511.0f;
  const float hillY = 2.0f * LayoutOffset(1);
  Frame(bgBank, g, 1, -hillOffset, hillY, ArgbOf(skyColours[2]));
  Frame(bgBank, g, 1, hillWidth - hillOffset, hillY, ArgbOf(skyColours[2]));
  effHandler->renderBackEffects(g);

  // The wire of row r runs along the bottom edge of its birds, as placeRow lays them. With
  // boardTop 40, height 64 and gap 2, row 1 spans 106 to 170 and its wire is at 40 + 64 + 66 =
  // 170.
  auto wireY = [&](int r) { return boardTop + cardHeight + r * (rowGap + cardHeight); };
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    g->PushTransform(-poleOffset, wireY(r), sx, sy, 0.0f);
    Frame(bgBank, g, 3, 0.0f, 0.0f);
    // The transform scales x by sx, so the spacing is divided by it first and the second copy
    // lands exactly pollW screen pixels on. With sx 0.5, 560 becomes 1120 and is painted at 560.
    Frame(bgBank, g, 3, pollW / sx, 0.0f);
    g->PopTransform();
  }
  g->PushTransform(-poleOffset, 0.0f, sx, sy, 0.0f);
  Frame(bgBank, g, 5, 0.0f, 0.0f);
  Frame(bgBank, g, 5, pollW / sx, 0.0f);
  g->PopTransform();
  if (poleText != nullptr) RenderTextOnPole(g, poleText, -poleOffset, 0.0f, sx, sy, 0.0f);

  const bool lowEnergy = GAME_MODE == MODE_SURVIVAL && energy < 20.0f;
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    g->PushTransform(-poleOffset, wireY(r), 1.0f, 1.0f, 0.0f);
    Frame(bgBank, g, 4, 0.0f, 0.0f);
    Frame(bgBank, g, 4, pollW, 0.0f);
    if ((isFrozen() && freezeColour < 0) || lowEnergy) {
      // In a freeze the wires take the opposite of the birds' frost: at frost 200 the birds' ice
      // in PaintCard has alpha 200 and the wires 55. Low energy in survival shows the wires at
      // full strength instead.
      const int alpha = lowEnergy ? 255 : 255 - static_cast<int>(slides[r].frost);
      const int colour = getBlended(kWhite, alpha);
      // Additive painting is a state of the context, so it is switched off again as soon as the
      // two frost sprites are done.
      g->EnableAdditive(true);
      Sprite(frostSprite, g, 0.0f, 0.0f, colour);
      Sprite(frostSprite, g, pollW, 0.0f, colour);
      g->EnableAdditive(false);
    }
    g->PopTransform();
    g->PushTransform(-poleOffset, wireY(r), sx, sy, 0.0f);
    Frame(bgBank, g, 2, 0.0f, 0.0f);
    Frame(bgBank, g, 2, pollW / sx, 0.0f);
    g->PopTransform();
  }
  if (!isFrozen() && jokerRush > 0.0f) {
    // The time offset of half a unit per row keeps the rows' sparks out of step with each other.
    for (int r = 0; r < NUM_OF_SLIDERS; ++r) Sprite(sparkSprite, g, 0.0f, wireY(r), kWhite, r * 0.5f);
  }
}

void ExampleGame::RenderTextOnPole(Graphics* g, VUZ::Types::String* text, float x, float y, float sx,
                                   float sy, float) {
  GameApp* app = GameApp::Instance();
  if (g == nullptr || text == nullptr) return;
  // More than 15 characters means that index 15 lies within the text, so the writes below stay
  // inside the copy.
  if (text->Length() > 15) {
    // 12 characters and "...": shortened once, in place.
    VUZ::Types::String shortened(*text);
    char* s = shortened.toCharArray();
    // A text of 20 characters keeps those at 0 to 11, gets dots at 12 to 14 and ends at 15. The
    // result has length 15, so the test above does not pass again on later frames.
    s[12] = s[13] = s[14] = '.';
    s[15] = '\0';
    *text = VUZ::Types::String(static_cast<const char*>(s));
  }
  VUZ::Legacy::Font* font = app != nullptr ? app->smallFont : nullptr;
  const int width = (font != nullptr ? font->GetStringWidth(text->toCharArray()) : 0) + 20;
  const int frameWidth = bgBank != nullptr ? bgBank->GetFrameWidth(8) : 1;
  const int frameHeight = bgBank != nullptr ? bgBank->GetFrameHeight(8) : 0;
  const int half = frameHeight / 2;
  // Read before POLLW may be widened below, so in this frame the second sign still hangs on the
  // pole that PaintBg has already painted.
  const int pollW = POLLW;
  // The far negative value marks a text that has not been measured. It now starts at minus half
  // its width, and the poles move apart if needed so that the spacing covers the screen plus one
  // sign: 480 wide with a sign of 100 raises 560 to 580.
  if (poleTextPos < -10000.0f) {
    poleTextPos = -width / 2.0f;
    if (POLLW < screenWidth() + width) POLLW = screenWidth() + width;
  }
  // The sign stays unpainted until updateBg has carried poleTextPos past zero at 95 a second, so a
  // sign 190 wide waits one second.
  if (!(poleTextPos > 0.0f)) return;
  for (float poleX : {x, x + pollW}) {
    // The board's frame is stretched to the measured text: a frame 64 wide behind a text of 128 is
    // scaled by 2 * sx. The fallback of 1 avoids a division by zero.
    g->PushTransform(poleX, y + half, sx * width / (frameWidth > 0 ? frameWidth : 1), sy, 0.0f);
    Frame(bgBank, g, 8, 0.0f, 0.0f);
    g->PopTransform();
    if (font != nullptr)
      font->DrawStringS(g, *text, static_cast<int>(poleX), static_cast<int>(y + half), 3, sx, kWhite);
  }
}

// --- Board --------------------------------------------------------------------------------------

bool ExampleGame::cardVisible(int row, int index) const {
  const TCard& c = board[row][index];
  // A bird that only touches an edge of the screen does not count as visible.
  return c.rect.left > -c.width && c.rect.left < screenWidth();
}

void ExampleGame::PaintBoard(Graphics* g) {
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    for (int i = 0; i < slides[r].cardCount && i < ROW_CARDS; ++i) {
      if (cardVisible(r, i)) PaintCard(g, r, i);
    }
  }
}

void ExampleGame::PaintCard(Graphics* g, int row, int index) {
  const TCard& c = board[row][index];
  const float x = c.rect.left;
  const float y = c.rect.top;
  // The slots follow the order in which createSpritePlayers sets the prototypes: 0 back, 1 face, 2
  // tap face, 3 the sprite from getCardDisp, 4 glowing back, 5 glowing face, 6 glow, 7 the ice.
  Object2D* const* slot = c.sprites;
  if (!c.alive) {
    // A zapped bird shows the flash and, until removeZappedCards has run dieDelay down, slot 3 on
    // top. None of the living layers apply to it.
    Sprite(zapSprite, g, c.rect.GetCenterX(), c.rect.GetCenterY(), getColor(row, index));
    if (c.dieDelay > 0.0f) Sprite(slot[3], g, x, y, kWhite);
    return;
  }
  // During a tap match the birds of the chosen colour leave out their usual face, because slot 2
  // takes its place further down.
  const bool frozenFace = freezeColour >= 0 && freezeColour == c.kind;
  if (!regionGlowOn || !c.inRegion) {
    if (cardBacksOn) Sprite(slot[0], g, x, y, getColor(row, index));
    if (c.kind == 6 || c.kind == 7) {
      g->EnableAdditive(true);
      Sprite(slot[6], g, x, y, kWhite);
      g->EnableAdditive(false);
    }
    if (!frozenFace) Sprite(slot[1], g, x, y, kWhite);
    if (c.kind == 5) Sprite(slot[5], g, x, y, getColor(c.subColour));
  } else {
    if (cardBacksOn) Sprite(slot[4], g, x, y, getColor(row, index));
    if (!frozenFace) {
      // An untouched bird of a region plays its face shifted by its own phase, so neighbours do
      // not move in unison; a touched one changes to the glowing face.
      if (!c.touched)
        Sprite(slot[1], g, x, y, kWhite, c.phase);
      else
        Sprite(slot[5], g, x, y, kWhite);
    }
  }
  const bool subKind = c.kind == 8 || c.kind == 9;
  if (c.kind == bonusColour || (subKind && c.subColour == bonusColour)) {
    const float scaleX = slot[0] != nullptr ? slot[0]->GetScaleX() : 1.0f;
    const float scaleY = slot[0] != nullptr ? slot[0]->GetScaleY() : 1.0f;
    g->PushTransform(x, y, scaleX, scaleY, 0.0f);
    // This paints starProgress + 1 pips, 7 apart: with starProgress 2, k runs over -1, 0 and 1 and
    // the pips stand at -9, -2 and 5. The pushed scale is that of the bird's back, so they shrink
    // along with the birds.
    for (int k = -1; k <= starProgress - 1; ++k) Sprite(pipSprite, g, 7.0f * k - 2.0f, 0.0f, kWhite, 0.5f);
    g->PopTransform();
  }
  // While a tap match runs: the birds of its colour, every joker, and the makers of that colour.
  if (freezeColour >= 0 &&
      (c.kind == freezeColour || c.kind == 4 || (subKind && c.subColour == freezeColour)))
    Sprite(slot[2], g, x, y, kWhite);
  if (isFrozen() && isFrosted(row) && freezeColour < 0)
    Sprite(slot[7], g, x, y, getBlended(kWhite, static_cast<int>(slides[row].frost)));
}

void ExampleGame::PaintIntro(Graphics* g) {
  // Backs and faces have separate alphas, which updateIntro raises from 1 to 255 in the first
  // second. Glow, pips and ice are left out until play begins.
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    for (int i = 0; i < slides[r].cardCount && i < ROW_CARDS; ++i) {
      if (!cardVisible(r, i)) continue;
      const TCard& c = board[r][i];
      if (cardBacksOn)
        Sprite(c.sprites[0], g, c.rect.left, c.rect.top,
               getBlended(getColor(r, i), static_cast<int>(introBackAlpha)));
      Sprite(c.sprites[1], g, c.rect.left, c.rect.top, getBlended(kWhite, static_cast<int>(introFaceAlpha)));
    }
  }
}

void ExampleGame::PaintSplash(Graphics* g) {
  const int W = screenWidth();
  const int H = screenHeight();
  if (splashImage != nullptr) g->DrawImage(splashImage, W / 2, H / 2, 3);
  GameApp* app = GameApp::Instance();
  // The text appears once readySent is set, which updateIntro does as it sends its ready message.
  if (readySent && app != nullptr && app->largeFont != nullptr)
    app->largeFont->DrawStringS(g, text(372), W / 2, static_cast<int>(H * 0.9f), 3, 0.8f, kWhite);
}

// --- Soft light ---------------------------------------------------------------------------------

void ExampleGame::setSoftLight(int x, int y, bool left, bool right, bool centre) {
  const int W = screenWidth();
  const int H = screenHeight();
  const bool flags[3] = {left, right, centre};
  // The beam starts 60 wide at the bottom of the screen. With W 480 the anchors are 0, 420 and 210
  // and the ends 60, 480 and 270. dropSoftLight knows a beam by these same anchors, so both places
  // have to change together.
  const int anchors[3] = {0, W - 60, (W - 60) / 2};
  const int ends[3] = {60, W, (W + 60) / 2};
  for (int k = 0; k < 3; ++k) {
    if (!flags[k]) continue;
    TouchSlot& slot = touchSlot[0];
    if (touchPaths[0].Length() < 3) touchPaths[0].SetLength(PATH_POINTS);
    // An empty slot, or a three-point path starting at another anchor, is laid anew. Otherwise the
    // base stays and only the middle point follows x and y.
    if (slot.count == 0 || (slot.count == 3 && touchPaths[0][0].x != static_cast<float>(anchors[k]))) {
      touchPaths[0][0] = VUZ::Math::Vector2(static_cast<float>(anchors[k]), static_cast<float>(H - 50));
      touchPaths[0][1] = VUZ::Math::Vector2(static_cast<float>(x), static_cast<float>(y));
      touchPaths[0][2] = VUZ::Math::Vector2(static_cast<float>(ends[k]), static_cast<float>(H));
      slot.count = 3;
    } else {
      touchPaths[0][1] = VUZ::Math::Vector2(static_cast<float>(x), static_cast<float>(y));
    }
  }
}

void ExampleGame::dropSoftLight() {
  const int W = screenWidth();
  const int H = screenHeight();
  const VUZ::Types::Array<VUZ::Math::Vector2>& path = touchPaths[0];
  // A beam is known by its shape alone: three points, the first at height H - 50 and on one of the
  // anchors. The exact float comparison works because setSoftLight converts the same integers.
  // Other paths are left alone.
  if (touchSlot[0].count != 3 || path.Length() < 3 || path[0].y != static_cast<float>(H - 50)) return;
  for (const int anchor : {0, W - 60, (W - 60) / 2}) {
    if (path[0].x == static_cast<float>(anchor)) {
      touchSlot[0].count = 0;
      return;
    }
  }
}

// --- Players and standing effects ---------------------------------------------------------------

void ExampleGame::createSpritePlayers() {
  // Makes a player only when it is missing and its bank is loaded, so repeated calls neither leak
  // players nor restart their animations, and a call after the art has arrived fills the gaps.
  auto make = [](VUZ::Legacy::Object2D*& player, VUZ::Legacy::Rarazuv* bank, int anim) {
    if (player != nullptr || bank == nullptr) return;
    player = new Object2D(bank, bank->GetImage(), 0);
    player->SetAnim(anim);
  };
  make(zapSprite, cardBank, 84);
  make(pipSprite, cardBank, 45);
  make(frostSprite, bgBank, 4);
  make(sparkSprite, effectsBank, 2);
  make(rushSprite, hudBank, 3);
  for (int p = 0; p < PROTOTYPES; ++p) {
    TCard& proto = m_cardProp[p];
    for (int s = 0; s < 8; ++s) make(proto.sprites[s], cardBank, 0);
    const int anims[8] = {getCardBg(proto), getCardFace(proto), getTapFace(proto), getCardDisp(proto),
                          getGlowBg(proto), getGlowFace(proto), getGlow(proto),    65};
    // Prototype animations are set on each call, also for players made earlier, because they
    // depend on what the prototype stands for now.
    for (int s = 0; s < 8; ++s) {
      if (proto.sprites[s] != nullptr) proto.sprites[s]->SetAnim(anims[s]);
    }
  }
  // Newly made players have not been given the board's present bird size yet.
  applyCardSize(cardWidth, cardHeight);
}

void ExampleGame::createStandingEffects() {
  // One laser found stands for the whole set, so Init can call this for each round without adding
  // the effects twice.
  if (effHandler == nullptr || effHandler->LastOf(EFF_LASER) != nullptr) return;
  for (int t = 0; t < TOUCH_SLOTS; ++t) effHandler->addEffect(new EffLaser(this, t));
  effHandler->addEffect(new EffParticle(0.0f, 0.0f, 3, 25, kWhite, 999999.0f));
}
