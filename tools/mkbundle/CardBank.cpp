// The card bank ("%d_slide.bin", texture 48): the birds of the board at the card size of a
// three-row board (108 x 64; the game scales it for four and five rows), their backgrounds, glows
// and frost, the disappearances, the eggs and chicks, the menu birds, the rate/remove-ads button
// and the small effects the game plays on cards. Frame and animation numbers are the game's.
#include <cmath>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {
namespace {

constexpr int kCardW = 108, kCardH = 64;
// Bird pictures are 72 x 64, placed 18 pixels in from the card's left edge.
constexpr int kBirdW = 72, kBirdLeft = 18;
constexpr double kBirdSize = 62;

// Frame numbers the game draws directly: the three egg looks and the spiral of the hypno effect.
constexpr int kFrameEgg0 = 0;
constexpr int kFrameSpiral = 4;
constexpr int kFirstFree = 5;

class CardBankBuilder {
 public:
  explicit CardBankBuilder(const Palette& pal) : pal_(pal), b_(1024) {}

  // A bird picture drawn in the card: returns its frame.
  int Bird(const std::function<void(cairo_t*, double, double)>& paint) {
    return b_.Extra(
        kBirdW, kCardH, -kBirdLeft, 0, [paint](cairo_t* cr) { paint(cr, kBirdW / 2.0, kCardH / 2.0 + 1); },
        kFirstFree);
  }
  // A picture covering the card and a margin around it.
  int Card(int margin, Painter paint) {
    return b_.Extra(kCardW + 2 * margin, kCardH + 2 * margin, margin, margin, std::move(paint), kFirstFree);
  }
  // A picture anchored at its centre.
  int Centred(int w, int h, Painter paint) {
    return b_.Extra(w, h, w / 2, h / 2, std::move(paint), kFirstFree);
  }

  void Build();
  BankArt Finish(int theme) { return FinishBank(b_, std::to_string(theme) + "_slide.bin", 48); }

 private:
  void Faces();
  void Specials();
  void Plates();
  void Disappearances();
  void EggsAndChicks();
  void MenuBirds();
  void Button();
  void CardEffects();

  const Palette& pal_;
  BankBuilder b_;
};

void CardBankBuilder::Faces() {
  const Palette& pal = pal_;
  for (int c = 0; c < 4; ++c) {
    auto bird = [&pal, c](Eyes eyes, bool glow) {
      return [&pal, c, eyes, glow](cairo_t* cr, double x, double y) {
        BirdLook look;
        look.colour = c;
        look.eyes = eyes;
        look.glow = glow;
        PaintBird(cr, pal, x, y, kBirdSize, look);
      };
    };
    const int open = Bird(bird(Eyes::kOpen, false));
    const int blink = Bird(bird(Eyes::kClosed, false));
    b_.Anim(c, {{open, 80}, {blink, 4}, {open, 50}, {blink, 3}});
    const int happy = Bird(bird(Eyes::kHappy, true));
    b_.Anim(15 + c, {{happy, 30}});
    // Tap face: the bird of the running colour freeze, glowing inside a target ring.
    int tap[2];
    for (int k = 0; k < 2; ++k) {
      const int f = Bird([&pal, c, k](cairo_t* cr, double x, double y) {
        Glow(cr, x, y, 34, Rgba{0.75, 0.95, 1, 0.9});
        BirdLook look;
        look.colour = c;
        look.eyes = Eyes::kSurprised;
        PaintBird(cr, pal, x, y, kBirdSize, look);
        cairo_arc(cr, x, y, 27 + 3 * k, 0, 2 * M_PI);
        SetColour(cr, WithAlpha(Argb(pal.ice), 0.95));
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
      });
      tap[k] = f;
    }
    b_.Anim(19 + c, {{tap[0], 6}, {tap[1], 6}});
  }
  // Tap overlay of the specials: the target ring alone.
  int ring[2];
  for (int k = 0; k < 2; ++k) {
    ring[k] = Bird([&pal, k](cairo_t* cr, double x, double y) {
      cairo_arc(cr, x, y, 28 + 3 * k, 0, 2 * M_PI);
      SetColour(cr, WithAlpha(Argb(pal.ice), 0.95));
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
      for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 2 + k * M_PI / 4;
        StarPath(cr, x + std::cos(a) * (28 + 3 * k), y + std::sin(a) * (28 + 3 * k), 4, 1.2, 4, 0);
        SetColour(cr, Rgba{1, 1, 1, 1});
        cairo_fill(cr);
      }
    });
  }
  b_.Anim(59, {{ring[0], 6}, {ring[1], 6}});
}

