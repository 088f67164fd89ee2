// GCLibrary: the game-service module over host::services::GameService.
#include "modules/GCLibrary.h"

#include <optional>
#include <string>

#include "host/core/Log.h"
#include "modules/GCWrapper.h"

namespace KorvaneWorks::Modules::ExternalLibraries {
namespace {

constexpr const char* kTag = "modules";
GCLibrary* gInstance = nullptr;

}  // namespace

GCLibrary::GCLibrary() {
  host::Log::Infof(kTag, "GCLibrary instantiated");
}

GCLibrary::~GCLibrary() = default;

GCLibrary* GCLibrary::GetInstance() {
  if (gInstance == nullptr) gInstance = new GCLibrary();
  return gInstance;
}

void GCLibrary::ResetInstanceForTesting() {
  // The wrapper is reset together with the module, so a test that calls GetInstance and Start
  // afterwards begins with neither object carrying state over.
  delete gInstance;
  gInstance = nullptr;
  GCWrapper::ResetInstanceForTesting();
}

void GCLibrary::PlayerChanged(char const* playerAlias) {
  // Both checks matter: the call is static and may come before the module exists, and calling an
  // empty std::function would throw.
  if (gInstance != nullptr && gInstance->m_playerChanged) gInstance->m_playerChanged(playerAlias);
}

bool GCLibrary::Init() {
  if (m_nState != STATE_CREATED) {
    host::Log::Infof(kTag, "GCLibrary -> already initialised");
    return false;
  }
  return GenericLibrary::Init();
}

int GCLibrary::Start() {
  // The return values run opposite to FBLibrary::Start: here 0 means that this call started the
  // sign-in and 1 that an earlier one did, while FBLibrary returns 1 for started and 0 for
  // refused.
  if (m_nState == STATE_STARTED) {
    host::Log::Infof(kTag, "GCLibrary -> already started");
    return 1;
  }
  GCWrapper::GetInstance();
  GCWrapper::GetInstance()->Init();
  host::Log::Infof(kTag, "GCLibrary initialised");
  m_nState = STATE_STARTED;
  return 0;
}

void GCLibrary::ReportScore(long long score, char const* category) { GCWrapper::GetInstance()->ReportScore(score, category); }

void GCLibrary::ReportAchievement(char const* identifier, float percent) {
  if (identifier == nullptr) {
    host::Log::Warningf(kTag, "GCLibrary > achievement without an identifier ignored");
    return;
  }
  GCWrapper::GetInstance()->ReportAchievement(identifier, percent);
}

void GCLibrary::ShowLeaderboard(char const* category, GCTimeScope scope, bool animated) {
  // The enum values 0 to 2 are passed on as plain numbers, so they have to stay equal to the time
  // scopes GCManager accepts.
  GCWrapper::GetInstance()->ShowLeaderBoard(category, static_cast<int>(scope), animated);
}

void GCLibrary::ShowAchievements(bool animated) { GCWrapper::GetInstance()->ShowAchievements(animated); }

}  // namespace KorvaneWorks::Modules::ExternalLibraries
