/*
 * Signs in the local player and relays scores, achievements, views and friend lookups to the
 * injected game service, whose answers arrive in callbacks that check alive_ before touching the
 * manager. A snapshot runs as a chain from retrieveFriends through loadCategories and
 * retrieveTopScores to FinishTopScores, which writes archives in Documents while file-level flags
 * mark it as in progress. A later compareScoresForCategory reads those archives, loads fresh
 * scores and reports which friends overtook the player; it needs friends and leaderboards loaded
 * first. Failed score reports go to a cache file and are sent again after a sign-in.
 */
#include "modules/GCManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/ui/Alert.h"
#include "modules/GCWrapper.h"

using host::services::RankedScore;

namespace {

constexpr const char* kTag = "modules";

const bool kDefaults = host::Settings::DefineDefault(GCManager::kSupportedSetting, "1");

// Module-wide state of the snapshot, the comparison and the local player's score load.
int gLPCategoriesDone = 0;
int gLPerrors = 0;
// Set by retrieveAndSaveScoresForCompare to ask for the player's own scores and a report through
// savedForCompare on top of the friends' snapshot. A plain saveFriendsScoreToFile leaves it off
// and ends without a report.
bool gSavingScoresForCompare = false;
// Keeps a second comparison out while one is under way: both would read the same archives and
// write them back.
bool gLoadingScoresForCompare = false;
// Tells the answers for friends and leaderboards that a snapshot waits for them, so they start the
// next step instead of just storing what arrived. While it is set, saveFriendsScoreToFile turns
// further requests away.
bool gSavingFriendsScores = false;

void CopyCut(char (&out)[30], const std::string& text) {
  // The buffer holds 30 bytes, so at most 29 are copied and the last is left for the terminator: a
  // text of 40 bytes keeps its first 29. Longer identifiers are thus cut in a GCScore and may no
  // longer equal the full ones.
  const size_t n = std::min(text.size(), sizeof out - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

char* Duplicate(const std::string& text) {
  char* copy = new char[text.size() + 1];
  // The extra byte takes the terminator along. The copy comes from new[], so whoever ends up
  // owning it has to release it with delete[].
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The keys and value types here are the format of both archives. ScoreFromValue demands each of
// them, so a field changed on one side alone makes existing snapshots unreadable.
host::Value ScoreValue(const RankedScore& s) {
  return host::Value(host::ValueDictionary{{"playerID", host::Value(s.playerID)},
                                           {"category", host::Value(s.category)},
                                           {"value", host::Value(s.value)},
                                           {"formattedValue", host::Value(s.formattedValue)},
                                           {"rank", host::Value(static_cast<int64_t>(s.rank))},
                                           {"date", host::Value(s.date)},
                                           {"context", host::Value(s.context)}});
}

// A score as ScoreValue writes it; nothing for a value of another shape.
std::optional<RankedScore> ScoreFromValue(const host::Value& v) {
  if (!v.isDictionary()) return std::nullopt;
  const host::Value playerID = v["playerID"], category = v["category"], value = v["value"],
                    formattedValue = v["formattedValue"], rank = v["rank"], date = v["date"],
                    context = v["context"];
  // One missing or wrongly typed field rejects the score, and the callers then reject the whole
  // snapshot. The date must be stored as a double; an integer there does not pass.
  if (!playerID.isString() || !category.isString() || !value.isInt() || !formattedValue.isString() ||
      !rank.isInt() || !date.isDouble() || !context.isInt())
    return std::nullopt;
  RankedScore s;
  s.playerID = playerID.stringValue();
  s.category = category.stringValue();
  s.value = value.intValue();
  s.formattedValue = formattedValue.stringValue();
  const int64_t r = rank.intValue();
  // The archive holds 64 bits but the field 32. A rank outside 0 to 2147483647 becomes 0 instead
  // of wrapping: 3000000000 would otherwise turn negative in the cast.
  s.rank = r < 0 || r > INT32_MAX ? 0 : static_cast<int32_t>(r);
  s.date = date.doubleValue();
  s.context = context.intValue();
  return s;
}

// The lists of scores by category as ScoresToValue writes them; nothing when any of it is of
// another shape.
std::optional<std::map<std::string, std::vector<RankedScore>>> ScoresFromValue(const host::Value& v) {
  std::map<std::string, std::vector<RankedScore>> out;
  if (!v.isDictionary()) return std::nullopt;
  for (const auto& [category, list] : v.asDictionary()) {
    if (!list.isArray()) return std::nullopt;
    // Taking the reference creates the entry, so a leaderboard stored with an empty list comes
    // back as an empty list and not as a missing leaderboard.
    std::vector<RankedScore>& scores = out[category];
    for (const host::Value& item : list.asArray()) {
      auto s = ScoreFromValue(item);
      if (!s) return std::nullopt;
      scores.push_back(*s);
    }
  }
  return out;
}

host::Value ScoresToValue(const std::map<std::string, std::vector<RankedScore>>& scores) {
  host::ValueDictionary d;
  for (const auto& [category, list] : scores) {
    host::ValueArray items;
    for (const RankedScore& s : list) items.push_back(ScoreValue(s));
    d.set(category, host::Value(std::move(items)));
  }
  return host::Value(std::move(d));
}

// The scores by category as LocalScoresToValue writes them; nothing when any of it is of another
// shape.
std::optional<std::map<std::string, RankedScore>> LocalScoresFromValue(const host::Value& v) {
  std::map<std::string, RankedScore> out;
  if (!v.isDictionary()) return std::nullopt;
  for (const auto& [category, item] : v.asDictionary()) {
    auto s = ScoreFromValue(item);
    if (!s) return std::nullopt;
    out[category] = *s;
  }
  return out;
}

host::Value LocalScoresToValue(const std::map<std::string, RankedScore>& scores) {
  host::ValueDictionary d;
  for (const auto& [category, s] : scores) d.set(category, ScoreValue(s));
  return host::Value(std::move(d));
}

// The snapshot by leaderboard under `key` ("Scores" for the friends', "LPScores" for the player's) of an
// archive's bytes, as its writer writes it; nothing for bytes of another shape.
std::optional<host::ValueDictionary> SnapshotOf(const host::Bytes& bytes, const char* key) {
  host::Value root;
  // Decode returns an error pointer, so null means success.
  if (host::Archive::Decode(bytes, root) != nullptr || !root.isDictionary()) return std::nullopt;
  const host::Value snapshot = root[key];
  // The key decides the shape: under "LPScores" each leaderboard has a single score, under any
  // other key a list of scores. The parsed result is used just as a check; the raw dictionary is
  // returned so that JoinSnapshots can compare and copy leaderboards as they were stored.
  const bool ours = std::strcmp(key, "LPScores") == 0 ? LocalScoresFromValue(snapshot).has_value()
                                                      : ScoresFromValue(snapshot).has_value();
  if (!ours) return std::nullopt;
  return snapshot.asDictionary();
}

// A snapshot this manager writes and another one found in its place (another program's, or a backup
// put back) as one, by leaderboard: each leaderboard this manager loaded anew since it last read or
// wrote the file (every one of its own, when it knows nothing of the file) is its own, and every other
// is the other's; one that only one of them holds stays.
host::ValueDictionary JoinSnapshots(const host::ValueDictionary* base, const host::ValueDictionary& ours,
                                    const host::ValueDictionary& theirs) {
  // The join starts from the other snapshot, so whatever it holds stays unless the loop replaces
  // it.
  host::ValueDictionary joined = theirs;
  for (const auto& [board, scores] : ours) {
    const host::Value* was = base != nullptr ? base->find(board) : nullptr;
    // Example: base {A:1, B:2}, ours {A:1, B:5}, theirs {A:9, C:3}. A is unchanged since the base
    // and present in theirs, so 9 stays; B differs from the base, so 5 is set; C is untouched. The
    // result is {A:9, B:5, C:3}. With a null base, each of our leaderboards wins.
    if (was == nullptr || !(*was == scores) || !joined.contains(board)) joined.set(board, scores);
  }
  return joined;
}

}  // namespace

GCScore::GCScore(const RankedScore* score) {
  // A null score leaves the fields at their defaults, the same state as the unfilled cells of a
  // BuildTable row.
  if (score == nullptr) return;
  value = score->value;
  rank = score->rank;
  context = score->context;
  date = score->date;
  CopyCut(formattedValue, score->formattedValue);
  CopyCut(category, score->category);
  CopyCut(playerID, score->playerID);
}

// Each text is an own copy made with new[], so the description does not depend on the service's
// object. The destructor releases the four with delete[], so anything else stored in these
// pointers must come from new[] too.
GCAchievementDescription::GCAchievementDescription(const host::services::AchievementDescription& d)
    : identifier(Duplicate(d.identifier)),
      title(Duplicate(d.title)),
      unachievedDescription(Duplicate(d.unachievedDescription)),
      achievedDescription(Duplicate(d.achievedDescription)),
      maximumPoints(d.maximumPoints),
      hidden(d.hidden) {}

GCAchievementDescription::~GCAchievementDescription() {
  delete[] identifier;
  delete[] title;
  delete[] unachievedDescription;
  delete[] achievedDescription;
}

bool GCManager::isOSSupported() {
  (void)kDefaults;
  return host::Settings::Current().GetBool(kSupportedSetting, true);
}

bool GCManager::savingScoresForCompare() {
  return gSavingScoresForCompare;
}
bool GCManager::loadingScoresForCompare() {
  return gLoadingScoresForCompare;
}
bool GCManager::savingFriendsScores() {
  return gSavingFriendsScores;
}
void GCManager::ResetFlagsForTesting() {
  // The flags and counters belong to the file and not to a manager, so destroying a manager does
  // not clear them; a test has to call this to start afresh.
  gLPCategoriesDone = gLPerrors = 0;
  gSavingScoresForCompare = gLoadingScoresForCompare = gSavingFriendsScores = false;
}

std::string GCManager::DocumentsFile(const std::string& name) {
  return host::Paths::Current().documents() + "/" + name;
}

// --- the snapshots in Documents ------------------------------------------------------------------

host::PlayerFile& GCManager::ArchiveFile(const std::string& name) {
  const std::string path = DocumentsFile(name);
  std::unique_ptr<host::PlayerFile>& file = archiveFiles_[name];
  // The PlayerFile is kept between calls because it remembers what was last read or written, which
  // a later write needs to notice a foreign copy. It is made anew when the Documents folder has
  // changed, since that memory belongs to the former path.
  if (!file || file->path() != path) file = std::make_unique<host::PlayerFile>(path);
  return *file;
}

bool GCManager::WriteArchive(const std::string& name, const char* key, host::Value value) {
  const host::Bytes bytes =
      host::Archive::Encode(host::Value(host::ValueDictionary{{key, std::move(value)}}));
  // An empty encoding is refused, because zero bytes on disk would be read back as a file that
  // holds no snapshot.
  if (bytes.empty()) return false;
  if (bytes.size() > kMaxArchiveBytes) {
    host::Log::Warningf(kTag, "GC Manager -> %s not written: %zu bytes, more than the %zu it may hold",
                        name.c_str(), bytes.size(), kMaxArchiveBytes);
    return false;
  }
  // A snapshot another program wrote since this manager last read or wrote the file (or a backup put
  // back) joins this one by leaderboard; one that is no snapshot is set aside. One that could not be read
  // this run keeps what it holds (its read said so once).
  const std::string file = DocumentsFile(name);
  const host::PlayerFileWrite written = ArchiveFile(name).Write(
      bytes, kMaxArchiveBytes, kTag,
      [&](const host::Bytes* base, const host::Bytes& mine, const host::Bytes& theirs) {
        // `mine`: this manager's snapshot, or the join of it with a copy met before in this write.
        if (theirs.empty()) return host::PlayerFileMerge::Write(mine);  // an archive that keeps nothing
        // The other copy must pass the same shape check as a normal read; a file with some other
        // content is refused instead of being joined.
        const std::optional<host::ValueDictionary> there = SnapshotOf(theirs, key);
        if (!there) return host::PlayerFileMerge::Refused("no scores by leaderboard");
        // Without a usable base the join cannot tell which leaderboards are new, and then prefers
        // its own for all of them.
        const std::optional<host::ValueDictionary> was =
            base != nullptr ? SnapshotOf(*base, key) : std::optional<host::ValueDictionary>();
        // Decoded from `mine` and not taken from the value passed in, because `mine` may already
        // contain an earlier join of this same write.
        const std::optional<host::ValueDictionary> ours = SnapshotOf(mine, key);
        host::Bytes joined = host::Archive::Encode(host::Value(host::ValueDictionary{
            {key, host::Value(JoinSnapshots(was ? &*was : nullptr, ours ? *ours : host::ValueDictionary(),
                                            *there))}}));
        // Each snapshot may fit by itself while the two together do not, so the limit is checked
        // again on the joined bytes.
        if (joined.empty() || joined.size() > kMaxArchiveBytes)
          return host::PlayerFileMerge::Hold("the scores of both do not fit one file");
        host::PlayerFileMerge answer = host::PlayerFileMerge::Write(std::move(joined));
        // The path is captured by value, so the message does not rely on this function's locals
        // still existing when it runs.
        answer.then = [file] {
          host::Log::Warningf(kTag,
                              "GC Manager -> %s is not the file this manager last read or wrote (another "
                              "program wrote it, or it was put back): joined with it by leaderboard",
                              file.c_str());
        };
        return answer;
      });
  if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "GC Manager -> %s not written: %s", name.c_str(),
                        written.error ? written.error->localizedDescription().c_str() : "unknown");
  }
  return written.written();
}

std::optional<host::Value> GCManager::ReadArchive(const std::string& name, const char* key,
                                                  host::ReadOutcome& outcome, bool& empty) {
  host::PlayerFile& file = ArchiveFile(name);
  // Cleared first, so `empty` is meaningful on each return. An empty file is reported as kRead
  // with `empty` set and no value, which lets callers tell it from a missing one.
  empty = false;
  host::Bytes bytes;
  host::ErrorPtr error;
  outcome = file.Read(bytes, kMaxArchiveBytes, kTag, &error);
  if (outcome == host::ReadOutcome::kRead && bytes.empty()) {
    empty = true;
    return std::nullopt;
  }
  host::Value root;
  // The bytes were read, but decoding can still fail. The outcome is then derived from that error,
  // so a caller sees the failure just as it sees one of the read itself.
  if (outcome == host::ReadOutcome::kRead && (error = host::Archive::Decode(bytes, root)) != nullptr)
    outcome = host::OutcomeOf(error);
  // Damaged files alone are set aside. One that cannot be read at the moment stays where it is and
  // may be readable later.
  if (outcome == host::ReadOutcome::kDamaged) file.SetAside(error->description(), kTag);
  if (outcome != host::ReadOutcome::kRead) return std::nullopt;
  if (!root.isDictionary()) {
    SetAsideArchive(name, "no dictionary of scores", outcome);
    return std::nullopt;
  }
  // The value under the key is not checked here. The callers parse it, and call SetAsideArchive
  // themselves when its shape is wrong.
  return root[key];
}

void GCManager::SetAsideArchive(const std::string& name, const char* why, host::ReadOutcome& outcome) {
  ArchiveFile(name).SetAside(why, kTag);
  // Bytes that decode but hold no snapshot count as damaged from here on. compareScoresForCategory
  // relies on this: an outcome other than kRead keeps it from writing the archive back.
  outcome = host::ReadOutcome::kDamaged;
}

GCManager::GCManager(std::shared_ptr<host::services::GameService> service) : service_(std::move(service)) {
  // With the support setting off or without a service no handler is registered, so changes of the
  // player are not passed on.
  if (isOSSupported() && service_) {
    playerHandler_ = service_->AddPlayerChangedHandler(
        [this](const host::services::LocalPlayer&) { authenticationChanged(); });
    viewHandler_ = service_->AddViewClosedHandler(
        [](host::services::ViewRequest::Kind) { host::Log::Infof(kTag, "GC Manager -> view dismissed"); });
  }
}

// The two standing handlers are taken off the service, and one-time requests still under way are
// stopped by the flag: their callbacks find it false, or gone, and return before they use `this`.
GCManager::~GCManager() {
  *alive_ = false;
  if (service_) {
    service_->RemovePlayerChangedHandler(playerHandler_);
    service_->RemoveViewClosedHandler(viewHandler_);
  }
}

// --- sign-in ----------------------------------------------------------------------------------

void GCManager::authenticationChanged() {
  const host::services::LocalPlayer& player = service_->localPlayer();
  // Null stands for signed out. The alias pointer belongs to the service's player object, so a
  // receiver that wants it for longer has to copy it.
  GCWrapper::AuthenticatedWithPlayerName(player.authenticated ? player.alias.c_str() : nullptr);
}

bool GCManager::isLoggedIn() const {
  return service_ && service_->localPlayer().authenticated;
}

void GCManager::authenticateLocalPlayer() {
  // After a sign-in attempt that ended with an error, the player gets an alert instead of another
  // silent request to the service.
  if (shouldNotLoginAgain_) {
    host::ui::Alert alert;
    alert.message = "Game Center Disabled";
    alert.cancelButton = "Cancel";
    alert.otherButtons = {"Sign In"};
    std::weak_ptr<bool> alive = alive_;
    host::ui::ShowAlert(alert, [this, alive](int index) {
      if (alive.lock() && *alive.lock()) alertViewClickedButtonAtIndex(index);
    });
    return;
  }
  // The callback holds a weak pointer, so a waiting request does not keep the flag alive, and it
  // can tell a destroyed manager from a living one. The other requests in this file that use the
  // manager in their answers follow the same pattern.
  std::weak_ptr<bool> alive = alive_;
  service_->Authenticate([this, alive](const host::ErrorPtr& error) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    // The service's player state decides, not the absence of an error: an answer without an error
    // but without a signed-in player starts none of the follow-up loads.
    if (isLoggedIn()) {
      shouldNotLoginAgain_ = false;
      onPlayerAuthenticated();
    }
    if (error) shouldNotLoginAgain_ = true;
  });
}

