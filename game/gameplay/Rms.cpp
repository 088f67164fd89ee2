#include "game/gameplay/Rms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "game/gameplay/CopiesNotice.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/PurchaseNotices.h"
#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/SaveMerge.h"
#include "game/gameplay/ThemePacks.h"
#include "game/gameplay/UnmergedCopies.h"
#include "host/core/AtomicFile.h"
#include "host/core/FolderLock.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/platform/PersistentStorage.h"

namespace {

constexpr const char* kTag = "Rms";
using savefile::kAchievementsFile;
using savefile::kConfigFile;
using savefile::kGhostFile;
using savefile::kPurchaseFile;
using savefile::kShareListsFile;
using savefile::kThemeFile;
using savefile::kUpdateFile;
using savefile::kVersusFile;

VUZ::Managers::SoundManager* Sounds() {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr ? desktop->GetSoundManager() : nullptr;
}

// A save file of the player's, as this run knows it: the process's one, which the cloud mirror
// reads and writes too.
host::PlayerFile& FileOf(const std::string& name) {
  return host::PlayerFile::Shared(Rms::DocumentPath(name));
}

// The progress files whose last save was held (their file cannot be read now, or a merge could not
// hold what both copies credit): the player is told that this run's progress is not kept. (A write
// that fails, a full disk, is told where it matters: the purchase that waits for it.)
std::set<std::string>& ProgressNotWritten() {
  static auto* names = new std::set<std::string>();
  return *names;
}

// Whether the last save of the settings was held because the purchases of its copy and the disk's do
// not fit one file (Rms::LastSaveHeldForRoom).
bool& HeldForRoom() {
  static bool held = false;
  return held;
}

// The versions lists ("theme.txt") this run set aside as no lists of ours, by path: what stood there
// said nothing of the themes, and nor does the place left empty for the rest of the run (the loading
// screen may read the update file again before the launch it counts is saved).
std::set<std::string>& ThemeListsSetAside() {
  static auto* paths = new std::set<std::string>();
  return *paths;
}

// The save files' rule for a file on disk that is not the one this run last read or wrote (another
// program's save, a backup put back, a file that could not be read until now): merged with this run's
// copy by the rules of two copies of the mirror (Rms::CopyRules, PersistentStorage::Decide), this run's
// the newer progress, the two changed apart: nothing either holds of the player's is lost (where both
// changed the part of a count no purchase explains, the larger stands, even if the smaller spent some
// of it: a copy put back may be older than what this run read). A copy the merge could not hold whole
// is kept aside (PersistentStorage::KeepUnmerged) and the player told, once the merge stands on disk:
// what the rule answers is taken only when it is the answer written (a write that fails takes none of
// it, and a rule asked again drops its earlier answer). Nothing is written where the merge would drop a
// purchase either copy credits: a purchase this run credited is then delivered again by its store, and
// one the file credits (another program's, whose store has finished it) stays on disk. `heldForRoom`
// says whether the last answer was such a hold.
host::PlayerFileRule SaveFileRule(const std::string& name, const std::string& path, bool& heldForRoom) {
  return [name, path, &heldForRoom](const host::Bytes*, const host::Bytes& save, const host::Bytes& there) {
    heldForRoom = false;
    if (!savefile::IsAcceptableSaveFile(name.c_str(), there.data(), static_cast<int>(there.size())))
      return host::PlayerFileMerge::Refused("its reader refuses it");
    savefile::MergeShort shortOf;
    host::Bytes merged = PersistentStorage::Decide(Rms::CopyRules(), name, save, there,
                                                   savefile::Lineage::kConcurrent, shortOf);
    if (!savefile::KeepsEveryPurchase(name, save, merged)) {
      heldForRoom = true;
      return host::PlayerFileMerge::Hold(
          "another program wrote it since this run read it, and the two copies' purchases do not fit one "
          "file: this run's purchases stay with the store");
    }
    if (!savefile::KeepsEveryPurchase(name, there, merged)) {
      heldForRoom = true;
      return host::PlayerFileMerge::Hold(
          "another program wrote it since this run read it, and the two copies' purchases do not fit one "
          "file: the purchases on disk stay there");
    }
    host::PlayerFileMerge answer = host::PlayerFileMerge::Write(merged);
    // The copy the merge is short of: this run's when the merge is short of the newer, else the disk's.
    host::Bytes aside;
    if (!shortOf.what.empty()) aside = shortOf.ofNewer ? save : there;
    answer.then = [name, path, save, merged = std::move(merged), aside = std::move(aside), shortOf] {
      host::Log::Warningf(
          kTag,
          "%s on disk is not the copy this run last read or wrote (another program wrote it, or it "
          "was put back): %s",
          name.c_str(),
          merged != save ? "merged with it before it is written"
                         : "this run's copy holds all of it that the game keeps, and is written");
      if (!shortOf.what.empty()) {
        const std::string where = PersistentStorage::KeepUnmerged(Rms::CopyRules(), name, path, aside);
        host::Log::Warningf(
            kTag, "%s: this run's copy and the one on disk differed and %s; that copy is kept as %s",
            name.c_str(), shortOf.what.c_str(), where.c_str());
        copiesnotice::NoteKeptAside(name, shortOf.kind);
      }
      copiesnotice::NoteMet(name, save, merged);
    };
    return answer;
  };
}

}  // namespace

