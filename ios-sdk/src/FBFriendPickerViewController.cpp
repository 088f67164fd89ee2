// FBFriendPickerViewController and FBFriendPickerCacheDescriptor.
#include "ios-sdk/src/FBFriendPickerViewController.h"

#include <cmath>

#include "ios-sdk/src/FBGraphObjectTableCell.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBUtility.h"
#include "ios-sdk/src/FBViewResources.h"

namespace fbsdk {

// --- the descriptor ---

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerCacheDescriptor::init() {
  return std::shared_ptr<FBFriendPickerCacheDescriptor>(new FBFriendPickerCacheDescriptor());
}

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerCacheDescriptor::initWithUserID(
    const std::string& userID) {
  return initWithUserID(userID, {});
}

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerCacheDescriptor::initWithFieldsForRequest(
    const std::set<std::string>& fields) {
  // The empty user id is a placeholder that prefetchAndCacheForSession turns into "me".
  return initWithUserID(std::string(), fields);
}

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerCacheDescriptor::initWithUserID(
    const std::string& userID, const std::set<std::string>& fields) {
  auto out = init();
  out->userID_ = userID;
  out->fieldsForRequest_ = fields;
  return out;
}

FBFriendPickerCacheDescriptor::~FBFriendPickerCacheDescriptor() {
  // The loader holds this object as its delegate. Clearing that keeps a loader that is still
  // referenced elsewhere from calling into a destroyed descriptor.
  if (loader_) loader_->setDelegate(nullptr);
}

// Loads the friends list with no view attached, under the same cache identity the picker uses, so
// that a later loadData, which accepts cached results, can find it. Without a session nothing is
// started and hasCompletedFetch_ stays as it was.
void FBFriendPickerCacheDescriptor::prefetchAndCacheForSession(const FBSessionPtr& session) {
  if (!session) return;
  auto dataSource = FBGraphObjectTableDataSource::init();
  dataSource->setGroupByField("name");
  FBRequestPtr request = FBFriendPickerViewController::requestWithUserID(
      userID_.empty() ? "me" : userID_, fieldsForRequest_, *dataSource, session);
  if (usePageLimitOfOne_) request->parameters().set("limit", std::string("1"));
  // A repeated prefetch replaces the running one. The old loader is detached first so that its
  // callbacks no longer arrive here.
  if (loader_) loader_->setDelegate(nullptr);
  loader_ =
      FBGraphObjectPagingLoader::initWithDataSource(dataSource, FBGraphObjectPagingModeImmediateViewless);
  loader_->setSession(session);
  loader_->setDelegate(this);
  // The caller may drop the descriptor as soon as this returns, so it keeps itself alive until
  // pagingLoaderDidFinishLoading releases it. The hold comes before the start: if the load
  // finished inside that call, the release would otherwise run first and the later hold would
  // remain.
  holdSelf();
  loader_->startLoadingWithRequest(request, FBFriendPickerCacheIdentity, false);
}

void FBFriendPickerCacheDescriptor::pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) {
  // Once loader_ has been replaced or moved away, a finish from another loader must not end the
  // current fetch.
  if (&loader != loader_.get()) return;
  // The loader is still running this call; it goes once the call has returned.
  FBGraphObjectPagingLoaderPtr finished = std::move(loader_);
  finished->setDelegate(nullptr);
  // The empty closure exists only to carry the reference. The loader stays alive until the main
  // run loop has run and dropped it, after this callback has unwound.
  host::RunLoop::Main().Post([finished] {});
  hasCompletedFetch_ = true;
  // Must stay last: it may drop the final reference to this descriptor, after which no member may
  // be touched.
  releaseSelf();
}

// --- the picker ---

std::shared_ptr<FBFriendPickerViewController> FBFriendPickerViewController::init() {
  return std::shared_ptr<FBFriendPickerViewController>(new FBFriendPickerViewController());
}

