// Billing: what names a purchase in the player's save, for the application object's purchases
// (Billing.cpp, where ExampleApp's purchase methods live) and their tests. Stands on the store's
// transactions and the game's purchase key.
#pragma once

#include "game/gameplay/ExampleGame.h"
#include "host/services/Store.h"

namespace shell {

// The key that names a transaction in the settings file: a SHA-1 digest of "<identifier>\n<product>\n
// <date in whole milliseconds>", the same each time the store delivers it. A restore is named by the
// purchase it restores (its identifier and date), so that however often and under whatever new
// identifier the store restores a purchase, it pays once, and nothing when the purchase itself was
// credited. Keys are unique as the store's identifiers are (for the player's account, on every
// device); the form is that of every earlier version, so each key a save holds names what it did.
ExampleGame::PurchaseKey PurchaseKeyOf(const host::services::Transaction& t);

}  // namespace shell