void CardBankBuilder::Specials() {
  const Palette& pal = pal_;
  auto special = [&pal](Special s, int colour, Eyes eyes, bool glow, double phase) {
    return [&pal, s, colour, eyes, glow, phase](cairo_t* cr, double x, double y) {
      PaintSpecial(cr, pal, s, colour, x, y, kBirdSize, eyes, glow, phase);
    };
  };
  // Joker (12, glow 23), bomb (13, glow 25), freeze bird (14, glow 24).
  b_.Anim(12, {{Bird(special(Special::kJoker, 0, Eyes::kOpen, false, 0)), 8},
               {Bird(special(Special::kJoker, 0, Eyes::kOpen, false, 0.5)), 8}});
  b_.Anim(23, {{Bird(special(Special::kJoker, 0, Eyes::kHappy, true, 0.25)), 30}});
  b_.Anim(13, {{Bird(special(Special::kBomb, 0, Eyes::kOpen, false, 0)), 3},
               {Bird(special(Special::kBomb, 0, Eyes::kOpen, false, 0.33)), 3},
               {Bird(special(Special::kBomb, 0, Eyes::kOpen, false, 0.66)), 3}});
  b_.Anim(25, {{Bird(special(Special::kBomb, 0, Eyes::kOpen, true, 0.25)), 30}});
  b_.Anim(14, {{Bird(special(Special::kFreezeBird, 0, Eyes::kOpen, false, 0)), 10},
               {Bird(special(Special::kFreezeBird, 0, Eyes::kOpen, false, 0.5)), 10}});
  b_.Anim(24, {{Bird(special(Special::kFreezeBird, 0, Eyes::kHappy, true, 0.25)), 30}});
  for (int c = 0; c < 4; ++c) {
    // Colour freeze: 4 + sub (glow 47 + sub); joker maker: 8 + sub (its own glow face);
    // paint bird: 74 + sub.
    b_.Anim(4 + c, {{Bird(special(Special::kColourFreeze, c, Eyes::kOpen, false, 0)), 10},
                    {Bird(special(Special::kColourFreeze, c, Eyes::kOpen, false, 0.5)), 10}});
    b_.Anim(47 + c, {{Bird(special(Special::kColourFreeze, c, Eyes::kHappy, true, 0.25)), 30}});
    b_.Anim(8 + c, {{Bird(special(Special::kJokerMaker, c, Eyes::kOpen, false, 0)), 8},
                    {Bird(special(Special::kJokerMaker, c, Eyes::kOpen, false, 0.5)), 8}});
    b_.Anim(74 + c, {{Bird(special(Special::kPaint, c, Eyes::kOpen, false, 0)), 8},
                     {Bird(special(Special::kPaint, c, Eyes::kOpen, false, 0.6)), 8}});
  }
  // 73: the paint bird's glow: a white splash behind its brush, tinted with its colour by the game.
  b_.Anim(73, {{Bird([](cairo_t* cr, double x, double y) {
                  for (int i = 0; i < 7; ++i) {
                    const double a = i * 0.9, r = 6 + (i * 5) % 9;
                    cairo_arc(cr, x - 14 + std::cos(a) * r, y + 16 + std::sin(a) * r * 0.5, 3 + i % 3, 0,
                              2 * M_PI);
                    cairo_new_sub_path(cr);
                  }
                  SetColour(cr, Rgba{1, 1, 1, 0.9});
                  cairo_fill(cr);
                }),
                30}});
}

