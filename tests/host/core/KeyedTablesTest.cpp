// Every hash table of the program's code whose keys can hold text is under the keyed hash: the
// sources are searched for unordered containers (std::unordered_map, _set, _multimap, _multiset,
// however their declarations are spread over lines, in aliases too) and for the standard library's
// string hash named directly. A container passes when its hash argument is host::KeyedHash or a
// hasher that stands on it (kKeyedHashers, each checked in turn), or when its key is one of the
// kinds that hold no text (TextFreeKeys). Keys sharing one value of the standard library's hash make
// a table under it a list, and these tables' keys come from files, servers and peers; a table left
// on it (a reader put back on std::hash) fails here with its file and line, whatever it costs. (A
// table of numbers from outside, such as a binary property list's offsets, names the keyed hash as
// well; the search cannot tell where numbers come from, and holds tables of text only.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/CodeSources.h"

namespace {

// Folders searched: the program's code and the developer tools (the tests and benchmarks are not
// searched: they hold tables under the standard library's hash on purpose, as references).
std::vector<const char*> SearchedFolders() {
  std::vector<const char*> folders(std::begin(testsupport::kCodeFolders),
                                   std::end(testsupport::kCodeFolders));
  folders.push_back("tools");
  return folders;
}

// Hashers other than host::KeyedHash that a table may name, each with the definition that must
// stand on the keyed hash (and never on std::hash): the file and the text its definition opens with.
struct KeyedHasher {
  const char* name;
  const char* file;
  const char* definition;
};
constexpr KeyedHasher kKeyedHashers[] = {
    // A Value's hash: strings, data and dictionary keys through the keyed hash.
    {"ValueHash", "host/core/Value.cpp", "size_t Value::hash() const"},
    // A sprite file's corners, by their bytes.
    {"CornerHash", "vuz/runny/RunnyTools.cpp", "struct CornerHash"},
};

// Key types that hold no text: numbers, handles and pointers (what a table of our own objects is
// keyed by). A key type that holds text, or a struct, an alias or a template parameter (which may
// stand for text: `using Name = std::string;`), is not here.
const std::set<std::string>& TextFreeKeys() {
  static const std::set<std::string> keys = {
      "bool",     "char",       "int",     "unsigned", "unsignedint", "long",         "unsignedlong",
      "longlong", "short",      "size_t",  "int8_t",   "uint8_t",     "int16_t",      "uint16_t",
      "int32_t",  "uint32_t",   "int64_t", "uint64_t", "intptr_t",    "uintptr_t",    "float",
      "double",   "longdouble", "GLuint",  "GLenum",   "pid_t",       "curl_socket_t"};
  return keys;
}

// Where the standard library's hash of a type that may hold text is named directly, with the reason
// it is no table's.
struct DirectHashUse {
  const char* file;
  const char* why;
};
constexpr DirectHashUse kDirectHashUses[] = {
    // The shared test user's name: every process, on every machine, derives the same name from the
    // same permissions, which a keyed hash would not.
    {"ios-sdk/src/FBTestSession.cpp", "a name every process derives alike"},
};

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text with comments, string literals and character literals blanked (newlines kept, so lines
// still count), for searches that must not match what is written about code.
std::string CodeOnly(std::string text) {
  const size_t n = text.size();
  auto blank = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < n; ++i)
      if (text[i] != '\n') text[i] = ' ';
  };
  for (size_t i = 0; i < n;) {
    if (text.compare(i, 2, "//") == 0) {
      const size_t end = text.find('\n', i);
      blank(i, end);
      i = end == std::string::npos ? n : end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      blank(i, stop);
      i = stop;
    } else if (text[i] == '"' && i > 0 && text[i - 1] == 'R') {
      // A raw literal: R"delimiter( ... )delimiter"
      const size_t open = text.find('(', i);
      const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
      const size_t end = open == std::string::npos ? std::string::npos : text.find(close, open);
      const size_t stop = end == std::string::npos ? n : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (text[i] == '"' ||
               (text[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      // A literal (a quote after a digit is a digit separator, 1'000).
      const char quote = text[i];
      size_t j = i + 1;
      while (j < n && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      blank(i, j + 1);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return text;
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// The text with each run of blanks made one space, and none at either end.
std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The template arguments that open at `at` (a '<'), split at the top level, and where they end.
std::vector<std::string> TemplateArguments(const std::string& code, size_t at, size_t* end) {
  std::vector<std::string> arguments(1);
  int depth = 0;
  for (size_t i = at; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '<' || c == '(' || c == '[' || c == '{') {
      if (depth++ == 0) continue;
    } else if (c == '>' || c == ')' || c == ']' || c == '}') {
      if (--depth == 0) {
        *end = i + 1;
        return arguments;
      }
    } else if (c == ',' && depth == 1) {
      arguments.emplace_back();
      continue;
    }
    arguments.back() += c;
  }
  *end = code.size();
  return {};
}

// Where the block whose '{' is at `open` ends (past its '}').
size_t BlockEnd(const std::string& code, size_t open) {
  int depth = 0;
  for (size_t i = open; i < code.size(); ++i) {
    if (code[i] == '{') ++depth;
    if (code[i] == '}' && --depth == 0) return i + 1;
  }
  return code.size();
}

size_t LineOf(const std::string& text, size_t at) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n'));
}

// The name a hash argument ends with ("host::KeyedHash" gives "KeyedHash").
std::string LastName(const std::string& type) {
  size_t end = type.size();
  while (end > 0 && !IsWordChar(type[end - 1])) --end;
  size_t start = end;
  while (start > 0 && IsWordChar(type[start - 1])) --start;
  return type.substr(start, end - start);
}

bool KeyedHasherName(const std::string& hash) {
  const std::string name = LastName(hash);
  if (name == "KeyedHash") return true;
  return std::any_of(std::begin(kKeyedHashers), std::end(kKeyedHashers),
                     [&](const KeyedHasher& h) { return name == h.name; });
}

bool TextFreeKey(const std::string& key) {
  const std::string written = WithoutBlanks(key);
  if (!written.empty() && written.back() == '*') return true;  // a pointer: an object of our own
  // The type's words less the namespace and qualifiers ("const std::uint64_t" is "uint64_t").
  std::string type;
  for (size_t at = 0; at < key.size();) {
    size_t end = at;
    while (end < key.size() && IsWordChar(key[end])) ++end;
    const std::string word = key.substr(at, end - at);
    if (word != "std" && word != "const" && word != "volatile") type += word;
    at = end == at ? at + 1 : end;
  }
  return TextFreeKeys().count(type) > 0;
}

struct Table {
  size_t line;
  std::string declaration;  // as written, blanks folded
  bool keyed;               // under a keyed hasher, or keyed by something that holds no text
};

// Every unordered container named in `text` (a source file's whole text).
std::vector<Table> TablesIn(const std::string& text) {
  const std::string code = CodeOnly(text);
  std::vector<Table> tables;
  for (size_t at = code.find("unordered_"); at != std::string::npos; at = code.find("unordered_", at + 1)) {
    if (at > 0 && IsWordChar(code[at - 1])) continue;
    size_t word = at;
    while (word < code.size() && IsWordChar(code[word])) ++word;
    const std::string kind = code.substr(at, word - at);
    const bool map = kind == "unordered_map" || kind == "unordered_multimap";
    if (!map && kind != "unordered_set" && kind != "unordered_multiset") continue;
    size_t open = word;
    while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open]))) ++open;
    if (open >= code.size() || code[open] != '<') continue;  // an #include <unordered_map>
    size_t end = open;
    const std::vector<std::string> arguments = TemplateArguments(code, open, &end);
    if (arguments.empty()) continue;
    const size_t hashAt = map ? 2 : 1;
    const std::string hash = arguments.size() > hashAt ? WithoutBlanks(arguments[hashAt]) : "";
    std::string declaration = kind + "<";
    for (size_t i = 0; i < arguments.size(); ++i) declaration += (i ? ", " : "") + Folded(arguments[i]);
    declaration += ">";
    tables.push_back({LineOf(code, at), declaration, KeyedHasherName(hash) || TextFreeKey(arguments[0])});
  }
  return tables;
}

// Lines of `text` that name the standard library's hash of a type that may hold text directly: of
// any type but those that hold none (TextFreeKeys), so an alias of a string (`using Name =
// std::string;` and `std::hash<Name>`) is found as the string is.
std::vector<size_t> DirectTextHashesIn(const std::string& text) {
  const std::string code = CodeOnly(text);
  std::vector<size_t> lines;
  for (size_t at = code.find("hash"); at != std::string::npos; at = code.find("hash", at + 1)) {
    if ((at > 0 && IsWordChar(code[at - 1])) || (at + 4 < code.size() && IsWordChar(code[at + 4]))) continue;
    size_t open = at + 4;
    while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open]))) ++open;
    if (open >= code.size() || code[open] != '<') continue;
    size_t end = open;
    const std::vector<std::string> arguments = TemplateArguments(code, open, &end);
    if (arguments.size() != 1) continue;
    if (!TextFreeKey(arguments[0]) || WithoutBlanks(arguments[0]).find("char*") != std::string::npos)
      lines.push_back(LineOf(code, at));
  }
  return lines;
}

