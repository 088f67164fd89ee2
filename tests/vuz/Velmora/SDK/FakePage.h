// FakePage: the script of every content page in the ad client's tests. It answers the
// client's VelmoraAPICallback calls (recording callback id, response and error, decoded with
// the JSON reader), the protocol-version assignment and the page reset, and it issues "vl://"
// commands the way a template page does, by navigating its web view.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/ui/UiDriver.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/VLStringUtil.h"

namespace velmoratest {

struct PageCallback {
  host::Value callback, response, error;
};

class FakePage {
 public:
  // Gives every page loaded from now on this script (after the sandbox has reset the driver).
  void Install() {
    host::ui::UiDriver::SetPageScript(
        [this](host::ui::WebView& view, const std::string& script) { return Answer(view, script); });
  }
  ~FakePage() { host::ui::UiDriver::SetPageScript(nullptr); }

  // What the page answers to callbacks ("OK" unless a test breaks the page).
  std::string answer = "OK";
  std::vector<PageCallback> callbacks;
  std::vector<std::string> scripts;

  // The callbacks whose id was `id`.
  std::vector<PageCallback> For(const std::string& id) const {
    std::vector<PageCallback> out;
    for (const auto& c : callbacks) {
      if (c.callback == host::Value(id)) out.push_back(c);
    }
    return out;
  }

  static std::string Command(const std::string& command, const std::string& callback,
                             const std::string& contextJson) {
    return command + "?callback=" + StringByEncodingURLFormat(callback) +
           "&context=" + StringByEncodingURLFormat(contextJson);
  }
  static void Send(host::ui::WebView& view, const std::string& command, const std::string& callback,
                   const std::string& contextJson = "{}") {
    host::ui::UiDriver::Navigate(view, Command(command, callback, contextJson));
  }

 private:
  std::string Answer(host::ui::WebView&, const std::string& script) {
    scripts.push_back(script);
    const std::string call = "VelmoraAPICallback(";
    const size_t at = script.rfind(call);
    if (at != std::string::npos && script.back() == ')') {
      const std::string args = script.substr(at + call.size(), script.size() - at - call.size() - 1);
      TKJsonParser parser;
      auto parsed = parser.objectWithString("[" + args + "]");
      if (!parsed || parsed->size() != 3) return "{\"name\":\"SyntaxError\"}";
      callbacks.push_back({parsed->at(0), parsed->at(1), parsed->at(2)});
      return answer;
    }
    if (script.rfind("window.VelmoraDispatchProtocolVersion = ", 0) == 0) return script.substr(40);
    return "";
  }
};

}  // namespace velmoratest