void GCManager::alertViewClickedButtonAtIndex(int buttonIndex) {
  // Index 1 is "Sign In", the one entry in otherButtons; "Cancel" needs no action. Without a
  // urlOpener_ the button has no effect.
  if (buttonIndex == 1 && urlOpener_) urlOpener_("gamecenter:");
}

// Fills what later calls expect: the leaderboards for score tables, and the friends with their
// aliases for comparisons. The loads answer on their own, so nothing is guaranteed to be ready
// when this returns.
void GCManager::onPlayerAuthenticated() {
  loadCategories();
  retrieveFriends();
  checkForPreviousUnsubmittedScores();
}

// --- scores and the cache of failed reports ---------------------------------------------------

void GCManager::reportScore(int64_t score, const std::string& category) {
  std::weak_ptr<bool> alive = alive_;
  // Score and category are captured by value, because the callback needs them for the cache after
  // this call has ended. A successful report ends in the early return and leaves no trace.
  service_->ReportScore(score, category, [this, alive, score, category](const host::ErrorPtr& error) {
    auto flag = alive.lock();
    if (!flag || !*flag || !error) return;
    host::Log::Warningf(kTag, "GC Manager -> Error reporting score.");
    host::Log::Warningf(kTag, "Error description: %s", error->localizedDescription().c_str());
    if (!scoresCache_) scoresCache_.emplace();
    // The cache is a set of pairs: the same score failing twice on one leaderboard is kept once,
    // while 10 and 25 on the same leaderboard are two entries.
    scoresCache_->insert({category, score});
    WriteScoresCache();
  });
}

