// OverlayArt: see OverlayArt.h.
#include "tools/mkbundle/OverlayArt.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "host/audio/AudioWriter.h"
#include "host/core/AtomicFile.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/OverlayFonts.h"

namespace mkbundle {
namespace {

constexpr double kPi = 3.14159265358979323846;
const Rgba kOutline = Argb(0xff10213a);
const Rgba kPanelTop = Argb(0xff3f7fd0);
const Rgba kPanelBottom = Argb(0xff1c3f86);
const Rgba kGold = Argb(0xffffc629);
const Rgba kWhite = Argb(0xffffffff);

using Recipe = std::function<void(cairo_t*, int, int)>;

// One image: its size in pixels and the function that paints it. DrawOverlayImage passes the same
// w and h to the function, so a recipe can place its shapes relative to them.
struct Entry {
  int w, h;
  Recipe draw;
};

void GlossyPanel(cairo_t* cr, double x, double y, double w, double h, double r, const Rgba& top,
                 const Rgba& bottom) {
  // The body is painted first and the highlight over it. For a 280 x 44 button the panel starts at
  // y 2 and is 40 high, so the highlight runs from y 5 to 21.8. Its inset of 3 keeps it within the
  // panel's edge.
  RoundedRect(cr, x, y, w, h, r);
  GradientFillAndOutline(cr, y, y + h, top, bottom, kOutline, 2);
  // A soft highlight on the upper half.
  RoundedRect(cr, x + 3, y + 3, w - 6, h * 0.42, r * 0.7);
  VerticalGradient(cr, y + 3, y + 3 + h * 0.42, WithAlpha(kWhite, 0.35), WithAlpha(kWhite, 0.05));
  cairo_fill(cr);
}

// The glyph of a tab or row icon, white on the button.
void Glyph(cairo_t* cr, const std::string& kind, double cx, double cy, double s) {
  // Offsets below are fractions of s around the centre (cx, cy), with y growing downward, so one
  // glyph serves several button sizes. A kind that matches no branch draws nothing and reports no
  // error. The colour, line width, cap and join stay set on the context afterwards, which is
  // harmless to callers that draw the glyph last.
  SetColour(cr, kWhite);
  cairo_set_line_width(cr, s * 0.12);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (kind == "CHAT") {
    RoundedRect(cr, cx - s * 0.45, cy - s * 0.35, s * 0.9, s * 0.55, s * 0.15);
    cairo_fill(cr);
    // The tail's upper edge, at 0.15 s below the centre, lies inside the bubble, which reaches 0.2
    // s below it, so the two fills join without a gap. cairo_fill closes the open triangle by
    // itself.
    cairo_move_to(cr, cx - s * 0.2, cy + s * 0.15);
    cairo_line_to(cr, cx - s * 0.3, cy + s * 0.42);
    cairo_line_to(cr, cx + s * 0.05, cy + s * 0.15);
    cairo_fill(cr);
  } else if (kind == "RECORD") {
    StarPath(cr, cx, cy, s * 0.45, s * 0.2, 5, -kPi / 2);
    // The star brings its own colours instead of the white set above. On a pressed tab the panel
    // is gold as well, so there the dark outline is what sets the star apart.
    FillAndOutline(cr, kGold, kOutline, s * 0.05);
  } else if (kind == "FRIENDS") {
    // The loop runs for -1 and 1 and draws two figures side by side. The heads stay apart by 0.06
    // s, while the shoulders, with radius 0.25 s, overlap in the middle and merge into one white
    // shape. An arc from kPi to 2 * kPi is the upper half circle, and the fill closes it with a
    // flat base.
    for (int i = -1; i <= 1; i += 2) {
      cairo_arc(cr, cx + i * s * 0.18, cy - s * 0.15, s * 0.15, 0, 2 * kPi);
      cairo_fill(cr);
      cairo_arc(cr, cx + i * s * 0.18, cy + s * 0.3, s * 0.25, kPi, 2 * kPi);
      cairo_fill(cr);
    }
  } else if (kind == "HELP") {
    // The arc runs from the left over the top to 72 degrees, and the line then leads back to the
    // centre to form the stem of the question mark. The dot is filled separately because the curve
    // is only stroked.
    cairo_arc(cr, cx, cy - s * 0.12, s * 0.2, -kPi, kPi * 0.4);
    cairo_line_to(cr, cx, cy + s * 0.15);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy + s * 0.35, s * 0.07, 0, 2 * kPi);
    cairo_fill(cr);
  } else if (kind == "GAMES") {
    RoundedRect(cr, cx - s * 0.45, cy - s * 0.22, s * 0.9, s * 0.45, s * 0.2);
    cairo_fill(cr);
    // The details are painted in the outline colour over the white pad. Both bars of the cross are
    // in one path, and since they run the same way round, the default winding rule fills the
    // crossing too; an even-odd rule would leave a hole there.
    SetColour(cr, kOutline);
    cairo_rectangle(cr, cx - s * 0.32, cy - s * 0.04, s * 0.2, s * 0.07);
    cairo_rectangle(cr, cx - s * 0.255, cy - s * 0.11, s * 0.07, s * 0.2);
    cairo_fill(cr);
    cairo_arc(cr, cx + s * 0.25, cy, s * 0.06, 0, 2 * kPi);
    cairo_fill(cr);
  } else if (kind == "PROFILE") {
    // The head ends 0.05 s below the centre, exactly where the shoulders' half circle begins (0.4
    // - 0.35), so the two touch.
    cairo_arc(cr, cx, cy - s * 0.15, s * 0.2, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy + s * 0.4, s * 0.35, kPi, 2 * kPi);
    cairo_fill(cr);
  } else if (kind == "LOGIN") {
    cairo_move_to(cr, cx - s * 0.4, cy);
    cairo_line_to(cr, cx + s * 0.2, cy);
    // A new move starts a separate stroke for the arrow head, so the shaft is not bent into it.
    // Stroking clears the path, and the door bar that follows is filled alone.
    cairo_move_to(cr, cx, cy - s * 0.2);
    cairo_line_to(cr, cx + s * 0.2, cy);
    cairo_line_to(cr, cx, cy + s * 0.2);
    cairo_stroke(cr);
    cairo_rectangle(cr, cx + s * 0.3, cy - s * 0.4, s * 0.12, s * 0.8);
    cairo_fill(cr);
  } else if (kind == "CREATE" || kind == "ACCEPT") {
    // Both kinds only build a path here, and the one stroke after the branches draws the plus or
    // the tick.
    if (kind == "CREATE") {
      cairo_move_to(cr, cx - s * 0.35, cy);
      cairo_line_to(cr, cx + s * 0.35, cy);
      cairo_move_to(cr, cx, cy - s * 0.35);
      cairo_line_to(cr, cx, cy + s * 0.35);
    } else {
      cairo_move_to(cr, cx - s * 0.35, cy);
      cairo_line_to(cr, cx - s * 0.08, cy + s * 0.28);
      cairo_line_to(cr, cx + s * 0.38, cy - s * 0.3);
    }
    cairo_stroke(cr);
  } else if (kind == "FORGOT") {
    cairo_arc(cr, cx - s * 0.15, cy, s * 0.2, 0, 2 * kPi);
    cairo_stroke(cr);
    // The shaft starts at the right edge of the ring (-0.15 + 0.2 = 0.05), so the key has no gap.
    cairo_move_to(cr, cx + s * 0.05, cy);
    cairo_line_to(cr, cx + s * 0.42, cy);
    cairo_line_to(cr, cx + s * 0.42, cy + s * 0.15);
    cairo_stroke(cr);
  } else if (kind == "BACK") {
    cairo_move_to(cr, cx + s * 0.35, cy);
    cairo_line_to(cr, cx - s * 0.3, cy);
    cairo_move_to(cr, cx - s * 0.05, cy - s * 0.25);
    cairo_line_to(cr, cx - s * 0.3, cy);
    cairo_line_to(cr, cx - s * 0.05, cy + s * 0.25);
    cairo_stroke(cr);
  }
}

// A round icon button with a glyph (row icons, 32 x 32).
Recipe RowIcon(const std::string& kind, const Rgba& colour) {
  // The captures are copies because the recipe is stored in the table and runs long after the
  // arguments are gone. At 32 x 32 the circle has radius 14 and covers 2 to 30, which leaves room
  // for the outline inside the image, and the gradient spans the same rows.
  return [kind, colour](cairo_t* cr, int w, int h) {
    cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 2, 0, 2 * kPi);
    GradientFillAndOutline(cr, 2, h - 2, Lighter(colour, 0.3), Darker(colour, 0.25), kOutline, 2);
    Glyph(cr, kind, w / 2.0, h / 2.0, w * 0.6);
  };
}

