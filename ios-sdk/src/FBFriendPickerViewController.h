// FBFriendPickerViewController: a full-screen list of a user's friends with pictures,
// alphabetical sections and check marks, from which the user picks one or several; it pages
// through the friends request at once and shows a cached list first, refreshing it from the
// network two seconds after the last page. FBFriendPickerCacheDescriptor fetches the same list
// ahead of time into the request cache. Stands on FBViewController, the graph object table
// (data source, selection, cell), the paging loader, FBSession, FBLogger and FBInsights.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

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

// Declares a list controller that serves as delegate to the helpers held in parts_: the data
// source asks it for titles, picture addresses and filtering, the selection reports changes, and
// the paging loader reports pages, completion, errors and cancellation. The inline setters for
// user, fields and orderings store their value and start nothing, so they belong before a load. A
// separate descriptor class can run a paging loader with no view at all. Both classes are created
// through static factories that return shared pointers, and what the picker learns goes out
// through an optional, unowned delegate.
class FBFriendPickerViewController;

inline constexpr const char* FBFriendPickerCacheIdentity = "FBFriendPicker";
inline constexpr const char* kFBFriendPickerDefaultPicture =
    "FacebookSDKResources.bundle/FBFriendPickerView/images/default.png";

class FBFriendPickerDelegate : public FBViewControllerDelegate {
 public:
  // The empty default bodies let a delegate override just the events it cares about.
  virtual void friendPickerViewControllerDataDidChange(FBFriendPickerViewController& picker) { (void)picker; }
  virtual void friendPickerViewControllerSelectionDidChange(FBFriendPickerViewController& picker) {
    (void)picker;
  }
  // Absent: every friend is shown.
  virtual bool friendPickerViewControllerShouldIncludeUser(FBFriendPickerViewController& picker,
                                                           const FBGraphObjectPtr& user) {
    (void)picker, (void)user;
    return true;
  }
  // The default discards the error, so a delegate that wants failures shown or logged has to
  // override this one.
  virtual void friendPickerViewControllerHandleError(FBFriendPickerViewController& picker,
                                                     const host::ErrorPtr& error) {
    (void)picker, (void)error;
  }
};

// Sorting and display are separate types and separate settings, so a list can be sorted by last
// name while titles start with the first name.
enum FBFriendSortOrdering : int { FBFriendSortByFirstName = 0, FBFriendSortByLastName = 1 };
enum FBFriendDisplayOrdering : int { FBFriendDisplayByFirstName = 0, FBFriendDisplayByLastName = 1 };

// Acts as its own loader delegate, but overrides just the completion callback; the other loader
// events keep the base class behaviour.
class FBFriendPickerCacheDescriptor : public FBCacheDescriptor, public FBGraphObjectPagingLoaderDelegate {
 public:
  static std::shared_ptr<FBFriendPickerCacheDescriptor> init();
  static std::shared_ptr<FBFriendPickerCacheDescriptor> initWithUserID(const std::string& userID);
  static std::shared_ptr<FBFriendPickerCacheDescriptor> initWithFieldsForRequest(
      const std::set<std::string>& fields);
  static std::shared_ptr<FBFriendPickerCacheDescriptor> initWithUserID(const std::string& userID,
                                                                       const std::set<std::string>& fields);
  ~FBFriendPickerCacheDescriptor() override;

  // One-way switch: nothing declared here turns it off again, so a descriptor that needs the
  // normal page size has to be a new one.
  void setUsePageLimitOfOne() { usePageLimitOfOne_ = true; }
  void prefetchAndCacheForSession(const FBSessionPtr& session) override;

  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
  const std::string& userID() const { return userID_; }  // "" means "me"
  const FBGraphObjectPagingLoaderPtr& loader() const { return loader_; }
  bool hasCompletedFetch() const { return hasCompletedFetch_; }
  bool usePageLimitOfOne() const { return usePageLimitOfOne_; }

  void pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) override;

 private:
  // Private, so objects come from the static factories. std::make_shared cannot reach a private
  // constructor, which matters when adding another factory.
  FBFriendPickerCacheDescriptor() = default;
  // A set drops duplicates and iterates in sorted order, so {"link", "birthday"} and {"birthday",
  // "link"} end up as equal field lists.
  std::set<std::string> fieldsForRequest_;
  std::string userID_;
  FBGraphObjectPagingLoaderPtr loader_;
  bool hasCompletedFetch_ = false;
  bool usePageLimitOfOne_ = false;
};