void CardBankBuilder::Plates() {
  const Palette& pal = pal_;
  // 66: the card's colour plate, white glass that the game tints with the bird's colour.
  auto plate = [](double alphaTop, double alphaBottom, double edge) {
    return [=](cairo_t* cr) {
      RoundedRect(cr, 3, 3, kCardW - 6, kCardH - 6, 12);
      GradientFillAndOutline(cr, 3, kCardH - 3, Rgba{1, 1, 1, alphaTop}, Rgba{1, 1, 1, alphaBottom},
                             Rgba{1, 1, 1, edge}, 2.5);
      RoundedRect(cr, 8, 6, kCardW - 16, 12, 6);
      SetColour(cr, Rgba{1, 1, 1, 0.25});
      cairo_fill(cr);
    };
  };
  b_.Anim(66, {{Card(0, plate(0.62, 0.34, 0.9)), 30}});
  // 71: the plate of a card in a connected region: brighter, with a glowing edge.
  b_.Anim(71, {{Card(0,
                     [plate](cairo_t* cr) {
                       plate(0.85, 0.6, 1.0)(cr);
                       RoundedRect(cr, 1.5, 1.5, kCardW - 3, kCardH - 3, 13);
                       SetColour(cr, Rgba{1, 1, 1, 0.8});
                       cairo_set_line_width(cr, 3);
                       cairo_stroke(cr);
                     }),
                30}});
  // 67: freeze bird plate, ice with frost ferns.
  b_.Anim(67, {{Card(0,
                     [&pal](cairo_t* cr) {
                       RoundedRect(cr, 3, 3, kCardW - 6, kCardH - 6, 12);
                       GradientFillAndOutline(cr, 3, kCardH - 3, WithAlpha(Argb(pal.ice), 0.8),
                                              WithAlpha(Argb(pal.iceEdge), 0.55), Rgba{1, 1, 1, 0.95}, 2.5);
                       PaintSnowflake(cr, 16, 16, 8, Rgba{1, 1, 1, 0.7}, 1.4);
                       PaintSnowflake(cr, 92, 48, 7, Rgba{1, 1, 1, 0.7}, 1.4);
                     }),
                30}});
  // 68: bomb plate with warning stripes.
  b_.Anim(68, {{Card(0,
                     [&pal](cairo_t* cr) {
                       RoundedRect(cr, 3, 3, kCardW - 6, kCardH - 6, 12);
                       SetColour(cr, Rgba{0.25, 0.2, 0.2, 0.55});
                       cairo_fill_preserve(cr);
                       cairo_save(cr);
                       cairo_clip_preserve(cr);
                       for (int i = -2; i < 14; ++i) {
                         cairo_move_to(cr, i * 12, kCardH);
                         cairo_line_to(cr, i * 12 + 6, kCardH);
                         cairo_line_to(cr, i * 12 + 14, kCardH - 8);
                         cairo_line_to(cr, i * 12 + 8, kCardH - 8);
                         cairo_close_path(cr);
                       }
                       SetColour(cr, WithAlpha(Argb(pal.birdBody[2]), 0.9));
                       cairo_fill(cr);
                       cairo_restore(cr);
                       SetColour(cr, WithAlpha(Argb(pal.bad), 0.9));
                       cairo_set_line_width(cr, 2.5);
                       cairo_stroke(cr);
                     }),
                30}});
  // 69: joker plate, a rainbow.
  b_.Anim(69, {{Card(0,
                     [&pal](cairo_t* cr) {
                       RoundedRect(cr, 3, 3, kCardW - 6, kCardH - 6, 12);
                       cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, kCardW, kCardH);
                       for (int i = 0; i < 4; ++i) {
                         const Rgba c = Argb(pal.birdBody[i]);
                         cairo_pattern_add_color_stop_rgba(p, i / 3.0, c.r, c.g, c.b, 0.6);
                       }
                       cairo_set_source(cr, p);
                       cairo_fill_preserve(cr);
                       cairo_pattern_destroy(p);
                       SetColour(cr, Rgba{1, 1, 1, 0.95});
                       cairo_set_line_width(cr, 2.5);
                       cairo_stroke(cr);
                     }),
                30}});
  // 64: soft glow around a card; 70: the pulsing glow of the freeze bird and the bomb (additive).
  auto halo = [](double alpha) {
    return [alpha](cairo_t* cr) {
      for (int i = 0; i < 6; ++i) {
        RoundedRect(cr, 2 + i * 1.5, 2 + i * 1.5, kCardW + 16 - i * 3, kCardH + 16 - i * 3, 18 - i);
        SetColour(cr, Rgba{1, 1, 0.9, alpha * (0.12 + i * 0.03)});
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
      }
    };
  };
  b_.Anim(64, {{Card(10, halo(1.0)), 30}});
  b_.Anim(70, {{Card(10, halo(0.5)), 5},
               {Card(10, halo(0.8)), 5},
               {Card(10, halo(1.0)), 5},
               {Card(10, halo(0.8)), 5}});
  // 65: frost over a card of a frozen row.
  b_.Anim(65, {{Card(0,
                     [&pal](cairo_t* cr) {
                       RoundedRect(cr, 2, 2, kCardW - 4, kCardH - 4, 12);
                       SetColour(cr, WithAlpha(Argb(pal.ice), 0.35));
                       cairo_fill_preserve(cr);
                       SetColour(cr, Rgba{1, 1, 1, 0.9});
                       cairo_set_line_width(cr, 2);
                       cairo_stroke(cr);
                       const double corners[4][2] = {{10, 10}, {98, 10}, {10, 54}, {98, 54}};
                       for (const auto& c : corners)
                         PaintSnowflake(cr, c[0], c[1], 7, Rgba{1, 1, 1, 0.85}, 1.5);
                       cairo_move_to(cr, 20, 6);
                       cairo_line_to(cr, 36, 12);
                       cairo_line_to(cr, 48, 6);
                       cairo_move_to(cr, 62, 58);
                       cairo_line_to(cr, 74, 52);
                       cairo_line_to(cr, 88, 58);
                       SetColour(cr, Rgba{1, 1, 1, 0.7});
                       cairo_stroke(cr);
                     }),
                30}});
}

