// VirtualKeyboard: layout, typing, sliding, painting and the host's typed text.
#include "vuz/gui/VirtualKeyboard.h"

#include "host/ui/TextInput.h"
#include "vuz/gui/Button.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"

namespace VUZ::GUI {

using Types::GraphicsInfo;
using Types::InputInfo;
using VUZ::Types::Color;
using VUZ::Types::DRect;
using VUZ::Types::String;

namespace {

// Names are separated by bars, and their order across the rows is the index of the key's button.
// The letters use 31 keys and the digits 30, so the same button can carry another name after a
// switch; GetButtonName must read the layout that is in force.
const char* const kLetters[VirtualKeyboard::kRows] = {"Q|W|E|R|T|Y|U|I|O|P", "A|S|D|F|G|H|J|K|L",
                                                      "SHIFT|Z|X|C|V|B|N|M|DEL", "NUM|SPACE|RET"};
const char* const kDigits[VirtualKeyboard::kRows] = {"1|2|3|4|5|6|7|8|9|0", "-|/|:|;|(|)|e|&|@|\"",
                                                     "SHIFT|.|,|?|!|'|DEL", "NUM|SPACE|RET"};

// Keys followed by one more gap.
bool WideGapAfter(const String& name) {
  // Row widths and key positions in ArrangeButtons both ask this, so that the rows stay centred.
  return name.Equals("SHIFT") || name.Equals("SPACE") || name.Equals("NUM") || name.Equals("M");
}

Color Scaled(const Color& c, float f) {
  auto s = [f](uint8_t v) {
    const float x = static_cast<float>(v) * f;
    // The cap comes before the cast because a float beyond the range of uint8_t has no defined
    // conversion: 220 times 1.25 is 275 and becomes 255. Alpha is left as it was.
    return static_cast<uint8_t>(x > 255.0f ? 255.0f : x);
  };
  return Color(s(c.r), s(c.g), s(c.b), c.a);
}

}  // namespace

VirtualKeyboard::VirtualKeyboard(Control* parent) : Control(parent) {
  m_pFont = nullptr;
  m_bVisible = false;
}

VirtualKeyboard::~VirtualKeyboard() {
  // The key container is made without a parent, so the keyboard itself has to delete it.
  delete m_pKeys;
  m_pKeys = nullptr;
}

int VirtualKeyboard::DesktopWidth() const {
  Desktop* d = Desktop::Instance();
  return d != nullptr ? d->GetWidth() : 320;
}

int VirtualKeyboard::ScreenHeight() const {
  Desktop* d = Desktop::Instance();
  return d != nullptr ? d->GetHeight() : 480;
}

int VirtualKeyboard::FontHeight() const {
  return m_pFont != nullptr ? m_pFont->GetFontHeight() : 0;
}

// Works once; later calls return without taking the new font or gaps. The colours are set before
// the buttons, which are built with them.
void VirtualKeyboard::Create(VUZ::Legacy::Font* font, int keyGap, int rowGap) {
  if (m_bCreated) return;
  m_pFont = font;
  m_nKeyGap = keyGap;
  m_nRowGap = rowGap;
  m_BkgColor = Color(40, 40, 48, 255);
  m_TxtColor = Color::WHITE;
  m_KeyBkgColor = Color(90, 90, 100, 255);
  m_KeyTxtColor = Color::WHITE;
  m_pTextLine = new Control(this);
  m_pTextLine->SetFont(font);
  // Having no parent, the container is outside the widget tree: this class places, hit-tests and
  // paints the keys itself.
  m_pKeys = new Control();
  for (int i = 0; i < kKeyCount; ++i) new Button(m_pKeys, 0, 0, 1, 1, String(""), font, m_KeyBkgColor);
  // Text typed on the host's keyboard goes into the typed text while the keyboard shows.
  m_pTextInput = std::make_unique<host::ui::TextInput>(host::ui::TextInput::Frame{}, 0, 0);
  // The host field is only a funnel: its text is appended to the caption and the field is emptied.
  // If emptying it raises onChange again, the length test stops there.
  m_pTextInput->onChange = [this] {
    host::ui::TextInput* input = m_pTextInput.get();
    if (input->Length() > 0) {
      m_Caption += String(input->Text().c_str());
      input->SetText("");
      UpdateCaption();
    }
  };
  // Return on the host's keyboard takes the same path as the RET key.
  m_pTextInput->onReturn = [this] { ProcessButton("RET"); };
  // Must come before Refresh, since ArrangeButtons does nothing until it is set.
  m_bCreated = true;
  Refresh();
  m_nArrangedW = DesktopWidth();
  m_nArrangedH = ScreenHeight();
}

void VirtualKeyboard::GetLayout(String rows[kRows]) const {
  for (int r = 0; r < kRows; ++r) rows[r] = m_bNumbers ? kDigits[r] : kLetters[r];
}

// Walks the rows, taking each row's length off the index: in the letters, 12 passes the ten keys
// of the first row and leaves 2, which is "D". An index past the last key gives an empty name.
String VirtualKeyboard::GetButtonName(int i) const {
  String rows[kRows];
  GetLayout(rows);
  for (int r = 0; r < kRows; ++r) {
    VUZ::Types::Array<String> names;
    rows[r].Parse("|", names);
    if (i < names.Length()) return names[i];
    i -= names.Length();
  }
  return String("");
}

String VirtualKeyboard::GetButtonText(const String& name) const {
  if (name.Equals("SHIFT")) return "shift";
  if (name.Equals("RET")) return "enter";
  if (name.Equals("DEL")) return "DEL";
  if (name.Equals("SPACE")) return "space";
  if (name.Equals("NUM")) return m_bNumbers ? "ABC" : ".?123";
  if (name.Length() == 0) return String("");
  return name.Substring(0, 1);
}

// Widths are shared out so that rows fill the desktop. With a width of 320 and a gap of 4, a
// letter is 27, SHIFT and DEL are 41, NUM and RET 74 and SPACE 148; the bottom row then takes 312
// with its gaps, leaving 4 at either side.
int VirtualKeyboard::GetButtonWidth(const String& name) const {
  const int w = DesktopWidth();
  const int g = m_nKeyGap;
  const int unit = (w - 11 * g) / 10;
  if (name.Equals("SHIFT") || name.Equals("DEL")) return (w - 7 * unit - 12 * g) / 2;
  if (name.Equals("NUM") || name.Equals("RET")) return (w - 6 * g) / 4;
  if (name.Equals("SPACE")) return (w - 2 * g) - 2 * ((w - 6 * g) / 4) - 4 * g;
  return unit;
}

int VirtualKeyboard::GetButtonHeight() const {
  return GetButtonWidth("Q");
}

// The sum of the text line (font height plus 16), a gap and the key block. ArrangeButtons builds
// the same heights piece by piece, so a change to one must be made in both, or the slide stops at
// the wrong place.
int VirtualKeyboard::GetKeyboardHeight() const {
  const int unit = GetButtonHeight();
  return 4 * unit + 2 * m_nKeyGap + 3 * m_nRowGap + FontHeight() + m_nKeyGap + 16;
}

Button* VirtualKeyboard::GetKey(int i) const {
  // The cast below relies on the container holding nothing but the buttons added in Create.
  if (m_pKeys == nullptr || i < 0 || i >= m_pKeys->m_Children.Length()) return nullptr;
  return static_cast<Button*>(m_pKeys->m_Children[i]);
}

void VirtualKeyboard::ArrangeButtons() {
  if (!m_bCreated) return;
  const int w = DesktopWidth();
  const int g = m_nKeyGap;
  const int unit = GetButtonHeight();
  const int th = FontHeight() + 16;
  // The line stops short by its own height, which leaves room at its right for the clear square
  // and a gap after it.
  m_pTextLine->m_Rect = DRect(g, 0, w - th - g - g, th);
  m_pTextLine->SetBkgColor(Color::TRANSPARENCY);
  m_pTextLine->SetTxtColor(m_TxtColor);
  m_pKeys->m_Rect.left = 0;
  m_pKeys->m_Rect.top = th + g;
  m_pKeys->m_Rect.right = w;
  m_pKeys->m_Rect.bottom = g + th + 4 * unit + 2 * g + 3 * m_nRowGap;

  String rows[kRows];
  GetLayout(rows);
  int key = 0;
  // Key positions are relative to the key container; OnInput and OnPaint add its top.
  int y = g;
  for (int r = 0; r < kRows; ++r) {
    VUZ::Types::Array<String> names;
    rows[r].Parse("|", names);
    int rowWidth = 0;
    for (int k = 0; k < names.Length(); ++k)
      rowWidth += GetButtonWidth(names[k]) + g + (WideGapAfter(names[k]) ? g : 0);
    // The last key has no neighbour, so its gap is taken off before centring. Ten letters of 27
    // with gaps of 4 make 306, and on a width of 320 the row starts at 7.
    rowWidth -= g;
    int x = (m_pKeys->GetWidth() - rowWidth) / 2;
    for (int k = 0; k < names.Length(); ++k) {
      Button* b = GetKey(key++);
      if (b == nullptr) break;
      const int kw = GetButtonWidth(names[k]);
      b->SetBkgColor(m_KeyBkgColor);
      b->SetTxtColor(m_KeyTxtColor);
      b->SetFont(m_pFont);
      b->m_Rect = DRect(x, y, kw, unit);
      b->SetCaption(GetButtonText(names[k]));
      b->SetVisible(true);
      x += kw + g + (WideGapAfter(names[k]) ? g : 0);
    }
    y += unit + m_nRowGap;
  }
  // Keys the layout does not use stay out of sight.
  for (; key < kKeyCount; ++key) {
    if (Button* b = GetKey(key)) {
      b->SetVisible(false);
      b->m_Rect = DRect(0, 0, 0, 0);
      // Both flags are cleared because OnUpdate looks at the released flag without asking whether
      // the key is visible.
      b->m_bPressed = false;
      b->m_bReleased = false;
    }
  }
}

void VirtualKeyboard::Refresh() {
  ArrangeButtons();
  if (m_pTextLine != nullptr) m_pTextLine->SetFont(m_pFont);
}

// Only starts the slide; OnUpdate moves the rectangle and ends it. The keyboard is made visible
// for hiding too, so that it can be seen leaving.
void VirtualKeyboard::Show(bool show) {
  m_bShowing = show;
  m_bHiding = !show;
  if (show) UpdateCaption();
  m_bVisible = true;
  m_nSlideTime = kSlideTime;
  if (m_pTextInput != nullptr) {
    if (show) {
      // Emptied before it takes focus, so that text left from an earlier showing is not typed.
      m_pTextInput->SetText("");
      m_pTextInput->BecomeFirstResponder();
    } else {
      m_pTextInput->ResignFirstResponder();
    }
  }
}

void VirtualKeyboard::SetTipText(const String& tip) {
  m_TipText = tip;
  UpdateCaption();
}

void VirtualKeyboard::UpdateCaption() {
  if (m_pTextLine == nullptr) return;
  Color c = m_TxtColor;
  if (m_Caption.Length() > 0) {
    c.a = 255;
    m_pTextLine->SetCaption(m_Caption);
  } else {
    c.a = 190;
    // With nothing typed the tip stands in, fainter. It never enters m_Caption, so a reader of the
    // typed text does not get the tip.
    m_pTextLine->SetCaption(m_TipText);
  }
  m_pTextLine->SetTxtColor(c);
}

// Changes the typed text but not the line on screen: OnUpdate calls UpdateCaption afterwards.
// Names that are not special add the one character shown on the key.
void VirtualKeyboard::ProcessButton(const String& name) {
  if (name.Equals("DEL")) {
    // The test keeps an empty text from asking for a length of -1.
    if (m_Caption.Length() > 0) m_Caption = m_Caption.Substring(0, m_Caption.Length() - 1);
  } else if (name.Equals("SPACE")) {
    m_Caption += String(" ");
  } else if (name.Equals("RET")) {
    m_bEnterPressed = true;
    Show(false);
  } else if (name.Equals("SHIFT")) {
    // No shifted layout.
  } else if (name.Equals("NUM")) {
    m_bNumbers = !m_bNumbers;
    // The buttons keep their old labels and places until they are arranged again.
    Refresh();
  } else {
    m_Caption += GetButtonText(name);
  }
}

DRect VirtualKeyboard::ClearSquare() const {
  const DRect& line = m_pTextLine->m_Rect;
  const int side = line.GetHeight();
  // The line's rectangle is relative to the keyboard, so the keyboard's own corner is added to
  // match the coordinates of the input.
  return DRect(m_Rect.left + line.right, m_Rect.top + line.top, side, side);
}

void VirtualKeyboard::LetGoOfRetiredKeys() {
  for (int i = 0; i < m_pKeys->m_Children.Length() && i < kKeyCount; ++i) {
    Button* b = GetKey(i);
    if (b == nullptr || !b->m_bPressed || m_KeyHolders[i].IsHeld()) continue;
    // The released flag is not set, so a key whose finger is gone comes up without typing.
    b->m_bPressed = false;
    m_KeyHolders[i].Reset();
  }
}

// On the keys this only sets flags; OnUpdate later turns a released flag into typing. Stale
// presses are dropped first, so that a key is not kept from a new finger by one that is gone.
void VirtualKeyboard::OnInput(InputInfo& info) {
  if (!m_bCreated) return;
  LetGoOfRetiredKeys();
  const bool press = info.action == InputInfo::InputAction::IA_PRESSED;
  const bool release = info.action == InputInfo::InputAction::IA_RELEASED;
  if (press && ClearSquare().Contains(info.x, info.y)) {
    m_Caption = "";
    UpdateCaption();
    return;
  }
  // A key's rectangle is relative to the container, and the container's to the keyboard, so both
  // tops are needed before comparing with the touch.
  const int dy = m_pKeys->m_Rect.top + m_Rect.top;
  const int dx = m_Rect.left;
  for (int i = 0; i < m_pKeys->m_Children.Length() && i < kKeyCount; ++i) {
    Button* b = GetKey(i);
    if (b == nullptr || !b->IsVisible()) continue;
    HeldKey& holder = m_KeyHolders[i];
    // Another finger holds the key (a long press carries no finger): it stays as it is.
    if (b->m_bPressed && holder.IsHeldByAnother(info.touch)) continue;
    DRect r = b->m_Rect;
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    if (release && b->m_bPressed) {
      b->m_bReleased = true;
      b->m_bPressed = false;
      holder.Reset();
    } else if (r.Contains(info.x, info.y)) {
      b->m_bPressed = press;
      b->m_bReleased = release;
      if (b->m_bReleased) b->m_bPressed = false;
      if (press) {
        holder.Take(info.touch);
      } else {
        holder.Reset();
      }
    }
  }
}

void VirtualKeyboard::OnUpdate(int32_t ms) {
  Control::OnUpdate(ms);
  if (!m_bCreated) return;
  LetGoOfRetiredKeys();
  // Key sizes come from the desktop's size, so they are worked out again when it differs from the
  // one last arranged for, as after a turn of the device.
  if (DesktopWidth() != m_nArrangedW || ScreenHeight() != m_nArrangedH) {
    ArrangeButtons();
    m_nArrangedW = DesktopWidth();
    m_nArrangedH = ScreenHeight();
  }
  for (int i = 0; i < m_pKeys->m_Children.Length(); ++i) {
    Button* b = GetKey(i);
    if (b == nullptr || !b->m_bReleased) continue;
    // Cleared before the key is handled, so that one release types once.
    b->m_bReleased = false;
    ProcessButton(GetButtonName(i));
    UpdateCaption();
    // Stopping here also matters after NUM, which has just given the indexes other names.
    break;  // one key per tick
  }
  if ((m_bShowing || m_bHiding) && m_nSlideTime >= 1) {
    // The slide advances by a fixed step per tick; the elapsed ms plays no part.
    m_nSlideTime -= kSlideStep;
    const int sh = ScreenHeight();
    const int kh = GetKeyboardHeight();
    // Past zero the slide ends: a hidden keyboard stops being visible, and a shown one is set
    // exactly against the bottom edge.
    if (m_nSlideTime < 0) {
      if (m_bHiding) {
        m_bVisible = false;
      } else {
        m_Rect = DRect(0, sh - kh, DesktopWidth(), kh);
      }
      m_bShowing = false;
      m_bHiding = false;
    } else {
      // The share of the slide still to go, falling from 1 towards 0. On a screen of 480 with a
      // keyboard of 200, 0.25 puts the top at 330 when showing and at 430 when hiding.
      const float t = static_cast<float>(m_nSlideTime) / static_cast<float>(kSlideTime);
      const int y = m_bShowing
                        ? static_cast<int>(static_cast<float>(sh) + (t - 1.0f) * static_cast<float>(kh))
                        : static_cast<int>(static_cast<float>(sh) - t * static_cast<float>(kh));
      m_Rect = DRect(0, y, DesktopWidth(), kh);
      // The flag set by RET lasts only while more than this is left of the slide, so whoever polls
      // it must do so early in the hiding.
      if (m_nSlideTime <= 216) m_bEnterPressed = false;
    }
  }
}

void VirtualKeyboard::OnPaint(GraphicsInfo& info) {
  if (!m_bCreated) return;
  Desktop* desktop = Desktop::Instance();
  VUZ::Legacy::Graphics* g = info.graphics;
  const int w = GetWidth();
  // Text line plus gap, the same sum that ArrangeButtons uses for the top of the key container.
  const int band = FontHeight() + m_nKeyGap + 16;
  if (desktop != nullptr && m_BkgColor.a != 0) {
    desktop->Theme_DrawControlBackground(g, 0, 0, w, band, Scaled(m_BkgColor, 1.2f), m_BkgColor, false, false,
                                         false, false);
    desktop->Theme_DrawControlBackground(g, 0, band, w, GetHeight() - band, m_BkgColor,
                                         Scaled(m_BkgColor, 0.8f), false, false, false, false);
  }
  const int top = m_pKeys->m_Rect.top;
  for (int i = 0; i < m_pKeys->m_Children.Length(); ++i) {
    Button* b = GetKey(i);
    if (b == nullptr || !b->IsVisible() || desktop == nullptr) continue;
    const DRect& r = b->m_Rect;
    // The dark backing fills the whole key and the face is drawn one pixel in, leaving a rim on
    // all sides.
    desktop->Theme_DrawControlBackground(g, r.left, r.top + top, r.GetWidth(), r.GetHeight(),
                                         Color(0, 0, 0, 170), Color(0, 0, 0, 70), false, false, false, false);
    const Color light = b->m_bPressed ? Color::BLACK : Scaled(b->GetBkgColor(), 1.25f);
    const Color dark = b->m_bPressed ? Color::BLACK : Scaled(b->GetBkgColor(), 0.75f);
    desktop->Theme_DrawControlBackground(g, r.left + 1, r.top + top + 1, r.GetWidth() - 2, r.GetHeight() - 2,
                                         light, dark, false, false, false, false);
  }
  // Labels need the font but not the desktop, so they have a pass of their own after the key
  // faces.
  if (m_pFont != nullptr) {
    for (int i = 0; i < m_pKeys->m_Children.Length(); ++i) {
      Button* b = GetKey(i);
      if (b == nullptr || !b->IsVisible()) continue;
      const DRect& r = b->m_Rect;
      // The label is measured to centre it: a text of 11 on a key of 27 starts 8 in.
      const int tw = m_pFont->GetStringWidth(b->m_Caption.toCharArray());
      g->SetColor(b->GetTxtColor());
      m_pFont->DrawString(g, b->m_Caption, r.left + (r.GetWidth() - tw) / 2,
                          r.top + top + (r.GetHeight() - FontHeight()) / 2, Types::kAnchorLeftTop,
                          b->GetTxtColor().GetARGB());
    }
  }
  if (desktop != nullptr && m_pTextLine != nullptr) {
    const DRect& line = m_pTextLine->m_Rect;
    desktop->Theme_DrawControlBackground(g, line.left, line.top, line.GetWidth(), line.GetHeight(),
                                         m_KeyBkgColor, m_KeyBkgColor, false, false, false, false);
    const int side = line.GetHeight();
    // The same square as ClearSquare, without the keyboard's corner because painting is relative
    // to it. The two must agree, or touches miss what is drawn.
    desktop->Theme_DrawControlBackground(g, line.right, line.top, side, side, m_KeyBkgColor, m_KeyBkgColor,
                                         false, false, false, false);
    VUZ::Legacy::TextureManager* textures = VUZ::Legacy::Graphics::GetTextureManager();
    // A negative id or no texture manager gives no image, and the square stays plain but still
    // clears the text.
    VUZ::Legacy::Image* clear =
        m_nClearImageId >= 0 && textures != nullptr ? textures->GetImage(m_nClearImageId) : nullptr;
    if (clear != nullptr) {
      // The whole image, centred in the square and one pixel down and to the right.
      const int iw = clear->GetWidth();
      const int ih = clear->GetHeight();
      g->SetColor(m_KeyTxtColor);
      g->DrawRegion(static_cast<int16_t>(m_nClearImageId), 0, 0, iw, ih, line.right + (side - iw) / 2 + 1,
                    line.top + (side - ih) / 2 + 1, 0, m_KeyTxtColor.GetARGB());
    }
  }
}

}  // namespace VUZ::GUI