namespace {

constexpr const char* kScoresCacheKey = "ScoresCache";

// The failed reports a cache file's bytes hold, as WriteScoresCache writes them (an empty file holds
// none); nothing when they are no such set.
std::optional<std::vector<std::pair<std::string, int64_t>>> CachedReports(const host::Bytes& bytes) {
  std::vector<std::pair<std::string, int64_t>> reports;
  // An empty file is a valid cache without reports, so the answer is an empty list and not
  // nullopt, which would get the file set aside.
  if (bytes.empty()) return reports;
  host::Value root;
  if (host::Archive::Decode(bytes, root) != nullptr || !root.isDictionary()) return std::nullopt;
  const host::Value cache = root[kScoresCacheKey];
  if (!cache.isArray()) return std::nullopt;
  for (const host::Value& entry : cache.asArray()) {
    if (!entry.isDictionary()) return std::nullopt;
    for (const auto& [category, value] : entry.asDictionary()) {
      // One bad entry rejects the whole file, so no part of a doubtful cache is sent to the
      // service.
      if (!value.isInt()) return std::nullopt;
      reports.emplace_back(category, value.intValue());
    }
  }
  return reports;
}

// Each report becomes a dictionary of its own within an array: the set {("easy", 10), ("easy",
// 25)} is stored as [{"easy": 10}, {"easy": 25}]. One dictionary for all of them could hold just
// one score per leaderboard.
host::Bytes EncodeCachedReports(const std::set<std::pair<std::string, int64_t>>& reports) {
  host::ValueArray entries;
  for (const auto& [category, score] : reports) {
    entries.emplace_back(host::ValueDictionary{{category, host::Value(score)}});
  }
  return host::Archive::Encode(
      host::Value(host::ValueDictionary{{kScoresCacheKey, host::Value(std::move(entries))}}));
}

}  // namespace

