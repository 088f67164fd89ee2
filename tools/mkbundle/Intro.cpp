/*
 * Builds the data of the opening sequence in two halves that meet in one table: BuildIntroPictures
 * paints the textures with Cairo, and BuildIntroSprite describes the quads that move them.
 * kIntroPictures gives both halves their names and sizes. For an animation, a Scene takes a Motion
 * per quad, Keys turns its curves into linear keyframes, and Finish hands over the collected
 * meshes. Times are seconds, and positions are pixels from the screen centre with y pointing down,
 * so a smaller y is higher.
 */
#include "tools/mkbundle/Intro.h"

#include <cmath>
#include <utility>
#include <vector>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/Scenery.h"

namespace mkbundle {
namespace {

// Texture entries of the sprite, by their index in the sprite's own table.
enum IntroTexture { kSky = 0, kGround = 1, kBirds = 2, kLogo = 3, kFx = 4, kGlow = 5 };
struct IntroPicture {
  // Key in the texture pack; the sprite counts by table position instead, so the glow is 54 here
  // and 5 there.
  int packIndex;
  const char* name;
  int w, h;
};
// Rows stand in the order of IntroTexture, because Render's callers and the meshes both find a
// picture by that position. Moving a row means moving its enumerator.
const IntroPicture kIntroPictures[] = {{0, "intro_sky.png", 512, 512},   {1, "intro_ground.png", 512, 256},
                                       {2, "intro_birds.png", 256, 256}, {3, "intro_logo.png", 512, 128},
                                       {4, "intro_fx.png", 256, 256},    {54, "intro_glow.png", 256, 256}};

// Paints one picture at once, so painters may capture by reference. The context is released before
// the pixels are read, and the surface only after ToPixels has taken them.
TextureArt Render(const IntroPicture& p, const Painter& paint) {
  TextureArt art;
  art.name = p.name;
  cairo_surface_t* s = NewSurface(p.w, p.h);
  cairo_t* cr = cairo_create(s);
  paint(cr);
  cairo_destroy(cr);
  art.image1x = ToPixels(s);
  cairo_surface_destroy(s);
  return art;
}

// --- Animation building ------------------------------------------------------------------------

// A value over time: points (seconds, value), joined linearly.
using Curve = std::vector<std::pair<double, double>>;

// The keyframes of a curve over an animation of `duration` seconds: held before its first point
// and after its last, and split so that there are at least two keyframes (a track of one keyframe
// never ends, and the intro waits for every track to end).
std::vector<bundle::AnimatedSpriteKeyframe> Keys(Curve curve, double duration) {
  // An empty curve becomes a constant 0. The two lines after this pin the ends, which needs a
  // duration above zero: {{0, 100}} over 1 s becomes (0, 100), (1, 100).
  if (curve.empty()) curve.push_back({0, 0});
  if (curve.front().first > 0) curve.insert(curve.begin(), {0, curve.front().second});
  if (curve.back().first < duration) curve.push_back({duration, curve.back().second});
  // Two points would give a single keyframe, so their midpoint goes between them. The line is
  // unchanged: (0, 100), (1, 100) gains (0.5, 100) and yields keyframes 0-0.5 and 0.5-1.
  if (curve.size() == 2)
    curve.insert(curve.begin() + 1,
                 {(curve[0].first + curve[1].first) / 2, (curve[0].second + curve[1].second) / 2});
  std::vector<bundle::AnimatedSpriteKeyframe> keys;
  // n points give n - 1 keyframes, each starting at the time and value where the one before it
  // ended.
  for (size_t i = 0; i + 1 < curve.size(); ++i) {
    bundle::AnimatedSpriteKeyframe k;
    k.startTime = curve[i].first;
    k.startValue = curve[i].second;
    k.endTime = curve[i + 1].first;
    k.endValue = curve[i + 1].second;
    keys.push_back(k);
  }
  return keys;
}

// The path of one quad. The defaults hold it still at the centre, unrotated, full size, opaque and
// visible, so a scene replaces just the curves it needs.
struct Motion {
  Curve x{{0, 0}}, y{{0, 0}};  // pixels from the screen centre
  Curve rotation{{0, 0}};      // degrees
  Curve scale{{0, 100}};       // percent, both axes
  Curve alpha{{0, 255}};       // 0-255
  Curve visible{{0, 1}};
};

// Collects the meshes of one animation in call order; the scenes add the sky first and overlays
// last. All tracks are stretched to the one duration given here.
class Scene {
 public:
  explicit Scene(double duration) : duration_(duration) {}

