// Store: the stand-in for the phone's in-app store. It answers product requests from a catalogue
// (read from the settings or set by tests), runs a payment queue whose outcomes are scripted
// (purchased, failed, cancelled, restored), delivers transactions to observers on the main run
// loop, and keeps purchases and unfinished transactions in a state file so that nothing paid for
// is lost between runs (while it cannot keep that file, it takes no payment). Each transaction it
// gives has an identifier unique for the player's account, on every device (NewTransactionId). The
// engine's payment manager (vuz/managers) uses it. Stands on host/core (Value, PropertyList,
// AtomicFile, Paths, Settings, RunLoop, Log) and host/crypto (Uuid, Hex).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Error.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host {
class Settings;
}

namespace host::services {

struct Product {
  std::string identifier;
  std::string localizedTitle;
  std::string localizedDescription;
  double price = 0.0;
  std::string priceLocale = "en_US";  // formats the price (PriceFormatter)
  bool consumable = true;             // only products that are not consumable can be restored
};

struct ProductsResponse {
  std::vector<Product> products;  // the known products asked for, in identifier order
  std::vector<std::string> invalidProductIdentifiers;
};

enum class TransactionState : int { kPurchasing = 0, kPurchased = 1, kFailed = 2, kRestored = 3 };

struct Transaction {
  std::string productIdentifier;  // the payment's product
  int quantity = 1;
  TransactionState state = TransactionState::kPurchasing;
  // Given once the transaction is complete (purchased, failed or restored); empty while it is
  // being purchased, as on the phone. Unique for the player's account, on every device: the store's
  // serial number, "-" and 32 hex digits of a random UUID ("1000000007-9f1c...", see
  // NewTransactionId). Earlier versions gave the serial number alone ("1000000007"); a state file
  // holding such identifiers keeps them as they are.
  std::string transactionIdentifier;
  std::string originalTransactionIdentifier;  // restored: the purchase being restored
  double date = 0.0;                          // seconds since 1970
  double originalDate = 0.0;                  // restored: the date of the purchase being restored
  ErrorPtr error;                             // failed: why
};

// What the store does with the next payment.
enum class PaymentOutcome { kPurchased, kFailed, kCancelled, kRestored };

class Store;
class ProductsRequest;

// Told the answer of a product request, on the main run loop.
class ProductsRequestDelegate {
 public:
  virtual ~ProductsRequestDelegate() = default;
  virtual void ProductsRequestDidReceiveResponse(ProductsRequest& request,
                                                 const ProductsResponse& response) = 0;
  virtual void RequestDidFail(ProductsRequest& request, const ErrorPtr& error) = 0;
  virtual void RequestDidFinish(ProductsRequest& /*request*/) {}
};

// Told every change of the payment queue, on the main run loop.
class TransactionObserver {
 public:
  virtual ~TransactionObserver() = default;
  virtual void UpdatedTransactions(Store& store, const std::vector<Transaction>& transactions) = 0;
  virtual void RemovedTransactions(Store& /*store*/, const std::vector<Transaction>& /*transactions*/) {}
  virtual void RestoreCompletedTransactionsFinished(Store& /*store*/) {}
  virtual void RestoreCompletedTransactionsFailed(Store& /*store*/, const ErrorPtr& /*error*/) {}
};

// One question about products. The request keeps itself alive from Start() until its delegate
// has been told; Cancel() (or a null delegate) means nobody is told.
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
 public:
  const std::set<std::string>& productIdentifiers() const { return ids_; }
  void SetDelegate(ProductsRequestDelegate* delegate) { delegate_ = delegate; }
  ProductsRequestDelegate* delegate() const { return delegate_; }
  // Works out the answer now and delivers it at the main run loop's next turn. A request is
  // started once; later calls do nothing.
  void Start();
  void Cancel() { delegate_ = nullptr; }

 private:
  friend class Store;
  struct Token {};

 public:
  ProductsRequest(Token, std::shared_ptr<Store> store, std::set<std::string> ids);

 private:
  std::shared_ptr<Store> store_;  // released once the answer is worked out
  std::set<std::string> ids_;
  ProductsRequestDelegate* delegate_ = nullptr;
  bool started_ = false;
};

