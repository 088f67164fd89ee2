// FBPlacePickerViewController and FBPlacePickerCacheDescriptor.
#include "ios-sdk/src/FBPlacePickerViewController.h"

#include <cctype>
#include <cstdio>

#include "ios-sdk/src/FBFriendPickerViewController.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBUtility.h"
#include "ios-sdk/src/FBViewResources.h"

namespace fbsdk {

// Runs a place search, shows its pages as rows and builds the texts of those rows. loadData
// settles the session, then starts a query at once or, while the repeating timer runs, only marks
// that one is wanted; the next firing sends it, or stops the timer when nothing is marked. Queries
// go to the paging loader, whose callbacks drive the spinner and the delegate, and a result from
// the cache is followed by a query that does not settle for the cache. The descriptor uses the
// same request builder and cache identity, so a prefetch can serve a later picker.
std::string FBGroupedNumber(int64_t value) {
  const bool negative = value < 0;
  // The sign is removed in unsigned arithmetic because the negated smallest int64_t does not fit
  // its own type; here it gives 9223372036854775808.
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out += digits[i];
    // A comma follows a digit when the number of digits after it is a multiple of three, except
    // after the last. For 1234567, i = 0 leaves 6 and i = 3 leaves 3, which gives 1,234,567.
    if ((n - 1 - i) % 3 == 0 && i + 1 < n) out += ',';
  }
  return negative ? "-" + out : out;
}

std::string FBPlaceSubtitle(const FBGraphObjectPtr& place) {
  std::string out;
  std::string category = FBGraphObjectText(place, "category");
  if (!category.empty()) {
    // Only whitespace starts a new word and all other letters are lowered, so "COFFEE shop"
    // becomes "Coffee Shop" and "take-away" becomes "Take-away".
    bool start = true;
    for (char& c : category) {
      // The character functions are undefined for negative values other than EOF, which a plain
      // char may hold, hence the unsigned copy.
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isspace(u)) {
        start = true;
      } else {
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = false;
      }
    }
    out = category;
  }
  const FBGraphValue count = place ? place->objectForKey("were_here_count") : FBGraphValue();
  int64_t number = 0;
  bool hasCount = false;
  // The count is accepted as a number or as a non-empty string. hasCount keeps a count of 0 apart
  // from a missing one, so 0 is still shown.
  if (count.value().isNumber()) {
    number = count.value().intValue(), hasCount = true;
  } else if (count.value().isString() && !count.value().asString().empty()) {
    number = count.value().intValue(), hasCount = true;
  }
  if (hasCount) {
    const std::string format = FBUtility::localizedStringForKey("FBPPVC:NumWereHere", "%@ were here");
    std::string text = format;
    const size_t at = text.find("%@");
    // A localised format without the placeholder is used as it stands, without the number.
    if (at != std::string::npos) text.replace(at, 2, FBGroupedNumber(number));
    // The bullet stands only between two present parts; with no category the count text is
    // returned alone.
    out = out.empty() ? text : out + " \u2022 " + text;
  }
  return out;
}

// --- the descriptor ---

std::shared_ptr<FBPlacePickerCacheDescriptor> FBPlacePickerCacheDescriptor::initWithLocationCoordinate(
    FBLocationCoordinate coordinate, int radiusInMeters, const std::string& searchText, int resultsLimit,
    const std::set<std::string>& fieldsForRequest) {
  std::shared_ptr<FBPlacePickerCacheDescriptor> out(new FBPlacePickerCacheDescriptor());
  out->locationCoordinate_ = coordinate;
  out->radiusInMeters_ = radiusInMeters <= 0 ? 1000 : radiusInMeters;
  out->searchText_ = searchText;
  out->resultsLimit_ = resultsLimit <= 0 ? 100 : resultsLimit;
  out->fieldsForRequest_ = fieldsForRequest;
  return out;
}

// The loader is shared through loader() and may live on, so it must not keep a pointer to this
// object.
FBPlacePickerCacheDescriptor::~FBPlacePickerCacheDescriptor() {
  if (loader_) loader_->setDelegate(nullptr);
}

