// The application object: frame periods by machine, layout offsets by device class, the screen
// stack, the device report of the first launches, pause, tilt and the unlock state.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/shell/AppInstance.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/PauseMenu.h"
#include "host/core/Device.h"
#include "host/core/Log.h"
#include "tests/support/GameFixture.h"

namespace {

// Collects the analytics events of the device report from the log.
class EventLog {
 public:
  // The sink captures this object, so the object must stay in place and outlive its time as the
  // sink.
  EventLog() {
    previous_ = host::Log::SetSink([this](host::LogLevel, std::string_view, std::string_view message) {
      const std::string m(message);
      if (m.find("Event: Devices;") != std::string::npos) {
        // The label runs from behind the ten characters of "Parameter:" to the next semicolon:
        // "Parameter:Pixel7,1;" yields "Pixel7,1".
        const size_t at = m.find("Parameter:");
        lines_.push_back(m.substr(at + 10, m.find(';', at) - at - 10));
      }
    });
  }
  // Putting the previous sink back keeps later log lines from reaching a destroyed collector, and
  // lets collectors follow one another in a test.
  ~EventLog() { host::Log::SetSink(previous_); }
  const std::vector<std::string>& labels() const { return lines_; }

 private:
  host::Log::Sink previous_;
  std::vector<std::string> lines_;
};

class ExampleAppTest : public ::testing::Test {
 protected:
  // Machine and class are set before the host starts, so that the application already finds them
  // while it is constructed. Tests call this repeatedly and take the new pointer each time.
  ExampleApp* Start(const std::string& machine, const std::string& deviceClass = "3") {
    host_.Set(host::Device::kMachineKey, machine);
    host_.Set(host::Device::kClassKey, deviceClass);
    return host_.Start();
  }
  // The host is declared before the frame driver because the driver refers to it; members are
  // destroyed in reverse order, so the driver goes first.
  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
};

TEST_F(ExampleAppTest, FramePeriodAndLowEndDeviceByMachineName) {
  struct Case {
    const char* machine;
    int ms;
    bool lowEnd;
  };
  // The frame period and the low-end flag are separate results: "iPhone1,2" gets a slower period
  // of 55 ms than the 30 ms of "iPhone3,1", yet neither counts as low-end.
  for (const Case& c : {Case{"iPhone1,1", 65, true}, Case{"iPod1,1", 65, true}, Case{"iPhone1,2", 55, false},
                        Case{"iPod1,2", 65, true}, Case{"iPhone3,1", 30, false}}) {
    ExampleApp* app = Start(c.machine);
    EXPECT_EQ(app->GetRequestedMilisecPerFrame(), c.ms) << c.machine;
    EXPECT_EQ(app->lowEndDevice, c.lowEnd) << c.machine;
  }
}

TEST_F(ExampleAppTest, TheIpadClassShiftsTheLayout) {
  ExampleApp* app = Start("iPad2,1", "6");
  EXPECT_EQ(app->layoutOffsets[1], 32);
  EXPECT_EQ(app->layoutOffsets[3], 16);
  EXPECT_EQ(app->layoutOffsets[0], 0);
  // Starting again with another class must bring the offset back to 0, so nothing of the shifted
  // layout carries over from the first start.
  app = Start("iPhone3,1", "4");
  EXPECT_EQ(app->layoutOffsets[1], 0);
}

TEST_F(ExampleAppTest, ConstructionEntersLoadingWhichHandsOverToTheMenu) {
  ExampleApp* app = host_.Start();
  EXPECT_EQ(app->getState(), Loading::Instance());
  EXPECT_EQ(app->launchNumber, 1);
  EXPECT_EQ(app->game, ExampleGame::Instance());
  EXPECT_EQ(VUZ::GUI::Desktop::Instance(), app);
  frames_.Frames(14);
  ASSERT_TRUE(Loading::Instance()->done);
  app->firstRun = false;  // (the settings file loaded on the way says it is a first run)
  char finger = 0;
  // Loading is left by a tap, not by itself: it is done after the frames above, but the state
  // changes only with this press and release of the same finger.
  app->doPerformInput(VUZ::Managers::InputActions::IA_PRESSED, &finger, 200, 200, 1, -1.0f, nullptr);
  app->doPerformInput(VUZ::Managers::InputActions::IA_RELEASED, &finger, 200, 200, 1, -1.0f, nullptr);
  EXPECT_EQ(app->getState(), MainMenuState::Instance());
  EXPECT_EQ(app->previousState, Loading::Instance());
  // The menu takes the place of Loading on the stack instead of lying on top of it, so the depth
  // stays at one.
  EXPECT_EQ(app->stack.Length(), 1);
  EXPECT_EQ(app->menuPageNumber, 0);
}

TEST_F(ExampleAppTest, TheFirstLaunchesReportTheDeviceOnce) {
  {
    // The collector is installed before the start, so a report made at any point of the launch
    // would be caught, and the comparison with a one-element list also proves there is no second
    // one.
    EventLog log;
    ExampleApp* app = Start("iPad2,1");
    app->OnPostInitializateApplication();
    EXPECT_EQ(log.labels(), std::vector<std::string>{"iPad 2 (wifi)"});
  }
  {
    host_.Stop();
    // The launch count lives in the data folder. With the host stopped and this file removed, the
    // next start counts from the beginning and reports again.
    std::filesystem::remove(host_.documents() + "/saveUpdate.rms");  // a first launch again
    EventLog log;
    ExampleApp* app = Start("Pixel7,1");
    app->OnPostInitializateApplication();
    // A machine name without a friendly name is reported as it stands, unlike "iPad2,1" above,
    // which becomes "iPad 2 (wifi)".
    EXPECT_EQ(log.labels(), std::vector<std::string>{"Pixel7,1"});
  }
  {
    EventLog log;
    // This time the save file is kept, so the launch count goes on past 1 and the report stays
    // silent.
    host_.Stop();
    ExampleApp* app = Start("iPhone3,1");  // the third launch of this data folder
    EXPECT_GT(app->launchNumber, 1);
    app->OnPostInitializateApplication();
    EXPECT_TRUE(log.labels().empty());
  }
}

TEST_F(ExampleAppTest, PausingTheApplicationDuringARoundOpensThePauseMenu) {
  ExampleApp* app = host_.Start();
  frames_.Frame();
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  // The round is given 80 frames to get under way, so that the pause meets a running game and not
  // the change of screens.
  frames_.Frames(80);
  app->PauseApplication();
  EXPECT_EQ(app->getState(), PauseMenu::Instance());
  // Resuming the application leaves the pause menu open; the game goes on only by a choice in the
  // menu, such as the restart below, which begins again at the intro phase.
  app->ResumeApplication();
  EXPECT_EQ(app->getState(), PauseMenu::Instance());
  PauseMenu::restartGame();
  EXPECT_EQ(app->getState(), app->game);
  EXPECT_EQ(app->game->gamePhase, ExampleGame::PHASE_INTRO);
}

TEST_F(ExampleAppTest, TiltIsReadOnlyDuringAJokerRush) {
  ExampleApp* app = host_.Start();
  // Without a joker rush the reading is dropped and the angle keeps its 0, although these values
  // would give a quarter of pi.
  app->OnPerformAccelerometerInput(0.0f, 1.0f, 1.0f);
  EXPECT_EQ(app->game->tiltAngle, 0.0f);
  app->game->jokerRush = 3.0f;
  app->OnPerformAccelerometerInput(0.5f, 1.0f, 1.0f);
  // The expected angle is pi / 4, the arctangent of 1 over 1 from the second and third readings;
  // the first, 0.5, has no effect on it.
  EXPECT_NEAR(app->game->tiltAngle, 0.7853982f, 1e-5);
  app->OnPerformAccelerometerInput(0.5f, -1.0f, -1.0f);
  // With both readings negative the arctangent is -3 pi / 4, and the half turn added to it gives
  // pi / 4 again, so the device turned over reads the same tilt.
  EXPECT_NEAR(app->game->tiltAngle, -2.3561945f + 3.1415927f, 1e-5);
}

TEST_F(ExampleAppTest, TheUnlockStateIsTheApplicationType) {
  ExampleApp* app = host_.Start();
  EXPECT_EQ(GetAppUnlockState(app), 0);
  app->appType = GameApp::APP_TYPE_PAID;
  EXPECT_EQ(GetAppUnlockState(app), 2);
  // A null application gives the same 0 as one that is not unlocked, so callers cannot tell the
  // two apart by this value.
  EXPECT_EQ(GetAppUnlockState(nullptr), 0);
}

}  // namespace
