/*
 * Keeps numbered counters, decides from them when an achievement is earned, and saves both. Game
 * events reach the counters through increase, set, setBit and setMax; Update compares them with
 * thresholds and calls obtain, which sets the flag, fills the share lists, starts the banner,
 * tells the game board and saves. One number n indexes the counters, ids and points and also picks
 * the banner's frame and text, so the tables must keep their order. Load takes the share lists
 * only after the achievements file was accepted. The banner runs on a timer of its own, advanced
 * and drawn by separate calls.
 */
#include "game/gameplay/Achievements.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "host/core/StoreFile.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/GameBoard.h"
#include "vuz/platform/PersistentStorage.h"

namespace {

using savefile::kAchievementsFile;
using savefile::kShareListsFile;

// Null while there is no desktop, so callers test the result and skip the board's part.
VUZ::Managers::GameBoard* Board() {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr ? desktop->GetBoard() : nullptr;
}

bool InTutorial() {
  ExampleGame* game = ExampleGame::Existing();
  return game != nullptr && game->isTutorial();
}

// A counter raised by `amount`, staying within what its file holds (a count at the top stays there).
int32_t Raised(int32_t progress, int amount) {
  // Summed in 64 bits, since a 32-bit sum near the top would overflow before the clamp could act.
  // A negative amount stops at 0.
  const int64_t sum = int64_t{progress} + amount;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, savefile::kMaxAchievementProgress));
}

}  // namespace

// The position is the number a board is tracked under: increase sends its total to board 0, the
// first entry.
const char* const Achievements::kBoardIds[BOARDS] = {
    "com.korvane.skyvex.total_birds_score.leaderboard", "com.korvane.skyvex.blitz_score.leaderboard",
    "com.korvane.skyvex.survival_score.leaderboard",    "com.korvane.skyvex.zen_score.leaderboard",
    "com.korvane.skyvex.race_score.leaderboard",        "com.korvane.skyvex.race_victories.leaderboard",
    "com.korvane.skyvex.battle_victories.leaderboard",
};

// The position is the achievement's number, the same n that obtain and Update use: entry 5 is
// earned from counter 5, and entry 6 from that counter too, at a higher total.
const char* const Achievements::kAchievementIds[ACHIEVEMENTS] = {
    "com.korvane.skyvex.natural_selection",
    "com.korvane.skyvex.the_one",
    "com.korvane.skyvex.blitzkrieg",
    "com.korvane.skyvex.stuffed",
    "com.korvane.skyvex.all_around",
    "com.korvane.skyvex.bird_chaser",
    "com.korvane.skyvex.bird_hater",
    "com.korvane.skyvex.king_size_omlet",
    "com.korvane.skyvex.poket_birds",
    "com.korvane.skyvex.multipotent",
    "com.korvane.skyvex.big_game_hunter",
    "com.korvane.skyvex.eight",
    "com.korvane.skyvex.nine",
    "com.korvane.skyvex.paparazzi",
    "com.korvane.skyvex.starstruck",
    "com.korvane.skyvex.euphoric",
    "com.korvane.skyvex.perfect_cpm",
    "com.korvane.skyvex.double_date",
    "com.korvane.skyvex.exotic_sense",
    "com.korvane.skyvex.variety",
    "com.korvane.skyvex.specialist",
    "com.korvane.skyvex.safari",
    "com.korvane.skyvex.pest_control",
    "com.korvane.skyvex.double_rainbow",
    "com.korvane.skyvex.drag_the_wire",
    "com.korvane.skyvexer.gone_in_60",
    "com.korvane.skyvexer.prepared",
    "com.korvane.skyvexer.real_racer",
    "com.korvane.skyvexer.gladiator",
    "com.korvane.skyvexer.on_the_edge",
    "com.korvane.skyvexer.phoenix",
    "com.korvane.skyvexer.torro_torro",
    "com.korvane.skyvexer.scarecrow",
    "com.korvane.skyvexer.birds_oafeather",
    "com.korvane.skyvexer.who_wants_cracker",
    "com.korvane.skyvexer.explosive_person",
    "com.korvane.skyvexer.frozen_dinner",
    "com.korvane.skyvexer.bonus_master",
    "com.korvane.skyvexer.breakfast_champ",
    "com.korvane.skyvexer.back_to_school",
    "com.korvane.skyvexer.overachiever",
    "com.korvane.skyvexer.jokers_uysleeve",
    "com.korvane.skyvexer.be_a_millionaire",
    "com.korvane.skyvexer.better_better",
    "com.korvane.skyvexer.prize_horse",
    "com.korvane.skyvexer.veteran",
    "com.korvane.skyvexer.flawless_victory",
    "com.korvane.skyvexer.barely_won",
};