std::string Rms::SettingsName(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "save%d.rms", slot);
  return name;
}

std::string Rms::DocumentPath(const std::string& name) {
  return host::Paths::Current().documents() + "/" + name;
}

bool Rms::WriteDocument(const std::string& name, const host::Bytes& bytes, bool mirror, const Taker& take) {
  const std::string path = DocumentPath(name);
  // A file that this run never read, because it could not be read at start, keeps what it holds for
  // the run (host::PlayerFile): the values in memory stand on the defaults. Nor is any file of the player's
  // progress while one of them is held so (ProgressHeld).
  const bool progress = IsProgressFile(name);
  if (progress && ProgressHeld()) return false;
  bool heldForRoom = false;
  const host::PlayerFileWrite written =
      FileOf(name).Write(bytes, savefile::kMaxSaveFileBytes, kTag, SaveFileRule(name, path, heldForRoom));
  // Held for room only when the write ended on the rule's hold (not on one of its earlier answers).
  if (savefile::IsSettingsFileName(name))
    HeldForRoom() = written.outcome == host::PlayerFileWrite::Outcome::kHeld && heldForRoom;
  if (progress) {
    if (written.written()) {
      ProgressNotWritten().erase(name);
    } else if (written.outcome == host::PlayerFileWrite::Outcome::kHeld) {
      ProgressNotWritten().insert(name);
    }
  }
  if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "could not write %s: %s", name.c_str(), written.error->description().c_str());
    return false;
  }
  if (!written.written()) return false;
  // The values in memory take what the merge added, so that the next save writes it too.
  if (written.stands != bytes && take) take(written.stands);
  // The save stands once the file is written: a mirror that fails is the storage's to catch up on.
  if (mirror && isCloudConfigured() && PersistentStorage::GetGameLoopStorage() != nullptr) {
    std::vector<unsigned char> mirrored(written.stands.begin(), written.stands.end());
    std::string n = name;
    GameLoopSave(n.data(), mirrored.data(), static_cast<int>(mirrored.size()));
  }
  return true;
}

host::ReadOutcome Rms::ReadDocument(const std::string& name, host::Bytes& bytes) {
  const std::string path = DocumentPath(name);
  host::ErrorPtr error;
  host::ReadOutcome outcome = FileOf(name).Read(bytes, savefile::kMaxSaveFileBytes, kTag, &error);
  // Copies of the file that an earlier run took out of its place and left to be met (it was killed while
  // it held another program's save): met now, by the save's own merge, so that the run goes on with
  // what they hold (every purchase of either).
  if (outcome == host::ReadOutcome::kRead && FileOf(name).HasCopiesToMeet() &&
      savefile::IsAcceptableSaveFile(name.c_str(), bytes.data(), static_cast<int>(bytes.size()))) {
    const host::Bytes read = bytes;
    WriteDocument(name, read, false, [&bytes](const host::Bytes& stands) { bytes = stands; });
  }
  // What cannot be read now is left as it is: not even a cloud copy takes its place.
  if (outcome == host::ReadOutcome::kCannotReadNow) return outcome;
  if (outcome == host::ReadOutcome::kDamaged) {
    // No file of ours stands there (a folder, a FIFO, one too large): kept aside, and a cloud copy
    // may take its place.
    SetAside(name, error->description());
    bytes.clear();
  }
  // Which copy stands, the local file or the cloud's, is the storage's to say; it has written the one
  // that stands in the local file's place.
  int size = 0;
  std::unique_ptr<unsigned char[]> copy(GameLoopLoad(name.c_str(), size));
  if (copy == nullptr || size < 0) return outcome;
  const host::Bytes own = outcome == host::ReadOutcome::kRead ? std::move(bytes) : host::Bytes();
  bytes.assign(copy.get(), copy.get() + size);
  // What this device held and what stands now: the player is told what the meeting took, and what it
  // left out (kept aside) even where the copy that stands is this device's own.
  copiesnotice::NoteMet(name, own, bytes);
  return host::ReadOutcome::kRead;
}

