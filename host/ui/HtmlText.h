// HtmlText: the readable text of an HTML page, read with libxml2's HTML parser: one paragraph
// per block element (p, div, h1-h6, li, br-separated lines, table rows), whitespace folded,
// script and style dropped, the title kept apart. The web view stand-ins paint these paragraphs
// and lay them out to answer a page's height. Stands on libxml2.
#pragma once

#include <string>
#include <vector>

namespace host::ui {

struct HtmlParagraph {
  std::string text;
  bool heading = false;
};

struct HtmlDocument {
  std::string title;
  std::vector<HtmlParagraph> paragraphs;
};

// Never fails: bytes that are not HTML give what the parser recovers (possibly nothing).
HtmlDocument ReadHtmlText(const std::string& html);

}  // namespace host::ui
