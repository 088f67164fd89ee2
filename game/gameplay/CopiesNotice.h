// CopiesNotice: what the player is told after two copies of a save met (the cloud's and this device's
// at a load, the disk's and this run's at a save) and this device lost something by it: its battery
// count went down (the newer copy, made on top of this one, spent batteries; purchases were left out
// for want of room; no merge could be made and the newer stood whole), or a copy was kept aside: whole
// (another file's, that no merge could join), or for the purchases a meeting left out for want of room,
// whatever the count did. The save store notes each meeting; the notice waits in Documents
// (savefile::kCopiesNoticeFile, with an identity of its own) until the main menu tells it, once, so that
// a start that ends before the menu loses none. Told, it is marked so in its file and its identity is
// added to the record of notices told (savefile::kCopiesToldFile): either file put back from a backup
// still says it was told. Both are files of the player's (host::PlayerFile): another program's notice
// found there is kept waiting. Main thread only. Stands on SaveCodec (the files and the kinds),
// host/core (PlayerFile, Paths, Log) and host/crypto (the identities).
#pragma once

#include <string>

#include "game/gameplay/SaveCodec.h"
#include "host/core/Value.h"

namespace copiesnotice {

// The storage kept a copy of `name` aside as its copies met (the kind of MergeShort, or kNotMerged):
// remembered for the meeting's NoteMet.
void NoteKeptAside(const std::string& name, int kind);
// Two copies of `name` met: `own` is this device's copy before (empty: none) and `stands` the copy that
// stands now. A settings count that went down, or a copy kept aside (unmerged, or for the purchases left
// out), makes a notice, kept until told; one already waiting keeps its count before and takes the latest
// count after.
void NoteMet(const std::string& name, const host::Bytes& own, const host::Bytes& stands);
// The notice waiting (kind -1: none), read from Documents at the first look of the run. Once taken it is
// told: never given again, at this start or a later one. A notice of a count that is no lower than
// before says nothing and is dropped (told as nothing); one of no count tells the copy kept aside.
savefile::CopiesNotice Take();
// Forgets what this run knows (tests: a new run); the files in Documents stay.
void ForgetRun();

}  // namespace copiesnotice