PersistentStorage::CopyRules Rms::CopyRules() {
  PersistentStorage::CopyRules rules;
  rules.accepts = [](const std::string& name, const host::Bytes& copy) {
    return savefile::IsAcceptableSaveFile(name.c_str(), copy.data(), static_cast<int>(copy.size()));
  };
  rules.merge = [](const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                   PersistentStorage::Lineage lineage, host::Bytes& merged, std::string& why,
                   PersistentStorage::MergeShort& shortOf) {
    return savefile::MergeCopies(name, newer, older, lineage, merged, why, &shortOf);
  };
  rules.keptAside = [](const std::string& name, int kind, const std::string&) {
    copiesnotice::NoteKeptAside(name, kind);
  };
  return rules;
}

void Rms::SetAside(const std::string& name, const std::string& why) {
  FileOf(name).Forget();
  std::string moved;
  host::MoveFileAside(DocumentPath(name), &moved);
  if (moved.empty()) {
    host::Log::Warningf(kTag, "%s ignored: %s (it could not be moved aside)", name.c_str(), why.c_str());
  } else {
    host::Log::Warningf(kTag, "%s ignored: %s (kept as %s)", name.c_str(), why.c_str(), moved.c_str());
  }
}

bool Rms::DocumentExists(const std::string& name) {
  return access(DocumentPath(name).c_str(), F_OK) == 0;
}

void Rms::DeleteDocument(const std::string& name) {
  if (host::ErrorPtr error = host::RemoveFile(DocumentPath(name))) {
    if (!host::IsHeld(DocumentPath(name)))
      host::Log::Warningf(kTag, "could not delete %s: %s", name.c_str(), error->description().c_str());
  }
}

bool Rms::PersistantStorageBusy() {
  return CheckStorageState() == 0;
}

namespace {

// What the values in memory take of a copy a save merged with the disk's (Rms::Taker): what the
// merge keeps of the player's, never the settings of this run, which the next save writes again.
void TakeSettings(const host::Bytes& copy) {
  savefile::Settings s;
  std::string error;
  if (!savefile::DecodeSettings(copy, s, error)) return;
  ExampleGame* game = ExampleGame::Instance();
  for (int i = 0; i < 4; ++i) game->bestRecords[i] = s.best[i];
  game->batteries = s.batteries;
  game->creditedPurchases = s.credited;
}

void TakeUpdate(const host::Bytes& copy) {
  savefile::Update u;
  std::string error;
  GameApp* app = GameApp::Instance();
  if (app == nullptr || !savefile::DecodeUpdate(copy, u, error)) return;
  app->rateLinkLaunched = u.rateLinkLaunched;
  app->rewardMessageShown = u.rewardMessageShown;
  app->launchNumber = u.launchNumber;
}

void TakeVersus(const host::Bytes& copy) {
  savefile::Record r[5];
  std::string error;
  if (!savefile::DecodeVersus(copy, r, error)) return;
  ExampleGame* game = ExampleGame::Instance();
  for (int i = 0; i < 5; ++i) game->versusRecords[i] = r[i];
}

void TakeGhost(const host::Bytes& copy) {
  std::vector<savefile::GhostSample> samples;
  std::string error;
  if (!copy.empty() && !savefile::DecodeGhost(copy, samples, error)) return;
  auto& ghost = ExampleGame::Instance()->raceGhost;
  ghost.clear();
  ghost.reserve(static_cast<int>(samples.size()));
  for (const savefile::GhostSample& sample : samples)
    ghost.Add(RaceModeScorePosition{static_cast<float>(sample.tenths / 10.0), sample.score});
}

void TakePurchase(const host::Bytes& copy) {
  int appType = 0;
  std::string error;
  if (!savefile::DecodePurchase(copy, appType, error)) return;
  if (GameApp* app = GameApp::Instance()) app->appType = appType;
}

}  // namespace

