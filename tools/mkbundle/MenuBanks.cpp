// The small banks of the menus: the achievement badges and banner ("gc_achievements.bin",
// texture 31), the share badges of the home page ("momongamenuitems.bin", texture 39), the
// more-games key picture ("moregames.bin", texture 41) and the turning loading sign
// ("loading.bin", texture 36). Frame and animation numbers are the game's.
#include <cmath>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/KeyArt.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {
namespace {

// Side of a badge picture in pixels. Half of it is the disc's centre, and the full width is the
// badges' right-edge anchor.
constexpr int kBadge = 32;

// Tier 2 is gold and tier 1 silver; any other value falls back to bronze.
Rgba Metal(int tier) {
  switch (tier) {
    case 2:
      return Rgba{1.0, 0.78, 0.22, 1};
    case 1:
      return Rgba{0.78, 0.81, 0.88, 1};
    default:
      return Rgba{0.82, 0.52, 0.28, 1};
  }
}

// Draws the badge's emblem around (cx, cy), with r as its rough half size. Strokes are given in
// fixed pixels, tuned to the small badge, and don't grow with r. The save and restore keep the
// feather's rotation and the line settings from reaching the label drawn afterwards by Badge.
void Symbol(cairo_t* cr, const Palette& pal, const AchievementBadge& badge, double cx, double cy, double r) {
  const Rgba ink = Argb(pal.outline);
  const Rgba white{1, 1, 1, 1};
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (badge.symbol) {
    case kSymStar:
      PaintStar(cr, pal, cx, cy, r, white);
      break;
    case kSymFeather:
      // Moves the origin to the centre so that the feather can be drawn lengthwise along the x
      // axis and tilted by about 46 degrees.
      cairo_translate(cr, cx, cy);
      cairo_rotate(cr, -0.8);
      cairo_move_to(cr, -r, 0);
      cairo_curve_to(cr, -r / 2, -r * 0.6, r / 2, -r * 0.55, r, 0);
      cairo_curve_to(cr, r / 2, r * 0.55, -r / 2, r * 0.6, -r, 0);
      FillAndOutline(cr, white, ink, 1.4);
      break;
    case kSymEgg:
      PaintEgg(cr, pal, 0, cx, cy + 1, r * 2.4, 0, false);
      break;
    case kSymChick:
      PaintChick(cr, pal, 2, cx, cy, r * 2.2, true);
      break;
    case kSymBolt:
      cairo_move_to(cr, cx + r * 0.2, cy - r);
      cairo_line_to(cr, cx - r * 0.5, cy + r * 0.15);
      cairo_line_to(cr, cx, cy + r * 0.15);
      cairo_line_to(cr, cx - r * 0.2, cy + r);
      cairo_line_to(cr, cx + r * 0.5, cy - r * 0.15);
      cairo_line_to(cr, cx, cy - r * 0.15);
      cairo_close_path(cr);
      FillAndOutline(cr, Argb(pal.birdBody[2]), ink, 1.4);
      break;
    case kSymClock:
      cairo_arc(cr, cx, cy, r * 0.9, 0, 2 * M_PI);
      FillAndOutline(cr, white, ink, 1.5);
      // Both hands start at the centre and share one path, so a single stroke draws them.
      cairo_move_to(cr, cx, cy);
      cairo_line_to(cr, cx, cy - r * 0.6);
      cairo_move_to(cr, cx, cy);
      cairo_line_to(cr, cx + r * 0.45, cy + r * 0.2);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 1.6);
      cairo_stroke(cr);
      break;
    case kSymBomb:
      PaintSpecial(cr, pal, Special::kBomb, 0, cx, cy + 1, r * 2.6, Eyes::kOpen, false, 0);
      break;
    // A wide pale pass first, then a thin one in the ice colour along the same lines, which gives
    // the arms a light border.
    case kSymSnow:
      PaintSnowflake(cr, cx, cy, r, Rgba{0.9, 0.97, 1, 1}, 2.2);
      PaintSnowflake(cr, cx, cy, r, Argb(pal.iceEdge), 1.0);
      break;
    case kSymRainbow:
      for (int i = 0; i < 4; ++i) {
        // Radii of r, 0.8 r, 0.6 r and 0.4 r with a stroke of 0.2 r make the bands touch without a
        // gap. With y pointing down, the angles from pi to 2 pi are the upper half. The centre is
        // lowered by r / 2 to balance the half ring in the disc.
        cairo_arc(cr, cx, cy + r * 0.5, r * (1.0 - i * 0.2), M_PI, 2 * M_PI);
        SetColour(cr, Argb(pal.birdBody[i]));
        cairo_set_line_width(cr, r * 0.2);
        cairo_stroke(cr);
      }
      break;
    case kSymTrophy:
      cairo_move_to(cr, cx - r * 0.7, cy - r * 0.8);
      cairo_line_to(cr, cx + r * 0.7, cy - r * 0.8);
      cairo_curve_to(cr, cx + r * 0.7, cy + r * 0.1, cx + r * 0.3, cy + r * 0.3, cx, cy + r * 0.3);
      cairo_curve_to(cr, cx - r * 0.3, cy + r * 0.3, cx - r * 0.7, cy + r * 0.1, cx - r * 0.7, cy - r * 0.8);
      cairo_close_path(cr);
      FillAndOutline(cr, Argb(pal.gold), ink, 1.4);
      cairo_rectangle(cr, cx - r * 0.45, cy + r * 0.6, r * 0.9, r * 0.35);
      FillAndOutline(cr, Argb(pal.gold), ink, 1.4);
      // The stem bridges the gap between the cup's bottom at 0.3 r and the base's top at 0.6 r.
      cairo_move_to(cr, cx, cy + r * 0.3);
      cairo_line_to(cr, cx, cy + r * 0.6);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 1.8);
      cairo_stroke(cr);
      break;
    case kSymCrown:
      cairo_move_to(cr, cx - r * 0.85, cy + r * 0.6);
      cairo_line_to(cr, cx - r * 0.9, cy - r * 0.5);
      cairo_line_to(cr, cx - r * 0.4, cy);
      cairo_line_to(cr, cx, cy - r * 0.8);
      cairo_line_to(cr, cx + r * 0.4, cy);
      cairo_line_to(cr, cx + r * 0.9, cy - r * 0.5);
      cairo_line_to(cr, cx + r * 0.85, cy + r * 0.6);
      cairo_close_path(cr);
      FillAndOutline(cr, Argb(pal.gold), ink, 1.4);
      break;
    case kSymHeart:
      cairo_move_to(cr, cx, cy + r * 0.8);
      cairo_curve_to(cr, cx - r * 1.2, cy - r * 0.1, cx - r * 0.6, cy - r * 1.0, cx, cy - r * 0.35);
      cairo_curve_to(cr, cx + r * 0.6, cy - r * 1.0, cx + r * 1.2, cy - r * 0.1, cx, cy + r * 0.8);
      FillAndOutline(cr, Argb(pal.bad), ink, 1.4);
      break;
    case kSymFlag:
      cairo_move_to(cr, cx - r * 0.6, cy + r);
      cairo_line_to(cr, cx - r * 0.6, cy - r);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 1.8);
      cairo_stroke(cr);
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
          // Three by three fields starting right beside the pole. A field is dark when row + col
          // is odd, so the corners and the middle are white.
          cairo_rectangle(cr, cx - r * 0.55 + col * r * 0.45, cy - r + row * r * 0.4, r * 0.45, r * 0.4);
          SetColour(cr, (row + col) % 2 ? Rgba{0.1, 0.1, 0.1, 1} : white);
          cairo_fill(cr);
        }
      }
      break;
    case kSymSwords:
      // The two blades mirror each other. Each is finished, ink and then white, before the next
      // starts, so the second one's dark rim cuts across the first and shows which lies on top.
      for (int side : {-1, 1}) {
        cairo_move_to(cr, cx - side * r * 0.8, cy + r * 0.8);
        cairo_line_to(cr, cx + side * r * 0.8, cy - r * 0.8);
        SetColour(cr, ink);
        cairo_set_line_width(cr, 3.6);
        cairo_stroke_preserve(cr);
        SetColour(cr, white);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
      }
      break;
    case kSymFlame:
      cairo_move_to(cr, cx, cy - r);
      cairo_curve_to(cr, cx + r, cy - r * 0.1, cx + r * 0.8, cy + r, cx, cy + r);
      cairo_curve_to(cr, cx - r * 0.8, cy + r, cx - r, cy, cx - r * 0.2, cy - r * 0.4);
      cairo_curve_to(cr, cx - r * 0.1, cy, cx + r * 0.1, cy - r * 0.4, cx, cy - r);
      FillAndOutline(cr, Argb(pal.birdBody[0]), ink, 1.4);
      break;
    case kSymCap:
      cairo_move_to(cr, cx - r, cy - r * 0.2);
      cairo_line_to(cr, cx, cy - r * 0.7);
      cairo_line_to(cr, cx + r, cy - r * 0.2);
      cairo_line_to(cr, cx, cy + r * 0.3);
      cairo_close_path(cr);
      FillAndOutline(cr, Rgba{0.2, 0.2, 0.3, 1}, ink, 1.4);
      break;
    case kSymBird: {
      BirdLook look;
      look.colour = 0;
      look.feet = false;
      PaintBird(cr, pal, cx, cy, r * 2.3, look);
      break;
    }
    case kSymText:
    default:
      // Also the fallback for an unlisted symbol. A single character is set larger than a longer
      // label: in a badge, where r is 8.8, about 12.3 against 8.8. The test reads the second
      // character, so the label must hold at least one.
      OutlinedText(cr, badge.label, cx, cy + r * 0.45, badge.label[1] == 0 ? r * 1.4 : r * 1.0, 0.5, white,
                   ink, 1.4);
      break;
  }
  cairo_restore(cr);
}