// Runs parallel to kAchievementIds: the first row holds numbers 0 to 23, the second 24 to 47.
const int32_t Achievements::kPoints[ACHIEVEMENTS] = {
    10, 20, 10, 10, 10, 10, 50, 20, 10, 20, 20, 20, 50, 20, 10, 20, 50, 10, 20, 10, 50, 20, 10, 10,
    10, 10, 10, 10, 10, 20, 10, 10, 10, 10, 10, 10, 10, 20, 10, 10, 30, 20, 20, 20, 20, 20, 20, 10,
};

// The desktop's board has to exist by now for the ids to be registered here; without one that step
// is skipped and the counters still work.
Achievements::Achievements() {
  for (int i = 0; i < ACHIEVEMENTS; ++i) achievementPoints[i] = kPoints[i];
  if (VUZ::Managers::GameBoard* board = Board()) {
    for (int i = 0; i < BOARDS; ++i) board->AddTrackedBoard(i, kBoardIds[i]);
    for (int i = 0; i < ACHIEVEMENTS; ++i) board->AddTrackedAchievement(i, kAchievementIds[i]);
  }
  facebookList = new VUZ::Types::Array<unsigned char>();
  twitterList = new VUZ::Types::Array<unsigned char>();
}

Achievements::~Achievements() {
  delete facebookList;
  delete twitterList;
}

// With `force` an achievement can be earned in the tutorial as well. Numbers 48 to 50 are counters
// without an achievement: they can be marked earned, but get no list entry and no banner.
void Achievements::obtain(int n, bool force) {
  if (n < 0 || n >= COUNTERS) return;
  if (!force && InTutorial()) return;
  // This block runs only the first time. The board call and the counter reset below it run on a
  // repeated call too.
  if (!counters[n].earned) {
    counters[n].earned = true;
    // The share lists name achievements, each once (their file holds no more: an achievement
    // earned again after its record was lost is still listed once).
    const auto item = static_cast<unsigned char>(n);
    if (n < ACHIEVEMENTS) {
      if (!facebookList->Contains(item)) facebookList->Add(item);
      if (!twitterList->Contains(item)) twitterList->Add(item);
    }
    SaveTWT_FBLists(false);
    if (n < ACHIEVEMENTS) PushShowGameCenterAchievements(n);
  }
  if (VUZ::Managers::GameBoard* board = Board()) board->CompleteAchievement(n, true);
  // Counter 5 is a running total that also decides achievement 6 and the battery rewards, so it is
  // not reset. Its earned flag goes to the file with a later Save.
  if (n != 5) {
    counters[n].progress = 0;
    Save(false);
  }
}

