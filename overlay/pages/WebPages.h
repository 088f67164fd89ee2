// The overlay's web pages: WebUtil (loads bundle HTML pages into a web view, passing values in
// the base URL's query), helpUIWebView (the help page's view: the page's text painted in
// paragraphs, answering the page-height script from that layout), helpMenu (the help tab,
// loaded once per visit when its slide ends), gameMenu (the more-games tab) and
// WebViewController (the full-screen catalogue view that asks before leaving for the store).
// Stands on the page base, host/ui's web view and HTML text reading, alerts and the URL opener.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ui/Alert.h"
#include "host/ui/Button.h"
#include "host/ui/HtmlText.h"
#include "host/ui/ScrollView.h"
#include "host/ui/WebView.h"
#include "overlay/ZUZMenu.h"

// A web view stand-in for bundle pages: shows the page's text and answers the height script.
class helpUIWebView : public host::ui::View {
 public:
  static constexpr const char* kHeightScript = "document.body.offsetHeight + document.body.offsetTop;";
  using View::View;
  // Loads HTML text with a base URL; the view then lays the text out for its width.
  void LoadHtml(const std::string& html, const std::string& baseUrl);
  const std::string& baseUrl() const { return baseUrl_; }
  const host::ui::HtmlDocument& document() const { return document_; }
  std::string text() const override;
  // The page script: the height script gives the laid-out body height (points); others "".
  std::string EvaluateScript(const std::string& script) const;
  // The body height for a width: paragraphs of 14-point text (headings 18-point bold) with an
  // 8-point gap after each, plus 8 points of margin above and below.
  double BodyHeight(double width) const;
  // After a load: the frame becomes (0, 0, width, h + 50) and the superview's content fits it.
  void webViewDidFinishLoad();
  int loads() const { return loads_; }

 protected:
  void drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                   double alpha) const override;

 private:
  host::ui::HtmlDocument document_;
  std::string baseUrl_;
  int loads_ = 0;
};

class WebUtil {
 public:
  // Percent-escapes text as UTF-8 for a URL query value.
  static std::string Escape(const std::string& text);
  // The page's bundle path ("<bundle>/<name>.html").
  static std::string PagePath(const std::string& name);
  // "file://<path>/?version=<v>?device=<d>?lite=<l>", each value escaped; false (nothing
  // loaded) when the page cannot be read.
  static bool LoadPageToWebViewWithVersion(helpUIWebView& view, const std::string& name,
                                           const std::string& version, const std::string& device,
                                           const std::string& lite);
  static bool LoadPageToWebView(helpUIWebView& view, const std::string& name);
};

class helpMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void scrollFinish() override;
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void loadHelpWebpage();
  void freeNibViewController();

  std::shared_ptr<host::ui::ScrollView> mNibView;  // the help nib's root scroll view
  std::shared_ptr<helpUIWebView> mHelpWebView;     // null once the page has been loaded
  std::shared_ptr<helpUIWebView> webtest1;         // the nib's web view outlet
};

class gameMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;

  ButtonPtr gameButton;
  ImagePtr gameIcon;
  LabelPtr gameLabel;
  ImagePtr gameLogo;
};

// The full-screen catalogue: a web view with a spinner; store links ask before leaving.
class WebViewController : public host::ui::WebViewDelegate {
 public:
  // The store link host (scheme and host are compared exactly); a setting.
  static constexpr const char* kStorePrefixSetting = "overlay.store_link";
  static constexpr const char* kStorePrefixDefault = "http://store.korvane.invalid/";
  static constexpr const char* kOpenedNotice = "Web View has opened";

  WebViewController();
  ~WebViewController() override;
  const ViewPtr& view() const { return view_; }
  void viewDidLoad();
  void loadURL(const std::string& address);
  void back();
  // True when url has the store link's scheme and host.
  static bool IsStoreLink(const std::string& url);
  const std::shared_ptr<host::ui::WebView>& webView() const { return web_; }
  const host::ui::Alert& sureAlert() const { return sureAlert_; }
  const std::string& theURLString() const { return theURLString_; }
  void alertClicked(int index);

  bool shouldStartLoad(host::ui::WebView& view, const host::net::HttpRequest& request,
                       host::ui::NavigationType type) override;
  void didStartLoad(host::ui::WebView& view) override;
  void didFinishLoad(host::ui::WebView& view) override;
  void didFailLoad(host::ui::WebView& view, const host::ErrorPtr& error) override;

 private:
  ViewPtr view_;
  std::shared_ptr<host::ui::WebView> web_;
  std::shared_ptr<host::ui::ActivityIndicator> loadingSpinner_;
  host::ui::Alert sureAlert_;
  std::string theURLString_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern WebViewController* gameWebView;