// --- Settings -----------------------------------------------------------------------------------

bool Rms::ProgressHeld() {
  for (const std::string& name : {SettingsName(SETTINGS_SLOT), std::string(kAchievementsFile),
                                  std::string(kVersusFile), std::string(kGhostFile)}) {
    const std::string path = DocumentPath(name);
    if (!host::IsHeld(path) || FileOf(name).Knows()) continue;
    // One that is not there (any more) holds nothing of the player's to keep.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
    return true;
  }
  return false;
}

bool Rms::LastSaveHeldForRoom() {
  return HeldForRoom();
}

bool Rms::ProgressNotKept() {
  return ProgressHeld() || !ProgressNotWritten().empty();
}

bool Rms::IsProgressFile(const std::string& name) {
  return name == SettingsName(SETTINGS_SLOT) || name == kAchievementsFile || name == kShareListsFile ||
         name == kVersusFile || name == kGhostFile;
}

bool Rms::SaveSettings(int slot, bool* purchaseStateWritten) {
  if (purchaseStateWritten != nullptr) *purchaseStateWritten = false;
  if (PersistantStorageBusy()) return false;
  ExampleGame* game = ExampleGame::Instance();
  GameApp* app = GameApp::Instance();
  savefile::Settings s;
  for (int i = 0; i < 4; ++i) s.best[i] = game->bestRecords[i];
  for (int i = 0; i < ExampleGame::PROTOTYPES; ++i) s.prototypes[i] = ExampleGame::m_cardProp[i];
  for (int i = 0; i < ExampleGame::MAX_ROWS; ++i) s.slides[i] = game->slides[i];
  s.rows = ExampleGame::NUM_OF_SLIDERS;
  s.colours = ExampleGame::NUM_OF_CARDS;
  s.powerups = ExampleGame::NUM_OF_POWERUP;
  s.spareSetting = game->spareSetting;
  s.rushFactorX100 = savefile::RushFactorToFile(game->rushFactor);
  s.firstRun = app != nullptr ? app->firstRun : true;
  s.regionGlowOn = game->regionGlowOn;
  s.cardBacksOn = game->cardBacksOn;
  s.gapMatchOption = game->gapMatchOption;
  s.language = app != nullptr ? app->language : 0;
  if (VUZ::Managers::SoundManager* sounds = Sounds()) {
    s.musicOn = sounds->m_bMusicEnabled;
    s.sfxOn = sounds->m_bSFXEnabled;
  }
  s.batteries = game->batteries;
  s.credited = game->creditedPurchases;
  std::string refused;
  const host::Bytes encoded = savefile::EncodeSettings(s, &refused);
  if (encoded.empty())
    host::Log::Warningf(kTag, "%s not written: %s", SettingsName(slot).c_str(), refused.c_str());
  const bool written = !encoded.empty() && WriteDocument(SettingsName(slot), encoded, true, &TakeSettings);
  SaveUpdate();
  SaveHistogram();
  SaveUpdateV110();
  const bool purchase = SaveUpdateV121();
  if (purchaseStateWritten != nullptr) *purchaseStateWritten = purchase;
  return written;
}

void Rms::LoadSettings(int slot) {
  RemoveLeftovers();
  const std::string name = SettingsName(slot);
  // The cloud copy of the settings is pulled first; the four other files follow.
  host::Bytes bytes;
  const host::ReadOutcome read = ReadDocument(name, bytes);
  LoadUpdate();
  LoadHistogram();
  LoadUpdateV110();
  LoadUpdateV121();
  // Without the file, or with one that cannot be read now, nothing changes.
  if (read != host::ReadOutcome::kRead) return;
  savefile::Settings s;
  std::string error;
  if (!savefile::DecodeSettings(bytes, s, error)) {
    SetAside(name, error);
    return;
  }
  ExampleGame* game = ExampleGame::Instance();
  GameApp* app = GameApp::Instance();
  for (int i = 0; i < 4; ++i) game->bestRecords[i] = s.best[i];
  ExampleGame::NUM_OF_SLIDERS = s.rows;
  ExampleGame::NUM_OF_CARDS = s.colours;
  ExampleGame::NUM_OF_POWERUP = s.powerups;
  game->spareSetting = s.spareSetting;
  game->rushFactor = savefile::RushFactorFromFile(s.rushFactorX100);
  if (app != nullptr) {
    app->firstRun = s.firstRun;
    app->language = s.language;
  }
  game->regionGlowOn = s.regionGlowOn;
  game->cardBacksOn = s.cardBacksOn;
  game->gapMatchOption = s.gapMatchOption;
  if (VUZ::Managers::SoundManager* sounds = Sounds()) {
    sounds->m_bMusicEnabled = s.musicOn;
    sounds->m_bSFXEnabled = s.sfxOn;
  }
  game->batteries = s.batteries;
  game->creditedPurchases = s.credited;
}

