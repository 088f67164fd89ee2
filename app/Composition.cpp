#include "app/Composition.h"

#include <memory>
#include <string>

#include "analytics/Ostrel.h"
#include "app/HostWebPageView.h"
#include "app/OverlayHost.h"
#include "app/SocialClientBackend.h"
#include "game/shell/AchievementTitles.h"
#include "game/shell/AppInstance.h"
#include "host/core/Settings.h"
#include "host/core/Value.h"
#include "host/gl/EventPump.h"
#include "host/ui/TextInput.h"
#include "ios-sdk/src/FBDialog.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "modules/AppInfo.h"
#include "modules/FBDelegate.h"
#include "modules/FBLibrary.h"
#include "modules/GCLibrary.h"
#include "modules/TWTLibrary.h"
#include "modules/VelmoraManager.h"
#include "vuz/common/PlatformIphone.h"
#include "vuz/gui/WebBrowser.h"
#include "vuz/impex/Importers.h"
#include "vuz/managers/GameBoard.h"
#include "vuz/managers/GameBoardService.h"
#include "vuz/networkenet/Network.h"
#include "vuz/platform/AppAnalytics.h"
#include "vuz/platform/AppServices.h"
#include "vuz/platform/GameAppDelegate.h"
#include "vuz/platform/GameLoop.h"
#include "vuz/platform/GameServicePanel.h"
#include "vuz/platform/HostOverlay.h"

namespace app {
namespace {

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;
using KorvaneWorks::Modules::ExternalLibraries::GCLibrary;
using KorvaneWorks::Modules::ExternalLibraries::GCTimeScope;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;

// The service modules in the order start-up runs them.
class ModuleServices : public AppServices {
 public:
  void StartServiceModules() override {
    // The ad manager: its identity, no placement requests yet, the opening.
    VelmoraManager* ads = VelmoraManager::GetInstance();
    ads->Init(VelmoraManager::ConfiguredToken().c_str(), VelmoraManager::ConfiguredSecret().c_str());
    ads->SetCanSendRequest(false);
    ads->ReportAppOpen();

    FBLibrary* social = FBLibrary::GetInstance();
    social->Init();
    social->InitApp(FBLibrary::ConfiguredAppId().c_str(), FBLibrary::kAppName,
                    FBLibrary::ConfiguredActionLink().c_str(), FBLibrary::kActionLinkName);
    social->Start();
    TWTLibrary::GetInstance()->Init();
    TWTLibrary::GetInstance()->Start();
    GCLibrary::GetInstance()->Init();
    GCLibrary::GetInstance()->Start();
  }

  void DidBecomeActive(const char* placement) override {
    FBDelegate::GetInstance()->handleDidBecomeActive();
    VelmoraManager* ads = VelmoraManager::GetInstance();
    ads->ReportAppResume();
    ads->SendRequest(placement, false);
  }

  bool HandleOpenURL(const char* url) override { return FBDelegate::GetInstance()->handleOpenURL(url); }

  void LaunchAppPriceRequest(const char* bundleId) override {
    AppInfo::GetInstance()->LaunchAppPriceRequest(bundleId);
  }
};

// The analytics agent's facade.
class OstrelAnalytics : public AppAnalytics {
 public:
  void StartSession(const std::string& key) override { Ostrel::startSession(key); }
  void LogEvent(const std::string& name) override { Ostrel::logEvent(name); }
  void LogEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) override {
    Ostrel::logEvent(name, parameters, timed);
  }
  void LogTimedEvent(const std::string& name) override { Ostrel::logEvent(name, true); }
  void EndTimedEvent(const std::string& name, const host::ValueDictionary& parameters) override {
    Ostrel::endTimedEvent(name, parameters);
  }
  void LogError(const std::string& errorId, const std::string& message, const Exception* exception) override {
    if (exception == nullptr) {
      Ostrel::logError(errorId, message, nullptr);
      return;
    }
    const OstrelException report{exception->name, exception->reason};
    Ostrel::logError(errorId, message, &report);
  }
  void WaitForPendingWork(double seconds) override { Ostrel::WaitForPendingWork(seconds); }
};

// The game-service module behind the game board.
class GameCenterBoard : public GameBoardService {
 public:
  void ReportScore(long long score, char const* category) override {
    GCLibrary::GetInstance()->ReportScore(score, category);
  }
  void ReportAchievement(char const* identifier, float percent) override {
    GCLibrary::GetInstance()->ReportAchievement(identifier, percent);
  }
  void ShowLeaderboard(char const* category, TimeScope scope, bool animated) override {
    GCLibrary::GetInstance()->ShowLeaderboard(category, static_cast<GCTimeScope>(scope), animated);
  }
  void ShowAchievements(bool animated) override { GCLibrary::GetInstance()->ShowAchievements(animated); }
};

}  // namespace

