// Eggs: the flight on its curve, a hit only by a release strictly within the radius, the chick
// egg's 100 and 150 points, the battery egg's one battery, the run counter of eggs tapped, and
// the egg waiting at three quarters of the screen in the tutorial's egg step, and a hatched
// egg's shell breaking once.
#include <fstream>
#include <memory>

#include "game/gameplay/EggObj.h"
#include "game/gameplay/Tutorial.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tools/mkbundle/ThemeArt.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/types/Stream.h"

namespace gametest {
namespace {

class Eggs : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    game()->eggCountdown = 1000.0f;
  }
  bool Release(EggObj& egg, int x, int y, int action = IA::IA_RELEASED) {
    VUZ::GUI::Types::InputInfo info(static_cast<IA::InputAction>(action), x, y, nullptr, nullptr);
    return egg.OnInput(info);
  }
  int Counter(int n) { return game()->achievements->counters[n].progress; }
};

TEST_F(Eggs, AReleaseHitsStrictlyWithinTheRadiusAndOnlyAReleaseCounts) {
  EggObj egg(100, 100, VUZ::Math::Vector2(0, 0), EggObj::KIND_PLAIN);
  egg.pos = VUZ::Math::Vector2(100.0f, 100.0f);
  EXPECT_FALSE(Release(egg, 140, 100)) << "exactly 40 px away";
  EXPECT_FALSE(egg.tapped);
  EXPECT_FALSE(Release(egg, 100, 100, IA::IA_PRESSED)) << "a press on it does nothing";
  EXPECT_EQ(egg.eggState, 0);
  egg.pos = VUZ::Math::Vector2(100.1f, 100.0f);
  EXPECT_TRUE(Release(egg, 140, 100)) << "39.9 px away";
  EXPECT_TRUE(egg.tapped);
  EXPECT_TRUE(egg.hitOnce);
  EXPECT_EQ(egg.eggState, 1);
}

TEST_F(Eggs, AnEggFliesOnItsCurveAndTheChickOffAtThreeTimesItsSpeed) {
  EggObj egg(240, 160, VUZ::Math::Vector2(20, -50), EggObj::KIND_CHICK);
  egg.Update(1.0f);
  EXPECT_FLOAT_EQ(egg.pos.x, 260.0f);
  EXPECT_FLOAT_EQ(egg.pos.y, 160.0f - 50.0f + 100.0f);
  const int score = game()->score;
  ASSERT_TRUE(Release(egg, static_cast<int>(egg.pos.x), static_cast<int>(egg.pos.y)));
  EXPECT_EQ(game()->score, score + 100);
  EXPECT_EQ(egg.eggState, 1);
  const VUZ::Math::Vector2 at = egg.pos;
  egg.Update(0.5f);
  EXPECT_FLOAT_EQ(egg.pos.x, at.x + 30.0f);
  EXPECT_FLOAT_EQ(egg.pos.y, at.y - 75.0f) << "straight up, no falling";
  ASSERT_TRUE(Release(egg, static_cast<int>(egg.pos.x), static_cast<int>(egg.pos.y)));
  EXPECT_EQ(game()->score, score + 250) << "caught: 150 more";
  EXPECT_EQ(egg.eggState, 2);
  EXPECT_NE(game()->effHandler->LastOf(EFF_FEATHER), nullptr) << "a feather puff in its colour";
  EXPECT_NE(Counter(8) & (1 << egg.birdColour), 0);
  EXPECT_FALSE(Release(egg, static_cast<int>(egg.pos.x), static_cast<int>(egg.pos.y))) << "finished";
}

TEST_F(Eggs, ABatteryEggGivesOneBatteryHoweverOftenItIsTapped) {
  EggObj egg(200, 100, VUZ::Math::Vector2(0, 0), EggObj::KIND_BATTERY);
  const int batteries = game()->batteries;
  const int score = game()->score;
  for (int i = 0; i < 4; ++i) Release(egg, static_cast<int>(egg.pos.x), static_cast<int>(egg.pos.y));
  EXPECT_EQ(game()->batteries, batteries + 1);
  EXPECT_EQ(game()->score, score);
  EXPECT_EQ(egg.eggState, 1) << "it keeps falling";
  EXPECT_NE(game()->effHandler->LastOf(EFF_BLOW), nullptr);
}

TEST_F(Eggs, LeavingTheScreenFinishesAnEggAndCountsTheRunOfTappedOnes) {
  const int H = VUZ::Common::HardwareDevice::GetScreenHeight();
  game()->achievements->set(38, 4);
  EggObj hit(200, 100, VUZ::Math::Vector2(0, 0), EggObj::KIND_PLAIN);
  Release(hit, 200, 100);
  while (hit.eggState != 2) hit.Update(0.1f);
  EXPECT_GT(hit.pos.y - hit.radius, 2.0f * H);
  EXPECT_EQ(Counter(38), 5);
  EggObj missed(200, 100, VUZ::Math::Vector2(0, 0), EggObj::KIND_CHICK);
  while (missed.eggState != 2) missed.Update(0.1f);
  EXPECT_EQ(Counter(38), 0);
}

