// The program's list of settings keys against the code that reads settings: a key some code
// reads but the list lacks would make the program refuse a good settings file. The sources are
// searched for the keys they read: the first argument of a settings read (Get, GetInt, GetBool,
// Has, DefineDefault, DefineValueCheck) given as a literal or as a constant, and every constant
// named as a setting (k...Setting...), wherever it is defined.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/SettingKeys.h"
#include "host/core/Settings.h"
#include "tests/support/CodeSources.h"

namespace {

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A settings key: dotted words, the first starting with a lower-case letter.
bool LooksLikeKey(const std::string& text) {
  if (text.empty() || !std::islower(static_cast<unsigned char>(text[0]))) return false;
  bool dot = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (i + 1 == text.size() || text[i + 1] == '.') return false;
      dot = true;
    } else if (!IsWordChar(c) && c != '-') {
      return false;
    }
  }
  return dot;
}

size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The string literal starting at `at` (its opening quote), without the quotes; empty when none.
std::string LiteralAt(const std::string& text, size_t at) {
  if (at >= text.size() || text[at] != '"') return {};
  const size_t close = text.find('"', at + 1);
  return close == std::string::npos ? std::string() : text.substr(at + 1, close - at - 1);
}

// Every `kName = "text"` in text, as name and text.
std::vector<std::pair<std::string, std::string>> Constants(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> found;
  for (size_t at = text.find('k'); at != std::string::npos; at = text.find('k', at + 1)) {
    if (at > 0 && IsWordChar(text[at - 1])) continue;
    size_t end = at;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    size_t next = SkipBlanks(text, end);
    if (next + 1 >= text.size() || text[next] != '=' || text[next + 1] == '=') continue;
    next = SkipBlanks(text, next + 1);
    if (next < text.size() && text[next] == '"')
      found.emplace_back(text.substr(at, end - at), LiteralAt(text, next));
  }
  return found;
}

// The first argument of every settings read in text: a literal (quoted) or a constant's name.
std::vector<std::string> ReadArguments(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string call :
       {"Get(", "GetInt(", "GetBool(", "Has(", "DefineDefault(", "DefineValueCheck("}) {
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      if (at > 0 && IsWordChar(text[at - 1])) continue;
      const size_t first = SkipBlanks(text, at + call.size());
      if (first < text.size() && text[first] == '"') {
        found.push_back(text.substr(first, text.find('"', first + 1) - first + 1));
        continue;
      }
      size_t end = first;
      while (end < text.size() && (IsWordChar(text[end]) || text[end] == ':')) ++end;
      std::string name = text.substr(first, end - first);
      if (const size_t scope = name.rfind("::"); scope != std::string::npos) name = name.substr(scope + 2);
      if (!name.empty() && name[0] == 'k') found.push_back(name);
    }
  }
  return found;
}

// Key -> one file that reads it.
std::map<std::string, std::string> KeysReadInCode() {
  const std::vector<testsupport::CodeSource> sources = testsupport::ReadCodeSources(SKYVEXER_SOURCE_DIR);
  std::map<std::string, std::set<std::string>> constants;
  std::map<std::string, std::string> keys;
  for (const testsupport::CodeSource& source : sources) {
    for (const auto& [name, value] : Constants(source.text)) {
      constants[name].insert(value);
      if (name.find("Setting") != std::string::npos && LooksLikeKey(value)) keys.emplace(value, source.path);
    }
  }
  for (const testsupport::CodeSource& source : sources) {
    if (source.text.find("Settings") == std::string::npos) continue;
    for (const std::string& argument : ReadArguments(source.text)) {
      std::set<std::string> values;
      if (argument[0] == '"') {
        values.insert(argument.substr(1, argument.size() - 2));
      } else if (auto found = constants.find(argument); found != constants.end()) {
        values = found->second;
      }
      for (const std::string& value : values) {
        if (LooksLikeKey(value)) keys.emplace(value, source.path);
      }
    }
  }
  return keys;
}

TEST(SettingKeysTest, EveryKeyTheCodeReadsIsAKeyTheProgramTakes) {
  app::DefineProgramSettingKeys();
  const std::map<std::string, std::string> read = KeysReadInCode();
  // The search finds the keys of every layer (it is no use when it finds nothing).
  for (const char* known : {"config.host", "net.extra_ca_file", "multiplayer.group", "device.class",
                            "analytics.report_url_secure", "services.game.player", "overlay.store_link"}) {
    EXPECT_EQ(read.count(known), 1u) << known;
  }
  for (const auto& [key, file] : read) {
    EXPECT_TRUE(host::Settings::IsKnownKey(key))
        << key << ", read in " << file << ", is not in the program's list";
  }
  for (const std::string& key : app::ProgramSettingKeys()) {
    std::string sample = key;
    for (size_t star = sample.find('*'); star != std::string::npos; star = sample.find('*'))
      sample[star] = 'x';
    EXPECT_TRUE(host::Settings::IsValidKey(sample)) << key;
  }
}

}  // namespace
