// Screens a player can read, on every screen size the program imitates: the texts of the home
// page's sign, the lobby's information page, the match chart of the end screen and the language
// page measured with the default bundle's own fonts and art, against what they stand on and
// beside. A text inside its sign stays inside it, a note lies over no label, the chart's bars cover
// none of its label, and the language page names only languages the bundle has texts for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/MatchLink.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Languages.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/MenuWidgets.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Device.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/Texts.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/networkenet/Network.h"

namespace {

namespace fs = std::filesystem;
using VUZ::Legacy::Graphics;
using VUZ::Managers::InputActions;

// A rectangle of screen pixels: left, top, right, bottom.
struct Box {
  float l = 0, t = 0, r = 0, b = 0;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "(" << box.l << ", " << box.t << ") - (" << box.r << ", " << box.b << ")";
}

bool Overlap(const Box& a, const Box& b) {
  return a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b;
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.l >= outer.l && inner.r <= outer.r && inner.t >= outer.t && inner.b <= outer.b;
}

// Where a line of `text` lands when the font draws it at (x, y) with the anchor bits and scale
// (the font's own rules: the width of its glyphs, the height of the font).
Box TextBox(VUZ::Legacy::Font* font, const std::string& text, float x, float y, int anchor, float scale) {
  const float w = static_cast<float>(font->GetStringWidth(text.c_str())) * scale;
  const float h = static_cast<float>(font->GetFontHeight()) * scale;
  float left = x, top = y;
  if (anchor & Graphics::HCENTER) left -= w / 2;
  if (anchor & Graphics::RIGHT) left -= w;
  if (anchor & Graphics::VCENTER) top -= h / 2;
  if (anchor & Graphics::BOTTOM) top -= h;
  return {left, top, left + w, top + h};
}

// The lines of `text` wrapped at `width` by the font: their widest width and their count.
struct Block {
  int width = 0;
  int lines = 0;
};

Block Wrapped(VUZ::Legacy::Font* font, const std::string& text, int width) {
  VUZ::Legacy::TFormatFont* glyphs = VUZ::Legacy::Font::ConvertToFontFormat(text.c_str(), -1);
  int16_t* table = font->CalculateStringSize(glyphs, width);
  Block block;
  block.lines = VUZ::Legacy::Font::GetLineCount(table);
  for (int i = 0; i < block.lines; ++i) block.width = std::max<int>(block.width, table[4 + 2 * i + 1]);
  delete[] table;
  delete glyphs;
  return block;
}

struct DeviceClass {
  const char* id;
  int width;
  int height;
};

class ReadableScreens : public ::testing::TestWithParam<DeviceClass> {
 protected:
  void SetUp() override {
    host_.Set(host::Device::kClassKey, GetParam().id);
    testsupport::InstallDefaultBundle(host_.bundle());
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([] { return Loading::Instance()->done; }, 60));
    app()->firstRun = false;
    ASSERT_EQ(shell::ScreenW(), GetParam().width);
    ASSERT_EQ(shell::ScreenH(), GetParam().height);
    ASSERT_NE(app()->smallFont, nullptr);
    ASSERT_NE(app()->largeFont, nullptr);
  }
  void TearDown() override {
    host_.Stop();
    Multiplayer::ResetForTesting();
  }
  ExampleApp* app() { return host_.app(); }
  ExampleGame* game() { return host_.game(); }
  Box Screen() const {
    return {0, 0, static_cast<float>(GetParam().width), static_cast<float>(GetParam().height)};
  }
  void Tap(int x, int y) {
    app()->doPerformInput(InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    app()->doPerformInput(InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }

  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  char finger_ = 0;
};

// The home page's sign at rest (90 pixels left of the right edge) carries its caption, rate-us or
// remove-ads, inside its plate, and the tilted plate stands wholly on the screen, inside the
// sprite frame it is drawn from.
TEST_P(ReadableScreens, TheHomeSignsCaptionStaysOnItsPlateAndThePlateOnScreen) {
  const int W = GetParam().width, H = GetParam().height;
  const int dy = app()->layoutOffsets[1];
  const float restX = static_cast<float>(W - 90);
  VUZ::Legacy::Rarazuv* cards = game()->cardBank;
  ASSERT_TRUE(cards != nullptr && cards->IsLoaded());
  for (int textId : {336, 386}) {
    const std::string caption = shell::Text(textId).toCharArray();
    const MainMenuState::ButtonCaption c =
        MainMenuState::LayOutButtonCaption(app()->smallFont, caption.c_str(), restX, H, dy);
    ASSERT_GT(c.blockW, 0) << caption;
    ASSERT_GT(c.blockH, 0) << caption;
    // Caption and plate are tilted alike: compare them upright, in the plate's frame.
    const float m = MainMenuState::kCaptionMargin;
    const Box plateRoom{-c.plateW / 2 + m, -c.plateH / 2 + m, c.plateW / 2 - m, c.plateH / 2 - m};
    const float dx = c.x - c.plateX, dy0 = c.y - c.plateY;
    const float cx = dx * std::cos(c.angle) + dy0 * std::sin(c.angle);
    const float cy = -dx * std::sin(c.angle) + dy0 * std::cos(c.angle);
    const float halfW = c.blockW * c.scaleX / 2, halfH = c.blockH * c.scaleY / 2;
    const Box text{cx - halfW, cy - halfH, cx + halfW, cy + halfH};
    EXPECT_TRUE(Inside(text, plateRoom))
        << '"' << caption << "\" takes " << text << " about the plate's centre, which leaves " << plateRoom;
    EXPECT_GE(c.scaleY, 0.7f) << '"' << caption << "\" is shrunk past reading";
    // The tilted plate's reach, against the screen and the sprite's frame.
    const float reachX = c.plateW / 2 * std::cos(c.angle) + c.plateH / 2 * std::sin(c.angle);
    const float reachY = c.plateW / 2 * std::sin(c.angle) + c.plateH / 2 * std::cos(c.angle);
    const Box plate{c.plateX - reachX, c.plateY - reachY, c.plateX + reachX, c.plateY + reachY};
    EXPECT_TRUE(Inside(plate, Screen())) << "the plate takes " << plate;
    const int frame = cards->GetAnimStepFrame(80, 0);
    const float anchorY = static_cast<float>(H / 2 + dy - 25);
    const Box sprite{restX - cards->GetFramePosX(frame), anchorY - cards->GetFramePosY(frame),
                     restX - cards->GetFramePosX(frame) + cards->GetFrameWidth(frame),
                     anchorY - cards->GetFramePosY(frame) + cards->GetFrameHeight(frame)};
    EXPECT_TRUE(Inside(plate, sprite)) << "the plate " << plate << " outside its frame " << sprite;
  }
}

// The information page's note (the "?" key's text) lies over a veil: none of the labels the page
// still draws under the veil lies under it, and it stays on the screen.
TEST_P(ReadableScreens, TheLobbysInformationNoteLiesOverNoLabel) {
  const int W = GetParam().width, H = GetParam().height;
  game()->isMultiplayer = true;
  Multiplayer* lobby = Multiplayer::Instance();
  app()->ChangeState(lobby);
  frames_.Frames(2);
  ASSERT_EQ(app()->getState(), lobby);
  const VUZ::Types::DRect info = lobby->buttons[10];
  Tap((info.left + info.right) / 2, (info.top + info.bottom) / 2);
  ASSERT_EQ(lobby->page, 2) << "the \"?\" key opens the information page";
  frames_.Frame();
  VUZ::Legacy::Font* large = app()->largeFont;
  VUZ::Legacy::Font* small = app()->smallFont;
  const Multiplayer::Note note = lobby->InfoNote(W, H);
  ASSERT_FALSE(note.text.empty());
  const Block block = Wrapped(small, note.text, note.box.GetWidth());
  ASSERT_GT(block.lines, 0);
  const float pitch = static_cast<float>(small->GetFontHeight() + small->GetLineSpace());
  const float cx = (note.box.left + note.box.right) / 2.0f, cy = (note.box.top + note.box.bottom) / 2.0f;
  const Box noteBox{cx - block.width / 2.0f, cy - block.lines * pitch / 2, cx + block.width / 2.0f,
                    cy + block.lines * pitch / 2};
  EXPECT_TRUE(Inside(noteBox, Screen())) << noteBox;
  const std::vector<Multiplayer::Label> labels = lobby->Labels(W, H);
  ASSERT_FALSE(labels.empty());
  for (const Multiplayer::Label& label : labels) {
    const Box box = TextBox(large, label.text, label.x, label.y, label.anchor, label.scale);
    EXPECT_FALSE(Overlap(box, noteBox))
        << "\"" << label.text << "\" at " << box << " under the note at " << noteBox;
  }
  // The keys the note would lie over take no touch here, and show on the settings page only.
  EXPECT_FALSE(lobby->ShowsKeys());
  lobby->page = 0;
  int keys = 0;
  for (const Multiplayer::Label& label : lobby->Labels(W, H)) {
    keys += label.text == shell::Text(312).toCharArray() || label.text == shell::Text(313).toCharArray();
  }
  EXPECT_EQ(keys, 2) << "join and host on the settings page";
}

// After a match against the computer opponent, lost, the chart's bars (the rival's 100 birds
// taller) stand clear of the "Birds" label between them and inside the chart's plate (under its
// outline), never out of it into the end panel above, however many birds the player zapped.
TEST_P(ReadableScreens, TheMatchChartsBarsLeaveItsLabelFreeAndStayInsideThePlate) {
  const int W = GetParam().width;
  ExampleGame::GAME_MODE = ExampleGame::MODE_BATTLE;
  game()->isMultiplayer = true;
  Multiplayer::Instance()->botGame = true;
  game()->score = 300;
  game()->opponentScore = 900;
  game()->opponentBirds = 40;
  EndStats* end = EndStats::Instance();
  app()->ChangeState(end);
  frames_.Frame();
  VUZ::Legacy::Rarazuv* hud = game()->hudBank;
  ASSERT_TRUE(hud != nullptr && hud->IsLoaded());
  VUZ::Legacy::Font* font = app()->largeFont;
  const std::string birds = shell::Text(243).toCharArray();
  // The plate (interface frame 74 drawn at the bottom centre) inside its outline.
  constexpr float kOutline = 2;
  const float plateLeft = W / 2.0f - hud->GetFramePosX(74),
              plateTop = static_cast<float>(end->Chart().plateBottom - hud->GetFramePosY(74));
  const Box plate{plateLeft + kOutline, plateTop + kOutline, plateLeft + hud->GetFrameWidth(74) - kOutline,
                  plateTop + hud->GetFrameHeight(74) - kOutline};
  for (int own = 0; own <= 140; own += 5) {
    game()->achievements->set(49, own);
    const EndStats::ChartBars bars = end->Chart();
    ASSERT_EQ(bars.opp, 140) << "the rival's birds and the computer's 100";
    const Box label = TextBox(font, birds, W / 2.0f, static_cast<float>(bars.labelTop), 16 | 1, 0.55f);
    // Each bar: its body from its top down to the base line, and its cap over the top.
    auto check = [&](const char* side, int value, int x, int body) {
      const bool leads = value == bars.top && bars.top > 0;
      const int capFrame = leads ? 72 : 82;
      const int top = bars.top > 0 ? bars.base - bars.room * value / bars.top : bars.base;
      const float left = static_cast<float>(x - hud->GetFramePosX(body));
      const Box stem{left, static_cast<float>(top), left + hud->GetFrameWidth(body),
                     static_cast<float>(bars.base)};
      const float capW = static_cast<float>(hud->GetFrameWidth(capFrame));
      const float capH = static_cast<float>(hud->GetFrameHeight(capFrame));
      const Box cap{x - capW / 2, top - capH, x + capW / 2, static_cast<float>(top)};
      EXPECT_FALSE(Overlap(stem, label))
          << own << " birds: the " << side << " bar " << stem << " over " << label;
      EXPECT_FALSE(Overlap(cap, label))
          << own << " birds: the " << side << " cap " << cap << " over " << label;
      EXPECT_TRUE(Inside(stem, plate))
          << own << " birds: the " << side << " bar " << stem << " runs out of the plate " << plate;
      EXPECT_TRUE(Inside(cap, plate))
          << own << " birds: the " << side << " cap " << cap << " stands out of the plate " << plate;
    };
    check("own", bars.own, bars.ownX, 83);
    check("rival's", bars.opp, bars.oppX, 84);
  }
}

// A match session that stays connected and delivers nothing.
class QuietPeer final : public MatchSession {
 public:
  bool IsConnected() override { return true; }
  bool SendData(const unsigned char*, int) override { return true; }
  int ReadData(unsigned char*, int) override { return 0; }
  void Update() override {}
  void CloseAndRelease() override {}
};

// At the end of a battle the view zooms towards the result: the result text stays on screen
// whether the player leads, trails or ties (a tie's marker and its draw stand on the right), at
// the zoom the match reaches and at the largest there is.
TEST_P(ReadableScreens, TheBattleResultStaysOnScreenThroughTheEndZoom) {
  const int W = GetParam().width, H = GetParam().height;
  QuietPeer peer;
  FacadeSession::SetForTesting(&peer);
  struct Case {
    int score, opponent;
    float clock;
    int textId;
  } cases[] = {{3000, 100, 10.0f, 316}, {100, 3000, 10.0f, 317}, {1200, 1200, 300.5f, 318}};
  for (const Case& c : cases) {
    MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
    ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 300));
    ExampleGame::GAME_MODE = ExampleGame::MODE_BATTLE;
    game()->isMultiplayer = true;
    game()->roundStarted = true;
    game()->score = c.score;
    game()->opponentScore = c.opponent;
    game()->elapsed = c.clock;
    ASSERT_TRUE(frames_.RunUntil(
        [&] {
          game()->lastReadTime = VUZ::NetworkEnet::GetTimeMs2();
          return game()->matchState == 3;
        },
        1200))
        << c.score << " against " << c.opponent;
    const ExampleGame::ResultText result = game()->battleResultText();
    EXPECT_EQ(result.textId, c.textId);
    // The text pulses up to 1.2 times its size.
    const std::string text = shell::Text(result.textId).toCharArray();
    const Box before = TextBox(app()->smallFont, text, result.x, result.y, result.anchor, 1.2f);
    for (float zoom : {game()->resultZoom, 1.35f}) {
      game()->resultZoom = zoom;
      const ExampleGame::ZoomTransform t = game()->resultZoomTransform();
      const Box after{t.x + t.scale * before.l, t.y + t.scale * before.t, t.x + t.scale * before.r,
                      t.y + t.scale * before.b};
      EXPECT_TRUE(Inside(after, Screen()))
          << c.score << " against " << c.opponent << ", zoom " << zoom << ": \"" << text << "\" at " << after
          << " on a " << W << " x " << H << " screen";
    }
    game()->isMultiplayer = false;
    app()->ChangeState(MainMenuState::Instance());
    frames_.Frame();
  }
  FacadeSession::SetForTesting(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadableScreens,
                         ::testing::Values(DeviceClass{"3", 480, 320}, DeviceClass{"5", 568, 320},
                                           DeviceClass{"6", 512, 384}, DeviceClass{"7", 533, 320},
                                           DeviceClass{"8", 512, 300}),
                         [](const ::testing::TestParamInfo<DeviceClass>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// --- Languages --------------------------------------------------------------------------------------

class LanguagePage : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::InstallDefaultBundle(host_.bundle()); }
  ExampleApp* app() { return host_.app(); }
  void Tap(int x, int y) {
    app()->doPerformInput(InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    app()->doPerformInput(InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }
  // Rewrites the bundle's language index and texts from a language list and the tables beside it
  // (the default English table as "en.txt"), as the bundle tool writes them.
  void WriteTexts(const std::string& languages,
                  const std::vector<std::pair<std::string, std::string>>& tables) {
    const fs::path assets = dir_.path() / "assets";
    fs::create_directories(assets / "texts");
    fs::copy_file(fs::path(mkbundle::AssetsFolder()) / "texts" / "en.txt", assets / "texts" / "en.txt",
                  fs::copy_options::overwrite_existing);
    std::ofstream(assets / mkbundle::kLanguageList) << languages;
    for (const auto& [name, table] : tables) std::ofstream(assets / "texts" / name) << table;
    std::string error;
    ASSERT_TRUE(
        mkbundle::BuildTexts(assets.string(), mkbundle::CharacterListText(), host_.bundle().string(), &error))
        << error;
  }
  // Starts the game and opens the options' language page; the text ids it lists.
  std::vector<int> OpenLanguagePage() {
    host_.Start();
    EXPECT_TRUE(frames_.RunUntil([] { return Loading::Instance()->done; }, 60));
    app()->firstRun = false;
    MainMenuState::introPage = 1;
    Tap(10, 10);
    MainMenuState* menu = MainMenuState::Instance();
    EXPECT_EQ(app()->getState(), menu);
    MainMenuState::menuHandler(156, false, nullptr);
    EXPECT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 200));
    EXPECT_EQ(menu->CurrentPage(), 6);
    std::vector<int> ids;
    MenuList* page = menu->Page(6);
    for (int i = 0; page != nullptr && i < page->GetMenuItemsSize(); ++i)
      ids.push_back(page->GetMenuItem(i)->GetTextId());
    return ids;
  }

  testsupport::TempDir dir_;
  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  char finger_ = 0;
};

// The default bundle lists five languages but holds texts in English alone: the page names it
// alone.
TEST_F(LanguagePage, TheDefaultBundleOffersEnglishAlone) {
  EXPECT_EQ(OpenLanguagePage(), std::vector<int>{272});
  EXPECT_EQ(app()->languagesOffered, std::vector<int>{0});
}

// A language without a table of its own carries the first language's texts and is left out; one
// with texts of its own is offered, and choosing it on the page shows its texts.
TEST_F(LanguagePage, ALanguageWithTextsOfItsOwnIsOfferedAndTakesEffect) {
  WriteTexts("0\tEnglish\ten.txt\n1\tFran\303\247ais\tfr.txt\n2\tDeutsch\tde.txt\n",
             {{"de.txt", "151\tOptionen\n156\tSprache\n"}});
  ASSERT_EQ(OpenLanguagePage(), (std::vector<int>{272, 274}));
  // The second item, Deutsch, by a tap on it.
  MainMenuState* menu = MainMenuState::Instance();
  const MenuItem* deutsch = menu->Page(6)->GetMenuItem(1);
  Tap(deutsch->x, deutsch->y);
  EXPECT_EQ(app()->language, 2);
  EXPECT_STREQ(shell::Text(156).toCharArray(), "Sprache");
  EXPECT_STREQ(shell::Text(169).toCharArray(), "Play") << "the texts it has not take the first language's";
}

}  // namespace
