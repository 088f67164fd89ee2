// FBPlacePickerViewController: a full-screen list of places near a coordinate, optionally
// filtered by a search text, from which the user picks one; further pages come only when the
// user scrolls to the loading row, and reloads caused by a changing search text are merged by
// a two-second throttle. FBPlacePickerCacheDescriptor fetches the first page of the same search
// ahead of time into the request cache. Stands on FBViewController, the graph object table,
// the paging loader, FBSession, FBLogger and FBInsights.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "host/core/RunLoop.h"
#include "host/ui/Button.h"
#include "host/ui/IndexedTableView.h"
#include "ios-sdk/src/FBCacheDescriptor.h"
#include "ios-sdk/src/FBGraphObjectPagingLoader.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"
#include "ios-sdk/src/FBGraphObjectTableSelection.h"
#include "ios-sdk/src/FBPickerSupport.h"
#include "ios-sdk/src/FBSessionStateWatch.h"
#include "ios-sdk/src/FBViewController.h"

namespace fbsdk {

// Declares a picker for one place and a descriptor that carries the same search settings for an
// early fetch. The owner sets coordinate, radius, limit, text and fields, whose setters only store
// the value, and then calls loadData; a later change takes effect with the next query. The picker
// is itself the delegate of its data source, selection and paging loader, and passes what concerns
// the owner on to FBPlacePickerDelegate. A descriptor hands its settings over through
// configureUsingCachedDescriptor.
class FBPlacePickerViewController;

// Given to the loader by both the picker and the descriptor. The two have to agree, or the picker
// would not find a prefetched page.
inline constexpr const char* FBPlacePickerCacheIdentity = "FBPlacePicker";
inline constexpr const char* kFBPlacePickerDefaultPicture =
    "FacebookSDKResources.bundle/FBPlacePickerView/images/fb_generic_place.png";

// The default of 0, 0 is itself a real point, so nothing marks a coordinate as unset; a picker
// loaded before one is given searches there.
struct FBLocationCoordinate {
  double latitude = 0;
  double longitude = 0;
};

// Each method declared here has a default body, so a delegate overrides just the ones it needs.
class FBPlacePickerDelegate : public FBViewControllerDelegate {
 public:
  // Sent after a loaded page and also when loading finishes, so a single search can report more
  // than once and a handler has to bear repeats.
  virtual void placePickerViewControllerDataDidChange(FBPlacePickerViewController& picker) { (void)picker; }
  virtual void placePickerViewControllerSelectionDidChange(FBPlacePickerViewController& picker) {
    (void)picker;
  }
  // Absent: every place is shown.
  virtual bool placePickerViewControllerShouldIncludePlace(FBPlacePickerViewController& picker,
                                                           const FBGraphObjectPtr& place) {
    (void)picker, (void)place;
    return true;
  }
  virtual void placePickerViewControllerHandleError(FBPlacePickerViewController& picker,
                                                    const host::ErrorPtr& error) {
    (void)picker, (void)error;
  }
};

// Acts as the delegate of its own loader and holds itself from the start of a prefetch until that
// ends, so the caller need not keep it.
class FBPlacePickerCacheDescriptor : public FBCacheDescriptor, public FBGraphObjectPagingLoaderDelegate {
 public:
  // A radius of 0 or less becomes 1000 metres, a limit of 0 or less 100 places.
  static std::shared_ptr<FBPlacePickerCacheDescriptor> initWithLocationCoordinate(
      FBLocationCoordinate coordinate, int radiusInMeters, const std::string& searchText, int resultsLimit,
      const std::set<std::string>& fieldsForRequest);
  ~FBPlacePickerCacheDescriptor() override;
  void prefetchAndCacheForSession(const FBSessionPtr& session) override;

  FBLocationCoordinate locationCoordinate() const { return locationCoordinate_; }
  int radiusInMeters() const { return radiusInMeters_; }
  int resultsLimit() const { return resultsLimit_; }
  const std::string& searchText() const { return searchText_; }
  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
  // Null before the first prefetch and again once a prefetch has ended, since Finish moves the
  // loader out.
  const FBGraphObjectPagingLoaderPtr& loader() const { return loader_; }
  // Set by a first page or an empty result. An error leaves it unchanged, and a later prefetch
  // does not set it back to false.
  bool hasCompletedFetch() const { return hasCompletedFetch_; }

