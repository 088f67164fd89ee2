#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/LibraryLoader.h"

namespace host {
namespace {

using VersionFunction = const char* (*)();

TEST(LibraryLoaderTest, FindsTheEntryPointsOfAnInstalledLibrary) {
  LibraryLoader loader("libz.so.1");
  VersionFunction version = nullptr;
  loader.Find(version, "zlibVersion");
  EXPECT_EQ(loader.Finish(), "");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1') << "a call reaches the library";
}

TEST(LibraryLoaderTest, NamesWhatIsMissing) {
  struct Case {
    const char* soname;
    std::vector<const char*> symbols;
    std::vector<std::string> inError;
  };
  const Case cases[] = {
      {"libskyvexer-absent.so.1", {"zlibVersion"}, {"cannot load libskyvexer-absent.so.1"}},
      {"libz.so.1", {"zlibVersion", "skyvexerNoSuchEntry"}, {"libz.so.1 lacks skyvexerNoSuchEntry"}},
      {"libz.so.1",
       {"skyvexerFirst", "zlibVersion", "skyvexerSecond"},
       {"lacks skyvexerFirst, skyvexerSecond"}},
  };
  for (const Case& c : cases) {
    LibraryLoader loader(c.soname);
    std::vector<VersionFunction> entries(c.symbols.size());
    for (size_t i = 0; i < c.symbols.size(); ++i) loader.Find(entries[i], c.symbols[i]);
    const std::string error = loader.Finish();
    for (const std::string& part : c.inError) EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
