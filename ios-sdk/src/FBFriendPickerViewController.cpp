// FBFriendPickerViewController and FBFriendPickerCacheDescriptor.
#include "ios-sdk/src/FBFriendPickerViewController.h"

#include <cmath>

#include "ios-sdk/src/FBGraphObjectTableCell.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBUtility.h"
#include "ios-sdk/src/FBViewResources.h"

namespace fbsdk {

std::string FBPickerPictureField() {
  return FBUtility::isRetinaDisplay() ? "picture.width(100).height(100)" : "picture";
}

std::string FBPickerPictureURL(const FBGraphObjectPtr& item) {
  if (!item) return {};
  const FBGraphValue picture = item->objectForKey("picture");
  if (picture.value().isString()) return picture.value().asString();
  FBGraphObjectPtr p = FBGraphObject::graphObjectWrappingObject(picture).object();
  if (!p) return {};
  FBGraphObjectPtr data = FBGraphObject::graphObjectWrappingObject(p->objectForKey("data")).object();
  return data ? FBGraphObjectText(data, "url") : std::string();
}

void FBCenterAndStartSpinner(host::ui::ActivityIndicator& spinner, const host::ui::IndexedTableView& table) {
  const host::ui::Rect f = table.frame();
  const double rowHeight = table.rowHeight() > 0 ? table.rowHeight() : 1;
  const auto center = FBUtility::centerPointForTable(f.width(), f.height(), rowHeight);
  spinner.setCenter({f.minX() + center.first, f.minY() + center.second});
  spinner.startAnimating();
}

// --- the descriptor ---

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerCacheDescriptor::init() {
  return std::shared_ptr<FBFriendPickerCacheDescriptor>(new FBFriendPickerCacheDescriptor());
}

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerCacheDescriptor::initWithUserID(const std::string& userID) {
  return initWithUserID(userID, {});
}

std::shared_ptr<FBFriendPickerCacheDescriptor> FBFriendPickerCacheDescriptor::initWithFieldsForRequest(
    const std::set<std::string>& fields) {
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
  if (loader_) loader_->setDelegate(nullptr);
}

void FBFriendPickerCacheDescriptor::prefetchAndCacheForSession(const FBSessionPtr& session) {
  if (!session) return;
  auto dataSource = FBGraphObjectTableDataSource::init();
  dataSource->setGroupByField("name");
  FBRequestPtr request = FBFriendPickerViewController::requestWithUserID(userID_.empty() ? "me" : userID_,
                                                                         fieldsForRequest_, *dataSource, session);
  if (usePageLimitOfOne_) request->parameters().set("limit", std::string("1"));
  if (loader_) loader_->setDelegate(nullptr);
  loader_ = FBGraphObjectPagingLoader::initWithDataSource(dataSource, FBGraphObjectPagingModeImmediateViewless);
  loader_->setSession(session);
  loader_->setDelegate(this);
  holdSelf();
  loader_->startLoadingWithRequest(request, FBFriendPickerCacheIdentity, false);
}

void FBFriendPickerCacheDescriptor::pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) {
  if (&loader != loader_.get()) return;
  // The loader is still running this call; it goes once the call has returned.
  FBGraphObjectPagingLoaderPtr finished = std::move(loader_);
  finished->setDelegate(nullptr);
  host::RunLoop::Main().Post([finished] {});
  hasCompletedFetch_ = true;
  releaseSelf();
}

// --- the picker ---

std::shared_ptr<FBFriendPickerViewController> FBFriendPickerViewController::init() {
  return std::shared_ptr<FBFriendPickerViewController>(new FBFriendPickerViewController());
}

FBFriendPickerViewController::FBFriendPickerViewController() {
  dataSource_ = FBGraphObjectTableDataSource::init();
  dataSource_->setDefaultPicture(FBBundleImage(kFBFriendPickerDefaultPicture));
  dataSource_->setControllerDelegate(this);
  dataSource_->setItemTitleSuffixEnabled(true);
  dataSource_->setItemPicturesEnabled(true);
  selectionManager_ = FBGraphObjectTableSelection::initWithDataSource(dataSource_);
  selectionManager_->setDelegate(this);
  loader_ = FBGraphObjectPagingLoader::initWithDataSource(dataSource_, FBGraphObjectPagingModeImmediate);
  loader_->setDelegate(this);
  allowsMultipleSelection_ = true;
  userID_ = "me";
  sortOrdering_ = FBFriendSortByFirstName;
  displayOrdering_ = FBFriendDisplayByFirstName;
  trackActiveSession_ = true;
}

FBFriendPickerViewController::~FBFriendPickerViewController() {
  if (refreshTimer_) host::RunLoop::Main().CancelTimer(refreshTimer_);
  loader_->cancel();
  loader_->setDelegate(nullptr);
  dataSource_->setControllerDelegate(nullptr);
  dataSource_->cancelPendingRequests();
  selectionManager_->setDelegate(nullptr);
  sessionWatch_.stop();
}