// One badge: a metal disc with the emblem, or a grey disc with a padlock when locked. The locked
// form returns early, so neither tier, symbol nor label shows in it.
void Badge(cairo_t* cr, const Palette& pal, const AchievementBadge& badge, bool locked) {
  const Rgba ink = Argb(pal.outline);
  const double c = kBadge / 2.0;
  const Rgba metal = locked ? Rgba{0.45, 0.47, 0.52, 1} : Metal(badge.tier);
  // A radius of 14.5 plus half of the 1.8 outline makes 15.4, which keeps the rim inside the 16
  // pixels from centre to edge.
  cairo_arc(cr, c, c, c - 1.5, 0, 2 * M_PI);
  GradientFillAndOutline(cr, 0, kBadge, Lighter(metal, 0.35), Darker(metal, 0.2), ink, 1.8);
  if (locked) {
    RoundedRect(cr, c - 6, c - 2, 12, 10, 2);
    FillAndOutline(cr, Rgba{0.85, 0.85, 0.88, 1}, ink, 1.4);
    // The shackle: the upper half of a circle, its ends just above the padlock's body.
    cairo_arc(cr, c, c - 3, 4, M_PI, 2 * M_PI);
    SetColour(cr, ink);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
    return;
  }
  Symbol(cr, pal, badge, c, c, c * 0.55);
  // A text badge already shows its label as the emblem. The others get it small in the lower right
  // corner, if there is one.
  if (badge.symbol != kSymText && badge.label[0] != 0) {
    OutlinedText(cr, badge.label, kBadge - 2, kBadge - 2, 9, 1, Rgba{1, 1, 1, 1}, ink, 1.5);
  }
}

}  // namespace

