// HtmlText: see HtmlText.h.
#include "host/ui/HtmlText.h"

#include <libxml/HTMLparser.h>

#include <cstring>

namespace host::ui {
namespace {

// Turns a parsed HTML tree into a title and a list of paragraphs. ReadHtmlText parses the bytes
// and hands the root to Reader::Walk, which gathers text into one buffer; Flush closes that buffer
// as a paragraph wherever a block element begins or ends. Inline elements cause no flush, so their
// text joins the surrounding paragraph.
bool IsBlock(const char* name) {
  static const char* const kBlocks[] = {"p",  "div", "h1", "h2", "h3",    "h4", "h5",         "h6",  "li",
                                        "tr", "ul",  "ol", "br", "table", "hr", "blockquote", "pre", "body"};
  for (const char* b : kBlocks)
    if (std::strcmp(name, b) == 0) return true;
  return false;
}

bool IsHeading(const char* name) {
  // The tests run left to right, so a one-letter name stops at its terminator and name[2] is not
  // read; "hr" fails on the digit.
  return name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == 0;
}

struct Reader {
  HtmlDocument doc;
  std::string current;
  bool currentHeading = false;
  int depth = 0;

  // Ends the current paragraph and resets the buffer and heading mark even if nothing was kept;
  // whitespace alone adds no paragraph.
  void Flush() {
    // Fold whitespace runs into single blanks and trim.
    std::string folded;
    // Starts true so that leading whitespace is dropped: " a \n b " folds to "a b " and loses its
    // last blank below.
    bool blank = true;
    for (char c : current) {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (space) {
        if (!blank) folded += ' ';
        blank = true;
      } else {
        folded += c;
        blank = false;
      }
    }
    if (!folded.empty() && folded.back() == ' ') folded.pop_back();
    if (!folded.empty()) doc.paragraphs.push_back({folded, currentHeading});
    current.clear();
    currentHeading = false;
  }

  // Siblings are handled by the loop and children by recursion, so depth counts nesting and not
  // the length of a list.
  void Walk(xmlNode* node) {
    if (++depth > 256) {  // hostile nesting: stop descending
      --depth;
      return;
    }
    for (xmlNode* n = node; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content) current += reinterpret_cast<const char*>(n->content);
        continue;
      }
      if (n->type != XML_ELEMENT_NODE || !n->name) continue;
      const char* name = reinterpret_cast<const char*>(n->name);
      if (std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0 ||
          std::strcmp(name, "head") == 0) {
        if (std::strcmp(name, "head") == 0) ReadTitle(n->children);
        continue;
      }
      const bool block = IsBlock(name);
      // Flushing on both sides splits "a<p>b</p>c" into three paragraphs. The heading mark must be
      // set after this first flush, which would clear it.
      if (block) Flush();
      if (IsHeading(name)) currentHeading = true;
      Walk(n->children);
      if (block) Flush();
    }
    --depth;
  }

  void ReadTitle(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && n->name &&
          std::strcmp(reinterpret_cast<const char*>(n->name), "title") == 0) {
        // Returns a copy that the caller owns, hence the xmlFree once the title is stored.
        xmlChar* text = xmlNodeGetContent(n);
        if (text) {
          doc.title = reinterpret_cast<const char*>(text);
          xmlFree(text);
        }
      }
    }
  }
};

}  // namespace

HtmlDocument ReadHtmlText(const std::string& html) {
  Reader reader;
  // The 16 MiB limit also keeps the size within the int that htmlReadMemory takes.
  if (html.empty() || html.size() > 16u * 1024u * 1024u) return reader.doc;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
  if (!doc) return reader.doc;
  reader.Walk(xmlDocGetRootElement(doc));
  // Picks up text left after the last block; the results are own strings, so the tree can then be
  // freed.
  reader.Flush();
  xmlFreeDoc(doc);
  return reader.doc;
}

}  // namespace host::ui
