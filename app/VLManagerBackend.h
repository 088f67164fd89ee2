// VLManagerBackend: the ad client behind VelmoraManager. It makes exactly the manager's calls:
// an open request for every open and resume report (on the main loop's next turn), and a content
// request for a placement, watched so that the game hears when its content will not show (the
// request failed, the service had none, or its page could not load). Part of the composition
// root: the program installs it at start-up. Stands on the ad client's open and content requests
// and the ad-placement manager's interface.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "modules/VelmoraManager.h"
#include "vuz/Velmora/SDK/VLPublisherContentRequest.h"

class VLManagerBackend : public VelmoraManager::Backend {
 public:
  ~VLManagerBackend() override;
  void SendOpen(const std::string& token, const std::string& secret) override;
  void SendPlacementRequest(const std::string& token, const std::string& secret, const std::string& placement,
                            bool showOverlayImmediately, VelmoraManager::NotShown notShown) override;

 private:
  // The delegate of one placement's live request (the ad client keeps at most one a placement):
  // the callers waiting to hear that its content will not show, told once and let go, or let go
  // once it shows.
  class Watch : public VLPublisherContentRequestDelegate {
   public:
    std::vector<VelmoraManager::NotShown> waiting;
    void requestDidFailWithError(VLAPIRequest& request, const host::ErrorPtr& error) override;
    bool respondsToContentDidDismissWithType() const override { return true; }
    void contentDidDismissWithType(VLPublisherContentRequest& request, const std::string& type) override;
    void contentDidDisplay(VLPublisherContentRequest& request, const VLContent& content) override;

   private:
    void Tell();
  };
  std::map<std::string, Watch> watches_;  // by placement; a node's address stays while it lives
};
