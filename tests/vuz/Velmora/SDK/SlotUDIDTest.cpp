// SlotUDID over in-memory pasteboards and user defaults: claiming slots, adopting the most
// frequent identifier, discrepancies, opting out, hostile slot records; the hardware address.
#include <gtest/gtest.h>

#include <fstream>

#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/Device.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Pasteboard.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/core/UserDefaults.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/SlotUDID.h"

namespace {

using host::Value;
using host::ValueDictionary;

class SlotUDIDTest : public velmoratest::VelmoraEnv {
 protected:
  // A second app on the same device: its own user defaults, the shared pasteboards.
  std::string OtherAppValue(host::ErrorPtr* outcome = nullptr) {
    auto mine = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
    SlotUDID::ResetSessionCacheForTesting();
    std::string value = SlotUDID::valueWithError(outcome);
    host::UserDefaults::SetStandard(mine);
    SlotUDID::ResetSessionCacheForTesting();
    return value;
  }
  static bool IsHex40(const std::string& s) {
    return s.size() == 40 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
  }
};

TEST_F(SlotUDIDTest, FirstAppClaimsSlotZeroAndSecondAdoptsIt) {
  host::ErrorPtr outcome;
  const std::string first = SlotUDID::valueWithError(&outcome);
  EXPECT_TRUE(IsHex40(first));
  EXPECT_EQ(outcome->code(), 0);
  EXPECT_EQ(outcome->localizedDescription(), "SlotUDID succesfully retrieved");
  auto slot0 = host::Pasteboard::Named("org.SlotUDID.slot.0", false);
  ASSERT_TRUE(slot0);
  EXPECT_TRUE(slot0->persistent());
  EXPECT_EQ(SlotUDID::_getDictFromPasteboard("org.SlotUDID.slot.0").get("SlotUDID"), Value(first));
  auto local = host::UserDefaults::Standard().dictionaryForKey("SlotUDID");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->get("SlotUDID_slot"), Value("org.SlotUDID.slot.0"));
  EXPECT_TRUE(local->get("SlotUDID_createdTS").isDate());

  // Cached for the rest of the run.
  EXPECT_EQ(SlotUDID::valueWithError(&outcome), first);
  EXPECT_EQ(outcome->localizedDescription(), "SlotUDID in cache from first call");

  EXPECT_EQ(OtherAppValue(), first);
  EXPECT_EQ(SlotUDID::_getDictFromPasteboard("org.SlotUDID.slot.1").get("SlotUDID"), Value(first));
}

TEST_F(SlotUDIDTest, OwnRecordWinsOverTheSlotsWithADiscrepancy) {
  // Two other apps agree on one identifier.
  const std::string shared = OtherAppValue();
  EXPECT_EQ(OtherAppValue(), shared);
  host::UserDefaults::Standard().setObject(Value(ValueDictionary{{"SlotUDID", Value(std::string(40, 'a'))}}),
                                           "SlotUDID");
  host::ErrorPtr outcome;
  EXPECT_EQ(SlotUDID::valueWithError(&outcome), std::string(40, 'a'));
  EXPECT_EQ(outcome->code(), 2);
}

TEST_F(SlotUDIDTest, OptedOutGivesZeros) {
  const std::string id = SlotUDID::value();
  SlotUDID::setOptOut(true);
  host::ErrorPtr outcome;
  EXPECT_EQ(SlotUDID::valueWithError(&outcome), std::string(40, '0'));
  EXPECT_EQ(outcome->code(), 1);
  SlotUDID::setOptOut(false);
  EXPECT_EQ(SlotUDID::value(), id);
}