// Does nothing in the tutorial. For counters other than 5 it only raises the number; Update does
// the judging.
void Achievements::increase(int n, int amount) {
  if (n < 0 || n >= COUNTERS || InTutorial()) return;
  counters[n].progress = Raised(counters[n].progress, amount);
  if (n != 5) return;
  // Counter 49 takes the same amounts as counter 5, but resetSession clears it. In multiplayer its
  // new value is sent out.
  counters[49].progress = Raised(counters[49].progress, amount);
  ExampleGame* game = ExampleGame::Existing();
  if (game != nullptr && game->isMultiplayer) game->sendNetMsg(12, counters[49].progress);
  // Looks at the total after the raise: 1999 raised by 1 gives 2000, which leaves no remainder, so
  // a battery is added.
  if (counters[5].progress % 1000 == 0) {
    if (game != nullptr) {
      game->addBatteries(1);
      // The handler owns the effect from here and deletes it. Text 239 makes MsgBlow draw a
      // picture behind the words.
      game->effHandler->addEffect(new MsgBlow(game->screenWidth() / 2.0f, game->screenHeight() / 2.0f, 239,
                                              2.0f, static_cast<int>(0xFF66FF66)));
      game->playSound(SND_BATTERY_GOT);
    }
  }
  if (VUZ::Managers::GameBoard* board = Board())
    board->PutScore(0, static_cast<float>(counters[5].progress), true);
}

// Unlike increase, it also works in the tutorial and stores the value as given, without the clamp.
void Achievements::set(int n, int value) {
  if (n >= 0 && n < COUNTERS) counters[n].progress = value;
}

// Lets a counter serve as a set of things done, where repeating one changes nothing. Bits 0, 1, 2
// and 3 together give 1 + 2 + 4 + 8 = 15, the value Update waits for in counters 8 and 19.
void Achievements::setBit(int n, int bit) {
  const int b = bit & 255;
  // Bits 0-30: the sign bit would make a progress below 0, which the file does not hold.
  if (n < 0 || n >= COUNTERS || b >= 31) return;
  counters[n].progress = static_cast<int32_t>(static_cast<uint32_t>(counters[n].progress) | (1u << b));
}

// Keeps the best value seen; a lower or equal one is ignored.
void Achievements::setMax(int n, int value) {
  if (n >= 0 && n < COUNTERS && value > counters[n].progress) counters[n].progress = value;
}

// Clears progress only: earned flags stay, and nothing is written until the next Save.
void Achievements::resetSession() {
  counters[8].progress = 0;
  counters[49].progress = 0;
  counters[50].progress = 0;
}

// The thresholds are judged here, outside the tutorial only. The step is not used, as the times
// come from the game object.
void Achievements::Update(float) {
  ExampleGame* game = ExampleGame::Existing();
  if (game == nullptr || game->isTutorial()) return;
  // Achievements already earned are passed over: their thresholds stay true once crossed, and
  // earning again would rewrite achieve.rms every frame.
  auto check = [this](bool holds, int n) {
    if (holds && !counters[n].earned) obtain(n);
  };
  const int mode = ExampleGame::GAME_MODE;
  const int s = game->score;
  // Score achievements also need their counter to stand at exactly 1. The comparison is strict:
  // 50000 points are not enough, 50001 are.
  if (mode == ExampleGame::MODE_SURVIVAL && counters[0].progress == 1 && s > 50000) {
    check(true, 0);
  } else if (mode == ExampleGame::MODE_BLITZ && counters[2].progress == 1 && s > 20000) {
    check(true, 2);
  } else if (mode == ExampleGame::MODE_ZEN) {
    check(counters[42].progress == 1 && s > 1000000, 42);
    check(game->elapsed > 600.0f, 3);
  }
  // Reads the counter at the moment of each check, because obtain sets the counter it was called
  // for back to 0, except counter 5.
  const auto c = [this](int n) { return counters[n].progress; };
  // Both checks read counter 5: a total of 1001 earns achievement 5, and 10001 earns achievement
  // 6.
  check(c(5) > 1000, 5);
  check(c(5) > 10000, 6);
  check(c(7) > 100, 7);
  check(c(8) == 15, 8);
  check(game->topMultiplierTime > 60.0f, 9);
  check(c(13) > 9, 13);
  check(c(19) == 15, 19);
  check(c(20) > 1, 20);
  check(c(21) > 4, 21);
  check(c(22) > 9, 22);
  // Four counters share one threshold, each earning the achievement of its own number at 2000.
  for (int n = 31; n <= 34; ++n) check(c(n) > 1999, n);
  check(c(35) > 299, 35);
  check(c(36) > 299, 36);
  check(c(45) > 19, 45);
  check(c(38) > 14, 38);
  check(c(29) > 2999, 29);
  check(c(30) > 19, 30);
  check(c(37) > 11999, 37);
  check(c(43) > 5, 43);
}

