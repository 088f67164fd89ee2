/*
 * Checks that the table of curl functions is filled from a shared library loaded by name, and that
 * a failed load gives an error text and null entries instead of a crash.
 */
#include <gtest/gtest.h>

#include "host/net/CurlApi.h"

namespace host::net {
namespace {

TEST(CurlApiTest, TheInstalledLibraryGivesEveryEntryPoint) {
  const CurlApi& curl = Curl();
  ASSERT_TRUE(curl.ok()) << curl.error;
#define HOST_CURL_CHECK(name) EXPECT_NE(curl.name, nullptr) << "curl_" #name;
  // Expands to one check per listed entry, so an entry added to the list is covered here without
  // further change.
  HOST_CURL_ENTRIES(HOST_CURL_CHECK)
#undef HOST_CURL_CHECK
  EXPECT_EQ(&Curl(), &curl) << "loaded once";
  // A call through the table reaches the library.
  const curl_version_info_data* info = curl.version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->version, nullptr);
}

TEST(CurlApiTest, AMissingLibraryIsAReasonNotACrash) {
  const CurlApi missing = LoadCurlApi("libskyvexer-absent-curl.so.4");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("libskyvexer-absent-curl.so.4"), std::string::npos) << missing.error;
  EXPECT_EQ(missing.easy_init, nullptr);
  EXPECT_EQ(missing.multi_init, nullptr);
}

TEST(CurlApiTest, ALibraryWithoutTheEntryPointsIsRefusedByName) {
  // This library can be loaded but exports no curl functions, so the refusal comes from the symbol
  // look-up.
  const CurlApi wrong = LoadCurlApi("libz.so.1");
  EXPECT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error.find("curl_easy_init"), std::string::npos) << wrong.error;
  EXPECT_EQ(wrong.easy_setopt, nullptr);
}

}  // namespace
}  // namespace host::net
