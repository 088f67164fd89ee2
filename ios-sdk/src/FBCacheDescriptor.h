// FBCacheDescriptor: the base of the pickers' cache descriptors, which fetch a picker's list
// ahead of time into the request cache so that the picker can show it at once later. A
// descriptor keeps itself alive from the start of its fetch until the fetch ends. Stands on
// FBSession.
#pragma once

#include <memory>

#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBSession.h"

namespace fbsdk {

class FBCacheDescriptor : public std::enable_shared_from_this<FBCacheDescriptor> {
 public:
  virtual ~FBCacheDescriptor() = default;
  // Every descriptor answers this; the base itself does not.
  virtual void prefetchAndCacheForSession(const FBSessionPtr& session) {
    (void)session;
    FBRaise(NSInvalidArgumentException, "FBCacheDescriptor: prefetchAndCacheForSession: is not implemented");
  }
  // Whether a fetch is running (the descriptor holds itself meanwhile).
  bool isFetching() const { return self_ != nullptr; }

 protected:
  void holdSelf() { self_ = shared_from_this(); }
  void releaseSelf() { self_.reset(); }

 private:
  std::shared_ptr<FBCacheDescriptor> self_;
};
using FBCacheDescriptorPtr = std::shared_ptr<FBCacheDescriptor>;

}  // namespace fbsdk
