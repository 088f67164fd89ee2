// OstrelServiceAgent: the facade's agent over the queue, the session model and the sender.
#include "analytics/OstrelServiceAgent.h"

#include "analytics/OstrelAutoIncrement.h"
#include "analytics/OstrelDataSender.h"
#include "analytics/OstrelFileCache.h"
#include "analytics/OstrelHeartBeater.h"
#include "analytics/OstrelImpl.h"
#include "analytics/OstrelNetworkUtil.h"
#include "analytics/OstrelPageViewDelegate.h"
#include "analytics/OstrelSession.h"

// Joins the facade's agent interface to the process-wide services, the session class and the agent
// core. Starting brings up network status, the heartbeat and then the file cache for the key;
// session setup is a separate call. Numbering, waiting and queued work go to the core, whose
// serial queue gives them their order.
void OstrelServiceAgent::StartServices(const std::string& key) {
  OstrelNetworkUtil::initNetworkReachability();
  OstrelHeartBeater::createAndStartInstance(1.0);
  OstrelFileCache::createInstanceWithApiKey(key, OstrelSession::getAgentVersion());
}

void OstrelServiceAgent::SetupCurrentSession(const std::string& key) {
  OstrelSession::setupCurrentSessionWithKey(key);
}

IOstrelSession* OstrelServiceAgent::CurrentSession() {
  return OstrelSession::currentSession();
}

void OstrelServiceAgent::RestartNumbering() {
  OstrelImpl::instance().QueueCounterReset();
}

bool OstrelServiceAgent::WaitUntilIdle(double seconds) {
  // With no session set up there is nothing to wait for, and the answer comes before the core is
  // asked for.
  if (OstrelSession::currentSession() == nullptr) return true;
  return OstrelImpl::instance().WaitUntilIdle(seconds);
}

bool OstrelServiceAgent::Stop(double deadlineMs) {
  // Nothing was started when there is no core: none is made now.
  OstrelImpl* core = OstrelImpl::existing();
  return core == nullptr || core->Stop(deadlineMs);
}

void OstrelServiceAgent::RunAfterQueued(std::function<void()> fn) {
  OstrelImpl::instance().queue().Async(std::move(fn));
}

void OstrelServiceAgent::ResetForTesting() {
  // Sync returns once the blocks queued earlier have run, so none of them is still using the
  // pieces dropped below.
  OstrelImpl::instance().queue().Sync([] {});
  OstrelDataSender::ResetForTesting();
  OstrelImpl::ResetForTesting();
  OstrelSession::ResetForTesting();
  OstrelHeartBeater::ResetForTesting();
  OstrelNetworkUtil::ResetForTesting();
  OstrelFileCache::ResetForTesting();
  OstrelImageCache::ResetForTesting();
  OstrelPageViewDelegate::ResetForTesting();
  OstrelAutoIncrement::instance().resetAll();
}