// The picker hands itself to the parts in several roles, so the parts refer back to it and the
// destructor has to detach them. The defaults describe the current user's friends, sorted and
// shown by first name, with the session following the active one until setSession is given
// another.
FBFriendPickerViewController::FBFriendPickerViewController() {
  parts_.create(kFBFriendPickerDefaultPicture, this, this, FBGraphObjectPagingModeImmediate, this);
  parts_.dataSource->setItemTitleSuffixEnabled(true);
  allowsMultipleSelection_ = true;
  userID_ = "me";
  sortOrdering_ = FBFriendSortByFirstName;
  displayOrdering_ = FBFriendDisplayByFirstName;
  trackActiveSession_ = true;
}

FBFriendPickerViewController::~FBFriendPickerViewController() {
  // A nonzero refreshTimer_ means that a delayed refresh is still pending.
  if (refreshTimer_) host::RunLoop::Main().CancelTimer(refreshTimer_);
  parts_.detach();
  sessionWatch_.stop();
}

void FBFriendPickerViewController::setDelegate(FBFriendPickerDelegate* delegate) {
  delegate_ = delegate;
  FBViewController::setDelegate(delegate);
}

void FBFriendPickerViewController::setAllowsMultipleSelection(bool allows) {
  // The choice is stored as well as passed on, because the table view may not exist yet;
  // viewDidLoad hands the stored value to the new table.
  allowsMultipleSelection_ = allows;
  parts_.selectionManager->setAllowsMultipleSelection(allows);
  if (parts_.tableView) parts_.tableView->setAllowsMultipleSelection(allows);
}

void FBFriendPickerViewController::setSession(FBSessionPtr session) {
  // Setting the same session again changes nothing, and that includes trackActiveSession_.
  if (session == session_) return;
  sessionWatch_.stop();
  session_ = std::move(session);
  // The watch gets a weak reference, so observing the session does not keep the picker alive. The
  // pointer has the base class's type, hence the cast after locking.
  std::weak_ptr<host::ui::ViewController> weak = weak_from_this();
  sessionWatch_.watch(session_, [weak] {
    auto self = std::static_pointer_cast<FBFriendPickerViewController>(weak.lock());
    // Friends loaded through a session are dropped once that session is no longer open.
    if (self && self->session_ && !self->session_->isOpen()) self->clearData();
  });
  parts_.loader->setSession(session_);
  // A session given explicitly ends the tracking of the active session, and null turns it back on.
  // loadData relies on this and corrects the flag after its own call.
  trackActiveSession_ = session_ == nullptr;
}

void FBFriendPickerViewController::viewDidLoad() {
  FBViewController::viewDidLoad();
  // Starts the clock for the "first render" entry, which pagingLoaderDidLoadData logs under the
  // same perfTag.
  FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, perfTag());
  parts_.loadInto(*canvasView(), allowsMultipleSelection_);
}

void FBFriendPickerViewController::viewDidUnload() {
  FBViewController::viewDidUnload();
  parts_.unload();
}

void FBFriendPickerViewController::configureUsingCachedDescriptor(
    const FBCacheDescriptorPtr& cacheDescriptor) {
  // The cast gives null both for a null descriptor and for one made by another picker class, so
  // both raise the exception.
  auto descriptor = std::dynamic_pointer_cast<FBFriendPickerCacheDescriptor>(cacheDescriptor);
  if (!descriptor)
    FBRaise(
        FBInvalidOperationException,
        "FBFriendPickerViewController: An attempt was made to configure an instance with a cache descriptor "
        "object that was not created by the FBFriendPickerViewController class");
  // Only the user id and the fields are taken over, and no load starts here. An empty id is
  // accepted, since requestForLoadData replaces it with "me".
  userID_ = descriptor->userID();
  fieldsForRequest_ = descriptor->fieldsForRequest();
}

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerViewController::cacheDescriptor() {
  return FBFriendPickerCacheDescriptor::init();
}

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerViewController::cacheDescriptorWithUserID(
    const std::string& userID, const std::set<std::string>& fields) {
  return FBFriendPickerCacheDescriptor::initWithUserID(userID, fields);
}

