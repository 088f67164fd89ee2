// VLManagerBackend: the manager's open reports and placement requests through the ad client.
#include "app/VLManagerBackend.h"

#include "host/core/RunLoop.h"
#include "vuz/Velmora/SDK/VLPublisherContentRequest.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

void VLManagerBackend::SendOpen(const std::string& token, const std::string& secret) {
  // Built (its signed parameters) and sent on the main loop's next turn: the manager's opening
  // report comes during the launch, whose first frame need not wait for it, and the transfer goes
  // out from the loop in any case.
  host::RunLoop::Main().Post([token, secret] { VLPublisherOpenRequest::requestForApp(token, secret)->send(); });
}

void VLManagerBackend::SendPlacementRequest(const std::string& token, const std::string& secret,
                                            const std::string& placement, bool showOverlayImmediately) {
  auto request = VLPublisherContentRequest::requestForApp(token, secret, placement, nullptr);
  request->setShowsOverlayImmediately(showOverlayImmediately);
  request->send();
}