host::PlayerFile& GCManager::ScoresCacheFile() {
  const std::string path = DocumentsFile(kScoresCacheFile);
  // As in ArchiveFile, the object is reused for its memory of the last read or write and replaced
  // when the Documents path differs.
  if (!scoresCacheFile_ || scoresCacheFile_->path() != path)
    scoresCacheFile_ = std::make_unique<host::PlayerFile>(path);
  return *scoresCacheFile_;
}

void GCManager::WriteScoresCache() {
  // scoresCache_ must hold a set here; reportScore creates it before calling. The file is written
  // whole each time, not appended to.
  const host::Bytes bytes = EncodeCachedReports(*scoresCache_);
  if (bytes.empty() || bytes.size() > kMaxArchiveBytes) {
    host::Log::Warningf(kTag, "GC Manager -> %s not written: %zu bytes, more than the %zu it may hold",
                        kScoresCacheFile, bytes.size(), kMaxArchiveBytes);
    return;
  }
  // The failed reports another program kept there since this manager last read or wrote the file (or
  // that a file which could not be read until now keeps) join this run's: only a resend takes them.
  std::set<std::pair<std::string, int64_t>> joined;
  const host::PlayerFileWrite written = ScoresCacheFile().Write(
      bytes, kMaxArchiveBytes, kTag,
      [&](const host::Bytes*, const host::Bytes& mine, const host::Bytes& theirs) {
        const auto reports = CachedReports(theirs);
        if (!reports) return host::PlayerFileMerge::Refused("no set of failed reports");
        // `mine`: this run's reports, or their join with a copy met before in this write.
        const auto ours = CachedReports(mine);
        // If `mine` cannot be decoded, the set in memory stands in for it, so this run's reports
        // are part of the join either way.
        if (ours) {
          joined = std::set<std::pair<std::string, int64_t>>(ours->begin(), ours->end());
        } else {
          joined = *scoresCache_;
        }
        // Example: this run failed to report ("easy", 10) and the file holds ("hard", 7). Both end
        // up in the file, and a pair present on both sides appears once.
        joined.insert(reports->begin(), reports->end());
        host::Bytes merged = EncodeCachedReports(joined);
        if (merged.empty() || merged.size() > kMaxArchiveBytes)
          return host::PlayerFileMerge::Hold("the failed reports of both do not fit one file");
        host::PlayerFileMerge answer = host::PlayerFileMerge::Write(std::move(merged));
        answer.then = [path = DocumentsFile(kScoresCacheFile)] {
          host::Log::Warningf(kTag,
                              "GC Manager -> %s is not the file this manager last read or wrote (another "
                              "program wrote it, or it was put back): the failed reports of both are kept",
                              path.c_str());
        };
        return answer;
      });
  if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "GC Manager -> %s not written: %s", kScoresCacheFile,
                        written.error ? written.error->localizedDescription().c_str() : "unknown");
  }
  // Taken over after a merged write, so the next write starts from the joined set. Without a merge
  // `joined` was never filled, and moving it would empty the cache; after a failed write the
  // memory keeps what it had.
  if (written.written() && written.merged) scoresCache_ = std::move(joined);
}

// Resends through reportScore, so a report that fails again lands in scoresCache_ like a new one.
void GCManager::checkForPreviousUnsubmittedScores() {
  host::PlayerFile& file = ScoresCacheFile();
  host::Bytes bytes;
  host::ErrorPtr error;
  // Missing: nothing to resend. Cannot be read now: the reports it keeps stay for a later start (a
  // write of this run's failed reports reads it again and joins them).
  switch (file.Read(bytes, kMaxArchiveBytes, kTag, &error)) {
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kCannotReadNow:
      return;
    case host::ReadOutcome::kDamaged:
      file.SetAside(error->description(), kTag);
      return;
    case host::ReadOutcome::kRead:
      break;
  }
  // The set as WriteScoresCache writes it: dictionaries of scores by leaderboard. A file holding
  // anything else is set aside whole, and nothing of it is sent.
  const auto reports = CachedReports(bytes);
  if (!reports) {
    file.SetAside("no set of failed reports", kTag);
    return;
  }
  // The reports read here are this run's to send: the file goes (one left as it is because it cannot
  // be deleted is no other program's: the next write compares with what was read here).
  for (const auto& [category, score] : *reports) reportScore(score, category);
  if (host::RemoveFile(file.path()) != nullptr) {
    host::Log::Warningf(kTag, "GC Manager -> Couldn't delete file at path : %s", file.path().c_str());
  }
}

// --- views ------------------------------------------------------------------------------------

void GCManager::showLeadeboardWithCategory(const char* category, int timeScope, bool animated) {
  // Without a signed-in player this starts the sign-in and drops the request: the view does not
  // open by itself afterwards, and the caller has to ask again.
  if (!isLoggedIn()) return authenticateLocalPlayer();
  // A scope outside 0 to 2 falls back to 2, the all-time value of GCTimeScope, so 7 and -1 both
  // show all-time scores.
  if (timeScope > 2 || timeScope < 0) timeScope = 2;
  std::optional<std::string> board;
  // A null category leaves `board` without a value, which is different from an empty name and asks
  // for the default leaderboard.
  if (category != nullptr) board = category;
  service_->ShowLeaderboard(std::move(board), timeScope, animated);
}

void GCManager::showAchievements(bool animated) {
  if (!isLoggedIn()) return authenticateLocalPlayer();
  service_->ShowAchievements(animated);
}

void GCManager::inviteFriends(const std::vector<std::string>* playerIDs) {
  // A null list becomes an empty one, so the request goes out without chosen players.
  service_->ShowFriendRequest(playerIDs != nullptr ? *playerIDs : std::vector<std::string>{});
}

void GCManager::inviteFriends() {
  // Does nothing until retrieveFriends has stored a list. An empty list counts as stored and still
  // opens the request.
  if (friendIdentifiers_) inviteFriends(&*friendIdentifiers_);
}

// --- achievements -----------------------------------------------------------------------------

std::shared_ptr<host::services::AchievementProgress> GCManager::getAchievementForIdentifier(
    const std::string& identifier) {
  if (achievementsDictionary_) {
    auto it = achievementsDictionary_->find(identifier);
    if (it != achievementsDictionary_->end()) return it->second;
  }
  auto fresh = std::make_shared<host::services::AchievementProgress>();
  fresh->identifier = identifier;
  // The new object is shared with the dictionary, so what a caller changes on it is seen by the
  // next lookup. Without a dictionary the caller holds the sole reference and the next lookup
  // makes another object.
  if (achievementsDictionary_) (*achievementsDictionary_)[identifier] = fresh;
  return fresh;
}