// Shared by the descriptor's prefetch and the picker's own load, so both ask for the same base
// fields at the same path, "me/friends" for the current user. The caller's extra fields are merged
// in by the data source.
FBRequestPtr FBFriendPickerViewController::requestWithUserID(const std::string& userID,
                                                             const std::set<std::string>& fields,
                                                             FBGraphObjectTableDataSource& dataSource,
                                                             const FBSessionPtr& session) {
  FBRequestPtr request = FBRequest::requestForGraphPath(userID + "/friends");
  request->setSession(session);
  request->parameters().set(
      "fields", dataSource.fieldsForRequestIncluding(fields, {"id", "name", "first_name", "middle_name",
                                                              "last_name", FBPickerPictureField()}));
  return request;
}

FBRequestPtr FBFriendPickerViewController::requestForLoadData() {
  // The ordering is applied anew on every load, so a changed sortOrdering_ takes effect with the
  // next one. The grouping field is also the first sort field, which keeps the rows of a section
  // together.
  if (sortOrdering_ == FBFriendSortByFirstName) {
    parts_.dataSource->setSortingByFields({"first_name", "middle_name", "last_name"}, true);
    parts_.dataSource->setGroupByField("first_name");
  } else {
    parts_.dataSource->setSortingByFields({"last_name", "first_name", "middle_name"}, true);
    parts_.dataSource->setGroupByField("last_name");
  }
  parts_.dataSource->setUseCollation(true);
  if (userID_.empty()) userID_ = "me";
  return requestWithUserID(userID_, fieldsForRequest_, *parts_.dataSource, session_);
}

void FBFriendPickerViewController::loadData() {
  const FBSessionPtr active = FBSession::activeSessionIfOpen();
  // With tracking on, session A stored and B now active, the picker moves to B. A session set
  // explicitly is kept even when another one is active. If no session is open, the stored one
  // becomes null and the load below does nothing.
  if (!session_ || (trackActiveSession_ && session_ != active)) {
    setSession(active);
    // setSession has just cleared this flag if the active session is not null. Without restoring
    // it, the picker would stop following later changes of the active session.
    trackActiveSession_ = true;
  }
  loadDataSkippingRoundTripIfCached(true);
}

// With skip true a cached result may answer the load; the delayed refresh passes false to get the
// list from the network.
void FBFriendPickerViewController::loadDataSkippingRoundTripIfCached(bool skip) {
  if (!session_) return;
  parts_.loader->startLoadingWithRequest(requestForLoadData(), FBFriendPickerCacheIdentity, skip);
}

void FBFriendPickerViewController::updateView() {
  parts_.updateView();
}

void FBFriendPickerViewController::clearSelection() {
  parts_.selectionManager->clearSelectionInTableView(parts_.tableView.get());
}

void FBFriendPickerViewController::clearData() {
  parts_.clear();
}

namespace {
std::string FirstAndMiddle(const FBGraphObjectPtr& item) {
  const std::string first = FBGraphObjectText(item, "first_name");
  const std::string middle = FBGraphObjectText(item, "middle_name");
  return middle.empty() ? first : first + " " + middle;
}
}  // namespace

// Title and suffix are complementary halves of the name. For first "Ann", middle "Lee" and last
// "Berg", display by first name gives the title "Ann Lee" and the suffix "Berg"; the other
// ordering swaps them. Both methods must test displayOrdering_ the same way, or a part would
// appear twice.
std::string FBFriendPickerViewController::graphObjectTableDataSourceTitleOfItem(
    FBGraphObjectTableDataSource&, const FBGraphObjectPtr& item) {
  return displayOrdering_ == FBFriendDisplayByFirstName ? FirstAndMiddle(item)
                                                        : FBGraphObjectText(item, "last_name");
}

std::string FBFriendPickerViewController::graphObjectTableDataSourceTitleSuffixOfItem(
    FBGraphObjectTableDataSource&, const FBGraphObjectPtr& item) {
  return displayOrdering_ == FBFriendDisplayByFirstName ? FBGraphObjectText(item, "last_name")
                                                        : FirstAndMiddle(item);
}

