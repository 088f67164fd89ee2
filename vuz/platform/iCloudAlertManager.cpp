// iCloudAlertManager: the iCloud question through the installed presenter.
#include "vuz/platform/iCloudAlertManager.h"

#include <utility>

#include "vuz/platform/PersistentStorage.h"

namespace {

// Puts a yes/no question on screen through one process-wide callback and passes the answer to a
// storage object. The callback must be installed before the question is asked and the target set
// before the answer arrives; otherwise that step quietly does nothing.
iCloudAlertManager::Presenter& CurrentPresenter() {
  static iCloudAlertManager::Presenter presenter;
  return presenter;
}

}  // namespace

void iCloudAlertManager::SetPresenter(Presenter presenter) {
  CurrentPresenter() = std::move(presenter);
}

bool iCloudAlertManager::HasPresenter() {
  return static_cast<bool>(CurrentPresenter());
}

iCloudAlertManager::~iCloudAlertManager() {
  m_pAlert.reset();
}

void iCloudAlertManager::ShowAlert(char const* title, char const* message) {
  const Presenter& presenter = CurrentPresenter();
  if (!presenter) return;
  // Each alert gets its own token. Replacing or resetting it expires the weak pointer in the
  // earlier click handler, so a late click cannot reach a destroyed manager.
  m_pAlert = std::make_shared<iCloudAlertManager*>(this);
  std::weak_ptr<iCloudAlertManager*> alert = m_pAlert;
  presenter(title != nullptr ? title : "", message != nullptr ? message : "", {"Yes", "No"},
            [alert](int index) {
              if (std::shared_ptr<iCloudAlertManager*> live = alert.lock()) (*live)->alertView(index);
            });
}

void iCloudAlertManager::alertView(int buttonIndex) {
  if (m_bObject == nullptr) return;
  if (buttonIndex == 0) {
    m_bObject->SetCloudStorageOnly(true);
  } else if (buttonIndex == 1) {
    m_bObject->SetLocalStorageOnly(true);
  } else {
    return;
  }
  m_bObject->SetStateIdle();
}
