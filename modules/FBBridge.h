// FBBridge: what FBWrapper sends to whichever social-network bridge it chose: FBController (the
// system share sheet) or FBDelegate (the social client). Stands on the standard library only.
#pragma once

#include <map>
#include <string>
#include <vector>

// One action link of a post: "name" and "link".
using FBActionLinks = std::vector<std::map<std::string, std::string>>;

class FBBridge {
 public:
  virtual ~FBBridge() = default;
  virtual void initWithAppId(const std::string& appId) = 0;
  // Null texts count as absent. True when the sheet or dialog was shown or the post waits
  // behind a login.
  virtual bool PostMessageWithName(char const* name, char const* link, char const* imageLink,
                                   char const* description, const FBActionLinks& actionLinks) = 0;
};
