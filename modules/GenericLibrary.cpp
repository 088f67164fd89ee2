// GenericLibrary: the default life cycle.
#include "modules/GenericLibrary.h"

namespace KorvaneWorks::Modules::ExternalLibraries {

bool GenericLibrary::Init() {
  m_nState = STATE_INITIALISED;
  return true;
}

int GenericLibrary::Start() {
  m_nState = STATE_STARTED;
  return 0;
}

int GenericLibrary::Stop() {
  return 0;
}

}  // namespace KorvaneWorks::Modules::ExternalLibraries
