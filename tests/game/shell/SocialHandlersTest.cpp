// The game's side of the service modules' callbacks, installed by the application object: posts
// and tweets that finish or fail clear the in-progress flags, a success drops the shared
// achievement from its pending list and saves the lists, the console lines are the game's, and
// the game-service player signs the game board in and out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/shell/ExampleApp.h"
#include "host/core/Log.h"
#include "modules/FBLibrary.h"
#include "modules/GCWrapper.h"
#include "modules/TWTLibrary.h"
#include "tests/support/GameFixture.h"
#include "vuz/managers/GameBoard.h"

namespace {

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;
using List = std::vector<int>;

class SocialHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(host_.Start(), nullptr);
    ASSERT_NE(achievements(), nullptr);
  }
  ExampleGame* game() { return host_.game(); }
  Achievements* achievements() { return game()->achievements; }

  static void Fill(VUZ::Types::Array<unsigned char>* list, const List& ids) {
    list->clear();
    for (int id : ids) list->Add(static_cast<unsigned char>(id));
  }
  static List Read(const VUZ::Types::Array<unsigned char>* list) { return List(list->begin(), list->end()); }

  // The two lists as "achlists.rms" holds them; false when the file is absent.
  bool Saved(List& facebook, List& twitter) {
    host::Bytes bytes;
    if (Rms::ReadDocument("achlists.rms", bytes) != host::ReadOutcome::kRead) return false;
    unsigned char fb[128];
    unsigned char tw[128];
    int fbCount = 0;
    int twCount = 0;
    std::string error;
    if (!savefile::DecodeShareLists(bytes, fb, fbCount, tw, twCount, error)) return false;
    facebook.assign(fb, fb + fbCount);
    twitter.assign(tw, tw + twCount);
    return true;
  }

  static std::vector<std::string> Messages(const host::CaptureLog& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) out.push_back(line.message);
    return out;
  }

  testsupport::GameHost host_;
};

// Each callback as the bridges call it, from the same start: a post and a tweet in progress,
// two achievements waiting on each list.
TEST_F(SocialHandlersTest, CallbacksClearFlagsAndPopOnlyAfterSuccess) {
  struct Case {
    const char* name;
    void (*callback)();
    bool postPending;
    bool tweetPending;
    List facebook;
    List twitter;
    bool saved;  // the lists were written
    std::vector<std::string> lines;
  } cases[] = {
      {"login", [] { FBLibrary::UserLogedIn("1234567890"); }, true, true, {3, 9}, {4, 7}, false, {}},
      {"login failed",
       [] { FBLibrary::didNotLogin(false); },
       false,
       true,
       {3, 9},
       {4, 7},
       false,
       {"FBcallbacks: didNotLogin (generic message)", "Login error"}},
      {"login or sheet cancelled",
       [] { FBLibrary::didNotLogin(true); },
       false,
       true,
       {3, 9},
       {4, 7},
       false,
       {"FBcallbacks: didNotLogin (generic message)", "Login canceled"}},
      {"post done",
       [] { FBLibrary::dialogCompleted(true, nullptr); },
       false,
       true,
       {3},
       {4, 7},
       true,
       {"FBcallbacks: dialogCompleted (generic message)", "Succeded"}},
      {"post failed, no text",
       [] { FBLibrary::dialogCompleted(false, nullptr); },
       false,
       true,
       {3, 9},
       {4, 7},
       false,
       {"FBcallbacks: dialogCompleted (generic message)", "Dialog failed/canceled"}},
      {"post failed with a text",
       [] { FBLibrary::dialogCompleted(false, "The user denied"); },
       false,
       true,
       {3, 9},
       {4, 7},
       false,
       {"FBcallbacks: dialogCompleted (generic message)", "Dialog failed/canceled",
        "Error Message: The user denied"}},
      {"tweet done", [] { TWTLibrary::TweetSucceded(); }, true, false, {3, 9}, {4}, true, {}},
      {"tweet cancelled", [] { TWTLibrary::TweetFailed(); }, true, false, {3, 9}, {4, 7}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Rms::DocumentPath("achlists.rms"));
    Fill(achievements()->facebookList, {3, 9});
    Fill(achievements()->twitterList, {4, 7});
    game()->postPending = true;
    game()->tweetPending = true;
    host::CaptureLog log;
    c.callback();
    EXPECT_EQ(game()->postPending, c.postPending);
    EXPECT_EQ(game()->tweetPending, c.tweetPending);
    EXPECT_EQ(Read(achievements()->facebookList), c.facebook);
    EXPECT_EQ(Read(achievements()->twitterList), c.twitter);
    List facebook;
    List twitter;
    EXPECT_EQ(Saved(facebook, twitter), c.saved);
    if (c.saved) {
      EXPECT_EQ(facebook, c.facebook);
      EXPECT_EQ(twitter, c.twitter);
    }
    EXPECT_EQ(Messages(log), c.lines);
  }
}

// A success reported for a list already emptied (a second report, or lists reloaded meanwhile)
// leaves the list empty and still clears the flags.
TEST_F(SocialHandlersTest, SuccessWithAnEmptyListPopsNothing) {
  Fill(achievements()->facebookList, {});
  Fill(achievements()->twitterList, {});
  game()->postPending = true;
  game()->tweetPending = true;
  FBLibrary::dialogCompleted(true, nullptr);
  TWTLibrary::TweetSucceded();
  EXPECT_EQ(achievements()->facebookList->Length(), 0);
  EXPECT_EQ(achievements()->twitterList->Length(), 0);
  EXPECT_FALSE(game()->postPending);
  EXPECT_FALSE(game()->tweetPending);
  // The next earned achievement is the one left to share.
  achievements()->facebookList->Add(12);
  FBLibrary::dialogCompleted(true, nullptr);
  EXPECT_EQ(achievements()->facebookList->Length(), 0);
}

// Two successful posts take the two newest achievements, newest first; the saved lists survive
// a restart.
TEST_F(SocialHandlersTest, SavedListsSurviveARestart) {
  Fill(achievements()->facebookList, {1, 2, 5});
  Fill(achievements()->twitterList, {6, 8});
  FBLibrary::dialogCompleted(true, nullptr);
  FBLibrary::dialogCompleted(true, nullptr);
  TWTLibrary::TweetSucceded();
  host_.Stop();
  ASSERT_NE(host_.Start(), nullptr);
  achievements()->LoadTWT_FBLists();
  EXPECT_EQ(Read(achievements()->facebookList), List({1}));
  EXPECT_EQ(Read(achievements()->twitterList), List({6}));
}

// The game-service manager's word on the player reaches the game board.
TEST_F(SocialHandlersTest, PlayerChangesSignTheGameBoardInAndOut) {
  VUZ::Managers::GameBoard* board = host_.app()->GetBoard();
  ASSERT_NE(board, nullptr);
  ASSERT_FALSE(board->IsConnected());
  GCWrapper::AuthenticatedWithPlayerName("Ada");
  EXPECT_TRUE(board->IsConnected());
  GCWrapper::AuthenticatedWithPlayerName(nullptr);
  EXPECT_FALSE(board->IsConnected());
}

}  // namespace
