// DLCObserver: the payment manager's observer of the store's payment queue. It reports each
// completed transaction to the manager's status callback and finishes it once the game has kept
// what it bought. Created by InAppPaymentManager. Stands on host::services::Store.
#pragma once

#include <vector>

#include "host/services/Store.h"

namespace VUZ::Managers {

class DLCObserver : public host::services::TransactionObserver {
 public:
  // For each transaction in order: still being purchased, nothing; without an identifier,
  // (null, STATUS_FAILED) and left in the queue; purchased or restored, (product id,
  // STATUS_PURCHASED), then finished when the callback answers that the game keeps it, else left
  // in the queue for the store to deliver again at the next start (a finish the store could not
  // record is reported as (product id, STATUS_FINISH_NOT_KEPT)); failed, (product id,
  // STATUS_FAILED) then finished. While the manager has no callback yet, transactions are held
  // back (not finished) until ReportHeld, so that no purchase is finished without the game being
  // told.
  void UpdatedTransactions(host::services::Store& store,
                           const std::vector<host::services::Transaction>& transactions) override;
  // Reports the transactions held back, once the manager has a callback.
  void ReportHeld(host::services::Store& store);

 private:
  void Report(host::services::Store& store, const host::services::Transaction& transaction);
  std::vector<host::services::Transaction> m_held;
};

}  // namespace VUZ::Managers
