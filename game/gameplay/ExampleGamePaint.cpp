// ExampleGame: the least drawing of a round until the board's own painting exists: the sky, the
// wires and every bird on screen as a plate of its colour (specials white, zapped birds
// shrinking and dimmed), the touch paths, then the effects.
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"

void ExampleGame::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  const int W = screenWidth();
  const int H = screenHeight();
  g->FillRectHorizDegrade(0, 0, W, H, skyColours[0], skyColours[1]);
  for (int r = 0; r < NUM_OF_SLIDERS; ++r) {
    const float top = boardTop + r * (cardHeight + rowGap);
    g->FillRect(0, static_cast<int>(top + cardHeight / 2.0f), W, 2, static_cast<int>(0xFF303030));
    for (int c = 0; c < slides[r].cardCount; ++c) {
      const TCard& card = board[r][c];
      const int x = static_cast<int>(card.rect.left);
      const int w = static_cast<int>(card.width) - 4;
      if (w <= 0 || x + w < 0 || x >= W) continue;
      int colour = getColor(r, c);
      if (card.kind >= 4 && card.kind != 5 && card.kind != 8 && card.kind != 9)
        colour = static_cast<int>(0xFFFFFFFF);
      if (!card.alive) colour = (colour & 0x00FFFFFF) | 0x80000000;
      const int inset = card.inRegion && regionGlowOn ? 2 : 6;
      g->FillRect(x + 2, static_cast<int>(card.rect.top) + inset, w, static_cast<int>(cardHeight) - 2 * inset,
                  colour);
      if (card.kind >= 4) {
        g->FillRect(x + w / 2 - 4, static_cast<int>(card.rect.top + cardHeight / 2.0f) - 4, 10, 8,
                    card.kind == 7 ? static_cast<int>(0xFF000000) : static_cast<int>(0xFFFF9A1C));
      }
    }
  }
  for (int s = 0; s < TOUCH_SLOTS; ++s) {
    for (int p = 0; p < touchSlot[s].count; ++p) {
      g->FillRect(static_cast<int>(touchPaths[s][p].x) - 2, static_cast<int>(touchPaths[s][p].y) - 2, 4, 4,
                  static_cast<int>(0xFFFFFFFF));
    }
  }
  effHandler->paintEffects(g);
  GameApp* app = GameApp::Instance();
  if (app != nullptr && app->smallFont != nullptr) {
    VUZ::Types::String text;
    text.Printf("%d", score);
    app->smallFont->DrawString(g, text, W / 2, 4, 1 | 16, static_cast<int>(0xFFFFFFFF));
  }
}
