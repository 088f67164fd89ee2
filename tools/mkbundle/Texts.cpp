#include "tools/mkbundle/Texts.h"

#include <filesystem>

#include "host/core/AtomicFile.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/LanguageIndex.h"
#include "tools/bundle/TextPack.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/TextTable.h"
#include "vuz/formats/TextFormat.h"

namespace mkbundle {
namespace {

void AddRange(std::vector<int>* ids, int first, int last) {
  for (int id = first; id <= last; ++id) ids->push_back(id);
}

bool ReadText(const std::filesystem::path& path, std::string* out, std::string* error) {
  host::Bytes bytes;
  if (host::ErrorPtr e = host::ReadFile(path.string(), bytes)) {
    *error = path.string() + ": " + e->localizedDescription();
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

std::string Printable(const std::string& latin1) {
  std::string out;
  for (char c : latin1) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out.size() > 40 ? out.substr(0, 40) + "..." : out;
}

}  // namespace

const std::vector<int>& GameTextIds() {
  static const std::vector<int> kIds = [] {
    std::vector<int> ids;
    AddRange(&ids, 0, 47);     // achievement names (banner, achievements page)
    AddRange(&ids, 49, 96);    // achievement descriptions while not earned
    AddRange(&ids, 98, 145);   // achievement descriptions once earned
    AddRange(&ids, 148, 152);  // tap prompt, yes, no, options, help
    ids.push_back(156);        // language
    AddRange(&ids, 158, 170);  // help page, switches, loading, resume, play, quick play
    AddRange(&ids, 171, 186);  // tuning screen labels
    AddRange(&ids, 187, 190);  // records on the statistics page
    AddRange(&ids, 191, 201);  // modes, tuning, tutorial, tutorial question, board sizes, scores
    AddRange(&ids, 202, 209);  // survival tuning labels
    AddRange(&ids, 210, 217);  // picture tutorial captions
    AddRange(&ids, 219, 225);  // combo messages
    AddRange(&ids, 227, 233);  // start, record, warnings, bird plates, achievements
    AddRange(&ids, 237, 245);  // more, leaderboards, battery, stars, result labels
    for (int id : {247, 248, 251, 257, 261, 267, 269}) ids.push_back(id);
    AddRange(&ids, 272, 282);  // languages, intro, text pages, lobby error title, interruptions
    for (int id : {285, 289, 291}) ids.push_back(id);
    AddRange(&ids, 295, 304);  // purchase and progress notices
    for (int id : {311, 312, 313, 316, 317, 318, 321, 324}) ids.push_back(id);
    for (int id : {315, 319}) ids.push_back(id);  // a purchase no offer prices, purchases left out
    AddRange(&ids, 326, 332);                     // zen stop, skins, download boards
    for (int id : {336, 337, 338, 340, 341, 342, 343, 345, 346, 357, 358, 360, 361, 362, 364, 365, 366})
      ids.push_back(id);
    AddRange(&ids, 372, 386);  // lobby texts, remove ads
    AddRange(&ids, 387, 402);  // tutorial hints by step
    AddRange(&ids, 404, 416);  // tutorial praise and panels
    return ids;
  }();
  return kIds;
}

bool BuildTexts(const std::string& assetsDir, std::string_view characters, const std::string& outDir,
                std::string* error) {
  const std::filesystem::path listPath = std::filesystem::path(assetsDir) / kLanguageList;
  std::string source;
  if (!ReadText(listPath, &source, error)) return false;
  std::vector<LanguageSource> languages;
  if (!ParseLanguageList(source, listPath.string(), &languages, error)) return false;

  // The first language's table is complete; the others fill their gaps from it.
  std::vector<TextTable> tables;
  for (const LanguageSource& lang : languages) {
    const std::filesystem::path tablePath = listPath.parent_path() / lang.file;
    TextTable table;
    if (std::filesystem::exists(tablePath)) {
      if (!ReadText(tablePath, &source, error)) return false;
      if (!ParseTextTable(source, tablePath.string(), kTextCount, &table, error)) return false;
    } else if (tables.empty()) {
      *error = tablePath.string() + ": the first language needs its table";
      return false;
    }
    if (!tables.empty()) table.insert(tables.front().begin(), tables.front().end());
    tables.push_back(std::move(table));
  }
  for (int id : GameTextIds()) {
    auto it = tables.front().find(id);
    if (it == tables.front().end() || it->second.empty()) {
      *error = (listPath.parent_path() / languages.front().file).string() + ": the game shows text " +
               std::to_string(id) + ", which has no text";
      return false;
    }
  }

  bundle::TextsDescription texts;
  for (size_t l = 0; l < tables.size(); ++l) {
    bundle::TextLanguage language;
    for (size_t p = 0; p < kTextPackFirstIds.size(); ++p) {
      bundle::TextPackContent pack;
      pack.firstId = kTextPackFirstIds[p];
      const int end = p + 1 < kTextPackFirstIds.size() ? kTextPackFirstIds[p + 1] : kTextCount;
      for (int id = pack.firstId; id < end; ++id) {
        auto it = tables[l].find(id);
        const std::string text = it == tables[l].end() ? std::string() : it->second;
        bundle::Encoded glyphs = bundle::ToGlyphs(characters, text);
        if (!glyphs.ok()) {
          *error = languages[l].file + ": text " + std::to_string(id) + " (\"" + Printable(text) +
                   "\"): " + glyphs.error->localizedDescription();
          return false;
        }
        pack.texts.push_back(std::move(glyphs.bytes));
      }
      language.packs.push_back(std::move(pack));
    }
    texts.languages.push_back(std::move(language));
  }

  bundle::LanguageIndexDescription index;
  for (const LanguageSource& lang : languages) {
    bundle::Encoded name = bundle::ToGlyphs(characters, lang.name);  // the engine converts names the same way
    if (!name.ok()) {
      *error =
          listPath.string() + ": language name \"" + lang.name + "\": " + name.error->localizedDescription();
      return false;
    }
    index.languages.push_back({lang.number, lang.name});
  }

  const bundle::Encoded indexFile = bundle::EncodeLanguageIndex(index);
  const bundle::Encoded textFile = bundle::EncodeTexts(texts);
  for (const auto& [name, encoded] :
       {std::pair<const char*, const bundle::Encoded*>{VUZ::Formats::Text::kLanguageIndexFile, &indexFile},
        std::pair<const char*, const bundle::Encoded*>{VUZ::Formats::Text::kTextPackFile, &textFile}}) {
    const std::string path = (std::filesystem::path(outDir) / name).string();
    if (host::ErrorPtr e = bundle::WriteBundleFile(path, *encoded)) {
      *error = path + ": " + e->localizedDescription();
      return false;
    }
  }
  return true;
}

host::ErrorPtr TextsStage(BundleContext& context) {
  if (!context.BuildsTheme(0)) return nullptr;
  std::string error;
  if (!BuildTexts(AssetsFolder(), context.characters(), context.options().out, &error)) {
    return bundle::MakeBundleError(bundle::BundleError::kInvalid, error);
  }
  return nullptr;
}

}  // namespace mkbundle