// Does nothing without a session. The data source made here is bound to no table and serves only
// to build the request and feed the loader.
void FBPlacePickerCacheDescriptor::prefetchAndCacheForSession(const FBSessionPtr& session) {
  if (!session) return;
  auto dataSource = FBGraphObjectTableDataSource::init();
  FBRequestPtr request = FBPlacePickerViewController::requestForPlacesSearchAtCoordinate(
      locationCoordinate_, radiusInMeters_, resultsLimit_, searchText_, fieldsForRequest_, *dataSource,
      session);
  // A prefetch started while another runs replaces it; the older loader is silenced so that it can
  // no longer report here.
  if (loader_) loader_->setDelegate(nullptr);
  loader_ = FBGraphObjectPagingLoader::initWithDataSource(dataSource, FBGraphObjectPagingModeAsNeeded);
  loader_->setSession(session);
  loader_->setDelegate(this);
  // Keeps the descriptor alive until Finish even if the caller drops it. This comes before the
  // start, so that a report made during the start call already finds it held.
  holdSelf();
  loader_->startLoadingWithRequest(request, FBPlacePickerCacheIdentity, false);
}

// Ends the fetch for whichever callback comes first. Moving loader_ out leaves it null, so a
// further report from the same loader fails the first check and releaseSelf is not run twice for
// it.
void FBPlacePickerCacheDescriptor::Finish(FBGraphObjectPagingLoader& loader, bool completed) {
  if (&loader != loader_.get()) return;
  FBGraphObjectPagingLoaderPtr finished = std::move(loader_);
  finished->setDelegate(nullptr);
  host::RunLoop::Main().Post([finished] {});  // released once its call has returned
  if (completed) hasCompletedFetch_ = true;
  // Comes last because it may let go of the final reference; no member may be touched after it.
  releaseSelf();
}

void FBPlacePickerCacheDescriptor::pagingLoaderDidLoadData(FBGraphObjectPagingLoader& loader,
                                                           const FBGraphObjectPtr&) {
  Finish(loader, true);
}

void FBPlacePickerCacheDescriptor::pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) {
  Finish(loader, true);
}

void FBPlacePickerCacheDescriptor::pagingLoaderHandleError(FBGraphObjectPagingLoader& loader,
                                                           const host::ErrorPtr&) {
  Finish(loader, false);
}

// --- the picker ---

std::shared_ptr<FBPlacePickerViewController> FBPlacePickerViewController::init() {
  return std::shared_ptr<FBPlacePickerViewController>(new FBPlacePickerViewController());
}

FBPlacePickerViewController::FBPlacePickerViewController() {
  parts_.create(kFBPlacePickerDefaultPicture, this, this, FBGraphObjectPagingModeAsNeeded, this);
  parts_.dataSource->setItemSubtitleEnabled(true);
  parts_.selectionManager->setAllowsMultipleSelection(false);
}

FBPlacePickerViewController::~FBPlacePickerViewController() {
  // The timer's callback holds the picker only weakly, so without this the timer would keep firing
  // with nothing to do.
  if (searchTextChangedTimer_) host::RunLoop::Main().CancelTimer(searchTextChangedTimer_);
  parts_.detach();
  sessionWatch_.stop();
}

// The delegate is stored here for the place callbacks and in the base class for the general ones;
// both have to change together. Neither call takes ownership, so the owner clears it before the
// delegate goes away.
void FBPlacePickerViewController::setDelegate(FBPlacePickerDelegate* delegate) {
  delegate_ = delegate;
  FBViewController::setDelegate(delegate);
}

// Setting the present session again returns early and leaves the watch, the loader and the
// tracking flag as they are.
void FBPlacePickerViewController::setSession(FBSessionPtr session) {
  if (session == session_) return;
  sessionWatch_.stop();
  session_ = std::move(session);
  // The watch is a member of the picker, so a strong pointer in its callback could keep the picker
  // alive through itself.
  std::weak_ptr<host::ui::ViewController> weak = weak_from_this();
  sessionWatch_.watch(session_, [weak] {
    auto self = std::static_pointer_cast<FBPlacePickerViewController>(weak.lock());
    if (self && self->session_ && !self->session_->isOpen()) self->clearData();
  });
  parts_.loader->setSession(session_);
  // A session given by the caller ends the following of the active session, and null resumes it.
  trackActiveSession_ = session_ == nullptr;
}

FBGraphObjectPtr FBPlacePickerViewController::selection() const {
  const auto& selected = parts_.selectionManager->selection();
  return selected.empty() ? nullptr : selected.front();
}

void FBPlacePickerViewController::viewDidLoad() {
  FBViewController::viewDidLoad();
  // Marks the start of the time that pagingLoaderDidLoadData logs under the same tag.
  FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, perfTag());
  parts_.loadInto(*canvasView(), false);
}