void CardBankBuilder::Disappearances() {
  const Palette& pal = pal_;
  // 34-37: a zapped bird is knocked off its perch and tumbles down (the menu birds fall the same way).
  const double angles[6] = {0, 0.35, 0.9, 1.6, 2.3, 3.0};
  const int drops[6] = {0, 2, 8, 18, 32, 52};
  for (int c = 0; c < 4; ++c) {
    std::vector<Step> steps;
    for (int i = 0; i < 6; ++i) {
      const double a = angles[i];
      const int f = Bird([&pal, c, a, i](cairo_t* cr, double x, double y) {
        if (i == 0) Glow(cr, x, y, 36, Rgba{1, 1, 1, 0.9});
        BirdLook look;
        look.colour = c;
        look.eyes = Eyes::kSurprised;
        look.angle = a;
        look.wing = 1;
        look.feet = false;
        PaintBird(cr, pal, x, y, kBirdSize, look);
      });
      steps.push_back(Step{f, i == 5 ? 4 : 3, 0, drops[i]});
    }
    b_.Anim(34 + c, steps);
  }
  // 38: the bomb explodes.
  std::vector<Step> boom;
  for (int i = 0; i < 4; ++i) {
    boom.push_back(Step{Bird([&pal, i](cairo_t* cr, double x, double y) {
                          const double r = 12 + i * 7;
                          StarPath(cr, x, y, r + 6, r * 0.55, 10, i * 0.3);
                          SetColour(cr, WithAlpha(Argb(pal.birdBody[2]), 1 - i * 0.2));
                          cairo_fill(cr);
                          StarPath(cr, x, y, r * 0.7, r * 0.35, 8, i * 0.5);
                          SetColour(cr, WithAlpha(Argb(pal.birdBody[0]), 1 - i * 0.22));
                          cairo_fill(cr);
                          cairo_arc(cr, x, y, r * 0.3, 0, 2 * M_PI);
                          SetColour(cr, Rgba{1, 1, 1, 1 - i * 0.25});
                          cairo_fill(cr);
                        }),
                        2});
  }
  b_.Anim(38, boom);
  // 39: the joker vanishes in a rainbow puff; 40: the freeze bird shatters; 79: the paint bird splashes.
  auto puff = [this, &pal](int kind) {
    std::vector<Step> steps;
    for (int i = 0; i < 3; ++i) {
      steps.push_back(Step{Bird([&pal, kind, i](cairo_t* cr, double x, double y) {
                             for (int k = 0; k < 8; ++k) {
                               const double a = k * M_PI / 4 + i * 0.2, d = 8 + i * 9;
                               const double px = x + std::cos(a) * d, py = y + std::sin(a) * d;
                               const double alpha = 1 - i * 0.3;
                               if (kind == 0) {
                                 cairo_arc(cr, px, py, 7 - i, 0, 2 * M_PI);
                                 SetColour(cr, WithAlpha(Argb(pal.birdBody[k % 4]), alpha));
                                 cairo_fill(cr);
                               } else if (kind == 1) {
                                 cairo_move_to(cr, px, py - 6);
                                 cairo_line_to(cr, px + 4, py);
                                 cairo_line_to(cr, px, py + 6);
                                 cairo_line_to(cr, px - 4, py);
                                 cairo_close_path(cr);
                                 FillAndOutline(cr, WithAlpha(Argb(pal.ice), alpha),
                                                WithAlpha(Argb(pal.iceEdge), alpha), 1.2);
                               } else {
                                 cairo_arc(cr, px, py, 5 + (k % 3), 0, 2 * M_PI);
                                 SetColour(cr, WithAlpha(Argb(pal.birdBody[(k + 1) % 4]), alpha));
                                 cairo_fill(cr);
                               }
                             }
                             cairo_arc(cr, x, y, 14 - i * 4, 0, 2 * M_PI);
                             SetColour(cr, Rgba{1, 1, 1, 0.8 - i * 0.25});
                             cairo_fill(cr);
                           }),
                           3});
    }
    return steps;
  };
  b_.Anim(39, puff(0));
  b_.Anim(40, puff(1));
  b_.Anim(79, puff(2));
}

