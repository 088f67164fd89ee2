// FBGraphObjectPagingLoader: runs, pages, anchors and errors.
#include "ios-sdk/src/FBGraphObjectPagingLoader.h"

#include <algorithm>

#include "host/core/Log.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {
// Runs a chain of list requests: startLoadingWithRequest() or followNextLink() starts a
// connection, its callback lands in requestCompleted(), and a good answer goes on to
// addResultsAndUpdateView(), which feeds the data source, redraws the table and may call
// followNextLink() again. connection_ holds the request in progress and nextLink_ the page still
// to fetch; following a link empties it. An answer can arrive while its connection is still being
// started, so state is settled before each start. Links are followed only once a session is set,
// and the loader must be owned by a shared_ptr for its callbacks to reach it.
std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find("://");
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return scheme;
}
// "host" or "host:port" of an absolute URL, lower case.
std::string AuthorityOf(const std::string& url) {
  // With "://" at index 5 the authority starts at 8; if the next slash is at 12, its length is 12
  // - 5 - 3 = 4.
  const size_t start = url.find("://");
  if (start == std::string::npos) return {};
  const size_t end = url.find_first_of("/?#", start + 3);
  std::string authority =
      url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
  if (authority.find('@') != std::string::npos) return {};  // no user information in a page link
  std::transform(authority.begin(), authority.end(), authority.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return authority;
}
}  // namespace

// Authorities are compared as text, port included, so a link that spells out a port matches only
// if the base URL does too. Without the empty check, two URLs with no usable authority would
// compare equal.
bool FBIsAcceptableNextLink(const std::string& link) {
  const std::string base = FBSettings::graphBaseURL();
  return SchemeOf(link) == "https" && !AuthorityOf(link).empty() && AuthorityOf(link) == AuthorityOf(base);
}

std::shared_ptr<FBGraphObjectPagingLoader> FBGraphObjectPagingLoader::initWithDataSource(
    FBGraphObjectTableDataSourcePtr dataSource, FBGraphObjectPagingMode pagingMode) {
  std::shared_ptr<FBGraphObjectPagingLoader> out(new FBGraphObjectPagingLoader());
  // Set before setDataSource(), which reads the mode to decide whether to register this loader.
  out->pagingMode_ = pagingMode;
  out->setDataSource(std::move(dataSource));
  out->isResultFromCache_ = false;
  return out;
}

FBGraphObjectPagingLoader::~FBGraphObjectPagingLoader() {
  if (connection_) connection_->cancel();
  // Unregisters only if the source still points here; another loader may have taken it over since.
  if (dataSource_ && dataSource_->dataNeededDelegate() == this) dataSource_->setDataNeededDelegate(nullptr);
}

// Modes other than AsNeeded register no delegate, and without one the data source adds no loading
// row.
void FBGraphObjectPagingLoader::setDataSource(FBGraphObjectTableDataSourcePtr dataSource) {
  if (dataSource_ && dataSource_->dataNeededDelegate() == this) dataSource_->setDataNeededDelegate(nullptr);
  dataSource_ = std::move(dataSource);
  if (dataSource_)
    dataSource_->setDataNeededDelegate(pagingMode_ == FBGraphObjectPagingModeAsNeeded ? this : nullptr);
}

void FBGraphObjectPagingLoader::setTableView(std::shared_ptr<host::ui::IndexedTableView> tableView) {
  tableView_ = std::move(tableView);
  // In Immediate mode a link that arrived while no table was attached waits in nextLink_ and is
  // taken up here.
  if (pagingMode_ == FBGraphObjectPagingModeImmediate && !nextLink_.empty() && tableView_) followNextLink();
}

void FBGraphObjectPagingLoader::updateView() {
  // The data source must regroup first, since reloadData() makes the table read its sections and
  // rows.
  if (dataSource_) dataSource_->update();
  if (tableView_) tableView_->reloadData();
}

void FBGraphObjectPagingLoader::cancel() {
  // The local copy keeps the connection alive through cancel() even if a callback clears
  // connection_ meanwhile.
  if (FBRequestConnectionPtr connection = connection_) connection->cancel();
}

