// ThemePacks: the downloaded themes' files in the Documents folder (theme n's four pack files and the
// record of their passed check, "N_checked.txt") and their check: whether a theme's files are those
// its record names (names, sizes and CRC-32s), what this run found of them while they stand as they
// stood, the record written once a download's files passed, a theme deleted whole, and the start's
// sweep of every theme that is not installed. The save store (Rms) names them among its files, the
// downloads and the skins page use them. Main thread only. Stands on Rms (the Documents folder's
// paths) and host/core (StoreFile's rule of reads, FileHolds, FileIdentity, AtomicFile) and CRC-32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class ThemePacks {
 public:
  // What theme n's files in the Documents folder are, against the record of their passed check.
  // Every file is read by the store's one rule (host::OutcomeOf).
  enum class PackState {
    kInstalled,      // the four files are those the record names: names, sizes and CRC-32s
    kUnchecked,      // no record (or one of an earlier version), a file missing or damaged (not the
                     // one recorded, or no file of ours: a folder, a FIFO, a socket, a link loop):
                     // the theme is not to be used, and goes
    kCannotReadNow,  // the record or a file cannot be read now (no permission, no descriptor or
                     // memory left, an I/O error): nothing is known against it; it is kept (held for
                     // the run, so nothing deletes it) and not used this time
  };
  // Reads theme n's record and its four files whole (some 10 MB) once a run: while they stand as
  // they stood when this run read them (the same files, not written since), the answer is the one
  // found then. `why` says what is missing or different, or what could not be read.
  static PackState CheckPack(int n, std::string* why = nullptr);
  // The same, but a theme this run could not read (or has not read) is read again now: the choice
  // of a theme on the skins page tries it again.
  static PackState CheckPackAgain(int n, std::string* why = nullptr);
  // Whether theme n is installed (CheckPack gives kInstalled).
  static bool PackExists(int n);
  // Theme n could not be read now where it was loaded (its pictures or banks): its files are held
  // for the run, so that nothing deletes them, and CheckPack answers kCannotReadNow with `why` until
  // CheckPackAgain finds them readable.
  static void HoldPack(int n, const std::string& why);
  // Forgets what this run found of every theme's files: a run starts (Rms::ForgetRun).
  static void ForgetPackChecks();

  // The name of pack file `i` (0-3: background, effects, textures, birds) of theme n.
  static std::string PackName(int n, int i);
  // The most a pack file may hold, whatever a download's list says: the largest pack file our
  // bundle tool makes is the texture pack, its pictures at both scales (8,330,697 bytes for the
  // bundle's theme, 8,311,661 for the downloadable one), and this is about four times that. A
  // download stops past it, and the check of a theme reads no further.
  static constexpr uint64_t kMaxPackFileBytes = 32u * 1024 * 1024;
  // The record that theme n's files passed their check: a "<name> <size> <crc>" line for each of
  // its four files, in that order (sizes and CRC-32s in decimal).
  static std::string PackRecordName(int n);
  // The most a record holds, written or read: room for four lines of the longest name of a theme
  // of six digits (the most the store recognises), size and CRC-32.
  static constexpr size_t kMaxPackRecordBytes = 1024;
  // Writes the record of theme n's files once they passed their check. `crcs` are the CRC-32s the
  // download's list named for them (background, effects, textures, birds); a file that is no longer
  // that file is not recorded. False when a file cannot be read or differs, or the record could not
  // be written. A theme recorded is installed for the rest of the run (CheckPack reads it no more).
  static bool RecordPackChecked(int n, const std::array<uint32_t, 4>& crcs);
  // Deletes theme n: the record of its check first, then its four pack files (whatever stands in
  // their places, a folder too), each through host::RemoveFile, so a file held this run (it could
  // not be read) stays. Returns how many of the five were removed.
  static int PackDelete(int n);

  // The theme a file of the Documents folder belongs to (a pack file or the record of a theme above
  // 0), or 0.
  static int ThemeOfFile(const std::string& name);
  // Removes every theme whose files are not those of a passed check, as its record names them
  // (names, sizes and CRC-32s); one log line each. A theme whose files cannot be read now is kept
  // (CheckPack said so as it found it).
  static void RemoveUnchecked();
};
