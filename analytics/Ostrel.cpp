// Ostrel: the facade's class methods, each handed to the installed agent.
#include "analytics/Ostrel.h"

#include "analytics/OstrelAgent.h"
#include "analytics/SessionRecorder.h"

namespace {

std::shared_ptr<OstrelAgent>& CurrentAgent() {
  static std::shared_ptr<OstrelAgent> agent = std::make_shared<SessionRecorder>();
  return agent;
}

}  // namespace

void Ostrel::startSession(const std::string& key) {
  CurrentAgent()->StartSession(key);
}

void Ostrel::logEvent(const std::string& name) {
  CurrentAgent()->LogEvent(name, {}, false);
}

void Ostrel::logEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) {
  CurrentAgent()->LogEvent(name, parameters, timed);
}

void Ostrel::logEvent(const std::string& name, bool timed) {
  CurrentAgent()->LogEvent(name, {}, timed);
}

void Ostrel::endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) {
  CurrentAgent()->EndTimedEvent(name, parameters);
}

void Ostrel::logError(const std::string& errorId, const std::string& message,
                      const OstrelException* exception) {
  CurrentAgent()->LogError(errorId, message, exception);
}

void Ostrel::SetAgent(std::shared_ptr<OstrelAgent> agent) {
  CurrentAgent() = agent ? std::move(agent) : std::make_shared<SessionRecorder>();
}

std::shared_ptr<OstrelAgent> Ostrel::Agent() {
  return CurrentAgent();
}
