// Rms: the game's save store. Static operations that write the small binary files of records,
// settings, batteries, the race ghost and the purchase state into the Documents folder (each one
// encoded whole, written atomically, then mirrored to the cloud), read them back (the copy the
// persistent storage says stands, the local file or its cloud copy; a file that fails its checks is
// ignored whole with a log line and nothing changes), keep the
// player's cloud choice ("config.cfg"), and record which application versions the installed theme
// packs fit (the packs themselves and their checks are ThemePacks').
// Every read ends as host::ReadStoreFile says: a file that cannot be read now keeps the values in
// memory, and is neither written, mirrored, moved nor deleted for the rest of the run.
// Stands on the save codec, the persistent storage bridge, the game object and the application
// face.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/core/StoreFile.h"
#include "host/core/Value.h"
#include "vuz/platform/PersistentStorage.h"

class Rms {
 public:
  static constexpr int SETTINGS_SLOT = 59;

  // Writes the settings file and the four others; whether the settings file was written (false
  // while the storage is busy, the file is held this run or the write failed). With
  // `purchaseStateWritten`, also whether "saveUpdateV121.rms" (the ad removal) was.
  static bool SaveSettings(int slot, bool* purchaseStateWritten = nullptr);
  static void LoadSettings(int slot);
  static void SaveUpdate();
  static void LoadUpdate();
  static void SaveHistogram();
  static void LoadHistogram();
  static void SaveUpdateV110();
  static void LoadUpdateV110();
  static bool SaveUpdateV121();
  static void LoadUpdateV121();
  static bool GetiCloudSetting();
  static void iCloudSettingSave(bool on);
  static bool PersistantStorageBusy();
  // Whether this run may not write a save file of the player's progress (records and batteries,
  // achievements, versus records, race ghost): it is there but could not be read at start, and this
  // run holds nothing read from it to write over it. While one is, WriteDocument writes none of the progress
  // files (IsProgressFile): nothing earned this run is saved, as the player is told.
  // Such a file that could not be read at start is read again each time this is asked: once it reads,
  // its own save merges it with what this run holds.
  static bool ProgressHeld();
  // Whether the player is to be told that this run's progress is not kept: ProgressHeld, or the last
  // save of a progress file was held (its file cannot be read now, or the merge with another
  // program's copy could not hold what both credit).
  static bool ProgressNotKept();
  // Whether the last save of the settings file was held because the purchases of this run's copy and
  // of the file on disk (another program's) do not fit one file together: a purchase it held back
  // can never be credited.
  static bool LastSaveHeldForRoom();
  // The files of the player's progress: those above and the achievements' share lists.
  static bool IsProgressFile(const std::string& name);
  static bool GetVersionFromFile(const char* name);
  // What "theme.txt" says of the installed theme packs: they fit this version, they do not (no
  // such file, or a list that does not name it), or nothing is known (the file cannot be read now,
  // or is no list of ours and is set aside, after which its empty place says nothing either for the
  // rest of the run: nothing may be deleted on its account).
  enum class ThemeVersion { kFits, kDoesNotFit, kUnknown };
  static ThemeVersion ThemeVersionOnFile();
  static void SaveVersion(const char* text);
  // Forgets all this run found and noted of the store's files (the themes' checks, what it read and
  // wrote, the notice of copies kept aside): the application object calls it as a run starts.
  static void ForgetRun();
  // Deletes theme 1 (ThemePacks::PackDelete) and the versions list.
  static void DeleteAllSkins();
  // Removes the hidden temporary files that a write killed mid-way left beside the game's save
  // files and theme packs, and every theme whose files are not those of a passed check
  // (ThemePacks::RemoveUnchecked: a download that ended before its check, a theme an earlier version kept,
  // files changed since), one log line each; a theme whose files cannot be read now is kept (one line). The
  // copies an earlier version kept aside are gathered into this version's one (unmergedcopies::Gather).
  // LoadSettings runs it before it reads anything (the program's start has swept the temporaries
  // already, by IsStoreFile, and says so in its one line).
  static void RemoveLeftovers();
  // Whether `name` is a file of this store in Documents: a save file, an achievement file written
  // beside them, the notice of copies that met, a theme pack or its record.
  static bool IsStoreFile(const std::string& name);

  // "save59.rms" for 59.
  static std::string SettingsName(int slot);
  // The path of a file of the Documents folder.
  static std::string DocumentPath(const std::string& name);
  // How the values in memory take the copy of a file that a save wrote after merging it with what
  // another program (or a backup put back) left on disk: the copy's bytes, which its reader takes.
  using Taker = std::function<void(const host::Bytes& copy)>;
  // Writes a file of the player's (host::PlayerFile, the process's one for the path) and, with
  // `mirror`, hands it to the persistent storage's mirror when the cloud is configured. True when the
  // file is written: the save stands whatever the mirror did (a copy not mirrored is mirrored later,
  // and no older copy takes its place). False when it could not be written. Before it writes, the data
  // folder's lock is rechecked, and a file on disk that is not the one this run last read or wrote
  // (another program's, a backup put back, one that could not be read until now) is merged with first,
  // by the rules of two copies of the mirror, `bytes` the newer progress: the merge is written (and
  // mirrored), and `take` gives it to the values in memory. One that cannot be read now is not written
  // over (false; the next save reads it again); nor is one whose merge would not hold every purchase
  // that either copy credits (false: the store delivers this run's purchase again).
  static bool WriteDocument(const std::string& name, const host::Bytes& bytes, bool mirror = true,
                            const Taker& take = nullptr);
  // Reads the local file (host::PlayerFile::Read), then takes the copy that stands from the persistent
  // storage, which alone decides between the local file and its cloud copy (PersistentStorage::Load)
  // and has written the one that stands in the local file's place. How the read ended:
  //   kRead           `bytes` holds the copy that stands;
  //   kMissing        there is no file and no cloud copy;
  //   kDamaged        no file of ours stood there: it was set aside (SetAside), and no cloud copy
  //                   took its place;
  //   kCannotReadNow  the file is held for the run (one log line said so); no cloud copy is taken
  //                   over it, and the caller keeps its values.
  // Where the copy that stands is not the local file, what the meeting took of this device's copy is
  // noted for the player (copiesnotice::NoteMet).
  static host::ReadOutcome ReadDocument(const std::string& name, host::Bytes& bytes);
  // The game's rules for the storage's choice between copies (PersistentStorage::CopyRules): each
  // file's reader (savefile::IsAcceptableSaveFile), the merge of two copies that differ
  // (savefile::MergeCopies, the one place of the merge rules), and the note of a copy kept aside for
  // the player's notice (copiesnotice::NoteKeptAside).
  static PersistentStorage::CopyRules CopyRules();
  static bool DocumentExists(const std::string& name);
  // A local file that its reader refused: logged and renamed to "<name>.corrupt" (kept for
  // inspection, never overwritten by the next save); the values in memory stay.
  static void SetAside(const std::string& name, const std::string& why);
  // Deletes a file of the Documents folder (host::RemoveFile: a file held this run stays).
  static void DeleteDocument(const std::string& name);
};