// A tab button (48 x 48), pressed ones lit in gold.
Recipe TabIcon(const std::string& kind, bool pressed) {
  // Both states share shape and glyph and differ only in colours. The glyph is drawn at 0.55 of
  // the width, 26.4 for a 48 pixel tab.
  return [kind, pressed](cairo_t* cr, int w, int h) {
    const Rgba top = pressed ? kGold : kPanelTop;
    const Rgba bottom = pressed ? Darker(kGold, 0.35) : kPanelBottom;
    GlossyPanel(cr, 2, 2, w - 4, h - 4, 10, top, bottom);
    Glyph(cr, kind, w / 2.0, h / 2.0, w * 0.55);
  };
}

// Avatar n: a round face whose colours and features follow the number.
Recipe Avatar(int n) {
  return [n](cairo_t* cr, int w, int h) {
    // Background, skin and hair each take the fraction of n times a different factor as a mixing
    // weight, so they vary separately and a given n looks the same in each build. For n = 7 the
    // weights are 0.959, 0.03 and 0.87.
    const double hue = std::fmod(n * 0.137, 1.0);
    const Rgba sky = Mix(Argb(0xff5fb2ff), Argb(0xffff8a5f), hue);
    RoundedRect(cr, 1, 1, w - 2, h - 2, 8);
    GradientFillAndOutline(cr, 1, h - 1, Lighter(sky, 0.3), sky, kOutline, 2);
    const Rgba skin = Mix(Argb(0xfff4c89a), Argb(0xff8d5a3b), std::fmod(n * 0.29, 1.0));
    cairo_arc(cr, w / 2.0, h * 0.52, w * 0.3, 0, 2 * kPi);
    FillAndOutline(cr, skin, kOutline, 1.5);
    const Rgba hair = Mix(Argb(0xff2b1a0e), Argb(0xfff2d04a), std::fmod(n * 0.41, 1.0));
    SetColour(cr, hair);
    // Even numbers get long hair: a half circle with a strip down each side. The strips' outer
    // edges, at 0.18 and 0.82 of the width, match the ends of the cap, whose radius is 0.32. Odd
    // numbers get only a shallower cap. Avatars 0 and 1 are stored under the Female and Male
    // names, so changing this test changes those two images.
    if (n == 0 || n % 2 == 0) {
      cairo_arc(cr, w / 2.0, h * 0.45, w * 0.32, kPi, 2 * kPi);
      cairo_fill(cr);
      cairo_rectangle(cr, w * 0.18, h * 0.45, w * 0.1, h * 0.3);
      cairo_rectangle(cr, w * 0.72, h * 0.45, w * 0.1, h * 0.3);
      cairo_fill(cr);
    } else {
      cairo_arc(cr, w / 2.0, h * 0.42, w * 0.3, kPi * 1.05, kPi * 1.95);
      cairo_fill(cr);
    }
    SetColour(cr, kOutline);
    // cairo links the second arc to the first with a straight line. Both arcs start and end at the
    // same height, so the link encloses no area and the fill shows two separate dots; a stroke
    // would show the line.
    cairo_arc(cr, w * 0.4, h * 0.52, w * 0.035, 0, 2 * kPi);
    cairo_arc(cr, w * 0.6, h * 0.52, w * 0.035, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.5);
    // The angles run from 27 to 153 degrees, which is the lower part of the circle because y grows
    // downward, so the mouth curves into a smile.
    cairo_arc(cr, w / 2.0, h * 0.6, w * 0.1, 0.15 * kPi, 0.85 * kPi);
    cairo_stroke(cr);
  };
}