void GCManager::reportAchievementForIdentifier(const std::string& identifier, float percent) {
  auto achievement = getAchievementForIdentifier(identifier);
  // The local progress changes at once, before the service has answered, and a failed report is
  // logged without setting it back.
  achievement->percent = percent;
  service_->ReportAchievement(identifier, percent, [](const host::ErrorPtr& error) {
    if (error)
      host::Log::Warningf(kTag, "Error reporting achievement:%s", error->localizedDescription().c_str());
  });
}

void GCManager::loadAchievements() {
  std::weak_ptr<bool> alive = alive_;
  service_->LoadAchievements([this, alive](const host::ErrorPtr& error,
                                           const std::vector<host::services::AchievementProgress>& list) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    if (error) {
      host::Log::Warningf(kTag, "Error loading Achievements:%s", error->localizedDescription().c_str());
      return;
    }
    for (const auto& item : list) {
      // Loaded progress replaces the object under the same identifier; a caller that still holds
      // the former one no longer sees updates. Entries the service does not mention stay as they
      // are.
      if (achievementsDictionary_) {
        (*achievementsDictionary_)[item.identifier] =
            std::make_shared<host::services::AchievementProgress>(item);
      }
      host::Log::Infof(kTag, "%s %.1f", item.identifier.c_str(), item.percent);
    }
  });
}

void GCManager::resetAchievements() {
  // Creates the dictionary if there was none and empties it otherwise. This happens right away,
  // whatever the service later answers.
  achievementsDictionary_.emplace();
  service_->ResetAchievements([](const host::ErrorPtr& error) {
    if (!error) return;
    host::Log::Warningf(kTag, "Error when reseting achievements:");
    host::Log::Warningf(kTag, "Error description: %s", error->localizedDescription().c_str());
  });
}

// --- friends ----------------------------------------------------------------------------------

void GCManager::retrieveFriends() {
  // Signed out, there is nothing to load. A waiting comparison snapshot is told that it failed
  // before its flag is cleared.
  if (!isLoggedIn()) {
    // A snapshot waiting for the friends would otherwise never end.
    if (gSavingFriendsScores) {
      gSavingFriendsScores = false;
      if (gSavingScoresForCompare) savedForCompare(false);
      gSavingScoresForCompare = false;
    }
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  service_->LoadFriends([this, alive](const host::ErrorPtr& error, const std::vector<std::string>& ids) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    if (!error) {
      loadPlayerData(ids);
      friendIdentifiers_ = ids;
    }
    // Reached after an error too: a waiting snapshot then goes on with the friends loaded earlier,
    // or with a count of 0 if there were none.
    if (gSavingFriendsScores) {
      if (categoriesLoaded()) {
        // The number of friends becomes the number of ranks to ask for, within the friends' scope
        // (1) and over all time (2). With 12 friends each leaderboard is asked for ranks 1 to 12.
        retrieveTopScores(friendIdentifiers_ ? static_cast<int>(friendIdentifiers_->size()) : 0, 1, 2);
      } else {
        // The chain does not stop here: the leaderboards' answer sees gSavingFriendsScores and
        // calls retrieveTopScores itself.
        loadCategories();
      }
    }
  });
}

void GCManager::loadPlayerData(const std::vector<std::string>& playerIDs) {
  std::weak_ptr<bool> alive = alive_;
  service_->LoadPlayers(playerIDs, [this, alive](const host::ErrorPtr& error,
                                                 const std::vector<host::services::PlayerInfo>& players) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    if (error) {
      host::Log::Warningf(kTag, "GC Manager -> Eror loading player data.");
      host::Log::Warningf(kTag, "Error description: %s", error->localizedDescription().c_str());
      return;
    }
    // Each player under its own identifier: the service leaves unknown players out, so
    // positions need not match the identifiers asked for.
    std::map<std::string, host::services::PlayerInfo> aliases;
    for (const auto& player : players) aliases[player.playerID] = player;
    // The finished map replaces the old one in one step, so a former friend's alias does not
    // linger. A failed load returned earlier and keeps the aliases already known.
    friendAliases_ = std::move(aliases);
  });
}

char* GCManager::getAliasForID(const char* playerID) const {
  if (!friendAliases_) {
    host::Log::Warningf(
        kTag, "GCManager -> friendAliases is nil.Either user has no friends or you forgot to retrieve them");
    return nullptr;
  }
  if (playerID == nullptr) return nullptr;
  auto it = friendAliases_->find(playerID);
  // Gives the caller a copy to release with delete[]; an unknown player gives null. The copy stays
  // valid when a later load replaces the aliases.
  return it == friendAliases_->end() ? nullptr : Duplicate(it->second.alias);
}

// --- leaderboards -----------------------------------------------------------------------------

void GCManager::loadCategories() {
  // Leaderboards are loaded once and then reused. With a snapshot or comparison under way the call
  // moves straight on to the scores, since no answer will come to do it.
  if (categoriesLoaded()) {
    if (gSavingFriendsScores || gLoadingScoresForCompare) {
      retrieveTopScores(friendIdentifiers_ ? static_cast<int>(friendIdentifiers_->size()) : 0, 1, 2);
    }
    return;
  }
  leaderboardCategoriesLoaderState_ = kLoading;
  std::weak_ptr<bool> alive = alive_;
  service_->LoadLeaderboards(
      [this, alive](const host::ErrorPtr& error, const std::vector<host::services::LeaderboardInfo>& boards) {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        if (error) {
          leaderboardCategoriesLoaderState_ = kFailed;
          host::Log::Warningf(kTag, "Leaderboard Categories could not be loaded.Error: %s",
                              error->localizedDescription().c_str());
          // The report goes out before the flags are cleared, because savedForCompare is due only
          // when the snapshot was made for a comparison.
          if (gSavingScoresForCompare) savedForCompare(false);
          gSavingFriendsScores = false;
          gSavingScoresForCompare = false;
          return;
        }
        // Both lists are cleared and refilled together, so the same index gives the identifier and
        // title of one leaderboard. That index is also the row in a BuildTable result.
        leaderboardCategories_.clear();
        leaderboardCategoryTitles_.clear();
        for (const auto& board : boards) {
          leaderboardCategories_.push_back(board.identifier);
          leaderboardCategoryTitles_.push_back(board.title);
        }
        leaderboardCategoriesLoaderState_ = kLoaded;
        // A snapshot that was waiting for the categories goes on now.
        if (gSavingFriendsScores) {
          retrieveTopScores(friendIdentifiers_ ? static_cast<int>(friendIdentifiers_->size()) : 0, 1, 2);
        }
      });
}

// Returns the position in leaderboardCategories_, or -1 when the leaderboards are not loaded,
// there are none, or the identifier is unknown. Callers have to test for -1 before using it as a
// table row.
int GCManager::getIndexOfCategory(const std::string& category) const {
  if (!categoriesLoaded()) {
    host::Log::Warningf(kTag, "GC Manager -> categories not loaded");
    return -1;
  }
  if (leaderboardCategories_.empty()) {
    host::Log::Warningf(kTag, "GC Manager -> No categories.Set them up in Gamecenter");
    return -1;
  }
  auto it = std::find(leaderboardCategories_.begin(), leaderboardCategories_.end(), category);
  if (it == leaderboardCategories_.end()) {
    host::Log::Warningf(kTag, "GC Manager -> Category with id \"%s\" not found", category.c_str());
    return -1;
  }
  return static_cast<int>(it - leaderboardCategories_.begin());
}

