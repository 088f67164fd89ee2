// SlotUDID, getMACAddress and DeviceHardware: how the ad client names the device. SlotUDID is a
// 40-hex-digit identifier kept in this app's user defaults and mirrored on up to 100 shared
// named pasteboards ("org.SlotUDID.slot.0" to "...99"), so apps carrying the same class agree on
// it; the open request sends it as "d_odid". getMACAddress reads the Wi-Fi interface's hardware
// address ("d_mac"); DeviceHardware is the machine string ("hardware"). While the user defaults
// cannot be read (this run), the identifier is the slots' or a fresh one for the run, and no
// record is made, saved or mirrored. Stands on host/core (pasteboards, user defaults, archives,
// store files), host/crypto and host/net.
#pragma once

#include <optional>
#include <string>

#include "host/core/Error.h"

class SlotUDID {
 public:
  static constexpr const char* kSlotUDIDKey = "SlotUDID";
  static constexpr const char* kSlotUDIDAppUIDKey = "SlotUDID_appUID";
  static constexpr const char* kSlotUDIDTSKey = "SlotUDID_createdTS";
  static constexpr const char* kSlotUDIDSlotKey = "SlotUDID_slot";
  static constexpr const char* kSlotUDIDOOTSKey = "SlotUDID_optOutTS";
  static constexpr const char* kSlotUDIDSlotPBPrefix = "org.SlotUDID.slot.";
  static constexpr const char* kSlotUDIDDomain = "org.SlotUDID";
  static constexpr int kSlotCount = 100;
  // Slot records larger than this are not read.
  static constexpr size_t kMaxSlotRecordBytes = 4096;

  // The identifier (forty zeros while opted out).
  static std::string value();
  // As value(); `outcome` always receives what happened: code 0 success (also for the cached
  // value), 1 opted out, 2 a discrepancy between the local record and the slots.
  static std::string valueWithError(host::ErrorPtr* outcome);
  // Records (or clears) opting out and forgets the value of this run.
  static void setOptOut(bool optOut);
  // Forgets the value of this run (tests).
  static void ResetSessionCacheForTesting();

  static std::string _generateFreshSlotUDID();
  // The slot's record: a dictionary of strings and dates of at most kMaxSlotRecordBytes whose
  // identifier, when it names one, is forty lowercase hex digits; else an empty dictionary.
  static host::ValueDictionary _getDictFromPasteboard(const std::string& pasteboardName);
  // Whether the record was written into the slot.
  static bool _setDictForPasteboard(const host::ValueDictionary& dict, const std::string& pasteboardName);
};

// The hardware address of the Wi-Fi interface as 12 lowercase hex digits, or nothing.
std::optional<std::string> getMACAddress();

// The machine string ("iPhone3,1" and the like).
std::string DeviceHardware();
