// InAppPaymentManager: sells the game's in-app products through the store: asks for product
// information, queues payments and reports every step to the one status callback the game
// supplies. The Desktop creates the one instance; its store-side helpers (DLCAppPurchase for
// product requests, DLCObserver for the payment queue) reach it through m_appManager. Stands on
// host::services::Store and PriceFormatter, and String (vuz/types).
#pragma once

#include <memory>

#include "vuz/types/String.h"

namespace host::services {
class Store;
struct Transaction;
}  // namespace host::services

namespace VUZ::Managers {

class DLCAppPurchase;
class DLCObserver;

class InAppPaymentManager {
 public:
  // What the status callback is told.
  enum TStatus {
    STATUS_REQUEST_STARTED = 0,  // product request started (no product id)
    STATUS_PURCHASED = 1,        // purchased or restored (product id); finished once the game keeps it
    STATUS_FAILED = 2,           // purchase failed, or a request failed after start-up
    STATUS_REQUEST_FAILED = 3,   // product request failed during start-up, or an invalid id
    STATUS_QUEUED = 4,           // payment queued (no product id)
    // A purchase the game kept whose finish the store could not record (product id): the store
    // delivers it again at the next start, and the game, which holds it as credited, pays nothing
    // for it then.
    STATUS_FINISH_NOT_KEPT = 5,
  };
  // The game's answer to STATUS_PURCHASED: true once the product is granted and what grants it is
  // on disk, and only then is the transaction finished; false leaves it in the store's queue,
  // which delivers it again at the next start. The answer to any other status is not used.
  typedef bool (*TStatusCallback)(char const* productId, TStatus status);

  // Adds the payment observer to the default store's queue.
  InAppPaymentManager();
  // Removes the observer from the queue, cancels product requests and clears m_appManager, so
  // that nothing the store delivers later reaches a deleted manager.
  ~InAppPaymentManager();
  InAppPaymentManager(const InAppPaymentManager&) = delete;
  InAppPaymentManager& operator=(const InAppPaymentManager&) = delete;

  // Keeps callback; with at least one id, asks the store about all of them, reports
  // (null, STATUS_REQUEST_STARTED) and returns true. A count of 0 or less (or no array) asks
  // nothing and returns false. The application argument is not used. Transactions that arrived
  // before any callback was kept are reported now.
  bool InitBuyProduct(void* application, char const* const* productIds, int count, TStatusCallback callback);
  bool CanMakePayments();
  // Queues a payment for productId (false for null) and reports (null, STATUS_QUEUED) when
  // payments are allowed.
  bool BuyProduct(char const* productId);

  // Calls the status callback when there is one; its answer (false without one).
  bool ReportStatus(char const* productId, TStatus status);
  // Reports a completed transaction as ReportStatus does; while the callback runs,
  // ReportedTransaction() is that transaction.
  bool ReportTransaction(const host::services::Transaction& transaction, TStatus status);
  // The transaction being reported to the status callback; null at any other time. What the game
  // keeps of a purchase names it by this, so that one delivered again is not paid twice.
  const host::services::Transaction* ReportedTransaction() const { return m_pReported; }
  host::services::Store& store() const { return *m_pStore; }

  // The product of the last product-information answer.
  VUZ::Types::String m_sProductId;
  VUZ::Types::String m_sPrice;  // formatted in the store locale's currency
  VUZ::Types::String m_sTitle;
  VUZ::Types::String m_sDescription;
  TStatusCallback m_pStatusCallback = nullptr;

 private:
  std::shared_ptr<host::services::Store> m_pStore;
  DLCAppPurchase* m_pConnector = nullptr;
  DLCObserver* m_pObserver = nullptr;
  const host::services::Transaction* m_pReported = nullptr;
};

// The Desktop creates it beside the payment manager; it has no data and no operations.
class MoregamesManager {};

// The helpers of the current manager (null while there is none).
extern DLCAppPurchase* mAppStoreConnector;
extern DLCObserver* mAppStoreObserver;

}  // namespace VUZ::Managers

// The current manager (null while there is none).
extern VUZ::Managers::InAppPaymentManager* m_appManager;
// True from InitBuyProduct until the next BuyProduct: tells a product request failing at
// start-up apart from a later failure.
extern bool bJustInitPayment;
