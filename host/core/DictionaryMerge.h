// DictionaryMerge: the three-way merge of a dictionary kept in a file of the player's (the preferences,
// the mirror's record) when another program changed the file since this run last read or wrote it:
// the keys this run changed since (against `base`, what it last read or wrote) are set over the
// other's copy, the keys it removed are removed unless the other changed them too, and every other
// key is the other's. A key this run holds that the other's copy lacks stays, unless the other's copy
// was made from a copy that held it (`seen`: what both last shared, the file as this run read it or
// last merged it) and this run left it as it was: then the other removed it. (Without `seen` nothing
// is taken for removed: a copy that lacks a key may be older than it, a backup put back.) Where both
// changed one key (or nothing is known of it) and both values are dictionaries, they are merged the
// same way, key by key. Linear in the keys (a keyed index, never a scan a key). Stands on Value and
// KeyedHash.
#pragma once

#include "host/core/Value.h"

namespace host {

// `base` null: nothing is known of what the file held, and every key of `ours` is this run's change.
ValueDictionary MergeDictionaries(const ValueDictionary* base, const ValueDictionary& ours,
                                  const ValueDictionary& theirs, const ValueDictionary* seen = nullptr);

}  // namespace host
