// The overlay's web pages. See WebPages.h.
#include "overlay/pages/WebPages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/services/UrlOpener.h"
#include "host/ui/Alert.h"
#include "host/ui/ScrollView.h"
#include "host/ui/TextMetrics.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Rect;

WebViewController* gameWebView = nullptr;

namespace {
constexpr double kMargin = 8, kGap = 8, kTextSize = 14, kHeadingSize = 18;

std::vector<std::string> ParagraphLines(const host::ui::HtmlParagraph& p, double width) {
  OverlayLabel label(Rect(0, 0, width, 100000));
  label.setText(p.text);
  label.setFontSize(p.heading ? kHeadingSize : kTextSize);
  label.setBold(p.heading);
  label.setNumberOfLines(0);
  return label.Lines();
}

double LineHeight(double size, bool bold) {
  auto m = host::ui::TextMetrics::Measure("Ag", host::ui::Font{size, bold});
  return m ? m->height : size * 1.2;
}

// The bundle's version ("CFBundleVersion" of Info.plist), "" when unknown.
std::string BundleVersion() {
  host::Value info;
  if (host::PropertyList::ReadFromFile(host::Paths::Current().bundleFile("Info.plist"), info)) return "";
  return info["CFBundleVersion"].stringValue();
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Scheme and host of an absolute URL (lower case); false when it has none.
bool SchemeAndHost(const std::string& url, std::string* scheme, std::string* host) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  *scheme = Lower(url.substr(0, colon));
  if (scheme->find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos) return false;
  std::string authority = url.substr(colon + 3, url.find_first_of("/?#", colon + 3) - (colon + 3));
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') {
    *host = Lower(authority.substr(0, authority.find(']') + 1));
  } else {
    *host = Lower(authority.substr(0, authority.find(':')));
  }
  return !host->empty();
}
}  // namespace

// ---- help web view ----

void helpUIWebView::LoadHtml(const std::string& html, const std::string& baseUrl) {
  document_ = host::ui::ReadHtmlText(html);
  baseUrl_ = baseUrl;
  ++loads_;
  webViewDidFinishLoad();
}

std::string helpUIWebView::text() const {
  std::string out = document_.title;
  for (const auto& p : document_.paragraphs) out += (out.empty() ? "" : "\n") + p.text;
  return out;
}

double helpUIWebView::BodyHeight(double width) const {
  double h = 2 * kMargin;
  for (const auto& p : document_.paragraphs) {
    h += LineHeight(p.heading ? kHeadingSize : kTextSize, p.heading) *
             static_cast<double>(ParagraphLines(p, width - 2 * kMargin).size()) +
         kGap;
  }
  return h;
}

std::string helpUIWebView::EvaluateScript(const std::string& script) const {
  if (script != kHeightScript) return "";
  char number[32];
  std::snprintf(number, sizeof number, "%g", BodyHeight(bounds().width()));
  return number;
}

void helpUIWebView::webViewDidFinishLoad() {
  const double h = std::strtod(EvaluateScript(kHeightScript).c_str(), nullptr);
  const double width = bounds().width();
  setFrame(Rect(0, 0, width, h + 50));
  if (auto* scroll = dynamic_cast<host::ui::ScrollView*>(superview()))
    scroll->setContentSize({width, h + 50});
  // A view inside a scroll view's content: the content grows with it.
  if (superview() && superview()->superview())
    if (auto* scroll = dynamic_cast<host::ui::ScrollView*>(superview()->superview()))
      scroll->setContentSize({width, h + 50});
}

void helpUIWebView::drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                                double alpha) const {
  double y = kMargin;
  for (const auto& p : document_.paragraphs) {
    const double lh = LineHeight(p.heading ? kHeadingSize : kTextSize, p.heading);
    for (const std::string& line : ParagraphLines(p, bounds().width() - 2 * kMargin)) {
      canvas.drawText(line, {kMargin, y},
                                  host::ui::Font{p.heading ? kHeadingSize : kTextSize, p.heading},
                                  host::ui::Color::White(), toCanvas, alpha);
      y += lh;
    }
    y += kGap;
  }
}

// ---- WebUtil ----

std::string WebUtil::Escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string WebUtil::PagePath(const std::string& name) {
  return host::Paths::Current().bundleFile(name + ".html");
}

bool WebUtil::LoadPageToWebView(helpUIWebView& view, const std::string& name) {
  host::Bytes bytes;
  const std::string path = PagePath(name);
  if (host::ReadFile(path, bytes)) return false;
  view.LoadHtml(std::string(bytes.begin(), bytes.end()), "file://" + path);
  return true;
}

bool WebUtil::LoadPageToWebViewWithVersion(helpUIWebView& view, const std::string& name,
                                           const std::string& version, const std::string& device,
                                           const std::string& lite) {
  host::Bytes bytes;
  const std::string path = PagePath(name);
  if (host::ReadFile(path, bytes)) return false;
  view.LoadHtml(std::string(bytes.begin(), bytes.end()), "file://" + path + "/?version=" + Escape(version) +
                                                             "?device=" + Escape(device) +
                                                             "?lite=" + Escape(lite));
  return true;
}

// ---- help page ----

bool helpMenu::initMenu() {
  slot = GetNextActiveMenuView();
  extraView.reset();
  freeNibViewController();
  mNibView = std::make_shared<host::ui::ScrollView>(Rect(0, 0, 320, 300));
  webtest1 = std::make_shared<helpUIWebView>(Rect(0, 0, 300, 250));
  webtest1->setCenter({160, 150});
  mNibView->content()->addSubview(webtest1);
  ViewPtr window = allocScrollWindow(slot, Rect(0, 0, 320, 300));
  window->setCenter({160, 150});
  window->addSubview(mNibView);
  mNibView->setCenter({160, 150});
  if (displayMenuView[slot]) displayMenuView[slot]->addSubview(window);
  scrollimage[slot].reset();
  mHelpWebView = webtest1;
  mHelpWebView->setBackgroundColor(host::ui::Color::Clear());
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool helpMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  return false;
}

