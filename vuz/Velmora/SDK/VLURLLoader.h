// VLURLLoader, VLPublisherSubContentRequest, VLPurchase and VLReward: the small helpers of the
// ad client's content side. A loader follows a link through its redirects (at most ten
// requests, stopping before any request to the store's web-link host) and then opens the final
// URL with the system URL opener; loaders live in a registry while they load. The sub-content
// request fetches a URL named by a content unit as it stands (no signed query). Purchases and
// rewards are what a page hands to the game; a purchase reports its outcome to the pages
// through the callback notice. Stands on VLAPIRequest, host::net and host::services.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/core/Value.h"
#include "host/net/HttpClient.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"

// The notice every shown content view relays to its page; userInfo holds "callback",
// "response" and "error".
inline constexpr const char* kVLContentViewVLCallbackNotification = "VLContentViewVLCallbackNotification";

class VLURLLoader;

class VLURLLoaderDelegate {
 public:
  virtual ~VLURLLoaderDelegate() = default;
  virtual void loaderFinished(VLURLLoader& loader) { (void)loader; }
  virtual void loaderFailed(VLURLLoader& loader) { (void)loader; }
};

class VLURLLoader : public std::enable_shared_from_this<VLURLLoader>, public host::net::HttpDelegate {
 public:
  static constexpr int kMaxRedirects = 10;
  // The most a page on the way to the store may hold (only its address matters).
  static constexpr uint64_t kMaxPageBytes = 1024 * 1024;

  static std::shared_ptr<VLURLLoader> Make();
  // A loader for url, already opened.
  static std::shared_ptr<VLURLLoader> openDeviceURL(const std::string& url);
  static const std::set<std::shared_ptr<VLURLLoader>>& allLoaders();
  static void invalidateAllLoadersWithDelegate(const VLURLLoaderDelegate* delegate);
  static void ResetForTesting();
  ~VLURLLoader() override;

  VLURLLoaderDelegate* delegate() const { return delegate_; }
  void setDelegate(VLURLLoaderDelegate* delegate) { delegate_ = delegate; }
  const std::string& targetURL() const { return targetURL_; }
  void setTargetURL(std::string url) { targetURL_ = std::move(url); }
  bool opensFinalURLOnDevice() const { return opensFinalURLOnDevice_; }
  void setOpensFinalURLOnDevice(bool opens) { opensFinalURLOnDevice_ = opens; }
  const host::Value& context() const { return context_; }
  void setContext(host::Value context) { context_ = std::move(context); }
  int totalRedirects() const { return totalRedirects_; }

  void open();
  void invalidate();
  void finish();
  void fail();

  // HttpDelegate.
  bool WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                    const host::net::HttpResponse& redirect) override;
  void DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) override;
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) override;

 private:
  VLURLLoader() = default;
  // The checks of a request about to be sent; false when it must not go.
  bool willSendRequest(const std::string& url);
  void stopConnection();

  VLURLLoaderDelegate* delegate_ = nullptr;
  std::string targetURL_;
  std::unique_ptr<host::net::HttpClient> client_;
  std::shared_ptr<host::net::HttpTask> connection_;
  int totalRedirects_ = 0;
  bool opensFinalURLOnDevice_ = true;
  host::Value context_;
};

class VLPublisherSubContentRequest : public VLAPIRequest {
 public:
  static std::shared_ptr<VLPublisherSubContentRequest> requestForApp(const std::string& token,
                                                                     const std::string& secret);
  // The URL is the path alone, without the signed query.
  std::string URL() override;
  std::string urlPath() override { return urlPath_; }
  void setUrlPath(std::string path) { urlPath_ = std::move(path); }
  const std::string& callback() const { return callback_; }
  void setCallback(std::string callback) { callback_ = std::move(callback); }
  void* source() const { return source_; }
  void setSource(void* source) { source_ = source; }

 protected:
  using VLAPIRequest::VLAPIRequest;
  std::string className() const override { return "VLPublisherSubContentRequest"; }

 private:
  friend class VLAPIRequest;
  std::string urlPath_;
  std::optional<std::string> url_;
  std::string callback_;
  void* source_ = nullptr;
};

class VLPurchase {
 public:
  static std::string stringForResolution(int resolution);
  // Posts the callback notice with {"resolution": text} for the purchase's callback.
  void reportResolution(int resolution) const;

  std::optional<std::string> productIdentifier;
  std::optional<std::string> name;
  int64_t quantity = 0;
  std::optional<std::string> receipt;
  std::string callback;
};

struct VLReward {
  std::string name;
  int64_t quantity = 0;
  std::string receipt;
};
