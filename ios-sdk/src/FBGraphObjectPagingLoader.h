// FBGraphObjectPagingLoader: runs a Graph list request for a picker or a cache prefetch, hands
// each page to a graph object table data source and follows the answer's "next" links at once
// or when the table's loading row asks. It keeps the table's visible rows in place while rows
// arrive, remembers whether any answer came from the request cache, and turns malformed
// answers and failures into delegate calls. A "next" link is followed only when it is https on
// the Graph host. Stands on FBRequest, FBRequestConnection, FBSession and the data source.
#pragma once

#include <memory>
#include <string>

#include "host/core/Error.h"
#include "host/ui/IndexedTableView.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"
#include "ios-sdk/src/FBRequest.h"

namespace fbsdk {

class FBGraphObjectPagingLoader;

class FBGraphObjectPagingLoaderDelegate {
 public:
  virtual ~FBGraphObjectPagingLoaderDelegate() = default;
  virtual void pagingLoaderWillLoadURL(FBGraphObjectPagingLoader& loader, const std::string& url) {
    (void)loader, (void)url;
  }
  virtual void pagingLoaderDidLoadData(FBGraphObjectPagingLoader& loader, const FBGraphObjectPtr& results) {
    (void)loader, (void)results;
  }
  virtual void pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader& loader) { (void)loader; }
  virtual void pagingLoaderHandleError(FBGraphObjectPagingLoader& loader, const host::ErrorPtr& error) {
    (void)loader, (void)error;
  }
  virtual void pagingLoaderWasCancelled(FBGraphObjectPagingLoader& loader) { (void)loader; }
};

enum FBGraphObjectPagingMode : int {
  FBGraphObjectPagingModeImmediate = 0,          // follow at once while a table is attached
  FBGraphObjectPagingModeImmediateViewless = 1,  // follow at once, table or not
  FBGraphObjectPagingModeAsNeeded = 2,           // follow when the loading row asks
};

class FBGraphObjectPagingLoader : public std::enable_shared_from_this<FBGraphObjectPagingLoader>,
                                  public FBGraphObjectDataSourceDataNeededDelegate {
 public:
  static std::shared_ptr<FBGraphObjectPagingLoader> initWithDataSource(
      FBGraphObjectTableDataSourcePtr dataSource, FBGraphObjectPagingMode pagingMode);
  ~FBGraphObjectPagingLoader() override;

  void startLoadingWithRequest(FBRequestPtr request, const std::string& cacheIdentity,
                               bool skipRoundtripIfCached);
  void followNextLink();
  void cancel();
  void reset();
  void updateView();

  // FBGraphObjectDataSourceDataNeededDelegate
  void graphObjectTableDataSourceNeedsData(FBGraphObjectTableDataSource& dataSource,
                                           host::ui::IndexPath triggeredByIndexPath) override;

  const std::shared_ptr<host::ui::IndexedTableView>& tableView() const { return tableView_; }
  void setTableView(std::shared_ptr<host::ui::IndexedTableView> tableView);
  const FBGraphObjectTableDataSourcePtr& dataSource() const { return dataSource_; }
  void setDataSource(FBGraphObjectTableDataSourcePtr dataSource);
  FBGraphObjectPagingMode pagingMode() const { return pagingMode_; }
  const std::string& nextLink() const { return nextLink_; }
  void setNextLink(std::string link) { nextLink_ = std::move(link); }
  const FBSessionPtr& session() const { return session_; }
  void setSession(FBSessionPtr session) { session_ = std::move(session); }
  const FBRequestConnectionPtr& connection() const { return connection_; }
  FBGraphObjectPagingLoaderDelegate* delegate() const { return delegate_; }
  void setDelegate(FBGraphObjectPagingLoaderDelegate* delegate) { delegate_ = delegate; }
  bool isResultFromCache() const { return isResultFromCache_; }
  const std::string& cacheIdentity() const { return cacheIdentity_; }
  bool skipRoundtripIfCached() const { return skipRoundtripIfCached_; }

  // Handles a request's outcome (public for tests that hand it answers directly).
  void requestCompleted(const FBRequestConnectionPtr& connection, const FBGraphValue& result,
                        const host::ErrorPtr& error);

 private:
  FBGraphObjectPagingLoader() = default;
  void addResultsAndUpdateView(const FBGraphObjectPtr& results);
  void StartConnection(FBRequestConnectionPtr connection);

  std::shared_ptr<host::ui::IndexedTableView> tableView_;
  FBGraphObjectTableDataSourcePtr dataSource_;
  FBGraphObjectPagingMode pagingMode_ = FBGraphObjectPagingModeImmediate;
  std::string nextLink_;
  FBSessionPtr session_;
  FBRequestConnectionPtr connection_;
  FBGraphObjectPagingLoaderDelegate* delegate_ = nullptr;
  bool isResultFromCache_ = false;
  std::string cacheIdentity_;
  bool skipRoundtripIfCached_ = false;
};
using FBGraphObjectPagingLoaderPtr = std::shared_ptr<FBGraphObjectPagingLoader>;

// Whether a "next" link may be followed: https on the host of the Graph base URL.
bool FBIsAcceptableNextLink(const std::string& link);

}  // namespace fbsdk
