/*
 * Sets up a self-contained process environment in which a test can run the whole game, and puts
 * the former one back afterwards. The constructor installs a manual clock, settings, paths and
 * services rooted in the test's folder; these are process-wide, so two hosts alive at once would
 * share them. Start creates the app inside that environment, and Stop deletes it and resets static
 * state so that the next Start resembles a fresh process. FrameDriver moves the host's clock and
 * then updates and paints the app, so it needs a started host.
 */
#include "tests/support/GameFixture.h"

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/AppInstance.h"
#include "game/shell/ExampleApp.h"
#include "host/audio/AudioDevice.h"
#include "host/core/Device.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/core/UserDefaults.h"
#include "host/services/CloudKeyValueStore.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/math/Rand.h"

namespace testsupport {

GameHost::GameHost(bool recordGl, double wallSeconds)
    : clock_(std::make_shared<host::ManualClock>(1000.0, wallSeconds)) {
  if (recordGl) recorder_ = std::make_unique<host::gl::GlRecorder>();
  settings_ = std::make_shared<host::Settings>();
  settings_->Set(host::Device::kClassKey, "3");
  previousSettings_ = host::Settings::SetCurrent(settings_);
  VUZ::Common::HardwareDevice::ResetForTesting();
  std::filesystem::create_directories(dir_ / "bundle");
  host::ValueDictionary info;
  info.set("CFBundleDisplayName", host::Value("Skyvexer!"));
  info.set("CFBundleVersion", host::Value("1.2.0"));
  // Written before the paths name this bundle and before CollectProperties runs, so the properties
  // file is in place by then.
  host::PropertyList::WriteToFile((dir_ / "bundle" / "Info.plist").string(), host::Value(info),
                                  host::PropertyListFormat::Xml);
  previousPaths_ = host::Paths::SetCurrent(
      std::make_shared<host::Paths>((dir_ / "data").string(), (dir_ / "bundle").string()));
  // The bundle's properties, as the application delegate collects them at start-up.
  VUZ::Common::HardwareDevice::CollectProperties();
  // The preferences of the test's data folder, read afresh by each start.
  previousDefaults_ = host::UserDefaults::SetStandard(nullptr);
  // The run loop shares clock_, so its time moves only when a test or FrameDriver advances that
  // clock.
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
  host::audio::SetLoopbackOutput(true);
  previousStore_ =
      host::services::Store::SetDefault(host::services::Store::Create((dir_ / "store").string()));
  previousGame_ = host::services::GameService::SetDefault(
      host::services::GameService::Create((dir_ / "game").string(), "Ada"));
  // The cloud mirror lives in the test's folder too, never in the user's data folder, which
  // parallel test processes would share.
  previousCloud_ = host::services::CloudKeyValueStore::SetDefault(
      std::make_shared<host::services::CloudKeyValueStore>((dir_ / "cloud").string(), true));
  VUZ::Math::Rand::GENERIC.init();
}

// Undoes the constructor in reverse order. Stop comes first so the app is destroyed while its
// services, paths and settings are still installed, and because Stop clears the standard defaults,
// which are restored further down.
GameHost::~GameHost() {
  Stop();
  host::services::CloudKeyValueStore::SetDefault(previousCloud_);
  host::services::GameService::SetDefault(previousGame_);
  host::services::Store::SetDefault(previousStore_);
  host::audio::SetLoopbackOutput(false);
  host::RunLoop::SetMain(nullptr);
  host::UserDefaults::SetStandard(previousDefaults_);
  host::Paths::SetCurrent(previousPaths_);
  host::Settings::SetCurrent(previousSettings_);
  VUZ::Common::HardwareDevice::ResetForTesting();
}

// The setting goes in first, so the properties are collected again with it in place.
void GameHost::Set(const std::string& key, const std::string& value) {
  settings_->Set(key, value);
  VUZ::Common::HardwareDevice::ResetForTesting();
  VUZ::Common::HardwareDevice::CollectProperties();
}

// Calling this on a running host is a restart: the earlier app is deleted and pointers to it
// dangle, while the data folder and settings carry over. The host keeps ownership of the returned
// app.
ExampleApp* GameHost::Start() {
  Stop();
  VUZ::GUI::Desktop::ResetForTesting();
  app_ = static_cast<ExampleApp*>(createAppInstance());
  return app_;
}

void GameHost::Stop() {
  // With no app running nothing below is reset, so tunables a test changes before its first Start
  // survive into it.
  if (app_ == nullptr) return;
  delete app_;
  app_ = nullptr;
  VUZ::GUI::Desktop::ResetForTesting();
  Multiplayer::ResetForTesting();
  // Process-wide tunables return to what a new process starts with.
  ExampleGame::NUM_OF_SLIDERS = 3;
  ExampleGame::NUM_OF_CARDS = 4;
  ExampleGame::NUM_OF_POWERUP = 6;
  ExampleGame::GAME_MODE = 3;
  ExampleGame::LAST_GAME_MODE = -1;
  prevId = -1;
  // A new process reads the preferences from their file.
  host::UserDefaults::SetStandard(nullptr);
  // A new process holds no file it could not read.
  host::ReleaseHoldsForTesting();
}

// Null before Start and after Stop; ask again after a restart instead of keeping the pointer.
ExampleGame* GameHost::game() const {
  return app_ != nullptr ? app_->game : nullptr;
}

std::string GameHost::documents() const {
  return host::Paths::Current().documents();
}

void FrameDriver::Frame() {
  // The clock moves before the update, by the same step the update is given, so both agree on the
  // time of this frame.
  host_.clock().AdvanceMs(kFrameMs);
  host_.app()->PerformUpdate(kFrameMs);
  host_.app()->PerformPaint();
}

void FrameDriver::Frames(int n) {
  for (int i = 0; i < n; ++i) Frame();
}

}  // namespace testsupport