std::string FBFriendPickerViewController::graphObjectTableDataSourcePictureUrlOfItem(
    FBGraphObjectTableDataSource&, const FBGraphObjectPtr& item) {
  return FBPickerPictureURL(item);
}

bool FBFriendPickerViewController::graphObjectTableDataSourceFilterIncludesItem(
    FBGraphObjectTableDataSource&, const FBGraphObjectPtr& item) {
  // Without a delegate no friend is filtered out.
  return delegate_ ? delegate_->friendPickerViewControllerShouldIncludeUser(*this, item) : true;
}

void FBFriendPickerViewController::graphObjectTableDataSourceCustomizeTableCell(
    FBGraphObjectTableDataSource&, FBGraphObjectTableCell& cell) {
  // The part the list is sorted by is bold.
  const bool same = static_cast<int>(sortOrdering_) == static_cast<int>(displayOrdering_);
  cell.setBoldTitle(same);
  cell.setBoldTitleSuffix(!same);
}

void FBFriendPickerViewController::graphObjectTableSelectionDidChange(FBGraphObjectTableSelection&) {
  if (delegate_) delegate_->friendPickerViewControllerSelectionDidChange(*this);
}

void FBFriendPickerViewController::pagingLoaderWillLoadURL(FBGraphObjectPagingLoader&, const std::string&) {
  // Loading can begin before the view exists, when there is neither a spinner nor a table.
  if (parts_.spinner && parts_.tableView) FBCenterAndStartSpinner(*parts_.spinner, *parts_.tableView);
}

void FBFriendPickerViewController::pagingLoaderDidLoadData(FBGraphObjectPagingLoader&,
                                                           const FBGraphObjectPtr&) {
  FBLogger::singleShotLogEntryWithTimestampTag(FBLoggingBehaviorPerformanceCharacteristics, perfTag(),
                                               "Friend Picker: first render ");
  if (delegate_) delegate_->friendPickerViewControllerDataDidChange(*this);
}

void FBFriendPickerViewController::pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) {
  if (parts_.spinner) parts_.spinner->stopAnimating();
  if (delegate_) delegate_->friendPickerViewControllerDataDidChange(*this);
  // Only a cached result schedules a refresh. The refresh skips the cache, so its own finish sets
  // no further timer and the cycle ends after one round.
  if (loader.isResultFromCache()) {
    // Show the cached list now and the network's a little later.
    if (refreshTimer_) host::RunLoop::Main().CancelTimer(refreshTimer_);
    std::weak_ptr<host::ui::ViewController> weak = weak_from_this();
    refreshTimer_ = host::RunLoop::Main().AddTimer(kRefreshDelayMs, [weak] {
      if (auto self = std::static_pointer_cast<FBFriendPickerViewController>(weak.lock())) {
        // Cleared before the reload, since this timer has already fired and neither the destructor
        // nor a later finish should try to cancel it.
        self->refreshTimer_ = 0;
        self->loadDataSkippingRoundTripIfCached(false);
      }
    });
  }
}

void FBFriendPickerViewController::pagingLoaderHandleError(FBGraphObjectPagingLoader&,
                                                           const host::ErrorPtr& error) {
  if (delegate_) delegate_->friendPickerViewControllerHandleError(*this, error);
}

void FBFriendPickerViewController::pagingLoaderWasCancelled(FBGraphObjectPagingLoader&) {
  if (parts_.spinner) parts_.spinner->stopAnimating();
}

// The number of picked friends is reported for a cancelled picker too, so it tells what was
// selected at that moment and not what was confirmed.
void FBFriendPickerViewController::logInsights(bool cancelled) {
  host::ValueDictionary parameters;
  parameters.set(FBInsightsEventParameterDialogOutcome, host::Value(cancelled ? "Cancelled" : "Completed"));
  parameters.set("num_friends_picked", host::Value(static_cast<int64_t>(selection().size())));
  FBInsights::logImplicitEvent(FBInsightsEventNameFriendPickerUsage, 1.0, parameters, session_);
}

}  // namespace fbsdk