class Store : public std::enable_shared_from_this<Store> {
 public:
  static constexpr const char* kErrorDomain = "host.services.store";
  enum ErrorCode : int64_t {
    kUnknown = 0,
    kClientInvalid = 1,
    kPaymentCancelled = 2,
    kPaymentInvalid = 3,     // no such product
    kPaymentNotAllowed = 4,  // payments are switched off on this device
    kStateNotKept = 5,       // the store cannot keep its records now
  };

  // Settings of the default store. The catalogue lists product ids separated by commas in
  // kProductsSetting; each product's fields come from "services.store.product.<id>.<field>"
  // with the fields title, description, price, locale, consumable and outcome.
  static constexpr const char* kFolderSetting = "services.store.folder";  // default: <app support>/Store
  static constexpr const char* kProductsSetting = "services.store.products";
  static constexpr const char* kCanMakePaymentsSetting = "services.store.can_make_payments";  // default on
  static constexpr const char* kOutcomeSetting = "services.store.outcome";  // default "purchased"
  // For tests of several devices whose clocks read the same moment: every transaction is dated
  // this many seconds since 1970 instead of the wall clock's reading (default: unset).
  static constexpr const char* kDateSetting = "services.store.date";
  static constexpr const char* kStateFileName = "state.plist";
  // The most finished transactions the state file names: the latest finished (by the moment of their
  // finish, across the states of two programs joined too). One that falls out is only delivered again
  // if a copy of the file from before its finish comes back, and the game finishes it with nothing
  // credited (it keeps every purchase it credited).
  static constexpr size_t kMaxFinishedKept = 256;

  // A store whose state (purchases, unfinished transactions) lives in folder; read now. A
  // damaged state file is moved aside and the store starts empty. The catalogue starts empty.
  // Use Create(): deliveries need a shared owner.
  static std::shared_ptr<Store> Create(std::string folder);
  // The process-wide store: folder and catalogue from Settings::Current(), made on first use.
  static Store& Default();
  static std::shared_ptr<Store> DefaultShared();
  // Installs store as the process-wide one and returns the previous one; null makes the next
  // Default() build a fresh one from the settings. Only start-up and tests call this.
  static std::shared_ptr<Store> SetDefault(std::shared_ptr<Store> store);

  // Parses an outcome name: "purchased", "failed", "cancelled" or "restored".
  static std::optional<PaymentOutcome> ParseOutcome(std::string_view name);

  // Adds the products and outcomes that settings list (bad entries are logged and skipped).
  void LoadCatalog(const Settings& settings);
  void AddProduct(Product product);
  bool RemoveProduct(const std::string& identifier);
  std::optional<Product> FindProduct(const std::string& identifier) const;

  std::shared_ptr<ProductsRequest> MakeProductsRequest(std::set<std::string> identifiers);

  bool CanMakePayments() const { return canMakePayments_; }
  void SetCanMakePayments(bool on) { canMakePayments_ = on; }

  // Scripted outcomes, most specific first: the queue of next outcomes, then the product's own,
  // then the default. Payments of unknown products fail (kPaymentInvalid), and so do payments
  // while payments are switched off (kPaymentNotAllowed).
  void ScriptNextOutcome(PaymentOutcome outcome) { nextOutcomes_.push_back(outcome); }
  void ScriptOutcome(const std::string& productId, PaymentOutcome outcome) { outcomes_[productId] = outcome; }
  void SetDefaultOutcome(PaymentOutcome outcome) { defaultOutcome_ = outcome; }
  // The next product request fails with error (a test's scripted network failure).
  void FailNextProductsRequest(ErrorPtr error) { nextRequestError_ = std::move(error); }
  void FailNextRestore(ErrorPtr error) { nextRestoreError_ = std::move(error); }

  // The payment queue. Observers are not owned; an observer added while unfinished
  // transactions wait is told them again (so a purchase that a crash interrupted is granted).
  void AddTransactionObserver(TransactionObserver* observer);
  void RemoveTransactionObserver(TransactionObserver* observer);
  bool HasTransactionObserver(const TransactionObserver* observer) const;

