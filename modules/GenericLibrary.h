// GenericLibrary: the base of the service modules (social network, short messages, game
// service): a life cycle of Init, Start and Stop with a state. The application's start-up calls
// Init and then Start on each module. Stands on nothing.
#pragma once

#include <cstdint>

namespace KorvaneWorks::Modules::ExternalLibraries {

class GenericLibrary {
 public:
  enum State : int32_t { STATE_CREATED = 0, STATE_INITIALISED = 1, STATE_STARTED = 3 };

  GenericLibrary() = default;
  virtual ~GenericLibrary() = default;
  GenericLibrary(const GenericLibrary&) = delete;
  GenericLibrary& operator=(const GenericLibrary&) = delete;

  // Created becomes initialised; true.
  virtual bool Init();
  // Becomes started; 0.
  virtual int Start();
  // Nothing; 0.
  virtual int Stop();

  int32_t state() const { return m_nState; }

 protected:
  int32_t m_nState = STATE_CREATED;
};

}  // namespace KorvaneWorks::Modules::ExternalLibraries
