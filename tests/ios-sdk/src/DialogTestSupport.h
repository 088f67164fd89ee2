// Shared set-up of the web-dialog suites: the client environment pointed at the loopback Graph
// peer (whose dialog site is the dialog host), a window for dialogs to appear in, a recording
// URL opener, and helpers that wait for a dialog's page and submit it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SocialTestSupport.h"
#include "host/services/UrlOpener.h"
#include "host/ui/Screen.h"
#include "host/ui/UiDriver.h"
#include "host/ui/WebView.h"
#include "ios-sdk/src/FBDialog.h"
#include "ios-sdk/src/FBSettings.h"
#include "tests/peers/SocialGraphPeer.h"

namespace socialtest {

class DialogTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ui::UiDriver::Reset();
    env.UsePeer(peer.baseUrl(), peer.caFile());
    host::Settings::Current().Set(fbsdk::kFBDialogBaseURLSetting, peer.baseUrl() + "/dialog/");
    fbsdk::FBSession::setDefaultAppID(peer.appID());
    opener = std::make_shared<host::services::RecordingUrlOpener>();
    previousOpener = host::services::UrlOpener::SetCurrent(opener);
    window = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // Dialogs still up end with the test.
    RunUntil([] { return fbsdk::FBDialog::liveDialogCount() == 0; }, 2000);
    host::services::UrlOpener::SetCurrent(previousOpener);
    host::ui::UiDriver::Reset();
  }

  // The web view of the one dialog on screen, once its page has loaded.
  host::ui::WebView* LoadedDialogPage() {
    host::ui::WebView* page = nullptr;
    RunUntil([&] {
      for (host::ui::WebView* w : host::ui::UiDriver::FindAllOfType<host::ui::WebView>())
        if (!w->isLoading() && !w->mainDocumentUrl().empty()) page = w;
      return page != nullptr;
    });
    return page;
  }
  // Submits the dialog's page with an outcome and waits for the dialog to go.
  void Submit(host::ui::WebView* page, const std::string& name, const std::string& outcome,
              const std::string& extra = {}) {
    ASSERT_NE(page, nullptr);
    page->SubmitFromPage(peer.DialogSubmitUrl(name, outcome, extra));
    EXPECT_TRUE(RunUntil([] { return fbsdk::FBDialog::liveDialogCount() == 0; }));
  }

  testpeers::SocialGraphPeer peer;
  ClientEnvironment env;
  std::shared_ptr<host::services::RecordingUrlOpener> opener;
  std::shared_ptr<host::services::UrlOpener> previousOpener;
  std::shared_ptr<host::ui::Window> window;
};

}  // namespace socialtest
