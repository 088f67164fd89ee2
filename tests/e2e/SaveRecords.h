// Saves made to order for the end-to-end tests of purchases: the player's settings file whose ledger
// already names many purchases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/SaveCodec.h"

namespace e2e {

// A settings file of `batteries` whose ledger names `purchases` purchases of earlier versions (none
// recorded with batteries of its own: theirs are in the count), each under a key of its own: its
// number in the last bytes, zeros before, so that every key a purchase gets (a digest) is larger.
inline savefile::Settings SaveNamingPurchases(int32_t batteries, size_t purchases) {
  savefile::Settings s;
  s.batteries = batteries;
  s.credited.resize(purchases);
  for (size_t i = 0; i < purchases; ++i) {
    ExampleGame::PurchaseKey& key = s.credited[i].key;
    key.fill(0);
    for (size_t b = 0; b < sizeof(i); ++b) key[key.size() - 1 - b] = static_cast<uint8_t>(i >> (8 * b));
    s.credited[i].batteries = 0;
  }
  return s;
}

}  // namespace e2e
