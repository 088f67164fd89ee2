// The application object's purchases: the battery offers of the configuration and the ad
// removal are registered with the engine's payment manager at start-up; a menu starts a
// purchase, the store's status callback follows it, and a dimming overlay with a waiting or
// failure notice and a cancel button runs while it is busy. The main menu and the shop route
// their frames, touches and paint through here. Each purchase's outcome is told once, where the
// player is when it arrives (a screen that shows the overlay) or else over the next menu, kept in
// Documents until then (purchasenotices) whatever the run does; one that stays with the store (for
// good, until the count has room for it, or until an offer prices it) is told at the first start it
// arrives at, and noted as told there so that later starts say no more of it. Stands on the payment
// manager (and its store), the configuration (WebLoadSettings), the ad manager, the game object, the
// save store and the purchase notices.
#include "game/shell/Billing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/PurchaseNotices.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/shell/BaseState.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"
#include "host/services/Store.h"
#include "modules/VelmoraManager.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"

namespace {

constexpr const char* kTag = "billing";
constexpr float kNoticeSeconds = 4.0f;
constexpr int kOverlayColour = static_cast<int>(0xD0000000u);
constexpr int kWaitingText = 295;
constexpr int kFailedText = 296;
constexpr int kNotSavedText = 297;
constexpr int kCreditedText = 299;
constexpr int kNothingChargedText = 300;
constexpr int kPaymentsOffText = 301;
constexpr int kNoRoomText = 302;
constexpr int kNoRoomToBuyText = 303;
constexpr int kAdsRemovedText = 304;
// "This pack would take your batteries past the most the game can hold, so it cannot be bought.
// Nothing was charged."
constexpr int kCountFullToBuyText = 310;
// "This purchase would take your batteries past the most the game holds. The store keeps it until
// it fits." (A start at which the count has room for it adds it.)
constexpr int kCountFullText = 314;
// "This purchase is not sold by the game now. The store keeps it, and its batteries arrive at a start
// that sells it." (A start whose offers price it credits it, and tells it with its batteries.)
constexpr int kUnpricedText = 315;

using VUZ::Managers::InAppPaymentManager;
using VUZ::Managers::InputActions;

void AllowAds(bool on) {
  if (VelmoraManager* ads = VelmoraManager::GetInstance()) ads->SetCanSendRequest(on);
}

InAppPaymentManager* Payments(ExampleApp* app) {
  return app != nullptr ? app->GetInAppPaymentManager() : nullptr;
}

// The transaction the store is reporting now (null when the report names none).
const host::services::Transaction* Reported() {
  InAppPaymentManager* payments = Payments(shell::App());
  return payments != nullptr ? payments->ReportedTransaction() : nullptr;
}

// Whether the store still holds a completed, unfinished purchase of productId: the one being
// reported now (that transaction itself, when the report names it). A report the store no longer
// holds (delivered twice) pays for nothing. Without a store behind the manager the report is taken
// as it comes.
bool StoreHoldsPurchase(const char* productId) {
  InAppPaymentManager* payments = Payments(shell::App());
  if (payments == nullptr) return true;
  const host::services::Transaction* reported = payments->ReportedTransaction();
  for (const host::services::Transaction& t : payments->store().UnfinishedTransactions()) {
    const bool bought = t.state == host::services::TransactionState::kPurchased ||
                        t.state == host::services::TransactionState::kRestored;
    if (!bought) continue;
    if (reported != nullptr ? host::services::Store::SameTransaction(t, *reported)
                            : t.productIdentifier == productId)
      return true;
  }
  return false;
}

// Retires the fingers that are down when what the purchase overlay shows has changed by the end
// of the scope: what a finger held over the screen, the waiting notice or the failure notice
// never acts on what comes next.
class OverlayWatch {
 public:
  explicit OverlayWatch(ExampleApp* app)
      : app_(app), before_(app != nullptr ? app->BillingOverlayKind() : 0) {}
  ~OverlayWatch() {
    if (app_ != nullptr && app_->BillingOverlayKind() != before_) app_->RetireTouches();
  }
  OverlayWatch(const OverlayWatch&) = delete;
  OverlayWatch& operator=(const OverlayWatch&) = delete;