  // A w x h quad (pixels) showing the picture's rectangle (u0, v0)-(u1, v1), moved as `m` says.
  void Quad(int texture, double w, double h, double u0, double v0, double u1, double v1, const Motion& m) {
    bundle::AnimatedSpriteMesh mesh;
    mesh.texture = texture;
    // Corners are stored in 1/800 pixel units (playback multiplies them by 800).
    const bundle::AnimatedSpritePoint c[4] = {{-w / 2 / 800, -h / 2 / 800},
                                              {w / 2 / 800, -h / 2 / 800},
                                              {w / 2 / 800, h / 2 / 800},
                                              {-w / 2 / 800, h / 2 / 800}};
    const bundle::AnimatedSpritePoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    // Two triangles sharing the diagonal from corner 0 to corner 2. Corners and uvs are pushed in
    // step, so that entry n of one belongs to entry n of the other.
    for (int i : {0, 1, 2, 0, 2, 3}) {
      mesh.corners.push_back(c[i]);
      mesh.uvs.push_back(uv[i]);
    }
    // Takes the curve by value, so the caller's Motion stays as it was and can be used for another
    // quad.
    auto scaled = [](Curve curve, double factor) {
      for (auto& p : curve) p.second *= factor;
      return curve;
    };
    // Positions are stored as an eighth of the pixel value: x = 200 becomes 25. Rotation, scale
    // and alpha go in unscaled.
    mesh.tracks[bundle::kTrackX] = Keys(scaled(m.x, 1.0 / 8), duration_);
    mesh.tracks[bundle::kTrackY] = Keys(scaled(m.y, 1.0 / 8), duration_);
    mesh.tracks[bundle::kTrackRotation] = Keys(m.rotation, duration_);
    mesh.tracks[bundle::kTrackScaleX] = Keys(m.scale, duration_);
    mesh.tracks[bundle::kTrackScaleY] = Keys(m.scale, duration_);
    mesh.tracks[bundle::kTrackRed] = Keys({{0, 255}}, duration_);
    mesh.tracks[bundle::kTrackGreen] = Keys({{0, 255}}, duration_);
    mesh.tracks[bundle::kTrackBlue] = Keys({{0, 255}}, duration_);
    mesh.tracks[bundle::kTrackAlpha] = Keys(m.alpha, duration_);
    mesh.tracks[bundle::kTrackVisibility] = Keys(m.visible, duration_);
    // The vertex track carries its shape in the keyframes' corners, not in their values. Both
    // keyframes get the same six corners, so the quad keeps its shape. This has to happen before
    // the mesh is moved away below.
    std::vector<bundle::AnimatedSpriteKeyframe> vertices = Keys({{0, 0}}, duration_);
    for (auto& k : vertices) k.corners = mesh.corners;
    mesh.tracks[bundle::kTrackVertices] = vertices;
    meshes_.push_back(std::move(mesh));
  }

  void Sky(const Curve& alpha = {{0, 255}}) {
    Motion m;
    m.alpha = alpha;
    Quad(kSky, 600, 600, 0, 0, 1, 1, m);
  }
  void Ground(const Curve& y = {{0, 0}}) {
    Motion m;
    m.y = y;
    // Curve values are offsets from the resting place, 110 pixels below the centre. There the 300
    // pixel high quad has its top edge at 110 - 150 = -40.
    for (auto& p : m.y) p.second += 110;
    Quad(kGround, 600, 300, 0, 0, 1, 1, m);
  }
  // Bird c (0-3) of the sheet.
  void Bird(int c, const Motion& m) {
    // Cell of a 2 x 2 sheet, column from c % 2 and row from the integer division: c = 2 gives (0,
    // 0.5). BuildIntroPictures places the birds by the same formula, so the two must change
    // together.
    const double u = (c % 2) * 0.5, v = (c / 2) * 0.5;
    Quad(kBirds, 80, 80, u, v, u + 0.5, v + 0.5, m);
  }
  // Cell k (0 bolt, 1 feather, 2 burst, 3 exclamation) of the effects sheet.
  void Fx(int k, double size, const Motion& m) {
    const double u = (k % 2) * 0.5, v = (k / 2) * 0.5;
    Quad(kFx, size, size, u, v, u + 0.5, v + 0.5, m);
  }
  void Logo(const Motion& m) { Quad(kLogo, 420, 105, 0, 0, 1, 1, m); }
  void Glow(double size, const Motion& m) { Quad(kGlow, size, size, 0, 0, 1, 1, m); }