void FBGraphObjectPagingLoader::reset() {
  cancel();
  connection_.reset();
  nextLink_.clear();
}

void FBGraphObjectPagingLoader::StartConnection(FBRequestConnectionPtr connection) {
  // Stored before the start: an answer delivered inside it clears connection_, and storing
  // afterwards would put the finished connection back.
  connection_ = connection;
  connection->startWithCacheIdentity(cacheIdentity_, skipRoundtripIfCached_);
}

void FBGraphObjectPagingLoader::startLoadingWithRequest(FBRequestPtr request,
                                                        const std::string& cacheIdentity,
                                                        bool skipRoundtripIfCached) {
  // Drops the collected items but not the grouped index, so the old rows stay until the next
  // update().
  if (dataSource_) dataSource_->prepareForNewRequest();
  if (connection_) connection_->cancel();
  isResultFromCache_ = false;
  cacheIdentity_ = cacheIdentity;
  skipRoundtripIfCached_ = skipRoundtripIfCached;
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  // The loader owns the connection, so a strong capture in its callback could keep both alive in a
  // cycle.
  std::weak_ptr<FBGraphObjectPagingLoader> weak = weak_from_this();
  connection->addRequest(std::move(request), [weak](const FBRequestConnectionPtr& c,
                                                    const FBGraphValue& result, const host::ErrorPtr& error) {
    auto self = weak.lock();
    if (!self) return;
    // Only ever raised here, so one cached page marks the whole run until the next
    // startLoadingWithRequest().
    if (c && c->isResultFromCache()) self->isResultFromCache_ = true;
    self->requestCompleted(c, result, error);
  });
  // The delegate hears of the load before it starts: an answer from the request cache
  // completes inside the start, and a spinner started after it would never stop.
  if (delegate_) delegate_->pagingLoaderWillLoadURL(*this, connection->urlRequest().url);
  StartConnection(connection);
}

void FBGraphObjectPagingLoader::followNextLink() {
  if (nextLink_.empty() || !session_) return;
  if (connection_) connection_->cancel();
  connection_.reset();
  // A copy, because the delegate call below may change nextLink_.
  const std::string link = nextLink_;
  if (delegate_) delegate_->pagingLoaderWillLoadURL(*this, link);
  FBRequestPtr request = FBRequest::initWithSession(session_, std::string());
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  std::weak_ptr<FBGraphObjectPagingLoader> weak = weak_from_this();
  connection->addRequest(std::move(request), [weak](const FBRequestConnectionPtr& c,
                                                    const FBGraphValue& result, const host::ErrorPtr& error) {
    auto self = weak.lock();
    if (!self) return;
    if (c && c->isResultFromCache()) self->isResultFromCache_ = true;
    self->connection_.reset();
    self->requestCompleted(c, result, error);
  });
  // The request was built with an empty path; the link supplies the complete URL.
  connection->setUrlRequest(host::net::HttpRequest(link));
  // Cleared before the start, because an answer delivered inside it may already store the
  // following link. It also makes repeated calls from the loading row do nothing while a page is
  // on its way.
  nextLink_.clear();
  StartConnection(connection);
}

void FBGraphObjectPagingLoader::graphObjectTableDataSourceNeedsData(FBGraphObjectTableDataSource&,
                                                                    host::ui::IndexPath) {
  if (pagingMode_ == FBGraphObjectPagingModeAsNeeded) followNextLink();
}

