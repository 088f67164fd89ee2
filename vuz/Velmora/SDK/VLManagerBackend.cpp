// VLManagerBackend: the manager's open reports and placement requests through the ad client.
#include "vuz/Velmora/SDK/VLManagerBackend.h"

#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

void VLManagerBackend::SendOpen(const std::string& token, const std::string& secret) {
  VLPublisherOpenRequest::requestForApp(token, secret)->send();
}
