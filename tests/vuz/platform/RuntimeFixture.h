// Shared set-up of the runtime suites (frame loop, view, application delegate, program): a
// temporary bundle and data folder, fresh settings and a main run loop on a manual clock while a
// test runs, the program's composition root installed (the game shell's factory, the service
// modules and the analytics agent), and the engine's and the modules' singletons put back
// afterwards. Also a Desktop that records what reaches the application's hooks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analytics/Ostrel.h"
#include "analytics/SessionRecorder.h"
#include "app/Composition.h"
#include "host/core/Clock.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "modules/AppInfo.h"
#include "modules/FBDelegate.h"
#include "modules/FBLibrary.h"
#include "modules/GCLibrary.h"
#include "modules/TWTLibrary.h"
#include "modules/VelmoraManager.h"
#include "tests/support/TempDir.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/platform/GameLoop.h"

namespace runtimetest {

// What a recording Desktop saw.
struct Seen {
  struct Input {
    int action;
    int x;
    int y;
    int tapCount;
    void* touch;
  };
  std::vector<int> updates;         // ms of each update
  std::vector<double> updateTimes;  // the clock when each update ran
  std::vector<Input> inputs;
  std::vector<std::vector<float>> accelerations;
  int postInits = 0;
  int backKeys = 0;  // presses of the device's back key that reached the application
  int pauses = 0;
  int resumes = 0;
  int paints = 0;  // paints of the Desktop's own view
  // Milliseconds each update takes on the manual clock (moves the clock forward).
  double workMs = 0.0;
};

inline Seen* gSeen = nullptr;

class RecordingDesktop : public VUZ::GUI::Desktop {
 public:
  void OnUpdate(int32_t ms) override {
    gSeen->updates.push_back(ms);
    host::Clock& clock = host::RunLoop::Main().clock();
    gSeen->updateTimes.push_back(clock.NowMs());
    if (gSeen->workMs > 0.0) static_cast<host::ManualClock&>(clock).AdvanceMs(gSeen->workMs);
  }
  bool OnAppInput(VUZ::GUI::Types::InputInfo& info) override {
    gSeen->inputs.push_back({info.action, info.x, info.y, info.tapCount, info.touch});
    return true;
  }
  void OnPerformAccelerometerInput(float x, float y, float z) override {
    gSeen->accelerations.push_back({x, y, z});
    Desktop::OnPerformAccelerometerInput(x, y, z);
  }
  void OnPaint(VUZ::GUI::Types::GraphicsInfo& info) override {
    ++gSeen->paints;
    Desktop::OnPaint(info);
  }
  void OnPostInitializateApplication() override { ++gSeen->postInits; }
  void OnAppBackKey() override { ++gSeen->backKeys; }
  void PauseApp() override { ++gSeen->pauses; }
  void ResumeApp() override { ++gSeen->resumes; }
};

inline VUZ::GUI::Desktop* MakeRecordingDesktop() {
  return new RecordingDesktop();
}

// Installs everything for one test and takes it down again.
class RuntimeEnvironment {
 public:
  explicit RuntimeEnvironment(bool recordingDesktop = true, double startMs = 1000.0)
      : clock_(std::make_shared<host::ManualClock>(startMs)), loop_(std::make_shared<host::RunLoop>(clock_)) {
    gSeen = &seen;
    host::RunLoop::SetMain(loop_);
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(data(), bundle()));
    std::filesystem::create_directories(bundle());
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    ResetSingletons();
    app::InstallApplication();
    if (recordingDesktop) VUZ::Common::GameLoop::SetAppFactoryForTesting(&MakeRecordingDesktop);
    analytics_ = std::make_shared<SessionRecorder>();
    Ostrel::SetAgent(analytics_);
  }
  ~RuntimeEnvironment() {
    delete gameloop;
    gameloop = nullptr;
    game = nullptr;
    VUZ::Common::GameLoop::SetAppFactoryForTesting(nullptr);
    app::UninstallApplication();
    ResetSingletons();
    VUZ::Legacy::Font::Release();
    Ostrel::SetAgent(nullptr);
    host::Settings::SetCurrent(previousSettings_);
    host::Paths::SetCurrent(previousPaths_);
    host::RunLoop::SetMain(nullptr);
    gSeen = nullptr;
  }
  RuntimeEnvironment(const RuntimeEnvironment&) = delete;
  RuntimeEnvironment& operator=(const RuntimeEnvironment&) = delete;

  static void ResetSingletons() {
    VUZ::GUI::Desktop::ResetForTesting();
    VUZ::Common::HardwareDevice::ResetForTesting();
    VelmoraManager::ResetInstanceForTesting();
    AppInfo::ResetInstanceForTesting();
    FBDelegate::ResetInstanceForTesting();
    KorvaneWorks::Modules::ExternalLibraries::FBLibrary::ResetInstanceForTesting();
    KorvaneWorks::Modules::ExternalLibraries::TWTLibrary::ResetInstanceForTesting();
    KorvaneWorks::Modules::ExternalLibraries::GCLibrary::ResetInstanceForTesting();
  }

  std::string bundle() const { return (dir_ / "bundle").string(); }
  std::string data() const { return (dir_ / "data").string(); }
  host::ManualClock& clock() { return *clock_; }
  host::RunLoop& loop() { return *loop_; }
  host::Settings& settings() { return host::Settings::Current(); }
  SessionRecorder& analytics() { return *analytics_; }

  Seen seen;

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_;
  std::shared_ptr<host::RunLoop> loop_;
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<SessionRecorder> analytics_;
};

}  // namespace runtimetest
