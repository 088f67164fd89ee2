// The notice that this run's progress cannot be kept: shown once a run over the main menu when a
// save file of the player's progress could not be read at start, closed by a finger that went
// down on it (a finger already down when it came acts on nothing) or by the back key, never again
// in that run, and never when the saves are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/SaveCodec.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/StoreFile.h"
#include "tests/support/GameFixture.h"
#include "tests/support/UnreadableNow.h"

namespace {

using VUZ::Managers::InputActions;

class ProgressNotice : public ::testing::Test {
 protected:
  void TearDown() override { host::ReleaseHoldsForTesting(); }
  ExampleApp* app() { return host_.app(); }
  void Touch(void* finger, InputActions::InputAction action, int x, int y) {
    app()->doPerformInput(action, finger, x, y, 1, -1.0f, nullptr);
  }
  // A start whose loading is over; with `held`, the player's settings file cannot be read (no
  // permission) while the loading screen reads it: the run holds it, and neither reads nor writes it.
  void Start(bool held) {
    const std::string path = host_.documents() + "/save59.rms";
    std::unique_ptr<testsupport::Unreadable> unreadable;
    if (held) {
      std::filesystem::create_directories(host_.documents());
      const host::Bytes bytes = savefile::EncodeSettings(savefile::Settings{});
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      unreadable = std::make_unique<testsupport::Unreadable>(testsupport::kUnreadableWays[1], path);
      ASSERT_TRUE(unreadable->made());
    }
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    if (held) {
      ASSERT_TRUE(host::IsHeld(path));
    }
    app()->firstRun = false;
    MainMenuState::introPage = 0;
  }
  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  char first_ = 0;
  char second_ = 0;
};

TEST_F(ProgressNotice, ShowsOnceOverTheMenuAndClosesOnAFingerThatWentDownOnIt) {
  Start(true);
  // A finger down on the loading screen when the menu and its notice come.
  Touch(&first_, InputActions::IA_PRESSED, 290, 127);
  app()->ChangeState(MainMenuState::Instance());
  ASSERT_TRUE(app()->ProgressNoticeShown());
  Touch(&first_, InputActions::IA_RELEASED, 290, 127);
  EXPECT_TRUE(app()->ProgressNoticeShown()) << "closed by a finger that went down before it came";
  // Another finger's tap on "Play": it closes the notice and nothing under it.
  Touch(&second_, InputActions::IA_PRESSED, 290, 127);
  EXPECT_TRUE(app()->ProgressNoticeShown());
  Touch(&second_, InputActions::IA_RELEASED, 290, 127);
  EXPECT_FALSE(app()->ProgressNoticeShown());
  EXPECT_EQ(MainMenuState::Instance()->GotoPage(), 0) << "the tap reached the menu";
  frames_.Frames(2);
  // The menu again in the same run: no notice.
  app()->ChangeState(MainMenuState::Instance());
  EXPECT_FALSE(app()->ProgressNoticeShown());
}

TEST_F(ProgressNotice, TheBackKeyClosesItAndAStartThatReadsItsSavesShowsNone) {
  Start(true);
  app()->ChangeState(MainMenuState::Instance());
  ASSERT_TRUE(app()->ProgressNoticeShown());
  app()->OnAppBackKey();
  EXPECT_FALSE(app()->ProgressNoticeShown());
  EXPECT_EQ(MainMenuState::Instance()->GotoPage(), 0) << "the back key also opened the exit question";

  host_.Stop();
  host::ReleaseHoldsForTesting();
  Start(false);
  app()->ChangeState(MainMenuState::Instance());
  EXPECT_FALSE(app()->ProgressNoticeShown());
}

}  // namespace
