// FBDelegate: the social-network module's shared delegate. The application delegate hands it
// every URL the application is asked to open and tells it of every activation. What it does
// with them is a replaceable Backend; the default one recognises no URL. When the system has no
// share sheet FBWrapper posts through it too: the story goes to the backend's feed dialog once
// the delegate has its application id. Stands on FBBridge and host::Log.
#pragma once

#include <memory>
#include <map>
#include <string>

#include "modules/FBBridge.h"

class FBDelegate : public FBBridge {
 public:
  class Backend {
   public:
    virtual ~Backend() = default;
    // True when the URL belongs to the social client (a login reply).
    virtual bool HandleOpenURL(const std::string& url);
    virtual void HandleDidBecomeActive();
    // The client's default application id.
    virtual void SetDefaultAppId(const std::string& appId);
    // Shows the feed dialog with the story ("name", "caption", "description", "link",
    // "picture") or logs in first; false when there is no client to post through.
    virtual bool PostFeed(const std::map<std::string, std::string>& params);
  };

  static FBDelegate* GetInstance();
  static void ResetInstanceForTesting();
  void SetBackend(std::shared_ptr<Backend> backend);

  // handleOpenURL: the answer the application gives for the URL (false for a null URL).
  bool handleOpenURL(char const* url);
  // handleDidBecomeActive.
  void handleDidBecomeActive();

  // Sets the client's default application id; the delegate is ready (state 1).
  void initWithAppId(const std::string& appId) override;
  // NO unless ready; otherwise the story goes to the backend, whose answer it returns.
  bool PostMessageWithName(char const* name, char const* link, char const* imageLink, char const* description,
                           const FBActionLinks& actionLinks) override;
  // 0 not initialised, 1 ready.
  int currentState() const { return m_nCurrentState; }
  bool canBeUsed() const { return m_nCurrentState == 1; }

  FBDelegate(const FBDelegate&) = delete;
  FBDelegate& operator=(const FBDelegate&) = delete;

 private:
  FBDelegate();
  std::shared_ptr<Backend> m_pBackend;
  int m_nCurrentState = 0;
};