 private:
  ExampleApp* app_;
  int before_;
};

// The batteries an offer of the downloaded configuration gives: its amount and bonus, added
// without overflow (none below 0). Whether they fit the count is the purchase's to ask.
int64_t OfferBatteries(const WebLoadSettings::Transaction& offer) {
  const int64_t sum = static_cast<int64_t>(offer.amount) + offer.bonus;
  return sum < 0 ? 0 : sum;
}

std::string Hex(const ExampleGame::PurchaseKey& key) {
  return host::crypto::HexEncode(key.data(), key.size());
}

bool FromHex(const std::string& hex, ExampleGame::PurchaseKey& key) {
  const auto bytes = host::crypto::HexDecode(hex);
  if (!bytes || bytes->size() != key.size()) return false;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return true;
}

std::vector<ExampleGame::PurchaseKey> KeysOf(const std::vector<std::string>& hex) {
  std::vector<ExampleGame::PurchaseKey> keys;
  for (const std::string& h : hex) {
    ExampleGame::PurchaseKey key{};
    if (FromHex(h, key)) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> KeyList(const std::string& hex) {
  return hex.empty() ? std::vector<std::string>{} : std::vector<std::string>{hex};
}

// Whether notices of `text` are kept until told (savefile::kPurchaseNoticeTexts): a purchase saved, or
// one that stays with the store. The others tell of this run's try alone.
bool KeptText(int text) {
  return std::find(std::begin(savefile::kPurchaseNoticeTexts), std::end(savefile::kPurchaseNoticeTexts),
                   text) != std::end(savefile::kPurchaseNoticeTexts);
}

// Whether `text` tells of a purchase that stays with the store.
bool HeldText(int text) {
  return text == kNoRoomText || text == kCountFullText || text == kUnpricedText;
}

// A log line of the words shown: each line break as "\n".
std::string OneLine(const std::string& words) {
  std::string out;
  for (char c : words) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}  // namespace

namespace shell {

ExampleGame::PurchaseKey PurchaseKeyOf(const host::services::Transaction& t) {
  const bool restore =
      t.state == host::services::TransactionState::kRestored && !t.originalTransactionIdentifier.empty();
  const std::string& id = restore ? t.originalTransactionIdentifier : t.transactionIdentifier;
  const double ms = (restore ? t.originalDate : t.date) * 1000.0;
  // Whole milliseconds, toward zero. A date no 64-bit count holds (only a hand-made store file has
  // one: NaN, or past 292 million years) takes the value x86-64 gave such a conversion, so that its
  // key stays what earlier versions made of it.
  const long long wholeMs =
      ms >= -0x1p63 && ms < 0x1p63 ? static_cast<long long>(ms) : std::numeric_limits<long long>::min();
  const std::string text = id + "\n" + t.productIdentifier + "\n" + std::to_string(wholeMs);
  const host::Bytes digest = host::crypto::Digest::Compute(host::crypto::DigestAlgorithm::Sha1, text);
  static_assert(std::tuple_size_v<ExampleGame::PurchaseKey> == 20, "a SHA-1 digest names a purchase");
  ExampleGame::PurchaseKey key{};
  std::copy_n(digest.begin(), std::min(digest.size(), key.size()), key.begin());
  return key;
}

}  // namespace shell

int ExampleApp::BillingOverlayKind() const {
  if (billingState == 2) return 1;
  if (BillingNoticeShows()) return 2;
  return 0;
}

bool ExampleApp::BillingNoticeShows() const {
  // Idle or failed: the failure notice (or the one that the purchase comes again); bought: the
  // notice of the batteries that arrived, or of the ads removed.
  if (!billingNotice) return false;
  return billingState == 0 || billingState == -1 ||
         (billingState == 1 && (billingCredited > 0 || billingAdsRemoved));
}

std::string ExampleApp::BundleIdentifier() {
  host::Value info;
  const std::string path = host::Paths::Current().bundleFile(VUZ::Common::HardwareDevice::kInfoFileName);
  if (host::PropertyList::ReadFromFile(path, info) == nullptr && info.isDictionary()) {
    const host::Value* id = info.asDictionary().find("CFBundleIdentifier");
    if (id != nullptr && id->isString() && !id->asString().empty()) return id->asString();
  }
  return "org.skyvexer.game";
}

std::string ExampleApp::NoAdsProductId() {
  return BundleIdentifier() + ".noads";
}

std::string ExampleApp::DefaultOfferProductId() {
  return BundleIdentifier() + ".50batteries";
}

bool ExampleApp::RegisterProducts() {
  InAppPaymentManager* payments = Payments(this);
  if (payments == nullptr || settings == nullptr || settings->transactions.Length() == 0) return false;
  const std::string noAds = NoAdsProductId();
  std::vector<const char*> ids;
  for (int i = 0; i < settings->transactions.Length(); ++i) {
    const WebLoadSettings::Transaction* offer = settings->transactions[i];
    ids.push_back(offer != nullptr && offer->productId != nullptr ? offer->productId : "");
  }
  ids.push_back(noAds.c_str());
  return payments->InitBuyProduct(nullptr, ids.data(), static_cast<int>(ids.size()), &StatusTransaction);
}

void ExampleApp::StartBillingTransaction(int amount) {
  OverlayWatch watch(this);
  billingNotSaved = false;
  billingFailureText = 0;
  billingCredited = 0;
  billingAdsRemoved = false;
  billingNotice = true;
  billingTimer = kNoticeSeconds;
  billingNoticeTold = false;
  billingNoticeKey.clear();
  if (billingState == 0 || billingState == 1) {
    billingState = 2;
    RequestBuyBatteries(amount);
  }
  placeBillingNotice();
}

void ExampleApp::PurchaseCannotStart(const std::string& what, const char* why, int textId) {
  host::Log::Warningf(kTag, "the purchase of %s cannot start: %s", what.c_str(), why);
  billingState = 0;
  billingNotice = true;
  billingNotSaved = false;
  billingFailureText = textId;
  billingTimer = kNoticeSeconds;
  billingNoticeTold = false;
  billingNoticeKey.clear();
  placeBillingNotice();
}

void ExampleApp::RequestBuyBatteries(int amount) {
  const std::string what = std::to_string(amount) + " batteries";
  InAppPaymentManager* payments = Payments(this);
  if (payments == nullptr) return PurchaseCannotStart(what, "there is no store", 0);
  if (!payments->CanMakePayments())
    return PurchaseCannotStart(what, "payments are turned off on this device", kPaymentsOffText);
  const WebLoadSettings::Transaction* offer =
      settings != nullptr ? settings->GetTransactionByValue(amount) : nullptr;
  if (offer == nullptr || offer->productId == nullptr)
    return PurchaseCannotStart(what, "no offer of this start sells it", 0);
  // A purchase the save could not name would be paid for and never credited: none is taken.
  if (game != nullptr &&
      game->creditedPurchases.size() >= static_cast<size_t>(savefile::kMaxCreditedPurchases))
    return PurchaseCannotStart(what, "the save holds no more purchases", kNoRoomToBuyText);
  // Nor one whose batteries the count could not take whole: it would be paid for and cut short.
  const int64_t batteries = OfferBatteries(*offer);
  if (game != nullptr && !game->batteriesFit(batteries))
    return PurchaseCannotStart(what, "its batteries would take the count past the most it holds",
                               kCountFullToBuyText);
  AllowAds(false);
  pendingBatteries = static_cast<int>(std::min<int64_t>(batteries, ExampleGame::MAX_BATTERIES));
  pendingProduct = offer->productId;
  payments->BuyProduct(offer->productId);
}

void ExampleApp::StartBuyIapNoAdds() {
  OverlayWatch watch(this);
  billingNotSaved = false;
  billingFailureText = 0;
  billingCredited = 0;
  billingAdsRemoved = false;
  billingNotice = true;
  billingTimer = kNoticeSeconds;
  billingNoticeTold = false;
  billingNoticeKey.clear();
  if (billingState == 0 || billingState == 1) {
    billingState = 2;
    RequestBuyIapNoAdds();
  }
  placeBillingNotice();
}

void ExampleApp::RequestBuyIapNoAdds() {
  InAppPaymentManager* payments = Payments(this);
  if (payments == nullptr) return PurchaseCannotStart("the ad removal", "there is no store", 0);
  if (!payments->CanMakePayments())
    return PurchaseCannotStart("the ad removal", "payments are turned off on this device", kPaymentsOffText);
  AllowAds(false);
  payments->BuyProduct(NoAdsProductId().c_str());
}

bool ExampleApp::StatusTransaction(const char* productId, InAppPaymentManager::TStatus status) {
  if (status == InAppPaymentManager::STATUS_FINISH_NOT_KEPT) {
    // Credited and on disk already; nothing on the screen changes.
    const host::services::Transaction* reported = Reported();
    host::Log::Warningf(
        kTag,
        "the store could not record that purchase %s of %s is done: it delivers it again at the "
        "next start, and it is not paid again",
        reported != nullptr ? reported->transactionIdentifier.c_str() : "",
        productId != nullptr ? productId : "an unnamed product");
    return false;
  }
  AllowAds(true);
  ExampleApp* app = shell::App();
  if (app == nullptr) return false;
  OverlayWatch watch(app);
  // A notice the player has not been told yet is not lost to what the store says now: it waits to
  // be told over the menu. One told already gives way to the next.
  if (app->BillingNoticeShows() && !app->billingNoticeTold) app->putBillingNoticeAside();
  app->billingCredited = 0;
  app->billingAdsRemoved = false;
  switch (status) {
    case InAppPaymentManager::STATUS_REQUEST_STARTED:
      app->billingState = 0;
      break;
    case InAppPaymentManager::STATUS_REQUEST_FAILED:
      app->billingState = -1;
      break;
    case InAppPaymentManager::STATUS_QUEUED:
      app->billingState = 2;
      break;
    case InAppPaymentManager::STATUS_PURCHASED: {
      app->billingState = 1;
      app->billingFailureText = 0;
      app->billingNoticeKey.clear();
      const std::string noAds = NoAdsProductId();
      const bool kept =
          productId != nullptr && noAds == productId ? app->keepAdRemoval() : app->keepBatteries(productId);
      if (!kept) {
        // Paid for but not on disk: the store delivers it again at the next start, which the notice
        // says unless it says why no start credits it now (keepBatteries chose its text).
        app->billingState = 0;
        app->billingTimer = kNoticeSeconds;
        app->billingNotice = true;
        app->billingNotSaved = app->billingFailureText == 0;
        ExampleGame::PurchaseKey held{};
        if (HeldText(app->billingFailureText) && FromHex(app->billingNoticeKey, held)) {
          if (purchasenotices::ToldBefore(held, app->billingFailureText)) {
            // Told at an earlier start (or as it was bought), and nothing has changed since.
            host::Log::Infof(kTag, "the player was told of that purchase before (text %d): nothing more said",
                             app->billingFailureText);
            app->billingNotice = false;
            app->billingFailureText = 0;
            app->billingNoticeKey.clear();
          } else {
            // Kept until told, whatever this run does.
            purchasenotices::Due(held, app->billingFailureText, 0);
          }
        }
      }
      app->billingNoticeTold = false;
      app->placeBillingNotice();
      return kept;
    }
    case InAppPaymentManager::STATUS_FAILED: {
      app->billingState = 0;
      app->billingNoticeKey.clear();
      app->billingTimer = kNoticeSeconds;
      app->billingNotice = true;
      app->billingNotSaved = false;
      // The store's reason, where it tells the player more: nothing was charged as the store could
      // not keep its records, or payments are off on the device.
      const host::services::Transaction* reported = Reported();
      const host::ErrorPtr error = reported != nullptr ? reported->error : nullptr;
      const bool ours = error != nullptr && error->domain() == host::services::Store::kErrorDomain;
      app->billingFailureText = !ours                                                   ? 0
                                : error->code() == host::services::Store::kStateNotKept ? kNothingChargedText
                                : error->code() == host::services::Store::kPaymentNotAllowed
                                    ? kPaymentsOffText
                                    : 0;
      app->billingNoticeTold = false;
      app->placeBillingNotice();
      break;
    }
    default:
      app->billingState = 0;
      break;
  }
  return false;
}

bool ExampleApp::keepAdRemoval() {
  const int before = appType;
  appType = APP_TYPE_PAID;
  resetSubMenuButton = true;
  // Its notice is kept before the save that records it, so that no run ends between the two with the
  // ad removal recorded and not told (a notice whose save did not stand is dropped unread).
  const host::services::Transaction* reported = Reported();
  const ExampleGame::PurchaseKey key =
      reported != nullptr ? shell::PurchaseKeyOf(*reported) : ExampleGame::PurchaseKey{};
  if (reported != nullptr) purchasenotices::Due(key, kAdsRemovedText, 0);
  bool written = false;
  Rms::SaveSettings(Rms::SETTINGS_SLOT, &written);
  if (written) {
    if (reported != nullptr) billingNoticeKey = Hex(key);
    // The notice says why the key to remove the ads is gone.
    host::Log::Infof(kTag, "the ad removal is recorded");
    billingAdsRemoved = true;
    billingNotSaved = false;
    billingNotice = true;
    billingTimer = kNoticeSeconds;
    return true;
  }
  // Not recorded: the application stays as it was until the store delivers the purchase again.
  if (reported != nullptr) purchasenotices::Withdraw(key, kAdsRemovedText);
  appType = before;
  host::Log::Warningf(kTag,
                      "the ad removal could not be saved: the store delivers it again at the next start");
  return false;
}

bool ExampleApp::keepBatteries(const char* productId) {
  // What was paid for: the batteries the running purchase showed the player when it is its product
  // that the store names (or the store names none), else the offer of this start for the product
  // the store names. The running purchase is done once its product is reported.
  int64_t credit = 0;
  if (productId == nullptr || pendingProduct == productId) {
    credit = pendingBatteries;
    pendingBatteries = 0;
    pendingProduct.clear();
  }
  if (credit <= 0 && productId != nullptr) {
    for (int i = 0; settings != nullptr && i < settings->transactions.Length(); ++i) {
      const WebLoadSettings::Transaction* t = settings->transactions[i];
      if (t != nullptr && t->productId != nullptr && std::strcmp(t->productId, productId) == 0) {
        credit = OfferBatteries(*t);
        break;
      }
    }
  }
  if (game == nullptr) return false;
  if (productId != nullptr && !StoreHoldsPurchase(productId)) {
    // Finishing it changes nothing: the store no longer holds it.
    host::Log::Warningf(kTag, "a purchase of %s reported again: nothing credited", productId);
    return true;
  }
  // The settings file names the purchases whose batteries it holds: one delivered again (the
  // game ended between its save and its finish) is finished without paying twice.
  const host::services::Transaction* reported = Reported();
  ExampleGame::PurchaseKey key{};
  if (reported != nullptr) {
    key = shell::PurchaseKeyOf(*reported);
    if (savefile::HoldsPurchase(game->creditedPurchases, key)) {
      host::Log::Infof(kTag, "purchase %s already credited: finished",
                       reported->transactionIdentifier.c_str());
      return true;
    }
  }
  if (credit <= 0) {
    // Paid for, and priced by no offer of this start: the store keeps it for a start that prices it,
    // and the player is told so, once.
    host::Log::Warningf(kTag, "a purchase of %s is priced by no offer of this start: kept with the store",
                        productId != nullptr ? productId : "an unnamed product");
    billingFailureText = kUnpricedText;
    if (reported != nullptr) billingNoticeKey = Hex(key);
    return false;
  }
  // The batteries and the purchase's name reach the file in one write, or neither stays.
  const int batteriesBefore = game->batteries;
  const std::vector<ExampleGame::CreditedPurchase> creditedBefore = game->creditedPurchases;
  if (reported != nullptr && !savefile::AddCreditedPurchase(game->creditedPurchases, key, credit)) {
    // No entry ever leaves the save's list of purchases, so no later start credits this one either.
    // It stays with the store, unfinished: the store knows it was never delivered. The notice says
    // so rather than that it comes at the next start.
    host::Log::Warningf(
        kTag,
        "purchase of %lld batteries not credited: the save holds no more purchases; the store "
        "keeps it, and no later start can credit it",
        static_cast<long long>(credit));
    billingFailureText = kNoRoomText;
    billingNoticeKey = Hex(key);
    return false;
  }
  if (!game->batteriesFit(credit)) {
    // Credited whole or not at all: the store keeps it for a start at which the count has room.
    game->creditedPurchases = creditedBefore;
    host::Log::Warningf(
        kTag,
        "purchase of %lld batteries not credited: the count (%d) would pass the most it holds; "
        "the store keeps it for a start at which it fits",
        static_cast<long long>(credit), game->batteries);
    billingFailureText = kCountFullText;
    if (reported != nullptr) billingNoticeKey = Hex(key);
    return false;
  }
  game->addBatteries(static_cast<int>(credit));
  // Its notice is kept before the save that holds its batteries, so that no run ends between the two
  // with the batteries saved and not told (a notice whose save did not stand is dropped unread: the
  // save does not name its purchase).
  if (reported != nullptr) purchasenotices::Due(key, kCreditedText, static_cast<int32_t>(credit));
  if (!Rms::SaveSettings(Rms::SETTINGS_SLOT)) {
    if (reported != nullptr) purchasenotices::Withdraw(key, kCreditedText);
    game->batteries = batteriesBefore;
    game->creditedPurchases = creditedBefore;
    if (Rms::LastSaveHeldForRoom()) {
      // Another program filled the save's last room meanwhile: no start can credit this one either.
      host::Log::Warningf(
          kTag,
          "purchase of %lld batteries not credited: the save holds no more purchases; the store "
          "keeps it, and no later start can credit it",
          static_cast<long long>(credit));
      billingFailureText = kNoRoomText;
      if (reported != nullptr) billingNoticeKey = Hex(key);
      return false;
    }
    host::Log::Warningf(kTag,
                        "purchase of %lld batteries not saved: the store delivers it again at the next start",
                        static_cast<long long>(credit));
    return false;
  }
  host::Log::Infof(kTag, "purchase credited %lld batteries", static_cast<long long>(credit));
  if (reported != nullptr) {
    purchasenotices::ForgetHeld(key);
    billingNoticeKey = Hex(key);
  }
  // The notice names what arrived and what the player now has.
  billingCredited = static_cast<int>(credit);
  billingNotSaved = false;
  billingNotice = true;
  billingTimer = kNoticeSeconds;
  return true;
}

void ExampleApp::UpdateBilling(float seconds) {
  OverlayWatch watch(this);
  // The notice of what a purchase brought stays until a tap or the back key (which end its time);
  // the others close by themselves.
  const bool untilTap = billingState == 1 && BillingNoticeShows();
  if (!untilTap || billingTimer <= 0.0f) billingTimer -= seconds;
  if (BillingNoticeShows() && billingTimer < 0.0f) {
    ResetDataBilling();
    resetSubMenuButton = true;
  }
}

bool ExampleApp::OnInputBilling(VUZ::GUI::Types::InputInfo& info) {
  OverlayWatch watch(this);
  const int action = info.action;
  if (billingState == 2) {
    // The cancel key acts only for the finger that lit it; another finger's touches leave it be.
    const bool cancels = billingCancelKey.Feed(info, billingCancelRect.Contains(info.x, info.y));
    billingCancelPressed = billingCancelKey.IsHeld() ? 1 : 0;
    if (action == InputActions::IA_RELEASED) {
      if (cancels) cancelBilling();
      if (game != nullptr) game->resetInput();
    }
    if (game != nullptr) {
      game->setSoftLight(info.x, info.y, billingCancelKey.IsHeldBy(info.touch), false, false);
      if (billingCancelPressed == 0) game->dropSoftLight();
    }
    return true;
  }
  if (BillingNoticeShows()) {
    if (action == InputActions::IA_RELEASED) {
      billingTimer = 0.0f;
      resetSubMenuButton = true;
    }
    return true;
  }
  return false;
}

bool ExampleApp::OnBackKeyBilling() {
  OverlayWatch watch(this);
  if (billingState == 2) {
    // The cancel key, as its tap ends.
    billingCancelPressed = 0;
    cancelBilling();
    if (game != nullptr) game->resetInput();
    return true;
  }
  if (BillingNoticeShows()) {
    billingTimer = 0.0f;
    resetSubMenuButton = true;
    return true;
  }
  return false;
}

void ExampleApp::cancelBilling() {
  ResetDataBilling();
  billingState = 0;
  resetSubMenuButton = true;
  shell::Click();
}

void ExampleApp::PaintBillingError(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  // A key let go when the fingers were retired (a panel, overlay or page came) shows unlit.
  billingCancelPressed = billingCancelPressed != 0 && billingCancelKey.IsHeld() ? 1 : 0;
  const int H = shell::ScreenH();
  if (billingState == 2) {
    paintNotice(g, kWaitingText);
  } else if (BillingNoticeShows()) {
    paintNotice(g, BillingNoticeWords());
  }
  if (billingState == 2) {
    VUZ::Legacy::Rarazuv* bg = game != nullptr ? game->bgBank : nullptr;
    if (bg != nullptr && bg->IsLoaded()) bg->PaintFrame(g, 10 + billingCancelPressed, 0, H, 0);
  }
  if (game != nullptr && game->effHandler != nullptr) game->effHandler->renderFrontEffects(g);
}

void ExampleApp::paintNotice(VUZ::Legacy::Graphics* g, int textId) {
  const VUZ::Types::String text = shell::Text(textId);
  paintNotice(g, text.toCharArray() != nullptr ? text.toCharArray() : "");
}

void ExampleApp::paintNotice(VUZ::Legacy::Graphics* g, const std::string& text) {
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  g->FillRect(0, 0, W, H, kOverlayColour);
  VUZ::Legacy::Rarazuv* hud = game != nullptr ? game->hudBank : nullptr;
  if (hud == nullptr || !hud->IsLoaded()) return;
  const int w = static_cast<int>(hud->GetFrameWidth(29) * 0.75f);
  const int h = static_cast<int>(hud->GetFrameHeight(29) * 0.75f);
  g->PushTransform(static_cast<float>(W / 2), static_cast<float>(H / 2), 0.8f, 0.75f, 0.0f);
  hud->PaintFrame(g, 29, 0, 0, 0);
  g->PopTransform();
  if (smallFont != nullptr)
    smallFont->DrawTextInBox(g, text.c_str(), (W - w) / 2 + 5, (H - h) / 2, w - 20, h, 3, 0, -1);
}

void ExampleApp::ResetDataBilling() {
  OverlayWatch watch(this);
  billingNotice = false;
  billingNotSaved = false;
  billingFailureText = 0;
  billingCredited = 0;
  billingAdsRemoved = false;
  billingNoticeTold = false;
  billingNoticeKey.clear();
  billingTimer = 0.0f;
  pendingBatteries = 0;
  pendingProduct.clear();
}

int ExampleApp::BillingNoticeText() const {
  if (billingState == 1) return billingAdsRemoved ? kAdsRemovedText : kCreditedText;
  return billingNotSaved ? kNotSavedText : billingFailureText != 0 ? billingFailureText : kFailedText;
}

std::string ExampleApp::BillingNoticeWords() const {
  return PurchaseNoticeWords({BillingNoticeText(), billingCredited, {}});
}

std::string ExampleApp::PurchaseNoticeWords(const PurchaseNotice& notice) const {
  // What arrived, and the count the player has now.
  if (notice.text == kCreditedText)
    return shell::TextWithNumbers(kCreditedText, notice.batteries, game != nullptr ? game->batteries : 0);
  return shell::TextWithNumbers(notice.text, 0, 0);
}

void ExampleApp::BillingScreenOpens(bool menu) {
  OverlayWatch watch(this);
  if (BillingNoticeShows() && !billingNoticeTold) {
    pendingBatteries = 0;
    pendingProduct.clear();
    if (menu) {
      putBillingNoticeAside();
    } else {
      // The shop's overlay shows it.
      billingNoticeTold = true;
      notePurchaseTold(BillingNoticeText(), BillingNoticeWords(), KeyList(billingNoticeKey));
    }
    return;
  }
  ResetDataBilling();
}

void ExampleApp::placeBillingNotice() {
  if (!BillingNoticeShows() || billingNoticeTold) return;
  BaseState* screen = getState();
  if (screen != nullptr && screen->ShowsPurchaseOverlay()) {
    billingNoticeTold = true;
    notePurchaseTold(BillingNoticeText(), BillingNoticeWords(), KeyList(billingNoticeKey));
  } else if (screen != nullptr && screen->ShowsMenuNotices()) {
    putBillingNoticeAside();
    ShowProgressNoticeOnce();
  }
  // Elsewhere (the loading screen, a round) it waits for the next screen that shows it.
}

void ExampleApp::putBillingNoticeAside() {
  OverlayWatch watch(this);
  const PurchaseNotice notice{BillingNoticeText(), billingCredited, KeyList(billingNoticeKey)};
  // Batteries that arrived one after another are told as one: all that arrived, and the count now.
  auto credited = std::find_if(purchaseNoticesDue.begin(), purchaseNoticesDue.end(),
                               [](const PurchaseNotice& n) { return n.text == kCreditedText; });
  const bool waiting =
      !notice.keys.empty() &&
      std::any_of(purchaseNoticesDue.begin(), purchaseNoticesDue.end(), [&notice](const PurchaseNotice& n) {
        return n.text == notice.text &&
               std::find(n.keys.begin(), n.keys.end(), notice.keys.front()) != n.keys.end();
      });
  if (waiting) {
    // Waiting already (kept by this run, and taken up from Documents).
  } else if (notice.text == kCreditedText && credited != purchaseNoticesDue.end()) {
    credited->batteries += notice.batteries;
    credited->keys.insert(credited->keys.end(), notice.keys.begin(), notice.keys.end());
  } else {
    purchaseNoticesDue.push_back(notice);
  }
  billingNotice = false;
  billingNotSaved = false;
  billingFailureText = 0;
  billingCredited = 0;
  billingAdsRemoved = false;
  billingNoticeTold = false;
  billingNoticeKey.clear();
  billingTimer = 0.0f;
}

void ExampleApp::notePurchaseTold(int text, const std::string& words, const std::vector<std::string>& keys) {
  host::Log::Infof(kTag, "the player is told (text %d): \"%s\"", text, OneLine(words).c_str());
  if (KeptText(text)) purchasenotices::Told(KeysOf(keys), text);
}

void ExampleApp::adoptKeptPurchaseNotices() {
  if (keptPurchaseNoticesAdopted) return;
  keptPurchaseNoticesAdopted = true;
  std::vector<PurchaseNotice> kept;
  for (const savefile::PurchaseNotice& n : purchasenotices::Waiting()) {
    const std::string hex = Hex(n.key);
    // One this run holds already waits in its place.
    const bool held =
        std::any_of(purchaseNoticesDue.begin(), purchaseNoticesDue.end(), [&](const PurchaseNotice& d) {
          return d.text == n.text && std::find(d.keys.begin(), d.keys.end(), hex) != d.keys.end();
        });
    if (held) continue;
    // What it tells of stands: the batteries in the save (its purchase named there), the ad removal
    // recorded, a purchase that stays with the store not credited since. Else it is dropped.
    const bool credited = game != nullptr && savefile::HoldsPurchase(game->creditedPurchases, n.key);
    const bool stands = n.text == kCreditedText     ? credited
                        : n.text == kAdsRemovedText ? appType == APP_TYPE_PAID
                                                    : HeldText(n.text) && game != nullptr && !credited;
    if (!stands) {
      host::Log::Infof(kTag, "a kept notice of a purchase (text %d) no longer stands: dropped", n.text);
      purchasenotices::Withdraw(n.key, n.text);
      continue;
    }
    auto batteries = std::find_if(kept.begin(), kept.end(),
                                  [](const PurchaseNotice& k) { return k.text == kCreditedText; });
    if (n.text == kCreditedText && batteries != kept.end()) {
      batteries->batteries += n.batteries;
      batteries->keys.push_back(hex);
    } else {
      kept.push_back({n.text, n.batteries, {hex}});
    }
  }
  if (kept.empty()) return;
  // Those of earlier runs come first; batteries are told as one.
  auto batteries =
      std::find_if(kept.begin(), kept.end(), [](const PurchaseNotice& k) { return k.text == kCreditedText; });
  auto ours = std::find_if(purchaseNoticesDue.begin(), purchaseNoticesDue.end(),
                           [](const PurchaseNotice& d) { return d.text == kCreditedText; });
  if (batteries != kept.end() && ours != purchaseNoticesDue.end()) {
    batteries->batteries += ours->batteries;
    batteries->keys.insert(batteries->keys.end(), ours->keys.begin(), ours->keys.end());
    purchaseNoticesDue.erase(ours);
  }
  purchaseNoticesDue.insert(purchaseNoticesDue.begin(), kept.begin(), kept.end());
}
