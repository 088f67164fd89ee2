// The host in test form for the game: device class "3" (480 x 320), temporary bundle and data
// folders, store and game service in them, audio mixed in memory, a manual clock behind every
// time the engine and the game read, the GL recorder behind the 2D context, the random generator
// reset, and the game's application object (ExampleApp) made by the program's own factory.
// FrameDriver runs fixed 16 ms frames (clock, update, paint) as the frame loop would. Stands on
// host/core, host/audio, host/gl, host/services and the game's shell.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/core/Clock.h"
#include "host/gl/GlRecorder.h"
#include "tests/support/TempDir.h"

namespace host {
class Paths;
class Settings;
class UserDefaults;
namespace services {
class Store;
class GameService;
class CloudKeyValueStore;
}  // namespace services
}  // namespace host

class ExampleApp;
class ExampleGame;

namespace testsupport {

class GameHost {
 public:
  // The wall clock's reading at the start (seconds since 1970), unless a test names a date.
  static constexpr double kWallSeconds = 1.7e9;

  // With `recordGl` the 2D context draws into the GL recorder; without it, into the GL context
  // the caller made current (pixel tests). The manual clock reads `wallSeconds` of the wall clock
  // at the start, so a test plays on the date it names without touching the machine's clock.
  explicit GameHost(bool recordGl = true, double wallSeconds = kWallSeconds);
  ~GameHost();
  GameHost(const GameHost&) = delete;
  GameHost& operator=(const GameHost&) = delete;

  // Creates the application object (createAppInstance); its loading screen runs at once.
  ExampleApp* Start();
  // Deletes the application object (it saves its settings and achievements) and forgets every
  // screen and the game, as a new process would start.
  void Stop();
  // Sets a host setting (device class, machine name) for the next Start.
  void Set(const std::string& key, const std::string& value);
  ExampleApp* app() const { return app_; }
  ExampleGame* game() const;
  host::ManualClock& clock() { return *clock_; }
  host::gl::GlRecorder& recorder() { return *recorder_; }
  std::string documents() const;
  std::filesystem::path bundle() const { return dir_ / "bundle"; }
  // The folder of the store the host installs (its state file).
  std::filesystem::path storeFolder() const { return dir_ / "store"; }

 private:
  TempDir dir_;
  std::shared_ptr<host::Settings> settings_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::UserDefaults> previousDefaults_;
  std::shared_ptr<host::services::Store> previousStore_;
  std::shared_ptr<host::services::GameService> previousGame_;
  std::shared_ptr<host::services::CloudKeyValueStore> previousCloud_;
  std::shared_ptr<host::ManualClock> clock_;
  std::unique_ptr<host::gl::GlRecorder> recorder_;
  ExampleApp* app_ = nullptr;
};

// Fixed-step frames: the clock moves 16 ms, then the Desktop's update and paint run, as the
// frame loop would do them.
class FrameDriver {
 public:
  static constexpr int kFrameMs = 16;
  explicit FrameDriver(GameHost& host) : host_(host) {}
  void Frame();
  void Frames(int n);
  // Frames until `done` holds or `limit` frames have run; returns whether it held.
  template <typename Done>
  bool RunUntil(Done done, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

 private:
  GameHost& host_;
};

}  // namespace testsupport