// True when exactly one achievement is still unearned. With 47 of the 48 earned `left` is 1; with
// all earned it is 0 and the answer is false.
bool Achievements::getEarnedAchievementsCount() const {
  int left = 0;
  for (int i = 0; i < ACHIEVEMENTS; ++i) {
    if (!counters[i].earned) ++left;
  }
  return left == 1;
}

// --- Files ----------------------------------------------------------------------------------------

void Achievements::Save(bool mirror) {
  savefile::Achievement records[COUNTERS];
  for (int i = 0; i < COUNTERS; ++i) records[i] = {counters[i].earned, counters[i].progress};
  const host::Bytes bytes = savefile::EncodeAchievements(records);
  // Raised before the write is tried, so a write that WriteDocument turns down is counted too.
  ++saveCount;
  // A file that could not be read this run is not written (Rms::WriteDocument).
  // A merge with what another program left on disk is taken into the counters too.
  if (!Rms::WriteDocument(kAchievementsFile, bytes, mirror,
                          [this](const host::Bytes& copy) { TakeCopy(copy); }))
    return;
  // A mirrored save takes the share lists along, but only once the achievements themselves were
  // written.
  if (mirror && isCloudConfigured()) SaveTWT_FBLists(true);
}

void Achievements::Load() {
  host::Bytes bytes;
  switch (Rms::ReadDocument(kAchievementsFile, bytes)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kCannotReadNow:
      // The share lists go with the achievements they name: unread, they are not written from
      // what this run earns either, or the entries they hold would be lost. A read given up for the
      // end of a file this run already knows holds neither: the counters and lists stand on the
      // run's last read of them, and the save at the end writes both without reading them again.
      if (host::IsHeld(Rms::DocumentPath(kAchievementsFile))) host::Hold(Rms::DocumentPath(kShareListsFile));
      return;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kDamaged:
      return;
  }
  std::string error;
  // Bytes the decoder refuses are set aside with its reason; the counters keep their values and
  // the share lists are not read.
  if (!TakeCopy(bytes, &error)) {
    Rms::SetAside(kAchievementsFile, error);
    return;
  }
  LoadTWT_FBLists();
}

bool Achievements::TakeCopy(const host::Bytes& bytes, std::string* why) {
  savefile::Achievement records[COUNTERS];
  // The records start from the current counters, and the decoder works on this local array, so a
  // refused file leaves the counters untouched.
  for (int i = 0; i < COUNTERS; ++i) records[i] = {counters[i].earned, counters[i].progress};
  int filled = 0;
  std::string error;
  if (!savefile::DecodeAchievements(bytes, records, filled, error)) {
    if (why != nullptr) *why = error;
    return false;
  }
  // Only the records the decoder filled are taken: with `filled` at 48, counters 48 to 50 would
  // keep what they have.
  for (int i = 0; i < filled; ++i) {
    counters[i].earned = records[i].earned;
    counters[i].progress = records[i].progress;
  }
  return true;
}

// Both lists go into one file and are written together, even when only one of them changed.
void Achievements::SaveTWT_FBLists(bool mirror) {
  const host::Bytes bytes = savefile::EncodeShareLists(facebookList->ptr(), facebookList->Length(),
                                                       twitterList->ptr(), twitterList->Length());
  Rms::WriteDocument(kShareListsFile, bytes, mirror);
}

