// SlotUDID: survey of the shared slots, local record, opt-out; the hardware address and the
// machine string.
#include "vuz/Velmora/SDK/SlotUDID.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "host/core/Archive.h"
#include "host/core/Device.h"
#include "host/core/Pasteboard.h"
#include "host/core/UserDefaults.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"
#include "host/crypto/SecureRandom.h"
#include "host/crypto/Uuid.h"
#include "host/net/Interfaces.h"
#include "vuz/Velmora/SDK/VLCommon.h"

namespace {

// Settles on one forty-digit identifier and keeps the answer for the rest of the run. A first call
// weighs the stored record against the shared slots: a stored identifier wins, then the one found
// in the most slots, then a fresh one. A slot that names no identifier may then receive a copy of
// the record, and the user defaults are saved after that, so they mention a slot only if the write
// to it worked. Changing the opt-out edits the same record and empties the cache, which makes the
// next call survey again.
std::optional<std::string> kSlotUDIDSessionCache;

// The process's globally unique string: made once per run.
const std::string& ProcessUniqueString() {
  static const std::string unique = host::crypto::Uuid::Random().ToString();
  return unique;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

host::ErrorPtr Outcome(int code, std::string message) {
  return host::Error::Make(SlotUDID::kSlotUDIDDomain, code, std::move(message));
}

std::string SlotName(int slot) {
  return std::string(SlotUDID::kSlotUDIDSlotPBPrefix) + std::to_string(slot);
}

bool IsStringsAndDates(const host::ValueDictionary& dict) {
  // An empty dictionary passes too; the caller then finds no identifier in it.
  return std::all_of(dict.begin(), dict.end(),
                     [](const auto& e) { return e.second.isString() || e.second.isDate(); });
}

// An identifier as every app writes it: forty lowercase hexadecimal digits. A slot may hold
// anything another app put there, and what it names becomes this app's identifier, sent in
// requests and saved in its record.
bool IsIdentifier(const std::string& text) {
  // The length test rejects the empty string, and the digit set rejects uppercase, so one
  // identifier cannot be counted as two because of its letter case.
  return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::string SlotUDID::_generateFreshSlotUDID() {
  // MD5 gives 16 bytes, hence 32 digits; the eight-digit tail brings the text to the 40 that
  // IsIdentifier demands. This half is the same for the whole run, so only the tail differs
  // between two calls.
  const std::string md5 = host::crypto::HexEncode(host::crypto::Md5(ProcessUniqueString()));
  uint32_t random = 0;
  host::crypto::FillSecureRandom(&random, sizeof random);
  char tail[16];
  // The zero padding keeps the length fixed: 255 becomes "000000ff". The remainder maps 4294967295
  // to 0 and leaves other values as they are.
  std::snprintf(tail, sizeof tail, "%08llx", static_cast<unsigned long long>(random % 4294967295u));
  return md5 + tail;
}

// Every refusal gives an empty dictionary, so the survey treats a slot with an unreadable or
// malformed record like one that names no identifier, and may choose it as the free slot.
host::ValueDictionary SlotUDID::_getDictFromPasteboard(const std::string& pasteboardName) {
  auto board = host::Pasteboard::Named(pasteboardName, false);
  if (!board) return {};
  auto data = board->dataForType(kSlotUDIDDomain);
  // The size is checked before decoding, so an oversized record never reaches the decoder.
  if (!data || data->empty() || data->size() > kMaxSlotRecordBytes) return {};
  host::Value record;
  if (host::Archive::Decode(*data, record) != nullptr || !record.isDictionary()) return {};
  if (!IsStringsAndDates(record.asDictionary())) return {};
  const host::Value* id = record.asDictionary().find(kSlotUDIDKey);
  // A record without an identifier is still accepted; only one that is present must have the right
  // form.
  if (id != nullptr && !IsIdentifier(id->asString())) return {};
  return record.asDictionary();
}

bool SlotUDID::_setDictForPasteboard(const host::ValueDictionary& dict, const std::string& pasteboardName) {
  auto board = host::Pasteboard::Named(pasteboardName, true);
  if (!board) return false;
  board->setData(host::Archive::Encode(host::Value(dict)), kSlotUDIDDomain);
  // The write itself reports nothing here; failure shows only in the board's last error, which
  // decides whether the caller records the slot as claimed.
  return board->lastError() == nullptr;
}

std::string SlotUDID::value() {
  return valueWithError(nullptr);
}

std::string SlotUDID::valueWithError(host::ErrorPtr* outcome) {
  // Later calls stop here with code 0, even if the call that filled the cache reported 1 or 2.
  if (kSlotUDIDSessionCache) {
    if (outcome) *outcome = Outcome(0, "SlotUDID in cache from first call");
    return *kSlotUDIDSessionCache;
  }
  auto& defaults = host::UserDefaults::Standard();
  // The local record cannot be read this run: its absence says nothing, so nothing is made of it.
  const bool recordUnknown = velmora::UserDefaultsCannotBeReadNow();
  // 2. App identity.
  std::string appUID = defaults.stringForKey(kSlotUDIDAppUIDKey).value_or("");
  if (appUID.empty()) appUID = host::crypto::Uuid::Random().ToString();
  // 3. Local record.
  host::ValueDictionary local;
  bool haveLocal = false;
  if (auto stored = defaults.dictionaryForKey(kSlotUDIDKey)) {
    local = *stored;
    haveLocal = true;
  }
  const std::string storedId = local.get(kSlotUDIDKey).asString();
  std::string mySlot = local.get(kSlotUDIDSlotKey).asString();
  host::Value optOutDate = local.get(kSlotUDIDOOTSKey);
  bool optedOut = optOutDate.isDate();
  // 4. Survey.
  std::vector<std::pair<std::string, int>> counts;  // in order of first sight
  std::string freeSlot;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string name = SlotName(slot);
    if (!host::Pasteboard::Named(name, false)) {
      // Only the first free slot is kept; the emptiness test makes later ones lose.
      if (freeSlot.empty()) freeSlot = name;
      continue;
    }
    const host::ValueDictionary record = _getDictFromPasteboard(name);
    const std::string id = record.get(kSlotUDIDKey).asString();
    // Each slot with an identifier is one vote for it. A slot that exists but yields none counts
    // as free, just like a missing one.
    if (!id.empty()) {
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == id; });
      if (it == counts.end())
        counts.emplace_back(id, 1);
      else
        ++it->second;
    } else if (freeSlot.empty()) {
      freeSlot = name;
    }
    if (record.get(kSlotUDIDAppUIDKey).asString() == appUID) {
      mySlot = name;
      if (optedOut) {
        optOutDate = record.get(kSlotUDIDOOTSKey);
        optedOut = optOutDate.isDate();
      }
    }
  }
  // 5. The most frequent identifier (the last of the ascending order).
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  // The stable sort keeps equal counts in order of first sight, so a tie goes to the identifier
  // seen latest: A with 2, B with 3 and C with 3 stay in that order, and C is taken.
  const std::string mostFrequent = counts.empty() ? std::string() : counts.back().first;
  // 6. The result.
  std::string result;
  bool discrepancy = false;
  bool changed = false;
  if (!storedId.empty()) {
    result = storedId;
    // Slots that name no identifier at all are no discrepancy; only a differing winner is, and
    // even then the stored identifier stays the result.
    discrepancy = !mostFrequent.empty() && mostFrequent != storedId;
  } else {
    result = mostFrequent.empty() ? _generateFreshSlotUDID() : mostFrequent;
    if (!haveLocal && !recordUnknown) {
      local.set(kSlotUDIDKey, host::Value(result));
      local.set(kSlotUDIDAppUIDKey, host::Value(appUID));
      local.set(kSlotUDIDTSKey, host::Value::Date(Now()));
      changed = true;
    }
  }
  // 7. Claim the free slot; the record names it only once the slot holds the record.
  if (!freeSlot.empty() && (mySlot.empty() || freeSlot == mySlot) && !recordUnknown) {
    // An app that already has a slot claims another only if the first free one is that very slot:
    // with its slot at number 5 and the first free one at number 2, nothing is written.
    if (auto board = host::Pasteboard::Named(freeSlot, true)) {
      board->setPersistent(true);
      // The slot name goes into a copy, so a failed write leaves the local record without a claim
      // it does not hold.
      host::ValueDictionary claimed = local;
      claimed.set(kSlotUDIDSlotKey, host::Value(freeSlot));
      if (board->lastError() == nullptr && _setDictForPasteboard(claimed, freeSlot)) {
        local = std::move(claimed);
        changed = true;
      }
    }
  }
  // 8. Save.
  if (changed && !recordUnknown) {
    defaults.setObject(host::Value(local), kSlotUDIDKey);
    defaults.synchronize();
  }
  // 9. Outcome.
  host::ErrorPtr what;
  if (optedOut) {
    what = Outcome(1, "Application with unique id " + appUID + " is opted-out from SlotUDID as of " +
                          optOutDate.description());
    char zeros[48];
    // Pads zero to forty digits, which with the terminator fit the 48 bytes. The cache then holds
    // the zeros, while the record keeps the real identifier.
    std::snprintf(zeros, sizeof zeros, "%040x", 0u);
    kSlotUDIDSessionCache = zeros;
  } else {
    what =
        discrepancy
            ? Outcome(2,
                      "Found a discrepancy between stored SlotUDID (reliable) and redundant copies; one of "
                      "the apps on the device is most likely corrupting the SlotUDID protocol")
            : Outcome(0, "SlotUDID succesfully retrieved");
    kSlotUDIDSessionCache = result;
  }
  if (outcome) *outcome = what;
  return *kSlotUDIDSessionCache;
}