// --- Update file ----------------------------------------------------------------------------------

void Rms::SaveUpdate() {
  GameApp* app = GameApp::Instance();
  savefile::Update u;
  if (app != nullptr) {
    u.rateLinkLaunched = app->rateLinkLaunched;
    u.rewardMessageShown = app->rewardMessageShown;
    u.launchNumber = app->launchNumber;
    // A theme that could not be read this run stays the player's choice for the next.
    u.skin = app->heldBackSkin != 0 ? app->heldBackSkin : app->skin;
  }
  const host::Bytes bytes = savefile::EncodeUpdate(u);
  if (!WriteDocument(kUpdateFile, bytes, true, &TakeUpdate)) return;
  std::printf("\nW-------- ratelinklaunched:%d", u.rateLinkLaunched ? 1 : 0);
  std::printf("\nW-------- rewardmessage:%d", u.rewardMessageShown ? 1 : 0);
  std::printf("\nW-------- launchnumber:%d", u.launchNumber);
  std::printf("\nW-------- skinindex:%d", u.skin);
  if (isCloudConfigured()) {
    std::printf("\n----- buffer:");
    for (uint8_t b : bytes) std::printf("%d ", b);
  }
}

void Rms::LoadUpdate() {
  GameApp* app = GameApp::Instance();
  host::Bytes bytes;
  switch (ReadDocument(kUpdateFile, bytes)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kMissing:
      if (app != nullptr) {
        app->rateLinkLaunched = false;
        app->rewardMessageShown = false;
        app->launchNumber = 0;
      }
      return;
    case host::ReadOutcome::kDamaged:
    case host::ReadOutcome::kCannotReadNow:
      // The values in memory stay; a launch count of 0 that no file gave deletes nothing.
      return;
  }
  savefile::Update u;
  std::string error;
  if (!savefile::DecodeUpdate(bytes, u, error)) {
    SetAside(kUpdateFile, error);
    return;
  }
  if (app == nullptr) return;
  app->rateLinkLaunched = u.rateLinkLaunched;
  app->rewardMessageShown = u.rewardMessageShown;
  app->launchNumber = u.launchNumber;
  int skin = u.skin;
  // A first launch whose theme packs do not fit this version starts on theme 0 without them; when
  // "theme.txt" cannot be read (now, or it is no list of ours) nothing is known against them, and
  // they stay.
  if (u.launchNumber == 0 && ThemeVersionOnFile() == ThemeVersion::kDoesNotFit) {
    skin = 0;
    DeleteAllSkins();
  }
  // The theme held back this run (it could not be read) stays so until the next start; the loading
  // screen reads the settings again after it may have given way.
  if (skin != 0 && skin == app->heldBackSkin) return;
  app->SetSkin(skin);
}

// --- Race ghost ---------------------------------------------------------------------------------

void Rms::SaveHistogram() {
  ExampleGame* game = ExampleGame::Instance();
  const auto& trace = game->raceTrace;
  auto& ghost = game->raceGhost;
  // Only the trace of a single-player race that was finished (the last sample at the target or
  // beyond: scores overshoot it) may become the ghost.
  if (game->traceMode != ExampleGame::MODE_RACE || game->traceTwoPlayer) return;
  if (trace.Length() < 5 || trace.Last().score < ExampleGame::RACE_TARGET) return;
  const bool replace =
      ghost.IsEmpty() || trace.Last().time < ghost.Last().time ||
      (ghost.Last().score >= ExampleGame::RACE_TARGET && trace.Last().time <= ghost.Last().time);
  if (!replace) return;
  // Only a ghost its file can hold replaces the recorded one.
  if (trace.Length() > savefile::kMaxGhostSamples) {
    host::Log::Warningf(kTag, "%s not written: the race took %d samples, more than the %d it may hold",
                        kGhostFile, trace.Length(), savefile::kMaxGhostSamples);
    return;
  }
  ghost.Copy(trace);
  std::vector<savefile::GhostSample> samples(static_cast<size_t>(ghost.Length()));
  for (int i = 0; i < ghost.Length(); ++i) {
    samples[i].score = ghost[i].score;
    samples[i].tenths = static_cast<int32_t>(ghost[i].time * 10.0f);
  }
  WriteDocument(kGhostFile, savefile::EncodeGhost(samples.data(), static_cast<int>(samples.size())), true,
                &TakeGhost);
}

