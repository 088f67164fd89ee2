// The web view stand-in's text reading: any bytes through libxml2's HTML parser into titled
// paragraphs. Checks that every paragraph is non-empty, trimmed and free of whitespace runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/ui/HtmlText.h"

#ifndef SKYVEXER_ASSETS_DIR
#define SKYVEXER_ASSETS_DIR "assets"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  const host::ui::HtmlDocument doc = host::ui::ReadHtmlText(html);
  for (const auto& p : doc.paragraphs) {
    if (p.text.empty() || p.text.front() == ' ' || p.text.back() == ' ') std::abort();
    if (p.text.find("  ") != std::string::npos) std::abort();
  }
  return 0;
}

// Seeds: the overlay's help page as the bundle ships it (read from the assets folder,
// $SKYVEXER_ASSETS when set); a dialog page as the social network serves it; a page with every
// block kind, entities, white space of every kind, a comment, script and style; nesting past the
// reader's depth; and a Latin-1 page left unclosed.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const char* assets = std::getenv("SKYVEXER_ASSETS");
  const std::string folder = assets != nullptr && *assets != '\0' ? assets : SKYVEXER_ASSETS_DIR;
  std::ifstream in(folder + "/overlay/help_en.html", std::ios::binary);
  const std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string nested;
  for (int i = 0; i < 300; ++i) nested += i % 2 ? "<div>" : "<b>";
  nested += "deep text";
  const std::string pages[] = {
      help,
      "<html><body><form method=\"post\" action=\"/dialog/feed/submit\">Dialog feed</form></body></html>",
      "<!DOCTYPE html><html><head><title>T &amp; C &#233;</title>"
      "<style>p{}</style><script>x()</script></head>"
      "<body><h1>One</h1><h2>Two</h2><h3>3</h3><h4>4</h4><h5>5</h5><h6>6</h6><p>a \t\n\r\f b</p>"
      "<div>line<br>line<br/></div><ul><li>x</li><li> </li></ul><ol><li>y</li></ol>"
      "<table><tr><td>c1</td><td>c2</td></tr></table><hr><blockquote>q</blockquote><pre>  p  re </pre>"
      "<!-- comment --><![CDATA[cdata]]>&nbsp;&lt;tail&gt;</body></html>",
      "<html><body>" + nested + "</body></html>",
      "<html><head><meta charset=\"iso-8859-1\"><title>Caf\xe9</title></head><body><p>na\xefve<p>open",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const std::string& page : pages)
    if (!page.empty()) seeds.emplace_back(page.begin(), page.end());
  return seeds;
}