BankArt BuildAchievementBank(const Palette& pal) {
  BankBuilder b(512);
  // 0-47: the badges, placed by their right edge (the game draws them left of a point); 48: the
  // generic badge; 49: the locked badge; 50: the banner plate of an unlock.
  for (int i = 0; i < kAchievementCount; ++i) {
    // The count must not exceed 48, because the frames from 48 on are claimed below.
    const AchievementBadge badge = AchievementBadgeOf(i);
    // The badge is captured by value, so the painter doesn't depend on this loop's local. The
    // palette is captured by reference and must outlive the builder's work.
    b.Picture(i, kBadge, kBadge, kBadge, kBadge / 2,
              [&pal, badge](cairo_t* cr) { Badge(cr, pal, badge, false); });
  }
  const AchievementBadge star{kSymStar, 2, ""};
  b.Picture(48, kBadge, kBadge, kBadge, kBadge / 2,
            [&pal, star](cairo_t* cr) { Badge(cr, pal, star, false); });
  // Shares the star with frame 48, but the padlock takes its place, so only the flag matters here.
  b.Picture(49, kBadge, kBadge, kBadge, kBadge / 2,
            [&pal, star](cairo_t* cr) { Badge(cr, pal, star, true); });
  b.Picture(50, 300, 44, 150, 22, [&pal](cairo_t* cr) {
    // A shadow 2 pixels below the plate. The radius of 19 is half the height of 38, which makes
    // the ends full half circles.
    RoundedRect(cr, 2, 4, 296, 38, 19);
    SetColour(cr, Rgba{0, 0, 0, 0.3});
    cairo_fill(cr);
    RoundedRect(cr, 2, 2, 296, 38, 19);
    GradientFillAndOutline(cr, 2, 40, Lighter(Argb(pal.panel), 0.15), Darker(Argb(pal.panel), 0.15),
                           Argb(pal.gold), 2.5);
  });
  b.Anim(0, {{48, 30}});
  return FinishBank(b, "gc_achievements.bin", 31);
}

