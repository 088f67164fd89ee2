// TWTLibrary: the short-message module. Start-up calls Init and Start; tweets go to the
// composer behind it, a replaceable Backend whose default is the TwitterWrapper over the
// system's compose sheets. The outcome of a tweet comes back through TweetSucceded and
// TweetFailed, which run the handlers the game installs. Stands on GenericLibrary,
// TwitterWrapper and host::Log.
#pragma once

#include <functional>
#include <memory>

#include "modules/GenericLibrary.h"

class TwitterWrapper;

namespace KorvaneWorks::Modules::ExternalLibraries {

class TWTLibrary : public GenericLibrary {
 public:
  class Backend {
   public:
    virtual ~Backend() = default;
    // Prepares the composer when the system has one.
    virtual void Prepare();
    // Fills and shows the composer; nothing without one.
    virtual void SendTweet(const char* text, const char* url, const char* image);

   private:
    std::shared_ptr<::TwitterWrapper> wrapper_;
  };

  static TWTLibrary* GetInstance();
  static void ResetInstanceForTesting();
  void SetBackend(std::shared_ptr<Backend> backend);

  bool Init() override;
  // Started: 0. Already started: logs it and returns 1 without preparing again.
  int Start() override;
  // Text, a link or null, a picture (address or bundle file name) or null. No state check.
  void SendTweet(char const* text, char const* url, char const* image);

  // The composer's outcome: "done" and "cancelled". They run the game's handlers.
  static void TweetSucceded();
  static void TweetFailed();
  static void SetTweetHandlers(std::function<void()> succeeded, std::function<void()> failed);

 private:
  TWTLibrary();
  std::shared_ptr<Backend> m_pBackend;
};

}  // namespace KorvaneWorks::Modules::ExternalLibraries
