/*
 * Checks that the FreeType function table is filled from the installed library and loaded once,
 * and that a failed load comes back as a table with an error text.
 */
#include <gtest/gtest.h>

#include "host/ui/FreeTypeApi.h"

namespace host::ui {
namespace {

TEST(FreeTypeApiTest, TheInstalledLibraryGivesEveryEntryPoint) {
  const FreeTypeApi& freetype = FreeType();
  ASSERT_TRUE(freetype.ok()) << freetype.error;
// Expanded once for each entry in the list, so an entry added there is checked here too.
#define HOST_FREETYPE_CHECK(name) EXPECT_NE(freetype.name, nullptr) << "FT_" #name;
  HOST_FREETYPE_ENTRIES(HOST_FREETYPE_CHECK)
#undef HOST_FREETYPE_CHECK
  EXPECT_EQ(&FreeType(), &freetype) << "loaded once";
  // Calls through the table are what TextMetrics measures and draws with (TextMetricsTest).
}

TEST(FreeTypeApiTest, AMissingOrWrongLibraryIsAReasonNotACrash) {
  const FreeTypeApi missing = LoadFreeTypeApi("libskyvexer-absent-freetype.so.6");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("libskyvexer-absent-freetype.so.6"), std::string::npos) << missing.error;
  EXPECT_EQ(missing.Init_FreeType, nullptr);
  // This library can load but lacks the FreeType functions, so the failure comes from the symbol
  // lookup.
  const FreeTypeApi wrong = LoadFreeTypeApi("libz.so.1");
  EXPECT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error.find("FT_Init_FreeType"), std::string::npos) << wrong.error;
}

}  // namespace
}  // namespace host::ui