const std::map<std::string, Entry>& Recipes() {
  // The table is built once, on first use, and then shared by name listing and drawing. Keys are
  // the output file names, so a new entry here is also written to the bundle without further
  // registration. Assigning a key twice silently replaces the earlier recipe.
  static const std::map<std::string, Entry> recipes = [] {
    std::map<std::string, Entry> r;
    r["ZUZ_button.png"] = {48, 48, [](cairo_t* cr, int w, int h) {
                             cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 2, 0, 2 * kPi);
                             GradientFillAndOutline(cr, 2, h - 2, kGold, Darker(kGold, 0.4), kOutline, 2.5);
                             OutlinedText(cr, "Z", w / 2.0, h * 0.7, 26, 0.5, kWhite, kOutline, 2);
                           }};
    r["ZUZ_button_dwn.png"] = {48, 48, [](cairo_t* cr, int w, int h) {
                                 // The pressed look comes from turning the gradient upside down,
                                 // shrinking the letter from 26 to 24 and lowering it by about one
                                 // pixel.
                                 cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 2, 0, 2 * kPi);
                                 GradientFillAndOutline(cr, 2, h - 2, Darker(kGold, 0.4), kGold, kOutline,
                                                        2.5);
                                 OutlinedText(cr, "Z", w / 2.0, h * 0.72, 24, 0.5, kWhite, kOutline, 2);
                               }};
    r["ZUZ_BAckground.png"] = {320, 480, [](cairo_t* cr, int w, int h) {
                                 cairo_rectangle(cr, 0, 0, w, h);
                                 VerticalGradient(cr, 0, h, Argb(0xff16305e), Argb(0xff0a1630));
                                 cairo_fill(cr);
                                 for (int i = 0; i < 40; ++i) {
                                   // The wrapped multiples scatter 40 dots without a random
                                   // source, so the picture is the same in each build. For i = 4,
                                   // x is 389.2 wrapped at 320, or 69.2, and y is 232.6. The glow
                                   // sizes cycle through 2, 3 and 4.
                                   const double x = std::fmod(i * 97.3, w), y = std::fmod(i * 53.9 + 17, h);
                                   Glow(cr, x, y, 2 + (i % 3), WithAlpha(kWhite, 0.5));
                                 }
                               }};
    r["ZUZ_window.png"] = {316, 300, [](cairo_t* cr, int w, int h) {
                             RoundedRect(cr, 3, 3, w - 6, h - 6, 14);
                             GradientFillAndOutline(cr, 0, h, Argb(0xe0284f92), Argb(0xe0132a57), kOutline,
                                                    3);
                             // A paler strip from y 8 to 42 lies over the top of the window; its
                             // gradient ends match those rows.
                             RoundedRect(cr, 8, 8, w - 16, 34, 10);
                             VerticalGradient(cr, 8, 42, WithAlpha(kWhite, 0.3), WithAlpha(kWhite, 0.05));
                             cairo_fill(cr);
                           }};
    r["ZUZ_Tab_line.png"] = {280, 4, [](cairo_t* cr, int w, int) {
                               // Only the two middle rows of the four are painted.
                               cairo_rectangle(cr, 0, 1, w, 2);
                               SetColour(cr, WithAlpha(kWhite, 0.5));
                               cairo_fill(cr);
                             }};
    r["ZUZ_SLIDER_Background.png"] = {320, 65, [](cairo_t* cr, int w, int h) {
                                        cairo_rectangle(cr, 0, 0, w, h);
                                        VerticalGradient(cr, 0, h, Argb(0xff284f92), Argb(0xff0e1f44));
                                        cairo_fill(cr);
                                        // The gold edge goes on after the gradient, which covers
                                        // the whole image and would otherwise hide it.
                                        cairo_rectangle(cr, 0, 0, w, 2);
                                        SetColour(cr, kGold);
                                        cairo_fill(cr);
                                      }};
    for (const char* side : {"L", "R"}) {
      // The flag is worked out before the recipe is made and copied into it. For "L" the tip is at
      // x 2 and the open side at x 10; for "R" they change places.
      const bool left = side[0] == 'L';
      r[std::string("ZUZ_ARROW_WHITE_") + side + ".png"] = {12, 24, [left](cairo_t* cr, int w, int h) {
                                                              cairo_move_to(cr, left ? w - 2 : 2, 2);
                                                              cairo_line_to(cr, left ? 2 : w - 2, h / 2.0);
                                                              cairo_line_to(cr, left ? w - 2 : 2, h - 2);
                                                              cairo_close_path(cr);
                                                              FillAndOutline(cr, kWhite, kOutline, 1);
                                                            }};
    }
    // These words serve twice, as part of the file name and as the kind passed to Glyph. A word
    // added here needs a branch there, or its button comes out blank.
    for (const char* kind : {"CHAT", "RECORD", "FRIENDS", "HELP", "GAMES", "PROFILE"}) {
      r[std::string("ZUZ_") + kind + "_button.png"] = {48, 48, TabIcon(kind, false)};
      r[std::string("ZUZ_") + kind + "_button_dwn.png"] = {48, 48, TabIcon(kind, true)};
    }
    r["ZUZ_TICKER.png"] = {320, 30, [](cairo_t* cr, int w, int h) {
                             RoundedRect(cr, 2, 4, w - 4, h - 8, 8);
                             GradientFillAndOutline(cr, 4, h - 4, Argb(0xff0e1f44), Argb(0xff1c3f86),
                                                    kOutline, 2);
                           }};
    r["ZUZ_frame.png"] = {64, 64, [](cairo_t* cr, int w, int h) {
                            RoundedRect(cr, 2, 2, w - 4, h - 4, 10);
                            RoundedRect(cr, 8, 8, w - 16, h - 16, 6);
                            // With the even-odd rule the area inside both rectangles is left
                            // unpainted, which makes a ring with an open middle. This needs
                            // RoundedRect to add to the current path rather than start a new one.
                            // The rule is part of the context's state, so it is put back
                            // afterwards.
                            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                            GradientFillAndOutline(cr, 2, h - 2, kGold, Darker(kGold, 0.4), kOutline, 2);
                            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                          }};
    // The home page centres the bubble at y 54 of its panel and shows the achievement line in
    // the band from 35 to 55, from x 78 on (rows 4 to 24 and columns 10 to 192 here): the body
    // wraps that band with room to spare, its tail points down to the avatar, and the rows
    // below it stay clear.
    r["ZUZ_WordBubble.png"] = {200, 46, [](cairo_t* cr, int w, int) {
                                 // The body ends at y 27 and the tail's tip at y 37, so in an
                                 // image 46 high the last rows stay clear.
                                 const double top = 1, bottom = 27;
                                 RoundedRect(cr, 3, top, w - 6, bottom - top, 10);
                                 cairo_move_to(cr, 14, bottom - 1);
                                 cairo_line_to(cr, 6, bottom + 10);
                                 cairo_line_to(cr, 26, bottom - 1);
                                 cairo_close_path(cr);
                                 FillAndOutline(cr, kWhite, kOutline, 2);
                               }};
    r["ZUZ_GEN_button.png"] = {280, 44, [](cairo_t* cr, int w, int h) {
                                 GlossyPanel(cr, 2, 2, w - 4, h - 4, 12, kPanelTop, kPanelBottom);
                               }};
    r["ZUZ_GEN_button_dwn.png"] = {280, 44, [](cairo_t* cr, int w, int h) {
                                     // Swapping the two panel colours makes the button look pushed
                                     // in, with the same shape and size as the normal one.
                                     GlossyPanel(cr, 2, 2, w - 4, h - 4, 12, kPanelBottom, kPanelTop);
                                   }};
    r["ZUZ_LOGIN_button.png"] = {32, 32, RowIcon("LOGIN", Argb(0xff3fb44a))};
    r["ZUZ_CREATE_button.png"] = {32, 32, RowIcon("CREATE", Argb(0xffe0892a))};
    r["ZUZ_FORGOT_button.png"] = {32, 32, RowIcon("FORGOT", Argb(0xff9a5fd0))};
    r["ZUZ_ACCEPT_button.png"] = {32, 32, RowIcon("ACCEPT", Argb(0xff3fb44a))};
    r["ZUZ_BACK_button.png"] = {32, 32, RowIcon("BACK", Argb(0xffd04545))};
    r["ZUZ_Timer_bar.png"] = {240, 12, [](cairo_t* cr, int w, int h) {
                                // The radius is half the bar's height, 5 for a 12 pixel image, so
                                // both ends are full half circles.
                                RoundedRect(cr, 1, 1, w - 2, h - 2, (h - 2) / 2.0);
                                GradientFillAndOutline(cr, 1, h - 1, Argb(0xff0e1f44), Argb(0xff284f92),
                                                       kOutline, 1.5);
                              }};
    r["ZUZ_Timer_sphere.png"] = {16, 16, [](cairo_t* cr, int w, int h) {
                                   Glow(cr, w / 2.0, h / 2.0, w / 2.0, Argb(0xff8fe0ff));
                                   // The solid core has half the glow's radius, 4 against 8, and
                                   // must be painted after it to stay sharp.
                                   cairo_arc(cr, w / 2.0, h / 2.0, w * 0.25, 0, 2 * kPi);
                                   SetColour(cr, kWhite);
                                   cairo_fill(cr);
                                 }};
    for (const bool down : {false, true})
      r[down ? "ZUZ_Tab2_button_dwn.png" : "ZUZ_Tab2_button.png"] = {
          145, 28, [down](cairo_t* cr, int w, int h) {
            // The shape starts at y 1 and is h + 8 high, so for a 28 pixel image its lower edge
            // lies at y 37. The bottom outline falls outside and is cut off.
            RoundedRect(cr, 1, 1, w - 2, h + 8, 10);  // open at the bottom: a tab
            GradientFillAndOutline(cr, 1, h, down ? Argb(0xff3f7fd0) : Argb(0xff1c3f86),
                                   down ? Argb(0xff28589e) : Argb(0xff132a57), kOutline, 2);
          }};
    for (const bool light : {true, false})
      r[light ? "achv_cell_light.png" : "achv_cell_dark.png"] = {
          298, 78, [light](cairo_t* cr, int w, int h) {
            RoundedRect(cr, 2, 2, w - 4, h - 4, 10);
            GradientFillAndOutline(cr, 2, h - 2, light ? Argb(0xff3f7fd0) : Argb(0xff26334d),
                                   light ? Argb(0xff1c3f86) : Argb(0xff141b2a), kOutline, 2);
          }};
    r["achv_cell_diamond.png"] = {16, 16, [](cairo_t* cr, int w, int h) {
                                    cairo_move_to(cr, w / 2.0, 1);
                                    cairo_line_to(cr, w - 1, h / 2.0);
                                    cairo_line_to(cr, w / 2.0, h - 1);
                                    cairo_line_to(cr, 1, h / 2.0);
                                    cairo_close_path(cr);
                                    FillAndOutline(cr, Argb(0xff8fe0ff), kOutline, 1);
                                  }};
    for (int n = 1; n <= 25; ++n) {
      char name[32];
      // The two-digit number gives achv_01.png to achv_25.png, so the names also sort in numeric
      // order.
      std::snprintf(name, sizeof name, "achv_%02d.png", n);
      r[name] = {64, 64, [n](cairo_t* cr, int w, int h) {
                   // The weight is the fraction of n * 0.23, so n = 5 gives 0.15, mostly gold. The
                   // disc drawn later has radius 0.26 of the width, within the star's smaller
                   // radius of 0.3.
                   const Rgba colour = Mix(kGold, Argb(0xff5fb2ff), std::fmod(n * 0.23, 1.0));
                   StarPath(cr, w / 2.0, h / 2.0, w * 0.46, w * 0.3, 8, 0);
                   FillAndOutline(cr, colour, kOutline, 2);
                   cairo_arc(cr, w / 2.0, h / 2.0, w * 0.26, 0, 2 * kPi);
                   FillAndOutline(cr, Darker(colour, 0.3), kOutline, 1.5);
                   OutlinedText(cr, std::to_string(n), w / 2.0, h * 0.62, 18, 0.5, kWhite, kOutline, 2);
                 }};
    }
    r["ZUZ_DIVIDER.png"] = {276, 3, [](cairo_t* cr, int w, int h) {
                              cairo_rectangle(cr, 0, 0, w, h);
                              SetColour(cr, WithAlpha(kWhite, 0.3));
                              cairo_fill(cr);
                            }};
    r["ZUZ_FINDFRIEND_button.png"] = {32, 32, RowIcon("FRIENDS", Argb(0xff2a9fd0))};
    // The pressed versions of these round icons use a darker base colour; their gradient keeps its
    // direction.
    r["ZUZ_ACCEPT_button_dwn.png"] = {32, 32, RowIcon("ACCEPT", Argb(0xff2a7a32))};
    r["ZUZ_BACK_button_dwn.png"] = {32, 32, RowIcon("BACK", Argb(0xff8f2e2e))};
    r["ZUZ_POPUP.png"] = {300, 256, [](cairo_t* cr, int w, int h) {
                            RoundedRect(cr, 3, 3, w - 6, h - 6, 16);
                            GradientFillAndOutline(cr, 3, h - 3, Argb(0xf03f7fd0), Argb(0xf0132a57), kOutline,
                                                   3);
                          }};
    for (const char* kind : {"add", "block", "reject"}) {
      const std::string k = kind;
      // Three kinds in two states give six images. The recipe copies k, down and colour, because
      // the loop variables are gone by the time it runs.
      for (const bool down : {false, true}) {
        const Rgba colour =
            k == "add" ? Argb(0xff3fb44a) : (k == "block" ? Argb(0xffd04545) : Argb(0xff8a8f99));
        r["ZUZ_square_" + k + (down ? "_dwn.png" : ".png")] = {
            30, 29, [k, down, colour](cairo_t* cr, int w, int h) {
              RoundedRect(cr, 1, 1, w - 2, h - 2, 6);
              // When pressed, the dark shade moves to the top and the plain colour to the bottom.
              GradientFillAndOutline(cr, 1, h - 1, down ? Darker(colour, 0.3) : Lighter(colour, 0.2),
                                     down ? colour : Darker(colour, 0.2), kOutline, 1.5);
              SetColour(cr, kWhite);
              cairo_set_line_width(cr, 3);
              cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
              // The strokes reach 6 units from the centre in a 30 x 29 image, which keeps them
              // clear of the border.
              const double cx = w / 2.0, cy = h / 2.0, a = 6;
              if (k == "add") {
                cairo_move_to(cr, cx - a, cy), cairo_line_to(cr, cx + a, cy);
                cairo_move_to(cr, cx, cy - a), cairo_line_to(cr, cx, cy + a);
              } else if (k == "block") {
                cairo_arc(cr, cx, cy, a, 0, 2 * kPi);
                // The move keeps the slash from being linked to the end of the circle. Its ends
                // lie 4.2 units out on both axes, about 5.94 from the centre, so they meet the
                // ring of radius 6.
                cairo_move_to(cr, cx - a * 0.7, cy + a * 0.7), cairo_line_to(cr, cx + a * 0.7, cy - a * 0.7);
              } else {
                cairo_move_to(cr, cx - a, cy - a), cairo_line_to(cr, cx + a, cy + a);
                cairo_move_to(cr, cx + a, cy - a), cairo_line_to(cr, cx - a, cy + a);
              }
              cairo_stroke(cr);
            }};
      }
    }
    r["ZUZ_DELETE_button.png"] = {30, 30, [](cairo_t* cr, int w, int h) {
                                    cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 2, 0, 2 * kPi);
                                    SetColour(cr, WithAlpha(kWhite, 0.25));
                                    cairo_fill(cr);
                                  }};
    r["ZUZ_DELETE_button_hor.png"] = {20, 20, [](cairo_t* cr, int w, int h) {
                                        cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 1, 0, 2 * kPi);
                                        FillAndOutline(cr, Argb(0xffd04545), kOutline, 1);
                                        cairo_rectangle(cr, 4, h / 2.0 - 1.5, w - 8, 3);
                                        SetColour(cr, kWhite);
                                        cairo_fill(cr);
                                      }};
    r["ZUZ_RED_button.png"] = {73, 32, [](cairo_t* cr, int w, int h) {
                                 GlossyPanel(cr, 1, 1, w - 2, h - 2, 8, Argb(0xffe05555), Argb(0xff9a2222));
                               }};
    r["korvaneSmall.png"] = {200, 120, [](cairo_t* cr, int w, int h) {
                               RoundedRect(cr, 4, 4, w - 8, h - 8, 18);
                               GradientFillAndOutline(cr, 4, h - 4, Argb(0xff5fb2ff), Argb(0xff1c3f86),
                                                      kOutline, 3);
                               OutlinedText(cr, "KORVANE", w / 2.0, h * 0.52, 30, 0.5, kWhite, kOutline, 3);
                               OutlinedText(cr, "GAMES", w / 2.0, h * 0.8, 20, 0.5, kGold, kOutline, 2);
                             }};
    r["ZUZ_Avatar_Female.png"] = {56, 56, Avatar(0)};
    r["ZUZ_Avatar_Male.png"] = {56, 56, Avatar(1)};
    // n + 63 is the character code: 2 gives 65, "A", and 27 gives 90, "Z". The 26 letters follow
    // the two named avatars, and going past 27 would leave the alphabet.
    for (int n = 2; n < 28; ++n)
      r[std::string("ZUZ_Avatar_") + static_cast<char>(n + 63) + ".png"] = {56, 56, Avatar(n)};
    return r;
  }();
  return recipes;
}