  // The prefetch ends with its first page (no table asks for more) or an empty one.
  void pagingLoaderDidLoadData(FBGraphObjectPagingLoader& loader, const FBGraphObjectPtr& results) override;
  void pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) override;
  void pagingLoaderHandleError(FBGraphObjectPagingLoader& loader, const host::ErrorPtr& error) override;

 private:
  // Private, so that instances come from initWithLocationCoordinate, which replaces a radius or
  // limit out of range.
  FBPlacePickerCacheDescriptor() = default;
  void Finish(FBGraphObjectPagingLoader& loader, bool completed);
  FBLocationCoordinate locationCoordinate_;
  int radiusInMeters_ = 1000;
  int resultsLimit_ = 100;
  std::string searchText_;
  std::set<std::string> fieldsForRequest_;
  FBGraphObjectPagingLoaderPtr loader_;
  bool hasCompletedFetch_ = false;
};

// Has to be owned by a shared_ptr, because the timer and the session watch reach it through
// weak_from_this, which would otherwise give them nothing. init takes care of this, and the
// protected constructor keeps other callers from going round it.
class FBPlacePickerViewController : public FBViewController,
                                    public FBGraphObjectViewControllerDelegate,
                                    public FBGraphObjectSelectionChangedDelegate,
                                    public FBGraphObjectPagingLoaderDelegate {
 public:
  // The timer's interval in milliseconds: loadData leads to at most one query per two seconds, not
  // counting the repeat that follows a cached result.
  static constexpr double kThrottleMs = 2000;

  static std::shared_ptr<FBPlacePickerViewController> init();
  ~FBPlacePickerViewController() override;

  // Can be called at every keystroke. Calls that fall within the interval become one query, built
  // from the settings in force when the timer fires.
  void loadData();
  // Updates the data source and reloads the table without sending a new search.
  void updateView();
  void clearSelection();
  // Raises FBInvalidOperationException for a descriptor of any other class.
  void configureUsingCachedDescriptor(const FBCacheDescriptorPtr& cacheDescriptor);
  static std::shared_ptr<FBPlacePickerCacheDescriptor> cacheDescriptorWithLocationCoordinate(
      FBLocationCoordinate coordinate, int radiusInMeters, const std::string& searchText, int resultsLimit,
      const std::set<std::string>& fieldsForRequest);
  static FBRequestPtr requestForPlacesSearchAtCoordinate(FBLocationCoordinate coordinate, int radiusInMeters,
                                                         int resultsLimit, const std::string& searchText,
                                                         const std::set<std::string>& fields,
                                                         FBGraphObjectTableDataSource& dataSource,
                                                         const FBSessionPtr& session);

  // True from a loadData call that was held back until the next query is built.
  bool hasSearchTextChangedSinceLastQuery() const { return hasSearchTextChangedSinceLastQuery_; }
  const FBGraphObjectTableDataSourcePtr& dataSource() const { return parts_.dataSource; }
  FBPlacePickerDelegate* delegate() const { return delegate_; }
  void setDelegate(FBPlacePickerDelegate* delegate);
  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
  void setFieldsForRequest(std::set<std::string> fields) { fieldsForRequest_ = std::move(fields); }
  const FBGraphObjectPagingLoaderPtr& loader() const { return parts_.loader; }
  FBLocationCoordinate locationCoordinate() const { return locationCoordinate_; }
  void setLocationCoordinate(FBLocationCoordinate c) { locationCoordinate_ = c; }
  int radiusInMeters() const { return radiusInMeters_; }
  // Stored as given; the replacement of 0 or less by 1000 is done by the descriptor, not here.
  void setRadiusInMeters(int radius) { radiusInMeters_ = radius; }
  int resultsLimit() const { return resultsLimit_; }
  void setResultsLimit(int limit) { resultsLimit_ = limit; }
  const std::string& searchText() const { return searchText_; }
  void setSearchText(std::string text) { searchText_ = std::move(text); }
  bool isThrottling() const { return searchTextChangedTimer_ != 0; }
  const FBGraphObjectTableSelectionPtr& selectionManager() const { return parts_.selectionManager; }
  // The spinner and the table exist only between view load and unload, so both accessors can
  // return null.
  const std::shared_ptr<host::ui::ActivityIndicator>& spinner() const { return parts_.spinner; }
  const std::shared_ptr<host::ui::IndexedTableView>& tableView() const { return parts_.tableView; }
  const FBSessionPtr& session() const { return session_; }
  void setSession(FBSessionPtr session);
  // While true, loadData may swap the session for the active one. Setting a different, non-null
  // session makes it false.
  bool trackActiveSession() const { return trackActiveSession_; }
  bool itemPicturesEnabled() const { return parts_.dataSource->itemPicturesEnabled(); }
  void setItemPicturesEnabled(bool on) { parts_.dataSource->setItemPicturesEnabled(on); }
  // The first selected place, or null.
  FBGraphObjectPtr selection() const;

  // FBGraphObjectViewControllerDelegate
  std::string graphObjectTableDataSourceTitleOfItem(FBGraphObjectTableDataSource& dataSource,
                                                    const FBGraphObjectPtr& item) override;
  std::string graphObjectTableDataSourceSubtitleOfItem(FBGraphObjectTableDataSource& dataSource,
                                                       const FBGraphObjectPtr& item) override;
  std::string graphObjectTableDataSourcePictureUrlOfItem(FBGraphObjectTableDataSource& dataSource,
                                                         const FBGraphObjectPtr& item) override;
  bool graphObjectTableDataSourceFilterIncludesItem(FBGraphObjectTableDataSource& dataSource,
                                                    const FBGraphObjectPtr& item) override;
  // FBGraphObjectSelectionChangedDelegate
  void graphObjectTableSelectionDidChange(FBGraphObjectTableSelection& selection) override;
  // FBGraphObjectPagingLoaderDelegate
  void pagingLoaderWillLoadURL(FBGraphObjectPagingLoader& loader, const std::string& url) override;
  void pagingLoaderDidLoadData(FBGraphObjectPagingLoader& loader, const FBGraphObjectPtr& results) override;
  void pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) override;
  void pagingLoaderHandleError(FBGraphObjectPagingLoader& loader, const host::ErrorPtr& error) override;
  void pagingLoaderWasCancelled(FBGraphObjectPagingLoader& loader) override;

 protected:
  FBPlacePickerViewController();
  void viewDidLoad() override;
  void viewDidUnload() override;
  void logInsights(bool cancelled) override;

 private:
  // With skip true a cached answer may stand in for the round trip; with false the server is asked
  // even so.
  void loadDataPostThrottleSkippingRoundTripIfCached(bool skip);
  void searchTextChangedTimerFired();
  void clearData();
  // The object's address serves as the tag, which tells pickers alive at the same time apart in
  // the performance log.
  uint64_t perfTag() const { return reinterpret_cast<uintptr_t>(this); }

  bool hasSearchTextChangedSinceLastQuery_ = false;
  // Not owned, and may be null; each call to it is guarded by a check.
  FBPlacePickerDelegate* delegate_ = nullptr;
  std::set<std::string> fieldsForRequest_;
  FBLocationCoordinate locationCoordinate_;
  int radiusInMeters_ = 1000;
  int resultsLimit_ = 100;
  std::string searchText_;
  host::RunLoop::TimerId searchTextChangedTimer_ = 0;
  FBSessionPtr session_;
  bool trackActiveSession_ = true;
  // Filled in the constructor except for the views, so the data source, selection and loader can
  // be used before the view loads.
  FBPickerParts parts_;
  // Follows session_ and empties the list when that session is no longer open. setSession stops it
  // before switching, so the old session cannot clear the new one's places.
  FBSessionStateWatch sessionWatch_;
};

// "Cafe • 1,234 were here": the category with each word capitalised, then the were-here count
// with grouping in the localised text; parts that are missing are left out.
std::string FBPlaceSubtitle(const FBGraphObjectPtr& place);
// A whole number with "," between groups of three digits.
std::string FBGroupedNumber(int64_t value);

}  // namespace fbsdk