BankArt BuildMenuItemsBank(const Palette& pal) {
  BankBuilder b(256);
  // The game places the share badges by module positions: a badge is drawn at the y of module 1
  // and its pending count at the offset of module 2 from module 1, so the count bubble (module 2)
  // is a rectangle inside the painted badge (module 1).
  const int badgeW = 52, badgeH = 44, y1 = 4, bubbleX = 30, bubbleY = 24;
  // Returns the painter for one of the two badges. The flag is copied into it, as the outer lambda
  // has returned by the time the painter runs.
  auto badge = [&pal](bool facebook) {
    return [&pal, facebook](cairo_t* cr) {
      const Rgba ink = Argb(pal.outline);
      const Rgba colour = facebook ? Rgba{0.23, 0.35, 0.6, 1} : Rgba{0.11, 0.63, 0.95, 1};
      RoundedRect(cr, 2, 2, 40, 34, 9);
      GradientFillAndOutline(cr, 2, 36, Lighter(colour, 0.2), Darker(colour, 0.1), ink, 2);
      if (facebook) {
        OutlinedText(cr, "f", 22, 31, 28, 0.5, Rgba{1, 1, 1, 1}, ink, 0);
      } else {
        BirdLook look;
        look.colour = 3;
        look.feet = false;
        PaintBird(cr, pal, 22, 19, 30, look);
      }
      // The bubble must cover the rectangle aliased as module 2, hence the shared constants. They
      // need no capture because they are const integers with constant values.
      RoundedRect(cr, bubbleX, bubbleY, 22, 18, 9);
      FillAndOutline(cr, Argb(pal.bad), ink, 1.6);
    };
  };
  // Has to be added first: module numbers follow the order of the calls, and frame 1 below refers
  // to this one as 0.
  const int bubbleOnly = b.Module(22, 18, [&pal](cairo_t* cr) {
    RoundedRect(cr, 1, 1, 20, 16, 8);
    FillAndOutline(cr, Argb(pal.bad), Argb(pal.outline), 1.6);
  });
  (void)bubbleOnly;                                                                     // module 0
  const int fb = b.atlas().AddFixed(2, y1, badgeW, badgeH, badge(true));                // module 1
  // Adds a module without painting, as a second rectangle over the first badge's bubble. With the
  // badge at (2, 4) it lies at (32, 28), so its offset from module 1 is (30, 24).
  b.atlas().AddAlias(2 + bubbleX, y1 + bubbleY, 22, 18);                                // module 2
  const int tw = b.atlas().AddFixed(2 + badgeW + 8, y1, badgeW, badgeH, badge(false));  // module 3
  b.Frame(0, fb, 0, 0);
  // Offset by half of 22 x 18, which centres the bubble on its point.
  b.Frame(1, 0, 11, 9);
  b.Frame(2, tw, 0, 0);
  b.Anim(0, {{0, 30}});
  return FinishBank(b, "momongamenuitems.bin", 39);
}