// A short synthesised effect: a tone gliding from one pitch to another with a quick fade.
std::vector<int16_t> Chirp(double seconds, double fromHz, double toHz) {
  const int rate = 22050;
  // The fraction of a frame is cut off: 0.25 s gives 5512 frames, not 5512.5.
  const int frames = static_cast<int>(seconds * rate);
  std::vector<int16_t> out(static_cast<size_t>(frames));
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / frames;
    // The phase is summed sample by sample, so the pitch can change without a jump in the wave.
    // Halfway from 300 to 900 Hz the pitch is 600 Hz and each sample adds about 0.171 radians.
    phase += 2 * kPi * (fromHz + (toHz - fromHz) * t) / rate;
    // The level rises from zero over the first 200 samples, about 9 ms, to avoid a click, while
    // the other factor falls in a straight line towards zero at the end.
    const double envelope = std::min(1.0, i / 200.0) * (1 - t);
    // The envelope stays between 0 and 1, so the values stay within 9000 either way and fit in 16
    // bits.
    out[static_cast<size_t>(i)] = static_cast<int16_t>(9000 * envelope * std::sin(phase));
  }
  return out;
}

}  // namespace

std::vector<std::string> OverlayImageNames() {
  std::vector<std::string> names;
  // The map is ordered by key, so the names come out sorted, in the same order each time.
  for (const auto& [name, entry] : Recipes()) names.push_back(name);
  return names;
}

