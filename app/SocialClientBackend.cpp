// SocialClientBackend: FBDelegate's calls made with the social client.
#include "app/SocialClientBackend.h"

#include <cstdlib>

#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBWebDialogs.h"

namespace {

// Both dialogs take their parameters through here; an empty set gives an empty FBParameters, not a
// null one.
fbsdk::FBParameters ToParameters(const FBDelegate::Params& params) {
  fbsdk::FBParameters out;
  for (const auto& [key, value] : params) out.set(key, value);
  return out;
}

// A dialog's end as the delegate hears it: the outcome, or the error's description.
fbsdk::FBWebDialogHandler DialogEnd(FBDelegate::DialogHandler handler) {
  // The handler is moved into the returned function because a dialog can end after the call that
  // presented it has returned. The second argument is left unnamed and dropped, as the delegate's
  // handler has no place for it.
  return [handler = std::move(handler)](fbsdk::FBWebDialogResult result, const std::optional<std::string>&,
                                        const host::ErrorPtr& error) {
    if (error) {
      // The text lives in this block, so the pointer is good only during the call; a handler that
      // wants the description later must copy it.
      const std::string text = error->localizedDescription();
      handler(static_cast<int>(result), &text);
    } else {
      // A null text means only that there was no error. How the dialog ended is in the number,
      // which is the client's own enum value, so the receiver depends on that enum's order.
      handler(static_cast<int>(result), nullptr);
    }
  };
}

}  // namespace

bool SocialClientBackend::HandleOpenURL(const std::string& url) {
  return fbsdk::FBSession::activeSession()->handleOpenURL(url);
}

void SocialClientBackend::HandleDidBecomeActive() {
  fbsdk::FBSession::activeSession()->handleDidBecomeActive();
}

void SocialClientBackend::SetDefaultAppId(const std::string& appId) {
  fbsdk::FBSession::setDefaultAppID(appId);
}

// The result is never empty here, although the interface allows it: the active session is always
// asked. The number is the FBSessionState value unchanged.
std::optional<int> SocialClientBackend::ActiveSessionState() {
  return static_cast<int>(fbsdk::FBSession::activeSession()->state());
}

// The other methods fetch activeSession() anew on each call and keep no copy, so they use the new
// session from the next call on.
void SocialClientBackend::NewActiveSession() {
  fbsdk::FBSession::setActiveSession(fbsdk::FBSession::init());
}

// Only the state is passed on. The error is dropped, so the caller has to recognise a failed
// opening by the state number.
void SocialClientBackend::OpenActiveSession(std::function<void(int state)> handler) {
  fbsdk::FBSession::activeSession()->openWithCompletionHandler(
      [handler = std::move(handler)](const fbsdk::FBSessionPtr&, fbsdk::FBSessionState state,
                                     const host::ErrorPtr&) { handler(static_cast<int>(state)); });
}

void SocialClientBackend::CloseActiveSessionAndClearToken() {
  fbsdk::FBSession::activeSession()->closeAndClearTokenInformation();
}

// The handler gets exactly one non-null pointer: the error's text, or the user. Both point to
// locals of the callback, so it must copy what it keeps.
void SocialClientBackend::StartForMe(
    std::function<void(const std::string* error, const User* user)> handler) {
  fbsdk::FBRequestConnection::startForMe([handler = std::move(handler)](const fbsdk::FBRequestConnectionPtr&,
                                                                        const fbsdk::FBGraphValue& result,
                                                                        const host::ErrorPtr& error) {
    const host::Value me = result.toValue();
    // A reply that is no dictionary counts as a failure even without an error, and is then
    // reported as "no user". When there is an error, its description is used whatever the reply
    // holds.
    if (error || !me.isDictionary()) {
      const std::string text = error ? error->localizedDescription() : std::string("no user");
      handler(&text, nullptr);
      return;
    }
    User user;
    const std::string id = me["id"].stringValue();
    // The id arrives as text and is turned into a number. strtoll does not report bad input: an
    // empty or non-numeric text gives 0, "12x" gives 12, and a value too large is held at the
    // type's limit.
    user.id = std::strtoll(id.c_str(), nullptr, 10);
    user.firstName = me["first_name"].stringValue();
    user.lastName = me["last_name"].stringValue();
    handler(nullptr, &user);
  });
}

// An empty optional means the request failed; an empty list means it succeeded and named no
// friends. Callers must keep the two apart.
void SocialClientBackend::GetFriendsUsing(
    std::function<void(std::optional<std::vector<Friend>> friends)> handler) {
  // Asks for the "installed" field by name, as the loop below depends on it. One request is made,
  // and the list comes from that single reply.
  fbsdk::FBRequestConnection::startWithGraphPath(
      "me/friends?fields=installed",
      [handler = std::move(handler)](const fbsdk::FBRequestConnectionPtr&, const fbsdk::FBGraphValue& result,
                                     const host::ErrorPtr& error) {
        const host::Value page = result.toValue();
        if (error || result.isNull()) {
          handler(std::nullopt);
          return;
        }
        std::vector<Friend> friends;
        for (const host::Value& entry : page["data"].asArray()) {
          Friend f;
          f.id = entry["id"].stringValue();
          // The test is for a value being there, not for what it says: an entry with "installed":
          // true counts, one where the field is null does not. Friends without the game stay in
          // the list with the flag false.
          f.installed = !entry["installed"].isNull();
          friends.push_back(std::move(f));
        }
        handler(std::move(friends));
      });
}

// No session is chosen here: the client is handed a null one, where the calls above fetch the
// active session themselves.
void SocialClientBackend::PresentFeedDialog(const FBDelegate::Params& params,
                                            FBDelegate::DialogHandler handler) {
  fbsdk::FBWebDialogs::presentFeedDialogModallyWithSession(nullptr, ToParameters(params),
                                                           DialogEnd(std::move(handler)));
}

// The message travels as its own argument and is not added to the parameters. The empty optional
// after it means that no title is given.
void SocialClientBackend::PresentRequestsDialog(const std::string& message, const FBDelegate::Params& params,
                                                FBDelegate::DialogHandler handler) {
  fbsdk::FBWebDialogs::presentRequestsDialogModallyWithSession(
      nullptr, message, std::nullopt, ToParameters(params), DialogEnd(std::move(handler)));
}
