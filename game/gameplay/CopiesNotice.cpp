#include "game/gameplay/CopiesNotice.h"

#include <map>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/StoreFile.h"

namespace copiesnotice {

namespace {

constexpr const char* kTag = "Rms";

struct State {
  bool read = false;  // the notice waiting in Documents was read this run
  savefile::CopiesNotice waiting;
  std::map<std::string, int> keptAside;  // by file, until its meeting is noted
};
State& Run() {
  static auto* state = new State();
  return *state;
}

std::string NoticePath() {
  return host::Paths::Current().documents() + "/" + savefile::kCopiesNoticeFile;
}

// A kind that kept a copy aside: the notice says so.
bool KeptACopy(int kind) {
  return kind == savefile::kNotMerged || kind == savefile::kShortOfRoom;
}

// Whether the notice says anything: a count that went down, or a copy kept aside whole.
bool Tells(const savefile::CopiesNotice& n) {
  if (n.kind < 0) return false;
  if (n.before >= 0) return n.after < n.before;
  return n.kind == savefile::kNotMerged;
}

// The notice waiting in Documents, read once a run; a damaged one is set aside, one that cannot be read
// now is held (and stays for a later start).
void ReadWaiting() {
  State& run = Run();
  if (run.read) return;
  run.read = true;
  host::Bytes bytes;
  host::ErrorPtr error;
  const std::string path = NoticePath();
  switch (host::ReadStoreFile(path, bytes, savefile::kCopiesNoticeSize, kTag, &error)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kDamaged:
      host::SetAsideDamaged(path, error->description(), kTag);
      return;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kCannotReadNow:
      return;
  }
  savefile::CopiesNotice notice;
  std::string why;
  if (!savefile::DecodeCopiesNotice(bytes, notice, why)) {
    host::SetAsideDamaged(path, why, kTag);
    return;
  }
  Run().waiting = notice;
}

// Writes the notice waiting to Documents, or removes it (none); a file that could not be read this run
// stays as it is (the notice is told from memory this run).
void Keep() {
  const std::string path = NoticePath();
  if (host::IsHeld(path)) return;
  const savefile::CopiesNotice& waiting = Run().waiting;
  const host::ErrorPtr error = waiting.kind < 0
                                   ? host::RemoveFile(path)
                                   : host::WriteFileAtomically(path, savefile::EncodeCopiesNotice(waiting));
  if (error)
    host::Log::Warningf(kTag, "%s not kept: %s", savefile::kCopiesNoticeFile, error->description().c_str());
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
  if (savefile::IsSettingsFileName(name) && savefile::DecodeSettings(own, before, error) &&
      savefile::DecodeSettings(stands, after, error) && after.batteries < before.batteries) {
    // The count went down: purchases left out, or a copy that could not be joined, kept aside; else the
    // newer copy, made on top of this one, stands with its count.
    met = {kept >= 0 ? kept : savefile::kCountFollowsNewer, before.batteries, after.batteries};
  } else if (kept == savefile::kNotMerged) {
    met = {kept, -1, -1};
  } else {
    return;
  }
  ReadWaiting();
  savefile::CopiesNotice& waiting = run.waiting;
  if (waiting.kind < 0 || (waiting.before < 0 && met.before >= 0)) {
    waiting = met;
  } else if (met.before >= 0) {
    // One notice of the meetings since the last one told: from the count before the first to the count
    // after the last, saying a copy was kept aside when one was.
    waiting.after = met.after;
    if (KeptACopy(met.kind) || !KeptACopy(waiting.kind)) waiting.kind = met.kind;
  }
  // (A copy of another file kept aside while a notice of the count waits: the count's says more.)
  host::Log::Infof(
      kTag, "%s: the player is to be told that copies met (notice kind %d, %d batteries before, %d after)",
      name.c_str(), waiting.kind, waiting.before, waiting.after);
  Keep();
}

savefile::CopiesNotice Take() {
  ReadWaiting();
  const savefile::CopiesNotice waiting = Run().waiting;
  if (waiting.kind < 0) return {};
  Run().waiting = {};
  Keep();
  return Tells(waiting) ? waiting : savefile::CopiesNotice{};
}

void ForgetRun() {
  Run() = State();
}

}  // namespace copiesnotice