void GCManager::retrieveTopScores(int count, int playerScope, int timeScope) {
  if (!categoriesLoaded()) {
    host::Log::Warningf(kTag, "GC Manager -> Load categories first");
    return;
  }
  // One load at a time: the counters and score maps are shared, and answers of two loads would be
  // added up together.
  if (leaderBoardScoresLoaderState_ == kLoading) {
    host::Log::Warningf(kTag, "GC Manager -> Loader Busy - already loading scores.Try later");
    return;
  }
  leaderBoardScoresLoaderState_ = kLoading;
  // Counters, totals and maps are all set before the first request, so an answer that arrives at
  // once is already counted against the right total.
  scoresLoaded_ = 0;
  errorsLoadingScore_ = 0;
  if (timeScope < 0 || timeScope > 2) timeScope = 2;
  if (playerScope < 0 || playerScope > 1) playerScope = 1;
  scoresCatCount_ = static_cast<int>(leaderboardCategories_.size());
  scoresCount_ = count;
  localPlayerScores_.clear();
  scores_.clear();
  localPlayerScoresLoaded_ = false;
  // Without leaderboards there are no requests and so no last answer to finish the load; it
  // finishes here as loaded, with empty maps.
  if (scoresCatCount_ == 0) return FinishTopScores();
  std::weak_ptr<bool> alive = alive_;
  for (const std::string& category : leaderboardCategories_) {
    host::services::LeaderboardQuery query;
    query.category = category;
    query.playerScope = playerScope;
    query.timeScope = timeScope;
    // Ranks start at 1, so the range covers 1 to `count`.
    query.rangeStart = 1;
    query.rangeLength = count;
    service_->LoadScores(query, [this, alive, category](const host::ErrorPtr& error,
                                                        const host::services::LeaderboardResult& result) {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      if (error) {
        host::Log::Warningf(kTag, "Error loading scores");
        ++errorsLoadingScore_;
      } else {
        // A leaderboard on which the player has no score gets no entry here, while scores_ below
        // gets one even for an empty list.
        if (result.localPlayerScore) localPlayerScores_[category] = *result.localPlayerScore;
        scores_[category] = result.scores;
      }
      // Failed answers count too, so the last one is recognised in any order: with 3 leaderboards,
      // the answer that raises the counter to 3 finishes the load.
      if (++scoresLoaded_ == scoresCatCount_) FinishTopScores();
    });
  }
}

void GCManager::FinishTopScores() {
  // A single failure fails the whole load: with 1 error among 5 leaderboards the other 4 are in
  // scores_, but getscores and savescoresToFile refuse them.
  if (errorsLoadingScore_ > 0) {
    leaderBoardScoresLoaderState_ = kFailed;
  } else {
    // Has to come before the saving below, because saveLocalPlayerScoresToFile refuses to write
    // while this is false.
    localPlayerScoresLoaded_ = true;
    leaderBoardScoresLoaderState_ = kLoaded;
  }
  if (gSavingFriendsScores) {
    // The friends' archive is written first and the player's after it succeeded. A comparison
    // needs both, so its report is true only when both writes went through.
    if (leaderBoardScoresLoaderState_ == kLoaded && savescoresToFile(kFriendsScoresFile)) {
      if (gSavingScoresForCompare) savedForCompare(saveLocalPlayerScoresToFile());
    } else if (gSavingScoresForCompare) {
      savedForCompare(false);
    }
  } else if (gSavingScoresForCompare) {
    savedForCompare(false);
  }
  // Cleared after the report, so the flags are still set while savedForCompare runs: a new
  // snapshot requested from within it is turned away as already running.
  gSavingFriendsScores = false;
  gSavingScoresForCompare = false;
}

GCScore** GCManager::BuildTable(int numCategories, int numScores) const {
  // Negative sizes become 0, which keeps the array allocations valid. The caller owns the result
  // and has to delete[] each row and then the table.
  numCategories = std::max(0, numCategories);
  numScores = std::max(0, numScores);
  auto** table = new GCScore*[static_cast<size_t>(numCategories)];
  for (int k = 0; k < numCategories; ++k) table[k] = new GCScore[static_cast<size_t>(numScores)];
  for (const auto& [category, list] : scores_) {
    // scores_ is sorted by identifier, but rows follow the order of leaderboardCategories_. With
    // leaderboards {"hard", "easy"} the scores of "easy" go to row 1, although the map visits them
    // first. Leaderboards that are not in the list, or lie beyond numCategories, are left out.
    auto it = std::find(leaderboardCategories_.begin(), leaderboardCategories_.end(), category);
    if (it == leaderboardCategories_.end()) continue;
    const int k = static_cast<int>(it - leaderboardCategories_.begin());
    if (k >= numCategories) continue;
    // Stops at the shorter of the two: with numScores 10 and 4 loaded scores, cells 4 to 9 keep a
    // default GCScore. The caller sees no count of the filled cells.
    for (int i = 0; i < numScores && i < static_cast<int>(list.size()); ++i)
      table[k][i] = GCScore(&list[static_cast<size_t>(i)]);
  }
  return table;
}

GCScore** GCManager::getscores(int& numCategories, int& numScores) {
  // Both output numbers stay untouched when null is returned, so callers must check the pointer
  // before reading them.
  if (leaderBoardScoresLoaderState_ != kLoaded) {
    host::Log::Warningf(kTag, "GC Lib -> Scores not loaded yet/Scores' loading failed");
    return nullptr;
  }
  numCategories = scoresCatCount_;
  numScores = scoresCount_;
  return BuildTable(numCategories, numScores);
}

std::optional<std::map<std::string, std::vector<RankedScore>>> GCManager::readScoresFromFile(
    const std::string& fileName) {
  host::ReadOutcome outcome = host::ReadOutcome::kRead;
  return readScoresFromFile(fileName, outcome);
}

std::optional<std::map<std::string, std::vector<RankedScore>>> GCManager::readScoresFromFile(
    const std::string& fileName, host::ReadOutcome& outcome) {
  bool empty = false;
  std::optional<host::Value> value = ReadArchive(fileName, "Scores", outcome, empty);
  if (outcome == host::ReadOutcome::kCannotReadNow || outcome == host::ReadOutcome::kDamaged)
    return std::nullopt;
  if (outcome == host::ReadOutcome::kMissing) {
    host::Log::Warningf(kTag, "GC Manager -> File doesn't exist at path : %s",
                        DocumentsFile(fileName).c_str());
    return std::nullopt;
  }
  // Has to be tested before `value` is used: for an empty file the outcome is kRead but there is
  // no value to parse.
  if (empty) {
    host::Log::Warningf(kTag, "GC Manager -> No data at path : %s", DocumentsFile(fileName).c_str());
    return std::nullopt;
  }
  auto scores = ScoresFromValue(*value);
  if (!scores) {
    // Changes `outcome` as well, so the caller does not take the rejected file for one that was
    // read.
    SetAsideArchive(fileName, "no scores by leaderboard", outcome);
    return std::nullopt;
  }
  host::Log::Infof(kTag, "friendsscores : %zu leaderboards", scores->size());
  return scores;
}