void CardBankBuilder::EggsAndChicks() {
  const Palette& pal = pal_;
  for (int look = 0; look < 3; ++look) {
    b_.Picture(kFrameEgg0 + look, 40, 48, 20, 24,
               [&pal, look](cairo_t* cr) { PaintEgg(cr, pal, look, 20, 24, 52, 0, false); });
    // 41-43: the shell breaks into two halves that fly apart, once: the last picture holds (a
    // step without duration), so the player reports the end and the halves stay apart.
    std::vector<Step> steps;
    const double splits[4] = {0, 0.5, 1.1, 1.8};
    for (int i = 0; i < 4; ++i) {
      const double split = splits[i];
      steps.push_back(Step{Centred(64, 72,
                                   [&pal, look, split](cairo_t* cr) {
                                     cairo_push_group(cr);
                                     PaintEgg(cr, pal, look, 32, 36, 52, split, true);
                                     cairo_pop_group_to_source(cr);
                                     cairo_paint_with_alpha(cr, 1 - split * 0.35);
                                   }),
                           3});
    }
    steps.push_back(Step{steps.back().frame, 0});
    b_.Anim(41 + look, steps);
  }
  b_.Picture(3, 40, 12, 20, 6, [](cairo_t* cr) {
    cairo_save(cr);
    cairo_translate(cr, 20, 6);
    cairo_scale(cr, 18, 5);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    SetColour(cr, Rgba{0, 0, 0, 0.25});
    cairo_fill(cr);
  });
  // 46: what a plain or battery egg gives: a golden star that pops and sparkles.
  std::vector<Step> pop;
  for (int i = 0; i < 5; ++i) {
    pop.push_back(Step{Centred(56, 56,
                               [&pal, i](cairo_t* cr) {
                                 const double s = 0.5 + i * 0.18;
                                 Glow(cr, 28, 28, 16 + i * 2.5, WithAlpha(Argb(pal.gold), 0.8));
                                 PaintStar(cr, pal, 28, 28, 14 * s, Argb(pal.gold));
                                 for (int k = 0; k < 4; ++k) {
                                   const double a = k * M_PI / 2 + 0.4, d = 12 + i * 3;
                                   StarPath(cr, 28 + std::cos(a) * d, 28 + std::sin(a) * d, 3, 1, 4, 0);
                                   SetColour(cr, Rgba{1, 1, 1, 1});
                                   cairo_fill(cr);
                                 }
                               }),
                       3});
  }
  pop.push_back(Step{pop.back().frame, 12});
  b_.Anim(46, pop);
  // 26-33: chicks flapping, 2 x colour + 26 facing left, + 27 facing right.
  for (int c = 0; c < 4; ++c) {
    const int up = Centred(48, 44, [&pal, c](cairo_t* cr) { PaintChick(cr, pal, c, 24, 24, 46, true); });
    const int down = Centred(48, 44, [&pal, c](cairo_t* cr) { PaintChick(cr, pal, c, 24, 24, 46, false); });
    b_.Anim(26 + 2 * c, {{up, 4, 0, 0, bundle::kSpriteFlipX}, {down, 4, 0, 0, bundle::kSpriteFlipX}});
    b_.Anim(27 + 2 * c, {{up, 4}, {down, 4}});
  }
  // Frame 4: the spiral that the hypno effect spins over a bird becoming a joker.
  b_.Picture(kFrameSpiral, 72, 72, 36, 36, [&pal](cairo_t* cr) {
    for (int arm = 0; arm < 2; ++arm) {
      cairo_new_path(cr);
      for (int i = 0; i <= 60; ++i) {
        const double t = i / 60.0, a = arm * M_PI + t * 3.2 * M_PI, r = 3 + t * 30;
        if (i == 0) {
          cairo_move_to(cr, 36 + std::cos(a) * r, 36 + std::sin(a) * r);
        } else {
          cairo_line_to(cr, 36 + std::cos(a) * r, 36 + std::sin(a) * r);
        }
      }
      SetColour(cr, arm == 0 ? WithAlpha(Argb(pal.gold), 0.95) : Rgba{1, 1, 1, 0.95});
      cairo_set_line_width(cr, 5);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke(cr);
    }
  });
}

