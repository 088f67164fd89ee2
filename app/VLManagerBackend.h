// VLManagerBackend: the ad client behind VelmoraManager. It makes exactly the manager's calls:
// an open request for every open and resume report (on the main loop's next turn), and a content
// request (no delegate) for a placement. Part of the composition root: the program installs it at start-up. Stands on the ad
// client's open and content requests and the ad-placement manager's interface.
#pragma once

#include <string>

#include "modules/VelmoraManager.h"

class VLManagerBackend : public VelmoraManager::Backend {
 public:
  void SendOpen(const std::string& token, const std::string& secret) override;
  void SendPlacementRequest(const std::string& token, const std::string& secret, const std::string& placement,
                            bool showOverlayImmediately) override;
};
