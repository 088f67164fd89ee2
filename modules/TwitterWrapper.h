// TwitterWrapper: the short-message module's composer. At start it takes the newest sheet the
// system has (level 2: the share sheet, TweetingViewController_6_0; level 1: the older tweet
// sheet, TweetingViewController; level 0: none), and each tweet fills and presents that sheet;
// the user's "done" or "cancel" reaches TWTLibrary's callbacks. Stands on
// host::services::ShareSheets and SheetImage.
#pragma once

#include <memory>

#include "host/services/ShareSheet.h"

// The composer controllers: both fill a sheet with the text, an optional link and an optional
// picture, present it and report the outcome, then dismiss it.
class TweetingViewControllerBase {
 public:
  virtual ~TweetingViewControllerBase() = default;
  void sendEasyTweet(const char* text, const char* url, const char* image);
  virtual bool canTweetStatus() const = 0;

 protected:
  // The sheet for the next tweet; null when there is none.
  virtual std::shared_ptr<host::services::ComposeSheet> SheetForTweet() = 0;
};

// Level 1: one older tweet sheet, made at creation when the system has it, reused for every tweet.
class TweetingViewController : public TweetingViewControllerBase {
 public:
  TweetingViewController();
  bool canTweetStatus() const override;

 protected:
  std::shared_ptr<host::services::ComposeSheet> SheetForTweet() override { return m_ptweetViewController; }

 private:
  std::shared_ptr<host::services::ComposeSheet> m_ptweetViewController;
};

// Level 2: a new share sheet for the short-message service every tweet.
class TweetingViewController_6_0 : public TweetingViewControllerBase {
 public:
  bool canTweetStatus() const override;

 protected:
  std::shared_ptr<host::services::ComposeSheet> SheetForTweet() override;
};

class TwitterWrapper {
 public:
  TwitterWrapper();
  // Makes the composer of the support level.
  void Init();
  // 2 share sheet, 1 tweet sheet, 0 none.
  static int OSSuported();
  // Nothing without a composer.
  void SendTweet(const char* text, const char* url, const char* image);
  TweetingViewControllerBase* composer() const { return composer_.get(); }

 private:
  std::unique_ptr<TweetingViewControllerBase> composer_;
};