// What the search makes of small sources: each case a source and whether its table passes.
TEST(KeyedTablesTest, TheSearchReadsDeclarationsAsTheCompilerWould) {
  const struct {
    const char* source;
    std::vector<bool> keyed;  // one per table found
  } cases[] = {
      {"std::unordered_map<std::string, int> m;", {false}},
      {"std::unordered_set<std::string_view> s;", {false}},
      {"std::unordered_multimap<std::string, int> m;", {false}},
      {"std::unordered_map<std::string, int, host::KeyedHash> m;", {true}},
      {"std::unordered_set<std::string, KeyedHash> s;", {true}},
      {"std::unordered_set<std::string, std::hash<std::string>> s;", {false}},
      {"std::unordered_set<std::string, MyHash> s;", {false}},
      // Spread over lines, nested, in an alias, a key of our own that holds text.
      {"using Index = std::unordered_map<\n  std::string,\n  std::vector<std::pair<int, int>>>;", {false}},
      {"using Index = std::unordered_map<\n  std::string,\n  std::vector<std::pair<int, int>>,\n  "
       "host::KeyedHash>;",
       {true}},
      {"std::unordered_map<Name, int> m;", {false}},
      {"template <class K> struct C { std::unordered_map<K, int> m; };", {false}},
      // Keys that hold no text.
      {"std::unordered_map<uint64_t, Texture> t;", {true}},
      {"std::unordered_map<HttpTask*, std::shared_ptr<HttpTask>> t;", {true}},
      {"std::unordered_map<const int, int> t;", {true}},
      // A hasher that stands on the keyed hash.
      {"std::unordered_set<Value, ValueHash> s;", {true}},
      // Not declarations: an include, a comment, a literal.
      {"#include <unordered_map>\n// std::unordered_map<std::string, int>\nconst char* t = "
       "\"unordered_set<std::string>\";",
       {}},
      {"const char* t = R\"x(unordered_set<std::string> \")x\"; std::unordered_set<std::string> s;", {false}},
      {"int n = 1'000; std::unordered_set<std::string> s; char q = '\"';", {false}},
      // An alias of a string, as the key and in the standard library's hash.
      {"using Alias = std::string;\nstd::unordered_map<Alias, int> m;", {false}},
      {"using Alias = std::string;\nstd::unordered_map<Alias, int, std::hash<Alias>> m;", {false}},
      {"using Alias = std::string;\nstd::unordered_map<Alias, int, host::KeyedHash> m;", {true}},
  };
  for (const auto& c : cases) {
    const std::vector<Table> tables = TablesIn(c.source);
    std::vector<bool> keyed;
    for (const Table& t : tables) keyed.push_back(t.keyed);
    EXPECT_EQ(keyed, c.keyed) << c.source;
  }
  const std::vector<Table> lines = TablesIn("int a;\n\nstd::unordered_map<\nstd::string, int> m;");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, 3u);
  EXPECT_EQ(DirectTextHashesIn("size_t h = std::hash<std::string>{}(s);\nstd::hash<double>{}(d);\n"
                               "const std::hash< std::string_view > g;\n// std::hash<std::string>"),
            (std::vector<size_t>{1, 3}));
  // Through an alias, a struct or a template parameter (each may hold text); numbers and pointers
  // hold none.
  EXPECT_EQ(DirectTextHashesIn("using Alias = std::string;\nsize_t h = std::hash<Alias>{}(s);\n"
                               "std::hash<uint64_t>{}(n);\nstd::hash<const char*>{}(p);\n"
                               "template <class T> size_t H(const T& t) { return std::hash<T>{}(t); }\n"
                               "std::hash<Node*>{}(node);\nstd::hash<Name>{}(name);"),
            (std::vector<size_t>{2, 4, 5, 7}));
}

