// The tutorial slide screen: a release turns the page, and after the eighth page the screen
// hands over to the main menu; presses and moves turn nothing.
#include <memory>
#include <set>

#include "game/gameplay/TutorialScreen.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/support/RoundArt.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"

namespace gametest {
namespace {

class TutorialSlides : public GameTest {};

TEST_F(TutorialSlides, EightReleasesLeadBackToTheMainMenu) {
  app()->ChangeState(Tutorial::Instance());
  frames_.Frame();
  ASSERT_EQ(app()->getState(), Tutorial::Instance());
  EXPECT_EQ(Tutorial::tutorStep, 0);
  EXPECT_EQ(Tutorial::goToState, MainMenuState::Instance());
  char finger = 0;
  Input(IA::IA_PRESSED, 100, 100, &finger);
  Input(IA::IA_MOVED, 120, 100, &finger);
  frames_.Frame();
  EXPECT_EQ(Tutorial::tutorStep, 0) << "only a release turns the page";
  for (int page = 1; page <= 8; ++page) {
    Input(IA::IA_PRESSED, 100, 100, &finger);
    Input(IA::IA_RELEASED, 100, 100, &finger);
    frames_.Frame();
    if (page <= Tutorial::LAST_PAGE) {
      EXPECT_EQ(Tutorial::tutorStep, page);
      EXPECT_EQ(app()->getState(), Tutorial::Instance());
    }
  }
  EXPECT_TRUE(Tutorial::tutorDone);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

// The pages are the interface bank's frames 0 to 7, with their captions in the small font.
class TutorialSlidePages : public WithRoundArt<GameTest> {
 protected:
  // The texture pack indices bound while the screen paints one frame.
  std::set<int> TexturesOfAFrame() {
    host_.recorder().ClearCalls();
    frames_.Frame();
    std::set<int> bound;
    for (const auto* call : host_.recorder().Find("glBindTexture")) {
      for (int i = 0; i < 64; ++i) {
        const VUZ::Legacy::Image* image = app()->GetTextureManager()->GetImage(i);
        if (image != nullptr && image->GetTextureID() == static_cast<unsigned>(call->Int(1))) bound.insert(i);
      }
    }
    return bound;
  }
};

TEST_F(TutorialSlidePages, APageIsItsInterfaceFrameWithItsCaption) {
  app()->ChangeState(Tutorial::Instance());
  const int interfaceBank = 34, smallFont = 29;
  // Page 1 is frame 1 of the interface bank (the bank's first frames are HUD pieces; 1 has art).
  Tutorial::tutorStep = 1;
  const std::set<int> page = TexturesOfAFrame();
  EXPECT_EQ(page.count(interfaceBank), 1u) << "the picture comes from the interface bank";
  EXPECT_EQ(page.count(smallFont), 1u) << "the caption";
  Tutorial::tutorStep = Tutorial::LAST_PAGE + 1;
  Tutorial::goToState = nullptr;  // stays, so that its drawing after the last page shows
  const std::set<int> after = TexturesOfAFrame();
  EXPECT_EQ(after.count(interfaceBank), 0u) << "nothing after the last page";
  EXPECT_EQ(after.count(smallFont), 0u);
}

}  // namespace
}  // namespace gametest