void FBPlacePickerViewController::viewDidUnload() {
  FBViewController::viewDidUnload();
  parts_.unload();
}

// Takes over the search settings only; the session stays as it is and nothing is loaded until
// loadData. With equal settings the request then matches the one prefetched.
void FBPlacePickerViewController::configureUsingCachedDescriptor(
    const FBCacheDescriptorPtr& cacheDescriptor) {
  // The cast gives null for a null descriptor as well as for one of another class, so both are
  // refused before any setting changes.
  auto descriptor = std::dynamic_pointer_cast<FBPlacePickerCacheDescriptor>(cacheDescriptor);
  if (!descriptor)
    FBRaise(
        FBInvalidOperationException,
        "FBPlacePickerViewController: An attempt was made to configure an instance with a cache descriptor "
        "object that was not created by the FBPlacePickerViewController class");
  locationCoordinate_ = descriptor->locationCoordinate();
  radiusInMeters_ = descriptor->radiusInMeters();
  resultsLimit_ = descriptor->resultsLimit();
  searchText_ = descriptor->searchText();
  fieldsForRequest_ = descriptor->fieldsForRequest();
}

std::shared_ptr<FBPlacePickerCacheDescriptor>
FBPlacePickerViewController::cacheDescriptorWithLocationCoordinate(
    FBLocationCoordinate coordinate, int radiusInMeters, const std::string& searchText, int resultsLimit,
    const std::set<std::string>& fieldsForRequest) {
  return FBPlacePickerCacheDescriptor::initWithLocationCoordinate(coordinate, radiusInMeters, searchText,
                                                                  resultsLimit, fieldsForRequest);
}

FBRequestPtr FBPlacePickerViewController::requestForPlacesSearchAtCoordinate(
    FBLocationCoordinate coordinate, int radiusInMeters, int resultsLimit, const std::string& searchText,
    const std::set<std::string>& fields, FBGraphObjectTableDataSource& dataSource,
    const FBSessionPtr& session) {
  FBRequestPtr request = FBRequest::requestForPlacesSearchAtCoordinate(
      coordinate.latitude, coordinate.longitude, radiusInMeters, resultsLimit, searchText);
  request->setSession(session);
  // The caller's extra fields are joined to those the rows read: name for the title, category and
  // were_here_count for the subtitle, and the picture.
  request->parameters().set(
      "fields", dataSource.fieldsForRequestIncluding(fields, {"id", "name", "location", "category",
                                                              FBPickerPictureField(), "were_here_count"}));
  return request;
}

void FBPlacePickerViewController::loadData() {
  const FBSessionPtr active = FBSession::activeSessionIfOpen();
  // The active session is taken when none is set, or when the picker follows the active one and
  // that has changed since the last load.
  if (!session_ || (trackActiveSession_ && session_ != active)) {
    setSession(active);
    // setSession has just turned tracking off if the active session was not null, so it is turned
    // on again; otherwise the next load would stay with this session.
    trackActiveSession_ = true;
  }
  // While the timer runs, the call leaves only a mark. A load at 0 ms is sent at once, calls at
  // 500 and 1500 ms merge into one query at 2000 ms, and the firing at 4000 ms finds no mark and
  // ends the throttling.
  if (searchTextChangedTimer_) {
    hasSearchTextChangedSinceLastQuery_ = true;
    return;
  }
  std::weak_ptr<host::ui::ViewController> weak = weak_from_this();
  searchTextChangedTimer_ = host::RunLoop::Main().AddRepeatingTimer(kThrottleMs, [weak] {
    if (auto self = std::static_pointer_cast<FBPlacePickerViewController>(weak.lock()))
      self->searchTextChangedTimerFired();
  });
  loadDataPostThrottleSkippingRoundTripIfCached(true);
}

void FBPlacePickerViewController::searchTextChangedTimerFired() {
  if (hasSearchTextChangedSinceLastQuery_) {
    loadDataPostThrottleSkippingRoundTripIfCached(true);
  } else {
    host::RunLoop::Main().CancelTimer(searchTextChangedTimer_);
    // 0 means that no timer runs; loadData and isThrottling both rely on it.
    searchTextChangedTimer_ = 0;
  }
}

