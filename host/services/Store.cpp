// Store: catalogue, scripted payment queue and the state file of purchases and unfinished
// transactions.
#include "host/services/Store.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host/core/AtomicFile.h"
#include "host/core/FileIdentity.h"
#include "host/core/KeyedHash.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/Value.h"
#include "host/crypto/Hex.h"
#include "host/crypto/Uuid.h"

namespace host::services {
namespace {

constexpr const char* kTag = "store";
constexpr int64_t kMaxTransactionNumber = int64_t{1} << 50;
// A transaction's serial number is this plus the store's counter.
constexpr int64_t kSerialBase = 1000000000;
// The most decimal digits of a serial number read back (more would not fit an int64).
constexpr size_t kMaxSerialDigits = 18;
// The latest moment kDateSetting takes (seconds since 1970; the year 5138).
constexpr double kMaxFixedDate = 1e11;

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

// The counter value of an identifier's serial number: the decimal digits it starts with (the whole
// identifier in earlier versions, those before its "-" now) less kSerialBase. Nothing for one that
// does not start so.
std::optional<int64_t> SerialNumberOf(const std::string& id) {
  const size_t digits = std::min(id.find_first_not_of("0123456789"), id.size());
  if (digits == 0 || digits > kMaxSerialDigits || (digits < id.size() && id[digits] != '-'))
    return std::nullopt;
  return std::stoll(id.substr(0, digits)) - kSerialBase;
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

Store::Store(Token, std::string folder)
    : folder_(std::move(folder)), stateFile_(folder_ + "/" + kStateFileName) {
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
  const std::string date = settings.Get(kDateSetting);
  if (!date.empty()) {
    char* end = nullptr;
    const double seconds = std::strtod(date.c_str(), &end);
    if (end != date.c_str() && *end == '\0' && seconds >= 0.0 && seconds <= kMaxFixedDate) {
      fixedDate_ = seconds;
    } else {
      Log::Warningf(kTag,
                    "%s is not a moment from 0 to %.0f seconds since 1970; the wall clock dates payments",
                    kDateSetting, kMaxFixedDate);
    }
  }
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

// A new transaction's identifier: the store's serial number (kSerialBase + its counter, as every
// identifier of earlier versions was), "-", then the 16 bytes of a random version-4 UUID (from the
// system's secure source) as 32 lower-case hex digits. The serial number orders one store's
// transactions for a reader; the random part makes the identifier unique for the player's account:
// the stores of two devices count from the same number, and their purchases at one moment would
// otherwise share identifier, date and so the game's purchase key. It differs from every identifier
// earlier versions gave (those hold no "-"), and it is never one the store holds, whatever its file
// held: one that is (a hand-made file, or a random source gone wrong) takes a suffix that is not.
std::string Store::NewTransactionId() {
  const crypto::Uuid random = crypto::Uuid::Random();
  const std::string base = std::to_string(kSerialBase + nextTransaction_) + "-" +
                           crypto::HexEncode(random.octets().data(), random.octets().size());
  if (nextTransaction_ < kMaxTransactionNumber) ++nextTransaction_;
  std::string id = base;
  for (int suffix = 1; HoldsIdentifier(id); ++suffix) id = base + "." + std::to_string(suffix);
  return id;
}

bool Store::HoldsIdentifier(const std::string& id) const {
  for (const Purchase& p : purchases_) {
    if (p.transactionId == id) return true;
  }
  for (const Transaction& t : unfinished_) {
    if (t.transactionIdentifier == id || t.originalTransactionIdentifier == id) return true;
  }
  return false;
}

double Store::Now() const {
  return fixedDate_ ? *fixedDate_ : RunLoop::Main().clock().WallSeconds();
}

bool Store::SameTransaction(const Transaction& a, const Transaction& b) {
  // Dates bit for bit: a date a hand-made file holds as NaN still names its own transaction.
  return a.transactionIdentifier == b.transactionIdentifier && a.productIdentifier == b.productIdentifier &&
         a.quantity == b.quantity && a.state == b.state &&
         std::bit_cast<uint64_t>(a.date) == std::bit_cast<uint64_t>(b.date) &&
         a.originalTransactionIdentifier == b.originalTransactionIdentifier &&
         std::bit_cast<uint64_t>(a.originalDate) == std::bit_cast<uint64_t>(b.originalDate);
}

bool Store::HoldsUnfinished(const Transaction& transaction) const {
  return std::any_of(unfinished_.begin(), unfinished_.end(),
                     [&](const Transaction& t) { return SameTransaction(t, transaction); });
}

Transaction Store::Complete(const std::string& productId, int quantity) {
  Transaction t;
  t.productIdentifier = productId;
  t.quantity = quantity;
  t.date = Now();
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
  purchasing.date = Now();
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
    if (!SameTransaction(*it, transaction)) continue;
    Transaction removed = *it;
    unfinished_.erase(it);
    // Recorded as finished, so that a copy of the state file that still names it as unfinished
    // (another program's) does not bring it back: dated now, and after every finish the list holds
    // (a clock set back, or another device's finishes joined), so that it is the latest.
    double at = Now();
    for (const Finish& f : finished_)
      at = std::max(at, std::nextafter(f.at, std::numeric_limits<double>::infinity()));
    finished_.push_back({removed, at});
    KeepLatestFinishes(finished_);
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
      t.date = Now();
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

// What a state file holds, read field by field; entries that do not read are skipped (`skipped`
// counts them).
struct Store::StateFields {
  int64_t next = 1;
  std::vector<Purchase> purchases;
  std::vector<Transaction> unfinished;
  // The transactions finished, the latest last: another program's copy of the file that still names
  // one as unfinished is not taken for a transaction to deliver again.
  std::vector<Finish> finished;
  size_t skipped = 0;
};

namespace {

// The bytes that tell a transaction apart from every other (the fields SameTransaction compares,
// dates bit for bit), and a purchase likewise: the keys of the join's tables.
void AddText(std::string& key, const std::string& text) {
  key += std::to_string(text.size());
  key += ':';
  key += text;
}
void AddBits(std::string& key, double d) {
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  for (int i = 0; i < 8; ++i) key += static_cast<char>(bits >> (8 * i));
}
std::string IdentityOf(const Transaction& t) {
  std::string key;
  AddText(key, t.transactionIdentifier);
  AddText(key, t.productIdentifier);
  key += std::to_string(t.quantity) + ':' + std::to_string(static_cast<int>(t.state)) + ':';
  AddBits(key, t.date);
  AddText(key, t.originalTransactionIdentifier);
  AddBits(key, t.originalDate);
  return key;
}
template <typename P>
std::string PurchaseIdentityOf(const P& p) {
  std::string key;
  AddText(key, p.productId);
  AddText(key, p.transactionId);
  AddBits(key, p.date);
  return key;
}

}  // namespace

// Orders finishes by their moment, and finishes of one moment (two devices' at once) by what they
// finished, so that the latest are the same whichever list they came from.
bool Store::FinishedBefore(const Finish& a, const Finish& b) {
  if (a.at != b.at) return a.at < b.at;
  const Transaction& x = a.transaction;
  const Transaction& y = b.transaction;
  return std::make_tuple(std::cref(x.transactionIdentifier), std::cref(x.productIdentifier), x.quantity,
                         static_cast<int>(x.state), std::bit_cast<uint64_t>(x.date),
                         std::cref(x.originalTransactionIdentifier),
                         std::bit_cast<uint64_t>(x.originalDate)) <
         std::make_tuple(std::cref(y.transactionIdentifier), std::cref(y.productIdentifier), y.quantity,
                         static_cast<int>(y.state), std::bit_cast<uint64_t>(y.date),
                         std::cref(y.originalTransactionIdentifier), std::bit_cast<uint64_t>(y.originalDate));
}

void Store::KeepLatestFinishes(std::vector<Finish>& finishes) {
  std::stable_sort(finishes.begin(), finishes.end(), FinishedBefore);
  if (finishes.size() > kMaxFinishedKept)
    finishes.erase(finishes.begin(), finishes.end() - static_cast<ptrdiff_t>(kMaxFinishedKept));
}

Store::StateFields Store::FieldsOf(const Value& root) {
  StateFields out;
  out.next = root["nextTransaction"].intValue();
  for (const Value& p : root["purchases"].asArray()) {
    if (p["product"].isString() && !p["product"].asString().empty()) {
      out.purchases.push_back({p["product"].asString(), p["id"].stringValue(), p["date"].doubleValue()});
    }
  }
  for (const Value& v : root["unfinished"].asArray()) {
    Transaction t;
    if (TransactionFromValue(v, t)) {
      out.unfinished.push_back(std::move(t));
    } else {
      ++out.skipped;
    }
  }
  // A finish without its moment (an earlier version kept none, in the order of the finishes) is taken
  // as finished at its transaction's date or just after the finish before it, whichever is later.
  double before = -std::numeric_limits<double>::infinity();
  for (const Value& v : root["finished"].asArray()) {
    Transaction t;
    if (!TransactionFromValue(v, t)) continue;
    double at =
        v["finishedAt"].isNumber() ? v["finishedAt"].doubleValue() : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(at)) {
      at = std::nextafter(before, std::numeric_limits<double>::infinity());
      if (std::isfinite(t.date)) at = std::max(at, t.date);
      if (!std::isfinite(at)) at = 0.0;
    }
    before = at;
    out.finished.push_back({std::move(t), at});
  }
  std::stable_sort(out.finished.begin(), out.finished.end(), FinishedBefore);
  return out;
}

ValueDictionary Store::RecordOf(const StateFields& fields) {
  ValueArray purchases;
  for (const Purchase& p : fields.purchases) {
    purchases.emplace_back(ValueDictionary{
        {"product", Value(p.productId)}, {"id", Value(p.transactionId)}, {"date", Value(p.date)}});
  }
  ValueArray unfinished;
  for (const Transaction& t : fields.unfinished) unfinished.push_back(TransactionToValue(t));
  ValueArray finished;
  for (const Finish& f : fields.finished) {
    ValueDictionary entry = TransactionToValue(f.transaction).asDictionary();
    entry.set("finishedAt", Value(f.at));
    finished.emplace_back(std::move(entry));
  }
  return ValueDictionary{{"nextTransaction", Value(fields.next)},
                         {"purchases", Value(std::move(purchases))},
                         {"unfinished", Value(std::move(unfinished))},
                         {"finished", Value(std::move(finished))}};
}

// Two copies of the state that changed apart (this store's and another program's, or a backup put
// back) joined, the same whichever is which: every purchase of either, once; every transaction either
// holds unfinished that neither names as finished, so that a purchase waiting for the game's save is
// never taken for delivered because a copy without it came back; the finishes of both (the latest
// kMaxFinishedKept by their moments; one both hold at its later moment); the further counter. One pass
// over each side through keyed tables (the identifiers come from files).
Store::StateFields Store::JoinStates(const StateFields& ours, const StateFields& theirs) {
  StateFields out;
  out.next = std::max(ours.next, theirs.next);
  out.purchases = ours.purchases;
  {
    std::unordered_set<std::string, KeyedHash> held;
    for (const Purchase& p : ours.purchases) held.insert(PurchaseIdentityOf(p));
    for (const Purchase& p : theirs.purchases) {
      if (held.insert(PurchaseIdentityOf(p)).second) out.purchases.push_back(p);
    }
  }
  // Every finish of either, once.
  std::unordered_map<std::string, size_t, KeyedHash> finished;
  for (const StateFields* side : {&ours, &theirs}) {
    for (const Finish& f : side->finished) {
      const auto [it, added] = finished.emplace(IdentityOf(f.transaction), out.finished.size());
      if (added) {
        out.finished.push_back(f);
      } else {
        out.finished[it->second].at = std::max(out.finished[it->second].at, f.at);
      }
    }
  }
  std::unordered_set<std::string, KeyedHash> unfinished;
  for (const StateFields* side : {&ours, &theirs}) {
    for (const Transaction& t : side->unfinished) {
      std::string identity = IdentityOf(t);
      if (finished.count(identity) != 0) continue;
      // This store's own entries all stay (a hand-made file may name one twice); the other's once.
      if (!unfinished.insert(std::move(identity)).second && side == &theirs) continue;
      out.unfinished.push_back(t);
    }
  }
  KeepLatestFinishes(out.finished);
  return out;
}

Store::StateFields Store::Fields() const {
  StateFields fields;
  fields.next = nextTransaction_;
  fields.purchases = purchases_;
  fields.unfinished = unfinished_;
  fields.finished = finished_;
  return fields;
}

void Store::Take(StateFields fields) {
  nextTransaction_ = fields.next;
  purchases_ = std::move(fields.purchases);
  unfinished_ = std::move(fields.unfinished);
  finished_ = std::move(fields.finished);
}

void Store::Load() {
  const std::string& path = stateFile_.path();
  ValueDictionary record;
  stateOutcome_ = PropertyList::ReadPlayerDictionary(stateFile_, record, kTag);
  switch (stateOutcome_) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kCannotReadNow:
      // Intact, perhaps, but not readable now: never written over, so that the purchases in it are
      // there again once it can be read (the next save reads it again and joins it).
    case ReadOutcome::kMissing:  // first run: a fresh store
    case ReadOutcome::kDamaged:  // moved aside: the store starts empty
      return;
  }
  StateFields fields = FieldsOf(Value(std::move(record)));
  // Identifiers count up from here; a value outside any reachable range is not trusted (it
  // would overflow) and numbering starts again from 1.
  if (fields.next < 1 || fields.next > kMaxTransactionNumber) fields.next = 1;
  const size_t skipped = fields.skipped;
  Take(std::move(fields));
  // Copies of the state that an earlier run took out of the file's place and left to be met (it was
  // killed while it held another program's state): joined now, so that a transaction they hold
  // unfinished is delivered this run.
  if (stateFile_.HasCopiesToMeet()) Save();
  if (skipped > 0) {
    Log::Warningf(kTag, "%zu damaged unfinished transactions in %s are skipped", skipped, path.c_str());
  }
  // A hand-made file may name one transaction (or one purchase) twice: each entry is kept and
  // delivered, and a finish removes exactly the one it names, so none goes with another's finish.
  size_t shared = 0;
  {
    std::unordered_map<std::string, int, KeyedHash> seen;
    for (const Transaction& t : unfinished_) shared += seen[t.transactionIdentifier]++ > 0;
    seen.clear();
    for (const Purchase& p : purchases_) shared += !p.transactionId.empty() && seen[p.transactionId]++ > 0;
  }
  if (shared > 0) {
    Log::Warningf(kTag,
                  "%s names %zu transactions by an identifier it gives another: each is kept, and "
                  "finished on its own",
                  path.c_str(), shared);
  }
  // The serial numbers go on past every one the file holds (a hand-made or damaged file may hold a
  // counter at or below them), so that they keep the order the store gave them in. Identifiers stay
  // unique without it: their random part differs, and a new one is never one the store holds.
  int64_t highest = 0;
  for (const Purchase& p : purchases_)
    highest = std::max(highest, SerialNumberOf(p.transactionId).value_or(0));
  for (const Transaction& t : unfinished_) {
    highest = std::max(highest, SerialNumberOf(t.transactionIdentifier).value_or(0));
    highest = std::max(highest, SerialNumberOf(t.originalTransactionIdentifier).value_or(0));
  }
  if (highest >= nextTransaction_ && highest < kMaxTransactionNumber) {
    Log::Warningf(
        kTag, "the next transaction number of %s (%lld) is not past those it holds: it goes on from %lld",
        path.c_str(), static_cast<long long>(nextTransaction_), static_cast<long long>(highest + 1));
    nextTransaction_ = highest + 1;
  } else if (highest >= nextTransaction_) {
    Log::Warningf(
        kTag,
        "the next transaction number of %s (%lld) is not past those it holds, and one of them is "
        "past the counter's range: it stays; new identifiers differ from those by their random part",
        path.c_str(), static_cast<long long>(nextTransaction_));
  }
}

bool Store::Save() {
  if (ErrorPtr err = MakeFolders(folder_)) {
    Log::Errorf(kTag, "cannot save the store's state: %s", err->description().c_str());
    return false;
  }
  // No write replaces a state this store did not read or write: another program's (or a backup put
  // back, or a file that could not be read until now) is joined with first, and the store goes on
  // with the join. One that cannot be read now is not written over.
  ValueDictionary stands;
  const PlayerFileWrite written = PropertyList::WritePlayerDictionary(
      stateFile_, RecordOf(Fields()), kTag,
      [](const ValueDictionary*, const ValueDictionary& ours, const ValueDictionary& theirs, std::string&) {
        StateFields other = FieldsOf(Value(theirs));
        if (other.next < 1 || other.next > kMaxTransactionNumber) other.next = 1;
        return std::optional<ValueDictionary>(RecordOf(JoinStates(FieldsOf(Value(ours)), other)));
      },
      &stands, 0600);
  if (written.outcome == PlayerFileWrite::Outcome::kHeld) {
    Log::Errorf(kTag, "the store's state is not saved: its file cannot be read now");
    return false;
  }
  if (!written.written()) {
    Log::Errorf(kTag, "cannot save the store's state: %s",
                written.error ? written.error->description().c_str() : "not written");
    return false;
  }
  if (written.merged) {
    Take(FieldsOf(Value(std::move(stands))));
    Log::Warningf(
        kTag,
        "%s is not the state this store last read or wrote (another program wrote it, or it was put "
        "back): joined with it before it is written",
        stateFile_.path().c_str());
  }
  return true;
}

}  // namespace host::services
