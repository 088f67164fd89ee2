// Tests of the in-game browser's page over the host's web view: the composition root installs
// it, a page loads from the loopback server over HTTPS, shows in the application's window turned
// by the angle, and goes away again.
#include <gtest/gtest.h>

#include "app/Composition.h"
#include "app/HostWebPageView.h"
#include "host/core/RunLoop.h"
#include "host/net/HttpClient.h"
#include "host/ui/Screen.h"
#include "tests/peers/HttpPeer.h"
#include "vuz/common/PlatformIphone.h"
#include "vuz/gui/WebBrowser.h"

namespace {

// Follows one page through its whole life: made by the installed factory, loaded, attached to the
// window, detached, destroyed. The page is reached through the engine's interface for each action,
// and through the host view for what the action did.
TEST(HostWebPageViewTest, ThePageLoadsShowsInTheWindowAndGoesAway) {
  testpeers::HttpPeer::Options options;
  options.tls = true;
  testpeers::HttpPeer peer(options);
  peer.Route("GET", "/news", testpeers::PeerReply::Text(200, "<html><body>Flock news</body></html>"));
  // Set before the page loads: the peer serves TLS with a certificate of its own, which the client
  // has to accept for the load to succeed.
  host::net::HttpClient::SetExtraCAFile(peer.caFile());

  app::InstallApplication();
  std::unique_ptr<VUZ::GUI::WebPageView> page(VUZ::GUI::CreateWebPageView());
  auto* host = dynamic_cast<app::HostWebPageView*>(page.get());
  ASSERT_NE(host, nullptr) << "the program's factory makes host web views";
  page->SetFrame(VUZ::Types::DRect(0, 44, 320, 436));
  // The rectangle is x, y, width, height: 436 comes back as the height, not as a bottom edge,
  // which would give 392.
  EXPECT_EQ(host->view()->frame().size.height, 436);
  page->SetScalesPageToFit(true);
  page->SetAutoresizingMask(18);
  page->LoadUrl(peer.Url("/news"));
  // The load moves on while the main run loop turns, so the test turns it until the view stops
  // loading. A load that runs past the limit ends the test here, before the text is looked at.
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return !host->view()->isLoading(); }, 5000));
  EXPECT_EQ(host->view()->mainDocumentUrl(), peer.Url("/news"));
  EXPECT_NE(host->view()->pageText().find("Flock news"), std::string::npos);

  page->Show(0.0f);
  ASSERT_FALSE(host::ui::Window::Windows().empty());
  EXPECT_EQ(host->view()->superview(), host::ui::Window::Windows().front().get());
  page->Remove();
  EXPECT_EQ(host->view()->superview(), nullptr);

  // The page goes before the program is uninstalled, so that no view made by the factory outlives
  // it.
  page.reset();
  app::UninstallApplication();
  EXPECT_EQ(VUZ::GUI::CreateWebPageView(), nullptr) << "without the program's factory the browser cannot open";
  host::ui::Window::RemoveAllWindowsForTesting();
  host::net::HttpClient::SetExtraCAFile("");
}

// A global, because the end function is a plain function pointer taking no arguments and so has
// nowhere else to count.
int g_browserEnds = 0;
void BrowserClosed() {
  ++g_browserEnds;
}

// The engine's platform entry starts the in-game browser the program installs: the page shows
// in the window, "Back" takes it away and the end function runs once.
TEST(HostWebPageViewTest, ThePlatformEntryStartsTheInGameBrowser) {
  testpeers::HttpPeer::Options options;
  options.tls = true;
  testpeers::HttpPeer peer(options);
  peer.Route("GET", "/help", testpeers::PeerReply::Text(200, "<html><body>How to fly</body></html>"));
  host::net::HttpClient::SetExtraCAFile(peer.caFile());

  VUZ::Platform::PlatformIphone platform;
  EXPECT_EQ(platform.startUIWebViewBrowser(peer.Url("/help").c_str(), nullptr, &BrowserClosed), nullptr)
      << "nothing opens before the program installs the browser";
  app::InstallApplication();
  g_browserEnds = 0;
  // The static_cast checks nothing at run time; the dynamic_cast on the page below is what shows
  // that the browser holds the program's own view.
  auto* browser = static_cast<VUZ::GUI::UIWebController*>(
      platform.startUIWebViewBrowser(peer.Url("/help").c_str(), nullptr, &BrowserClosed));
  ASSERT_NE(browser, nullptr);
  auto* page = dynamic_cast<app::HostWebPageView*>(browser->GetWebView());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return !page->view()->isLoading(); }, 5000));
  EXPECT_NE(page->view()->pageText().find("How to fly"), std::string::npos);
  ASSERT_FALSE(host::ui::Window::Windows().empty());
  EXPECT_EQ(page->view()->superview(), host::ui::Window::Windows().front().get());

  ASSERT_NE(browser->GetNavBar(), nullptr);
  EXPECT_TRUE(browser->GetNavBar()->TapLeft());
  // Waits for the first call of the end function, which may come after the tap has returned; the
  // next line then tells one call from several.
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([] { return g_browserEnds > 0; }, 5000));
  EXPECT_EQ(g_browserEnds, 1);

  app::UninstallApplication();
  EXPECT_EQ(platform.startUIWebViewBrowser(peer.Url("/help").c_str(), nullptr, &BrowserClosed), nullptr);
  host::ui::Window::RemoveAllWindowsForTesting();
  host::net::HttpClient::SetExtraCAFile("");
}
}  // namespace
