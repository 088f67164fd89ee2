#include "game/gameplay/CopiesNotice.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "game/gameplay/DocumentsFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/crypto/SecureRandom.h"

namespace copiesnotice {

namespace {

constexpr const char* kTag = "Rms";

struct State {
  bool read = false;  // the notice and the record of notices told were read this run
  // The latest notice as this run holds its file (kind -1: none), told or not.
  savefile::CopiesNoticeOnFile notice;
  // The identities of the notices told, the latest last (the record in Documents, and this run's).
  std::vector<uint64_t> told;
  std::map<std::string, int> keptAside;  // by file, until its meeting is noted
  // The two files, as this run knows them (host::PlayerFile), made anew for another Documents folder.
  std::unique_ptr<host::PlayerFile> noticeFile;
  std::unique_ptr<host::PlayerFile> toldFile;
};
State& Run() {
  static auto* state = new State();
  return *state;
}

host::PlayerFile& NoticeFile() {
  return documentsfile::In(Run().noticeFile, savefile::kCopiesNoticeFile);
}
host::PlayerFile& ToldFile() {
  return documentsfile::In(Run().toldFile, savefile::kCopiesToldFile);
}

// A kind that kept a copy aside: the notice says so.
bool KeptACopy(int kind) {
  return kind == savefile::kNotMerged || kind == savefile::kShortOfRoom;
}

// Whether the notice says anything: a count that went down, purchases left out (whatever the count did),
// or a copy kept aside whole.
bool Tells(const savefile::CopiesNotice& n) {
  if (n.kind < 0) return false;
  if (n.before >= 0) return n.after < n.before || n.kind == savefile::kShortOfRoom;
  return KeptACopy(n.kind);
}

bool RecordedTold(const std::vector<uint64_t>& told, uint64_t id) {
  return id != 0 && std::find(told.begin(), told.end(), id) != told.end();
}

// Whether `n` still waits to be told: a notice not told, whose identity no record of notices told names
// (an earlier version's notice, of no identity, by its file alone).
bool Waits(const savefile::CopiesNoticeOnFile& n, const std::vector<uint64_t>& told) {
  return n.notice.kind >= 0 && !n.told && !RecordedTold(told, n.id);
}

// A new notice's identity: never 0, and never one an earlier notice had (drawn at random).
uint64_t NewId() {
  uint64_t id = 0;
  while (id == 0) {
    if (!host::crypto::FillSecureRandom(&id, sizeof id)) {
      id = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
  }
  return id;
}

// One notice of two meetings, `earlier` then `later`: from the count before the first to the count after
// the last, saying a copy was kept aside when one was. (A copy of another file kept aside whole while a
// notice of the count waits: the count's says more.)
savefile::CopiesNotice Joined(const savefile::CopiesNotice& earlier, const savefile::CopiesNotice& later) {
  if (earlier.kind < 0) return later;
  if (earlier.before < 0 && later.before >= 0) {
    // The count's notice says more; purchases left out before are still told.
    savefile::CopiesNotice joined = later;
    if (earlier.kind == savefile::kShortOfRoom && !KeptACopy(later.kind)) joined.kind = earlier.kind;
    return joined;
  }
  savefile::CopiesNotice joined = earlier;
  if (later.before >= 0) {
    joined.after = later.after;
    if (KeptACopy(later.kind) || !KeptACopy(joined.kind)) joined.kind = later.kind;
  } else if (later.kind == savefile::kShortOfRoom && !KeptACopy(joined.kind)) {
    // Purchases left out since: the count's notice says so too.
    joined.kind = later.kind;
  }
  return joined;
}

// The latest `kMaxToldNotices` of `ids`.
void KeepLatest(std::vector<uint64_t>& ids) {
  const size_t most = static_cast<size_t>(savefile::kMaxToldNotices);
  if (ids.size() > most) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(most));
}

// The notice waiting in Documents and the record of the notices told, read once a run.
void ReadWaiting() {
  State& run = Run();
  if (run.read) return;
  run.read = true;
  documentsfile::ReadOne(ToldFile(), savefile::kMaxCopiesToldSize, kTag,
                         [&run](const host::Bytes& bytes, std::string& why) {
                           return savefile::DecodeCopiesTold(bytes, run.told, why);
                         });
  documentsfile::ReadOne(NoticeFile(), savefile::kCopiesNoticeFileSize, kTag,
                         [&run](const host::Bytes& bytes, std::string& why) {
                           return savefile::DecodeCopiesNoticeOnFile(bytes, run.notice, why);
                         });
}

// Writes the record of the notices told: joined with another program's (or a backup's put back), the
// identities of both kept, the latest of them.
void KeepTold() {
  State& run = Run();
  std::vector<uint64_t>& told = run.told;
  const host::PlayerFileWrite written =
      ToldFile().Write(savefile::EncodeCopiesTold(told), savefile::kMaxCopiesToldSize, kTag,
                       [&told](const host::Bytes*, const host::Bytes& ours, const host::Bytes& theirs) {
                         std::vector<uint64_t> there;
                         std::string why;
                         if (!savefile::DecodeCopiesTold(theirs, there, why))
                           return host::PlayerFileMerge::Refused(why);
                         // This run's record, or its join with a copy met before in this write.
                         std::vector<uint64_t> mine;
                         if (!savefile::DecodeCopiesTold(ours, mine, why)) mine = told;
                         std::vector<uint64_t> joined;
                         for (uint64_t id : there)
                           if (!RecordedTold(mine, id)) joined.push_back(id);
                         joined.insert(joined.end(), mine.begin(), mine.end());
                         KeepLatest(joined);
                         return host::PlayerFileMerge::Write(savefile::EncodeCopiesTold(joined));
                       });
  std::string why;
  if (written.written()) {
    savefile::DecodeCopiesTold(written.stands, told, why);
  } else if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "%s not kept: %s", savefile::kCopiesToldFile,
                        written.error->description().c_str());
  }
}