Pixels DrawOverlayImage(const std::string& name) {
  auto it = Recipes().find(name);
  // An unknown name gives an empty result rather than an error. Names from OverlayImageNames come
  // from the same table and are found.
  if (it == Recipes().end()) return {};
  cairo_surface_t* surface = NewSurface(it->second.w, it->second.h);
  cairo_t* cr = cairo_create(surface);
  it->second.draw(cr, it->second.w, it->second.h);
  cairo_destroy(cr);
  // The pixels are taken while the surface still exists. The context is destroyed first because it
  // holds its own reference to the surface.
  Pixels pixels = ToPixels(surface);
  cairo_surface_destroy(surface);
  return pixels;
}

host::ErrorPtr ReadOverlayStrings(const std::string& path, host::ValueDictionary& out) {
  host::Bytes bytes;
  if (host::ErrorPtr error = host::ReadFile(path, bytes)) return error;
  const std::string text(bytes.begin(), bytes.end());
  size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts: it ends at the end of the text, and pos then
    // moves past the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Counting happens before empty lines and comments are skipped, so the number in an error
    // matches the line in the file.
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    // The first " = " splits the line, so "A = b = c" gives the key "A" and the text "b = c". An
    // empty key is an error, but an empty text is allowed. Nothing is trimmed, and a line of
    // blanks alone is an error too. Entries read before a bad line stay in out.
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos || eq == 0)
      return host::Error::Make("mkbundle", 1,
                               path + ":" + std::to_string(lineNumber) + ": expected KEY = text");
    out.set(line.substr(0, eq), host::Value(line.substr(eq + 3)));
  }
  return nullptr;
}

