// The loose pictures of the texture pack: the loading picture (50), the two-player splashes
// (6 battle, 43 race), the short light beams (10-12), the zap beams (15-19) and the pictures
// 45-47 that the loading screen loads for later use.
#include <cmath>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/KeyArt.h"
#include "tools/mkbundle/Scenery.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {
namespace {

// Renders a w x h picture at 1x, and at 2x when `twin` is set.
TextureArt Render(const std::string& name, int w, int h, bool twin, const Painter& paint) {
  TextureArt art;
  art.name = name;
  for (int scale = 1; scale <= (twin ? 2 : 1); ++scale) {
    cairo_surface_t* s = NewSurface(w * scale, h * scale);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    paint(cr);
    cairo_destroy(cr);
    (scale == 1 ? art.image1x : art.image2x) = ToPixels(s);
    cairo_surface_destroy(s);
  }
  return art;
}

// A beam texture: u runs along the beam, v across it.
Painter Beam(const Rgba& glow, const Rgba& core, int seed, bool jagged) {
  return [glow, core, seed, jagged](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 128, 32);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 32);
    cairo_pattern_add_color_stop_rgba(p, 0, glow.r, glow.g, glow.b, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.5, glow.r, glow.g, glow.b, glow.a);
    cairo_pattern_add_color_stop_rgba(p, 1, glow.r, glow.g, glow.b, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int strand = 0; strand < (jagged ? 2 : 1); ++strand) {
      cairo_move_to(cr, 0, 16);
      for (int i = 1; i <= 16; ++i) {
        const double n = std::sin(i * 12.9898 + seed * 78.233 + strand * 3.7) * 43758.5453;
        const double off = jagged ? (n - std::floor(n) - 0.5) * (strand ? 10 : 16) : 0;
        cairo_line_to(cr, i * 8.0, 16 + (i == 16 ? 0 : off));
      }
      SetColour(cr, WithAlpha(core, strand ? 0.6 : 1));
      cairo_set_line_width(cr, strand ? 1.5 : 3.5);
      cairo_stroke(cr);
    }
  };
}

Painter Splash(const Palette& pal, bool battle) {
  return [&pal, battle](cairo_t* cr) {
    const Rgba ink = Argb(pal.outline);
    RoundedRect(cr, 56, 40, 400, 176, 28);
    SetColour(cr, Rgba{0, 0, 0, 0.35});
    cairo_fill(cr);
    RoundedRect(cr, 56, 36, 400, 176, 28);
    GradientFillAndOutline(cr, 36, 212, Lighter(Argb(pal.panel), 0.15), Darker(Argb(pal.panel), 0.2),
                           Argb(pal.panelEdge), 4);
    // The player's blue bird faces the opponent's red one.
    BirdLook own;
    own.colour = 3;
    own.feet = false;
    PaintBird(cr, pal, 150, 124, 120, own);
    cairo_save(cr);
    cairo_translate(cr, 362, 124);
    cairo_scale(cr, -1, 1);
    BirdLook rival;
    rival.colour = 0;
    rival.eyes = Eyes::kAngry;
    rival.feet = false;
    PaintBird(cr, pal, 0, 0, 120, rival);
    cairo_restore(cr);
    OutlinedText(cr, "VS", 256, 140, 54, 0.5, Argb(pal.gold), ink, 4);
    if (battle) {
      PaintIcon(cr, pal, Icon::kCross, 256, 72, 34);
    } else {
      PaintIcon(cr, pal, Icon::kPlay, 256, 72, 34);
    }
  };
}

}  // namespace

std::map<int, TextureArt> BuildPictures(const Palette& pal) {
  std::map<int, TextureArt> pictures;
  // 50: the loading picture, 512 x 512 so that every screen size shows sky and ground around the
  // centre; the game writes its progress text near the bottom of the screen.
  pictures[50] = Render("loading.png", 512, 512, true, [&pal](cairo_t* cr) {
    PaintSky(cr, pal, 512, 512, true);
    PaintHills(cr, pal, 512, 512, 330);
    PaintWire(cr, pal, 40, 472, 300, 512);
    for (int c = 0; c < 4; ++c) {
      BirdLook look;
      look.colour = c;
      look.eyes = c == 2 ? Eyes::kHappy : Eyes::kOpen;
      PaintBird(cr, pal, 130 + c * 84, 272, 62, look);
    }
    PaintLogo(cr, pal, 256, 200, 72);
  });
  pictures[6] = Render("splash_battle.png", 512, 256, true, Splash(pal, true));
  pictures[43] = Render("splash_race.png", 512, 256, true, Splash(pal, false));
  // 10-12: the short light between a score and its bar; 15-19: the zap beam along a drag.
  for (int i = 0; i < 3; ++i) {
    pictures[10 + i] = Render("light_" + std::to_string(i) + ".png", 128, 32, false,
                              Beam(WithAlpha(Argb(pal.gold), 0.7), Rgba{1, 1, 0.9, 1}, i, false));
  }
  for (int i = 0; i < 5; ++i) {
    pictures[15 + i] = Render("zap_" + std::to_string(i) + ".png", 128, 32, false,
                              Beam(WithAlpha(Argb(pal.spark), 0.75), Rgba{1, 1, 1, 1}, i + 7, true));
  }
  pictures[45] = Render("glow.png", 64, 64, false, [](cairo_t* cr) {
    Glow(cr, 32, 32, 31, Rgba{1, 1, 1, 1});
  });
  pictures[46] = Render("sparkle.png", 64, 64, false, [&pal](cairo_t* cr) {
    Glow(cr, 32, 32, 30, WithAlpha(Argb(pal.spark), 0.8));
    StarPath(cr, 32, 32, 28, 5, 4, 0);
    SetColour(cr, Rgba{1, 1, 1, 1});
    cairo_fill(cr);
  });
  pictures[47] = Render("ring.png", 128, 128, false, [](cairo_t* cr) {
    cairo_arc(cr, 64, 64, 54, 0, 2 * M_PI);
    SetColour(cr, Rgba{1, 1, 1, 0.9});
    cairo_set_line_width(cr, 8);
    cairo_stroke(cr);
  });
  return pictures;
}

}  // namespace mkbundle