void FBFriendPickerViewController::setDelegate(FBFriendPickerDelegate* delegate) {
  delegate_ = delegate;
  FBViewController::setDelegate(delegate);
}

void FBFriendPickerViewController::setAllowsMultipleSelection(bool allows) {
  allowsMultipleSelection_ = allows;
  selectionManager_->setAllowsMultipleSelection(allows);
  if (tableView_) tableView_->setAllowsMultipleSelection(allows);
}

void FBFriendPickerViewController::setSession(FBSessionPtr session) {
  if (session == session_) return;
  sessionWatch_.stop();
  session_ = std::move(session);
  std::weak_ptr<host::ui::ViewController> weak = weak_from_this();
  sessionWatch_.watch(session_, [weak] {
    auto self = std::static_pointer_cast<FBFriendPickerViewController>(weak.lock());
    if (self && self->session_ && !self->session_->isOpen()) self->clearData();
  });
  loader_->setSession(session_);
  trackActiveSession_ = session_ == nullptr;
}

void FBFriendPickerViewController::viewDidLoad() {
  FBViewController::viewDidLoad();
  FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, perfTag());
  const std::shared_ptr<host::ui::View>& canvas = canvasView();
  if (!tableView_) {
    tableView_ = std::make_shared<host::ui::IndexedTableView>(canvas->bounds());
    tableView_->setAutoresizingMask(host::ui::kFlexibleWidth | host::ui::kFlexibleHeight);
    canvas->addSubview(tableView_);
  }
  if (!spinner_) {
    spinner_ = std::make_shared<host::ui::ActivityIndicator>(host::ui::ActivityIndicator::Style::Gray);
    spinner_->setHidesWhenStopped(true);
    spinner_->setUserInteractionEnabled(false);
    canvas->addSubview(spinner_);
  }
  selectionManager_->setAllowsMultipleSelection(allowsMultipleSelection_);
  tableView_->setAllowsMultipleSelection(allowsMultipleSelection_);
  tableView_->setDelegate(selectionManager_.get());
  dataSource_->bindTableView(*tableView_);
  loader_->setTableView(tableView_);
}

void FBFriendPickerViewController::viewDidUnload() {
  FBViewController::viewDidUnload();
  loader_->setTableView(nullptr);
  spinner_.reset();
  tableView_.reset();
}

