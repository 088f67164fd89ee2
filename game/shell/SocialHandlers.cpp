// SocialHandlers: the pending share lists and in-progress flags after a post or a tweet, and the
// game board's sign-in.
#include "game/shell/SocialHandlers.h"

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "host/core/Log.h"
#include "modules/FBLibrary.h"
#include "modules/GCLibrary.h"
#include "modules/TWTLibrary.h"
#include "vuz/gui/Desktop.h"
#include "vuz/managers/GameBoard.h"

namespace {

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;
using KorvaneWorks::Modules::ExternalLibraries::GCLibrary;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;

constexpr const char* kTag = "Social";

// The achievement just shared leaves its pending list, and the lists are saved (mirrored to the
// cloud). An empty list has nothing to drop.
void DropShared(Achievements* achievements, bool facebook) {
  if (achievements == nullptr) return;
  VUZ::Types::Array<unsigned char>* list = facebook ? achievements->facebookList : achievements->twitterList;
  if (list != nullptr && !list->IsEmpty()) list->Pop();
  // The save runs even when nothing was popped; only a missing achievements object skips it.
  achievements->SaveTWT_FBLists(true);
}

// Looked up at each callback rather than kept, because the game may not exist yet; DropShared
// accepts the null this then returns.
Achievements* GameAchievements() {
  ExampleGame* game = ExampleGame::Existing();
  return game != nullptr ? game->achievements : nullptr;
}

void ClearPostPending() {
  if (ExampleGame* game = ExampleGame::Existing()) game->postPending = false;
}

void ClearTweetPending() {
  if (ExampleGame* game = ExampleGame::Existing()) game->tweetPending = false;
}

}  // namespace

// The handlers are static methods, so the modules hold plain function addresses and no
// SocialHandlers object has to stay alive for them.
void SocialHandlers::Install() {
  FBLibrary::SetCallbacks(
      {&SocialHandlers::UserLogedIn, &SocialHandlers::didNotLogin, &SocialHandlers::dialogCompleted});
  TWTLibrary::SetTweetHandlers(&SocialHandlers::TweetSucceded, &SocialHandlers::TweetFailed);
  GCLibrary::GetInstance()->SetPlayerChangedHandler(&SocialHandlers::PlayerChanged);
}

void SocialHandlers::UserLogedIn(char const* /*userId*/) {}

// The pending list is left alone, so the achievement stays in it after a failed login. The
// argument only chooses the log line.
void SocialHandlers::didNotLogin(bool cancelled) {
  host::Log::Infof(kTag, "FBcallbacks: didNotLogin (generic message)");
  ClearPostPending();
  host::Log::Infof(kTag, cancelled ? "Login canceled" : "Login error");
}

void SocialHandlers::dialogCompleted(bool success, char const* errorMessage) {
  host::Log::Infof(kTag, "FBcallbacks: dialogCompleted (generic message)");
  // Cleared before the outcome is looked at, so that success and failure both end the post in
  // progress.
  ClearPostPending();
  if (success) {
    host::Log::Infof(kTag, "Succeded");
    DropShared(GameAchievements(), true);
    return;
  }
  host::Log::Infof(kTag, "Dialog failed/canceled");
  // The text may be null, which must not reach a %s.
  if (errorMessage != nullptr) host::Log::Infof(kTag, "Error Message: %s", errorMessage);
}

void SocialHandlers::TweetSucceded() {
  // False picks the Twitter list; the Facebook list is not popped, though both belong to the same
  // save call.
  DropShared(GameAchievements(), false);
  ClearTweetPending();
}

void SocialHandlers::TweetFailed() {
  ClearTweetPending();
}

// The alias is passed on as it came, null included, since null is how a sign-out is told. Without
// a desktop or a board the change is dropped and not kept for later.
void SocialHandlers::PlayerChanged(char const* playerAlias) {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  if (VUZ::Managers::GameBoard* board = desktop != nullptr ? desktop->GetBoard() : nullptr) {
    board->Authenticate(playerAlias);
  }
}
