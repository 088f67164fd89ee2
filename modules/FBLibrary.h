// FBLibrary: the social-network module. Start-up initialises it, gives it the application's
// identity with InitApp and starts it; Start fails (with a hint) until InitApp has been called.
// Post hands a story to FBWrapper, which posts it through the system's share sheet or the social
// client. The bridges report back through the static callbacks UserLogedIn, didNotLogin and
// dialogCompleted, which run the handlers the game installs. Configure of the replaceable
// Backend receives the identity too. Stands on GenericLibrary, FBWrapper, host::Settings and
// host::Log.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "modules/GenericLibrary.h"

class FBWrapper;

namespace KorvaneWorks::Modules::ExternalLibraries {

class FBLibrary : public GenericLibrary {
 public:
  // The application's identity as start-up passes it: the social application id and the
  // maker's web address are settings; the name and the link label are fixed.
  static constexpr const char* kAppIdSetting = "modules.social.app_id";
  static constexpr const char* kActionLinkSetting = "modules.social.action_link";
  static constexpr const char* kAppName = "Skyvexer!";
  static constexpr const char* kActionLinkName = "More Korvane Games";

  struct AppConfig {
    std::string appId;
    std::string appName;
    std::string actionLink;
    std::string actionLinkName;
  };

  // The social client. The default one connects to nothing and accepts the configuration.
  class Backend {
   public:
    virtual ~Backend() = default;
    // Takes the application's identity (once, from InitApp).
    virtual void Configure(const AppConfig& config);
  };

  static FBLibrary* GetInstance();
  // Deletes the module; the next GetInstance makes a fresh one. Only tests call this.
  static void ResetInstanceForTesting();

  // The configured application id and web address (settings, with their defaults).
  static std::string ConfiguredAppId();
  static std::string ConfiguredActionLink();

  // Null installs the default backend.
  void SetBackend(std::shared_ptr<Backend> backend);

  bool Init() override;
  // Once only: keeps the identity and hands it to the backend; later calls do nothing. Null
  // texts count as empty.
  void InitApp(char const* appID, char const* appName, char const* actionLinkStr, char const* actionLinkName);
  // 1 (started) after InitApp; before it, logs the hint to call InitApp and returns 0 with the
  // state unchanged.
  int Start() override;

  // Story name, link, picture (address or bundle file name), description. False in state 0;
  // otherwise FBWrapper's answer (true when a sheet or dialog was shown or the post waits for a
  // login).
  bool Post(char const* name, char const* link, char const* picture, char const* description);

  // The bridges' word to the game: a login with the user's id as decimal text; a login failed
  // (false) or cancelled, or a share sheet cancelled (true); a post or invite finished, with an
  // error text or null. Each runs the game's handler; one that throws is logged.
  static void UserLogedIn(char const* userId);
  static void didNotLogin(bool cancelled);
  static void dialogCompleted(bool success, char const* errorMessage);
  struct Callbacks {
    std::function<void(char const* userId)> userLogedIn;
    std::function<void(bool cancelled)> didNotLogin;
    std::function<void(bool success, char const* errorMessage)> dialogCompleted;
  };
  static void SetCallbacks(Callbacks callbacks);

  ::FBWrapper* wrapper() const { return m_pWrapper.get(); }
  bool IsAppInitialised() const { return m_bInitAppDone; }
  const AppConfig& appConfig() const { return m_config; }

 private:
  FBLibrary();

  bool m_bInitAppDone = false;
  AppConfig m_config;
  std::shared_ptr<Backend> m_pBackend;
  std::unique_ptr<::FBWrapper> m_pWrapper;

 public:
  ~FBLibrary() override;
};

}  // namespace KorvaneWorks::Modules::ExternalLibraries
