// The URL opener: the recording fake, and the system opener taking http and https only and
// starting xdg-open with the URL as its one argument, never through a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/services/UrlOpener.h"
#include "tests/support/TempDir.h"

namespace host::services {
namespace {

TEST(UrlOpenerTest, RecordingOpener) {
  // The fake takes https by default but refuses other schemes until they are listed.
  RecordingUrlOpener opener;
  EXPECT_TRUE(opener.Open("https://a.example/x"));
  EXPECT_FALSE(opener.Open("itms://store"));
  opener.SetOpenableSchemes({"itms"});
  EXPECT_TRUE(opener.Open("ITMS://store"));
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://a.example/x", "ITMS://store"}));
  EXPECT_EQ(UrlOpener::SchemeOf("Https://x"), "https");
  EXPECT_EQ(UrlOpener::SchemeOf("no-scheme"), "");
}

TEST(UrlOpenerTest, SystemOpenerSpawnsXdgOpenWithOneArgument) {
  testsupport::TempDir dir;
  const std::string out = dir.str() + "/args";
  {
    std::ofstream script(dir.str() + "/xdg-open");
    // Each argument goes on a line of its own, so a URL split in two would give two lines.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out << "'; done\n";
  }
  chmod((dir.str() + "/xdg-open").c_str(), 0755);
  const char* oldPath = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = oldPath ? oldPath : "";
  // The script's folder goes first so it is found ahead of an installed xdg-open.
  setenv("PATH", (dir.str() + ":" + saved).c_str(), 1);
  SystemUrlOpener opener;
  EXPECT_FALSE(opener.Open("file:///etc/passwd"));
  EXPECT_FALSE(opener.Open("javascript:alert(1)"));
  EXPECT_FALSE(opener.Open("https://a.example/\n--x"));
  // A shell would expand $(touch ...) and leave the file pwned behind.
  const std::string url = "https://a.example/p?q=1&r=$(touch " + dir.str() + "/pwned);x='y'";
  EXPECT_TRUE(opener.Open(url));
  std::string text;
  // The script may write after Open returns, so wait up to 200 x 10 ms.
  for (int i = 0; i < 200 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(text, url + "\n");
  EXPECT_FALSE(std::ifstream(dir.str() + "/pwned").good());
}

}  // namespace
}  // namespace host::services
