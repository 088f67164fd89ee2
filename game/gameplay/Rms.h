// Rms: the game's save store. Static operations that write the small binary files of records,
// settings, batteries, the race ghost and the purchase state into the Documents folder (each one
// encoded whole, written atomically, then mirrored to the cloud), read them back (a cloud copy
// that passes the file's checks first replaces the local file; a file that fails them is ignored
// whole with a log line and nothing changes), keep the player's cloud choice ("config.cfg"),
// record which application versions the installed theme packs fit, and delete theme packs.
// Stands on the save codec, the persistent storage bridge, the game object and the application
// face.
#pragma once

#include <string>

#include "host/core/Value.h"

class Rms {
 public:
  static constexpr int SETTINGS_SLOT = 59;

  static void SaveSettings(int slot);
  static void LoadSettings(int slot);
  static void SaveUpdate();
  static void LoadUpdate();
  static void SaveHistogram();
  static void LoadHistogram();
  static void SaveUpdateV110();
  static void LoadUpdateV110();
  static void SaveUpdateV121();
  static void LoadUpdateV121();
  static bool GetiCloudSetting();
  static void iCloudSettingSave(bool on);
  static bool PersistantStorageBusy();
  static bool GetVersionFromFile(const char* name);
  static void SaveVersion(const char* text);
  // Deletes theme n: the record of its check first, then its four pack files.
  static void PackDelete(int n);
  // Whether theme n is installed: its four pack files are in the Documents folder and the record
  // of their passed check names them as they are (their sizes).
  static bool PackExists(int n);
  // The name of pack file `i` (0-3: background, effects, textures, birds) of theme n.
  static std::string PackName(int n, int i);
  // The record that theme n's files passed their check: "<name> <size>" lines of its four files.
  static std::string PackRecordName(int n);
  // Writes the record of theme n's files as they are now, once they passed their check; false
  // when a file is missing or the record could not be written.
  static bool RecordPackChecked(int n);
  static void DeleteAllSkins();
  // Removes the hidden temporary files that a write killed mid-way left beside the game's save
  // files and theme packs, and every theme whose files have no record of a passed check (a
  // download that ended before its check, or a theme an earlier version kept), one log line
  // each; LoadSettings runs it before it reads anything.
  static void RemoveLeftovers();

  // "save59.rms" for 59.
  static std::string SettingsName(int slot);
  // The path of a file of the Documents folder.
  static std::string DocumentPath(const std::string& name);
  // Writes a file whole and atomically and mirrors it to the cloud when the cloud is configured;
  // false when it could not be written (nothing is mirrored then).
  static bool WriteDocument(const std::string& name, const host::Bytes& bytes);
  // Pulls the cloud copy over the local file when `check` accepts it, then reads the local
  // file; false when there is none.
  static bool ReadDocument(const std::string& name, host::Bytes& bytes);
  static bool DocumentExists(const std::string& name);
  // A local file that its reader refused: logged and renamed to "<name>.corrupt" (kept for
  // inspection, never overwritten by the next save); the values in memory stay.
  static void SetAside(const std::string& name, const std::string& why);
  static void DeleteDocument(const std::string& name);
};
