/*
 * Forwards score, achievement and leaderboard calls to a manager kept at file scope, outside the
 * wrapper object. The first GetInstance call sets up both, so Manager returns null before it, as
 * it does on an unsupported system. The forwarding methods test the manager before using it, and
 * the static callbacks carry results the other way without needing an instance.
 */
#include "modules/GCWrapper.h"

#include "host/core/Log.h"
#include "host/services/GameService.h"
#include "modules/GCLibrary.h"
#include "modules/GCManager.h"

namespace {

constexpr const char* kTag = "modules";
GCWrapper* gInstance = nullptr;
std::unique_ptr<GCManager> gManager;
GCWrapper::ComparedHandler gCompared;

}  // namespace

// Leaves an existing manager in place, so there is at most one. On an unsupported system gManager
// stays null and the forwarding methods skip their work.
GCWrapper::GCWrapper() {
  if (!gManager && GCManager::isOSSupported()) {
    gManager = std::make_unique<GCManager>(host::services::GameService::DefaultShared());
  }
}

GCWrapper::~GCWrapper() = default;

GCWrapper* GCWrapper::GetInstance() {
  if (gInstance == nullptr) gInstance = new GCWrapper();
  return gInstance;
}

// The manager and the compared handler live outside the wrapper, so deleting it frees neither.
// Both are cleared here, and the next GetInstance starts anew.
void GCWrapper::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
  gManager.reset();
  gCompared = nullptr;
}

bool GCWrapper::IsGameCenterAvailable() { return GCManager::isOSSupported(); }

GCManager* GCWrapper::Manager() { return gManager.get(); }

void GCWrapper::Init() {
  if (IsGameCenterAvailable() && gManager) gManager->authenticateLocalPlayer();
}

void GCWrapper::ReportScore(long long score, char const* category) {
  // A null category is passed on as an empty string, whereas ReportAchievement drops a call with a
  // null identifier.
  if (gManager) gManager->reportScore(score, category != nullptr ? category : "");
}

void GCWrapper::ShowLeaderBoard(char const* category, int timeScope, bool animated) {
  if (gManager) gManager->showLeadeboardWithCategory(category, timeScope, animated);
}

void GCWrapper::ReportAchievement(char const* identifier, float percent) {
  if (gManager && identifier != nullptr) gManager->reportAchievementForIdentifier(identifier, percent);
}

void GCWrapper::ShowAchievements(bool animated) {
  if (gManager) gManager->showAchievements(animated);
}

void GCWrapper::AuthenticatedWithPlayerName(char const* alias) {
  KorvaneWorks::Modules::ExternalLibraries::GCLibrary::PlayerChanged(alias);
}

void GCWrapper::ScoresSavedForCompare(bool saved) {
  if (saved) {
    host::Log::Infof(kTag, "Local Player & Friends Scores Saved\n");
  } else {
    host::Log::Infof(kTag, "%s > Something went wrong\n", "ScoresSavedForCompare");
  }
}

void GCWrapper::ScoresCompared(int count, char** aliases) {
  if (gCompared) gCompared(count, aliases);
}

void GCWrapper::SetScoresComparedHandler(ComparedHandler handler) { gCompared = std::move(handler); }
