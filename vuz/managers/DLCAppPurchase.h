// DLCAppPurchase: the delegate of the payment manager's product requests. It turns the store's
// answer into the manager's product fields, or into a status. Created by InAppPaymentManager.
// Stands on host::services::Store and PriceFormatter.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/services/Store.h"

namespace VUZ::Managers {

class DLCAppPurchase : public host::services::ProductsRequestDelegate {
 public:
  DLCAppPurchase() = default;
  // Cancels the requests still waiting, so none answers to a deleted delegate.
  ~DLCAppPurchase() override;

  // Starts a request for ids with this object as its delegate.
  void Request(host::services::Store& store, std::set<std::string> ids);

  // Any invalid id: (null, STATUS_REQUEST_FAILED), fields unchanged. Otherwise each product in
  // turn fills the manager's fields; no status.
  void ProductsRequestDidReceiveResponse(host::services::ProductsRequest& request,
                                         const host::services::ProductsResponse& response) override;
  // STATUS_REQUEST_FAILED while bJustInitPayment, STATUS_FAILED afterwards.
  void RequestDidFail(host::services::ProductsRequest& request, const host::ErrorPtr& error) override;
  void RequestDidFinish(host::services::ProductsRequest& request) override;

 private:
  void Forget(host::services::ProductsRequest& request);
  std::vector<std::shared_ptr<host::services::ProductsRequest>> m_requests;
};

}  // namespace VUZ::Managers
