// The background bank ("%d_bg.bin", texture 8): the parallax scenery behind the board (clouds,
// hills, sun, poles, wires and the sign the poles carry), the frost glow of frozen wires, the soft
// keys of every screen, the menu plates and the battery pictures. Frame and animation numbers are
// the game's; placements follow the points where the game draws each frame.
#include <cmath>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/KeyArt.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {
namespace {

constexpr int kCloudPeriod = 777;  // the game repeats the cloud strip every 777 pixels
constexpr int kHillPeriod = 768;   // the hill frame is one pixel wider than its period
constexpr int kWireLength = 1000;  // longer than a pole span at the smallest board scale
constexpr int kPlateW = 200, kPlateH = 40;
constexpr int kKeyW = 64, kKeyH = 48;

void CloudPuff(cairo_t* cr, const Palette& pal, double x, double y, double w) {
  const double h = w * 0.42;
  auto path = [&]() {
    cairo_new_path(cr);
    cairo_arc(cr, x + w * 0.25, y + h * 0.62, h * 0.38, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w * 0.45, y + h * 0.42, h * 0.48, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w * 0.7, y + h * 0.58, h * 0.4, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    RoundedRect(cr, x + w * 0.08, y + h * 0.55, w * 0.84, h * 0.45, h * 0.22);
  };
  path();
  SetColour(cr, Argb(pal.cloudShade));
  cairo_save(cr);
  cairo_translate(cr, 0, 3);
  path();
  cairo_fill(cr);
  cairo_restore(cr);
  path();
  VerticalGradient(cr, y, y + h, Argb(pal.cloud), Mix(Argb(pal.cloud), Argb(pal.cloudShade), 0.5));
  cairo_fill(cr);
}

// A repeating hill line: sum of sines whose periods divide the strip's period.
double HillY(double x, double base, double amp, int seed) {
  const double t = x / kHillPeriod * 2 * M_PI;
  return base - amp * (0.55 * std::sin(t * 2 + seed) + 0.3 * std::sin(t * 5 + seed * 2.1) +
                       0.15 * std::sin(t * 9 + seed * 0.7));
}

void PaintKey(cairo_t* cr, const Palette& pal, Icon icon, bool lit, double w = kKeyW, bool dim = false) {
  PaintKeyPlate(cr, pal, 0, 0, w, kKeyH, lit);
  PaintIcon(cr, pal, icon, w / 2, kKeyH / 2 - 1 + (lit ? 1.5 : 0), 26, dim);
}

void PaintPole(cairo_t* cr, const Palette& pal, int h, bool record) {
  const double cx = 30;
  const Rgba ink = Argb(pal.outline);
  cairo_rectangle(cr, cx - 7, 6, 14, h - 6);
  cairo_pattern_t* p = cairo_pattern_create_linear(cx - 7, 0, cx + 7, 0);
  const Rgba l = Argb(pal.woodLight), m = Argb(pal.wood), d = Argb(pal.woodDark);
  cairo_pattern_add_color_stop_rgb(p, 0, l.r, l.g, l.b);
  cairo_pattern_add_color_stop_rgb(p, 0.45, m.r, m.g, m.b);
  cairo_pattern_add_color_stop_rgb(p, 1, d.r, d.g, d.b);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  SetColour(cr, ink);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // Wood grain and a cap.
  for (int y = 40; y < h; y += 53) {
    cairo_move_to(cr, cx - 3, y);
    cairo_line_to(cr, cx - 2, y + 14);
  }
  SetColour(cr, WithAlpha(d, 0.6));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  RoundedRect(cr, cx - 10, 2, 20, 8, 3);
  FillAndOutline(cr, d, ink, 2);
  if (record) {
    // A golden pennant with a star for a new record.
    cairo_move_to(cr, cx + 7, 14);
    cairo_line_to(cr, cx + 29, 24);
    cairo_line_to(cr, cx + 7, 36);
    cairo_close_path(cr);
    FillAndOutline(cr, Argb(pal.gold), ink, 2);
    PaintStar(cr, pal, cx + 14, 25, 5, Rgba{1, 1, 1, 1});
  }
}

}  // namespace

BankArt BuildBackgroundBank(const Palette& pal, int theme) {
  BankBuilder b(1024);
  const Rgba ink = Argb(pal.outline);

  // 0: the cloud strip, tinted by the game; clouds that cross its edge are drawn on both sides.
  b.Picture(0, kCloudPeriod, 120, 0, 0, [&pal](cairo_t* cr) {
    const double puffs[][3] = {{20, 18, 130}, {210, 54, 90}, {330, 8, 150}, {520, 40, 110}, {680, 14, 140}};
    for (const auto& c : puffs) {
      for (int shift : {-kCloudPeriod, 0, kCloudPeriod}) CloudPuff(cr, pal, c[0] + shift, c[1], c[2]);
    }
  });
  // 1: the hills, tinted by the game, from y 180 down past the bottom of the tallest screen.
  b.Picture(1, kHillPeriod + 1, 150, 0, -180, [&pal](cairo_t* cr) {
    const double base[2] = {70, 95};
    const Rgba fills[2] = {Argb(pal.hillFar), Argb(pal.hillNear)};
    for (int layer = 0; layer < 2; ++layer) {
      cairo_new_path(cr);
      cairo_move_to(cr, 0, 150);
      for (int x = 0; x <= kHillPeriod + 1; x += 4)
        cairo_line_to(cr, x, HillY(x, base[layer], 28 - layer * 8, layer * 3));
      cairo_line_to(cr, kHillPeriod + 1, 150);
      cairo_close_path(cr);
      VerticalGradient(cr, 20, 150, Lighter(fills[layer], 0.15), Mix(fills[layer], Argb(pal.hillShade), 0.6));
      cairo_fill(cr);
    }
    // Little round trees on the near hills.
    for (int i = 0; i < 12; ++i) {
      const double x = 30 + i * 64.0 + (i % 3) * 9;
      const double y = HillY(x, base[1], 20, 3) + 2;
      cairo_arc(cr, x, y - 8, 7 + (i % 2) * 2, 0, 2 * M_PI);
      SetColour(cr, Darker(Argb(pal.hillNear), 0.2));
      cairo_fill(cr);
    }
  });
  // 2: the wire, 3: its shadow behind the poles, 4: the insulator where it meets a pole.
  b.Picture(2, kWireLength, 8, 0, 4, [&pal](cairo_t* cr) {
    cairo_rectangle(cr, 0, 2.5, kWireLength, 3);
    SetColour(cr, Argb(pal.wire));
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 3, kWireLength, 0.8);
    SetColour(cr, Rgba{1, 1, 1, 0.35});
    cairo_fill(cr);
  });
  b.Picture(3, kWireLength, 10, 0, -2, [&pal](cairo_t* cr) {
    cairo_rectangle(cr, 0, 3, kWireLength, 4);
    SetColour(cr, Argb(pal.wireShadow));
    cairo_fill(cr);
  });
  b.Picture(4, 20, 18, 10, 9, [&pal, ink](cairo_t* cr) {
    RoundedRect(cr, 4, 2, 12, 14, 4);
    FillAndOutline(cr, Argb(pal.insulator), ink, 1.8);
    cairo_rectangle(cr, 5, 7, 10, 3);
    SetColour(cr, Rgba{1, 1, 1, 0.5});
    cairo_fill(cr);
  });
  // 5: the pole, 28: the pole with the record pennant (end-of-round screen).
  b.Picture(5, 60, 520, 30, 0, [&pal](cairo_t* cr) { PaintPole(cr, pal, 520, false); });
  b.Picture(28, 60, 520, 30, 0, [&pal](cairo_t* cr) { PaintPole(cr, pal, 520, true); });
  // 6: the plate's shadow (its height sets the menu's item spacing); 8: the plate of menu items
  // and of the pole sign; 9: the plate of a touched item (light, so the game's tints show).
  b.Picture(6, kPlateW, kPlateH, kPlateW / 2, kPlateH / 2, [](cairo_t* cr) {
    RoundedRect(cr, 4, 6, kPlateW - 8, kPlateH - 8, 12);
    SetColour(cr, Rgba{0, 0, 0, 0.25});
    cairo_fill(cr);
  });
  auto plate = [&pal, ink](Rgba top, Rgba bottom, Rgba edge) {
    return [&pal, ink, top, bottom, edge](cairo_t* cr) {
      RoundedRect(cr, 3, 5, kPlateW - 6, kPlateH - 7, 12);
      SetColour(cr, Rgba{0, 0, 0, 0.3});
      cairo_fill(cr);
      RoundedRect(cr, 3, 2, kPlateW - 6, kPlateH - 7, 12);
      GradientFillAndOutline(cr, 2, kPlateH - 5, top, bottom, edge, 2.5);
      RoundedRect(cr, 10, 5, kPlateW - 20, 9, 4.5);
      SetColour(cr, Rgba{1, 1, 1, 0.28});
      cairo_fill(cr);
      // Nail heads at both ends.
      for (double x : {12.0, kPlateW - 12.0}) {
        cairo_arc(cr, x, kPlateH / 2.0 - 1.5, 2.6, 0, 2 * M_PI);
        FillAndOutline(cr, Lighter(Argb(pal.woodLight), 0.3), ink, 1.2);
      }
    };
  };
  b.Picture(8, kPlateW, kPlateH, kPlateW / 2, kPlateH / 2,
            plate(Lighter(Argb(pal.plate), 0.2), Darker(Argb(pal.plate), 0.2), Argb(pal.plateEdge)));
  b.Picture(9, kPlateW, kPlateH, kPlateW / 2, kPlateH / 2,
            plate(Rgba{1, 1, 1, 1}, Rgba{0.88, 0.86, 0.8, 1}, Argb(pal.plateLit)));
  // Soft keys, idle and lit, placed by the corner or edge point the game gives.
  auto key = [&](int frame, Icon icon, int ax, double w = kKeyW, bool dim = false) {
    for (int lit = 0; lit < 2; ++lit) {
      b.Picture(frame + lit, static_cast<int>(w), kKeyH, ax == -1 ? static_cast<int>(w) : ax, kKeyH,
                [&pal, icon, lit, w, dim](cairo_t* cr) { PaintKey(cr, pal, icon, lit != 0, w, dim); });
    }
  };
  key(10, Icon::kBack, 0);             // back, bottom left
  key(12, Icon::kRestart, kKeyW / 2);  // restart, bottom centre (replay on the end screen)
  key(14, Icon::kHome, -1);            // back to the menu, bottom right
  key(21, Icon::kPodium, -1, 60);      // leaderboards, right of the point
  key(23, Icon::kPodium, -1, 60, true);
  key(29, Icon::kCheck, -1);  // yes, bottom right
  key(31, Icon::kCross, 0);   // no, bottom left
  key(42, Icon::kStop, 0);    // zen stop, bottom left
  // 26/27: the shop key (bottom right) with room on its left for the battery count.
  for (int lit = 0; lit < 2; ++lit) {
    b.Picture(26 + lit, kShopKeyWidth, kKeyH, kShopKeyWidth, kKeyH, [&pal, lit](cairo_t* cr) {
      const KeyIconBox& icon = kShopKeyBattery;
      PaintKeyPlate(cr, pal, 0, 0, kShopKeyWidth, kKeyH, lit != 0);
      PaintBattery(cr, pal, icon.x, icon.y + lit * 1.5, icon.w, icon.h, 0.8, false);
    });
  }
  // 36: blinks over the shop key while the player has no battery.
  b.Picture(36, 90, kKeyH, 90, kKeyH, [&pal, ink](cairo_t* cr) {
    Glow(cr, 64, 23, 22, WithAlpha(Argb(pal.bad), 0.9));
    cairo_arc(cr, 64, 23, 9, 0, 2 * M_PI);
    FillAndOutline(cr, Argb(pal.bad), ink, 1.6);
    OutlinedText(cr, "!", 64, 28.5, 14, 0.5, Rgba{1, 1, 1, 1}, ink, 0);
  });
  // 33/34: one frame for two keys. Drawn at the bottom left it shows the more-games plate to the
  // right of the point; drawn at the bottom right (shop screen) it shows the battery-shop plate to
  // the left of the point. The other half falls off the screen.
  for (int lit = 0; lit < 2; ++lit) {
    const int shop = b.Module(120, kKeyH, [&pal, lit](cairo_t* cr) {
      PaintKeyPlate(cr, pal, 0, 0, 120, kKeyH, lit != 0);
      PaintBattery(cr, pal, 10, 8 + lit * 1.5, 24, 13, 1, false);
    });
    const int more = b.Module(
        150, kKeyH, [&pal, lit](cairo_t* cr) { PaintKeyPlate(cr, pal, 0, 0, 150, kKeyH, lit != 0); });
    b.FrameParts(33 + lit, 270, kKeyH, 120, kKeyH,
                 {bundle::SpritePart{shop, 0, 0, 0}, bundle::SpritePart{more, 120, 0, 0}});
  }
  // 17: the sun, its left edge at x 300.
  b.Picture(17, 120, 120, 0, -10, [&pal](cairo_t* cr) {
    Glow(cr, 60, 60, 58, WithAlpha(Argb(pal.sunRay), 0.55));
    StarPath(cr, 60, 60, 44, 30, 12, 0);
    SetColour(cr, WithAlpha(Argb(pal.sunRay), 0.8));
    cairo_fill(cr);
    cairo_arc(cr, 60, 60, 27, 0, 2 * M_PI);
    VerticalGradient(cr, 33, 87, Argb(pal.sunCore), Argb(pal.sunRay));
    cairo_fill(cr);
  });
  // 25/35: the game-service icon left of the leaderboard and achievement labels (live or not);
  // 45: the cloud icon of the iCloud switch.
  auto icon = [&](int frame, Icon i, bool dim) {
    b.Picture(frame, 28, 28, 28, 14, [&pal, i, dim](cairo_t* cr) { PaintIcon(cr, pal, i, 14, 14, 24, dim); });
  };
  icon(25, Icon::kPodium, false);
  icon(35, Icon::kPodium, true);
  icon(45, Icon::kCloud, false);
  // 37: the big battery of the shop screen (the count is written over it).
  b.Picture(37, 76, 40, 38, 20, [&pal](cairo_t* cr) { PaintBattery(cr, pal, 2, 2, 72, 36, 0.15, false); });
  // 39/41: the battery button of survival (the count is written at x 15), full or empty.
  for (int empty = 0; empty < 2; ++empty) {
    b.Picture(39 + 2 * empty, 82, 34, 0, 34, [&pal, empty](cairo_t* cr) {
      RoundedRect(cr, 2, 2, 78, 30, 10);
      SetColour(cr, Rgba{0, 0, 0, 0.45});
      cairo_fill(cr);
      PaintBattery(cr, pal, 36, 7, 40, 20, empty ? 0 : 0.9, empty != 0);
    });
  }
  // 40: the ribbon behind the battery banner, centred 29 pixels above its anchor.
  b.Picture(40, 240, 52, 120, 55, [&pal, ink](cairo_t* cr) {
    cairo_move_to(cr, 4, 10);
    cairo_line_to(cr, 26, 10);
    cairo_line_to(cr, 26, 46);
    cairo_line_to(cr, 4, 46);
    cairo_line_to(cr, 14, 28);
    cairo_close_path(cr);
    cairo_move_to(cr, 236, 10);
    cairo_line_to(cr, 214, 10);
    cairo_line_to(cr, 214, 46);
    cairo_line_to(cr, 236, 46);
    cairo_line_to(cr, 226, 28);
    cairo_close_path(cr);
    FillAndOutline(cr, Darker(Argb(pal.good), 0.25), ink, 2);
    RoundedRect(cr, 18, 4, 204, 40, 8);
    GradientFillAndOutline(cr, 4, 44, Lighter(Argb(pal.good), 0.2), Darker(Argb(pal.good), 0.1), ink, 2.2);
  });
  // Animation 4: the frost glowing along a frozen wire (drawn additively from each pole).
  std::vector<Step> frost;
  for (int k = 0; k < 3; ++k) {
    const int f = b.Extra(600, 24, 0, 12, [&pal, k](cairo_t* cr) {
      cairo_rectangle(cr, 0, 6, 600, 12);
      VerticalGradient(cr, 6, 18, WithAlpha(Argb(pal.ice), 0), WithAlpha(Argb(pal.ice), 0.55));
      cairo_fill(cr);
      cairo_rectangle(cr, 0, 10, 600, 4);
      SetColour(cr, WithAlpha(Argb(pal.ice), 0.8));
      cairo_fill(cr);
      for (int i = 0; i < 14; ++i) {
        const double x = 20 + i * 42 + ((i + k) % 3) * 9;
        StarPath(cr, x, 12, 4 + ((i + k) % 3), 1.2, 4, 0);
        SetColour(cr, Rgba{1, 1, 1, 0.9});
        cairo_fill(cr);
      }
    });
    frost.push_back(Step{f, 5});
  }
  b.Anim(4, frost);
  for (int a = 0; a < 4; ++a) b.Anim(a, {{frost.front().frame, 30}});
  return FinishBank(b, std::to_string(theme) + "_bg.bin", 8);
}

}  // namespace mkbundle
