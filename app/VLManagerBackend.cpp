// VLManagerBackend: the manager's open reports and placement requests through the ad client.
#include "app/VLManagerBackend.h"

#include <utility>

#include "host/core/RunLoop.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

VLManagerBackend::~VLManagerBackend() {
  // A request still live outlives its watch: it reports to no one from here on.
  for (const auto& request : VLAPIRequest::allRequests()) {
    for (auto& [placement, watch] : watches_) {
      if (request->delegate() == &watch) request->setDelegate(nullptr);
    }
  }
}

void VLManagerBackend::SendOpen(const std::string& token, const std::string& secret) {
  // Built (its signed parameters) and sent on the main loop's next turn: the manager's opening
  // report comes during the launch, whose first frame need not wait for it, and the transfer goes
  // out from the loop in any case.
  host::RunLoop::Main().Post(
      [token, secret] { VLPublisherOpenRequest::requestForApp(token, secret)->send(); });
}

void VLManagerBackend::SendPlacementRequest(const std::string& token, const std::string& secret,
                                            const std::string& placement, bool showOverlayImmediately,
                                            VelmoraManager::NotShown notShown) {
  Watch& watch = watches_[placement];
  // A new request: whoever waited on an earlier one (ended without a word, put in the background)
  // waits no more.
  if (!VLPublisherContentRequest::existingRequestForApp(token, secret, placement)) watch.waiting.clear();
  if (notShown) watch.waiting.push_back(std::move(notShown));
  auto request = VLPublisherContentRequest::requestForApp(token, secret, placement, &watch);
  request->setShowsOverlayImmediately(showOverlayImmediately);
  request->send();
}

void VLManagerBackend::Watch::Tell() {
  std::vector<VelmoraManager::NotShown> told;
  told.swap(waiting);
  for (const auto& notShown : told) notShown();
}

void VLManagerBackend::Watch::requestDidFailWithError(VLAPIRequest&, const host::ErrorPtr&) {
  Tell();
}

void VLManagerBackend::Watch::contentDidDismissWithType(VLPublisherContentRequest&, const std::string& type) {
  if (type == VLPublisherNoContentTriggeredDismiss) Tell();
}

void VLManagerBackend::Watch::contentDidDisplay(VLPublisherContentRequest&, const VLContent&) {
  waiting.clear();
}
