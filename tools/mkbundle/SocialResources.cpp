// SocialResources: recipes of the social-network client's images and its string tables.
#include "tools/mkbundle/SocialResources.h"

#include <cmath>
#include <filesystem>

#include "host/core/AtomicFile.h"
#include "host/core/PropertyList.h"
#include "host/ui/JpegCodec.h"

namespace mkbundle {

namespace {

const Rgba kBlue = Argb(0xFF3B5998);
const Rgba kDarkBlue = Argb(0xFF2D4373);
const Rgba kGrey = Argb(0xFFC4CAD6);

// The argument carries no leading slash: "Localizable.strings" becomes
// "FacebookSDKResources.bundle/Localizable.strings". The output folder is put in front only when
// writing.
std::string Sdk(const std::string& rest) {
  return std::string(kSocialSDKBundle) + "/" + rest;
}
std::string Settings(const std::string& rest) {
  return std::string(kSocialSettingsBundle) + "/" + rest;
}

// A head and shoulders in white on a grey square (the blank profile pictures and the
// friend picker's default picture).
Pixels Silhouette(int w, int h) {
  cairo_surface_t* s = NewSurface(w, h);
  cairo_t* cr = cairo_create(s);
  SetColour(cr, kGrey);
  cairo_paint(cr);
  SetColour(cr, Argb(0xFFFFFFFF));
  // The radius follows the width alone, so the head stays a circle in the 50 x 68 portrait as
  // well.
  const double cx = w / 2.0, r = w * 0.2;
  cairo_arc(cr, cx, h * 0.36, r, 0, 2 * M_PI);
  cairo_fill(cr);
  // The shoulders are one curve that starts and ends on the bottom edge. Its control points lie at
  // 0.62 h, but the curve itself climbs only to about 0.715 h, so in a 50 x 50 picture a gap
  // remains below the head, which ends at 28.
  cairo_move_to(cr, w * 0.14, h);
  cairo_curve_to(cr, w * 0.14, h * 0.62, w * 0.86, h * 0.62, w * 0.86, h);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  // ToPixels reads the surface, so it must run before the surface is destroyed. The functions
  // below that create a surface end in the same order.
  Pixels p = ToPixels(s);
  cairo_surface_destroy(s);
  return p;
}

// A map pin on a pale square (the place picker's default picture).
Pixels PlacePin(int side) {
  cairo_surface_t* s = NewSurface(side, side);
  cairo_t* cr = cairo_create(s);
  SetColour(cr, Argb(0xFFE9EBF2));
  cairo_paint(cr);
  const double cx = side / 2.0, cy = side * 0.4, r = side * 0.22;
  // The arc runs over the top from lower left to lower right and leaves the bottom open; the line
  // to the tip and the closing line make the point. For side 40 the centre is (20, 16), the radius
  // 8.8 and the tip at y = 35.2.
  cairo_arc(cr, cx, cy, r, M_PI * 0.85, M_PI * 2.15);
  cairo_line_to(cr, cx, side * 0.88);
  cairo_close_path(cr);
  FillAndOutline(cr, Argb(0xFFD9534F), Argb(0xFF8E2B28), 1.5);
  SetColour(cr, Argb(0xFFFFFFFF));
  cairo_arc(cr, cx, cy, r * 0.4, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  Pixels p = ToPixels(s);
  cairo_surface_destroy(s);
  return p;
}

// A round dark button with a white cross (the dialog's close button).
Pixels CloseButton(int side) {
  cairo_surface_t* s = NewSurface(side, side);
  cairo_t* cr = cairo_create(s);
  const double c = side / 2.0;
  // For side 29 the radius is 13, which leaves 1.5 pixels on each side so the outline is not cut
  // off at the picture's edge.
  cairo_arc(cr, c, c, c - 1.5, 0, 2 * M_PI);
  FillAndOutline(cr, Argb(0xFF333333), Argb(0xFFFFFFFF), 2);
  SetColour(cr, Argb(0xFFFFFFFF));
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const double k = side * 0.22;
  // Both strokes of the cross go into one path and are drawn by a single stroke call, each
  // reaching k to either side of the centre.
  cairo_move_to(cr, c - k, c - k);
  cairo_line_to(cr, c + k, c + k);
  cairo_move_to(cr, c + k, c - k);
  cairo_line_to(cr, c - k, c + k);
  cairo_stroke(cr);
  cairo_destroy(cr);
  Pixels p = ToPixels(s);
  cairo_surface_destroy(s);
  return p;
}

// The graph mark: three joined dots in white (the login button's cap and the logo).
void GraphMark(cairo_t* cr, double x, double y, double size) {
  // The dots are given as fractions of size. On the login button (x 8, y 6, size 30) they land at
  // (15.5, 27), (23, 14.4) and (31.4, 24.6), with a radius of 3.6.
  const double pts[3][2] = {{0.25, 0.7}, {0.5, 0.28}, {0.78, 0.62}};
  SetColour(cr, Argb(0xFFFFFFFF));
  cairo_set_line_width(cr, size * 0.08);
  cairo_move_to(cr, x + pts[0][0] * size, y + pts[0][1] * size);
  cairo_line_to(cr, x + pts[1][0] * size, y + pts[1][1] * size);
  cairo_line_to(cr, x + pts[2][0] * size, y + pts[2][1] * size);
  cairo_stroke(cr);
  // The stroke has cleared the path, and each dot is filled on its own, so no line joins one
  // circle to the next. Drawing the dots last covers the ends of the lines.
  for (const auto& p : pts) {
    cairo_arc(cr, x + p[0] * size, y + p[1] * size, size * 0.12, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

// The login button: a blue rounded bar whose left 46 points hold the graph mark behind a
// divider; stretched after that cap.
Pixels LoginButton(bool pressed) {
  const int w = 160, h = 43;
  cairo_surface_t* s = NewSurface(w, h);
  cairo_t* cr = cairo_create(s);
  RoundedRect(cr, 1, 1, w - 2, h - 2, 5);
  // The pressed look keeps the shape and the mark and only shifts both gradient colours darker, so
  // the two pictures can replace each other without a jump.
  const Rgba top = pressed ? kDarkBlue : Lighter(kBlue, 0.25);
  const Rgba bottom = pressed ? Darker(kDarkBlue, 0.2) : kBlue;
  GradientFillAndOutline(cr, 1, h - 1, top, bottom, Darker(kDarkBlue, 0.3), 1.5);
  SetColour(cr, WithAlpha(Darker(kDarkBlue, 0.4), 0.8));
  // The divider fills the column from x = 45 to 46, the last one of the 46 wide cap. Moving it
  // further right would put it in the part that is stretched.
  cairo_rectangle(cr, 45, 4, 1, h - 8);
  cairo_fill(cr);
  GraphMark(cr, 8, 6, 30);
  cairo_destroy(cr);
  Pixels p = ToPixels(s);
  cairo_surface_destroy(s);
  return p;
}

// The settings screen's logo: the graph mark and the word "social" in white.
Pixels Logo() {
  const int w = 200, h = 60;
  cairo_surface_t* s = NewSurface(w, h);
  cairo_t* cr = cairo_create(s);
  GraphMark(cr, 4, 6, 48);
  OutlinedText(cr, "social", 60, 44, 36, 0, Argb(0xFFFFFFFF), Argb(0x00000000), 0);
  cairo_destroy(cr);
  Pixels p = ToPixels(s);
  cairo_surface_destroy(s);
  return p;
}

// The silver button of the settings screen.
Pixels SilverButton(bool pressed) {
  const int w = 280, h = 43;
  cairo_surface_t* s = NewSurface(w, h);
  cairo_t* cr = cairo_create(s);
  RoundedRect(cr, 1, 1, w - 2, h - 2, 8);
  // The normal button is lighter at the top, the pressed one lighter at the bottom, which makes it
  // look sunk in.
  const Rgba top = pressed ? Argb(0xFFB7BDC8) : Argb(0xFFF4F5F8);
  const Rgba bottom = pressed ? Argb(0xFFD7DBE2) : Argb(0xFFC9CED8);
  GradientFillAndOutline(cr, 1, h - 1, top, bottom, Argb(0xFF8A93A5), 1.5);
  cairo_destroy(cr);
  Pixels p = ToPixels(s);
  cairo_surface_destroy(s);
  return p;
}

// A photographic-looking blue background: a vertical gradient with soft light bands.
Pixels Background(int w, int h) {
  cairo_surface_t* s = NewSurface(w, h);
  cairo_t* cr = cairo_create(s);
  VerticalGradient(cr, 0, h, Lighter(kBlue, 0.15), Darker(kBlue, 0.35));
  cairo_paint(cr);
  for (int i = 0; i < 6; ++i) {
    // The glows step from the upper left at (0.2 w, 0.1 h) to the lower right at (0.85 w, 0.9 h).
    // Each has an alpha of only 0.06, so they show as faint bands where they overlap.
    const double y = h * (0.1 + 0.16 * i);
    Glow(cr, w * (0.2 + 0.13 * i), y, w * 0.35, WithAlpha(Argb(0xFFFFFFFF), 0.06));
  }
  cairo_destroy(cr);
  Pixels p = ToPixels(s);
  cairo_surface_destroy(s);
  return p;
}

// The name is at once the lookup key, the path below the output folder and, by its extension, the
// choice of encoder. Nothing is drawn until draw is called.
struct Recipe {
  std::string name;
  std::function<Pixels()> draw;
};

// The table is built on the first call and kept, so references into it stay valid. Its order is
// the order of the names and of the writing, and names must be unique because a lookup stops at
// the first match.
const std::vector<Recipe>& Recipes() {
  static const std::vector<Recipe> recipes = {
      {Sdk("FBDialog/images/close.png"), [] { return CloseButton(29); }},
      {Sdk("FBFriendPickerView/images/default.png"), [] { return Silhouette(40, 40); }},
      {Sdk("FBPlacePickerView/images/fb_generic_place.png"), [] { return PlacePin(40); }},
      {Sdk("FBProfilePictureView/images/fb_blank_profile_square.png"), [] { return Silhouette(50, 50); }},
      {Sdk("FBProfilePictureView/images/fb_blank_profile_portrait.png"), [] { return Silhouette(50, 68); }},
      {Sdk("FBLoginView/images/login-button-small.png"), [] { return LoginButton(false); }},
      {Sdk("FBLoginView/images/login-button-small-pressed.png"), [] { return LoginButton(true); }},
      {Settings("images/facebook-logo.png"), [] { return Logo(); }},
      {Settings("images/silver-button-normal.png"), [] { return SilverButton(false); }},
      {Settings("images/silver-button-pressed.png"), [] { return SilverButton(true); }},
      {Settings("images/loginBackgroundIPhonePortrait.jpg"), [] { return Background(320, 460); }},
      {Settings("images/loginBackgroundIPhoneLandscape.jpg"), [] { return Background(480, 300); }},
      {Settings("images/loginBackgroundIPadPortrait.jpg"), [] { return Background(768, 1004); }},
      {Settings("images/loginBackgroundIPadLandscape.jpg"), [] { return Background(1024, 748); }},
  };
  return recipes;
}

host::ErrorPtr WriteStrings(const std::string& path, const host::ValueDictionary& strings) {
  std::error_code ec;
  // The overload with an error code does not throw, and a folder that already exists is no error
  // to it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return host::PropertyList::WriteToFile(path, host::Value(strings), host::PropertyListFormat::Xml, 0644);
}

}  // namespace

std::vector<std::string> SocialImageNames() {
  std::vector<std::string> names;
  for (const Recipe& r : Recipes()) names.push_back(r.name);
  return names;
}

// Searches the table from the start and draws the picture anew on each call; nothing is cached.
Pixels DrawSocialImage(const std::string& name) {
  for (const Recipe& r : Recipes())
    if (r.name == name) return r.draw();
  return {};
}

// Writes the images first and the two string tables after them, and returns at the first error.
// Files written before that error stay in the folder.
host::ErrorPtr WriteSocialResources(const std::string& folder) {
  for (const Recipe& r : Recipes()) {
    const std::string path = folder + "/" + r.name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const Pixels pixels = r.draw();
    // The length test keeps path.size() - 4 from wrapping below zero. Names without the ".jpg"
    // ending are written as PNG.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0) {
      const std::vector<uint8_t> jpeg = host::ui::EncodeJpeg(pixels.width, pixels.height, pixels.rgba, 88);
      // An empty buffer is taken as the encoder's sign of failure, so no empty file is written.
      if (jpeg.empty()) return host::Error::Make("mkbundle", 1, "cannot encode " + r.name);
      if (host::ErrorPtr error = host::WriteFileAtomically(path, host::Bytes(jpeg.begin(), jpeg.end()), 0644))
        return error;
    } else if (host::ErrorPtr error = WritePng(path, pixels)) {
      return error;
    }
  }
  // The keys are what the client looks up, so they must keep their spelling. "%@" is the
  // Foundation placeholder for a value put in at run time and has to stay in its two texts.
  host::ValueDictionary sdk;
  for (const auto& [key, text] : std::vector<std::pair<const char*, const char*>>{
           {"FBLV:LogInButton", "Log In"},
           {"FBLV:LogOutButton", "Log Out"},
           {"FBLV:LoggedInAs", "Logged in as %@"},
           {"FBLV:LoggedInUsingFacebook", "Logged in using Facebook"},
           {"FBLV:CancelAction", "Cancel"},
           {"FBLV:LogOutAction", "Log Out"},
           {"FBPPVC:NumWereHere", "%@ were here"}})
    sdk.set(key, host::Value(text));
  if (host::ErrorPtr error = WriteStrings(folder + "/" + Sdk("Localizable.strings"), sdk)) return error;
  host::ValueDictionary settings;
  for (const auto& [key, text] :
       std::vector<std::pair<const char*, const char*>>{{"FBUSVC:LogOut", "Log Out"},
                                                        {"FBUSVC:LogIn", "Log In..."},
                                                        {"FBUSVC:LoggedIn", "Logged in"},
                                                        {"FBUSVC:NotLoggedIn", "Not logged in"}})
    settings.set(key, host::Value(text));
  return WriteStrings(folder + "/" + Settings("Localizable.strings"), settings);
}

host::ErrorPtr SocialStage(BundleContext& context) {
  // The images do not vary by theme, so a run that leaves out theme 0 skips them. The null result
  // means success.
  if (!context.BuildsTheme(0)) return nullptr;
  return WriteSocialResources(context.PathOf(""));
}

}  // namespace mkbundle
