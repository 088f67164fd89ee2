// FBDelegate: the social-network module's shared delegate. The application delegate hands it
// every URL the application is asked to open and tells it of every activation. What it does
// with them is a replaceable Backend; the default one recognises no URL. Stands on the standard
// library only.
#pragma once

#include <memory>
#include <string>

class FBDelegate {
 public:
  class Backend {
   public:
    virtual ~Backend() = default;
    // True when the URL belongs to the social client (a login reply).
    virtual bool HandleOpenURL(const std::string& url);
    virtual void HandleDidBecomeActive();
  };

  static FBDelegate* GetInstance();
  static void ResetInstanceForTesting();
  void SetBackend(std::shared_ptr<Backend> backend);

  // handleOpenURL: the answer the application gives for the URL (false for a null URL).
  bool handleOpenURL(char const* url);
  // handleDidBecomeActive.
  void handleDidBecomeActive();

  FBDelegate(const FBDelegate&) = delete;
  FBDelegate& operator=(const FBDelegate&) = delete;

 private:
  FBDelegate();
  std::shared_ptr<Backend> m_pBackend;
};