void FBPlacePickerViewController::loadDataPostThrottleSkippingRoundTripIfCached(bool skip) {
  if (!session_) return;
  FBRequestPtr request =
      requestForPlacesSearchAtCoordinate(locationCoordinate_, radiusInMeters_, resultsLimit_, searchText_,
                                         fieldsForRequest_, *parts_.dataSource, session_);
  // Cleared once the request has taken the current search text, so a later loadData call marks a
  // new change.
  hasSearchTextChangedSinceLastQuery_ = false;
  parts_.loader->startLoadingWithRequest(request, FBPlacePickerCacheIdentity, skip);
}

void FBPlacePickerViewController::updateView() {
  parts_.updateView();
}

void FBPlacePickerViewController::clearSelection() {
  parts_.selectionManager->clearSelectionInTableView(parts_.tableView.get());
}

void FBPlacePickerViewController::clearData() {
  parts_.clear();
}

std::string FBPlacePickerViewController::graphObjectTableDataSourceTitleOfItem(FBGraphObjectTableDataSource&,
                                                                               const FBGraphObjectPtr& item) {
  return FBGraphObjectText(item, "name");
}

std::string FBPlacePickerViewController::graphObjectTableDataSourceSubtitleOfItem(
    FBGraphObjectTableDataSource&, const FBGraphObjectPtr& item) {
  return FBPlaceSubtitle(item);
}

std::string FBPlacePickerViewController::graphObjectTableDataSourcePictureUrlOfItem(
    FBGraphObjectTableDataSource&, const FBGraphObjectPtr& item) {
  return FBPickerPictureURL(item);
}

bool FBPlacePickerViewController::graphObjectTableDataSourceFilterIncludesItem(FBGraphObjectTableDataSource&,
                                                                               const FBGraphObjectPtr& item) {
  return delegate_ ? delegate_->placePickerViewControllerShouldIncludePlace(*this, item) : true;
}

void FBPlacePickerViewController::graphObjectTableSelectionDidChange(FBGraphObjectTableSelection&) {
  if (delegate_) delegate_->placePickerViewControllerSelectionDidChange(*this);
}

void FBPlacePickerViewController::pagingLoaderWillLoadURL(FBGraphObjectPagingLoader&, const std::string&) {
  // The spinner shows only while the table has no sections, so loading further pages does not
  // cover rows already there. The views are missing when the picker's view is not loaded.
  if (parts_.spinner && parts_.tableView && parts_.tableView->numberOfSections() == 0)
    FBCenterAndStartSpinner(*parts_.spinner, *parts_.tableView);
}

void FBPlacePickerViewController::pagingLoaderDidLoadData(FBGraphObjectPagingLoader&,
                                                          const FBGraphObjectPtr&) {
  if (parts_.spinner) parts_.spinner->stopAnimating();
  FBLogger::singleShotLogEntryWithTimestampTag(FBLoggingBehaviorPerformanceCharacteristics, perfTag(),
                                               "Places Picker: first render ");
  if (delegate_) delegate_->placePickerViewControllerDataDidChange(*this);
}

void FBPlacePickerViewController::pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) {
  if (parts_.spinner) parts_.spinner->stopAnimating();
  if (delegate_) delegate_->placePickerViewControllerDataDidChange(*this);
  // The delegate has already been told of the cached places when the same search goes out again to
  // refresh them. Passing false keeps this from repeating itself on another cached answer.
  if (loader.isResultFromCache()) loadDataPostThrottleSkippingRoundTripIfCached(false);
}

void FBPlacePickerViewController::pagingLoaderHandleError(FBGraphObjectPagingLoader&,
                                                          const host::ErrorPtr& error) {
  if (delegate_) delegate_->placePickerViewControllerHandleError(*this, error);
}

void FBPlacePickerViewController::pagingLoaderWasCancelled(FBGraphObjectPagingLoader&) {
  if (parts_.spinner) parts_.spinner->stopAnimating();
}

void FBPlacePickerViewController::logInsights(bool cancelled) {
  host::ValueDictionary parameters;
  parameters.set(FBInsightsEventParameterDialogOutcome, host::Value(cancelled ? "Cancelled" : "Completed"));
  // The table allows a single selection, so the number is 0 or 1.
  parameters.set("num_places_picked", host::Value(static_cast<int64_t>(selection() ? 1 : 0)));
  FBInsights::logImplicitEvent(FBInsightsEventNamePlacePickerUsage, 1.0, parameters, session_);
}

}  // namespace fbsdk
