// The sprite bank manager: one bank per file name, rebinding the image on a second load, lookups by
// name and by name index, files that cannot be read, and the release of every bank at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "tests/support/TempDir.h"
#include "tools/bundle/SpriteBank.h"
#include "vuz/managers/RarazuvManager.h"

namespace VUZ::Managers {
namespace {

using VUZ::Legacy::Rarazuv;

// A bank of `modules` 4 x 4 modules and one frame showing the first.
host::Bytes BankBytes(int modules) {
  // The modules lie side by side, 4 apart: three of them start at x 0, 4 and 8. The module count
  // lets a test tell one bank from another.
  bundle::SpriteBankDescription bank;
  for (int m = 0; m < modules; ++m) bank.modules.push_back({4 * m, 0, 4, 4});
  bank.frames = {{4, 4, 0, 0, {{0, 0, 0, 0}}}};
  bundle::Encoded encoded = bundle::EncodeSpriteBank(bank);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(encoded.ok());
  return encoded.bytes;
}

class RarazuvManagerTest : public testing::Test {
 protected:
  // The members exist before this body runs, so manager_ is built under the previous paths. The
  // tests therefore rely on the paths being looked up when a file is loaded.
  RarazuvManagerTest() {
    std::filesystem::create_directories(dir_ / "bundle");
    previous_ =
        host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str() + "/data", dir_.str() + "/bundle"));
  }
  ~RarazuvManagerTest() override { host::Paths::SetCurrent(previous_); }

  // WriteBundleFile answers null on success. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void WriteBundle(const std::string& name, const host::Bytes& bytes) {
    ASSERT_EQ(bundle::WriteBundleFile(host::Paths::Current().bundle() + "/" + name, bytes), nullptr);
  }
  void WriteDocuments(const std::string& name, const host::Bytes& bytes) {
    std::filesystem::create_directories(host::Paths::Current().documents());
    ASSERT_EQ(bundle::WriteBundleFile(host::Paths::Current().documents() + "/" + name, bytes), nullptr);
  }

  // Declared before manager_, so the directory is removed only after the manager is gone.
  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previous_;
  RarazuvManager manager_;
};

TEST_F(RarazuvManagerTest, SecondLoadOfAFileReturnsTheSameBankBoundToTheNewImage) {
  WriteBundle("interface.bin", BankBytes(2));
  Rarazuv* first = manager_.LoadObject("interface.bin", 3, Stream::FT_BUNDLE);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsLoaded());
  EXPECT_EQ(first->GetImage(), 3);
  Rarazuv* second = manager_.LoadObject("interface.bin", 7, Stream::FT_BUNDLE);
  // Both callers share one bank, so the second load also changes the image seen through the first
  // pointer, from 3 to 7.
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetImage(), 7);
  EXPECT_EQ(manager_.GetLoadedCount(), 1);
  EXPECT_EQ(manager_.PreloadObject("interface.bin", Stream::FT_BUNDLE), first);
  EXPECT_EQ(first->GetImage(), 7);  // preloading leaves the image alone
}

TEST_F(RarazuvManagerTest, EachFileIsOneBankFoundByItsExactName) {
  WriteBundle("a.bin", BankBytes(1));
  WriteDocuments("1_slide.bin", BankBytes(3));
  Rarazuv* a = manager_.LoadObject("a.bin", 0, Stream::FT_BUNDLE);
  Rarazuv* slide = manager_.LoadObject("1_slide.bin", 1, Stream::FT_DOCUMENTS);
  ASSERT_NE(a, slide);
  EXPECT_EQ(a->GetModuleCount(), 1);
  EXPECT_EQ(slide->GetModuleCount(), 3);
  EXPECT_EQ(manager_.GetRarazuv("a.bin"), a);
  EXPECT_EQ(manager_.GetRarazuv("1_slide.bin"), slide);
  // The match is case-sensitive: "A.bin" does not find the loaded "a.bin".
  EXPECT_EQ(manager_.GetRarazuv("A.bin"), nullptr);
  EXPECT_EQ(manager_.GetRarazuv("never.bin"), nullptr);
  // The cast picks the overload that takes a name, not the one that takes an index.
  EXPECT_EQ(manager_.GetRarazuv(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(manager_.GetLoadedCount(), 2);
}

TEST_F(RarazuvManagerTest, UnreadableFileGivesOneEmptyBankThatIsNotReadAgain) {
  WriteBundle("broken.bin", {0x00, 0x00, 0x05});
  for (const char* name : {"missing.bin", "broken.bin"}) {
    SCOPED_TRACE(name);
    // A new capture for each name, so the count starts at zero: the first load logs one error and
    // the second adds none.
    host::CaptureLog log;
    Rarazuv* bank = manager_.LoadObject(name, 2, Stream::FT_BUNDLE);
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(bank->IsLoaded());
    EXPECT_EQ(bank->GetFrameCount(), 0);
    EXPECT_EQ(log.Count(host::LogLevel::kError), 1u);
    EXPECT_EQ(manager_.LoadObject(name, 2, Stream::FT_BUNDLE), bank);
    EXPECT_EQ(log.Count(host::LogLevel::kError), 1u);
  }
  EXPECT_EQ(manager_.LoadObject(nullptr, 0, Stream::FT_BUNDLE), nullptr);
  // Both failed banks are counted, while the null name has created none.
  EXPECT_EQ(manager_.GetLoadedCount(), 2);
}

TEST_F(RarazuvManagerTest, NameIndexLookupIsCachedAndBoundedByTheNames) {
  EXPECT_EQ(manager_.GetRarazuv(0), nullptr);  // no names registered
  EXPECT_EQ(manager_.GetRarazuv(-1), nullptr);

  WriteBundle("b.bin", BankBytes(1));
  manager_.m_Names.Add("a.bin");
  manager_.m_Names.Add("b.bin");
  // The name is registered but its file is not loaded. This miss must not be remembered as final,
  // or the lookup after the load would still give null.
  EXPECT_EQ(manager_.GetRarazuv(1), nullptr);  // not loaded yet
  Rarazuv* b = manager_.LoadObject("b.bin", 0, Stream::FT_BUNDLE);
  EXPECT_EQ(manager_.GetRarazuv(1), b);  // an empty cache entry is looked up again
  EXPECT_EQ(manager_.GetRarazuv(0), nullptr);
  // Two names are registered, so 2 is the first index past the end.
  EXPECT_EQ(manager_.GetRarazuv(2), nullptr);
  // Checked first because the next line reads entry 1.
  ASSERT_GE(manager_.m_Cache.Length(), 2);
  EXPECT_EQ(manager_.m_Cache[1], b);
}

TEST_F(RarazuvManagerTest, RemoveObjectKeepsTheBankUntilTheManagerGoes) {
  WriteBundle("c.bin", BankBytes(1));
  // A manager of its own, apart from the fixture's, so that the test decides when it is destroyed.
  auto manager = std::make_unique<RarazuvManager>();
  Rarazuv* c = manager->LoadObject("c.bin", 0, Stream::FT_BUNDLE);
  // Neither drops the bank from the lookup nor deletes it, so c can still be used until the
  // manager is reset.
  manager->RemoveObject(c);
  EXPECT_EQ(manager->GetRarazuv("c.bin"), c);
  EXPECT_EQ(c->GetModuleCount(), 1);
  manager.reset();  // deletes every bank it loaded (the leak checker of the sanitizer run sees it)
}

}  // namespace
}  // namespace VUZ::Managers
