// FBWrapper: picks the social-network bridge and hands it the posts.
#include "modules/FBWrapper.h"

#include "host/ui/ShareSheet.h"
#include "modules/FBController.h"
#include "modules/FBDelegate.h"

namespace {

std::string Text(char const* s) {
  return s != nullptr ? s : "";
}

}  // namespace

FBWrapper::FBWrapper()
    : m_bOSSupported(host::ui::ShareSheets::Default().HasSheet(host::ui::SheetKind::kShareSheet)) {}

void FBWrapper::setActionLink(char const* link, char const* name) {
  // Assigning the whole list, not appending, keeps exactly one action link however often this is
  // called. Null texts become empty strings.
  m_actionLinks = {{{"name", Text(name)}, {"link", Text(link)}}};
}

void FBWrapper::Init(char const* appID, char const* appName, char const* actionLinkStr, char const* actionLinkName) {
  m_appId = Text(appID);
  m_appName = Text(appName);
  setActionLink(actionLinkStr, actionLinkName);
  // The choice rests on the value taken at construction, so a later change of the share-sheet
  // setting does not move an existing wrapper to the other bridge.
  if (OSSuported()) {
    m_pBridge = FBController::GetInstance();
  } else {
    m_pBridge = FBDelegate::GetInstance();
  }
  // Both branches set the bridge, so it is non-null here.
  m_pBridge->initWithAppId(m_appId);
}

bool FBWrapper::Post(char const* name, char const* link, char const* picture, char const* description) {
  if (m_pBridge == nullptr) return false;
  return m_pBridge->PostMessageWithName(name, link, picture, description, m_actionLinks);
}