// The three delegate bases are public so that the picker itself can be passed wherever a helper
// expects one of those interfaces.
class FBFriendPickerViewController : public FBViewController,
                                     public FBGraphObjectViewControllerDelegate,
                                     public FBGraphObjectSelectionChangedDelegate,
                                     public FBGraphObjectPagingLoaderDelegate {
 public:
  static constexpr double kRefreshDelayMs = 2000;

  static std::shared_ptr<FBFriendPickerViewController> init();
  ~FBFriendPickerViewController() override;

  void loadData();
  void updateView();
  void clearSelection();
  void configureUsingCachedDescriptor(const FBCacheDescriptorPtr& cacheDescriptor);
  static std::shared_ptr<FBFriendPickerCacheDescriptor> cacheDescriptor();
  static std::shared_ptr<FBFriendPickerCacheDescriptor> cacheDescriptorWithUserID(
      const std::string& userID, const std::set<std::string>& fields);
  // Static and given all its inputs, so a request can be built without a picker instance. The data
  // source is a non-const reference and therefore has to exist before the call.
  static FBRequestPtr requestWithUserID(const std::string& userID, const std::set<std::string>& fields,
                                        FBGraphObjectTableDataSource& dataSource,
                                        const FBSessionPtr& session);

  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows);
  // Returns a reference to the pointer inside parts_, as do the other part accessors. Copy the
  // shared pointer if it must outlast the picker.
  const FBGraphObjectTableDataSourcePtr& dataSource() const { return parts_.dataSource; }
  FBFriendPickerDelegate* delegate() const { return delegate_; }
  void setDelegate(FBFriendPickerDelegate* delegate);
  const std::set<std::string>& fieldsForRequest() const { return fieldsForRequest_; }
  // Takes the set by value and moves it in, so a caller passing a temporary pays for no copy.
  void setFieldsForRequest(std::set<std::string> fields) { fieldsForRequest_ = std::move(fields); }
  const FBGraphObjectTableSelectionPtr& selectionManager() const { return parts_.selectionManager; }
  const std::shared_ptr<host::ui::ActivityIndicator>& spinner() const { return parts_.spinner; }
  const std::shared_ptr<host::ui::IndexedTableView>& tableView() const { return parts_.tableView; }
  const std::string& userID() const { return userID_; }
  // Replaces the stored id and leaves the rows already on screen as they are.
  void setUserID(std::string userID) { userID_ = std::move(userID); }
  const FBGraphObjectPagingLoaderPtr& loader() const { return parts_.loader; }
  FBFriendSortOrdering sortOrdering() const { return sortOrdering_; }
  void setSortOrdering(FBFriendSortOrdering ordering) { sortOrdering_ = ordering; }
  FBFriendDisplayOrdering displayOrdering() const { return displayOrdering_; }
  void setDisplayOrdering(FBFriendDisplayOrdering ordering) { displayOrdering_ = ordering; }
  bool trackActiveSession() const { return trackActiveSession_; }
  const FBSessionPtr& session() const { return session_; }
  void setSession(FBSessionPtr session);
  // The data source holds this flag and the picker keeps no copy, so both accessors need
  // parts_.dataSource to be set.
  bool itemPicturesEnabled() const { return parts_.dataSource->itemPicturesEnabled(); }
  void setItemPicturesEnabled(bool on) { parts_.dataSource->setItemPicturesEnabled(on); }
  // Hands out a reference rather than a snapshot. Copy the vector before doing anything that may
  // change the selection, such as clearSelection().
  const std::vector<FBGraphObjectPtr>& selection() const { return parts_.selectionManager->selection(); }

  // FBGraphObjectViewControllerDelegate
  std::string graphObjectTableDataSourceTitleOfItem(FBGraphObjectTableDataSource& dataSource,
                                                    const FBGraphObjectPtr& item) override;
  std::string graphObjectTableDataSourceTitleSuffixOfItem(FBGraphObjectTableDataSource& dataSource,
                                                          const FBGraphObjectPtr& item) override;
  std::string graphObjectTableDataSourcePictureUrlOfItem(FBGraphObjectTableDataSource& dataSource,
                                                         const FBGraphObjectPtr& item) override;
  bool graphObjectTableDataSourceFilterIncludesItem(FBGraphObjectTableDataSource& dataSource,
                                                    const FBGraphObjectPtr& item) override;
  void graphObjectTableDataSourceCustomizeTableCell(FBGraphObjectTableDataSource& dataSource,
                                                    FBGraphObjectTableCell& cell) override;
  // FBGraphObjectSelectionChangedDelegate
  void graphObjectTableSelectionDidChange(FBGraphObjectTableSelection& selection) override;
  // FBGraphObjectPagingLoaderDelegate
  void pagingLoaderWillLoadURL(FBGraphObjectPagingLoader& loader, const std::string& url) override;
  void pagingLoaderDidLoadData(FBGraphObjectPagingLoader& loader, const FBGraphObjectPtr& results) override;
  void pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) override;
  void pagingLoaderHandleError(FBGraphObjectPagingLoader& loader, const host::ErrorPtr& error) override;
  void pagingLoaderWasCancelled(FBGraphObjectPagingLoader& loader) override;

 protected:
  // Protected, so outside code goes through init() while subclasses can still construct the base.
  FBFriendPickerViewController();
  void viewDidLoad() override;
  void viewDidUnload() override;
  void logInsights(bool cancelled) override;

 private:
  void loadDataSkippingRoundTripIfCached(bool skip);
  FBRequestPtr requestForLoadData();
  void clearData();
  // The object's own address serves as the tag: distinct among pickers alive at the same time, but
  // an address can be reused once a picker is destroyed.
  uint64_t perfTag() const { return reinterpret_cast<uintptr_t>(this); }

  bool allowsMultipleSelection_ = true;
  // Not owned. The delegate must outlive the picker or be detached with setDelegate(nullptr)
  // first.
  FBFriendPickerDelegate* delegate_ = nullptr;
  std::set<std::string> fieldsForRequest_;
  // The default is spelled out here, whereas the cache descriptor stores an empty string for the
  // same user.
  std::string userID_ = "me";
  FBFriendSortOrdering sortOrdering_ = FBFriendSortByFirstName;
  FBFriendDisplayOrdering displayOrdering_ = FBFriendDisplayByFirstName;
  bool trackActiveSession_ = true;
  FBSessionPtr session_;
  // Holds the data source, selection manager, spinner, table view and loader together; several
  // inline accessors dereference its members without a null check.
  FBPickerParts parts_;
  // Declared after session_ and parts_, so it is destroyed before them; keep that order when
  // adding members.
  FBSessionStateWatch sessionWatch_;
  // Starts at 0, before any refresh has been scheduled.
  host::RunLoop::TimerId refreshTimer_ = 0;
};

}  // namespace fbsdk
