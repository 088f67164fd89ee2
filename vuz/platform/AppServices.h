// AppServices: the service modules as the application delegate sees them. Start-up starts them
// (after the analytics session, before the window), every activation tells them and asks for the
// resume placement, URLs the application is asked to open go to them, and the end of start-up
// asks for the application's price. The program installs its modules at start-up (app/); until
// then, and after Install(nullptr), nothing is started and no URL is handled. Stands on nothing.
#pragma once

#include <memory>

class AppServices {
 public:
  virtual ~AppServices() = default;

  // The modules, in their start-up order.
  virtual void StartServiceModules() {}
  // The application became active: the social module's activation, the ad manager's resumption
  // and its request for `placement`.
  virtual void DidBecomeActive(const char* placement) { (void)placement; }
  // What the social module answers for a URL the application was asked to open.
  virtual bool HandleOpenURL(const char* url) {
    (void)url;
    return false;
  }
  // The price look-up of the application (null: no bundle identifier).
  virtual void LaunchAppPriceRequest(const char* bundleId) { (void)bundleId; }

  // The installed modules (null: none).
  static void Install(std::shared_ptr<AppServices> services);
  // The installed modules, or ones that do nothing.
  static AppServices& Current();
};
