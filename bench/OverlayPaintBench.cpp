// Painting the social overlay through the engine's 2D context: the friends page with 100 friends
// in its list, over the GL recorder (the CPU side of a frame: the view tree walked, quads queued,
// transformed and flushed as recorded GL calls), against a reference frame that queues the same
// number of plain quads straight into the 2D context. The goal is at most 0.5 ms per frame; read
// `ms_per_frame` and the ratio to the reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "host/core/Clock.h"
#include "host/core/Device.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/gl/GlRecorder.h"
#include "host/ui/UiDriver.h"
#include "host/ui/View.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"
#include "overlay/VadivOVO.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/friendMenu.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/Encoded.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/OverlayArt.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/platform/ViewPainter.h"

namespace {

constexpr int kFriends = 100;

// The overlay open on its friends page, logged in, with kFriends friends listed; its own bundle
// and data folders under the temporary folder.
class FriendsPage {
 public:
  FriendsPage() {
    folder_ = std::filesystem::temp_directory_path() / ("overlay-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const std::string bundle = (folder_ / "bundle").string();
    ok_ = !mkbundle::WriteOverlayContent(bundle) &&
          !bundle::WriteBundleFile(bundle + "/fontdesc",
                                   bundle::EncodeCharacterList(mkbundle::CharacterListText()));
    clock_ = std::make_shared<host::ManualClock>();
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    host::Paths::SetCurrent(std::make_shared<host::Paths>((folder_ / "data").string(), bundle));
    host::UserDefaults::SetStandard(nullptr);
    host::Settings::SetCurrent(std::make_shared<host::Settings>());
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl,
                                  "https://127.0.0.1:1/web_http_app/server/findAvailableServer/");
    host::Settings::Current().Set(host::Device::kClassKey, "3");
    VUZ::Common::HardwareDevice::ResetForTesting();
    Praxa_SetPlayerProfile(&vadivOVO);
    m_Praxa_state = 2;
    window_ = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    controller_ = new ZUZViewController();
    controller_->startsTicker = false;
    zuzViewController = controller_;
    window_->addSubview(controller_->view());
    controller_->viewDidLoad();
    controller_->doZUZ();
    host::RunLoop::Main().Advance(400);
    for (int i = 0; i < 120 && !(controller_->getCurrent() == menuFriend && controller_->menuSubState == 3);
         ++i)
      Tick();
    auto& r = m_GetRelationsResponse;
    r.all.reserve(kFriends);
    for (int i = 0; i < kFriends; ++i) {
      TovanNet::Praxa::RelationEntry e;
      e.targetUserName = "pilot" + std::to_string(i);
      e.targetOnlineStatus = i % 3 == 0 ? 1 : 0;
      r.all.push_back(e);
      r.friends.push_back(&r.all.back());
    }
    for (int i = 0; i < 5; ++i) Tick();
    ok_ = ok_ && controller_->getCurrent() == menuFriend && friendWindow &&
          friendWindow->tableView()->cellForRow(0) != nullptr;
  }
  ~FriendsPage() {
    ReleaseZUZViewController(zuzViewController);
    window_.reset();
    host::ui::UiDriver::Reset();
    Praxa_SetPlayerProfile(nullptr);
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    host::RunLoop::SetMain(nullptr);
    VUZ::Legacy::Font::Release();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  bool ok() const { return ok_; }
  const host::ui::View& window() const { return *window_; }

 private:
  void Tick() {
    controller_->menuUpdater();
    host::RunLoop::Main().Advance(1000.0 / 30);
  }

  std::filesystem::path folder_;
  std::shared_ptr<host::ManualClock> clock_;
  std::shared_ptr<host::ui::Window> window_;
  ZUZViewController* controller_ = nullptr;
  bool ok_ = false;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Triangles one painted frame of the page gives, for the reference.
int g_pageTriangles = 0;

void BM_FriendsPageThroughRecorder(benchmark::State& state) {
  FriendsPage page;
  if (!page.ok()) {
    state.SkipWithError("the friends page did not come up");
    return;
  }
  host::gl::GlRecorder recorder;
  VUZ::Legacy::Graphics g(480, 320);
  ViewPainter painter(&g);
  const host::ui::Transform fit = painter.FitTransform(320, 480);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    g.BeginFrame();
    painter.Paint(page.window(), fit);
    g_pageTriangles = g.EndFrame();
    recorder.ClearCalls();
  }
  state.counters["ms_per_frame"] = MillisecondsSince(start) / static_cast<double>(state.iterations());
  state.counters["triangles"] = g_pageTriangles;
  state.counters["textures"] = painter.textureCount();
}
BENCHMARK(BM_FriendsPageThroughRecorder)->Unit(benchmark::kMicrosecond);

// The same number of quads, queued as plain fills with no view tree, text or images.
void BM_ReferencePlainQuads(benchmark::State& state) {
  host::gl::GlRecorder recorder;
  VUZ::Legacy::Graphics g(480, 320);
  const int quads = std::max(1, g_pageTriangles / 2);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    g.BeginFrame();
    for (int i = 0; i < quads; ++i) g.FillRect(i % 400, i % 300, 10, 10, static_cast<int>(0xFF336699u));
    benchmark::DoNotOptimize(g.EndFrame());
    recorder.ClearCalls();
  }
  state.counters["ms_per_frame"] = MillisecondsSince(start) / static_cast<double>(state.iterations());
  state.counters["quads"] = quads;
}
BENCHMARK(BM_ReferencePlainQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