void SlotUDID::setOptOut(bool optOut) {
  // Runs the survey first, so that on a first run the record is created and saved before the
  // opt-out date is added to it.
  value();
  // Saving a record made from nothing would replace the one that cannot be read now.
  if (velmora::UserDefaultsCannotBeReadNow()) return;
  auto& defaults = host::UserDefaults::Standard();
  host::ValueDictionary local = defaults.dictionaryForKey(kSlotUDIDKey).value_or(host::ValueDictionary{});
  if (optOut)
    local.set(kSlotUDIDOOTSKey, host::Value::Date(Now()));
  else
    local.erase(kSlotUDIDOOTSKey);
  defaults.setObject(host::Value(local), kSlotUDIDKey);
  defaults.synchronize();
  // Without this the value cached by the call above would be returned until the process ends.
  kSlotUDIDSessionCache.reset();
}

void SlotUDID::ResetSessionCacheForTesting() {
  kSlotUDIDSessionCache.reset();
}

std::optional<std::string> getMACAddress() {
  const std::string name = velmora::WifiInterface();
  if (name.empty()) {
    velmora::VLLog("Error: if_nametoindex error\n");
    return std::nullopt;
  }
  auto address = host::net::ReadHardwareAddress(name);
  if (!address) return std::nullopt;
  // Two digits per byte, so a six-byte address gives twelve digits without separators.
  return host::crypto::HexEncode(address->data(), address->size());
}

std::string DeviceHardware() {
  return host::Device::MachineIdentifier();
}
