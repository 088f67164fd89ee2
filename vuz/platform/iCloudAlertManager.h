// iCloudAlertManager: asks the user once whether save files should be mirrored to the cloud
// ("Yes", index 0) or kept on this device ("No", index 1) and tells the PersistentStorage the
// answer. The alert itself is shown by a presenter that the program's UI layer installs (tests
// install a recording one). Stands on the standard library only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PersistentStorage;

class iCloudAlertManager {
 public:
  // Shows an alert with title, message and buttons, and later calls clicked with the index of
  // the button pressed, on the main thread. clicked may be called after the manager is gone;
  // it then does nothing.
  using Presenter =
      std::function<void(const std::string& title, const std::string& message,
                         const std::vector<std::string>& buttons, std::function<void(int)> clicked)>;
  static void SetPresenter(Presenter presenter);
  static bool HasPresenter();

  iCloudAlertManager() = default;
  ~iCloudAlertManager();
  iCloudAlertManager(const iCloudAlertManager&) = delete;
  iCloudAlertManager& operator=(const iCloudAlertManager&) = delete;

  void SetTargetObject(PersistentStorage* storage) { m_bObject = storage; }
  // Presents an alert with the buttons "Yes" and "No"; nothing without a presenter.
  void ShowAlert(char const* title, char const* message);
  // The answer: 0 chooses the cloud, 1 this device only, each then makes the storage idle;
  // any other index changes nothing.
  void alertView(int buttonIndex);

  PersistentStorage* m_bObject = nullptr;
  // The alert on screen; answers to an alert that is no longer this one's are dropped.
  std::shared_ptr<iCloudAlertManager*> m_pAlert;
};