void CardBankBuilder::MenuBirds() {
  const Palette& pal = pal_;
  for (int c = 0; c < 4; ++c) {
    auto bird = [&pal, c](double wing, Eyes eyes, bool feet) {
      return [&pal, c, wing, eyes, feet](cairo_t* cr, double x, double y) {
        BirdLook look;
        look.colour = c;
        look.wing = wing;
        look.eyes = eyes;
        look.feet = feet;
        PaintBird(cr, pal, x, y, kBirdSize, look);
      };
    };
    // 51-54 flying in, 55-58 perched.
    b_.Anim(51 + c,
            {{Bird(bird(1.0, Eyes::kOpen, false)), 4, 0, -2}, {Bird(bird(0.0, Eyes::kOpen, false)), 4}});
    b_.Anim(55 + c, {{Bird(bird(-1, Eyes::kOpen, true)), 70}, {Bird(bird(-1, Eyes::kClosed, true)), 4}});
  }
}

void CardBankBuilder::Button() {
  const Palette& pal = pal_;
  // 80-83 and 63: the sign at the right edge of the home page that carries the rate-us or
  // remove-ads caption (drawn by the game over its plate), with a star below to tap. The game
  // draws the frame's anchor 90 pixels left of the screen's edge and 25 above the middle of the
  // sign's touch area, which is 90 x 100 pixels from the anchor's column: the frame is that area,
  // so the sign is drawn where it is touched, the plate reaching across nearly all of its width.
  // The game fits the caption into the plate (78 x 44, centred 46 right of the anchor and 5 below
  // it once tilted): the tilted plate keeps a few pixels clear of the frame's right edge, so none
  // of it is cut there.
  auto sign = [&pal](double lit, double press, double sway) {
    return [&pal, lit, press, sway](cairo_t* cr) {
      cairo_translate(cr, 44, 50);
      cairo_rotate(cr, M_PI / 32 + sway);
      cairo_scale(cr, 1 - press * 0.08, 1 - press * 0.08);
      cairo_translate(cr, -44, -50);
      cairo_move_to(cr, 44, 0);
      cairo_line_to(cr, 44, 8);
      SetColour(cr, Argb(pal.woodDark));
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      RoundedRect(cr, 5, 8, 78, 44, 10);
      GradientFillAndOutline(cr, 8, 52, Mix(Argb(pal.button), Argb(pal.buttonLit), lit),
                             Darker(Mix(Argb(pal.button), Argb(pal.buttonLit), lit), 0.3),
                             Argb(pal.buttonEdge), 2.5);
      Glow(cr, 44, 80, 24 + lit * 6, WithAlpha(Argb(pal.gold), 0.5 + lit * 0.4));
      PaintStar(cr, pal, 44, 80, 19 + press * 3, Argb(pal.gold));
    };
  };
  auto frame = [this](Painter p) { return b_.Extra(90, 100, 0, 25, std::move(p), kFirstFree); };
  const int idleA = frame(sign(0, 0, -0.03)), idleB = frame(sign(0, 0, 0.03));
  b_.Anim(80, {{idleA, 15}, {idleB, 15}});
  b_.Anim(83, {{idleA, 15}, {idleB, 15}});
  b_.Anim(63, {{idleA, 30}});
  b_.Anim(81, {{frame(sign(1, 0, 0)), 30}});
  b_.Anim(82, {{frame(sign(1, 0.5, 0)), 3}, {frame(sign(1, 1, 0)), 3}, {frame(sign(0.6, 0.3, 0)), 3}});
}