void Rms::LoadHistogram() {
  ExampleGame* game = ExampleGame::Instance();
  host::Bytes bytes;
  const host::ReadOutcome read = ReadDocument(kGhostFile, bytes);
  // A ghost that cannot be read now (or was set aside) is not replaced by nothing: the one in
  // memory stays, and so does the file.
  if (read == host::ReadOutcome::kCannotReadNow || read == host::ReadOutcome::kDamaged) return;
  if (read == host::ReadOutcome::kMissing || bytes.empty()) {
    game->raceGhost.clear();
    return;
  }
  std::vector<savefile::GhostSample> samples;
  std::string error;
  if (!savefile::DecodeGhost(bytes, samples, error)) {
    // A damaged ghost is not replaced by nothing: the one in memory stays.
    SetAside(kGhostFile, error);
    return;
  }
  // Room for every sample at once: a ghost as long as its file may hold takes linear time.
  const int count = static_cast<int>(samples.size());
  const int traced = game->raceTrace.Length();
  game->raceGhost.reserve(count);
  game->raceTrace.SetLengthAndKeepData(traced + count);
  for (int i = 0; i < count; ++i) {
    const RaceModeScorePosition p{static_cast<float>(samples[i].tenths / 10.0), samples[i].score};
    game->raceGhost.Add(p);
    game->raceTrace[traced + i] = p;
  }
}

// --- Two-player records and purchase state --------------------------------------------------------

void Rms::SaveUpdateV110() {
  ExampleGame* game = ExampleGame::Instance();
  savefile::Record r[5];
  for (int i = 0; i < 5; ++i) r[i] = game->versusRecords[i];
  WriteDocument(kVersusFile, savefile::EncodeVersus(r), true, &TakeVersus);
}

void Rms::LoadUpdateV110() {
  host::Bytes bytes;
  if (ReadDocument(kVersusFile, bytes) != host::ReadOutcome::kRead) return;
  savefile::Record r[5];
  std::string error;
  if (!savefile::DecodeVersus(bytes, r, error)) {
    SetAside(kVersusFile, error);
    return;
  }
  ExampleGame* game = ExampleGame::Instance();
  for (int i = 0; i < 5; ++i) game->versusRecords[i] = r[i];
}

bool Rms::SaveUpdateV121() {
  GameApp* app = GameApp::Instance();
  return WriteDocument(kPurchaseFile, savefile::EncodePurchase(app != nullptr ? app->appType : 0), true,
                       &TakePurchase);
}

void Rms::LoadUpdateV121() {
  host::Bytes bytes;
  if (ReadDocument(kPurchaseFile, bytes) != host::ReadOutcome::kRead) return;
  int appType = 0;
  std::string error;
  if (!savefile::DecodePurchase(bytes, appType, error)) {
    SetAside(kPurchaseFile, error);
    return;
  }
  if (GameApp* app = GameApp::Instance()) app->appType = appType;
}

// --- Cloud choice ---------------------------------------------------------------------------------

bool Rms::GetiCloudSetting() {
  host::Bytes bytes;
  host::ErrorPtr error;
  // The persistent storage owns the file: what is to be done with a damaged one is its business.
  if (host::ReadStoreFile(DocumentPath(kConfigFile), bytes, savefile::kConfigSize, kTag, &error) !=
      host::ReadOutcome::kRead) {
    // A read given up because the program is ending is no fault of the file: the door's one line
    // says so.
    if (!host::GivenUpForTheEnd(error)) std::printf("could not open for reading\n");
    return false;
  }
  bool cloud = false;
  std::string why;
  if (!savefile::DecodeConfig(bytes, cloud, why)) return false;
  return cloud;
}

