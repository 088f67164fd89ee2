// VelmoraManager: token, gate and reports of the ad-placement manager.
#include "modules/VelmoraManager.h"

#include <cstring>
#include <utility>

#include "host/core/Log.h"
#include "host/core/Settings.h"

namespace {

constexpr const char* kTag = "modules";

// Initialised with the program's statics, so both defaults are in place before start-up reads
// them. The second is defined only if the first call returns true.
const bool kDefaults =
    host::Settings::DefineDefault(VelmoraManager::kTokenSetting, "6b8b0a5d4f8c6f769b4b6a0e6a2d5d39", true) &&
    host::Settings::DefineDefault(VelmoraManager::kSecretSetting, "3a8a76b379634d0fced1cc2081f954df", true);

VelmoraManager* gInstance = nullptr;

// Copies the terminator too: "abc" gives n = 4. Null stays null, which IsInitialised relies on.
// The caller owns the array and must free it with delete[].
char* Copy(char const* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* out = new char[n];
  std::memcpy(out, s, n);
  return out;
}

}  // namespace

void VelmoraManager::Backend::SendOpen(const std::string& /*token*/, const std::string& /*secret*/) {
  host::Log::Infof(kTag, "VelmoraManager -> no ad client is built in; open report not sent");
}

void VelmoraManager::Backend::SendPlacementRequest(const std::string& /*token*/,
                                                   const std::string& /*secret*/,
                                                   const std::string& placement,
                                                   bool /*showOverlayImmediately*/, NotShown notShown) {
  host::Log::Infof(kTag, "VelmoraManager -> no ad client is built in; placement \"%s\" not requested",
                   placement.c_str());
  // Runs before SendPlacementRequest returns, so the game's handler is called from inside its own
  // SendRequest call.
  if (notShown) notShown();
}

VelmoraManager::VelmoraManager() : m_pBackend(std::make_shared<Backend>()) {}

VelmoraManager::~VelmoraManager() {
  // delete[] on null does nothing, so a manager that never had Init needs no check here.
  delete[] m_pToken;
  delete[] m_pSecret;
}

VelmoraManager* VelmoraManager::GetInstance() {
  if (gInstance == nullptr) gInstance = new VelmoraManager();
  return gInstance;
}

// Frees the token and secret copies through the destructor. The next GetInstance starts with the
// default backend, an open gate and nothing held.
void VelmoraManager::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

std::string VelmoraManager::ConfiguredToken() {
  (void)kDefaults;
  return host::Settings::Current().Get(kTokenSetting);
}

std::string VelmoraManager::ConfiguredSecret() {
  (void)kDefaults;
  return host::Settings::Current().Get(kSecretSetting);
}

// Null restores the default backend, so m_pBackend can be called without a test.
void VelmoraManager::SetBackend(std::shared_ptr<Backend> backend) {
  m_pBackend = backend ? std::move(backend) : std::make_shared<Backend>();
}

void VelmoraManager::Init(char const* token, char const* secret) {
  // Either value alone blocks a second call. If both arguments were null, nothing is held and a
  // later Init still takes effect.
  if (m_pToken != nullptr || m_pSecret != nullptr) {
    if (m_bVerbose) host::Log::Infof(kTag, "VelmoraManager -> Already initialised");
    return;
  }
  m_pToken = Copy(token);
  m_pSecret = Copy(secret);
}

void VelmoraManager::SetCanSendRequest(bool can) {
  m_bCanSendRequest = can;
  if (m_bVerbose) {
    host::Log::Infof(kTag, "VelmoraManager -> %s",
                     can ? "Sending requests unblocked" : "Sending requests blocked");
  }
}

// The argument reaches the log only: an opening and a resumption send the backend the same
// request.
void VelmoraManager::ReportOpen(const char* which) {
  if (m_bVerbose) host::Log::Infof(kTag, "VelmoraManager -> %s", which);
  // Must come before SendOpen, whose std::string parameters cannot be built from null pointers.
  if (!IsInitialised()) {
    host::Log::Warningf(kTag, "VelmoraManager -> Not initialised");
    return;
  }
  m_pBackend->SendOpen(m_pToken, m_pSecret);
}

void VelmoraManager::ReportAppOpen() {
  ReportOpen("ReportAppOpen");
}

void VelmoraManager::ReportAppResume() {
  ReportOpen("ReportAppResume");
}

void VelmoraManager::SendRequest(char const* placement, bool showOverlayImmediately, NotShown notShown) {
  // Guards the same string conversions, here for the placement too. A closed gate is logged ahead
  // of a missing token, and a null placement alone is refused without a log line.
  if (!m_bCanSendRequest || !IsInitialised() || placement == nullptr) {
    if (m_bVerbose && !m_bCanSendRequest)
      host::Log::Infof(kTag, "VelmoraManager -> VL cannot send requests(blocked)");
    else if (m_bVerbose && !IsInitialised())
      host::Log::Infof(kTag, "VelmoraManager -> Not initialised");
    if (notShown) notShown();
    return;
  }
  // The token and secret stay out of the log, verbose or not.
  if (m_bVerbose) host::Log::Infof(kTag, "VelmoraManager -> Sending request. Placement: \"%s\"", placement);
  // From here the callback belongs to the backend, which has to call it when nothing will be
  // shown; the manager does not.
  m_pBackend->SendPlacementRequest(m_pToken, m_pSecret, placement, showOverlayImmediately,
                                   std::move(notShown));
}

std::string VelmoraManager::PlacementFor(const std::string& base, int appType) {
  // For example, "shop" with type 2 gives "shop_paid" and with type 1 stays "shop", while
  // "more_games" with type 2 stays "more_games".
  if (appType == 2 && base != "more_games") return base + "_paid";
  return base;
}
