// TWTLibrary: the short-message module. Start-up calls Init and Start; the message composer
// behind it is a replaceable Backend, and the default one has no composer. Stands on
// GenericLibrary and host::Log.
#pragma once

#include <memory>

#include "modules/GenericLibrary.h"

namespace KorvaneWorks::Modules::ExternalLibraries {

class TWTLibrary : public GenericLibrary {
 public:
  class Backend {
   public:
    virtual ~Backend() = default;
    // Prepares the composer when the system has one.
    virtual void Prepare();
  };

  static TWTLibrary* GetInstance();
  static void ResetInstanceForTesting();
  void SetBackend(std::shared_ptr<Backend> backend);

  bool Init() override;
  // Started: 0. Already started: logs it and returns 1 without preparing again.
  int Start() override;

 private:
  TWTLibrary();
  std::shared_ptr<Backend> m_pBackend;
};

}  // namespace KorvaneWorks::Modules::ExternalLibraries
