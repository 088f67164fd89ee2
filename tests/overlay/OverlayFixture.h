// Fixture of the overlay's tests: a manual-clock main loop, a data folder of its own, settings
// pointing the service client's discovery at a closed local port, a window holding the
// overlay controller's view, and helpers that tick the page machine and let animations end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/core/Clock.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/services/MediaPlayer.h"
#include "host/ui/Screen.h"
#include "host/ui/UiDriver.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"
#include "overlay/VadivOVO.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/WebPages.h"
#include "overlay/pages/achievementMenu.h"
#include "overlay/pages/chatMenu.h"
#include "overlay/pages/createMenu.h"
#include "overlay/pages/editMenu.h"
#include "overlay/pages/friendMenu.h"
#include "overlay/pages/leaderboardMenu.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/loginWaitMenu.h"
#include "overlay/pages/mainMenu.h"
#include "overlay/pages/retrieveMenu.h"
#include "tests/support/TempDir.h"

namespace overlaytest {

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<host::ManualClock>();
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str()));
    host::UserDefaults::SetStandard(nullptr);
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl,
                                  "https://127.0.0.1:1/web_http_app/server/findAvailableServer/");
    host::ui::UiDriver::Reset();
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    AchievementManager::ResetForTests();
    vadivOVO.ResetForTests();
    host::services::MediaPlayer::ResetSystemForTesting();
    Praxa_SetPlayerProfile(&vadivOVO);
    m_Praxa_state = 2;  // logged in, unless a test says otherwise
    m_LoginEmail.clear();
    m_LoginPassword.clear();
    window_ = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 320, 480));
    window_->setBackgroundColor({0.1, 0.2, 0.35, 1});
    window_->makeKeyAndVisible();
    controller_ = new ZUZViewController();
    controller_->startsTicker = false;
    zuzViewController = controller_;
    window_->addSubview(controller_->view());
    controller_->viewDidLoad();
  }
  void TearDown() override {
    ReleaseZUZViewController(zuzViewController);
    controller_ = nullptr;
    window_.reset();
    host::ui::UiDriver::Reset();
    Praxa_SetPlayerProfile(nullptr);
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    AchievementManager::ResetForTests();
    vadivOVO.ResetForTests();
    transitionMenuScrollState = transitionStyle = activeMenuScrollState = 0;
    host::Settings::SetCurrent(previousSettings_);
    host::UserDefaults::SetStandard(nullptr);
    host::Paths::SetCurrent(previousPaths_);
    host::RunLoop::SetMain(nullptr);
  }

  // One tick of the page machine, then the main loop's due work (animation ends).
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      controller_->menuUpdater();
      host::RunLoop::Main().Advance(1000.0 / 30);
    }
  }
  // Lets the running animations end.
  void Settle(double ms = 400) { host::RunLoop::Main().Advance(ms); }
  // Ticks until the page is current and built (the machine in its active step).
  bool TickUntilShown(ZUZMenu* page, int limit = 60) {
    for (int i = 0; i < limit; ++i) {
      if (controller_->getCurrent() == page && controller_->menuSubState == 3 && activeMenuScrollState == 0)
        return true;
      Tick();
    }
    return false;
  }
  void Open() {
    controller_->doZUZ();
    Settle();
  }
  // Opens the overlay for the player "SkyAce", on the friends page, then goes to the chat page;
  // false when a page never shows.
  bool OpenChatPage() {
    m_ScreenName = "SkyAce";
    Open();
    if (!TickUntilShown(menuFriend)) return false;
    controller_->SwitchTo(menuChat);
    return TickUntilShown(menuChat);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_;
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::ui::Window> window_;
  ZUZViewController* controller_ = nullptr;
};

}  // namespace overlaytest
