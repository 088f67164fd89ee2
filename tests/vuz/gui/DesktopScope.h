// DesktopScope: one Desktop with the host in test form for the suites that need the application
// root (widgets, pages, the keyboard, meshes that read the Desktop): device class "3" (480 x 320),
// a temporary bundle and data folder, the store and game service in it, audio mixed in memory, a
// manual clock on the main run loop and the GL recorder. Stands on WidgetFixtures and Desktop.
#pragma once

#include <memory>

#include "host/audio/AudioDevice.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/gl/GlRecorder.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "vuz/gui/Desktop.h"

namespace widgetfixtures {

template <typename App = VUZ::GUI::Desktop>
class DesktopScope {
 public:
  DesktopScope() {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    host::audio::SetLoopbackOutput(true);
    previousStore_ =
        host::services::Store::SetDefault(host::services::Store::Create((dir_ / "store").string()));
    previousGame_ = host::services::GameService::SetDefault(
        host::services::GameService::Create((dir_ / "game").string(), "Ada"));
    VUZ::GUI::Desktop::ResetForTesting();
    app_ = std::make_unique<App>();
  }
  ~DesktopScope() {
    app_.reset();
    host::services::GameService::SetDefault(previousGame_);
    host::services::Store::SetDefault(previousStore_);
    host::audio::SetLoopbackOutput(false);
    host::RunLoop::SetMain(nullptr);
  }
  DesktopScope(const DesktopScope&) = delete;
  DesktopScope& operator=(const DesktopScope&) = delete;

  App& app() { return *app_; }
  const ScopedBundle& bundle() const { return bundle_; }
  host::gl::GlRecorder& recorder() { return recorder_; }

 private:
  DeviceScope device_;
  ScopedBundle bundle_;
  host::gl::GlRecorder recorder_;
  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>();
  std::shared_ptr<host::services::Store> previousStore_;
  std::shared_ptr<host::services::GameService> previousGame_;
  std::unique_ptr<App> app_;
};

}  // namespace widgetfixtures