bool GCManager::readScoresFromFile(const std::string& fileName, GCScore**& table, int numCategories,
                                   int numScores) {
  if (!Exists(DocumentsFile(fileName))) {
    host::Log::Warningf(kTag, "GC Manager -> File doesn't exist at path : %s",
                        DocumentsFile(fileName).c_str());
    return false;
  }
  auto scores = readScoresFromFile(fileName);
  if (!scores) return false;
  // The archive's scores replace those loaded from the service, and later calls that use scores_
  // see them. On the earlier false returns both scores_ and `table` are unchanged.
  scores_ = std::move(*scores);
  // The rows follow the leaderboards known now, so archived scores of a leaderboard that is not
  // among them do not appear in the table.
  table = BuildTable(numCategories, numScores);
  return true;
}

bool GCManager::savescoresToFile(const std::string& fileName) {
  if (leaderBoardScoresLoaderState_ != kLoaded) {
    host::Log::Infof(kTag, "Nothing to save");
    return false;
  }
  return WriteArchive(fileName, "Scores", ScoresToValue(scores_));
}

void GCManager::retrieveLocalPlayerScore() {
  localPlayerScoresLoaded_ = false;
  localPlayerScores_.clear();
  gLPCategoriesDone = 0;
  gLPerrors = 0;
  // Captured by value in each callback, so the end of the load is judged by the number of requests
  // sent, even if the leaderboard list changes meanwhile.
  const int total = static_cast<int>(leaderboardCategories_.size());
  std::weak_ptr<bool> alive = alive_;
  for (const std::string& category : leaderboardCategories_) {
    host::services::LeaderboardQuery query;
    query.category = category;
    // Scope 0 and time scope 2, where a snapshot asks with player scope 1. No range is set,
    // because just the localPlayerScore of the result is used.
    query.playerScope = 0;
    query.timeScope = 2;
    service_->LoadScores(query,
                         [this, alive, category, total](const host::ErrorPtr& error,
                                                        const host::services::LeaderboardResult& result) {
                           auto flag = alive.lock();
                           if (!flag || !*flag) return;
                           if (error) {
                             ++gLPerrors;
                           } else if (result.localPlayerScore) {
                             localPlayerScores_[category] = *result.localPlayerScore;
                           }
                           // Counts answers with and without an error. For 3 leaderboards the
                           // first two return below and the third decides on the outcome.
                           ++gLPCategoriesDone;
                           host::Log::Infof(kTag, "GC Manager -> Categories loaded %d", gLPCategoriesDone);
                           if (gLPCategoriesDone < total) return;
                           // One failed leaderboard keeps localPlayerScoresLoaded_ false, so an
                           // incomplete set is not saved, although the scores that did arrive are
                           // in the map.
                           if (gLPerrors > 0) {
                             host::Log::Warningf(kTag, "GC Manager -> Local Player Scores Not Loaded.");
                             host::Log::Warningf(kTag, "Error description: %s",
                                                 error ? error->localizedDescription().c_str() : "");
                           } else {
                             host::Log::Infof(kTag, "Locat Player Scores Loaded");
                             localPlayerScoresLoaded_ = true;
                           }
                         });
  }
}

bool GCManager::saveLocalPlayerScoresToFile() {
  // The flag is set by either way of loading, retrieveLocalPlayerScore or a completed
  // retrieveTopScores, and both clear it when they begin.
  if (!localPlayerScoresLoaded_) {
    host::Log::Warningf(kTag, "GC Manager -> Nothing To Save or Local Player Scores are being loaded");
    return false;
  }
  return WriteArchive(kLocalPlayerScoresFile, "LPScores", LocalScoresToValue(localPlayerScores_));
}

std::optional<std::map<std::string, RankedScore>> GCManager::localPlayerScoresFromFile() {
  host::ReadOutcome outcome = host::ReadOutcome::kRead;
  return localPlayerScoresFromFile(outcome);
}

std::optional<std::map<std::string, RankedScore>> GCManager::localPlayerScoresFromFile(
    host::ReadOutcome& outcome) {
  bool empty = false;
  std::optional<host::Value> value = ReadArchive(kLocalPlayerScoresFile, "LPScores", outcome, empty);
  if (outcome == host::ReadOutcome::kCannotReadNow || outcome == host::ReadOutcome::kDamaged)
    return std::nullopt;
  if (outcome == host::ReadOutcome::kMissing) {
    host::Log::Warningf(kTag, "GC Manager -> File doesn't exist at path : %s",
                        DocumentsFile(kLocalPlayerScoresFile).c_str());
    return std::nullopt;
  }
  if (empty) {
    host::Log::Warningf(kTag, "GC Manager -> no local player scores found");
    return std::nullopt;
  }
  auto scores = LocalScoresFromValue(*value);
  // The outcome turns to kDamaged while `scores` is returned empty, so a comparison neither uses
  // this archive nor writes over it.
  if (!scores) SetAsideArchive(kLocalPlayerScoresFile, "no scores by leaderboard", outcome);
  return scores;
}

// --- snapshot and comparison -------------------------------------------------------------------

void GCManager::saveFriendsScoreToFile() {
  if (gSavingFriendsScores) {
    host::Log::Infof(kTag, "GC Manager -> Already saving");
    return;
  }
  // Must be set before retrieveFriends, which looks at the flag both in its signed-out exit and in
  // the service's answer.
  gSavingFriendsScores = true;
  retrieveFriends();
}

void GCManager::retrieveAndSaveScoresForCompare() {
  if (gSavingScoresForCompare) {
    host::Log::Infof(kTag, "GC Manager -> Already retrieving scores");
    return;
  }
  // Set before the friends' snapshot starts, because that can fail at once when nobody is signed
  // in, and the failure is reported only with this flag on.
  gSavingScoresForCompare = true;
  saveFriendsScoreToFile();
}

void GCManager::savedForCompare(bool saved) {
  GCWrapper::ScoresSavedForCompare(saved);
}

void GCManager::compareScoresForCategory(const std::string& category) {
  // A comparison needs archives that are not being rewritten, so it is refused during a comparison
  // snapshot as well as during another comparison.
  if (gSavingScoresForCompare || gLoadingScoresForCompare) {
    host::Log::Infof(kTag, "too soon");
    return;
  }
  gLoadingScoresForCompare = true;
  host::ReadOutcome localRead = host::ReadOutcome::kRead;
  host::ReadOutcome friendsRead = host::ReadOutcome::kRead;
  // A missing or unreadable archive becomes an empty map, and the comparison goes on without old
  // scores. The two outcomes are kept beside the maps, because an empty map does not show whether
  // the file was read.
  std::map<std::string, RankedScore> localScores =
      localPlayerScoresFromFile(localRead).value_or(std::map<std::string, RankedScore>{});
  std::map<std::string, std::vector<RankedScore>> friendsScores =
      readScoresFromFile(kFriendsScoresFile, friendsRead)
          .value_or(std::map<std::string, std::vector<RankedScore>>{});
  if (!friendAliases_ || !friendIdentifiers_) {
    host::Log::Warningf(kTag, "GC Manager -> Error: Friends should be loaded(at auth)");
    // Each way out of a comparison has to clear this flag; left set, it would make the next one
    // end with "too soon".
    gLoadingScoresForCompare = false;
    return;
  }
  retrieveFriendsTopScoresForCompare(category, std::move(localScores), std::move(friendsScores),
                                     localRead == host::ReadOutcome::kRead,
                                     friendsRead == host::ReadOutcome::kRead);
}

