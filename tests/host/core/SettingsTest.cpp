/*
 * Drives a key and value settings store from parsing to lookup: text enters through LoadText,
 * LoadFile or Set and comes back through Get, GetInt, GetBool, Has and Describe. Values belong to
 * one instance, while defaults, known keys and the current instance are set through static calls
 * and outlast a test, so the keys given defaults carry a prefix of their own test. Defaults are
 * defined before the lookups that rely on them, and a CaptureLog stands before the calls whose log
 * lines are examined.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

TEST(SettingsTest, ParsesKeyValueLines) {
  Settings s;
  // The text starts with a UTF-8 byte order mark, which has to go before the first line can be
  // seen as a comment. The other lines bring a CRLF ending, blanks around key and value, and a
  // last line with no newline.
  ErrorPtr err = s.LoadText(
      "\xEF\xBB\xBF# hosts of the services\n"
      "server.host = match.example.test\r\n"
      "   server.port=7777   \n"
      "\n"
      "  # indented comment = not a setting\n"
      "url = http://cfg.example.test/a#frag\n"
      "spaced = \"  two words  \"\n"
      "empty =\n"
      "server.port = 7778\n"
      "last-line_no.newline = end");
  ASSERT_EQ(err, nullptr) << err->description();
  struct Case {
    const char* key;
    const char* value;
  };
  // A later line wins, so server.port is 7778 and not 7777. A '#' inside a value stays, and quotes
  // keep the blanks within them.
  const Case cases[] = {
      {"server.host", "match.example.test"},
      {"server.port", "7778"},
      {"url", "http://cfg.example.test/a#frag"},
      {"spaced", "  two words  "},
      {"empty", ""},
      {"last-line_no.newline", "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // An empty value still counts as set: for "empty", Get must return "" and not "unset".
    EXPECT_TRUE(s.Has(c.key));
    EXPECT_EQ(s.Get(c.key, "unset"), c.value);
  }
  // The indented comment contains '=', so looking for '=' before '#' would store it as a key.
  EXPECT_FALSE(s.Has("# indented comment"));
}

TEST(SettingsTest, BadLinesAreReportedByNumberAndKeepTheirDefaults) {
  Settings::DefineDefault("test.bad.timeout", "30");
  Settings::DefineDefault("test.bad.host", "default.example.test");
  Settings s;
  CaptureLog log;
  ErrorPtr err = s.LoadText(
      "test.bad.host = file.example.test\n"  // 1 good
      "just some words\n"                    // 2 no '='
      "bad key = 1\n"                        // 3 space in key
      "= 5\n"                                // 4 no key
      "test.bad.timeout = \"unterminated\n"  // 5 open quote
      "test.bad.other = fine\n",             // 6 good
      "game.cfg");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain(), Settings::kErrorDomain);
  // Lines count from 1 with the good ones included, so the bad ones are 2, 3, 4 and 5.
  const Value lines = err->userInfo().get("lines");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.at(0).intValue(), 2);
  EXPECT_EQ(lines.at(3).intValue(), 5);
  EXPECT_NE(err->localizedDescription().find("game.cfg:2"), std::string::npos) << err->localizedDescription();
  EXPECT_TRUE(log.Contains("game.cfg:5: unterminated quote for key \"test.bad.timeout\"")) << log.text();

  // Bad lines undo nothing: the good lines before and after them both take effect.
  EXPECT_EQ(s.Get("test.bad.host"), "file.example.test");
  EXPECT_EQ(s.Get("test.bad.other"), "fine");
  // The unterminated value is dropped whole, so the default of 30 shows through.
  EXPECT_EQ(s.Get("test.bad.timeout"), "30");
}

TEST(SettingsTest, LookupOrderIsSetThenDefaultThenFallback) {
  Settings::DefineDefault("test.order.launchWaitMs", "3000");
  Settings s;
  // The defined default beats the caller's fallback: 3000, not 1.
  EXPECT_EQ(s.Get("test.order.launchWaitMs", "1"), "3000");
  EXPECT_EQ(s.GetInt("test.order.launchWaitMs", 1), 3000);
  EXPECT_EQ(s.Get("test.order.unknown", "fallback"), "fallback");
  EXPECT_FALSE(s.Has("test.order.unknown"));
  // A zero that was set is a value like another and must not fall through to 3000 or 1.
  s.Set("test.order.launchWaitMs", "0");
  EXPECT_EQ(s.GetInt("test.order.launchWaitMs", 1), 0);
  Settings other;
  EXPECT_EQ(other.GetInt("test.order.launchWaitMs", 1), 3000) << "values belong to one instance";

  // Set refuses a key with a space, as the loader does; the key is simply not stored.
  s.Set("bad key", "x");
  EXPECT_FALSE(s.Has("bad key"));
}

TEST(SettingsTest, IntegersAndBooleansAreReadStrictly) {
  struct IntCase {
    const char* text;
    int64_t expected;
  };
  // Here -1 is the fallback and means refused. A leading zero does not mean octal, so "012" is 12
  // and not 10, while 0x1F is 16 + 15 = 31. The twenty-digit number exceeds int64_t and is
  // refused, not clamped.
  const IntCase ints[] = {
      {"42", 42},  {"-7", -7},    {"+5", 5},  {"0x1F", 31},
      {"012", 12}, {"12abc", -1}, {"", -1},   {"99999999999999999999", -1},
      {" 3", -1},  {"abc", -1},   {"0x", -1},
  };
  Settings s;
  CaptureLog log;
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.text);
    // Set keeps the blank in " 3", which the loader would have trimmed, so the strict reading is
    // what refuses it.
    s.Set("n", c.text);
    EXPECT_EQ(s.GetInt("n", -1), c.expected);
  }
  struct BoolCase {
    const char* text;
    bool fallback;
    bool expected;
  };
  // Recognised words get the opposite fallback, so returning the fallback would fail the row.
  // "maybe" runs with both fallbacks to show that it yields whichever was given.
  const BoolCase bools[] = {
      {"1", false, true},    {"TRUE", false, true},   {"yes", false, true}, {"on", false, true},
      {"0", true, false},    {"false", true, false},  {"No", true, false},  {"off", true, false},
      {"maybe", true, true}, {"maybe", false, false},
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.text);
    s.Set("b", c.text);
    EXPECT_EQ(s.GetBool("b", c.fallback), c.expected);
  }
  EXPECT_EQ(s.GetInt("absent", 9), 9);
  EXPECT_TRUE(s.GetBool("absent", true));
}

TEST(SettingsTest, SecretsNeverShowInDescriptionsOrLogs) {
  Settings::DefineDefault("test.mask.apiKey", "builtin-key-value", /*isSecret=*/true);
  Settings::DefineDefault("test.mask.host", "ads.example.test");
  Settings s;
  CaptureLog log;
  // No code here declares test.mask.password or test.mask.client_token secret, so hiding them
  // rests on their names. The third line has no '=', and its report must not quote the text.
  s.LoadText(
      "test.mask.apiKey = file-key-value\n"
      "test.mask.password = hunter2-value\n"
      "test.mask.client_token \"tok-value\n"  // malformed line holding a secret
      "test.mask.host = cdn.example.test\n");
  s.Set("test.mask.apiKey", "set-key-value");
  EXPECT_EQ(s.GetInt("test.mask.apiKey", 0), 0);  // not a number: warns without the value

  const std::string described = s.Describe();
  EXPECT_NE(described.find("test.mask.apiKey = ********\n"), std::string::npos) << described;
  EXPECT_NE(described.find("test.mask.password = ********\n"), std::string::npos) << described;
  EXPECT_NE(described.find("test.mask.host = cdn.example.test\n"), std::string::npos) << described;
  // The built-in, file and set values of the apiKey all contain "key-value", so one search covers
  // the three.
  for (const char* secret : {"key-value", "hunter2", "tok-value"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(described.find(secret), std::string::npos);
    EXPECT_EQ(log.text().find(secret), std::string::npos) << log.text();
  }
  EXPECT_EQ(s.Get("test.mask.apiKey"), "set-key-value") << "masking is for display only";
  EXPECT_TRUE(Settings::IsSecret("test.mask.apiKey"));
  EXPECT_TRUE(Settings::IsSecret("facebook.AppSecret"));
  EXPECT_FALSE(Settings::IsSecret("test.mask.host"));
}

