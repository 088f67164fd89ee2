// VLPublisherOpenRequest, VLPublisherMetadataRequest and VLTimeInGame. The open request tells
// the ad service that the game was opened or resumed: it sends the device identifiers and the
// number and total length of play sessions since the last successful report, stores the new
// session string and fetches the "precache" URLs into the process-wide URL cache, which the
// class installs on first use. The metadata request asks the content endpoint for a
// placement's metadata. VLTimeInGame counts sessions in user defaults ("VLSessionCount",
// "VLSessionDuration"). Stands on VLAPIRequest, SlotUDID and VLURLCache.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/NotificationCenter.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"

class VLPublisherOpenRequest : public VLAPIRequest {
 public:
  static std::shared_ptr<VLPublisherOpenRequest> requestForApp(const std::string& token,
                                                               const std::string& secret);

  const std::optional<std::string>& customUDID() const { return customUDID_; }
  void setCustomUDID(std::optional<std::string> udid) { customUDID_ = std::move(udid); }

  std::string urlPath() override;
  host::ValueDictionary additionalParameters() override;
  void send() override;

  // The precache loads started by this request's reply.
  size_t precacheCount() const { return precacheStarted_; }
  // Drops the precache loads still running; the next use installs the URL cache again (tests).
  static void ResetPrecacheForTesting();

 protected:
  using VLAPIRequest::VLAPIRequest;
  void didSucceedWithResponse(const host::Value& payload) override;
  std::string className() const override { return "VLPublisherOpenRequest"; }

 private:
  friend class VLAPIRequest;
  std::optional<std::string> customUDID_;
  size_t precacheStarted_ = 0;
};

class VLPublisherMetadataRequest : public VLAPIRequest {
 public:
  static std::shared_ptr<VLPublisherMetadataRequest> requestForApp(const std::string& token,
                                                                   const std::string& secret,
                                                                   const std::string& placement,
                                                                   VLAPIRequestDelegate* delegate);
  const std::string& placement() const { return placement_; }
  std::string urlPath() override;
  host::ValueDictionary additionalParameters() override;

 protected:
  using VLAPIRequest::VLAPIRequest;
  std::string className() const override { return "VLPublisherMetadataRequest"; }

 private:
  friend class VLAPIRequest;
  std::string placement_;
};

class VLTimeInGame {
 public:
  static VLTimeInGame& getInstance();
  // The clock sessions are measured on (the real one unless a test sets another).
  static void SetClockForTesting(std::shared_ptr<host::Clock> clock);

  void gameSessionStarted();
  void gameSessionStopped();
  double getCurrentSessionDuration() const;
  double getSumSessionDuration() const;
  int64_t getCountSessions() const;
  void resetCounters();
  void gameSessionRestart();
  double sessionStartTime() const { return sessionStartTime_; }
  // Stops observing and forgets the running session (tests).
  void ResetForTesting();

 private:
  VLTimeInGame() = default;
  double now() const;

  double sessionStartTime_ = 0;
  std::shared_ptr<host::Clock> clock_;
  host::NotificationCenter::ObserverToken backgroundToken_ = 0;
  host::NotificationCenter::ObserverToken terminateToken_ = 0;
};