BankArt BuildMoreGamesBank(const Palette& pal) {
  BankBuilder b(256);
  // Animation 0: drawn at the bottom left corner over the more-games key.
  std::vector<Step> steps;
  for (int k = 0; k < 3; ++k) {
    // Three pictures of the same key that differ in the place of the sparkle. The anchor (0, 48)
    // is the bottom left corner.
    steps.push_back(Step{b.Picture(k, 150, 48, 0, 48,
                                   [&pal, k](cairo_t* cr) {
                                     PaintIcon(cr, pal, Icon::kGrid, 40, 23, 28);
                                     PaintIcon(cr, pal, Icon::kPlay, 100, 23, 26);
                                     // A third of a turn per picture, on a circle of radius 17
                                     // around the grid icon's centre: k = 1 puts the star at about
                                     // (31.5, 37.7). The fourth position would equal the first, so
                                     // the loop closes evenly.
                                     const double a = k * 2 * M_PI / 3;
                                     StarPath(cr, 40 + 17 * std::cos(a), 23 + 17 * std::sin(a), 5, 1.3, 4, 0);
                                     SetColour(cr, Rgba{1, 1, 1, 1});
                                     cairo_fill(cr);
                                   }),
                         6});
  }
  b.Anim(0, steps);
  return FinishBank(b, "moregames.bin", 41);
}

BankArt BuildLoadingBank(const Palette& pal) {
  BankBuilder b(512);
  // Animation 0: eight little birds turning in a ring, one lit after the other.
  std::vector<Step> steps;
  for (int k = 0; k < 8; ++k) {
    // One picture per position of the lit dot, anchored at its centre so that the sign turns in
    // place.
    steps.push_back(Step{b.Picture(k, 72, 72, 36, 36,
                                   [&pal, k](cairo_t* cr) {
                                     for (int i = 0; i < 8; ++i) {
                                       // The quarter turn taken off puts dot 0 at the top; the
                                       // following ones go clockwise.
                                       const double a = i * M_PI / 4 - M_PI / 2;
                                       // Steps since dot i was lit. Adding 8 keeps the remainder
                                       // from going negative: k = 0 and i = 7 give 1, the dot lit
                                       // just before.
                                       const int age = (k - i + 8) % 8;
                                       // The lit dot has radius 7.5 and the others shrink with age
                                       // from 5.6 to 3.2, forming a tail. At 26 + 7.5 plus half
                                       // the outline, the ring stays within the 36 pixels to the
                                       // edge.
                                       cairo_arc(cr, 36 + 26 * std::cos(a), 36 + 26 * std::sin(a),
                                                 age == 0 ? 7.5 : 6 - age * 0.4, 0, 2 * M_PI);
                                       const Rgba c = Argb(pal.birdBody[i % 4]);
                                       // Fades along with the size, from opaque at age 0 to an
                                       // alpha of 0.3 at age 7.
                                       FillAndOutline(cr, WithAlpha(c, 1 - age * 0.1), Argb(pal.outline),
                                                      1.6);
                                     }
                                   }),
                         2});
  }
  b.Anim(0, steps);
  return FinishBank(b, "loading.bin", 36);
}

}  // namespace mkbundle