void Achievements::LoadTWT_FBLists() {
  host::Bytes bytes;
  if (Rms::ReadDocument(kShareListsFile, bytes) != host::ReadOutcome::kRead) return;
  unsigned char facebook[128];
  unsigned char twitter[128];
  int fb = 0;
  int tw = 0;
  std::string error;
  if (!savefile::DecodeShareLists(bytes, facebook, fb, twitter, tw, error)) {
    // Kept aside whole, and the lists stay as they were: a list read in part would be written back
    // over what the file held at the next save.
    Rms::SetAside(kShareListsFile, error);
    return;
  }
  // The new arrays are filled before the old ones are deleted. A pointer to an old list kept
  // elsewhere does not outlive this call.
  auto* f = new VUZ::Types::Array<unsigned char>();
  auto* t = new VUZ::Types::Array<unsigned char>();
  f->Copy(facebook, fb);
  t->Copy(twitter, tw);
  delete facebookList;
  delete twitterList;
  facebookList = f;
  twitterList = t;
}

// --- Banner ---------------------------------------------------------------------------------------

void Achievements::PushShowGameCenterAchievements(int n) {
  // There is no queue: an achievement earned while a banner shows replaces it, and the time starts
  // again from 0.
  bannerIndex = n;
  bannerTime = 0.0f;
}

void Achievements::UpdateGameCenterAchievements(float step) {
  // Time stands still while there is no picture bank, so a banner pushed before the bank is set
  // still plays from its start.
  if (bannerBank == nullptr || bannerIndex == -1) return;
  bannerTime += step;
  if (bannerTime >= BANNER_SECONDS) {
    bannerTime = 0.0f;
    bannerIndex = -1;
  }
}

// For a frame 100 high on a screen 800 high, y0 is -51 and y1 is 80. At t = 0.2 the banner is
// halfway in, at 14.5, and at t = 2.1 halfway out, at the same place. When the result is false, y
// is left as it was.
bool Achievements::BannerY(float t, float frameHeight, float screenHeight, float& y) {
  // Half the frame and one pixel more, so a frame centred on y lies wholly above the top edge.
  const float y0 = -frameHeight / 2.0f - 1.0f;
  const float y1 = screenHeight / 10.0f;
  if (t < 0.4f) {
    y = y0 + (y1 - y0) * t / 0.4f;
  } else if (t < 1.9f) {
    y = y1;
  } else if (t < 2.3f) {
    y = y0 + (y1 - y0) * (1.0f - (t - 1.9f) / 0.4f);
  } else {
    return false;
  }
  return true;
}

void Achievements::RenderGameCenterAchievements(VUZ::Legacy::Graphics* g) {
  if (bannerBank == nullptr || bannerIndex == -1 || g == nullptr) return;
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  GameApp* app = GameApp::Instance();
  // No banner while the small font is gone (a skin change deletes the fonts for a frame).
  if (desktop == nullptr || app == nullptr || app->smallFont == nullptr) return;
  float y = 0.0f;
  // Frame 50 is the banner's panel, clear of the achievements' own frames 0 to 47; its height sets
  // how far the slide starts outside the screen.
  if (!BannerY(bannerTime, static_cast<float>(bannerBank->GetFrameHeight(50)),
               static_cast<float>(desktop->GetScreenHeight()), y))
    return;
  const int cx = desktop->GetScreenWidth() / 2;
  bannerBank->PaintFrame(g, 50, cx, static_cast<int>(y), 0);
  // Placed from the panel's left edge. With cx 400, a panel 300 wide and an icon 40 wide, x is 400
  // - 150 + 40 + 3 = 293.
  bannerBank->PaintFrame(g, bannerIndex,
                         cx - bannerBank->GetFrameWidth(50) / 2 + bannerBank->GetFrameWidth(bannerIndex) + 3,
                         static_cast<int>(y), 0);
  VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
  if (texts != nullptr) {
    // The achievement's number is also the id of its text.
    app->smallFont->DrawStringS(g, texts->GetVUZString(bannerIndex), cx, static_cast<int>(y) + 2, 3, 0.9f,
                                static_cast<int>(0xFFFFFFFF));
  }
}
