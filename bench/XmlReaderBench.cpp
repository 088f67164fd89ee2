// The XML pull reader against libxml2's text reader on the same web-service replies (login,
// relations, a record-file page). Both walk every node and read the same attributes; the
// "ratio" counter of the reference run is libxml2's time over ours (goal: at least 1.0).
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <chrono>
#include <string>

#include "net/XmlReader.h"

namespace {

std::string Replies() {
  std::string login =
      "<appserver><result id='0'/><session_id>0a1b2c3d4e5f6071</session_id><user_id>u-0001-ann</user_id>"
      "<user_email>ann@example.invalid</user_email><user_name>ann</user_name><pid_cdn>https://p/</pid_cdn>"
      "<leaderboard_cdn>https://l/</leaderboard_cdn><avatar_cdn>https://a/</avatar_cdn>";
  for (int i = 0; i < 20; ++i)
    login += "<profile id='" + std::to_string(i) + "' name='pref' value='" + std::to_string(i * 37) + "'/>";
  login += "</appserver>";
  std::string relations = "<appserver>";
  // The line breaks and indents between elements give the readers whitespace text to get through
  // as well as tags.
  for (int i = 0; i < 50; ++i)
    relations +=
        "\n  <relation game_id='40' user_id='me' target_user_id='u" + std::to_string(i) +
        "' target_user_name='player" + std::to_string(i) +
        "' target_user_online_status='1' relation_status='F,F' game_mode='00010001' game_mode_text='t'/>";
  relations += "\n</appserver>";
  std::string page = "<page>";
  for (int i = 0; i < 50; ++i)
    page += "<score>" + std::to_string(100000 - i) +
            "</score><wins>3</wins><losses>1</losses><avatar_id>4</avatar_id>"
            "<user_name>player" +
            std::to_string(i) + "</user_name><user_id>u" + std::to_string(i) +
            "</user_id><metadata/><gamedata>g</gamedata>\n";
  page += "</page>";
  // XML allows a single root element, so the three replies, each with a root of its own, are
  // wrapped in one; otherwise libxml2 would stop with an error after the first.
  return "<all>" + login + relations + page + "</all>";
}

// Built on the first call and kept, so each benchmark walks the same bytes.
const std::string& Doc() {
  static const std::string doc = Replies();
  return doc;
}

// The sum of nodes and attribute lengths gives the caller a result that depends on the whole walk.
// Keep the two attribute names the same as in WalkLibxml, or the readers do different work.
size_t WalkOurs(const std::string& doc) {
  TovanNet::String::XmlReader reader(doc.data(), doc.size());
  size_t seen = 0;
  while (reader.Read()) {
    if (reader.NodeType() == TovanNet::String::XmlReader::kElement) {
      seen += reader.GetAttribute("id").size() + reader.GetAttribute("relation_status").size();
    }
    ++seen;
  }
  return seen;
}

// The reader is created and freed within the walk, so its setup counts in the time, as the
// construction of the other reader does in WalkOurs.
size_t WalkLibxml(const std::string& doc) {
  xmlTextReaderPtr reader =
      xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
  size_t seen = 0;
  // Read gives 1 for a node, 0 at the end and -1 on an error, so malformed text also ends the
  // loop.
  while (xmlTextReaderRead(reader) == 1) {
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
      for (const char* name : {"id", "relation_status"}) {
        // The value is a copy the caller must free, or null when the element lacks the attribute:
        // a profile with id='12' adds 2 for its id, nothing for relation_status, then 1 for the
        // node.
        xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
        if (value != nullptr) {
          seen += xmlStrlen(value);
          xmlFree(value);
        }
      }
    }
    ++seen;
  }
  xmlFreeTextReader(reader);
  return seen;
}

void BM_XmlReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WalkOurs(Doc()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Doc().size()));
}

void BM_LibxmlReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WalkLibxml(Doc()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Doc().size()));
}

// Both readers timed in the same run; reports libxml2's time over ours.
void BM_RatioAgainstLibxml(benchmark::State& state) {
  double ours = 0, theirs = 0;
  // Both walks run in each iteration, so a change in the machine's speed during the run tends to
  // touch both sums.
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(WalkOurs(Doc()));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(WalkLibxml(Doc()));
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  // A ratio of total times, not a mean of ratios: 0.2 s for ours and 0.3 s for libxml2 give 1.5.
  // With no time measured it reports 0 rather than divide by zero.
  state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
}

}  // namespace

BENCHMARK(BM_XmlReader);
BENCHMARK(BM_LibxmlReader);
BENCHMARK(BM_RatioAgainstLibxml);
