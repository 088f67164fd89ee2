// UnmergedCopies: the copies of a save file kept aside in Documents when two copies met and one could
// not be held whole. This version keeps one a file, "<file>.unmerged" (PersistentStorage::KeepUnmerged),
// each later copy joined into it, and one that does not join it whole beside it, "<file>.unmerged-<16 hex
// digits>", the form in which an earlier version kept one more at every meeting. The save store's start
// (Rms::RemoveLeftovers) gathers those into the one. Stands on SaveMerge (the merge of two copies),
// SaveCodec (the files' readers), Rms (which names are the store's), PersistentStorage (the rule of a copy
// kept aside), host/core.
#pragma once

#include <string>

namespace unmergedcopies {

// Gathers, for each file of the save store, the copies kept beside the one in `folder` into
// "<file>.unmerged": the latest copy the file's reader takes (the one already there or an earlier one)
// joined with every other copy the file's merge holds whole (for the settings, every purchase and record
// of each); each copy gathered is removed. A copy not gathered (one the reader refuses, one whose
// purchases do not all fit, one that cannot be read now) stays as it is. One log line a file.
void Gather(const std::string& folder);

}  // namespace unmergedcopies
