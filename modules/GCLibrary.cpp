// GCLibrary: the game-service module over host::services::GameService.
#include "modules/GCLibrary.h"

#include <optional>
#include <string>

#include "host/core/Log.h"
#include "host/services/GameService.h"

namespace KorvaneWorks::Modules::ExternalLibraries {
namespace {

constexpr const char* kTag = "modules";
GCLibrary* gInstance = nullptr;

void LogFailure(const char* what, const host::ErrorPtr& error) {
  if (error)
    host::Log::Warningf(kTag, "GCLibrary > %s not delivered: %s", what, error->description().c_str());
}

}  // namespace

GCLibrary::GCLibrary() {
  host::Log::Infof(kTag, "GCLibrary instantiated");
}

GCLibrary::~GCLibrary() {
  if (m_pSignedInService) m_pSignedInService->RemovePlayerChangedHandler(m_nHandlerId);
}

GCLibrary* GCLibrary::GetInstance() {
  if (gInstance == nullptr) gInstance = new GCLibrary();
  return gInstance;
}

void GCLibrary::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

bool GCLibrary::Init() {
  if (m_nState != STATE_CREATED) {
    host::Log::Infof(kTag, "GCLibrary -> already initialised");
    return false;
  }
  return GenericLibrary::Init();
}

int GCLibrary::Start() {
  if (m_nState == STATE_STARTED) {
    host::Log::Infof(kTag, "GCLibrary -> already started");
    return 1;
  }
  m_pSignedInService = host::services::GameService::DefaultShared();
  m_nHandlerId =
      m_pSignedInService->AddPlayerChangedHandler([this](const host::services::LocalPlayer& player) {
        if (m_playerChanged) m_playerChanged(player.authenticated ? player.alias.c_str() : nullptr);
      });
  m_pSignedInService->Authenticate([](const host::ErrorPtr& error) { LogFailure("sign-in", error); });
  host::Log::Infof(kTag, "GCLibrary initialised");
  m_nState = STATE_STARTED;
  return 0;
}

void GCLibrary::ReportScore(long long score, char const* category) {
  host::services::GameService::Default().ReportScore(
      score, category != nullptr ? category : "",
      [](const host::ErrorPtr& error) { LogFailure("score", error); });
}

void GCLibrary::ReportAchievement(char const* identifier, float percent) {
  if (identifier == nullptr) {
    host::Log::Warningf(kTag, "GCLibrary > achievement without an identifier ignored");
    return;
  }
  host::services::GameService::Default().ReportAchievement(
      identifier, percent, [](const host::ErrorPtr& error) { LogFailure("achievement", error); });
}

void GCLibrary::ShowLeaderboard(char const* category, GCTimeScope scope, bool animated) {
  std::optional<std::string> board;
  if (category != nullptr) board = category;
  host::services::GameService::Default().ShowLeaderboard(std::move(board), static_cast<int>(scope), animated);
}

void GCLibrary::ShowAchievements(bool animated) {
  host::services::GameService::Default().ShowAchievements(animated);
}

}  // namespace KorvaneWorks::Modules::ExternalLibraries
