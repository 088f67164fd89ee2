// Store: catalogue, scripted payment queue and the state file of purchases and unfinished
// transactions.
#include "host/services/Store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/Value.h"

namespace host::services {
namespace {

constexpr const char* kTag = "store";
constexpr int64_t kMaxTransactionNumber = int64_t{1} << 50;

std::mutex gDefaultMutex;
std::shared_ptr<Store> gDefault;

ErrorPtr StoreError(Store::ErrorCode code, const std::string& text) {
  return Error::Make(Store::kErrorDomain, code, text);
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    size_t first = item.find_first_not_of(" \t");
    size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
    start = comma + 1;
  }
  return out;
}

double WallNow() {
  return RunLoop::Main().clock().WallSeconds();
}

Value TransactionToValue(const Transaction& t) {
  ValueDictionary d{{"product", Value(t.productIdentifier)},
                    {"quantity", Value(t.quantity)},
                    {"state", Value(static_cast<int>(t.state))},
                    {"id", Value(t.transactionIdentifier)},
                    {"original", Value(t.originalTransactionIdentifier)},
                    {"date", Value(t.date)},
                    {"originalDate", Value(t.originalDate)}};
  if (t.error) {
    d.set("errorCode", Value(t.error->code()));
    d.set("errorText", Value(t.error->localizedDescription()));
  }
  return Value(std::move(d));
}

bool TransactionFromValue(const Value& v, Transaction& t) {
  if (!v.isDictionary() || !v["product"].isString() || !v["id"].isString()) return false;
  int64_t state = v["state"].intValue();
  if (state < 1 || state > 3 || v["id"].asString().empty()) return false;
  t.productIdentifier = v["product"].asString();
  t.quantity = static_cast<int>(v["quantity"].intValue());
  t.state = static_cast<TransactionState>(state);
  t.transactionIdentifier = v["id"].asString();
  t.originalTransactionIdentifier = v["original"].stringValue();
  t.date = v["date"].doubleValue();
  t.originalDate = v["originalDate"].doubleValue();
  if (v["errorCode"].isNumber()) {
    t.error = Error::Make(Store::kErrorDomain, v["errorCode"].intValue(), v["errorText"].stringValue());
  }
  return true;
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// ProductsRequest

ProductsRequest::ProductsRequest(Token, std::shared_ptr<Store> store, std::set<std::string> ids)
    : store_(std::move(store)), ids_(std::move(ids)) {}

void ProductsRequest::Start() {
  if (started_ || !store_) return;
  started_ = true;
  ProductsResponse response;
  ErrorPtr error = std::move(store_->nextRequestError_);
  store_->nextRequestError_ = nullptr;
  if (!error) {
    for (const std::string& id : ids_) {
      std::optional<Product> product = store_->FindProduct(id);
      if (product) {
        response.products.push_back(std::move(*product));
      } else {
        response.invalidProductIdentifiers.push_back(id);
      }
    }
  }
  store_.reset();
  std::shared_ptr<ProductsRequest> self = shared_from_this();
  RunLoop::Main().Post([self, response = std::move(response), error]() {
    if (self->delegate_ == nullptr) return;
    if (error) {
      self->delegate_->RequestDidFail(*self, error);
      return;
    }
    self->delegate_->ProductsRequestDidReceiveResponse(*self, response);
    if (self->delegate_ != nullptr) self->delegate_->RequestDidFinish(*self);
  });
}

// ----------------------------------------------------------------------------------------------
// Store

Store::Store(Token, std::string folder) : folder_(std::move(folder)) {
  Load();
}

Store::~Store() = default;

std::shared_ptr<Store> Store::Create(std::string folder) {
  return std::make_shared<Store>(Token{}, std::move(folder));
}

std::shared_ptr<Store> Store::DefaultShared() {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  if (!gDefault) {
    Settings& settings = Settings::Current();
    std::string folder = settings.Get(kFolderSetting);
    if (folder.empty()) folder = Paths::Current().applicationSupport() + "/Store";
    gDefault = Create(folder);
    gDefault->LoadCatalog(settings);
  }
  return gDefault;
}

Store& Store::Default() {
  return *DefaultShared();
}

std::shared_ptr<Store> Store::SetDefault(std::shared_ptr<Store> store) {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  std::shared_ptr<Store> old = std::move(gDefault);
  gDefault = std::move(store);
  return old;
}

std::optional<PaymentOutcome> Store::ParseOutcome(std::string_view name) {
  if (name == "purchased") return PaymentOutcome::kPurchased;
  if (name == "failed") return PaymentOutcome::kFailed;
  if (name == "cancelled") return PaymentOutcome::kCancelled;
  if (name == "restored") return PaymentOutcome::kRestored;
  return std::nullopt;
}

void Store::LoadCatalog(const Settings& settings) {
  canMakePayments_ = settings.GetBool(kCanMakePaymentsSetting, true);
  std::string fallback = settings.Get(kOutcomeSetting);
  if (!fallback.empty()) {
    if (std::optional<PaymentOutcome> outcome = ParseOutcome(fallback)) {
      defaultOutcome_ = *outcome;
    } else {
      Log::Warningf(kTag, "unknown payment outcome \"%s\" in %s; ignored", fallback.c_str(), kOutcomeSetting);
    }
  }
  for (const std::string& id : SplitList(settings.Get(kProductsSetting))) {
    std::string prefix = std::string("services.store.product.") + id + ".";
    if (!Settings::IsValidKey(prefix + "price")) {
      Log::Warningf(kTag, "product id \"%s\" cannot be configured; skipped", id.c_str());
      continue;
    }
    Product product;
    product.identifier = id;
    product.localizedTitle = settings.Get(prefix + "title", id);
    product.localizedDescription = settings.Get(prefix + "description");
    std::string price = settings.Get(prefix + "price", "0");
    char* end = nullptr;
    product.price = std::strtod(price.c_str(), &end);
    if (end == price.c_str() || *end != '\0') {
      Log::Warningf(kTag, "price \"%s\" of %s is not a number; product skipped", price.c_str(), id.c_str());
      continue;
    }
    product.priceLocale = settings.Get(prefix + "locale", "en_US");
    product.consumable = settings.GetBool(prefix + "consumable", true);
    std::string outcome = settings.Get(prefix + "outcome");
    if (!outcome.empty()) {
      if (std::optional<PaymentOutcome> parsed = ParseOutcome(outcome)) {
        outcomes_[id] = *parsed;
      } else {
        Log::Warningf(kTag, "unknown payment outcome \"%s\" for %s; ignored", outcome.c_str(), id.c_str());
      }
    }
    AddProduct(std::move(product));
  }
}

void Store::AddProduct(Product product) {
  std::string id = product.identifier;
  catalog_[id] = std::move(product);
}

bool Store::RemoveProduct(const std::string& identifier) {
  return catalog_.erase(identifier) != 0;
}

std::optional<Product> Store::FindProduct(const std::string& identifier) const {
  auto it = catalog_.find(identifier);
  if (it == catalog_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<ProductsRequest> Store::MakeProductsRequest(std::set<std::string> identifiers) {
  return std::make_shared<ProductsRequest>(ProductsRequest::Token{}, shared_from_this(),
                                           std::move(identifiers));
}

void Store::AddTransactionObserver(TransactionObserver* observer) {
  if (observer == nullptr || HasTransactionObserver(observer)) return;
  observers_.push_back(observer);
  if (!unfinished_.empty()) Deliver(unfinished_, observer);
}

void Store::RemoveTransactionObserver(TransactionObserver* observer) {
  std::erase(observers_, observer);
}

bool Store::HasTransactionObserver(const TransactionObserver* observer) const {
  for (const TransactionObserver* o : observers_) {
    if (o == observer) return true;
  }
  return false;
}

std::string Store::NewTransactionId() {
  return std::to_string(1000000000 + nextTransaction_++);
}

Transaction Store::Complete(const std::string& productId, int quantity) {
  Transaction t;
  t.productIdentifier = productId;
  t.quantity = quantity;
  t.date = WallNow();
  t.transactionIdentifier = NewTransactionId();
  std::optional<Product> product = FindProduct(productId);
  if (!canMakePayments_) {
    t.state = TransactionState::kFailed;
    t.error = StoreError(kPaymentNotAllowed, "payments are not allowed on this device");
    return t;
  }
  if (!product) {
    t.state = TransactionState::kFailed;
    t.error = StoreError(kPaymentInvalid, "no product " + productId);
    return t;
  }
  PaymentOutcome outcome = defaultOutcome_;
  if (!nextOutcomes_.empty()) {
    outcome = nextOutcomes_.front();
    nextOutcomes_.pop_front();
  } else if (auto it = outcomes_.find(productId); it != outcomes_.end()) {
    outcome = it->second;
  }
  switch (outcome) {
    case PaymentOutcome::kPurchased:
      t.state = TransactionState::kPurchased;
      if (!product->consumable) purchases_.push_back({productId, t.transactionIdentifier, t.date});
      break;
    case PaymentOutcome::kRestored:
      t.state = TransactionState::kRestored;
      t.originalTransactionIdentifier = NewTransactionId();
      t.originalDate = t.date;
      break;
    case PaymentOutcome::kFailed:
      t.state = TransactionState::kFailed;
      t.error = StoreError(kUnknown, "the payment failed");
      break;
    case PaymentOutcome::kCancelled:
      t.state = TransactionState::kFailed;
      t.error = StoreError(kPaymentCancelled, "the payment was cancelled");
      break;
  }
  return t;
}

void Store::AddPayment(const std::string& productId, int quantity) {
  Transaction purchasing;
  purchasing.productIdentifier = productId;
  purchasing.quantity = quantity;
  purchasing.date = WallNow();
  Deliver({purchasing});
  const size_t purchasesBefore = purchases_.size();
  Transaction done = Complete(productId, quantity);
  unfinished_.push_back(done);
  if (!Save() && done.state != TransactionState::kFailed) {
    // Nothing of the store would remember this payment: a later start could deliver again what
    // it delivered before and no longer knows of, or lose this one. It is not taken.
    Log::Errorf(kTag, "the payment for %s is not taken: the store cannot keep its records now",
                productId.c_str());
    purchases_.resize(purchasesBefore);
    done.state = TransactionState::kFailed;
    done.originalTransactionIdentifier.clear();
    done.originalDate = 0.0;
    done.error = StoreError(kStateNotKept, "the store cannot keep its records now; nothing was charged");
    unfinished_.back() = done;
  }
  Deliver({std::move(done)});
}

bool Store::FinishTransaction(const Transaction& transaction) {
  if (transaction.transactionIdentifier.empty()) {
    Log::Warningf(kTag, "a transaction still being purchased cannot be finished");
    return false;
  }
  for (auto it = unfinished_.begin(); it != unfinished_.end(); ++it) {
    if (it->transactionIdentifier != transaction.transactionIdentifier) continue;
    Transaction removed = *it;
    unfinished_.erase(it);
    // Finished in this run either way: the transaction is not delivered again before the next
    // start. Whether the next start knows of the finish is the file's to say: while it could not be
    // written, it still holds the transaction, delivers it again, and the game (which keeps every
    // purchase it credited) finishes it without paying twice. The next write that succeeds records
    // the finish.
    const bool kept = Save();
    std::weak_ptr<Store> weak = weak_from_this();
    RunLoop::Main().Post([weak, removed]() {
      std::shared_ptr<Store> self = weak.lock();
      if (!self) return;
      std::vector<TransactionObserver*> snapshot = self->observers_;
      for (TransactionObserver* o : snapshot) {
        if (self->HasTransactionObserver(o)) o->RemovedTransactions(*self, {removed});
      }
    });
    return kept;
  }
  Log::Warningf(kTag, "transaction %s is not in the queue", transaction.transactionIdentifier.c_str());
  return false;
}

void Store::RestoreCompletedTransactions() {
  ErrorPtr error = std::move(nextRestoreError_);
  nextRestoreError_ = nullptr;
  std::vector<Transaction> restored;
  if (!error) {
    for (const Purchase& p : purchases_) {
      Transaction t;
      t.productIdentifier = p.productId;
      t.state = TransactionState::kRestored;
      t.transactionIdentifier = NewTransactionId();
      t.originalTransactionIdentifier = p.transactionId;
      t.originalDate = p.date;
      t.date = WallNow();
      restored.push_back(t);
      unfinished_.push_back(t);
    }
    if (!restored.empty()) Save();
    Deliver(restored);
  }
  std::weak_ptr<Store> weak = weak_from_this();
  RunLoop::Main().Post([weak, error]() {
    std::shared_ptr<Store> self = weak.lock();
    if (!self) return;
    std::vector<TransactionObserver*> snapshot = self->observers_;
    for (TransactionObserver* o : snapshot) {
      if (!self->HasTransactionObserver(o)) continue;
      if (error) {
        o->RestoreCompletedTransactionsFailed(*self, error);
      } else {
        o->RestoreCompletedTransactionsFinished(*self);
      }
    }
  });
}

std::vector<std::string> Store::PurchasedProducts() const {
  std::vector<std::string> out;
  for (const Purchase& p : purchases_) out.push_back(p.productId);
  return out;
}

void Store::DeliverForTesting(std::vector<Transaction> transactions) {
  Deliver(std::move(transactions));
}

void Store::Deliver(std::vector<Transaction> transactions, TransactionObserver* only) {
  if (transactions.empty()) return;
  std::weak_ptr<Store> weak = weak_from_this();
  RunLoop::Main().Post([weak, transactions = std::move(transactions), only]() {
    std::shared_ptr<Store> self = weak.lock();
    if (!self) return;
    // Observers removed meanwhile (even by an earlier observer of this delivery) are skipped.
    std::vector<TransactionObserver*> snapshot = self->observers_;
    for (TransactionObserver* o : snapshot) {
      if (only != nullptr && o != only) continue;
      if (self->HasTransactionObserver(o)) o->UpdatedTransactions(*self, transactions);
    }
  });
}

void Store::Load() {
  const std::string path = folder_ + "/" + kStateFileName;
  ValueDictionary record;
  stateOutcome_ = PropertyList::ReadStoreDictionary(path, record, kTag);
  switch (stateOutcome_) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kCannotReadNow:
      // Intact, perhaps, but not readable now: never written over this run, so that the
      // purchases in it are there again once it can be read.
    case ReadOutcome::kMissing:  // first run: a fresh store
    case ReadOutcome::kDamaged:  // moved aside: the store starts empty
      return;
  }
  const Value root(std::move(record));
  // Identifiers count up from here; a value outside any reachable range is not trusted (it
  // would overflow) and numbering starts again from 1.
  int64_t next = root["nextTransaction"].intValue();
  nextTransaction_ = (next >= 1 && next <= kMaxTransactionNumber) ? next : 1;
  for (const Value& p : root["purchases"].asArray()) {
    if (p["product"].isString() && !p["product"].asString().empty()) {
      purchases_.push_back({p["product"].asString(), p["id"].stringValue(), p["date"].doubleValue()});
    }
  }
  for (const Value& v : root["unfinished"].asArray()) {
    Transaction t;
    if (TransactionFromValue(v, t)) {
      unfinished_.push_back(std::move(t));
    } else {
      Log::Warningf(kTag, "a damaged unfinished transaction in %s is skipped", path.c_str());
    }
  }
  // The counter is ahead of every identifier the store gave; one at or below an identifier the file
  // holds (a hand-made or damaged file) would give it again, and finishing the new transaction
  // would remove the old one. It moves past them.
  int64_t highest = 0;
  auto note = [&highest](const std::string& id) {
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) return;
    const int64_t number = std::stoll(id) - 1000000000;
    if (number > highest) highest = number;
  };
  for (const Purchase& p : purchases_) note(p.transactionId);
  for (const Transaction& t : unfinished_) {
    note(t.transactionIdentifier);
    note(t.originalTransactionIdentifier);
  }
  if (highest >= nextTransaction_ && highest < kMaxTransactionNumber) {
    Log::Warningf(
        kTag, "the next transaction number of %s (%lld) is not past those it holds: it goes on from %lld",
        path.c_str(), static_cast<long long>(nextTransaction_), static_cast<long long>(highest + 1));
    nextTransaction_ = highest + 1;
  }
}

bool Store::Save() const {
  if (stateOutcome_ == ReadOutcome::kCannotReadNow) {
    Log::Errorf(kTag, "the store's state is not saved: its file could not be read at start");
    return false;
  }
  ValueArray purchases;
  for (const Purchase& p : purchases_) {
    purchases.emplace_back(ValueDictionary{
        {"product", Value(p.productId)}, {"id", Value(p.transactionId)}, {"date", Value(p.date)}});
  }
  ValueArray unfinished;
  for (const Transaction& t : unfinished_) unfinished.push_back(TransactionToValue(t));
  Value root(ValueDictionary{{"nextTransaction", Value(nextTransaction_)},
                             {"purchases", Value(std::move(purchases))},
                             {"unfinished", Value(std::move(unfinished))}});
  ErrorPtr err = MakeFolders(folder_);
  if (!err) err = PropertyList::WriteToFile(folder_ + "/" + kStateFileName, root, PropertyListFormat::Binary);
  if (err) Log::Errorf(kTag, "cannot save the store's state: %s", err->description().c_str());
  return !err;
}

}  // namespace host::services
