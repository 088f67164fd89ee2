// SaveMerge: the game's one set of rules for two copies of a save file that differ (this device's
// and another's, or a restored one), called by the persistent storage through Rms::CopyRules once it
// has decided which copy is the newer progress and what is known of how the two came to be (Lineage).
// Every rule keeps what the player owns or has reached on either side: each purchase once with its
// batteries, the ad removal paid on either, each best record, counter and achievement at the better of
// the two, the faster race ghost; the rest of a file (settings, the theme chosen) is the newer copy's.
// For what the player owns the merge is a join: the same result whichever order copies meet in and
// however they are grouped (for the settings, see MergeSettings for the one case a file cannot tell),
// and merging a copy with what already holds it changes nothing. Copies of a file that hold the same
// things in different bytes (bytes the reader ignores) merge to the same bytes in either order: the
// writer's. Pure: bytes in, bytes out. Stands on SaveCodec and the persistent storage's merge outcomes.
#pragma once

#include <string>

#include "game/gameplay/SaveCodec.h"
#include "host/core/Value.h"
#include "vuz/platform/PersistentStorage.h"

namespace savefile {

using Merge = PersistentStorage::Merge;
using MergeShort = PersistentStorage::MergeShort;
using Lineage = PersistentStorage::Lineage;

// The copy of the file `name` that stands when `newer` and `older` differ (both read by the file's
// reader): kMerged with `merged`, or kNewerStands for a file whose copies keep nothing of the player's
// apart (the achievements' share lists, files unknown here). Two copies the file's reader takes always
// merge; kNewerStandsOlderAside (with `why`) is left for a copy the reader refuses. `lineage` matters to
// the settings (MergeSettings). Where the merge cannot hold all that a copy holds, `shortOf` (when
// given) says which copies, what of them and which kind; otherwise its `what` is empty.
Merge MergeCopies(const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                  Lineage lineage, host::Bytes& merged, std::string& why, MergeShort* shortOf = nullptr);

// "save%d.rms". A copy is its battery count C and its ledger L (key -> batteries; 0 for a purchase an
// earlier version recorded by its key alone, whose batteries are somewhere in its holder's count). The
// ledger's named batteries N are the sum of its values; the rest of the count, R = C - N, is what no
// named purchase explains (play, spending, purchases of earlier versions). Two concurrent copies join:
//   - the ledger is the union by key, one value a key (a known value beats 0; of two known, the
//     larger);
//   - R is the larger of the two, each computed against its own copy's ledger, where a purchase the copy
//     holds by its key alone counts the batteries the merged ledger names for it: they are in that
//     copy's count, and the ledger counts them, so a purchase held in either form is counted once;
//   - the count is R + N(ledger), within 0..MAX_BATTERIES;
//   - each best record is the better of both; the settings that are no progress are the newer's.
// The join is commutative and idempotent, never counts a purchase twice, and of concurrent copies never
// gives less than either counts (but past the file's room). It is associative wherever every purchase
// that one copy holds by its key alone and another with its batteries is held by every copy, at one
// value. Elsewhere no rule on these files can be: of 410 batteries without a purchase K (X), 410 holding
// K by its key alone (A) and 410 naming it with 400 (B), X and B must give 810 (nothing explains X's
// 410) and A and B 410 (K once); X and A give A (which of their counts held K no file can tell), which
// then meets B at 410, not 810. Such copies end with one ledger in every order and grouping, each count
// at least every copy's with no purchase counted twice, and they settle on one count (the largest any
// order gave) as they meet again.
// Where the union does not fit one settings file (kMaxCreditedPurchases), the purchases of the smallest
// keys stay, a rule of the set alone (trimming twice trims as once), and those left out bring neither
// key nor batteries (a purchase's batteries are in a copy's count exactly when its key is in its
// ledger, so no later merge counts them twice): short of the copies they came from (kShortOfRoom).
// Where the newer descends from the older (kNewerDescends) and holds every purchase of it, the newer's
// R stands (batteries spent on its way are spent), with the ledgers and records joined; a newer that
// lacks a purchase of the older is no descendant, and the two join. The ledger keeps the newer's order,
// then the older's; a copy that names a key twice (none the game writes) counts it once. A merge that
// changes nothing of the newer gives its bytes as they are. kNewerStandsOlderAside only for a copy its
// reader refuses. Each ledger is sorted by key once, never scanned for a key.
Merge MergeSettings(const host::Bytes& newer, const host::Bytes& older, Lineage lineage, host::Bytes& merged,
                    std::string& why, MergeShort* shortOf = nullptr);

// Whether `merged` holds every purchase that `copy` credits (for a settings file; any other file holds
// none): a save's own purchases must reach its file, or the save is not written.
bool KeepsEveryPurchase(const std::string& name, const host::Bytes& copy, const host::Bytes& merged);

// The better of two records of one mode: the higher score, and the better time (the lower where
// `lowerTimeIsBetter`, else the higher), each kept on its own as the game keeps them.
Record BetterRecord(const Record& a, const Record& b);

}  // namespace savefile
