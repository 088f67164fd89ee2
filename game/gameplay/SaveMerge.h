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

// The copy of the file `name` that stands when `newer` and `older` differ (both read by the file's
// reader): kMerged with `merged`, kNewerWhole for a file whose copies keep nothing of the player's
// apart (the achievements' share lists, files unknown here), or kKeepBoth with `why` when no one
// copy can hold what both do (then neither may replace the other).
Merge MergeCopies(const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                  host::Bytes& merged, std::string& why);

// "save%d.rms". The progress of one copy stands (the settings, the battery count, the order of its
// ledger), each best record is the better of both, and each purchase credited in the other copy that
// it lacks is added once, with its batteries (within MAX_BATTERIES). The copy whose progress stands
// is `newer`, unless `older` holds a purchase of an earlier version (its key alone, its batteries not
// known: a ledger entry of 0 batteries) that `newer` lacks: those batteries are only in `older`'s
// count, so `older`'s progress stands and `newer`'s own purchases are added to it. When each holds
// such a purchase the other lacks, no count is known to be right: kKeepBoth. kKeepBoth too when
// the purchases of both do not fit one settings file. A purchase both hold counts once; its batteries,
// known on one side only, are recorded. Each ledger is sorted by key once and searched, never scanned.
Merge MergeSettings(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged,
                    std::string& why);

// The better of two records of one mode: the higher score, and the better time (the lower where
// `lowerTimeIsBetter`, else the higher), each kept on its own as the game keeps them.
Record BetterRecord(const Record& a, const Record& b);

}  // namespace savefile