void helpMenu::scrollFinish() {
  loadHelpWebpage();
}

void helpMenu::loadHelpWebpage() {
  if (!mHelpWebView) return;
  WebUtil::LoadPageToWebViewWithVersion(*mHelpWebView, GetLocalizedHtmlName("help_"), BundleVersion(),
                                        "iphone", "NO");
  mHelpWebView.reset();
}

void helpMenu::freeNibViewController() {
  if (mNibView) mNibView->removeFromSuperview();
  mNibView.reset();
  webtest1.reset();
  mHelpWebView.reset();
}

void helpMenu::cleanupMenu() {
  CleanupScrollWindow();
  zuz_ui.SetHeaderHidden(slot, true);
  if (extraView) extraView->removeFromSuperview(), extraView.reset();
  freeNibViewController();
}

void helpMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}

// ---- more-games page ----

bool gameMenu::initMenu() {
  host::Log::Debugf("overlay", "init game menu");
  BuildFrame("IDS_GAME");
  ViewPtr window = scrollWindow[slot];
  ZUZViewController* c = parent;
  MakeRow(
      window, 266, "ZUZ_GAMES_button.png", "IDS_MORE_KORVANE_GAMES",
      [c] {
        if (c) c->pressGAME();
      },
      &gameButton, &gameIcon, &gameLabel);
  gameIcon->setFrame(Rect(0, 0, 32, 32));
  gameIcon->setCenter({60, 266});
  gameLogo = MakeImageView("korvaneSmall.png");
  gameLogo->setCenter({160, 135});
  window->addSubview(gameLogo);
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool gameMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  return false;
}

void gameMenu::cleanupMenu() {
  TearDownFrame();
  gameButton.reset();
  gameIcon.reset();
  gameLabel.reset();
  gameLogo.reset();
}

void gameMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}

// ---- catalogue web view ----

WebViewController::WebViewController()
    : view_(std::make_shared<host::ui::View>(Rect(0, 0, 320, 480))),
      web_(std::make_shared<host::ui::WebView>(Rect(0, 0, 320, 480))),
      loadingSpinner_(
          std::make_shared<host::ui::ActivityIndicator>(host::ui::ActivityIndicator::Style::WhiteLarge)) {
  view_->setBackgroundColor(host::ui::Color::Black());
  view_->addSubview(web_);
  loadingSpinner_->setCenter({160, 240});
  view_->addSubview(loadingSpinner_);
  web_->setDelegate(this);
}

WebViewController::~WebViewController() {
  *alive_ = false;
  web_->setDelegate(nullptr);
  web_->StopLoading();
  view_->removeFromSuperview();
}

bool WebViewController::IsStoreLink(const std::string& url) {
  std::string scheme, host, storeScheme, storeHost;
  const std::string prefix = host::Settings::Current().Get(kStorePrefixSetting, kStorePrefixDefault);
  if (!SchemeAndHost(prefix, &storeScheme, &storeHost) || !SchemeAndHost(url, &scheme, &host)) return false;
  return scheme == storeScheme && host == storeHost;
}

void WebViewController::viewDidLoad() {
  const bool japanese = ZUZMenu::GetLanguage() == "ja";
  sureAlert_ = host::ui::Alert();
  sureAlert_.title = Localized(japanese ? "IDS_ALERT_EXIT_GAME" : "IDS_EXIT_GAME");
  sureAlert_.cancelButton = Localized(japanese ? "IDS_ALERT_NO" : "IDS_NO");
  sureAlert_.otherButtons = {Localized(japanese ? "IDS_ALERT_YES" : "IDS_YES")};
  host::NotificationCenter::Default().Post(kOpenedNotice);
}

void WebViewController::loadURL(const std::string& address) {
  host::net::HttpRequest request(address);
  web_->LoadRequest(request);
}

void WebViewController::back() {
  view_->removeFromSuperview();
}

bool WebViewController::shouldStartLoad(host::ui::WebView&, const host::net::HttpRequest& request,
                                        host::ui::NavigationType) {
  if (!IsStoreLink(request.url)) return true;
  // A store link leaves the game only when the player says so: the load itself is cancelled.
  theURLString_ = request.url;
  std::shared_ptr<bool> alive = alive_;
  host::ui::ShowAlert(sureAlert_, [this, alive](int index) {
    if (*alive) alertClicked(index);
  });
  return false;
}

void WebViewController::alertClicked(int index) {
  if (index == 1) {
    host::services::UrlOpener::Current()->Open(theURLString_);
    host::NotificationCenter::Default().Post(kOpenedNotice);
  } else {
    loadURL(Localized("MORE_KORVANE_GAMES_URL"));
  }
}

void WebViewController::didStartLoad(host::ui::WebView&) {
  loadingSpinner_->setHidden(false);
  loadingSpinner_->startAnimating();
}

void WebViewController::didFinishLoad(host::ui::WebView&) {
  loadingSpinner_->setHidden(true);
  loadingSpinner_->stopAnimating();
}

void WebViewController::didFailLoad(host::ui::WebView&, const host::ErrorPtr&) {
  host::Log::Infof("overlay", "didFailLoadWithError");
  view_->removeFromSuperview();
}
