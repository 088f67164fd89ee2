/*
 * Passes requests to show a web page to callbacks that the host installs, one for an in-game
 * browser and one for opening a URL outside the game. setPlatformRequest runs its text through
 * EscapeUrl first, while startUIWebViewBrowser hands its URL on unchanged. Until a callback is
 * set, a request is just logged, so the host has to install both before the game asks for a page.
 */
#include "vuz/common/PlatformIphone.h"

#include <cstring>
#include <utility>

#include "host/core/Log.h"
#include "host/core/Utf8.h"

namespace VUZ::Platform {

namespace {

constexpr const char* kLogTag = "Platform";

PlatformIphone::OpenUrlHandler& Handler() {
  // Created on first use and never deleted, so it can be used during static initialisation and
  // while other statics are being destroyed at exit.
  static PlatformIphone::OpenUrlHandler* handler = new PlatformIphone::OpenUrlHandler();
  return *handler;
}

PlatformIphone::WebBrowserStarter& BrowserStarter() {
  static PlatformIphone::WebBrowserStarter* starter = new PlatformIphone::WebBrowserStarter();
  return *starter;
}

// Characters that stand in a URL as they are: letters, digits and the marks and delimiters of
// URL syntax. Everything else (blanks, quotes, '%', '<', '>', brackets, '\\', '^', '`', braces,
// '|', control and non-ASCII bytes) is escaped.
bool StaysAsIs(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  // strchr also finds the terminating zero of its string, so without the first test a zero byte
  // would count as allowed.
  return c != 0 && std::strchr("!#$&'()*+,-./:;=?@_~", c) != nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes every byte that may not stand in a URL. With asciiOnly, non-ASCII text fails.
bool AddEscapes(const std::string& text, bool asciiOnly, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out.clear();
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (asciiOnly && c >= 0x80) return false;
    if (StaysAsIs(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return true;
}

// Decodes %XX escapes into ASCII bytes; a malformed escape or one above 0x7F fails.
bool RemoveAsciiEscapes(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the '%': "%41" decodes to "A", while text ending in "%4" fails.
    if (i + 2 >= text.size()) return false;
    const int hi = HexDigit(text[i + 1]);
    const int lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    const int byte = hi * 16 + lo;
    if (byte == 0 || byte >= 0x80) return false;
    out.push_back(static_cast<char>(byte));
    i += 2;
  }
  return true;
}

}  // namespace

PlatformIphone::OpenUrlHandler PlatformIphone::SetOpenUrlHandler(OpenUrlHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

PlatformIphone::WebBrowserStarter PlatformIphone::SetWebBrowserStarter(WebBrowserStarter starter) {
  return std::exchange(BrowserStarter(), std::move(starter));
}

void* PlatformIphone::startUIWebViewBrowser(const char* url, void* mainView, EndMethod endMeth) {
  if (url == nullptr || url[0] == '\0') return nullptr;
  const WebBrowserStarter& starter = BrowserStarter();
  if (!starter) {
    host::Log::Infof(kLogTag, "no in-game browser to show %s", url);
    return nullptr;
  }
  void* browser = starter(url, mainView, endMeth);
  if (browser == nullptr) host::Log::Warningf(kLogTag, "the in-game browser could not show %s", url);
  return browser;
}

bool PlatformIphone::EscapeUrl(const char* text, std::string& out) {
  out.clear();
  if (text == nullptr) return false;
  const std::string source(text);
  if (!host::utf8::IsValid(source)) return false;
  // Pure ASCII text is finished in this one pass. Other text has its escapes decoded first and is
  // then escaped whole, so they are not escaped twice: "é%20" becomes "é" and a blank, then
  // "%C3%A9%20".
  if (AddEscapes(source, true, out)) return true;
  std::string decoded;
  if (!RemoveAsciiEscapes(source, decoded)) {
    out.clear();
    return false;
  }
  return AddEscapes(decoded, false, out);
}

// Returns 0 on every path, so the result tells a caller nothing; failures show up in the log
// alone.
int PlatformIphone::setPlatformRequest(const char* url, bool killAfterRequest, void* uiApp) {
  (void)killAfterRequest;
  if (url == nullptr || url[0] == '\0') return 0;
  std::string escaped;
  if (!EscapeUrl(url, escaped)) {
    host::Log::Warningf(kLogTag, "request is not a usable URL; nothing opened");
    return 0;
  }
  const OpenUrlHandler& handler = Handler();
  if (!handler) {
    host::Log::Infof(kLogTag, "no browser to open %s", escaped.c_str());
    return 0;
  }
  if (!handler(uiApp, escaped)) host::Log::Warningf(kLogTag, "could not open %s", escaped.c_str());
  return 0;
}

}  // namespace VUZ::Platform
