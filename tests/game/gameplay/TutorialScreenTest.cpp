// The tutorial slide screen: a release turns the page, and after the eighth page the screen
// hands over to the main menu; presses and moves turn nothing.
#include "game/gameplay/TutorialScreen.h"
#include "tests/game/gameplay/GameTestSupport.h"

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

}  // namespace
}  // namespace gametest
