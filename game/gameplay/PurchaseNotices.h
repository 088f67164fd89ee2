// PurchaseNotices: the notices of purchases that wait to be told over the main menu, kept in Documents
// (savefile::kPurchaseNoticesFile) so that a run that ends before its menu (killed, or stopped at the
// loading screen) loses none: the next menu tells each once. A notice is named by its purchase's key and
// its text; told, its identity goes to the record of notices told (savefile::kPurchasesToldFile), and one
// of a purchase that stays with the store stays in the notices' file marked told, so that a later start
// that gets it again says no more of it. Either file put back from a backup still says a notice was told
// (only both put back, the folder as it was before the telling, tell it again). Both are files of the
// player's (host::PlayerFile): another program's notices found there are kept. The shell's purchases
// (Billing) make and tell the notices; this keeps them. Main thread only. Stands on SaveCodec (the two
// files), host/core (PlayerFile, Paths, UserDefaults, Log) and host/crypto (the identities).
#pragma once

#include <cstdint>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/SaveCodec.h"

namespace purchasenotices {

using Key = ExampleGame::PurchaseKey;

// The identity of the notice of `key` told with `text` (never 0).
uint64_t IdOf(const Key& key, int text);
// A notice of `key` with `text` waits to be told (kept before what it tells of is saved: Withdraw takes
// it back when that save fails). One told already, or waiting already, is not added again.
void Due(const Key& key, int text, int32_t batteries);
// The notice of `key` with `text` no longer waits (what it told of was not saved after all).
void Withdraw(const Key& key, int text);
// Whether the notice of `key` with `text` was told, at this start or an earlier one.
bool ToldBefore(const Key& key, int text);
// The notices of `keys` with `text` were told: recorded, and no longer waiting.
void Told(const std::vector<Key>& keys, int text);
// The purchase `key`, which stayed with the store, is credited at last: what was told of it staying, and
// the notices of it staying that still wait, are forgotten.
void ForgetHeld(const Key& key);
// The notices that wait, oldest first (read from Documents at the first look of the run).
std::vector<savefile::PurchaseNotice> Waiting();
// Forgets what this run knows (a new run); the files in Documents stay.
void ForgetRun();

}  // namespace purchasenotices
