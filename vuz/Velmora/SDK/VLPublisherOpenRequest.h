// VLPublisherOpenRequest, VLPublisherMetadataRequest and VLTimeInGame. The open request tells
// the ad service that the game was opened or resumed: it sends the device identifiers and the
// number and total length of play sessions since the last successful report, stores the new
// session string and fetches the "precache" URLs into the process-wide URL cache, which the
// class installs on first use, a few at a time from a bounded queue. The metadata request asks
// the content endpoint for a placement's metadata. VLTimeInGame counts sessions in user defaults
// ("VLSessionCount", "VLSessionDuration"). Stands on VLAPIRequest, SlotUDID and VLURLCache.
#pragma once

#include <cstdint>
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

  // What a reply's "precache" list may start. The entries that pass the content rule
  // (velmora::ContentUrlRule, at every redirect too) wait in one queue of at most
  // kMaxPrecacheEntries; what does not fit is dropped. At most kMaxPrecacheLoadsAtOnce load at a
  // time, and each takes no more body than the shared URL cache would keep, nor than
  // kMaxPrecacheBytes: an offer's page and its pictures.
  static constexpr size_t kMaxPrecacheEntries = 32;
  static constexpr size_t kMaxPrecacheLoadsAtOnce = 4;
  static constexpr uint64_t kMaxPrecacheBytes = 4 * 1024 * 1024;

  // The entries of this request's reply that were queued for precaching.
  size_t precacheCount() const { return precacheStarted_; }
  // Precache loads waiting or running, and the body bytes they have taken since the last reset.
  static size_t precachePending();
  static uint64_t precacheBytesReceived();
  // Drops the precache loads still waiting or running; the next use installs the URL cache
  // again (tests).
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
