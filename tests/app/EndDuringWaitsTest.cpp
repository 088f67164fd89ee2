// The window's close seen while the main thread waits on a name that does not come: a check of
// reachability or a TCP stream's connection, asked on the thread that installed the program's
// look (the main thread), gives the name up once the window system's close request reaches the
// window's queue, though no frame pumps it; the request stays in the queue for the window's pump.
// The name servers are the HangingNames stand-in; the window system is SDL's off-screen driver,
// whose queue the close is put in as the window system puts it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/EndDuringWaits.h"
#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/RunLoop.h"
#include "host/gl/SdlApi.h"
#include "host/net/Reachability.h"
#include "host/net/TcpStream.h"
#include "tests/support/HangingNames.h"

namespace {

using testsupport::HangingNames;

// A close request as the window system delivers it: the window's close button, or its quit.
SDL_Event WindowClose() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  return event;
}
SDL_Event Quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  return event;
}

struct Row {
  const char* name;
  SDL_Event (*close)();
  std::function<bool()> call;  // true when it found the host
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

bool Reachable() {
  host::net::SystemReachability reachability(3600.0);
  return reachability.StatusForHost("web.hangs.test") != host::net::ReachabilityStatus::kNotReachable;
}
bool Connects() {
  host::RunLoop loop;
  host::net::TcpStream stream(loop);
  return stream.Open(
      "chat.hangs.test", 9999, [](host::net::TcpStream::Event) {}, 3.6e6);
}

class EndDuringWaits : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const host::gl::SdlApi& sdl = host::gl::Sdl();
    if (!sdl.ok()) GTEST_SKIP() << "no SDL: " << sdl.error;
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no off-screen video: " << sdl.GetError();
    video_ = true;
  }
  void TearDown() override {
    host::SetEndingLook(nullptr);
    host::ResumeAfterEndingForTesting();
    if (video_) {
      host::gl::Sdl().PumpEvents();
      SDL_Event events[64];
      while (host::gl::Sdl().PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      }
      host::gl::Sdl().QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  bool video_ = false;
};

TEST_P(EndDuringWaits, AWindowCloseWhileTheMainThreadWaitsOnANameEndsTheWait) {
  const Row& row = GetParam();
  HangingNames names;
  app::InstallEndDuringWaits();
  std::atomic<bool> returned{false};
  bool closedInTime = false;
  bool hanging = false;
  // The window system, on a thread of its own: once the name hangs, the close request arrives.
  // Should the wait not see it, the end mark frees the waiting thread after HangingNames::kArrives,
  // so that the test fails instead of hanging.
  std::thread windowSystem([&] {
    hanging = names.WaitForHanging(1);
    SDL_Event close = row.close();
    host::gl::Sdl().PeepEvents(&close, 1, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    const auto limit = std::chrono::steady_clock::now() + HangingNames::kArrives;
    while (!returned && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    closedInTime = returned;
    host::BeginEnding();
  });
  const bool found = row.call();
  returned = true;
  windowSystem.join();
  ASSERT_TRUE(hanging) << row.name << " never looked the name up";
  EXPECT_TRUE(closedInTime) << row.name << " went on waiting for the name after the window's close (for "
                            << HangingNames::kArrives.count() << " s, until the test marked the end)";
  EXPECT_FALSE(found);
  // The close request is left for the window's pump.
  SDL_Event waiting[4];
  EXPECT_EQ(host::gl::Sdl().PeepEvents(waiting, 4, SDL_PEEKEVENT, row.close().type, row.close().type), 1)
      << "the close request was taken from the window's queue";
}

INSTANTIATE_TEST_SUITE_P(Waits, EndDuringWaits,
                         ::testing::Values(Row{"ReachabilityWindowClose", &WindowClose, &Reachable},
                                           Row{"TcpStreamWindowClose", &WindowClose, &Connects},
                                           Row{"TcpStreamQuit", &Quit, &Connects}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
