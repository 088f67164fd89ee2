// FBPickerSupport: the pickers' shared parts.
#include "ios-sdk/src/FBPickerSupport.h"

#include "ios-sdk/src/FBUtility.h"
#include "ios-sdk/src/FBViewResources.h"

namespace fbsdk {

// Builds, wires and takes apart the list parts a picker holds, and finds the picture to ask for
// and to show in a row. create makes the data source first, since the selection and the loader are
// both built on it. loadInto later adds the views, and unload drops them again while the other
// parts stay. create has to run before the other FBPickerParts methods, because they use those
// parts unchecked.
std::string FBPickerPictureField() {
  return FBUtility::isRetinaDisplay() ? "picture.width(100).height(100)" : "picture";
}

// Gives an empty string for a null item, and also when the picture or its data yields no object,
// so callers need no check of their own.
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
  // A row height of zero or less is replaced by 1, so the centre is never worked out from a
  // non-positive height.
  const double rowHeight = table.rowHeight() > 0 ? table.rowHeight() : 1;
  const auto center = FBUtility::centerPointForTable(f.width(), f.height(), rowHeight);
  // The point is computed from the table's size alone, so the table's origin is added: with an
  // origin of (0, 44), a point of (160, 200) becomes (160, 244).
  spinner.setCenter({f.minX() + center.first, f.minY() + center.second});
  spinner.startAnimating();
}

void FBPickerParts::create(const std::string& defaultPicture, FBGraphObjectViewControllerDelegate* picker,
                           FBGraphObjectSelectionChangedDelegate* selectionDelegate,
                           FBGraphObjectPagingMode mode, FBGraphObjectPagingLoaderDelegate* loaderDelegate) {
  dataSource = FBGraphObjectTableDataSource::init();
  dataSource->setDefaultPicture(FBBundleImage(defaultPicture));
  dataSource->setControllerDelegate(picker);
  dataSource->setItemPicturesEnabled(true);
  selectionManager = FBGraphObjectTableSelection::initWithDataSource(dataSource);
  selectionManager->setDelegate(selectionDelegate);
  loader = FBGraphObjectPagingLoader::initWithDataSource(dataSource, mode);
  loader->setDelegate(loaderDelegate);
}

void FBPickerParts::loadInto(host::ui::View& canvas, bool allowsMultipleSelection) {
  // Existing views are kept, so a second call without an unload only repeats the wiring below.
  if (!tableView) {
    tableView = std::make_shared<host::ui::IndexedTableView>(canvas.bounds());
    tableView->setAutoresizingMask(host::ui::kFlexibleWidth | host::ui::kFlexibleHeight);
    canvas.addSubview(tableView);
  }
  if (!spinner) {
    spinner = std::make_shared<host::ui::ActivityIndicator>(host::ui::ActivityIndicator::Style::Gray);
    spinner->setHidesWhenStopped(true);
    spinner->setUserInteractionEnabled(false);
    canvas.addSubview(spinner);
  }
  selectionManager->setAllowsMultipleSelection(allowsMultipleSelection);
  tableView->setAllowsMultipleSelection(allowsMultipleSelection);
  tableView->setDelegate(selectionManager.get());
  dataSource->bindTableView(*tableView);
  loader->setTableView(tableView);
}

void FBPickerParts::unload() {
  loader->setTableView(nullptr);
  spinner.reset();
  tableView.reset();
}

void FBPickerParts::clear() {
  // The objects go before the reload, so the table reads a data source that is already empty.
  dataSource->clearGraphObjects();
  selectionManager->clearSelectionInTableView(tableView.get());
  if (tableView) tableView->reloadData();
  loader->reset();
}

void FBPickerParts::updateView() {
  dataSource->update();
  if (tableView) tableView->reloadData();
}

// The loader, data source and selection were given raw pointers in create and are themselves
// shared, so they may outlive the picker; each pointer is therefore nulled here.
void FBPickerParts::detach() {
  loader->cancel();
  loader->setDelegate(nullptr);
  dataSource->setControllerDelegate(nullptr);
  dataSource->cancelPendingRequests();
  selectionManager->setDelegate(nullptr);
}

}  // namespace fbsdk
