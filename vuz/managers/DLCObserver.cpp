// DLCObserver: completed transactions to the payment manager's status callback.
#include "vuz/managers/DLCObserver.h"

#include "vuz/managers/InAppPaymentManager.h"

namespace VUZ::Managers {

using host::services::Transaction;
using host::services::TransactionState;

void DLCObserver::UpdatedTransactions(host::services::Store& store,
                                      const std::vector<Transaction>& transactions) {
  for (const Transaction& transaction : transactions) {
    // A transaction still being purchased has no identifier yet; it is no failure.
    if (transaction.state == TransactionState::kPurchasing) continue;
    if (m_appManager == nullptr || m_appManager->m_pStatusCallback == nullptr) {
      m_held.push_back(transaction);
      continue;
    }
    Report(store, transaction);
  }
}

void DLCObserver::ReportHeld(host::services::Store& store) {
  std::vector<Transaction> held;
  held.swap(m_held);
  UpdatedTransactions(store, held);
}

void DLCObserver::Report(host::services::Store& store, const Transaction& transaction) {
  if (transaction.transactionIdentifier.empty()) {
    m_appManager->ReportStatus(nullptr, InAppPaymentManager::STATUS_FAILED);
    return;
  }
  switch (transaction.state) {
    case TransactionState::kPurchased:
    case TransactionState::kRestored:
      // Finished only once the game has what it granted on disk; otherwise the store keeps the
      // transaction and delivers it again at the next start.
      if (m_appManager->ReportTransaction(transaction, InAppPaymentManager::STATUS_PURCHASED)) {
        // One the store no longer holds (delivered twice) has nothing to record; another that shares
        // its identifier (a hand-made store file) is not this one.
        const bool queued = store.HoldsUnfinished(transaction);
        if (!store.FinishTransaction(transaction) && queued && m_appManager != nullptr)
          m_appManager->ReportTransaction(transaction, InAppPaymentManager::STATUS_FINISH_NOT_KEPT);
      }
      break;
    case TransactionState::kFailed:
      m_appManager->ReportTransaction(transaction, InAppPaymentManager::STATUS_FAILED);
      store.FinishTransaction(transaction);
      break;
    case TransactionState::kPurchasing:
      break;
  }
}

}  // namespace VUZ::Managers