void Rms::iCloudSettingSave(bool on) {
  // A choice file that cannot be read now keeps the choice it holds: nor does the mirror change for
  // this run.
  const host::Bytes choice = savefile::EncodeConfig(on);
  host::PlayerFile file(DocumentPath(kConfigFile));
  if (!PersistentStorage::WriteChoiceFile(file, choice[0] != 0, choice[1] != 0)) return;
  GameloopSetCloudStorage(on);
}

// --- The versions list of the theme packs --------------------------------------------------------

bool Rms::GetVersionFromFile(const char*) {
  return ThemeVersionOnFile() == ThemeVersion::kFits;
}

Rms::ThemeVersion Rms::ThemeVersionOnFile() {
  const std::string path = DocumentPath(kThemeFile);
  host::Bytes bytes;
  host::ErrorPtr error;
  switch (host::ReadStoreFile(path, bytes, savefile::kMaxThemeFileBytes, kTag, &error)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kMissing:
      return ThemeListsSetAside().count(path) != 0 ? ThemeVersion::kUnknown : ThemeVersion::kDoesNotFit;
    case host::ReadOutcome::kDamaged:
      // No list of ours (a folder, a FIFO, a device, one too large): set aside, and as a list that
      // cannot be read it says nothing of the themes.
      SetAside(kThemeFile, error->description());
      ThemeListsSetAside().insert(path);
      return ThemeVersion::kUnknown;
    case host::ReadOutcome::kCannotReadNow:
      return ThemeVersion::kUnknown;
  }
  std::string versions;
  std::string why;
  if (!savefile::DecodeThemeText(bytes, versions, why)) {
    SetAside(kThemeFile, why);
    ThemeListsSetAside().insert(path);
    return ThemeVersion::kUnknown;
  }
  const VUZ::Types::String version = VUZ::Common::HardwareDevice::GetKorvaneGameVersion();
  const char* text = version.toCharArray();
  return savefile::VersionsListHas(versions, text != nullptr ? text : "") ? ThemeVersion::kFits
                                                                          : ThemeVersion::kDoesNotFit;
}

void Rms::SaveVersion(const char* text) {
  if (text == nullptr) return;
  const host::Bytes bytes = savefile::EncodeThemeText(text);
  if (bytes.empty()) {
    host::Log::Warningf(kTag, "%s not written: a versions list of %zu bytes, more than the %zu it may hold",
                        kThemeFile, std::strlen(text), savefile::kMaxThemeVersionsBytes);
    return;
  }
  WriteDocument(kThemeFile, bytes, false);
}

void Rms::ForgetRun() {
  ThemePacks::ForgetPackChecks();
  host::PlayerFile::ForgetShared();
  ProgressNotWritten().clear();
  ThemeListsSetAside().clear();
  copiesnotice::ForgetRun();
  purchasenotices::ForgetRun();
}

bool Rms::IsStoreFile(const std::string& name) {
  // The files of this store, the achievement files written beside them, the notice of copies that met
  // and the record of notices told (copiesnotice), the purchase notices and their record of notices told
  // (purchasenotices), and the theme packs.
  static const char* const kOwned[] = {kUpdateFile,
                                       kGhostFile,
                                       kVersusFile,
                                       kPurchaseFile,
                                       kConfigFile,
                                       kThemeFile,
                                       kAchievementsFile,
                                       kShareListsFile,
                                       savefile::kCopiesNoticeFile,
                                       savefile::kCopiesToldFile,
                                       savefile::kPurchaseNoticesFile,
                                       savefile::kPurchasesToldFile};
  for (const char* known : kOwned) {
    if (name == known) return true;
  }
  int n = 0;
  int used = 0;
  if (std::sscanf(name.c_str(), "save%d.rms%n", &n, &used) == 1 && static_cast<size_t>(used) == name.size())
    return true;
  return ThemePacks::ThemeOfFile(name) != 0;
}

void Rms::RemoveLeftovers() {
  const int removed = host::RemoveLeftoverTemporaries(host::Paths::Current().documents(), &Rms::IsStoreFile);
  if (removed > 0) host::Log::Infof(kTag, "removed %d temporary file(s) of an interrupted save", removed);
  unmergedcopies::Gather(host::Paths::Current().documents());
  ThemePacks::RemoveUnchecked();
}

void Rms::DeleteAllSkins() {
  ThemePacks::PackDelete(1);
  DeleteDocument(kThemeFile);
}
