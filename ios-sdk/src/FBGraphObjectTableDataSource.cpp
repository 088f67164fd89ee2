// FBGraphObjectTableDataSource: sections, rows, cells and row pictures of the pickers.
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"

#include <algorithm>
#include <cctype>

#include "host/core/Log.h"
#include "host/ui/JpegCodec.h"
#include "ios-sdk/src/FBGraphObjectTableCell.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBURLConnection.h"

namespace fbsdk {

using host::ui::IndexPath;

// Turns a flat list of graph objects into the sections, rows and cells of a table.
// appendGraphObjects() only collects items in data_; update() filters, groups and sorts them into
// indexKeys_ and indexMap_, which the table callbacks read, so update() must run before the table
// reloads. Section keys come from indexKeyOfItem() both when grouping and when finding an item
// again, which keeps the two in step. cellForRow() fills cells through the delegates, asks for
// more data when it builds the loading row, and gets pictures that may arrive later and are then
// set on the visible cell.
int FBCompareCaseInsensitive(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The cast matters: std::tolower is undefined for negative char values, which UTF-8 bytes can
    // be.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Texts that differ only in case still get an order ("Abc" before "abc"), so 0 means identical
  // strings.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Numbers come back as their description; a null item, a missing field or another kind of value
// gives an empty string.
std::string FBGraphObjectText(const FBGraphObjectPtr& item, const std::string& key) {
  if (!item) return {};
  const FBGraphValue v = item->objectForKey(key);
  const host::Value& value = v.value();
  if (value.isString()) return value.asString();
  if (value.isNumber()) return value.description();
  return {};
}

// Instances must live in a shared_ptr, because picture loading calls shared_from_this().
std::shared_ptr<FBGraphObjectTableDataSource> FBGraphObjectTableDataSource::init() {
  return std::shared_ptr<FBGraphObjectTableDataSource>(new FBGraphObjectTableDataSource());
}

FBGraphObjectTableDataSource::~FBGraphObjectTableDataSource() {
  // Each picture callback captures a strong reference to the data source, so none should be
  // pending by the time it is destroyed.
  if (!pendingURLConnections_.empty())
    host::Log::Warningf(kFBLogTag, "FBConditionalLog: %s",
                        "FBGraphObjectTableDataSource pending connection did not retain self");
  for (const auto& connection : pendingURLConnections_) connection->cancel();
}

void FBGraphObjectTableDataSource::bindTableView(host::ui::IndexedTableView& tableView) {
  tableView.setDataSource(this);
  tableView.setRowHeight(FBGraphObjectTableCell::kRowHeight);
  // Kept so that a late picture can tell whether its table is still the bound one.
  tableView_ = &tableView;
}

// The index is left alone, so rows already shown stay readable until the next update().
void FBGraphObjectTableDataSource::prepareForNewRequest() {
  data_.reset();
  expectingMoreGraphObjects_ = true;
}

// Unlike prepareForNewRequest() alone, this also empties the index, so items vanish from the
// table's next reload without an update().
void FBGraphObjectTableDataSource::clearGraphObjects() {
  indexKeys_.clear();
  indexMap_.clear();
  prepareForNewRequest();
}

void FBGraphObjectTableDataSource::appendGraphObjects(
    const std::optional<std::vector<FBGraphObjectPtr>>& data) {
  // No vector at all means the list has ended, which removes the loading row; an empty vector
  // changes nothing about that.
  if (!data) {
    expectingMoreGraphObjects_ = false;
    return;
  }
  if (!data_) data_.emplace();
  data_->insert(data_->end(), data->begin(), data->end());
}

void FBGraphObjectTableDataSource::setSortingByFields(const std::vector<std::string>& fieldNames,
                                                      bool ascending) {
  sortDescriptors_.clear();
  // Earlier fields take precedence, and one direction applies to them all.
  for (const std::string& f : fieldNames) sortDescriptors_.push_back({f, ascending});
}

void FBGraphObjectTableDataSource::setSortingBySingleField(const std::string& fieldName, bool ascending) {
  setSortingByFields({fieldName}, ascending);
}

// sectionTitles() switches at once while indexMap_ keeps its old keys, so call update() before the
// table reads again.
void FBGraphObjectTableDataSource::setUseCollation(bool use) {
  if (use == useCollation_) return;
  useCollation_ = use;
  collation_ = use ? &host::ui::IndexedCollation::Current() : nullptr;
}

std::string FBGraphObjectTableDataSource::fieldsForRequestIncluding(
    const std::set<std::string>& fields, const std::vector<std::string>& more) const {
  std::vector<std::string> all(fields.begin(), fields.end());
  all.insert(all.end(), more.begin(), more.end());
  if (!groupByField_.empty()) all.push_back(groupByField_);
  std::sort(all.begin(), all.end(),
            [](const std::string& a, const std::string& b) { return FBCompareCaseInsensitive(a, b) < 0; });
  // std::unique removes only neighbours, hence the sort. Fields {id, name} with more {id, picture}
  // and grouping by name give "id,name,picture"; names differing in case both stay.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::string out;
  for (const std::string& f : all) {
    if (f.empty()) continue;
    if (!out.empty()) out += ",";
    out += f;
  }
  return out;
}

void FBGraphObjectTableDataSource::cancelPendingRequests() {
  // Iterates over a copy, because a completion run by cancel() would erase from the set.
  const auto pending = pendingURLConnections_;
  for (const auto& connection : pending) connection->cancel();
  pendingURLConnections_.clear();
}

// Without a grouping field the key text is empty, so all items share one section.
std::string FBGraphObjectTableDataSource::indexKeyOfItem(const FBGraphObjectPtr& item) const {
  std::string key;
  if (!groupByField_.empty()) key = FBGraphObjectText(item, groupByField_);
  if (collation_) {
    // The collation's section title is the key, which lets sectionItemsForSection() look groups up
    // by title.
    const int section = collation_->sectionForString(key);
    return collation_->sectionTitles()[static_cast<size_t>(section)];
  }
  // Bytes of the form 10xxxxxx continue a character: for a key starting C3 A9, A9 & C0 is 80, so n
  // becomes 2 and the character stays whole.
  if (key.size() > 1) {
    // The first character, a whole UTF-8 sequence.
    size_t n = 1;
    while (n < key.size() && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80) ++n;
    key = key.substr(0, n);
  }
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Rebuilds everything from data_ in local containers and swaps them in at the end, so delegate
// calls made on the way still see the old index. Calling it again after a filter or sort change
// needs no new request.
void FBGraphObjectTableDataSource::update() {
  std::vector<std::string> keys;
  std::map<std::string, std::vector<FBGraphObjectPtr>> map;
  size_t included = 0;
  if (data_) {
    for (const FBGraphObjectPtr& item : *data_) {
      if (controllerDelegate_ &&
          !controllerDelegate_->graphObjectTableDataSourceFilterIncludesItem(*this, item))
        continue;
      ++included;
      const std::string key = indexKeyOfItem(item);
      auto it = map.find(key);
      if (it != map.end()) {
        it->second.push_back(item);
      } else {
        map[key].push_back(item);
        // Each key is recorded once, when its group is created.
        keys.push_back(key);
      }
    }
  }
  if (!sortDescriptors_.empty()) {
    for (auto& [key, items] : map) {
      // Items equal in every sort field keep their order of arrival. Numbers compare as text, so
      // 10 sorts before 9.
      std::stable_sort(items.begin(), items.end(), [&](const FBGraphObjectPtr& a, const FBGraphObjectPtr& b) {
        for (const FBSortDescriptor& d : sortDescriptors_) {
          const int c = FBCompareCaseInsensitive(FBGraphObjectText(a, d.key), FBGraphObjectText(b, d.key));
          if (c != 0) return d.ascending ? c < 0 : c > 0;
        }
        return false;
      });
    }
  }
  // With a collation the section order comes from its own titles, and indexKeys_ is not used for
  // it.
  if (!collation_)
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return FBCompareCaseInsensitive(a, b) < 0; });
  // Counts items left after filtering: five show no headers or index, six do.
  showSections_ = included > 5;
  indexKeys_ = std::move(keys);
  indexMap_ = std::move(map);
}

// A collation lists its sections even when they hold no items; otherwise only groups with items
// appear.
std::vector<std::string> FBGraphObjectTableDataSource::sectionTitles() const {
  return collation_ ? collation_->sectionTitles() : indexKeys_;
}

std::string FBGraphObjectTableDataSource::titleForSection(int section) const {
  const std::vector<std::string> titles = sectionTitles();
  if (section < 0 || section >= static_cast<int>(titles.size())) return {};
  return titles[static_cast<size_t>(section)];
}

// Null stands for both an invalid section and one without items. The pointer refers into indexMap_
// and must not be kept across update() or clearGraphObjects().
const std::vector<FBGraphObjectPtr>* FBGraphObjectTableDataSource::sectionItemsForSection(int section) const {
  const std::vector<std::string> titles = sectionTitles();
  if (section < 0 || section >= static_cast<int>(titles.size())) return nullptr;
  auto it = indexMap_.find(titles[static_cast<size_t>(section)]);
  return it == indexMap_.end() ? nullptr : &it->second;
}

bool FBGraphObjectTableDataSource::isLastSection(int section) const {
  // With no titles the right side is -1, so no valid section matches.
  return section == static_cast<int>(sectionTitles().size()) - 1;
}

bool FBGraphObjectTableDataSource::isActivityIndicatorIndexPath(IndexPath path) const {
  if (!isLastSection(path.section)) return false;
  const auto* items = sectionItemsForSection(path.section);
  // The loading row sits just past the last item: with 12 items in rows 0 to 11 it is row 12.
  return path.row == static_cast<int>(items ? items->size() : 0);
}

// The loading row lies past the items, so it yields null like any invalid path.
FBGraphObjectPtr FBGraphObjectTableDataSource::itemAtIndexPath(IndexPath path) const {
  const auto* items = sectionItemsForSection(path.section);
  if (!items || path.row < 0 || path.row >= static_cast<int>(items->size())) return nullptr;
  return (*items)[static_cast<size_t>(path.row)];
}

std::optional<IndexPath> FBGraphObjectTableDataSource::indexPathForItem(const FBGraphObjectPtr& item) const {
  if (!item) return std::nullopt;
  // Recomputes the key the item was grouped under, so only that one section is searched.
  const std::string key = indexKeyOfItem(item);
  const std::vector<std::string> titles = sectionTitles();
  auto position = std::find(titles.begin(), titles.end(), key);
  if (position == titles.end()) return std::nullopt;
  auto it = indexMap_.find(key);
  if (it == indexMap_.end()) return std::nullopt;
  for (size_t row = 0; row < it->second.size(); ++row) {
    // Matches by graph object identity rather than by pointer, so another object for the same
    // entry can be found.
    if (FBGraphObject::isGraphObjectID(FBGraphValue(it->second[row]), FBGraphValue(item)))
      return IndexPath{static_cast<int>(position - titles.begin()), static_cast<int>(row)};
  }
  return std::nullopt;
}

int FBGraphObjectTableDataSource::numberOfSections(host::ui::IndexedTableView&) {
  return static_cast<int>(sectionTitles().size());
}

int FBGraphObjectTableDataSource::numberOfRowsInSection(host::ui::IndexedTableView&, int section) {
  const auto* items = sectionItemsForSection(section);
  int rows = static_cast<int>(items ? items->size() : 0);
  // The extra row needs a registered delegate to answer it, so 12 items give 13 rows only while
  // more are expected and someone can load them.
  if (isLastSection(section) && expectingMoreGraphObjects_ && dataNeededDelegate_) ++rows;
  return rows;
}

std::optional<std::string> FBGraphObjectTableDataSource::titleForHeaderInSection(
    host::ui::IndexedTableView& table, int section) {
  if (!showSections_ || numberOfRowsInSection(table, section) == 0) return std::nullopt;
  const auto* items = sectionItemsForSection(section);
  // The last section may consist of the loading row alone, which passes the row count check but
  // gets no header.
  if (!items || items->empty()) return std::nullopt;
  return titleForSection(section);
}

std::vector<std::string> FBGraphObjectTableDataSource::sectionIndexTitles(host::ui::IndexedTableView&) {
  if (!showSections_) return {};
  if (collation_) return collation_->sectionIndexTitles();
  // A single section needs no index strip.
  return indexKeys_.size() > 1 ? indexKeys_ : std::vector<std::string>{};
}

int FBGraphObjectTableDataSource::sectionForSectionIndexTitle(host::ui::IndexedTableView&, const std::string&,
                                                              int index) {
  // Without a collation the strip lists the sections themselves, so positions are the same.
  return collation_ ? collation_->sectionForSectionIndexTitleAtIndex(index) : index;
}

bool FBGraphObjectTableDataSource::canEditRow(host::ui::IndexedTableView&, IndexPath) {
  return false;
}

std::shared_ptr<host::ui::TableViewCell> FBGraphObjectTableDataSource::cellForRow(
    host::ui::IndexedTableView& table, IndexPath path) {
  std::shared_ptr<FBGraphObjectTableCell> cell =
      std::dynamic_pointer_cast<FBGraphObjectTableCell>(table.dequeueReusableCell(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<FBGraphObjectTableCell>(kCellIdentifier);
    cell->setSelectionStyle(0);
  }
  // Reused cells still carry their former row's content, so rows without an item must be wiped.
  auto clear = [&] {
    cell->setPicture(nullptr);
    cell->setSubtitle({});
    cell->setTitleSuffix({});
    cell->setTitle({});
    cell->setAccessoryType(host::ui::TableViewCell::kAccessoryNone);
    cell->setSelected(false);
  };
  if (isActivityIndicatorIndexPath(path)) {
    clear();
    cell->startAnimatingActivityIndicator();
    // Building the loading row is what asks for the next page, so paging follows the user's
    // scrolling.
    if (dataNeededDelegate_) dataNeededDelegate_->graphObjectTableDataSourceNeedsData(*this, path);
    return cell;
  }
  // The cell may have served as the loading row before.
  cell->stopAnimatingActivityIndicator();
  const FBGraphObjectPtr item = itemAtIndexPath(path);
  if (!item) {
    clear();
    return cell;
  }
  cell->setPicture(itemPicturesEnabled_ ? tableViewImageForItem(table, item) : nullptr);
  std::string suffix, subtitle, title;
  // Without a controller delegate the texts stay empty, which also clears those of a reused cell.
  if (controllerDelegate_) {
    if (itemTitleSuffixEnabled_)
      suffix = controllerDelegate_->graphObjectTableDataSourceTitleSuffixOfItem(*this, item);
    if (itemSubtitleEnabled_)
      subtitle = controllerDelegate_->graphObjectTableDataSourceSubtitleOfItem(*this, item);
    title = controllerDelegate_->graphObjectTableDataSourceTitleOfItem(*this, item);
  }
  cell->setTitleSuffix(suffix);
  cell->setSubtitle(subtitle);
  cell->setTitle(title);
  const bool selected =
      selectionDelegate_ && selectionDelegate_->graphObjectTableDataSourceSelectionIncludesItem(*this, item);
  cell->setAccessoryType(selected ? host::ui::TableViewCell::kAccessoryCheckmark
                                  : host::ui::TableViewCell::kAccessoryNone);
  cell->setSelected(selected);
  // Runs last, so the delegate's changes override the defaults set above.
  if (controllerDelegate_) controllerDelegate_->graphObjectTableDataSourceCustomizeTableCell(*this, *cell);
  return cell;
}

std::shared_ptr<host::ui::Bitmap> FBGraphObjectTableDataSource::tableViewImageForItem(
    host::ui::IndexedTableView& table, const FBGraphObjectPtr& item) {
  const std::string url = controllerDelegate_
                              ? controllerDelegate_->graphObjectTableDataSourcePictureUrlOfItem(*this, item)
                              : std::string();
  // Shared with the callback because it may run either inside initWithURL() or long after this
  // method has returned.
  struct Lookup {
    bool returned = false;  // the lookup has returned to its caller
    bool completed = false;
    std::shared_ptr<host::ui::Bitmap> image;
  };
  auto lookup = std::make_shared<Lookup>();
  if (!url.empty()) {
    // The connection keeps the data source alive until it completes.
    std::shared_ptr<FBGraphObjectTableDataSource> self = shared_from_this();
    host::ui::IndexedTableView* tablePtr = &table;
    std::shared_ptr<FBURLConnection> connection = FBURLConnection::initWithURL(
        url, [self, lookup, item, tablePtr](FBURLConnection& done, const host::ErrorPtr& error,
                                            const std::optional<host::net::HttpResponse>&,
                                            const std::optional<host::Bytes>& data) {
          // Set even on failure; otherwise a connection that finished during its creation would be
          // added to the pending set below and never removed.
          lookup->completed = true;
          for (auto it = self->pendingURLConnections_.begin(); it != self->pendingURLConnections_.end();
               ++it) {
            if (it->get() == &done) {
              self->pendingURLConnections_.erase(it);
              break;
            }
          }
          if (error || !data) return;
          std::shared_ptr<host::ui::Bitmap> image = host::ui::DecodeImage(data->data(), data->size());
          if (!image) return;
          // An image that arrives before the return is handed to the caller; a later one reaches
          // the table only through the visible cell.
          if (!lookup->returned) lookup->image = image;
          // The table may have gone or been rebound since.
          if (self->tableView_ != tablePtr || !tablePtr) return;
          // The row is looked up afresh, since items may have moved or been filtered out while the
          // picture loaded.
          if (auto path = self->indexPathForItem(item)) {
            if (auto cell = std::dynamic_pointer_cast<FBGraphObjectTableCell>(tablePtr->cellForRow(*path)))
              cell->setPicture(image);
          }
        });
    if (!lookup->completed && connection) pendingURLConnections_.insert(connection);
  }
  lookup->returned = true;
  // The default picture stands in for an empty URL, a failed load or one still under way.
  return lookup->image ? lookup->image : defaultPicture_;
}

}  // namespace fbsdk