void FBFriendPickerViewController::configureUsingCachedDescriptor(const FBCacheDescriptorPtr& cacheDescriptor) {
  auto descriptor = std::dynamic_pointer_cast<FBFriendPickerCacheDescriptor>(cacheDescriptor);
  if (!descriptor)
    FBRaise(FBInvalidOperationException,
            "FBFriendPickerViewController: An attempt was made to configure an instance with a cache descriptor "
            "object that was not created by the FBFriendPickerViewController class");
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

FBRequestPtr FBFriendPickerViewController::requestWithUserID(const std::string& userID,
                                                             const std::set<std::string>& fields,
                                                             FBGraphObjectTableDataSource& dataSource,
                                                             const FBSessionPtr& session) {
  FBRequestPtr request = FBRequest::requestForGraphPath(userID + "/friends");
  request->setSession(session);
  request->parameters().set(
      "fields", dataSource.fieldsForRequestIncluding(
                    fields, {"id", "name", "first_name", "middle_name", "last_name", FBPickerPictureField()}));
  return request;
}

FBRequestPtr FBFriendPickerViewController::requestForLoadData() {
  if (sortOrdering_ == FBFriendSortByFirstName) {
    dataSource_->setSortingByFields({"first_name", "middle_name", "last_name"}, true);
    dataSource_->setGroupByField("first_name");
  } else {
    dataSource_->setSortingByFields({"last_name", "first_name", "middle_name"}, true);
    dataSource_->setGroupByField("last_name");
  }
  dataSource_->setUseCollation(true);
  if (userID_.empty()) userID_ = "me";
  return requestWithUserID(userID_, fieldsForRequest_, *dataSource_, session_);
}

void FBFriendPickerViewController::loadData() {
  const FBSessionPtr active = FBSession::activeSessionIfOpen();
  if (!session_ || (trackActiveSession_ && session_ != active)) {
    setSession(active);
    trackActiveSession_ = true;
  }
  loadDataSkippingRoundTripIfCached(true);
}

void FBFriendPickerViewController::loadDataSkippingRoundTripIfCached(bool skip) {
  if (!session_) return;
  loader_->startLoadingWithRequest(requestForLoadData(), FBFriendPickerCacheIdentity, skip);
}

void FBFriendPickerViewController::updateView() {
  dataSource_->update();
  if (tableView_) tableView_->reloadData();
}

void FBFriendPickerViewController::clearSelection() {
  selectionManager_->clearSelectionInTableView(tableView_.get());
}

void FBFriendPickerViewController::clearData() {
  dataSource_->clearGraphObjects();
  selectionManager_->clearSelectionInTableView(tableView_.get());
  if (tableView_) tableView_->reloadData();
  loader_->reset();
}

namespace {
std::string FirstAndMiddle(const FBGraphObjectPtr& item) {
  const std::string first = FBGraphObjectText(item, "first_name");
  const std::string middle = FBGraphObjectText(item, "middle_name");
  return middle.empty() ? first : first + " " + middle;
}
}  // namespace

std::string FBFriendPickerViewController::graphObjectTableDataSourceTitleOfItem(FBGraphObjectTableDataSource&,
                                                                                const FBGraphObjectPtr& item) {
  return displayOrdering_ == FBFriendDisplayByFirstName ? FirstAndMiddle(item) : FBGraphObjectText(item, "last_name");
}

std::string FBFriendPickerViewController::graphObjectTableDataSourceTitleSuffixOfItem(FBGraphObjectTableDataSource&,
                                                                                      const FBGraphObjectPtr& item) {
  return displayOrdering_ == FBFriendDisplayByFirstName ? FBGraphObjectText(item, "last_name") : FirstAndMiddle(item);
}

std::string FBFriendPickerViewController::graphObjectTableDataSourcePictureUrlOfItem(FBGraphObjectTableDataSource&,
                                                                                     const FBGraphObjectPtr& item) {
  return FBPickerPictureURL(item);
}

bool FBFriendPickerViewController::graphObjectTableDataSourceFilterIncludesItem(FBGraphObjectTableDataSource&,
                                                                                const FBGraphObjectPtr& item) {
  return delegate_ ? delegate_->friendPickerViewControllerShouldIncludeUser(*this, item) : true;
}

void FBFriendPickerViewController::graphObjectTableDataSourceCustomizeTableCell(FBGraphObjectTableDataSource&,
                                                                                FBGraphObjectTableCell& cell) {
  // The part the list is sorted by is bold.
  const bool same = static_cast<int>(sortOrdering_) == static_cast<int>(displayOrdering_);
  cell.setBoldTitle(same);
  cell.setBoldTitleSuffix(!same);
}

void FBFriendPickerViewController::graphObjectTableSelectionDidChange(FBGraphObjectTableSelection&) {
  if (delegate_) delegate_->friendPickerViewControllerSelectionDidChange(*this);
}

void FBFriendPickerViewController::pagingLoaderWillLoadURL(FBGraphObjectPagingLoader&, const std::string&) {
  if (spinner_ && tableView_) FBCenterAndStartSpinner(*spinner_, *tableView_);
}

void FBFriendPickerViewController::pagingLoaderDidLoadData(FBGraphObjectPagingLoader&, const FBGraphObjectPtr&) {
  FBLogger::singleShotLogEntryWithTimestampTag(FBLoggingBehaviorPerformanceCharacteristics, perfTag(),
                                               "Friend Picker: first render ");
  if (delegate_) delegate_->friendPickerViewControllerDataDidChange(*this);
}

void FBFriendPickerViewController::pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) {
  if (spinner_) spinner_->stopAnimating();
  if (delegate_) delegate_->friendPickerViewControllerDataDidChange(*this);
  if (loader.isResultFromCache()) {
    // Show the cached list now and the network's a little later.
    if (refreshTimer_) host::RunLoop::Main().CancelTimer(refreshTimer_);
    std::weak_ptr<host::ui::ViewController> weak = weak_from_this();
    refreshTimer_ = host::RunLoop::Main().AddTimer(kRefreshDelayMs, [weak] {
      if (auto self = std::static_pointer_cast<FBFriendPickerViewController>(weak.lock())) {
        self->refreshTimer_ = 0;
        self->loadDataSkippingRoundTripIfCached(false);
      }
    });
  }
}

void FBFriendPickerViewController::pagingLoaderHandleError(FBGraphObjectPagingLoader&, const host::ErrorPtr& error) {
  if (delegate_) delegate_->friendPickerViewControllerHandleError(*this, error);
}

void FBFriendPickerViewController::pagingLoaderWasCancelled(FBGraphObjectPagingLoader&) {
  if (spinner_) spinner_->stopAnimating();
}

void FBFriendPickerViewController::logInsights(bool cancelled) {
  host::ValueDictionary parameters;
  parameters.set(FBInsightsEventParameterDialogOutcome, host::Value(cancelled ? "Cancelled" : "Completed"));
  parameters.set("num_friends_picked", host::Value(static_cast<int64_t>(selection().size())));
  FBInsights::logImplicitEvent(FBInsightsEventNameFriendPickerUsage, 1.0, parameters, session_);
}

}  // namespace fbsdk