void FBGraphObjectPagingLoader::requestCompleted(const FBRequestConnectionPtr&, const FBGraphValue& result,
                                                 const host::ErrorPtr& givenError) {
  // A delegate may drop the last outside reference during the calls below.
  std::shared_ptr<FBGraphObjectPagingLoader> keep = shared_from_this();
  // Cleared before any delegate runs, so a new load started from a callback is not discarded here.
  connection_.reset();
  host::ErrorPtr error = givenError;
  if (!error) {
    const FBGraphValue wrapped = FBGraphObject::graphObjectWrappingObject(result);
    if (const FBGraphObjectPtr& results = wrapped.object()) {
      if (results->objectForKey("data").isArrayLike()) {
        addResultsAndUpdateView(results);
        return;
      }
    }
    // An answer that is no object, or whose "data" is no array, becomes a protocol error carrying
    // the raw answer.
    host::ValueDictionary info;
    info.set(FBErrorParsedJSONResponseKey, result.toValue());
    error = FBMakeError(FBErrorProtocolMismatch, std::move(info), nullptr, session_);
  }
  if (error->domain() == FacebookSDKDomain && error->code() == FBErrorOperationCancelled) {
    if (delegate_) delegate_->pagingLoaderWasCancelled(*this);
  } else if (delegate_) {
    delegate_->pagingLoaderHandleError(*this, error);
  }
}

void FBGraphObjectPagingLoader::addResultsAndUpdateView(const FBGraphObjectPtr& results) {
  std::vector<FBGraphObjectPtr> page;
  const FBGraphValue data = results->objectForKey("data");
  if (FBGraphObjectArrayPtr array = FBGraphObject::graphObjectWrappingObject(data).array()) {
    for (const FBGraphValue& v : array->objectEnumerator())
      if (v.object()) page.push_back(v.object());
  }
  // A page without objects ends the list: its "paging" entry is not read, and std::nullopt tells
  // the data source to expect no more.
  if (page.empty()) {
    nextLink_.clear();
    if (dataSource_) dataSource_->appendGraphObjects(std::nullopt);
    updateView();
    if (delegate_) delegate_->pagingLoaderDidFinishLoading(*this);
    return;
  }
  nextLink_.clear();
  const FBGraphValue paging = results->objectForKey("paging");
  if (FBGraphObjectPtr p = FBGraphObject::graphObjectWrappingObject(paging).object()) {
    const std::string next = FBGraphObjectText(p, "next");
    if (!next.empty()) {
      if (FBIsAcceptableNextLink(next)) {
        nextLink_ = next;
      } else {
        host::Log::Warningf(kFBLogTag,
                            "FBGraphObjectPagingLoader: not following a next page outside the Graph host");
      }
    }
  }
  // Must be read before the new page is appended.
  const bool hadObjects = dataSource_ && dataSource_->hasGraphObjects();
  std::vector<host::ui::IndexPath> visible;
  if (tableView_) visible = tableView_->indexPathsForVisibleRows();
  if (!hadObjects || !tableView_ || visible.empty()) {
    // The first page, or nothing on screen to hold in place.
    if (dataSource_) dataSource_->appendGraphObjects(page);
    updateView();
  } else {
    // Keep the anchor row (the second visible one when there are two or more) where it is.
    const host::ui::IndexPath anchor = visible.size() > 1 ? visible[1] : visible[0];
    // The item is remembered, not just its path, because sorting and grouping may move it to
    // another row or section.
    const FBGraphObjectPtr anchorItem = dataSource_->itemAtIndexPath(anchor);
    const host::ui::Rect before = tableView_->rectForRow(anchor);
    const host::ui::Point offset = tableView_->contentOffset();
    dataSource_->appendGraphObjects(page);
    updateView();
    if (anchorItem && !before.isNull()) {
      if (auto moved = dataSource_->indexPathForItem(anchorItem)) {
        // If the anchor was at y 430 with offset 400 and two 43-point rows land above it, it moves
        // to 516 and the offset becomes 400 + 86 = 486.
        const host::ui::Rect after = tableView_->rectForRow(*moved);
        if (!after.isNull())
          tableView_->setContentOffset({offset.x, offset.y + (after.minY() - before.minY())});
      }
    }
  }
  if (delegate_) delegate_->pagingLoaderDidLoadData(*this, results);
  // Immediate mode without a table leaves the link for setTableView(); AsNeeded leaves it for the
  // loading row.
  if ((pagingMode_ == FBGraphObjectPagingModeImmediate && tableView_) ||
      pagingMode_ == FBGraphObjectPagingModeImmediateViewless)
    followNextLink();
}

}  // namespace fbsdk
