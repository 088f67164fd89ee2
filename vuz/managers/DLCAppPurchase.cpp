// DLCAppPurchase: product answers into the payment manager's fields.
#include "vuz/managers/DLCAppPurchase.h"

#include <algorithm>

#include "host/services/PriceFormatter.h"
#include "vuz/managers/InAppPaymentManager.h"

namespace VUZ::Managers {

DLCAppPurchase::~DLCAppPurchase() {
  for (auto& request : m_requests) request->Cancel();
}

void DLCAppPurchase::Request(host::services::Store& store, std::set<std::string> ids) {
  std::shared_ptr<host::services::ProductsRequest> request = store.MakeProductsRequest(std::move(ids));
  request->SetDelegate(this);
  // Listed before Start, so a request that ends inside that call is already there for Forget to
  // remove; added afterwards, it would stay in the list.
  m_requests.push_back(request);
  request->Start();
}

void DLCAppPurchase::Forget(host::services::ProductsRequest& request) {
  // Matches by address and releases this object's share of the request; one that is not listed
  // changes nothing.
  std::erase_if(m_requests, [&](const auto& r) { return r.get() == &request; });
}

void DLCAppPurchase::ProductsRequestDidReceiveResponse(host::services::ProductsRequest& /*request*/,
                                                       const host::services::ProductsResponse& response) {
  if (m_appManager == nullptr) return;
  // One invalid id discards the whole answer: with two good products and one bad id, neither
  // product is copied.
  if (!response.invalidProductIdentifiers.empty()) {
    m_appManager->ReportStatus(nullptr, InAppPaymentManager::STATUS_REQUEST_FAILED);
    return;
  }
  // Each pass overwrites the same four fields, so products A then B leave B's values; an empty
  // list leaves the fields as they were.
  for (const host::services::Product& product : response.products) {
    m_appManager->m_sProductId = product.identifier.c_str();
    m_appManager->m_sPrice =
        host::services::PriceFormatter::FormatCurrency(product.price, product.priceLocale).c_str();
    m_appManager->m_sTitle = product.localizedTitle.c_str();
    m_appManager->m_sDescription = product.localizedDescription.c_str();
  }
}

void DLCAppPurchase::RequestDidFail(host::services::ProductsRequest& request, const host::ErrorPtr& error) {
  // Comes before the manager check, so a failed request leaves the list even with no manager to
  // tell.
  Forget(request);
  if (m_appManager == nullptr) return;
  // A null error gives STATUS_FAILED even while bJustInitPayment is set.
  bool atStartUp = bJustInitPayment && error != nullptr;
  m_appManager->ReportStatus(
      nullptr, atStartUp ? InAppPaymentManager::STATUS_REQUEST_FAILED : InAppPaymentManager::STATUS_FAILED);
}

void DLCAppPurchase::RequestDidFinish(host::services::ProductsRequest& request) {
  Forget(request);
}

}  // namespace VUZ::Managers
