#include "game/gameplay/UnmergedCopies.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/SaveMerge.h"
#include "host/core/AtomicFile.h"
#include "host/core/FileIdentity.h"
#include "host/core/Log.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "vuz/platform/PersistentStorage.h"

namespace unmergedcopies {

namespace {

constexpr const char* kTag = "Rms";

// One copy kept aside: when it was written, its name in the folder.
struct Kept {
  int64_t writtenNs = 0;
  std::string name;
};

// The earlier version's copies kept aside in `folder`, by the file they are copies of.
std::map<std::string, std::vector<Kept>> EarlierCopies(const std::string& folder) {
  std::map<std::string, std::vector<Kept>> kept;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return kept;
  const std::string mark = std::string(PersistentStorage::kUnmergedSuffix) + "-";
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t at = name.rfind(mark);
    if (at == std::string::npos || at == 0 || name.size() != at + mark.size() + 16) continue;
    if (name.find_first_not_of("0123456789abcdef", at + mark.size()) != std::string::npos) continue;
    const std::string file = name.substr(0, at);
    if (!Rms::IsStoreFile(file)) continue;
    const host::FileIdentity id = host::IdentityOf(folder + "/" + name);
    if (!id.present || !S_ISREG(id.mode)) continue;
    kept[file].push_back({id.writtenNs, name});
  }
  closedir(dir);
  return kept;
}

// A copy kept aside as read: the file's reader takes it (`why` empty), or why it cannot be gathered.
struct Read {
  host::Bytes bytes;
  std::string why;
};
Read ReadCopy(const std::string& file, const std::string& path, bool one) {
  Read read;
  host::ErrorPtr error;
  // The one copy kept aside is a file of the player's, read as such (host::PlayerFile), so that its
  // write below joins whatever else stands there by then.
  const host::ReadOutcome outcome =
      one ? host::PlayerFile::Shared(path).Read(read.bytes, savefile::kMaxSaveFileBytes, kTag, &error)
          : host::ReadStoreFile(path, read.bytes, savefile::kMaxSaveFileBytes, kTag, &error);
  switch (outcome) {
    case host::ReadOutcome::kRead:
      if (!savefile::IsAcceptableSaveFile(file.c_str(), read.bytes.data(),
                                          static_cast<int>(read.bytes.size())))
        read.why = "its reader refuses it";
      break;
    case host::ReadOutcome::kMissing:
      read.why = "it is gone";
      break;
    case host::ReadOutcome::kDamaged:
      read.why = "no file of ours: " + error->description();
      break;
    case host::ReadOutcome::kCannotReadNow:
      read.why = "it cannot be read now";
      break;
  }
  return read;
}

// Gathers the copies of one file kept aside (`copies`, the earlier version's and, when there is one,
// this version's) into `<file>.unmerged`.
void GatherFile(const std::string& folder, const std::string& file, std::vector<Kept> copies) {
  const std::string oneName = file + PersistentStorage::kUnmergedSuffix;
  const std::string one = folder + "/" + oneName;
  const size_t earlier = copies.size();
  const host::FileIdentity oneId = host::IdentityOf(one);
  if (oneId.present) copies.push_back({oneId.writtenNs, oneName});
  // Newest first: the latest copy the reader takes is the one the others join.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const Kept& a, const Kept& b) { return a.writtenNs > b.writtenNs; });
  std::vector<std::string> leftAsTheyAre;
  std::vector<std::string> gathered;
  host::Bytes joined;
  bool based = false;
  for (const Kept& copy : copies) {
    const Read read = ReadCopy(file, folder + "/" + copy.name, copy.name == oneName);
    if (!read.why.empty()) {
      leftAsTheyAre.push_back(copy.name + " (" + read.why + ")");
      continue;
    }
    if (!based) {
      joined = read.bytes;
      based = true;
      gathered.push_back(copy.name);
      continue;
    }
    host::Bytes merged;
    std::string why;
    savefile::MergeShort shortOf;
    switch (savefile::MergeCopies(file, joined, read.bytes, savefile::Lineage::kConcurrent, merged, why,
                                  &shortOf)) {
      case savefile::Merge::kMerged:
        if (!shortOf.what.empty()) {
          leftAsTheyAre.push_back(copy.name + " (" + shortOf.what + ")");
          continue;
        }
        joined = std::move(merged);
        break;
      case savefile::Merge::kNewerStands:  // its copies keep nothing of the player's apart: the latest stands
        break;
      case savefile::Merge::kNewerStandsOlderAside:
        leftAsTheyAre.push_back(copy.name + " (" + why + ")");
        continue;
    }
    gathered.push_back(copy.name);
  }
  const bool oneLeft = std::any_of(leftAsTheyAre.begin(), leftAsTheyAre.end(), [&](const std::string& left) {
    return left.compare(0, oneName.size() + 1, oneName + " ") == 0;
  });
  std::string into;
  if (!based || oneLeft) {
    // Nothing to gather into, or the one copy kept aside is not this store's to write over.
    into = "none of them gathered";
    gathered.clear();
  } else {
    // Joined with whatever another program kept there since it was read (nothing the two hold is lost);
    // not written where the two do not join whole, nor over one that cannot be read now.
    const host::PlayerFileWrite written = host::PlayerFile::Shared(one).Write(
        joined, savefile::kMaxSaveFileBytes, kTag, PersistentStorage::KeptAsideRule(Rms::CopyRules(), file));
    if (written.written()) {
      into = "gathered into " + one;
    } else {
      into = "none of them gathered (" + one + " not written: " +
             (written.error ? written.error->description() : std::string("another copy stands there")) + ")";
      gathered.clear();
    }
  }
  size_t removed = 0;
  for (const std::string& name : gathered) {
    if (name != oneName && host::RemoveFile(folder + "/" + name) == nullptr) ++removed;
  }
  std::string left;
  for (const std::string& name : leftAsTheyAre) left += (left.empty() ? "; left as they are: " : ", ") + name;
  host::Log::Infof(kTag, "%s: the %zu copies kept aside beside its one are %s (%zu removed)%s", file.c_str(),
                   earlier, into.c_str(), removed, left.c_str());
}

}  // namespace

void Gather(const std::string& folder) {
  for (auto& [file, copies] : EarlierCopies(folder)) GatherFile(folder, file, std::move(copies));
}

}  // namespace unmergedcopies
