// InAppPaymentManager: product requests and payments through the default store.
#include "vuz/managers/InAppPaymentManager.h"

#include <set>
#include <string>

#include "host/services/Store.h"
#include "vuz/managers/DLCAppPurchase.h"
#include "vuz/managers/DLCObserver.h"

// Connects the game to the default store: it starts product requests, queues payments and passes
// results to a single status callback. The constructor publishes the manager and its two helpers
// through globals, and the destructor withdraws them. InitBuyProduct stores the callback and then
// releases transactions held back until one existed.
VUZ::Managers::InAppPaymentManager* m_appManager = nullptr;
bool bJustInitPayment = false;

namespace VUZ::Managers {

DLCAppPurchase* mAppStoreConnector = nullptr;
DLCObserver* mAppStoreObserver = nullptr;

InAppPaymentManager::InAppPaymentManager() : m_pStore(host::services::Store::DefaultShared()) {
  m_appManager = this;
  m_pConnector = new DLCAppPurchase();
  m_pObserver = new DLCObserver();
  mAppStoreConnector = m_pConnector;
  mAppStoreObserver = m_pObserver;
  // Registered last, so the globals and helpers are already set if the store delivers a
  // transaction at once.
  m_pStore->AddTransactionObserver(m_pObserver);
}

InAppPaymentManager::~InAppPaymentManager() {
  m_pStore->RemoveTransactionObserver(m_pObserver);
  // Each global is cleared only if it still points to this manager's object, so a newer manager's
  // pointers survive.
  if (mAppStoreObserver == m_pObserver) mAppStoreObserver = nullptr;
  if (mAppStoreConnector == m_pConnector) mAppStoreConnector = nullptr;
  if (m_appManager == this) m_appManager = nullptr;
  SAFE_DEL(m_pObserver);
  SAFE_DEL(m_pConnector);
}

bool InAppPaymentManager::ReportStatus(char const* productId, TStatus status) {
  // Without a callback the answer is false, so a purchase does not count as kept.
  return m_pStatusCallback != nullptr && m_pStatusCallback(productId, status);
}

bool InAppPaymentManager::ReportTransaction(const host::services::Transaction& transaction, TStatus status) {
  // Saving the outer transaction lets a report made from inside the callback nest: the inner one
  // is restored to the outer, and the outermost to null.
  const host::services::Transaction* outer = m_pReported;
  m_pReported = &transaction;
  const char* productId = transaction.productIdentifier.c_str();
  const bool kept = ReportStatus(productId, status);
  m_pReported = outer;
  return kept;
}

bool InAppPaymentManager::InitBuyProduct(void* /*application*/, char const* const* productIds, int count,
                                         TStatusCallback callback) {
  m_pStatusCallback = callback;
  bool requested = false;
  if (count > 0 && productIds != nullptr) {
    // Every id is asked for (not only the last): the answer names the invalid ones.
    std::set<std::string> ids;
    for (int i = 0; i < count; ++i) {
      // The set drops duplicates and nulls are skipped: "a", null, "a" asks for one id.
      if (productIds[i] != nullptr) ids.insert(productIds[i]);
    }
    bJustInitPayment = true;
    m_pConnector->Request(*m_pStore, std::move(ids));
    ReportStatus(nullptr, STATUS_REQUEST_STARTED);
    requested = true;
  }
  if (m_pStatusCallback != nullptr) m_pObserver->ReportHeld(*m_pStore);
  return requested;
}

bool InAppPaymentManager::CanMakePayments() {
  return m_pStore->CanMakePayments();
}

bool InAppPaymentManager::BuyProduct(char const* productId) {
  bJustInitPayment = false;
  if (productId == nullptr) return false;
  m_pStore->AddPayment(productId);
  // The payment is added either way; only the queued report depends on payments being allowed.
  if (m_pStore->CanMakePayments()) ReportStatus(nullptr, STATUS_QUEUED);
  return true;
}

}  // namespace VUZ::Managers