TEST_F(Eggs, TheRoundReleasesAnEggWhoseTapIsNotABoardTap) {
  game()->eggCountdown = 0.001f;
  frames_.Frame();
  ASSERT_NE(game()->egg, nullptr);
  EggObj* egg = game()->egg;
  const int x = static_cast<int>(egg->pos.x);
  const int y = static_cast<int>(egg->pos.y);
  char finger = 0;
  const int score = game()->score;
  Input(IA::IA_PRESSED, x, y, &finger);
  Input(IA::IA_RELEASED, x, y, &finger);
  frames_.Frame();
  EXPECT_GE(game()->score, score + 100);
  EXPECT_EQ(game()->clickCount, 0) << "the egg took the touch";
}

TEST_F(Eggs, InTheTutorialsEggStepAnEggWaitsAtThreeQuartersOfTheHeight) {
  const int H = VUZ::Common::HardwareDevice::GetScreenHeight();
  game()->gamePhase = ExampleGame::PHASE_TUTORIAL;
  game()->tutorial = new TutorialObj();
  game()->tutorial->step = 11;
  EggObj egg(240, 160, VUZ::Math::Vector2(0, -40), EggObj::KIND_CHICK);
  for (int i = 0; i < 200; ++i) egg.Update(0.05f);
  EXPECT_GE(egg.pos.y, static_cast<float>(3 * H / 4));
  EXPECT_LT(egg.pos.y, static_cast<float>(3 * H / 4) + 20.0f) << "stopped just past three quarters";
  EXPECT_EQ(egg.eggState, 0);
  game()->gamePhase = ExampleGame::PHASE_PLAY;
}

// Eggs over the bundle's card bank, drawn and written as mkbundle writes it (the rest of the
// bundle is not needed for the shells).
class EggShells : public Eggs {
 protected:
  void SetUp() override {
    Eggs::SetUp();
    const mkbundle::BankArt cards = mkbundle::BuildCardBank(mkbundle::ThemePalette(0), 0);
    const bundle::Encoded encoded = bundle::EncodeSpriteBank(cards.bank);
    ASSERT_TRUE(encoded.ok());
    {
      std::ofstream out(host_.bundle() / cards.file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(encoded.bytes.data()),
                static_cast<std::streamsize>(encoded.bytes.size()));
      ASSERT_TRUE(out.good());
    }
    auto* bank = new VUZ::Legacy::Rarazuv(cards.file.c_str(), Stream::FT_BUNDLE);
    bank->SetImage(cards.texture);
    delete game()->cardBank;
    game()->cardBank = bank;
    ASSERT_TRUE(bank->IsLoaded());
  }
};

// A hatched egg's shell breaks once and stays broken while the chick flies off or the plain egg
// falls on: it never goes back to an earlier picture of the break, and once the break is over it
// stays over (a chick egg's shell is drawn until then, so it does not crack again); a plain egg's
// second tap after the break finishes the egg.
TEST_F(EggShells, AHatchedEggsShellBreaksOnceAndStaysBroken) {
  constexpr float kFrame = 1.0f / 60;
  struct Case {
    const char* what;
    int kind;
  };
  for (const Case& c : {Case{"chick egg", EggObj::KIND_CHICK}, Case{"plain egg", EggObj::KIND_PLAIN}}) {
    SCOPED_TRACE(c.what);
    EggObj egg(240, 100, VUZ::Math::Vector2(10, -50), c.kind);
    ASSERT_NE(egg.shell, nullptr);
    egg.Update(0.25f);
    ASSERT_TRUE(Release(egg, static_cast<int>(egg.pos.x), static_cast<int>(egg.pos.y)));
    ASSERT_EQ(egg.eggState, 1);
    int step = egg.shell->GetStep();
    bool over = false;
    for (int frame = 1; frame <= 90; ++frame) {
      egg.Update(kFrame);
      ASSERT_EQ(egg.eggState, 1) << frame << " frames after the tap";
      ASSERT_GE(egg.shell->GetStep(), step) << "the shell formed again " << frame << " frames after the tap";
      step = egg.shell->GetStep();
      if (over) {
        ASSERT_TRUE(egg.shell->IsAnimEnded())
            << "the break starts again " << frame << " frames after the tap";
      }
      over = over || egg.shell->IsAnimEnded();
    }
    EXPECT_TRUE(over) << "the break never ends";
    if (c.kind == EggObj::KIND_PLAIN) {
      EXPECT_TRUE(Release(egg, static_cast<int>(egg.pos.x), static_cast<int>(egg.pos.y)));
      EXPECT_EQ(egg.eggState, 2) << "the second tap after the break";
    }
  }
}

}  // namespace
}  // namespace gametest