  // Queues a payment: observers see it purchasing, then in its scripted final state. A store that
  // cannot keep its state (its file could not be read at start, or cannot be written) takes no
  // payment: it fails (kStateNotKept), so that nothing is paid that no record of the store holds.
  void AddPayment(const std::string& productId, int quantity = 1);
  // Removes a completed transaction from the queue: exactly the one it names (SameTransaction),
  // never another that shares its identifier in a hand-made file. Unknown or incomplete ones are
  // ignored (logged). Returns true when the finish is on disk; false for one not in the queue, and
  // for one removed whose finish the state file could not record: the next start delivers that one
  // again.
  bool FinishTransaction(const Transaction& transaction);
  // Whether the queue holds `transaction` itself (SameTransaction), not yet finished.
  bool HoldsUnfinished(const Transaction& transaction) const;
  // Whether two transactions are one: the same identifier, product, quantity, state, dates (bit
  // for bit) and original. Every copy the store delivers of a transaction it holds is the same.
  static bool SameTransaction(const Transaction& a, const Transaction& b);
  // Delivers a restored transaction for every product bought that is not consumable, then
  // RestoreCompletedTransactionsFinished.
  void RestoreCompletedTransactions();

  // Completed transactions not finished yet, oldest first.
  const std::vector<Transaction>& UnfinishedTransactions() const { return unfinished_; }
  // Products bought that are not consumable, in purchase order.
  std::vector<std::string> PurchasedProducts() const;
  // How reading the state file went when the store was made; while it cannot be read now the
  // store runs empty and saves nothing (its purchases are in that file).
  ReadOutcome stateOutcome() const { return stateOutcome_; }

  // Delivers transactions to the observers as the queue would, without recording them. Only
  // tests call this, to present transactions a real store may produce.
  void DeliverForTesting(std::vector<Transaction> transactions);

  ~Store();

 private:
  struct Token {};

 public:
  Store(Token, std::string folder);

 private:
  friend class ProductsRequest;
  struct Purchase {
    std::string productId;
    std::string transactionId;
    double date = 0.0;
  };
  // A finished transaction and the moment of its finish (seconds since 1970): each finish of a store
  // is dated after every other its list holds, so the list's order is the order of the finishes.
  struct Finish {
    Transaction transaction;
    double at = 0.0;
  };
  // What the state file holds (Store.cpp), and the join of two copies of it.
  struct StateFields;
  static StateFields FieldsOf(const Value& root);
  static ValueDictionary RecordOf(const StateFields& fields);
  static StateFields JoinStates(const StateFields& ours, const StateFields& theirs);
  static bool FinishedBefore(const Finish& a, const Finish& b);
  // Orders the finishes, the latest last, and keeps the latest kMaxFinishedKept.
  static void KeepLatestFinishes(std::vector<Finish>& finishes);

  std::string NewTransactionId();
  // Whether any transaction or purchase the store holds has `id` as its identifier or original.
  bool HoldsIdentifier(const std::string& id) const;
  double Now() const;
  Transaction Complete(const std::string& productId, int quantity);
  void Deliver(std::vector<Transaction> transactions, TransactionObserver* only = nullptr);
  void Load();
  // Writes the state file; false when it is not written (it cannot be read now, or the write
  // failed). A file there that is not the one this store last read or wrote (another program on the
  // same folder wrote it, a backup was put back, or it could not be read until now) is joined with
  // first, and the store goes on with the join.
  bool Save();
  // The store's state as its file holds it, and taking it from a join.
  StateFields Fields() const;
  void Take(StateFields fields);

  std::string folder_;
  std::map<std::string, Product> catalog_;
  bool canMakePayments_ = true;
  std::deque<PaymentOutcome> nextOutcomes_;
  std::map<std::string, PaymentOutcome> outcomes_;
  PaymentOutcome defaultOutcome_ = PaymentOutcome::kPurchased;
  ErrorPtr nextRequestError_;
  ErrorPtr nextRestoreError_;
  std::vector<TransactionObserver*> observers_;
  std::vector<Transaction> unfinished_;
  std::vector<Purchase> purchases_;
  int64_t nextTransaction_ = 1;
  // The moment every transaction is dated at, when a test fixes it (kDateSetting).
  std::optional<double> fixedDate_;
  // The transactions finished, as the state file keeps them (the latest kMaxFinishedKept, the latest
  // last).
  std::vector<Finish> finished_;
  // How reading the state file went at start.
  ReadOutcome stateOutcome_ = ReadOutcome::kMissing;
  // The state file, as this store last read or wrote it.
  PlayerFile stateFile_;
};

}  // namespace host::services