void CardBankBuilder::CardEffects() {
  const Palette& pal = pal_;
  // 84: the flash over a zapped bird (tinted with its colour) and the reward burst of the sign.
  std::vector<Step> zap;
  for (int i = 0; i < 5; ++i) {
    zap.push_back(Step{Centred(96, 96,
                               [i](cairo_t* cr) {
                                 const double r = 14 + i * 8, a = 1 - i * 0.18;
                                 Glow(cr, 48, 48, r + 8, Rgba{1, 1, 1, a});
                                 StarPath(cr, 48, 48, r + 10, r * 0.3, 8, i * 0.2);
                                 SetColour(cr, Rgba{1, 1, 1, a});
                                 cairo_fill(cr);
                               }),
                       2});
  }
  b_.Anim(84, zap);
  // 72: paint spreading over a card; 78: a bird changing colour (both tinted by the game).
  std::vector<Step> paint, recolour;
  for (int i = 0; i < 5; ++i) {
    paint.push_back(Step{Centred(110, 70,
                                 [i](cairo_t* cr) {
                                   const double a = 1 - i * 0.2;
                                   for (int k = 0; k < 9; ++k) {
                                     const double ang = k * 0.7, d = 6 + i * 8 + (k % 3) * 3;
                                     cairo_arc(cr, 55 + std::cos(ang) * d * 1.5, 35 + std::sin(ang) * d * 0.8,
                                               5 + (k % 3) * 2 - i * 0.5, 0, 2 * M_PI);
                                     cairo_new_sub_path(cr);
                                   }
                                   SetColour(cr, Rgba{1, 1, 1, a});
                                   cairo_fill(cr);
                                 }),
                         3});
    recolour.push_back(Step{Centred(80, 70,
                                    [i](cairo_t* cr) {
                                      const double a = 1 - i * 0.2;
                                      for (int k = 0; k < 6; ++k) {
                                        const double ang = k * M_PI / 3 + i * 0.3, d = 8 + i * 6;
                                        StarPath(cr, 40 + std::cos(ang) * d, 35 + std::sin(ang) * d, 6, 2, 4,
                                                 0);
                                      }
                                      SetColour(cr, Rgba{1, 1, 1, a});
                                      cairo_fill(cr);
                                    }),
                            3});
  }
  b_.Anim(72, paint);
  b_.Anim(78, recolour);
  // 45: the pip of the bonus marker.
  b_.Anim(
      45,
      {{Centred(14, 14, [&pal](cairo_t* cr) { PaintStar(cr, pal, 7, 7, 6.5, Argb(pal.gold)); }), 8},
       {Centred(14, 14, [&pal](cairo_t* cr) { PaintStar(cr, pal, 7, 7, 5.5, Lighter(Argb(pal.gold), 0.5)); }),
        8}});
  // Animations no screen plays get the first egg, so every number up to the last one exists.
  for (int a : {44, 60, 61, 62}) b_.Anim(a, {{kFrameEgg0, 30}});
}

void CardBankBuilder::Build() {
  Faces();
  Specials();
  Plates();
  Disappearances();
  EggsAndChicks();
  MenuBirds();
  Button();
  CardEffects();
}

}  // namespace

BankArt BuildCardBank(const Palette& pal, int theme) {
  CardBankBuilder builder(pal);
  builder.Build();
  return builder.Finish(theme);
}

}  // namespace mkbundle