void GCManager::retrieveFriendsTopScoresForCompare(
    const std::string& category, std::map<std::string, RankedScore> localScores,
    std::map<std::string, std::vector<RankedScore>> friendsScores, bool localRead, bool friendsRead) {
  if (!categoriesLoaded()) {
    host::Log::Warningf(kTag, "GC Manager -> Load categories first! ");
    gLoadingScoresForCompare = false;
    return;
  }
  host::services::LeaderboardQuery query;
  query.category = category;
  query.playerScope = 1;
  query.timeScope = 2;
  // Asks for ranks 1 to 100 among the friends over all time, whatever the number of friends; a
  // friend outside that range is not found below and is not reported.
  query.rangeStart = 1;
  query.rangeLength = 100;
  std::weak_ptr<bool> alive = alive_;
  service_->LoadScores(query, [this, alive, category, localScores = std::move(localScores),
                               friendsScores = std::move(friendsScores), localRead,
                               friendsRead](const host::ErrorPtr& error,
                                            const host::services::LeaderboardResult& result) mutable {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    auto oldLocal = localScores.find(category);
    if (error) {
      host::Log::Warningf(kTag, "GC Manager -> Loading friends' scores for category \"%s\" failed",
                          category.c_str());
      // A failed load leaves both archives as they were, so the next comparison still starts from
      // the same old ranks.
      host::Log::Warningf(kTag, "Error descriprion: %s", error->localizedDescription().c_str());
    } else if (oldLocal != localScores.end() && result.localPlayerScore) {
      auto oldFriends = friendsScores.find(category);
      if (oldFriends != friendsScores.end()) {
        std::vector<std::string> passed;
        for (const RankedScore& old : oldFriends->second) {
          // A smaller rank is better. Example: the old snapshot has the player at 3 and a friend
          // at 5, the fresh scores have the player at 4 and the friend at 2. Since 5 > 3 and 2 <
          // 4, the friend has overtaken and is named. A friend already at 2 in the old snapshot is
          // skipped here, and so is an entry with the player's own rank.
          if (old.rank <= oldLocal->second.rank) continue;  // was ahead already
          for (const RankedScore& now : result.scores) {
            if (now.playerID != old.playerID || now.rank >= result.localPlayerScore->rank) continue;
            // friendAliases_ was checked before the request was made. A friend without a known
            // alias is left out of both the names and the count.
            auto alias = friendAliases_->find(now.playerID);
            if (alias != friendAliases_->end()) passed.push_back(alias->second.alias);
          }
        }
        std::vector<char*> names;
        for (const std::string& name : passed) names.push_back(Duplicate(name));
        // Called even when nobody passed, with 0 and null. The names are released right after the
        // call, so the receiver has to copy what it wants to keep.
        GCWrapper::ScoresCompared(static_cast<int>(names.size()), names.empty() ? nullptr : names.data());
        for (char* name : names) delete[] name;
      }
      // A snapshot is written back only when it was read whole: the copy of one that could not be
      // read holds nothing of it, and would take its place (a later read may have let it go).
      localScores[category] = *result.localPlayerScore;
      // Writing the fresh scores back makes them the base of the next comparison. In the example
      // above the old ranks are then 4 and 2, so the same friend is not named again. A file that
      // has disappeared is not recreated here.
      if (!Exists(DocumentsFile(kLocalPlayerScoresFile))) {
        host::Log::Warningf(kTag, "GC Manager -> Something went wrong > Local Playes Score File got deleted");
      } else if (localRead) {
        WriteArchive(kLocalPlayerScoresFile, "LPScores", LocalScoresToValue(localScores));
      }
      // Just the compared leaderboard is replaced; the others keep the scores from the archive and
      // are still compared against those.
      friendsScores[category] = result.scores;
      if (!Exists(DocumentsFile(kFriendsScoresFile))) {
        host::Log::Warningf(kTag, "GC Manager -> Something went wrong > Friends Scores' File got deleted");
      } else if (friendsRead) {
        WriteArchive(kFriendsScoresFile, "Scores", ScoresToValue(friendsScores));
      }
    }
    // Reached after success and after failure alike, which lets the next comparison start.
    gLoadingScoresForCompare = false;
  });
}

// --- achievement descriptions ------------------------------------------------------------------

void GCManager::retrieveAchievementsMetadata() {
  achievementDescriptionsLoaderState_ = kLoading;
  std::weak_ptr<bool> alive = alive_;
  service_->LoadAchievementDescriptions(
      [this, alive](const host::ErrorPtr& error,
                    const std::vector<host::services::AchievementDescription>& list) {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        if (error) {
          host::Log::Warningf(kTag, "Error when retrieving achievements' metadata:%s",
                              error->localizedDescription().c_str());
          achievementDescriptionsLoaderState_ = kFailed;
          return;
        }
        achievementDescriptionsCount_ = static_cast<int>(list.size());
        // Replaces the former array and frees it with its texts, so pointers obtained earlier from
        // getAchievementDescriptions become invalid at this point.
        achievementDescriptionsArray_ = std::make_unique<GCAchievementDescription[]>(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
          GCAchievementDescription& d = achievementDescriptionsArray_[i];
          // The element's destructor releases these texts with delete[], which is why each is
          // copied with Duplicate and not pointed at the service's strings.
          d.identifier = Duplicate(list[i].identifier);
          d.title = Duplicate(list[i].title);
          d.unachievedDescription = Duplicate(list[i].unachievedDescription);
          d.achievedDescription = Duplicate(list[i].achievedDescription);
          d.maximumPoints = list[i].maximumPoints;
          d.hidden = list[i].hidden;
        }
        // Set after the array is filled, so getAchievementDescriptions does not hand out a
        // half-filled one.
        achievementDescriptionsLoaderState_ = kLoaded;
      });
}

bool GCManager::achievementDescriptionsLoaded() const {
  return achievementDescriptionsLoaderState_ == kLoaded || achievementDescriptionsLoaderState_ == 4;
}

// The array stays the manager's: callers must not delete it or its texts. Its length is in
// achievementDescriptionsCount_.
GCAchievementDescription* GCManager::getAchievementDescriptions() {
  if (!achievementDescriptionsLoaded()) {
    host::Log::Warningf(kTag, "GC Lib -> Achievements not loaded yet/Loading failed");
    return nullptr;
  }
  return achievementDescriptionsArray_.get();
}
