// VLManagerBackend: the manager's open reports and placement requests through the ad client.
#include "vuz/Velmora/SDK/VLManagerBackend.h"

#include "vuz/Velmora/SDK/VLPublisherContentRequest.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

// Forwards the manager's calls to ad client requests built from the token and secret, each sent at
// once with no result returned.
void VLManagerBackend::SendOpen(const std::string& token, const std::string& secret) {
  VLPublisherOpenRequest::requestForApp(token, secret)->send();
}

void VLManagerBackend::SendPlacementRequest(const std::string& token, const std::string& secret,
                                            const std::string& placement, bool showOverlayImmediately) {
  auto request = VLPublisherContentRequest::requestForApp(token, secret, placement, nullptr);
  // Set before send(), which reads the flag once to decide whether the overlay appears ahead of
  // the content.
  request->setShowsOverlayImmediately(showOverlayImmediately);
  request->send();
}
