// FBFrictionlessRequestSettings: the users to whom app requests may go without showing the
// request dialog. The legacy facade enables it and reloads the list from
// "me/apprequestformerrecipients"; FBDialog replaces it from a successful request dialog's
// "frictionless_recipients". Stands on FBRequest's legacy delegate and the facade (Facebook).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/Value.h"
#include "ios-sdk/src/FBRequest.h"

namespace fbsdk {

class Facebook;

// Raised for an id that is neither text nor a number ("NSInvalidArgumentException").
class FBInvalidArgumentException : public std::invalid_argument {
 public:
  FBInvalidArgumentException(const std::string& reason, host::ValueDictionary userInfo)
      : std::invalid_argument(reason), userInfo_(std::move(userInfo)) {}
  static constexpr const char* kName = "NSInvalidArgumentException";
  const host::ValueDictionary& userInfo() const { return userInfo_; }

 private:
  host::ValueDictionary userInfo_;
};

class FBFrictionlessRequestSettings : public FBRequestDelegate {
 public:
  // Once: enabled, and the list reloaded through the facade.
  void enableWithFacebook(Facebook& facebook);
  void reloadRecipientCacheWithFacebook(Facebook& facebook);
  // Drops the running reload and replaces the list (empty for nothing).
  void updateRecipientCacheWithRecipients(const std::optional<std::vector<std::string>>& ids);
  // The id with white space trimmed is in the list.
  bool isFrictionlessEnabledForRecipient(const std::string& fbid) const;
  // Every id (text, or a number's decimal text) is in the list; YES for none. Any other kind
  // of element raises FBInvalidArgumentException.
  bool isFrictionlessEnabledForRecipients(const host::ValueArray& fbids) const;

  bool enabled() const { return enabled_; }
  std::vector<std::string> allowedRecipients() const;
  const FBRequestPtr& activeRequest() const { return activeRequest_; }

  // The reload's answer.
  bool respondsToDidLoad() const override { return true; }
  void requestDidLoad(FBRequest& request, const FBGraphValue& result) override;
  bool respondsToDidFailWithError() const override { return true; }
  void requestDidFailWithError(FBRequest& request, const host::ErrorPtr& error) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> allowedRecipients_;
  FBRequestPtr activeRequest_;
  bool enabled_ = false;
};

}  // namespace fbsdk
