// The interface bank ("interface.bin", texture 34): the head-up display of a round (energy bar,
// clock, pause button, race and battle bars with their markers and overlays), the dialog panel
// that carries every message box, the tutorial's hand, the record ribbon and the bars of the
// two-player chart. Frame and animation numbers are the game's.
#include <cmath>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/KeyArt.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {
namespace {

constexpr int kBarW = 260;  // energy bar length (frame 16)
constexpr int kMatchBarW = 400, kMatchBarH = 30;
constexpr int kPanelW = 340, kPanelH = 230;

void Hand(cairo_t* cr, const Palette& pal, double tipX, double tipY, bool pressed) {
  const Rgba ink = Argb(pal.outline);
  const Rgba skin{1, 0.87, 0.74, 1};
  cairo_save(cr);
  cairo_translate(cr, tipX, tipY);
  if (pressed) {
    cairo_arc(cr, 0, 0, 9, 0, 2 * M_PI);
    SetColour(cr, Rgba{1, 1, 1, 0.6});
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  // Index finger pointing up, the fist below it.
  RoundedRect(cr, -5, 0, 10, 24, 5);
  FillAndOutline(cr, skin, ink, 2);
  RoundedRect(cr, -7, 16, 30, 22, 8);
  FillAndOutline(cr, skin, ink, 2);
  for (int i = 0; i < 2; ++i) {
    cairo_move_to(cr, 5 + i * 7, 18);
    cairo_line_to(cr, 5 + i * 7, 26);
  }
  SetColour(cr, ink);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  RoundedRect(cr, -5, 36, 26, 8, 3);
  FillAndOutline(cr, Argb(pal.button), ink, 2);
  cairo_restore(cr);
}

void BarTrough(cairo_t* cr, const Palette& pal, double w, double h) {
  RoundedRect(cr, 1, 1, w - 2, h - 2, h / 2 - 1);
  SetColour(cr, Rgba{0.08, 0.1, 0.16, 0.75});
  cairo_fill_preserve(cr);
  SetColour(cr, Argb(pal.outline));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void Marker(cairo_t* cr, const Palette& pal, int colour, double w, double h) {
  // A round bird-head token standing on the bar.
  const Rgba ink = Argb(pal.outline);
  cairo_move_to(cr, w / 2 - 5, h - 4);
  cairo_line_to(cr, w / 2, h);
  cairo_line_to(cr, w / 2 + 5, h - 4);
  cairo_close_path(cr);
  FillAndOutline(cr, Argb(pal.birdBody[colour]), ink, 1.4);
  BirdLook look;
  look.colour = colour;
  look.feet = false;
  PaintBird(cr, pal, w / 2, h / 2 - 2, w * 1.05, look);
}

// The crown of the leader's cap in the two-player chart, 44 x 30 (the caller fills it).
void CrownPath(cairo_t* cr) {
  cairo_move_to(cr, 6, 26);
  cairo_line_to(cr, 4, 8);
  cairo_line_to(cr, 14, 16);
  cairo_line_to(cr, 22, 3);
  cairo_line_to(cr, 30, 16);
  cairo_line_to(cr, 40, 8);
  cairo_line_to(cr, 38, 26);
  cairo_close_path(cr);
}

}  // namespace

BankArt BuildInterfaceBank(const Palette& pal) {
  BankBuilder b(1024);
  const Rgba ink = Argb(pal.outline);

  // Energy bar of survival, drawn at (97, H - 28): trough 25, housing 27, fill animation 0, tip
  // animation 1, the rising-energy sparkle 19, and frame 16 whose width is the bar's length.
  b.Picture(25, kBarW + 8, 28, 4, 0, [&pal](cairo_t* cr) {
    cairo_translate(cr, 0, 2);
    BarTrough(cr, pal, kBarW + 8, 24);
  });
  b.Picture(27, 100, 28, 0, 0, [&pal, ink](cairo_t* cr) {
    RoundedRect(cr, 2, 1, 98, 26, 10);
    GradientFillAndOutline(cr, 0, 28, Lighter(Argb(pal.panel), 0.1), Darker(Argb(pal.panel), 0.2), ink, 2);
  });
  auto fill = [&pal](double shimmer) {
    return [&pal, shimmer](cairo_t* cr) {
      RoundedRect(cr, 0, 5, kBarW, 18, 9);
      cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, kBarW, 0);
      const Rgba bad = Argb(pal.bad), mid = Argb(pal.birdBody[2]), good = Argb(pal.good);
      cairo_pattern_add_color_stop_rgb(p, 0, bad.r, bad.g, bad.b);
      cairo_pattern_add_color_stop_rgb(p, 0.3, mid.r, mid.g, mid.b);
      cairo_pattern_add_color_stop_rgb(p, 1, good.r, good.g, good.b);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
      RoundedRect(cr, 4, 7, kBarW - 8, 5, 2.5);
      SetColour(cr, Rgba{1, 1, 1, 0.35});
      cairo_fill(cr);
      for (int i = 0; i < 8; ++i) {
        const double x = std::fmod(i * 34 + shimmer * 34, kBarW);
        cairo_move_to(cr, x, 22);
        cairo_line_to(cr, x + 10, 6);
      }
      SetColour(cr, Rgba{1, 1, 1, 0.18});
      cairo_set_line_width(cr, 5);
      cairo_stroke(cr);
    };
  };
  b.Picture(16, kBarW, 28, 0, 0, fill(0));
  b.Anim(0, {{16, 6}, {b.Extra(kBarW, 28, 0, 0, fill(0.5)), 6}});
  b.Anim(1, {{b.Extra(28, 28, 14, 0,
                      [&pal](cairo_t* cr) {
                        Glow(cr, 14, 14, 13, WithAlpha(Argb(pal.spark), 0.95));
                        StarPath(cr, 14, 14, 8, 2.5, 4, 0);
                        SetColour(cr, Rgba{1, 1, 1, 1});
                        cairo_fill(cr);
                      }),
              4},
             {b.Extra(28, 28, 14, 0,
                      [&pal](cairo_t* cr) {
                        Glow(cr, 14, 14, 10, WithAlpha(Argb(pal.spark), 0.9));
                        StarPath(cr, 14, 14, 6, 2, 4, M_PI / 4);
                        SetColour(cr, Rgba{1, 1, 1, 1});
                        cairo_fill(cr);
                      }),
              4}});
  b.Picture(19, kBarW, 28, 0, 0, [](cairo_t* cr) {
    RoundedRect(cr, 0, 5, kBarW, 18, 9);
    SetColour(cr, Rgba{1, 1, 1, 0.45});
    cairo_fill(cr);
    for (int i = 0; i < 12; ++i) {
      StarPath(cr, 10 + i * 21.5, 14 + (i % 2 ? -3 : 3), 4, 1.2, 4, 0);
    }
    SetColour(cr, Rgba{1, 1, 1, 1});
    cairo_fill(cr);
  });
  // 14: the pause button in the top right corner; 15: the clock beside the timer.
  b.Picture(14, 40, 40, 40, 0, [&pal](cairo_t* cr) {
    PaintKeyPlate(cr, pal, 4, 2, 34, 34, false);
    PaintIcon(cr, pal, Icon::kPause, 21, 18, 18);
  });
  b.Picture(15, 28, 28, 14, 14, [&pal, ink](cairo_t* cr) {
    cairo_arc(cr, 14, 15, 11, 0, 2 * M_PI);
    FillAndOutline(cr, Rgba{1, 1, 1, 1}, ink, 2.2);
    RoundedRect(cr, 11, 1, 6, 4, 1);
    FillAndOutline(cr, Argb(pal.bad), ink, 1.4);
    cairo_move_to(cr, 14, 15);
    cairo_line_to(cr, 14, 8);
    cairo_move_to(cr, 14, 15);
    cairo_line_to(cr, 19, 17);
    SetColour(cr, ink);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  });
  // Race bar 10 and battle bar 11 along the bottom edge, with their markers 1 (own), 5 (rival)
  // and 9 (battle).
  b.Picture(10, kMatchBarW, kMatchBarH, 0, 0, [&pal](cairo_t* cr) {
    BarTrough(cr, pal, kMatchBarW, kMatchBarH);
    for (int i = 1; i < 10; ++i) {
      cairo_move_to(cr, i * kMatchBarW / 10.0, 9);
      cairo_line_to(cr, i * kMatchBarW / 10.0, kMatchBarH - 9);
    }
    SetColour(cr, Rgba{1, 1, 1, 0.3});
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  });
  b.Picture(11, kMatchBarW, kMatchBarH, 0, 0, [&pal](cairo_t* cr) {
    BarTrough(cr, pal, kMatchBarW, kMatchBarH);
    RoundedRect(cr, 4, 6, kMatchBarW / 2.0 - 4, kMatchBarH - 12, 6);
    SetColour(cr, WithAlpha(Argb(pal.bad), 0.5));
    cairo_fill(cr);
    RoundedRect(cr, kMatchBarW / 2.0, 6, kMatchBarW / 2.0 - 4, kMatchBarH - 12, 6);
    SetColour(cr, WithAlpha(Argb(pal.birdBody[3]), 0.5));
    cairo_fill(cr);
  });
  b.Picture(1, 26, kMatchBarH, 0, 0, [&pal](cairo_t* cr) { Marker(cr, pal, 3, 26, kMatchBarH); });
  b.Picture(5, 26, kMatchBarH, 0, 0, [&pal](cairo_t* cr) { Marker(cr, pal, 0, 26, kMatchBarH); });
  b.Picture(9, 26, kMatchBarH, 0, 0, [&pal](cairo_t* cr) { Marker(cr, pal, 2, 26, kMatchBarH); });
  // Overlays of the match bars: 10 the race's finish flag, 11 sparkles (a won race, and the
  // battle bar), 12 the centre mark and end stars (a lost race dims, the battle bar's second
  // layer).
  auto flag = [&pal, ink](double wave) {
    return [&pal, ink, wave](cairo_t* cr) {
      const double x = kMatchBarW - 22;
      cairo_move_to(cr, x, 2);
      cairo_line_to(cr, x, kMatchBarH - 2);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
          cairo_rectangle(cr, x + 1 + c * 4, 3 + r * 4 + std::sin(c + wave) * 1.2, 4, 4);
          SetColour(cr, (r + c) % 2 ? Rgba{1, 1, 1, 1} : Rgba{0.1, 0.1, 0.1, 1});
          cairo_fill(cr);
        }
      }
      (void)pal;
    };
  };
  b.Anim(10, {{b.Extra(kMatchBarW, kMatchBarH, 0, 0, flag(0)), 6},
              {b.Extra(kMatchBarW, kMatchBarH, 0, 0, flag(2)), 6}});
  auto sparkle = [&pal](int k) {
    return [&pal, k](cairo_t* cr) {
      for (int i = 0; i < 10; ++i) {
        StarPath(cr, 20 + i * 40 + (k % 2) * 20, 15 + ((i + k) % 2 ? -6 : 6), 5, 1.4, 4, 0);
        SetColour(cr, WithAlpha(Argb(pal.gold), 0.95));
        cairo_fill(cr);
      }
    };
  };
  b.Anim(11, {{b.Extra(kMatchBarW, kMatchBarH, 0, 0, sparkle(0)), 5},
              {b.Extra(kMatchBarW, kMatchBarH, 0, 0, sparkle(1)), 5}});
  b.Anim(12, {{b.Extra(kMatchBarW, kMatchBarH, 0, 0,
                       [&pal, ink](cairo_t* cr) {
                         cairo_move_to(cr, kMatchBarW / 2.0, 0);
                         cairo_line_to(cr, kMatchBarW / 2.0, kMatchBarH);
                         SetColour(cr, Rgba{1, 1, 1, 0.9});
                         cairo_set_line_width(cr, 3);
                         cairo_stroke(cr);
                         PaintStar(cr, pal, 10, kMatchBarH / 2.0, 7, Argb(pal.bad));
                         PaintStar(cr, pal, kMatchBarW - 10, kMatchBarH / 2.0, 7, Argb(pal.birdBody[3]));
                         (void)ink;
                       }),
               30}});
  // 8: the boost over the own race marker after each score.
  std::vector<Step> boost;
  for (int k = 0; k < 3; ++k) {
    boost.push_back(Step{b.Extra(26, kMatchBarH, 0, 0,
                                 [&pal, k](cairo_t* cr) {
                                   Glow(cr, 13, 15, 13 + k * 2, WithAlpha(Argb(pal.spark), 0.8 - k * 0.2));
                                   for (int i = 0; i < 3; ++i) {
                                     StarPath(cr, 5 + i * 8, 5 + ((i + k) % 3) * 8, 3.5, 1, 4, 0);
                                   }
                                   SetColour(cr, Rgba{1, 1, 1, 1});
                                   cairo_fill(cr);
                                 }),
                         2});
  }
  b.Anim(8, boost);
  // 3: the joker rush, a rainbow streak along the top of the screen (drawn at x -40).
  std::vector<Step> rush;
  for (int k = 0; k < 3; ++k) {
    rush.push_back(Step{b.Extra(640, 30, 0, -38,
                                [&pal, k](cairo_t* cr) {
                                  for (int i = 0; i < 4; ++i) {
                                    cairo_rectangle(cr, 0, 4 + i * 5, 640, 5);
                                    SetColour(cr, WithAlpha(Argb(pal.birdBody[i]), 0.55));
                                    cairo_fill(cr);
                                  }
                                  for (int i = 0; i < 16; ++i) {
                                    const double x = std::fmod(i * 41 + k * 14, 640.0);
                                    cairo_move_to(cr, x, 2);
                                    cairo_line_to(cr, x + 18, 2);
                                    cairo_move_to(cr, x + 8, 27);
                                    cairo_line_to(cr, x + 30, 27);
                                  }
                                  SetColour(cr, Rgba{1, 1, 1, 0.8});
                                  cairo_set_line_width(cr, 2);
                                  cairo_stroke(cr);
                                }),
                        2, -k * 14, 0});
  }
  b.Anim(3, rush);
  // The tutorial's hand (its fingertip is the anchor): 4 resting on a drag, 5 tapping, 2 waiting,
  // 6 swiping down over a frozen row.
  auto hand = [&](bool pressed) {
    return b.Extra(46, 52, 12, 4, [&pal, pressed](cairo_t* cr) { Hand(cr, pal, 12, 4, pressed); });
  };
  const int handUp = hand(false), handDown = hand(true);
  b.Anim(4, {{handDown, 30}});
  b.Anim(5, {{handUp, 8, 0, -6}, {handDown, 6}, {handUp, 8, 0, -6}, {handUp, 6, 0, -10}});
  b.Anim(2, {{handUp, 12}, {handUp, 12, 4, -3}});
  b.Anim(6, {{handDown, 4, 0, -20},
             {handDown, 4, 0, -10},
             {handDown, 4, 0, 0},
             {handDown, 4, 0, 10},
             {handUp, 10, 0, 14}});
  // 29: the dialog panel; 89: its corner ornament (its width is the panel's text margin).
  b.Picture(29, kPanelW, kPanelH, kPanelW / 2, kPanelH / 2, [&pal, ink](cairo_t* cr) {
    RoundedRect(cr, 4, 8, kPanelW - 8, kPanelH - 10, 22);
    SetColour(cr, Rgba{0, 0, 0, 0.35});
    cairo_fill(cr);
    RoundedRect(cr, 4, 4, kPanelW - 8, kPanelH - 10, 22);
    GradientFillAndOutline(cr, 4, kPanelH - 6, Lighter(Argb(pal.panel), 0.12), Darker(Argb(pal.panel), 0.15),
                           Argb(pal.panelEdge), 3);
    RoundedRect(cr, 14, 14, kPanelW - 28, kPanelH - 30, 14);
    SetColour(cr, WithAlpha(Argb(pal.panelInner), 0.9));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    for (double x : {22.0, kPanelW - 22.0}) {
      for (double y : {22.0, kPanelH - 28.0}) PaintStar(cr, pal, x, y, 5, Argb(pal.gold));
    }
  });
  b.Picture(89, 60, 60, 30, 30, [&pal](cairo_t* cr) { PaintStar(cr, pal, 30, 30, 14, Argb(pal.gold)); });
  // 30: the ribbon of the record banner line.
  b.Picture(30, 220, 50, 110, 25, [&pal, ink](cairo_t* cr) {
    for (int side : {0, 1}) {
      const double x = side ? 196 : 24, d = side ? 1 : -1;
      cairo_move_to(cr, x, 14);
      cairo_line_to(cr, x + d * 22, 14);
      cairo_line_to(cr, x + d * 14, 28);
      cairo_line_to(cr, x + d * 22, 44);
      cairo_line_to(cr, x, 44);
      cairo_close_path(cr);
      FillAndOutline(cr, Darker(Argb(pal.bad), 0.25), ink, 2);
    }
    RoundedRect(cr, 20, 6, 180, 34, 6);
    GradientFillAndOutline(cr, 6, 40, Lighter(Argb(pal.bad), 0.2), Darker(Argb(pal.bad), 0.1), ink, 2.2);
  });
  // Two-player chart: base 74 (bottom centre; the plate the bars stand in, its label near its top
  // and the bars' foot at 30% of its height, tall enough for the bars to rise inside it), bodies 83
  // (own) and 84 (opponent), foot 85, caps measured by 72 (leader, animation 14) and 82 (trailer,
  // animation 15), the "+100" badge 73.
  b.Picture(74, 300, 150, 150, 150, [&pal, ink](cairo_t* cr) {
    RoundedRect(cr, 4, 2, 292, 146, 12);
    GradientFillAndOutline(cr, 2, 148, Lighter(Argb(pal.panel), 0.1), Darker(Argb(pal.panel), 0.2), ink, 2.2);
  });
  auto body = [&pal, ink](int colour) {
    return [&pal, ink, colour](cairo_t* cr) {
      cairo_rectangle(cr, 2, 0, 32, 240);
      cairo_pattern_t* p = cairo_pattern_create_linear(2, 0, 34, 0);
      const Rgba c = Argb(pal.birdBody[colour]);
      cairo_pattern_add_color_stop_rgb(p, 0, Lighter(c, 0.3).r, Lighter(c, 0.3).g, Lighter(c, 0.3).b);
      cairo_pattern_add_color_stop_rgb(p, 1, Darker(c, 0.25).r, Darker(c, 0.25).g, Darker(c, 0.25).b);
      cairo_set_source(cr, p);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(p);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
    };
  };
  b.Picture(83, 36, 240, 18, 0, body(3));
  b.Picture(84, 36, 240, 18, 0, body(0));
  b.Picture(85, 48, 10, 24, 0, [&pal, ink](cairo_t* cr) {
    RoundedRect(cr, 1, 1, 46, 8, 3);
    FillAndOutline(cr, Argb(pal.woodDark), ink, 1.6);
  });
  b.Picture(72, 44, 30, 22, 15, [&pal, ink](cairo_t* cr) {
    CrownPath(cr);
    FillAndOutline(cr, Argb(pal.gold), ink, 2);
  });
  b.Picture(82, 36, 20, 18, 10, [&pal, ink](cairo_t* cr) {
    RoundedRect(cr, 2, 4, 32, 14, 6);
    FillAndOutline(cr, Rgba{0.8, 0.82, 0.88, 1}, ink, 2);
  });
  b.Anim(14, {{72, 12},
              {b.Extra(44, 30, 22, 15,
                       [&pal, ink](cairo_t* cr) {
                         CrownPath(cr);
                         FillAndOutline(cr, Lighter(Argb(pal.gold), 0.4), ink, 2);
                         StarPath(cr, 22, 8, 4, 1, 4, 0);
                         SetColour(cr, Rgba{1, 1, 1, 1});
                         cairo_fill(cr);
                       }),
               4}});
  b.Anim(15, {{82, 30}});
  b.Picture(73, 56, 24, 28, 12, [&pal, ink](cairo_t* cr) {
    RoundedRect(cr, 2, 2, 52, 20, 10);
    FillAndOutline(cr, Argb(pal.good), ink, 2);
  });
  // 7: the highlight of the lobby's current choices.
  // It pulses between a thin gold frame and a thicker, paler one.
  auto highlight = [](Rgba colour, double width) {
    return [colour, width](cairo_t* cr) {
      RoundedRect(cr, 3, 3, 124, 38, 12);
      SetColour(cr, WithAlpha(colour, 0.9));
      cairo_set_line_width(cr, width);
      cairo_stroke(cr);
    };
  };
  b.Anim(7, {{b.Extra(130, 44, 65, 22, highlight(Argb(pal.gold), 3)), 8},
             {b.Extra(130, 44, 65, 22, highlight(Lighter(Argb(pal.gold), 0.5), 4)), 8}});
  for (int a : {9, 13}) b.Anim(a, {{16, 30}});
  return FinishBank(b, "interface.bin", 34);
}

}  // namespace mkbundle