host::ErrorPtr WriteOverlayContent(const std::string& folder) {
  // The folder comes first because each later step writes into it. Any failure returns at once and
  // leaves the files already written.
  if (host::ErrorPtr error = host::MakeFolders(folder)) return error;
  host::ValueDictionary strings;
  if (host::ErrorPtr error = ReadOverlayStrings(AssetsFolder() + "/overlay/strings.txt", strings))
    return error;
  if (host::ErrorPtr error = host::PropertyList::WriteToFile(
          folder + "/" + kOverlayStringsFile, host::Value(strings), host::PropertyListFormat::Xml, 0644))
    return error;
  for (const std::string& name : OverlayImageNames())
    if (host::ErrorPtr error = WritePng(folder + "/" + name, DrawOverlayImage(name))) return error;
  if (host::ErrorPtr error = WriteOverlayFonts(folder, CharacterListText())) return error;
  for (const char* page : {"help_en.html"}) {
    host::Bytes bytes;
    // The page is copied byte for byte, without any change to its text.
    if (host::ErrorPtr error = host::ReadFile(AssetsFolder() + "/overlay/" + page, bytes)) return error;
    if (host::ErrorPtr error = host::WriteFileAtomically(folder + "/" + page, bytes, 0644)) return error;
  }
  host::audio::AudioWriteFormat format;
  // This must equal the rate used in Chirp; a different value would change both the pitch and the
  // length of the sounds.
  format.sampleRate = 22050;
  const struct {
    const char* file;
    std::vector<int16_t> samples;
  } sounds[] = {
      {"menu_scroll-swipe.wav", Chirp(0.18, 300, 900)},
      {"menu_select.wav", Chirp(0.1, 880, 1320)},
      {"inc_message.wav", Chirp(0.25, 660, 990)},
  };
  for (const auto& s : sounds) {
    host::ErrorPtr error;
    if (!host::audio::WriteAudioFile(folder + "/" + s.file, format, s.samples, &error)) return error;
  }
  return nullptr;
}

host::ErrorPtr OverlayStage(BundleContext& context) {
  // Builds without theme 0 skip the overlay and still report success, since null means no error.
  if (!context.BuildsTheme(0)) return nullptr;
  return WriteOverlayContent(context.PathOf(""));
}

}  // namespace mkbundle