  bundle::AnimatedSpriteAnimation Finish(const std::string& name) {
    // Moves the meshes out, so this is the last call on a Scene.
    return bundle::AnimatedSpriteAnimation{name, std::move(meshes_)};
  }

 private:
  double duration_;
  std::vector<bundle::AnimatedSpriteMesh> meshes_;
};

constexpr double kPerchY = 14;
// Spaced 80 apart, the width of a bird's quad, so neighbours touch without overlapping.
const double kPerchX[4] = {-120, -40, 40, 120};

// Bird c (0-3) on its perch. With a bob it rises by that many pixels at a time that grows with c,
// so the birds don't move in unison: over 1.2 s, bird 0 peaks at 0.3 s and bird 3 at 0.372 s. It
// starts and ends at kPerchY, which lets animations follow each other or repeat without a jump.
Motion Perched(int c, double bob, double duration) {
  Motion m;
  m.x = {{0, kPerchX[c]}};
  m.y = {{0, kPerchY}};
  if (bob > 0) {
    const double phase = c * 0.1;
    m.y = {{0, kPerchY},
           {duration * 0.25 + phase * duration * 0.2, kPerchY - bob},
           {duration * 0.6, kPerchY},
           {duration, kPerchY}};
  }
  return m;
}

Motion LogoAt(double y, double scale = 100) {
  Motion m;
  m.y = {{0, y}};
  m.scale = {{0, scale}};
  return m;
}

// The 105 pixel high logo then spans -148.5 to -43.5, just clear of the birds' quads even at the
// top of the 14 pixel hop, where they reach -40.
constexpr double kLogoY = -96;

}  // namespace

// The map is keyed by pack index, while the table is read by sprite position; the glow shows the
// difference, with key 54 and row kGlow.
std::map<int, TextureArt> BuildIntroPictures(const Palette& pal) {
  std::map<int, TextureArt> pictures;
  pictures[0] = Render(kIntroPictures[kSky], [&pal](cairo_t* cr) { PaintSky(cr, pal, 512, 512, true); });
  pictures[1] = Render(kIntroPictures[kGround], [&pal](cairo_t* cr) {
    PaintHills(cr, pal, 512, 256, 120);
    PaintWire(cr, pal, 24, 488, 70, 256);
  });
  pictures[2] = Render(kIntroPictures[kBirds], [&pal](cairo_t* cr) {
    for (int c = 0; c < 4; ++c) {
      BirdLook look;
      look.colour = c;
      // Centres of the 128 pixel cells: bird 3 goes to (192, 192). The size of 120 leaves a
      // margin, so that a quad doesn't pick up the neighbouring cell.
      PaintBird(cr, pal, (c % 2) * 128 + 64, (c / 2) * 128 + 64, 120, look);
    }
  });
  pictures[3] = Render(kIntroPictures[kLogo], [&pal](cairo_t* cr) { PaintLogo(cr, pal, 256, 96, 88); });
  pictures[4] = Render(kIntroPictures[kFx], [&pal](cairo_t* cr) {
    // Bolt.
    cairo_move_to(cr, 76, 8);
    cairo_line_to(cr, 36, 70);
    cairo_line_to(cr, 62, 70);
    cairo_line_to(cr, 44, 120);
    cairo_line_to(cr, 94, 52);
    cairo_line_to(cr, 68, 52);
    cairo_close_path(cr);
    FillAndOutline(cr, Argb(pal.spark), Argb(pal.outline), 4);
    // Feather.
    cairo_save(cr);
    // Moves the origin to the centre of the top right cell, so the feather can be drawn and tilted
    // around (0, 0). The restore brings back sheet coordinates for the shapes that follow.
    cairo_translate(cr, 192, 64);
    cairo_rotate(cr, -0.7);
    cairo_move_to(cr, -50, 0);
    cairo_curve_to(cr, -25, -22, 25, -20, 50, 0);
    cairo_curve_to(cr, 25, 20, -25, 22, -50, 0);
    FillAndOutline(cr, Argb(pal.birdBody[2]), Argb(pal.outline), 3);
    cairo_restore(cr);
    // Burst.
    StarPath(cr, 64, 192, 60, 24, 10, 0);
    SetColour(cr, Rgba{1, 1, 1, 0.95});
    // Filling also clears the path; otherwise the arc below would be joined to the burst by a
    // line.
    cairo_fill(cr);
    // Exclamation.
    cairo_arc(cr, 192, 192, 44, 0, 2 * M_PI);
    FillAndOutline(cr, Rgba{1, 1, 1, 1}, Argb(pal.outline), 4);
    OutlinedText(cr, "!", 192, 218, 72, 0.5, Argb(pal.bad), Argb(pal.outline), 3);
  });
  pictures[54] = Render(kIntroPictures[kGlow], [](cairo_t* cr) {
    Glow(cr, 128, 128, 127, Rgba{1, 1, 1, 1});
  });
  return pictures;
}

bundle::AnimatedSpriteDescription BuildIntroSprite() {
  bundle::AnimatedSpriteDescription sprite;
  // Pushed in table order, which is what makes the IntroTexture values valid as mesh.texture.
  for (const IntroPicture& p : kIntroPictures) sprite.textures.push_back({p.name, p.w, p.h});
  // Sized first and filled by number, because the blocks below stand in playing order, with 8
  // between 2 and 3.
  std::vector<bundle::AnimatedSpriteAnimation> anims(kIntroAnimationCount);

  {  // 0: the sky opens, the sun glows, the ground rises.
    const double d = 1.6;
    Scene s(d);
    s.Sky({{0, 0}, {0.8, 255}});
    Motion sun;
    sun.x = {{0, 200}};
    sun.y = {{0, -120}};
    sun.scale = {{0, 20}, {1.2, 100}};
    sun.alpha = {{0, 0}, {1.0, 200}};
    s.Glow(200, sun);
    // Held 240 pixels below its resting place until 0.6 s, while the sky is still fading in, then
    // up to rest by 1.5 s.
    s.Ground({{0, 240}, {0.6, 240}, {1.5, 0}});
    anims[0] = s.Finish("opening");
  }
  {  // 1: the birds fly in one after the other.
    const double d = 1.6;
    Scene s(d);
    s.Sky();
    s.Ground();
    for (int c = 0; c < 4; ++c) {
      Motion m;
      // Starts are 0.2 s apart and a flight takes 0.8 s, so the last bird lands at 1.4 s, before
      // the end at 1.6 s. Until its start a bird waits at x = -420, outside the 600 pixel wide
      // sky.
      const double start = c * 0.2, end = start + 0.8;
      m.x = {{start, -420}, {end, kPerchX[c]}};
      m.y = {{start, -120}, {(start + end) / 2, -40}, {end, kPerchY}};
      m.rotation = {{start, -20}, {end, 0}};
      s.Bird(c, m);
    }
    anims[1] = s.Finish("birds arrive");
  }
  {  // 2: the birds settle and bob.
    const double d = 1.2;
    Scene s(d);
    s.Sky();
    s.Ground();
    for (int c = 0; c < 4; ++c) s.Bird(c, Perched(c, 5, d));
    anims[2] = s.Finish("perched");
  }
  {  // 8: a zap strikes the yellow bird.
    const double d = 1.0;
    Scene s(d);
    s.Sky();
    s.Ground();
    for (int c = 0; c < 4; ++c) s.Bird(c, Perched(c, 0, d));
    Motion bolt;
    bolt.x = {{0, kPerchX[2]}};
    bolt.y = {{0, -60}};
    // Curves are linear, so two points 0.01 s apart serve as a switch. The bolt's alpha then dips
    // to 120 and returns, as a flicker.
    bolt.visible = {{0, 0}, {0.3, 0}, {0.31, 1}};
    bolt.alpha = {{0.3, 255}, {0.5, 120}, {0.6, 255}};
    s.Fx(0, 110, bolt);
    Motion flash;
    flash.x = {{0, kPerchX[2]}};
    flash.y = {{0, kPerchY}};
    flash.scale = {{0.3, 10}, {0.6, 140}, {1.0, 100}};
    flash.alpha = {{0.3, 0}, {0.5, 255}, {1.0, 120}};
    s.Glow(180, flash);
    Motion shout;
    shout.x = {{0, kPerchX[1]}};
    shout.y = {{0, -50}};
    // Scale 0 hides the sign until 0.5 s; it then overshoots to 120 percent and settles at 100.
    shout.scale = {{0.5, 0}, {0.7, 120}, {0.85, 100}};
    s.Fx(3, 40, shout);
    anims[8] = s.Finish("zap");
  }
  {  // 3: feathers fly and the yellow bird tumbles off.
    const double d = 1.2;
    Scene s(d);
    s.Sky();
    s.Ground();
    // Bird 2 is left out here, since it gets its own motion below; adding it twice would show it
    // on the perch and falling.
    for (int c : {0, 1, 3}) s.Bird(c, Perched(c, 0, d));
    Motion fall;
    fall.x = {{0, kPerchX[2]}, {d, kPerchX[2] + 40}};
    fall.y = {{0, kPerchY}, {0.2, kPerchY - 30}, {d, 260}};
    fall.rotation = {{0, 0}, {d, -300}};
    s.Bird(2, fall);
    for (int k = 0; k < 6; ++k) {
      Motion f;
      // Six directions 60 degrees apart, turned by 0.3 rad. Feather 0 ends about 153 pixels to the
      // right of the bird. The + 80 in the last y point outweighs the sine's 60, so the feathers
      // end below the perch.
      const double a = k * M_PI / 3 + 0.3;
      f.x = {{0, kPerchX[2]}, {d, kPerchX[2] + std::cos(a) * 160}};
      f.y = {{0, kPerchY}, {d * 0.5, kPerchY + std::sin(a) * 90 - 20}, {d, kPerchY + std::sin(a) * 60 + 80}};
      f.rotation = {{0, k * 40.0}, {d, k * 40.0 + 360}};
      f.alpha = {{0, 255}, {d * 0.7, 255}, {d, 0}};
      s.Fx(1, 34, f);
    }
    anims[3] = s.Finish("feathers");
  }
  {  // 4: the logo drops in while the yellow bird flies back.
    const double d = 1.4;
    Scene s(d);
    s.Sky();
    s.Ground();
    for (int c : {0, 1, 3}) s.Bird(c, Perched(c, 0, d));
    Motion back;
    back.x = {{0, 300}, {1.0, kPerchX[2]}};
    back.y = {{0, -200}, {1.0, kPerchY}};
    s.Bird(2, back);
    Motion logo;
    // Falls 10 pixels past its place, rebounds 8 above it and settles; the scale follows at the
    // same times, from 110 over 95 to 100 percent.
    logo.y = {{0, -300}, {0.7, kLogoY + 10}, {0.9, kLogoY - 8}, {1.1, kLogoY}};
    logo.scale = {{0.7, 110}, {0.9, 95}, {1.1, 100}};
    s.Logo(logo);
    anims[4] = s.Finish("logo");
  }
  {  // 5: stars burst around the logo, the birds hop.
    const double d = 1.0;
    Scene s(d);
    s.Sky();
    s.Ground();
    for (int c = 0; c < 4; ++c) s.Bird(c, Perched(c, 14, d));
    for (int k = 0; k < 2; ++k) {
      Motion burst;
      // One burst on either side of the logo, mirrored in position and in turning direction.
      burst.x = {{0, k ? 190.0 : -190.0}};
      burst.y = {{0, kLogoY}};
      burst.scale = {{0, 0}, {0.4, 100}, {1.0, 60}};
      burst.alpha = {{0, 255}, {0.5, 255}, {1.0, 0}};
      burst.rotation = {{0, 0}, {d, k ? 90.0 : -90.0}};
      s.Fx(2, 70, burst);
    }
    s.Logo(LogoAt(kLogoY));
    anims[5] = s.Finish("cheer");
  }
  {  // 6: the loop: the logo breathes, the birds bob.
    const double d = 1.0;
    Scene s(d);
    s.Sky();
    s.Ground();
    for (int c = 0; c < 4; ++c) s.Bird(c, Perched(c, 4, d));
    Motion logo = LogoAt(kLogoY);
    // Begins and ends at 100 percent, like the birds' bob at the perch, so that the repeat has no
    // visible seam.
    logo.scale = {{0, 100}, {0.5, 105}, {d, 100}};
    s.Logo(logo);
    anims[6] = s.Finish("loop");
  }
  {  // 7: the scene fades into a white glow.
    const double d = 0.8;
    Scene s(d);
    s.Sky();
    s.Ground();
    for (int c = 0; c < 4; ++c) s.Bird(c, Perched(c, 0, d));
    s.Logo(LogoAt(kLogoY));
    Motion white;
    // At 600 percent the 300 pixel glow is 1800 pixels wide, three times the sky, so its bright
    // middle covers the scene as alpha reaches 255.
    white.scale = {{0, 50}, {d, 600}};
    white.alpha = {{0, 0}, {d, 255}};
    s.Glow(300, white);
    anims[7] = s.Finish("closing");
  }
  sprite.animations = std::move(anims);
  return sprite;
}

}  // namespace mkbundle
