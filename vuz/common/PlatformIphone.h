// PlatformIphone: the host side of the engine's platform facade. It turns a request text into a
// well-formed URL and hands it to the application object to open. Opening is done by a handler
// the program installs (the windowed program opens the system browser); without one the URL is
// only logged. Created by TPlatform; stands on host::Log.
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

  // Escapes url (null-terminated) and opens it with uiApp; an empty url does nothing.
  // killAfterRequest has no effect. Returns 0.
  int setPlatformRequest(const char* url, bool killAfterRequest, void* uiApp);

  // Makes a request text a URL: characters that may not appear in a URL are percent-escaped
  // (ASCII text); text with other characters first has its escapes decoded and is then escaped
  // as UTF-8. False, with out cleared, when the text is not UTF-8 or holds an escape that
  // cannot be decoded.
  static bool EscapeUrl(const char* text, std::string& out);
};

}  // namespace VUZ::Platform
