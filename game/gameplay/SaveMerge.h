// SaveMerge: the game's one set of rules for two copies of a save file that differ (this device's
// and another's, or a restored one), called by the persistent storage through Rms::CopyRules once it
// has decided which copy is the newer progress. Every rule keeps what the player owns or has
// reached on either side: each purchase once with its batteries, the ad removal paid on either, each
// best record, counter and achievement at the better of the two, the faster race ghost; the rest of a
// file (settings, the theme chosen) is the newer copy's. A merge that adds nothing to the copy whose
// progress stands gives that copy's bytes as they are, so merging again changes nothing. Pure: bytes
// in, bytes out. Stands on SaveCodec and the persistent storage's merge outcomes.
#pragma once

#include <string>

#include "game/gameplay/SaveCodec.h"
#include "host/core/Value.h"
#include "vuz/platform/PersistentStorage.h"

namespace savefile {

using Merge = PersistentStorage::Merge;
using MergeShort = PersistentStorage::MergeShort;

// What a merge of two settings files could not hold (MergeShort::kind; the notice the player is
// shown names it): the larger battery count stood, the other's own count of earlier purchases being
// unknown; or purchases that no settings file has room for were left out.
constexpr int kLargerCountStands = 1;
constexpr int kShortOfRoom = 2;

// The copy of the file `name` that stands when `newer` and `older` differ (both read by the file's
// reader): kMerged with `merged`, or kNewerWhole for a file whose copies keep nothing of the player's
// apart (the achievements' share lists, files unknown here). Two copies the file's reader takes always
// merge; kKeepBoth (with `why`) is left for a copy the reader refuses. Where the merge cannot hold all
// that one copy holds, `shortOf` (when given) says which copy, what of it and which kind (above);
// otherwise its `what` is empty.
Merge MergeCopies(const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                  host::Bytes& merged, std::string& why, MergeShort* shortOf = nullptr);

// "save%d.rms". The progress of one copy stands (the settings, the battery count, the order of its
// ledger), each best record is the better of both, and each purchase credited in the other copy that
// it lacks is added once, with its batteries (within MAX_BATTERIES). The copy whose progress stands
// is `newer`, unless `older` holds a purchase of an earlier version (its key alone, its batteries not
// known: a ledger entry of 0 batteries) that `newer` lacks: those batteries are only in `older`'s
// count, so `older`'s progress stands and `newer`'s own purchases are added to it. When each holds
// such a purchase the other lacks, no count is known to hold both: the larger count stands (as
// many: the newer's), the other's purchases are added to it and its earlier purchases recorded with
// 0 batteries, never to be credited again (short of the other: kLargerCountStands). A purchase both
// hold counts once; its batteries, known on one side only, are recorded. Where the purchases of both
// do not fit one settings file, those of the other copy that find no room are left out, neither named
// nor counted (short of the other: kShortOfRoom): a purchase's batteries are in a copy's count exactly
// when its key is in the copy's ledger, so no later merge counts them twice. kKeepBoth only for a copy
// its reader refuses. Each ledger is sorted by key once and searched, never scanned.
Merge MergeSettings(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged, std::string& why,
                    MergeShort* shortOf = nullptr);

// Whether `merged` holds every purchase that `copy` credits (for a settings file; any other file holds
// none): a save's own purchases must reach its file, or the save is not written.
bool KeepsEveryPurchase(const std::string& name, const host::Bytes& copy, const host::Bytes& merged);

// The better of two records of one mode: the higher score, and the better time (the lower where
// `lowerTimeIsBetter`, else the higher), each kept on its own as the game keeps them.
Record BetterRecord(const Record& a, const Record& b);

}  // namespace savefile
