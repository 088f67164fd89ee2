// Fuzz target for the device identifier's slot records: the bytes a shared pasteboard holds for a
// slot are whatever another app (or anyone) put there. The first input byte picks the slot (one of
// the first four) and the rest is its record. A record is taken only as a dictionary of strings and
// dates; whatever the slots hold, the identifier comes out as forty lowercase hex digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/Archive.h"
#include "host/core/Pasteboard.h"
#include "host/core/UserDefaults.h"
#include "vuz/Velmora/SDK/SlotUDID.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsHex40(const std::string& s) {
  return s.size() == 40 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto defaults = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
  auto pasteboards = host::PasteboardStore::SetCurrent(host::PasteboardStore::InMemory());
  SlotUDID::ResetSessionCacheForTesting();

  const std::string slot = std::string(SlotUDID::kSlotUDIDSlotPBPrefix) + std::to_string(data[0] % 4);
  auto board = host::Pasteboard::Named(slot, true);
  Check(board != nullptr);
  board->setData(host::Bytes(data + 1, data + size), SlotUDID::kSlotUDIDDomain);

  const host::ValueDictionary record = SlotUDID::_getDictFromPasteboard(slot);
  Check(record.empty() || size - 1 <= SlotUDID::kMaxSlotRecordBytes);
  for (const auto& [key, value] : record) Check(value.isString() || value.isDate());

  host::ErrorPtr outcome;
  const std::string id = SlotUDID::valueWithError(&outcome);
  Check(IsHex40(id));
  Check(outcome != nullptr && outcome->code() >= 0 && outcome->code() <= 2);

  SlotUDID::ResetSessionCacheForTesting();
  host::PasteboardStore::SetCurrent(pasteboards);
  host::UserDefaults::SetStandard(defaults);
  return 0;
}

// Seeds: records as an app writes them (its identifier, app, creation and opt-out dates), one
// holding a number, and one that is no dictionary, each behind its slot byte.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using host::Value;
  using host::ValueDictionary;
  auto seed = [](uint8_t slot, const Value& record) {
    std::vector<uint8_t> out{slot};
    const host::Bytes bytes = host::Archive::Encode(record);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  };
  const std::string id = "0123456789abcdef0123456789abcdef01234567";
  return {
      seed(0, Value(ValueDictionary{
                  {SlotUDID::kSlotUDIDKey, Value(id)},
                  {SlotUDID::kSlotUDIDAppUIDKey, Value("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
                  {SlotUDID::kSlotUDIDTSKey, Value::Date(1.7e9)}})),
      seed(1, Value(ValueDictionary{{SlotUDID::kSlotUDIDKey, Value(id)},
                                    {SlotUDID::kSlotUDIDOOTSKey, Value::Date(1.6e9)}})),
      seed(2, Value(ValueDictionary{{SlotUDID::kSlotUDIDKey, Value(int64_t{42})}})),
      seed(3, Value(host::ValueArray{Value(id)})),
  };
}
