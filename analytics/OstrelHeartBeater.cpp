// OstrelHeartBeater: one repeating timer on the main run loop.
#include "analytics/OstrelHeartBeater.h"

#include <mutex>

#include "host/core/NotificationCenter.h"

namespace {
std::mutex gMu;
// The holder is never freed, so static teardown at exit does not run the destructor below, which
// calls into the run loop.
std::unique_ptr<OstrelHeartBeater>& Slot() {
  static auto* slot = new std::unique_ptr<OstrelHeartBeater>();
  return *slot;
}
}  // namespace

OstrelHeartBeater* OstrelHeartBeater::createAndStartInstance(double periodSeconds) {
  std::lock_guard<std::mutex> lock(gMu);
  // Creation and start share one lock hold, so two callers cannot each start a timer.
  if (!Slot()) {
    Slot() = std::make_unique<OstrelHeartBeater>();
    Slot()->start(periodSeconds);
  }
  return Slot().get();
}

OstrelHeartBeater* OstrelHeartBeater::instance() {
  std::lock_guard<std::mutex> lock(gMu);
  return Slot().get();
}

OstrelHeartBeater::~OstrelHeartBeater() {
  // The timer's callback holds a bare this, so it must be cancelled before the object goes.
  if (loop_ != nullptr && timer_ != 0) loop_->CancelTimer(timer_);
}

void OstrelHeartBeater::start(double periodSeconds) {
  loop_ = &host::RunLoop::Main();
  period_ = periodSeconds;
  // The loop takes milliseconds: a period of 1 becomes 1000.0.
  timer_ = loop_->AddRepeatingTimer(periodSeconds * 1000.0, [this] { heartBeat(); });
}

void OstrelHeartBeater::heartBeat() {
  host::NotificationCenter::Default().Post(kNotification, nullptr);
}

void OstrelHeartBeater::ResetForTesting() {
  std::lock_guard<std::mutex> lock(gMu);
  Slot().reset();
}