void InstallApplication() {
  VUZ::Common::GameLoop::SetAppFactory(&createAppInstance);
  GameAppDelegate::SetUnlockStateReader(&GetAppUnlockState);
  AppServices::Install(std::make_shared<ModuleServices>());
  AppAnalytics::Install(std::make_shared<OstrelAnalytics>());
  VUZ::Managers::GameBoard::SetService(std::make_shared<GameCenterBoard>());
  // The game service's achievement list names the game's achievements as the game does.
  GameServicePanel::SetAchievementTitles(&shell::AchievementTitle);
  // The in-game browser shows its pages in the host's web view.
  VUZ::GUI::SetWebPageViewFactory([]() -> VUZ::GUI::WebPageView* { return new HostWebPageView(); });
  // The platform facade's browser entry starts that browser.
  VUZ::Platform::PlatformIphone::SetWebBrowserStarter(
      [](const char* url, void* mainView, VUZ::Platform::PlatformIphone::EndMethod end) -> void* {
        return VUZ::GUI::StartUIWebViewBrowser(url, mainView, end);
      });
  // The two-player sessions take their ports, multicast group, adapter and reachability host
  // from the run's settings.
  VUZ::NetworkEnet::SessionEnvironment network;
  network.settings = VUZ::NetworkEnet::SessionSettings::From(host::Settings::Current());
  VUZ::NetworkEnet::Network::SetEnvironment(network);
  // The importers register by class name: linking them keeps them in the program.
  VUZ::Impex::LinkImporters();
  // The social-network client's sessions log in through its login chain, whose last resort
  // is the embedded login dialog; the social module's client path is that client.
  static const std::shared_ptr<fbsdk::FBSessionLoginFlow> loginFlow = [] {
    auto flow = fbsdk::FBSessionLoginFlow::install();
    flow->setLoginDialogFactory(fbsdk::FBLoginDialog::factory());
    return flow;
  }();
  fbsdk::FBSession::setLoginChain(loginFlow);
  FBDelegate::GetInstance()->SetBackend(std::make_shared<SocialClientBackend>());
}

void UninstallApplication() {
  VUZ::Common::GameLoop::SetAppFactory(nullptr);
  HostOverlay::Install(nullptr);
  GameAppDelegate::SetUnlockStateReader(nullptr);
  AppServices::Install(nullptr);
  AppAnalytics::Install(nullptr);
  VUZ::Managers::GameBoard::SetService(nullptr);
  GameServicePanel::SetAchievementTitles(nullptr);
  VUZ::GUI::SetWebPageViewFactory(nullptr);
  VUZ::Platform::PlatformIphone::SetWebBrowserStarter(nullptr);
  FBDelegate::GetInstance()->SetBackend(nullptr);
  VUZ::NetworkEnet::Network::SetEnvironment({});
}

void ConnectTextEntry(host::gl::EventPump& pump) {
  pump.SetRawEventHandler([&pump](const SDL_Event& event) {
    // Whether a field owned the keyboard when the event came: Return closes the field, and the
    // key must still not reach the game.
    pump.SetKeyboardCaptured(host::ui::TextInput::Focused() != nullptr);
    host::ui::TextInput::TakeWindowEvent(event);
  });
}

}  // namespace app
