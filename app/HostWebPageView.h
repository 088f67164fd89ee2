// HostWebPageView: the engine's in-game browser page, shown by the host's web view. Show puts the
// web view into the application's first window (made when there is none), turned by the angle;
// Remove takes it out. Part of the composition root: InstallApplication installs the factory.
// Stands on vuz/gui's WebPageView and host/ui's WebView and Window.
#pragma once

#include <memory>
#include <string>

#include "host/ui/WebView.h"
#include "vuz/gui/WebBrowser.h"

namespace app {

class HostWebPageView : public VUZ::GUI::WebPageView {
 public:
  HostWebPageView();
  ~HostWebPageView() override;
  void SetFrame(const VUZ::Types::DRect& frame) override;
  void SetScalesPageToFit(bool on) override { scalesPageToFit_ = on; }
  void SetAutoresizingMask(int mask) override { autoresizingMask_ = mask; }
  void LoadUrl(const std::string& url) override;
  void Show(float angle) override;
  void Remove() override;

  const std::shared_ptr<host::ui::WebView>& view() const { return view_; }
  bool scalesPageToFit() const { return scalesPageToFit_; }
  int autoresizingMask() const { return autoresizingMask_; }

 private:
  std::shared_ptr<host::ui::WebView> view_;
  bool scalesPageToFit_ = false;
  int autoresizingMask_ = 0;
};

}  // namespace app
