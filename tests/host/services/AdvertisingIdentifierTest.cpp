// Tests of the advertising-identifier stand-in: off by default, a configured value, and a
// made-up one that stays the same across calls.
#include <gtest/gtest.h>

#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/crypto/Uuid.h"
#include "host/services/AdvertisingIdentifier.h"

namespace host::services {
namespace {

// Swaps in empty settings and in-memory defaults, and keeps what the setters return so that
// TearDown can put it back. Without this, a made-up identifier would be written to the process's
// standard defaults.
struct AdvertisingIdentifierTest : ::testing::Test {
  void SetUp() override {
    previousSettings = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    previousDefaults = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
  }
  void TearDown() override {
    host::Settings::SetCurrent(previousSettings);
    host::UserDefaults::SetStandard(previousDefaults);
  }
  std::shared_ptr<host::Settings> previousSettings;
  std::shared_ptr<host::UserDefaults> previousDefaults;
};

// Asking while disabled must leave no trace: the defaults stay empty, so no identifier was made
// and stored on the side.
TEST_F(AdvertisingIdentifierTest, AbsentUnlessEnabled) {
  EXPECT_EQ(AdvertisingIdentifier::Identifier(), std::nullopt);
  EXPECT_FALSE(AdvertisingIdentifier::TrackingEnabled());
  EXPECT_TRUE(host::UserDefaults::Standard().dictionaryRepresentation().empty());
}

// Tracking counts as enabled along with the identifier until its own setting turns it off.
TEST_F(AdvertisingIdentifierTest, ConfiguredValueIsUsedInUpperCase) {
  host::Settings::Current().Set(AdvertisingIdentifier::kEnabledSetting, "1");
  host::Settings::Current().Set(AdvertisingIdentifier::kValueSetting, "0b5c3c2e-1f0a-4d7e-9a53-6f1e2d3c4b5a");
  EXPECT_EQ(AdvertisingIdentifier::Identifier(), "0B5C3C2E-1F0A-4D7E-9A53-6F1E2D3C4B5A");
  EXPECT_TRUE(AdvertisingIdentifier::TrackingEnabled());
  host::Settings::Current().Set(AdvertisingIdentifier::kTrackingSetting, "0");
  EXPECT_FALSE(AdvertisingIdentifier::TrackingEnabled());
}

// A value that does not parse as a UUID is treated as none. The first call then makes an
// identifier and stores it under kDefaultsKey, and the second call returns the same one.
TEST_F(AdvertisingIdentifierTest, MadeOnceAndKeptWhenNoValueIsConfigured) {
  host::Settings::Current().Set(AdvertisingIdentifier::kEnabledSetting, "yes");
  host::Settings::Current().Set(AdvertisingIdentifier::kValueSetting, "not a uuid");
  auto first = AdvertisingIdentifier::Identifier();
  ASSERT_TRUE(first);
  EXPECT_TRUE(host::crypto::Uuid::Parse(*first));
  EXPECT_EQ(AdvertisingIdentifier::Identifier(), first);
  EXPECT_EQ(host::UserDefaults::Standard().stringForKey(AdvertisingIdentifier::kDefaultsKey), first);
}

}  // namespace
}  // namespace host::services