TEST_F(SlotUDIDTest, HostileSlotRecordsCountAsEmpty) {
  struct Case {
    const char* what;
    host::Bytes data;
  };
  host::Bytes big =
      host::Archive::Encode(Value(ValueDictionary{{"SlotUDID", Value(std::string(5000, 'b'))}}));
  std::vector<Case> cases = {
      {"not an archive", host::Bytes{1, 2, 3}},
      {"an array", host::Archive::Encode(Value(host::ValueArray{Value("x")}))},
      {"a number inside", host::Archive::Encode(Value(ValueDictionary{{"SlotUDID", Value(7)}}))},
      {"over 4 KiB", big},
  };
  // An identifier is forty lowercase hex digits; anything else in a slot is no identifier.
  for (const std::string& id :
       {std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'), std::string(39, 'a') + "g",
        std::string(39, 'a') + '\0', std::string("x&y=1"), std::string()}) {
    cases.push_back(
        {"a malformed identifier", host::Archive::Encode(Value(ValueDictionary{{"SlotUDID", Value(id)}}))});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::Pasteboard::Named("org.SlotUDID.slot.0", true)->setData(c.data, "org.SlotUDID");
    EXPECT_TRUE(SlotUDID::_getDictFromPasteboard("org.SlotUDID.slot.0").empty());
  }
  // A slot holding junk is reused as the first free slot.
  const std::string id = SlotUDID::value();
  EXPECT_EQ(SlotUDID::_getDictFromPasteboard("org.SlotUDID.slot.0").get("SlotUDID"), Value(id));
}

// This app's user defaults could not be read this run (the host holds their file and they answer
// empty): no record is made or saved and no slot claimed from that; the identifier is the one the
// slots agree on, or a fresh one for the run; the device's address is not sent.
TEST_F(SlotUDIDTest, UserDefaultsThatCannotBeReadNowMakeNoRecordAndClaimNoSlot) {
  const std::string path = dir_.str() + "/Library/Preferences/app.plist";
  for (const bool slotsHoldOne : {true, false}) {
    SCOPED_TRACE(slotsHoldOne ? "the slots hold an identifier" : "no slot yet");
    host::PasteboardStore::SetCurrent(host::PasteboardStore::InMemory());
    const std::string shared = slotsHoldOne ? OtherAppValue() : std::string();
    auto mine = host::UserDefaults::SetStandard(std::make_shared<host::UserDefaults>(path));
    host::Hold(path);
    SlotUDID::ResetSessionCacheForTesting();
    const std::string id = SlotUDID::value();
    EXPECT_TRUE(IsHex40(id));
    if (slotsHoldOne) {
      EXPECT_EQ(id, shared);
    }
    EXPECT_FALSE(host::Pasteboard::Named(slotsHoldOne ? "org.SlotUDID.slot.1" : "org.SlotUDID.slot.0", false))
        << "a slot was claimed";
    EXPECT_FALSE(host::UserDefaults::Standard().dictionaryForKey("SlotUDID")) << "a record was made";
    EXPECT_TRUE(VLAPIRequest::optOutStatus());
    SlotUDID::setOptOut(true);
    EXPECT_FALSE(host::UserDefaults::Standard().dictionaryForKey("SlotUDID")) << "a record was made";
    host::ReleaseHoldsForTesting();
    host::UserDefaults::SetStandard(mine);
    SlotUDID::ResetSessionCacheForTesting();
  }
}

// A free slot whose record cannot be written is not named as this app's in its own record.
TEST_F(SlotUDIDTest, ASlotThatCannotBeWrittenIsNotNamedInTheRecord) {
  host::PasteboardStore::SetCurrent(host::PasteboardStore::InFolder(dir_.str() + "/Pasteboards"));
  ASSERT_TRUE(host::Pasteboard::Named("org.SlotUDID.slot.0", true));  // there, and empty: free
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Rename, [](const std::string& p) {
    return p.find("org.SlotUDID.slot.0") != std::string::npos;
  });
  const std::string id = SlotUDID::value();
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  auto local = host::UserDefaults::Standard().dictionaryForKey("SlotUDID");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->get("SlotUDID"), Value(id));
  EXPECT_FALSE(local->contains("SlotUDID_slot")) << local->get("SlotUDID_slot").asString();
  EXPECT_TRUE(SlotUDID::_getDictFromPasteboard("org.SlotUDID.slot.0").empty());
}

TEST_F(SlotUDIDTest, HardwareAddressAndMachine) {
  host::Settings::Current().Set(velmora::kWifiInterfaceSetting, "lo");
  EXPECT_FALSE(getMACAddress().has_value());  // the loopback interface has no address
  host::Settings::Current().Set(velmora::kWifiInterfaceSetting, "../../etc");
  EXPECT_FALSE(getMACAddress().has_value());
  host::Settings::Current().Set(host::Device::kMachineKey, "iPhone4,1");
  EXPECT_EQ(DeviceHardware(), "iPhone4,1");
}

}  // namespace