// Writes the notice this run holds. Another notice found there (another program's, or a backup put
// back) that was told, or that the record of notices told names, waits no more; one that still waits
// is kept waiting (joined with this run's when this run's waits too, or told along with it once this
// run told its own: the same notice).
void KeepNotice() {
  State& run = Run();
  const host::PlayerFileWrite written = NoticeFile().Write(
      savefile::EncodeCopiesNoticeOnFile(run.notice), savefile::kCopiesNoticeFileSize, kTag,
      [&run](const host::Bytes*, const host::Bytes& ours, const host::Bytes& theirs) {
        savefile::CopiesNoticeOnFile there;
        std::string why;
        if (!savefile::DecodeCopiesNoticeOnFile(theirs, there, why))
          return host::PlayerFileMerge::Refused(why);
        // This run's notice, or what it became with a copy met before in this write.
        savefile::CopiesNoticeOnFile stands;
        if (!savefile::DecodeCopiesNoticeOnFile(ours, stands, why)) stands = run.notice;
        if (there.id == stands.id) {
          // The same notice: told if either side told it.
          stands.told = stands.told || there.told;
        } else if (Waits(there, run.told)) {
          if (Waits(stands, run.told)) {
            stands.notice = Joined(there.notice, stands.notice);
            stands.id = there.id != 0 ? there.id : stands.id;
          } else {
            stands = there;
            if (stands.id == 0) stands.id = NewId();
          }
        }
        return host::PlayerFileMerge::Write(savefile::EncodeCopiesNoticeOnFile(stands));
      });
  std::string why;
  if (written.written()) {
    savefile::DecodeCopiesNoticeOnFile(written.stands, run.notice, why);
  } else if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "%s not kept: %s", savefile::kCopiesNoticeFile,
                        written.error->description().c_str());
  }
}

}  // namespace

void NoteKeptAside(const std::string& name, int kind) {
  Run().keptAside[name] = kind;
}

void NoteMet(const std::string& name, const host::Bytes& own, const host::Bytes& stands) {
  State& run = Run();
  int kept = -1;
  if (const auto at = run.keptAside.find(name); at != run.keptAside.end()) {
    kept = at->second;
    run.keptAside.erase(at);
  }
  savefile::CopiesNotice met;
  savefile::Settings before;
  savefile::Settings after;
  std::string error;
  const bool counts = savefile::IsSettingsFileName(name) && savefile::DecodeSettings(own, before, error) &&
                      savefile::DecodeSettings(stands, after, error);
  if (counts && (after.batteries < before.batteries || kept == savefile::kShortOfRoom)) {
    // The count went down: purchases left out, or a copy that could not be joined, kept aside; else the
    // newer copy, made on top of this one, stands with its count. Purchases left out are told whatever
    // the count did.
    met = {kept >= 0 ? kept : savefile::kCountFollowsNewer, before.batteries, after.batteries};
  } else if (KeptACopy(kept)) {
    // A copy kept aside: whole, or (of a file whose counts do not read) for the purchases left out.
    met = {kept, -1, -1};
  } else {
    return;
  }
  ReadWaiting();
  if (Waits(run.notice, run.told)) {
    // One notice of the meetings since the last one told.
    run.notice.notice = Joined(run.notice.notice, met);
    if (run.notice.id == 0) run.notice.id = NewId();
  } else {
    run.notice = {met, NewId(), false};
  }
  const savefile::CopiesNotice& waiting = run.notice.notice;
  host::Log::Infof(
      kTag, "%s: the player is to be told that copies met (notice kind %d, %d batteries before, %d after)",
      name.c_str(), waiting.kind, waiting.before, waiting.after);
  KeepNotice();
}

savefile::CopiesNotice Take() {
  ReadWaiting();
  State& run = Run();
  if (!Waits(run.notice, run.told)) return {};
  const savefile::CopiesNotice waiting = run.notice.notice;
  // Told: in the record of notices told, and in the notice's own file, so that either one put back
  // from a backup still says so.
  if (run.notice.id == 0) run.notice.id = NewId();
  run.told.push_back(run.notice.id);
  KeepLatest(run.told);
  run.notice.told = true;
  KeepTold();
  KeepNotice();
  return Tells(waiting) ? waiting : savefile::CopiesNotice{};
}

void ForgetRun() {
  Run() = State();
}

}  // namespace copiesnotice