TEST(KeyedTablesTest, EveryTableOfTextInTheTreeIsUnderTheKeyedHash) {
  const std::vector<testsupport::CodeSource> sources =
      testsupport::ReadCodeSources(SKYVEXER_SOURCE_DIR, SearchedFolders());
  std::map<std::string, std::string> texts;
  std::map<std::string, size_t> keyedTables;  // file -> tables found under a keyed hasher
  for (const testsupport::CodeSource& source : sources) {
    texts[source.path] = source.text;
    for (const Table& table : TablesIn(source.text)) {
      EXPECT_TRUE(table.keyed)
          << source.path << ":" << table.line << ": " << table.declaration
          << " may be keyed by text from outside and is not under host::KeyedHash (name it "
             "as the hash; a key type that holds no text goes in TextFreeKeys)";
      keyedTables[source.path] += table.keyed;
    }
    const bool allowed = std::any_of(std::begin(kDirectHashUses), std::end(kDirectHashUses),
                                     [&](const DirectHashUse& use) { return source.path == use.file; });
    for (size_t line : DirectTextHashesIn(source.text)) {
      EXPECT_TRUE(allowed) << source.path << ":" << line
                           << ": the standard library's hash of a type that may hold text, which keys from "
                              "outside can flood; use host::KeyedHash";
    }
  }
  // The search sees the tables of the readers of outside keys (it is no use when it sees nothing).
  for (const char* reader :
       {"host/core/PropertyListBinary.cpp", "host/core/PropertyListXml.cpp", "host/core/Value.cpp",
        "host/core/Archive.cpp", "host/services/Store.cpp", "host/net/MemoryUrlCache.h",
        "vuz/Velmora/SDK/JSON/TKJsonParser.cpp", "ios-sdk/src/FBLruCache.h", "vuz/types/Stream.cpp",
        "vuz/platform/ViewPainter.h", "vuz/runny/RunnyTools.cpp"}) {
    EXPECT_GE(keyedTables[reader], 1u) << reader << ": no table under the keyed hash found";
  }
  // Each hasher that stands in for the keyed hash is defined on it.
  for (const KeyedHasher& hasher : kKeyedHashers) {
    const std::string code = CodeOnly(texts[hasher.file]);
    const size_t at = code.find(hasher.definition);
    ASSERT_NE(at, std::string::npos) << hasher.file << " does not define " << hasher.definition;
    const std::string body = code.substr(at, BlockEnd(code, code.find('{', at)) - at);
    EXPECT_NE(body.find("KeyedHash"), std::string::npos)
        << hasher.name << " (" << hasher.file << ") is not on the keyed hash";
    EXPECT_EQ(body.find("std::hash"), std::string::npos)
        << hasher.name << " (" << hasher.file << ") uses std::hash";
  }
}

}  // namespace
