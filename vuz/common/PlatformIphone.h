// PlatformIphone: the host side of the engine's platform facade. It turns a request text into a
// well-formed URL and hands it to the application object to open. Opening is done by a handler
// the program installs (the windowed program opens the system browser); without one the URL is
// only logged. It also starts the in-game web browser, which lives above this layer: the program
// installs the starter that makes it. Created by TPlatform; stands on host::Log.
#pragma once

#include <functional>
#include <string>

namespace VUZ::Platform {

class PlatformIphone {
 public:
  // Opens url on behalf of the application object; true when it was handed to a browser.
  using OpenUrlHandler = std::function<bool(void* application, const std::string& url)>;

  // Installs the process-wide handler and returns the previous one; null removes it.
  static OpenUrlHandler SetOpenUrlHandler(OpenUrlHandler handler);

  // Shows url in the in-game browser over mainView; `end` runs once the browser closed. Answers
  // the browser (opaque here), or null when none opened.
  using EndMethod = void (*)();
  using WebBrowserStarter = std::function<void*(const char* url, void* mainView, EndMethod end)>;

  // Installs the process-wide browser starter and returns the previous one; null removes it.
  static WebBrowserStarter SetWebBrowserStarter(WebBrowserStarter starter);

  // Escapes url (null-terminated) and opens it with uiApp; an empty url does nothing.
  // killAfterRequest has no effect. Returns 0.
  int setPlatformRequest(const char* url, bool killAfterRequest, void* uiApp);

  // The in-game browser: an empty url does nothing; otherwise the starter escapes the url as
  // setPlatformRequest does and shows the page with a "Back" button, after which endMeth runs.
  // Without a starter nothing opens (logged). Answers the browser, or null.
  void* startUIWebViewBrowser(const char* url, void* mainView, EndMethod endMeth);

  // Makes a request text a URL: characters that may not appear in a URL are percent-escaped
  // (ASCII text); text with other characters first has its escapes decoded and is then escaped
  // as UTF-8. False, with out cleared, when the text is not UTF-8 or holds an escape that
  // cannot be decoded.
  static bool EscapeUrl(const char* text, std::string& out);
};

}  // namespace VUZ::Platform