TEST(SettingsTest, FilesComeFromThePathOrTheEnvironment) {
  testsupport::TempDir dir;
  const std::string path = (dir / "skyvexer.settings").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(path) << "test.file.origin = file\n";

  Settings fromPath;
  EXPECT_EQ(fromPath.LoadFromPathOrEnvironment(path), nullptr);
  EXPECT_EQ(fromPath.Get("test.file.origin"), "file");

  // The variable belongs to the whole process, so it is unset again before the case that needs
  // neither path nor variable.
  setenv(Settings::kEnvironmentVariable, path.c_str(), 1);
  Settings fromEnv;
  EXPECT_EQ(fromEnv.LoadFromPathOrEnvironment(""), nullptr);
  EXPECT_EQ(fromEnv.Get("test.file.origin"), "file");
  unsetenv(Settings::kEnvironmentVariable);

  Settings none;
  // Having no file named anywhere is no error, whereas a named file that is missing gives ENOENT
  // below.
  EXPECT_EQ(none.LoadFromPathOrEnvironment(""), nullptr);
  CaptureLog log;
  ErrorPtr err = none.LoadFile((dir / "missing").string());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), ENOENT);
  EXPECT_FALSE(none.Has("test.file.origin"));
}

// The program's settings are strict: a key no code reads is a bad line, named with its line
// number in the returned error only (the program stops on it and says so itself).
TEST(SettingsTest, StrictLoadsRefuseKeysNoCodeReads) {
  Settings::DefineKey("test.strict.host");
  // The '*' stands for a name that may not be empty: "gold" matches, but "product..price" does
  // not.
  Settings::DefineKey("test.strict.product.*.price");
  Settings::DefineDefault("test.strict.defaulted", "1");
  const std::string text =
      "test.strict.host = a\n"                // 1 known
      "test.strict.hsot = b\n"                // 2 misspelt
      "test.strict.defaulted = 2\n"           // 3 known by its default
      "test.strict.product.gold.price = 3\n"  // 4 matches a pattern
      "test.strict.product.gold.prise = 4\n"  // 5 misspelt
      "test.strict.product..price = 5\n";     // 6 the pattern's name is empty
  {
    Settings lenient;
    EXPECT_EQ(lenient.LoadText(text, "game.cfg"), nullptr) << "only strict loads know keys";
    EXPECT_EQ(lenient.Get("test.strict.hsot"), "b");
  }
  Settings strict;
  // Strictness is set before loading, since the keys are checked as the text is read.
  strict.SetStrict(true);
  CaptureLog log;
  ErrorPtr err = strict.LoadText(text, "game.cfg");
  ASSERT_NE(err, nullptr);
  const Value lines = err->userInfo().get("lines");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.at(0).intValue(), 2);
  EXPECT_EQ(lines.at(1).intValue(), 5);
  EXPECT_EQ(lines.at(2).intValue(), 6);
  // The message names the first bad line and counts the rest: 3 - 1 = 2.
  EXPECT_EQ(err->localizedDescription(),
            "game.cfg:2: unknown key \"test.strict.hsot\" (and 2 more bad lines)");
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(strict.Get("test.strict.host"), "a");
  EXPECT_EQ(strict.Get("test.strict.defaulted"), "2");
  EXPECT_EQ(strict.Get("test.strict.product.gold.price"), "3");
  EXPECT_FALSE(strict.Has("test.strict.hsot"));
}

TEST(SettingsTest, CurrentCanBeReplacedByTests) {
  auto mine = std::make_shared<Settings>();
  mine->Set("test.current.k", "v");
  auto old = Settings::SetCurrent(mine);
  EXPECT_EQ(Settings::Current().Get("test.current.k"), "v");
  // The current settings are shared by the process, so the previous ones go back for later tests.
  Settings::SetCurrent(old);
  EXPECT_FALSE(Settings::Current().Has("test.current.k"));
}

}  // namespace
}  // namespace host
