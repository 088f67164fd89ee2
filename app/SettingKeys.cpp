/*
 * Gathers the settings keys the program may use and registers them with host::Settings. One
 * function holds a fixed list, part of it named by the constants of the code that reads each
 * setting and part spelled out as literals, and a second registers that list. A third reads the
 * bundle's information file and registers the keys its placeholder strings name. Both
 * registrations end in host::Settings::DefineKey, so they add to one shared set, and both must
 * have run before a settings file is checked against it.
 */
#include "app/SettingKeys.h"

#include "analytics/OstrelNetworkUtil.h"
#include "analytics/OstrelUtil.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/Downloading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/WebConnection_SV.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Device.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/core/Value.h"
#include "host/services/AdvertisingIdentifier.h"
#include "host/services/CloudKeyValueStore.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "host/ui/ShareSheet.h"
#include "host/ui/TextMetrics.h"
#include "ios-sdk/src/FBSettings.h"
#include "modules/AppInfoManager.h"
#include "modules/FBController.h"
#include "modules/FBLibrary.h"
#include "modules/GCManager.h"
#include "modules/VelmoraManager.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"
#include "overlay/VadivOVO.h"
#include "overlay/pages/WebPages.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/platform/GameAppDelegate.h"

namespace app {

namespace {

// Marks a bundle string as a reference to a setting. It counts only at the very start of the
// string, and whatever follows it is the key.
constexpr const char* kPlaceholderPrefix = "settings:";

}  // namespace

// Hands out a reference to one list that lives until the program's statics are destroyed, so
// callers may keep it without copying.
const std::vector<std::string>& ProgramSettingKeys() {
  using host::services::AdvertisingIdentifier;
  using host::services::CloudKeyValueStore;
  using host::services::GameService;
  using host::services::Store;
  using host::ui::ShareSheets;
  using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;
  // Built on the first call and not at start-up; the language makes that safe when threads race
  // for it. A key given by a constant follows a change of that constant, while a literal such as
  // "multiplayer.group" has to be changed here by hand together with the code that reads it. A "*"
  // takes the place of a product's name, so one line covers that text for whichever products are
  // listed.
  static const std::vector<std::string> keys = {
      // The program itself.
      "net.extra_ca_file",
      // The host: the device, the text fonts, the share sheets and the platform's services.
      host::Device::kMachineKey,
      host::Device::kClassKey,
      host::Device::kModelKey,
      host::Device::kNameKey,
      host::ui::TextMetrics::kFontFolderSetting,
      ShareSheets::kShareSheetSetting,
      ShareSheets::kTweetSheetSetting,
      ShareSheets::kSocialAccountSetting,
      ShareSheets::kMessageAccountSetting,
      ShareSheets::kAnswerSetting,
      AdvertisingIdentifier::kEnabledSetting,
      AdvertisingIdentifier::kValueSetting,
      AdvertisingIdentifier::kTrackingSetting,
      CloudKeyValueStore::kFolderSetting,
      CloudKeyValueStore::kEnabledSetting,
      GameService::kPlayerSetting,
      GameService::kFolderSetting,
      Store::kFolderSetting,
      Store::kProductsSetting,
      Store::kCanMakePaymentsSetting,
      Store::kOutcomeSetting,
      Store::kDateSetting,
      // Each listed product's texts, price and what buying it does.
      "services.store.product.*.title",
      "services.store.product.*.description",
      "services.store.product.*.price",
      "services.store.product.*.locale",
      "services.store.product.*.consumable",
      "services.store.product.*.outcome",
      "nearby.rendezvous",
      "nearby.picker",
      // The engine: the launch wait, the two-player sessions, the ad client.
      GameAppDelegate::kLaunchWaitSetting,
      "multiplayer.game_port",
      "multiplayer.announce_port",
      "multiplayer.group",
      "multiplayer.multicast_loop",
      "multiplayer.adapter",
      "multiplayer.reachability_host",
      velmora::kApiBaseUrlSetting,
      velmora::kMediaBaseUrlSetting,
      velmora::kAllowPlainHttpSetting,
      velmora::kStoreHostSuffixSetting,
      velmora::kWifiInterfaceSetting,
      "app.bundle_identifier",
      "app.version",
      // The service modules.
      VelmoraManager::kTokenSetting,
      VelmoraManager::kSecretSetting,
      FBLibrary::kAppIdSetting,
      FBLibrary::kActionLinkSetting,
      FBController::kGraphBaseUrlSetting,
      GCManager::kSupportedSetting,
      AppInfoManager::kLookupHostSetting,
      // The clients: social network, online service, chat, overlay, analytics.
      fbsdk::kFBGraphBaseURLSetting,
      fbsdk::kFBRestBaseURLSetting,
      fbsdk::kFBDialogBaseURLSetting,
      fbsdk::kFBCDNSuffix1Setting,
      fbsdk::kFBCDNSuffix2Setting,
      praxa_settings::kDiscoveryUrl,
      praxa_settings::kHostIsLocal,
      praxa_settings::kApplicationKey,
      NetworkManager::kChatPortSetting,
      ZUZInterface::kPasswordSetting,
      WebViewController::kStorePrefixSetting,
      OstrelUtil::kInterfaceSetting,
      OstrelNetworkUtil::kSecureReportUrlSetting,
      OstrelNetworkUtil::kPlainReportUrlSetting,
      OstrelNetworkUtil::kAdServerUrlSetting,
      OstrelNetworkUtil::kAdLogServerUrlSetting,
      OstrelNetworkUtil::kAppCloudServerUrlSetting,
      OstrelNetworkUtil::kWatchedHostSetting,
      // The game.
      WebLoadSettings::kHostSetting,
      WebLoadSettings::kSetupKeySetting,
      WebLoadSettings::kSetupIvSetting,
      Downloading::kPackHostsSetting,
      Downloading::kLocalHostSetting,
      WebConnection_SV::kRequestKeySetting,
      MainMenuState::kReviewUrlSetting,
      MainMenuState::kIconUrlSetting,
      MainMenuState::kWebLinkSetting,
      Multiplayer::kServerHostSetting,
  };
  return keys;
}

// Patterns go to DefineKey as they stand, with the "*" still in them; nothing is expanded here.
void DefineProgramSettingKeys() {
  for (const std::string& key : ProgramSettingKeys()) host::Settings::DefineKey(key);
}

// Works through the file's entries one at a time and skips what is not a placeholder, so an
// ordinary entry never stops the rest from being registered.
void DefineBundleSettingKeys(const std::string& infoFile) {
  host::Value info;
  // ReadFromFile's result converts to true on failure, hence no negation. A file that fails to
  // read, or whose root is not a dictionary, leaves the known keys as they were.
  if (host::PropertyList::ReadFromFile(infoFile, info) || !info.isDictionary()) return;
  // Looks at the top level only: a placeholder inside a nested dictionary or array is not found.
  // The entry's own name plays no part, only its value.
  for (const auto& [name, value] : info.asDictionary()) {
    // The type is tested before asString is called, since an information file also holds numbers,
    // flags and lists.
    if (!value.isString()) continue;
    const std::string& text = value.asString();
    // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
    // test: "settings:a.b" passes, "see settings:a.b" does not.
    if (text.rfind(kPlaceholderPrefix, 0) != 0) continue;
    // The prefix is nine characters long, so "settings:a.b" leaves "a.b".
    const std::string key = text.substr(std::string(kPlaceholderPrefix).size());
    // The key is text from a file, so its form is checked first. One that fails is passed over
    // without a message and the loop goes on.
    if (host::Settings::IsValidKey(key)) host::Settings::DefineKey(key);
  }
}

}  // namespace app
