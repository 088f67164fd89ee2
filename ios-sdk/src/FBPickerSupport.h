// FBPickerSupport: what the friend and place pickers share: the picture field and a row's
// picture URL, the spinner over the table's middle row, and the table, spinner, selection,
// data source and loader wired together when the view loads, emptied when the session closes
// and let go of when the picker goes. Stands on the graph object table and the paging loader.
#pragma once

#include <memory>
#include <string>

#include "host/ui/Button.h"
#include "host/ui/IndexedTableView.h"
#include "ios-sdk/src/FBGraphObjectPagingLoader.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"
#include "ios-sdk/src/FBGraphObjectTableSelection.h"

namespace fbsdk {

// The picture field the pickers ask for: larger on a display of scale 2.
std::string FBPickerPictureField();
// A row's picture URL: a string "picture", else "picture" -> "data" -> "url".
std::string FBPickerPictureURL(const FBGraphObjectPtr& item);
// Centres the spinner over the middle row of the table and starts it.
void FBCenterAndStartSpinner(host::ui::ActivityIndicator& spinner, const host::ui::IndexedTableView& table);

// The parts of a picker's list.
struct FBPickerParts {
  FBGraphObjectTableDataSourcePtr dataSource;
  FBGraphObjectTableSelectionPtr selectionManager;
  FBGraphObjectPagingLoaderPtr loader;
  std::shared_ptr<host::ui::ActivityIndicator> spinner;
  std::shared_ptr<host::ui::IndexedTableView> tableView;

  // A data source with the default picture and the picker as controller delegate, a
  // selection on it and a loader in the paging mode, both reporting to the picker.
  void create(const std::string& defaultPicture, FBGraphObjectViewControllerDelegate* picker,
              FBGraphObjectSelectionChangedDelegate* selectionDelegate, FBGraphObjectPagingMode mode,
              FBGraphObjectPagingLoaderDelegate* loaderDelegate);
  // On view load: a table filling the canvas and a spinner in it (when missing), wired to the
  // selection, the data source and the loader.
  void loadInto(host::ui::View& canvas, bool allowsMultipleSelection);
  // On view unload.
  void unload();
  // The session closed: no objects, no selection, a reloaded table and a reset loader.
  void clear();
  void updateView();
  // On the picker's destruction: nothing may call it any more.
  void detach();
};

}  // namespace fbsdk
