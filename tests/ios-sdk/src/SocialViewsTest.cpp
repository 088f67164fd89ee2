// The social client's views without a network: the view controller base's bars and presses,
// the graph object table's sections, rows, cells and selection, the paging loader's answers,
// the pickers' row texts, descriptors and requests, and the profile picture's query.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/Screen.h"
#include "host/ui/TextMetrics.h"
#include "host/ui/UiDriver.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBFriendPickerViewController.h"
#include "ios-sdk/src/FBGraphObjectPagingLoader.h"
#include "ios-sdk/src/FBGraphObjectTableCell.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"
#include "ios-sdk/src/FBGraphObjectTableSelection.h"
#include "ios-sdk/src/FBLoginView.h"
#include "ios-sdk/src/FBPlacePickerViewController.h"
#include "ios-sdk/src/FBProfilePictureView.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBViewController.h"
#include "tests/ios-sdk/src/SocialTestSupport.h"
#include "tools/mkbundle/SocialResources.h"

namespace {

using namespace fbsdk;
using host::ui::IndexPath;

FBGraphObjectPtr Obj(host::ValueDictionary d) {
  return FBGraphObject::graphObjectWrappingDictionary(d);
}
// The middle name is stored only when there is one, so a user without it lacks the field rather
// than holding an empty text. The full "name" leaves it out in both cases: Grace Brewster Hopper
// gets the name "Grace Hopper".
FBGraphObjectPtr User(const std::string& id, const std::string& first, const std::string& last,
                      const std::string& middle = {}) {
  host::ValueDictionary d{
      {"id", host::Value(id)}, {"first_name", host::Value(first)}, {"last_name", host::Value(last)}};
  if (!middle.empty()) d.set("middle_name", host::Value(middle));
  d.set("name", host::Value(first + " " + last));
  return Obj(d);
}

// Gives each test its own main run loop, window and root controller, and resets the process-wide
// state the views lean on. The members are built before SetUp runs, so env already has its
// directory when the bundle is written there, and the directory outlives window and root because
// members are destroyed in reverse order.
class SocialViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<host::ManualClock>();
    // Comes first so that whatever the later steps post to the main loop lands on this one. Its
    // clock is manual: delayed work becomes due when a test calls Advance, not as real time
    // passes.
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock));
    FBURLConnection::resetForTesting();
    host::ui::UiDriver::Reset();
    // The default pictures and silhouettes checked further down are read from this bundle. A
    // failure here is fatal in SetUp, so gtest skips the test body instead of running it without
    // pictures.
    ASSERT_EQ(mkbundle::WriteSocialResources(env.dir().str() + "/bundle"), nullptr);
    FBSession::setDefaultAppID("4242");
    FBProfilePictureView::resetScreenScaleForTesting();
    // The frames expected of presented controllers follow from this size: a canvas starting at 44
    // has 480 - 44 = 436 left in height.
    window = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    root = std::make_shared<host::ui::ViewController>();
    host::ui::ViewController::ShowInWindow(window, root);
  }
  void TearDown() override {
    // The order matters. The roots go first, then the loop is drained while it is still installed,
    // so work queued by their removal runs here and not in the next test. The loop is unset last
    // because the drain needs it.
    host::ui::ViewController::RemoveAllRootsForTesting();
    host::ui::UiDriver::Reset();
    host::RunLoop::Main().RunUntilIdle();
    FBURLConnection::resetForTesting();
    host::RunLoop::SetMain(nullptr);
  }
  std::shared_ptr<host::ManualClock> clock;
  socialtest::ClientEnvironment env;
  std::shared_ptr<host::ui::Window> window;
  std::shared_ptr<host::ui::ViewController> root;
};

// --- the view controller base ---

class PressLog : public FBViewControllerDelegate {
 public:
  // Holds presses in the order they came. One log may serve several controllers; it is handed over
  // as a plain pointer, so a test declares it before them and it is destroyed after them.
  std::vector<std::string> presses;
  void facebookViewControllerCancelWasPressed(FBViewController&) override { presses.push_back("cancel"); }
  void facebookViewControllerDoneWasPressed(FBViewController&) override { presses.push_back("done"); }
};

class CountingController : public FBViewController {
 public:
  // One entry per call of logInsights, holding its "cancelled" flag. An empty list therefore means
  // that no usage was logged, which differs from one entry of false.
  std::vector<bool> insights;

 protected:
  // Replaces the base's logging, so presses can be checked without a session.
  void logInsights(bool cancelled) override { insights.push_back(cancelled); }
};

// Turns the toolbar into names that a test can compare as a list. No toolbar gives an empty list,
// the same as a toolbar without items, so callers check the toolbar itself where that difference
// counts.
std::vector<std::string> ItemNames(const FBViewController& c) {
  std::vector<std::string> out;
  if (!c.toolbar()) return out;
  for (const auto& item : c.toolbar()->items()) {
    if (item->isFlexibleSpace()) {
      // Spaces are told apart first, and the title is then found by identity, not by its text:
      // with the title "Pick" the list still reads "title". What is left is a button and goes by
      // its own label.
      out.push_back("flex");
    } else if (item == c.titleLabel()) {
      out.push_back("title");
    } else {
      out.push_back(item->title());
    }
  }
  return out;
}

// A title always comes with five items, because a flexible space stands in for a missing button
// and keeps the title between two equal halves. With Cancel alone the extra space is at the end,
// with Done alone at the start. Without a title, one space in front of Done pushes it to the
// right.
TEST_F(SocialViewsTest, PresentedBarFollowsButtonsAndTitle) {
  const struct {
    bool cancel, done, title;
    std::vector<std::string> items;
  } cases[] = {
      {true, false, false, {"Cancel"}},
      {true, false, true, {"Cancel", "flex", "title", "flex", "flex"}},
      {false, true, false, {"flex", "Done"}},
      {false, true, true, {"flex", "flex", "title", "flex", "Done"}},
      {true, true, false, {"Cancel", "flex", "Done"}},
      {true, true, true, {"Cancel", "flex", "title", "flex", "Done"}},
  };
  for (const auto& k : cases) {
    auto c = std::make_shared<CountingController>();
    // The controller is presented with both buttons, and the case's changes are made afterwards.
    // This shows that the bar is rebuilt while it is on screen; the last case depends on both
    // buttons being there by default.
    c->presentModallyFromViewController(*root, false, nullptr);
    if (!k.cancel) c->setCancelButton(nullptr);
    if (!k.done) c->setDoneButton(nullptr);
    if (k.title) c->setTitle("Pick");
    EXPECT_EQ(ItemNames(*c), k.items) << k.cancel << k.done << k.title;
    EXPECT_EQ(c->titleLabel() != nullptr, k.title);
    ASSERT_NE(c->toolbar(), nullptr);
    // The canvas keeps this frame in each case, since at least one button remains and so does the
    // bar.
    EXPECT_EQ(c->canvasView()->frame(), host::ui::Rect(0, 44, 320, 436));
    // The root is freed and the loop drained before the next round presents its own controller
    // from the same root.
    root->dismissViewController(false);
    host::RunLoop::Main().RunUntilIdle();
  }
}

TEST_F(SocialViewsTest, BarEdgeCases) {
  auto c = std::make_shared<CountingController>();
  // Animated presentation is remembered for the way out: the flag passed here is what
  // dismissAnimated() gives back, and dismissal on a press is on by default.
  c->presentModallyFromViewController(*root, true, nullptr);
  EXPECT_TRUE(c->autoDismiss());
  EXPECT_TRUE(c->dismissAnimated());
  // The same button again leaves the bar as it is (its items are the same objects).
  const auto items = c->toolbar()->items();
  c->setCancelButton(c->cancelButton());
  EXPECT_EQ(c->toolbar()->items(), items);
  // Without buttons there is no toolbar and the canvas has the whole view.
  c->setCancelButton(nullptr);
  // Done was the last button left, so this call is the one that takes the toolbar away and hands
  // its 44 points back to the canvas.
  c->setDoneButton(nullptr);
  EXPECT_EQ(c->toolbar(), nullptr);
  EXPECT_EQ(c->canvasView()->frame(), c->view()->bounds());

  // Pushed on a navigation stack: only Done, on the navigation bar.
  auto pushed = std::make_shared<CountingController>();
  auto nav = host::ui::NavigationController::WithRoot(pushed);
  // Asking for the view loads it, and with it the pushed controller's bar items; they are checked
  // without showing the stack in the window.
  nav->view();
  EXPECT_EQ(pushed->toolbar(), nullptr);
  EXPECT_EQ(pushed->navigationItem().rightBarButtonItem(), pushed->doneButton());
  EXPECT_EQ(pushed->navigationItem().leftBarButtonItem(), nullptr);
}

TEST_F(SocialViewsTest, PressesDismissOnlyWhatWasPresentedAndCallTheHandlerOnce) {
  PressLog log;
  // Not presented: the delegate hears it, nothing else happens.
  auto lone = std::make_shared<CountingController>();
  lone->setDelegate(&log);
  // Loads the view without presenting it, so the press below meets a controller that has nothing
  // to dismiss. That is why neither insights nor a handler is involved.
  lone->view();
  lone->doneButton()->press();
  EXPECT_EQ(log.presses, (std::vector<std::string>{"done"}));
  EXPECT_TRUE(lone->insights.empty());

  auto c = std::make_shared<CountingController>();
  c->setDelegate(&log);
  std::vector<bool> handled;
  // The handler's flag has the opposite sense to the one given to logInsights: Cancel yields done
  // == false here and cancelled == true there. The lambda holds c and handled by reference, so
  // both must live as long as the handler does.
  c->presentModallyFromViewController(*root, false, [&](FBViewController& sender, bool done) {
    EXPECT_EQ(&sender, c.get());
    handled.push_back(done);
  });
  // The tap goes through the window by the button's text, so it also proves that the bar is really
  // on screen, unlike the direct press() calls around it.
  ASSERT_TRUE(host::ui::UiDriver::Tap(host::ui::UiDriver::FindByText("Cancel")));
  EXPECT_EQ(log.presses.back(), "cancel");
  EXPECT_EQ(c->insights, (std::vector<bool>{true}));
  EXPECT_EQ(handled, (std::vector<bool>{false}));
  // Without animation the root is free as soon as the tap returns. The handler's release is
  // checked only after the loop has run, since it is tied to the view's disappearance.
  EXPECT_EQ(root->presentedViewController(), nullptr);
  host::RunLoop::Main().RunUntilIdle();
  // Once the view disappeared the handler is gone: a later press calls nothing.
  EXPECT_FALSE(c->handler());
  c->doneButton()->press();
  // The count stays at one although Done was pressed after Cancel: a presentation is answered
  // once, by whichever press came first.
  EXPECT_EQ(handled.size(), 1u);
}

// --- the graph object table ---

class Titles : public FBGraphObjectViewControllerDelegate, public FBGraphObjectDataSourceDataNeededDelegate {
 public:
  // Counts the requests for more data. The class answers none of them, so the table stays in its
  // loading state until the test appends something.
  int needs = 0;
  // The name that the filter leaves out. The default matches none of the names used in these
  // tests, so everything passes until a test sets another. The data source asks again on update(),
  // not when this changes.
  std::string excluded = "(nobody)";
  std::string graphObjectTableDataSourceTitleOfItem(FBGraphObjectTableDataSource&,
                                                    const FBGraphObjectPtr& item) override {
    return FBGraphObjectText(item, "name");
  }
  bool graphObjectTableDataSourceFilterIncludesItem(FBGraphObjectTableDataSource&,
                                                    const FBGraphObjectPtr& item) override {
    return FBGraphObjectText(item, "name") != excluded;
  }
  void graphObjectTableDataSourceNeedsData(FBGraphObjectTableDataSource&, IndexPath) override { ++needs; }
};

// Ids count up from "1" in each call, so objects from two calls share ids: alice and the nameless
// object are both "1" in the sections test. An empty name leaves the field out altogether.
std::vector<FBGraphObjectPtr> Named(const std::vector<std::string>& names) {
  std::vector<FBGraphObjectPtr> out;
  int i = 0;
  for (const auto& n : names) {
    host::ValueDictionary d{{"id", host::Value(std::to_string(++i))}};
    if (!n.empty()) d.set("name", host::Value(n));
    out.push_back(Obj(d));
  }
  return out;
}

// Five objects show no headers and seven do, but the index is built either way. Rows are thus
// addressed by section and row even while the table looks like one plain list.
TEST_F(SocialViewsTest, SectionsAppearFromSixObjectsAndKeysAreFirstLetters) {
  Titles titles;
  auto ds = FBGraphObjectTableDataSource::init();
  ds->setControllerDelegate(&titles);
  ds->setGroupByField("name");
  ds->setSortingBySingleField("name", true);
  host::ui::IndexedTableView table(host::ui::Rect(0, 0, 320, 400));
  ds->bindTableView(table);
  // Binding the table sets its row height, so the caller doesn't have to.
  EXPECT_EQ(table.rowHeight(), 43);

  ds->appendGraphObjects(Named({"alice", "Adam", "bob", "Cy", "dan"}));
  ds->update();
  EXPECT_FALSE(ds->showSections());
  EXPECT_EQ(ds->titleForHeaderInSection(table, 0), std::nullopt);
  EXPECT_TRUE(ds->sectionIndexTitles(table).empty());
  // Keys are upper-cased first letters: "alice" and "Adam" share "A", so five objects give four
  // sections. "Adam" then comes before "alice", since d sorts before l.
  EXPECT_EQ(ds->indexKeys(), (std::vector<std::string>{"A", "B", "C", "D"}));
  // Within a section rows are sorted without regard to case.
  EXPECT_EQ(FBGraphObjectText(ds->itemAtIndexPath({0, 0}), "name"), "Adam");
  EXPECT_EQ(FBGraphObjectText(ds->itemAtIndexPath({0, 1}), "name"), "alice");

  ds->appendGraphObjects(Named({"", "erin"}));  // the nameless one files under ""
  ds->update();
  EXPECT_TRUE(ds->showSections());
  // The empty key sorts in front of the letters, so from here on section 0 is the nameless object
  // and "A" has moved from section 0 to section 1.
  EXPECT_EQ(ds->indexKeys(), (std::vector<std::string>{"", "A", "B", "C", "D", "E"}));
  EXPECT_EQ(ds->titleForHeaderInSection(table, 1), "A");
  EXPECT_EQ(ds->sectionIndexTitles(table).size(), 6u);

  // Filtering, then lookups out of range.
  titles.excluded = "erin";
  // A changed filter takes effect with the next update(). Erin was the only object under "E", so
  // the whole section goes, not just its row.
  ds->update();
  EXPECT_EQ(ds->indexKeys().back(), "D");
  // A negative section, a row past the end of its section and a section past the last one all give
  // null, so callers can test the result instead of checking ranges first.
  EXPECT_EQ(ds->itemAtIndexPath({-1, 0}), nullptr);
  EXPECT_EQ(ds->itemAtIndexPath({0, 5}), nullptr);
  EXPECT_EQ(ds->itemAtIndexPath({9, 0}), nullptr);
  // The lookup takes a fresh object, not the stored one, so it works by content. Adam is found as
  // the first row of section 1, behind the section of the empty key. The same name with id "99" is
  // not found: the id has to agree too.
  auto found = ds->indexPathForItem(Obj({{"id", host::Value("2")}, {"name", host::Value("Adam")}}));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (IndexPath{1, 0}));
  EXPECT_FALSE(ds->indexPathForItem(Obj({{"id", host::Value("99")}, {"name", host::Value("Adam")}})));

  // Clearing empties the index at once; appending alone does not rebuild it.
  ds->clearGraphObjects();
  EXPECT_TRUE(ds->indexKeys().empty());
  EXPECT_FALSE(ds->hasGraphObjects());
}

TEST_F(SocialViewsTest, LoadingRowOnlyInTheLastSectionWhileMoreIsExpectedAndSomeoneFetches) {
  Titles titles;
  auto ds = FBGraphObjectTableDataSource::init();
  ds->setControllerDelegate(&titles);
  ds->setGroupByField("name");
  // The table is tall enough for both sections and the loading row. That matters below, because
  // the request for data comes from the loading row becoming visible.
  host::ui::IndexedTableView table(host::ui::Rect(0, 0, 320, 800));
  ds->bindTableView(table);
  ds->appendGraphObjects(Named({"ann", "ben"}));
  ds->update();
  EXPECT_EQ(ds->numberOfRowsInSection(table, 1), 1);  // nobody fetches yet
  // From here someone can fetch, and since a new data source expects more objects, section 1 grows
  // from one row to two. Section 0 stays at one because it isn't the last.
  ds->setDataNeededDelegate(&titles);
  EXPECT_EQ(ds->numberOfRowsInSection(table, 0), 1);
  EXPECT_EQ(ds->numberOfRowsInSection(table, 1), 2);
  EXPECT_TRUE(ds->isActivityIndicatorIndexPath({1, 1}));
  EXPECT_FALSE(ds->isActivityIndicatorIndexPath({0, 1}));
  table.reloadData();
  EXPECT_EQ(titles.needs, 1);  // the visible loading row asked once
  auto loading = std::dynamic_pointer_cast<FBGraphObjectTableCell>(table.cellForRow({1, 1}));
  ASSERT_NE(loading, nullptr);
  ASSERT_NE(loading->activityIndicator(), nullptr);
  EXPECT_TRUE(loading->activityIndicator()->isAnimating());
  EXPECT_EQ(loading->title(), "");
  // Appending nullopt, as opposed to an empty list of objects, says that no more will come. The
  // loading row goes at once, without an update().
  ds->appendGraphObjects(std::nullopt);
  EXPECT_EQ(ds->numberOfRowsInSection(table, 1), 1);
}

TEST_F(SocialViewsTest, FieldsAreUniqueAndAlphabetical) {
  auto ds = FBGraphObjectTableDataSource::init();
  ds->setGroupByField("first_name");
  // The result is the union of both sets and the grouping field, so "id" and "first_name" appear
  // once although they are named twice. The order is by character code, which puts the capital in
  // "Birthday" before the lower-case names.
  EXPECT_EQ(ds->fieldsForRequestIncluding({"Birthday", "id"}, {"name", "id", "picture", "first_name"}),
            "Birthday,first_name,id,name,picture");
  EXPECT_EQ(ds->fieldsForRequestIncluding({}, {}), "first_name");
  // The friends request with the picker's grouping.
  ds->setGroupByField("first_name");
  // No session is given: the request is built and inspected but not sent. The picker adds its own
  // fields to the grouping field of the data source it is handed.
  FBRequestPtr r = FBFriendPickerViewController::requestWithUserID("me", {}, *ds, nullptr);
  EXPECT_EQ(r->graphPath(), "me/friends");
  EXPECT_EQ(r->parameters().string("fields"), "first_name,id,last_name,middle_name,name,picture");
}

TEST_F(SocialViewsTest, SelectionTogglesAndAnnouncesLater) {
  struct Changes : FBGraphObjectSelectionChangedDelegate {
    int count = 0;
    void graphObjectTableSelectionDidChange(FBGraphObjectTableSelection&) override { ++count; }
  } changes;
  Titles titles;
  auto ds = FBGraphObjectTableDataSource::init();
  ds->setControllerDelegate(&titles);
  ds->appendGraphObjects(Named({"a", "b", "c"}));
  ds->update();
  // Creating the selection also registers it with the data source. A tap then travels from the
  // table to the selection as its delegate, and the data source asks the selection which rows
  // carry a check mark.
  auto sel = FBGraphObjectTableSelection::initWithDataSource(ds);
  EXPECT_EQ(ds->selectionDelegate(), sel.get());
  sel->setDelegate(&changes);
  // The selection and the table each have their own switch for multiple choice. The test keeps the
  // two equal, here and when it turns them on below.
  sel->setAllowsMultipleSelection(false);
  host::ui::IndexedTableView table(host::ui::Rect(0, 0, 320, 400));
  table.setAllowsMultipleSelection(false);
  ds->bindTableView(table);
  table.setDelegate(sel.get());
  table.reloadData();

  table.tapRow({0, 0});
  EXPECT_EQ(changes.count, 0);  // never at once
  // The announcement is due at 100: nothing at 99, one call after one more. A caller who needs the
  // new selection at once must read it instead of waiting for the delegate.
  host::RunLoop::Main().Advance(99);
  EXPECT_EQ(changes.count, 0);
  host::RunLoop::Main().Advance(1);
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(table.cellForRow({0, 0})->accessoryType(), host::ui::TableViewCell::kAccessoryCheckmark);
  // Another row moves the check mark; the same row again clears it.
  table.tapRow({0, 1});
  ASSERT_EQ(sel->selection().size(), 1u);
  EXPECT_EQ(FBGraphObjectText(sel->selection()[0], "name"), "b");
  EXPECT_EQ(table.cellForRow({0, 0})->accessoryType(), host::ui::TableViewCell::kAccessoryNone);
  table.tapRow({0, 1});
  EXPECT_TRUE(sel->selection().empty());
  host::RunLoop::Main().Advance(100);
  // One announcement from before plus one for each of the two taps since. Two changes within the
  // same delay are not merged into one.
  EXPECT_EQ(changes.count, 3);

  // Multiple selection keeps both; a change replaces the list rather than editing it.
  sel->setAllowsMultipleSelection(true);
  table.setAllowsMultipleSelection(true);
  table.tapRow({0, 0});
  // Keeps the list as it is now. The next tap puts a new list in its place, so this one still
  // holds one object while the selection has two, and a reader may walk it across changes.
  const auto before = sel->selectionList();
  table.tapRow({0, 2});
  EXPECT_EQ(before->size(), 1u);
  EXPECT_EQ(sel->selection().size(), 2u);
  EXPECT_NE(sel->description().find("allowsMultipleSelection: YES"), std::string::npos);
  // The description names objects by id: rows 0 and 2 are "a" and "c", which Named numbered 1 and
  // 3.
  EXPECT_NE(sel->description().find("selection: [1, 3]>"), std::string::npos);
  sel->clearSelectionInTableView(&table);
  EXPECT_TRUE(sel->selection().empty());
  host::RunLoop::Main().Advance(100);  // the last announcement lets go of the selection
  // With the pending announcements run, this was the last reference. The data source reports null
  // afterwards, so it doesn't keep the selection alive.
  sel.reset();
  EXPECT_EQ(ds->selectionDelegate(), nullptr);
}

TEST_F(SocialViewsTest, CellLayoutPlacesPictureTitleSuffixAndSubtitle) {
  FBGraphObjectTableCell cell("fbTableCell");
  cell.setFrame(host::ui::Rect(0, 0, 320, 43));
  cell.setTitle("Ada");
  cell.layoutSubviews();
  EXPECT_EQ(cell.textLabelPtr()->frame(), host::ui::Rect(4, 11, 312, 20));
  EXPECT_TRUE(cell.pictureView()->hidden());
  EXPECT_TRUE(cell.detailTextLabelPtr()->hidden());

  cell.setPicture(std::make_shared<host::ui::Bitmap>(40, 40));
  cell.setSubtitle("Cafe");
  cell.setTitleSuffix("Lovelace");
  cell.setBoldTitleSuffix(true);
  // The title is measured with the plain 16-point font that it is drawn in, plus one space as the
  // gap to the suffix. A bold title would have another width and move the suffix.
  const auto title = host::ui::TextMetrics::Measure("Ada", {16, false});
  const auto space = host::ui::TextMetrics::Measure(" ", {16, false});
  ASSERT_TRUE(title && space);
  const double t = title->width + space->width;
  // The picture takes 1 to 41 and the text starts at 46, which leaves 320 - 46 - 4 = 270. The
  // title moves up to 3 to make room for the subtitle at 3 + 20 = 23. The suffix gets what the
  // title leaves, 270 - t. The setters alone bring this about, with no call to layoutSubviews().
  EXPECT_EQ(cell.pictureView()->frame(), host::ui::Rect(1, 1, 40, 40));
  EXPECT_EQ(cell.detailTextLabelPtr()->frame(), host::ui::Rect(46, 23, 270, 15));
  EXPECT_EQ(cell.textLabelPtr()->frame(), host::ui::Rect(46, 3, t, 20));
  EXPECT_EQ(cell.titleSuffixLabel()->frame(), host::ui::Rect(46 + t, 3, 270 - t, 20));
  EXPECT_TRUE(cell.titleSuffixLabel()->bold());
  EXPECT_FALSE(cell.textLabelPtr()->bold());
  EXPECT_FALSE(cell.detailTextLabelPtr()->hidden());
}

// --- the paging loader ---

class LoaderLog : public FBGraphObjectPagingLoaderDelegate {
 public:
  // Callbacks in the order they came, so a test can tell both which one was called and that no
  // other was.
  std::vector<std::string> events;
  // The last error as the very object received, which lets a test check that it was passed on and
  // not wrapped.
  host::ErrorPtr error;
  void pagingLoaderWillLoadURL(FBGraphObjectPagingLoader&, const std::string& url) override {
    events.push_back("will " + url);
  }
  void pagingLoaderDidLoadData(FBGraphObjectPagingLoader&, const FBGraphObjectPtr&) override {
    events.push_back("data");
  }
  void pagingLoaderDidFinishLoading(FBGraphObjectPagingLoader&) override { events.push_back("finished"); }
  void pagingLoaderHandleError(FBGraphObjectPagingLoader&, const host::ErrorPtr& e) override {
    events.push_back("error");
    error = e;
  }
  void pagingLoaderWasCancelled(FBGraphObjectPagingLoader&) override { events.push_back("cancelled"); }
};

// Builds an answer in the shape of a Graph page. An empty next link leaves out "paging" entirely,
// as on a last page.
host::Value Page(const std::vector<std::string>& ids, const std::string& next) {
  host::ValueArray data;
  for (const auto& id : ids)
    data.emplace_back(host::ValueDictionary{{"id", host::Value(id)}, {"name", host::Value("n" + id)}});
  host::ValueDictionary page{{"data", host::Value(data)}};
  if (!next.empty()) page.set("paging", host::Value(host::ValueDictionary{{"next", host::Value(next)}}));
  return host::Value(page);
}

TEST_F(SocialViewsTest, LoaderAnswersMalformedCancelledAndForeignLinks) {
  // Makes this host the Graph host, against which the loader checks next links below. The answers
  // themselves are given straight to requestCompleted, with no connection behind them.
  env.UsePeer("https://graph.test.example", "");
  auto ds = FBGraphObjectTableDataSource::init();
  auto loader = FBGraphObjectPagingLoader::initWithDataSource(ds, FBGraphObjectPagingModeImmediate);
  LoaderLog log;
  loader->setDelegate(&log);
  // A "data" that is a dictionary: the code-4 error holding the raw answer.
  const host::Value bad(
      host::ValueDictionary{{"data", host::Value(host::ValueDictionary{{"x", host::Value(1)}})}});
  loader->requestCompleted(nullptr, FBGraphValue(bad), nullptr);
  ASSERT_EQ(log.events, (std::vector<std::string>{"error"}));
  EXPECT_EQ(log.error->domain(), FacebookSDKDomain);
  EXPECT_EQ(log.error->code(), FBErrorProtocolMismatch);
  EXPECT_EQ(log.error->userInfo().get(FBErrorParsedJSONResponseKey), bad);
  // A cancelled connection is not an error.
  loader->requestCompleted(nullptr, FBGraphValue(), FBMakeError(FBErrorOperationCancelled));
  // Cancellation has its own callback, and log.error keeps the previous error.
  EXPECT_EQ(log.events.back(), "cancelled");
  // Transport errors pass unchanged.
  auto transport = host::Error::Make("host.net", 7, "refused");
  loader->requestCompleted(nullptr, FBGraphValue(), transport);
  EXPECT_EQ(log.error, transport);

  // Mode 0 without a table keeps the next link; only a Graph-host https link is kept.
  loader->requestCompleted(
      nullptr, FBGraphValue(Page({"1"}, "https://graph.test.example/me/friends?offset=1")), nullptr);
  EXPECT_EQ(loader->nextLink(), "https://graph.test.example/me/friends?offset=1");
  EXPECT_EQ(ds->data()->size(), 1u);
  const char* refused[] = {"http://graph.test.example/me/friends?offset=2", "https://elsewhere.example/x",
                           "https://user@graph.test.example/x", "graph.test.example/me"};
  // Each page follows one whose link is known, and the link is empty afterwards, so a refused link
  // also clears an accepted one. The four fail by scheme, by host, by a user part before the host,
  // and by having no scheme.
  for (const char* link : refused) {
    loader->requestCompleted(nullptr, FBGraphValue(Page({"2"}, link)), nullptr);
    EXPECT_EQ(loader->nextLink(), "") << link;
  }
  // Every page reaches the data source, table or not.
  EXPECT_EQ(ds->data()->size(), 5u);
  // An empty page ends the list.
  loader->requestCompleted(nullptr, FBGraphValue(Page({}, "")), nullptr);
  EXPECT_EQ(log.events.back(), "finished");
  EXPECT_FALSE(ds->expectingMoreGraphObjects());
}

TEST_F(SocialViewsTest, LoaderKeepsTheSecondVisibleRowInPlace) {
  env.UsePeer("https://graph.test.example", "");
  Titles titles;
  auto ds = FBGraphObjectTableDataSource::init();
  ds->setControllerDelegate(&titles);
  ds->setGroupByField("name");
  ds->setSortingBySingleField("name", true);
  auto table = std::make_shared<host::ui::IndexedTableView>(host::ui::Rect(0, 0, 320, 200));
  ds->bindTableView(*table);
  auto loader = FBGraphObjectPagingLoader::initWithDataSource(ds, FBGraphObjectPagingModeAsNeeded);
  loader->setTableView(table);
  auto page = [](const std::vector<std::string>& names) {
    host::ValueArray data;
    for (const auto& n : names)
      data.emplace_back(host::ValueDictionary{{"id", host::Value(n)}, {"name", host::Value(n)}});
    return host::Value(host::ValueDictionary{{"data", host::Value(data)}});
  };
  // Seven objects are enough for section headers, so the table already shows "M" and "N" before
  // the second page comes.
  loader->requestCompleted(nullptr, FBGraphValue(page({"m1", "m2", "m3", "m4", "m5", "n1", "n2"})), nullptr);
  table->setContentOffset({0, 60});
  const auto visible = table->indexPathsForVisibleRows();
  ASSERT_GE(visible.size(), 2u);
  // The object is kept, not its index path, because the new section in front will change the path.
  // It is then looked up again by content.
  const FBGraphObjectPtr anchor = ds->itemAtIndexPath(visible[1]);
  // The distance of the row's top from the top of the visible area. Three rows of 43 points put
  // 129 points and a header above the anchor, so the offset has to grow by the same amount for
  // this distance to hold.
  const double onScreen = table->rectForRow(visible[1]).minY() - table->contentOffset().y;
  // Rows arrive above the anchor (section "A") and below it.
  loader->requestCompleted(nullptr, FBGraphValue(page({"a1", "a2", "a3", "z1"})), nullptr);
  const auto moved = ds->indexPathForItem(anchor);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(table->rectForRow(*moved).minY() - table->contentOffset().y, onScreen, 1e-9);
}

// --- pickers without a network ---

TEST_F(SocialViewsTest, FriendRowTextsAndBoldParts) {
  auto picker = FBFriendPickerViewController::init();
  auto& ds = *picker->dataSource();
  const auto plain = User("1", "Ada", "Lovelace");
  const auto middle = User("2", "Grace", "Hopper", "Brewster");
  // The first name is the title and the last name the suffix by default. The middle name stays
  // with the first name whichever side that is on, as the lines for "Grace Brewster" show.
  EXPECT_EQ(picker->graphObjectTableDataSourceTitleOfItem(ds, plain), "Ada");
  EXPECT_EQ(picker->graphObjectTableDataSourceTitleSuffixOfItem(ds, plain), "Lovelace");
  EXPECT_EQ(picker->graphObjectTableDataSourceTitleOfItem(ds, middle), "Grace Brewster");
  picker->setDisplayOrdering(FBFriendDisplayByLastName);
  EXPECT_EQ(picker->graphObjectTableDataSourceTitleOfItem(ds, middle), "Hopper");
  EXPECT_EQ(picker->graphObjectTableDataSourceTitleSuffixOfItem(ds, middle), "Grace Brewster");

  // The bold part is the one the list is sorted by. If sorting and display agree, that is the
  // title; sorted by last name but shown first name first, "Lovelace" in "Ada Lovelace" is bold,
  // which is the suffix.
  const struct {
    FBFriendSortOrdering sort;
    FBFriendDisplayOrdering display;
    bool boldTitle;
  } cases[] = {{FBFriendSortByFirstName, FBFriendDisplayByFirstName, true},
               {FBFriendSortByLastName, FBFriendDisplayByLastName, true},
               {FBFriendSortByLastName, FBFriendDisplayByFirstName, false},
               {FBFriendSortByFirstName, FBFriendDisplayByLastName, false}};
  for (const auto& k : cases) {
    picker->setSortOrdering(k.sort);
    picker->setDisplayOrdering(k.display);
    FBGraphObjectTableCell cell("fbTableCell");
    picker->graphObjectTableDataSourceCustomizeTableCell(ds, cell);
    EXPECT_EQ(cell.boldTitle(), k.boldTitle);
    EXPECT_EQ(cell.boldTitleSuffix(), !k.boldTitle);
  }
  // Picture URLs: a string, else picture.data.url.
  EXPECT_EQ(FBPickerPictureURL(Obj({{"picture", host::Value("https://p/1")}})), "https://p/1");
  EXPECT_EQ(FBPickerPictureURL(Obj(
                {{"picture",
                  host::Value(host::ValueDictionary{
                      {"data", host::Value(host::ValueDictionary{{"url", host::Value("https://p/2")}})}})}})),
            "https://p/2");
  EXPECT_EQ(FBPickerPictureURL(Obj({})), "");
  // The default picture comes from the resource bundle.
  ASSERT_NE(ds.defaultPicture(), nullptr);
  EXPECT_EQ(ds.defaultPicture()->pixelWidth(), 40);
}

TEST_F(SocialViewsTest, DescriptorsAndTheirTypes) {
  auto friends = FBFriendPickerViewController::cacheDescriptorWithUserID("42", {"birthday"});
  // A radius or limit of 0 means "use the default", giving 1000 and 100. Values such as 250 and 10
  // further down are kept.
  auto places = FBPlacePickerViewController::cacheDescriptorWithLocationCoordinate({1, 2}, 0, "", 0, {});
  EXPECT_EQ(places->radiusInMeters(), 1000);
  EXPECT_EQ(places->resultsLimit(), 100);
  auto friendPicker = FBFriendPickerViewController::init();
  auto placePicker = FBPlacePickerViewController::init();
  try {
    // A picker takes descriptors of its own kind. The type is checked before anything is copied,
    // so after the exception the picker still has its old user "me".
    friendPicker->configureUsingCachedDescriptor(places);
    ADD_FAILURE() << "no exception";
  } catch (const FBException& e) {
    EXPECT_EQ(e.name(), FBInvalidOperationException);
    EXPECT_NE(std::string(e.what()).find("FBFriendPickerViewController: An attempt was made"),
              std::string::npos);
  }
  EXPECT_THROW(placePicker->configureUsingCachedDescriptor(friends), FBException);
  EXPECT_EQ(friendPicker->userID(), "me");  // nothing changed
  friendPicker->configureUsingCachedDescriptor(friends);
  EXPECT_EQ(friendPicker->userID(), "42");
  EXPECT_EQ(friendPicker->fieldsForRequest(), (std::set<std::string>{"birthday"}));
  placePicker->configureUsingCachedDescriptor(
      FBPlacePickerViewController::cacheDescriptorWithLocationCoordinate({51.5, -0.12}, 250, "tea", 10, {}));
  EXPECT_EQ(placePicker->radiusInMeters(), 250);
  EXPECT_EQ(placePicker->searchText(), "tea");
  EXPECT_EQ(placePicker->locationCoordinate().latitude, 51.5);

  // A descriptor that doesn't override prefetching. The base throws rather than silently doing
  // nothing, even when a session is passed.
  struct Bare : FBCacheDescriptor {};
  auto bare = std::make_shared<Bare>();
  EXPECT_THROW(bare->prefetchAndCacheForSession(FBSession::init()), FBException);
  // No session: nothing starts.
  friends->prefetchAndCacheForSession(nullptr);
  EXPECT_EQ(friends->loader(), nullptr);
  EXPECT_FALSE(friends->isFetching());
}

// Either part of a subtitle may be missing, and the bullet appears only between two parts. Each
// word of the category gets a capital and loses its others, so "FOOD" becomes "Food". The count
// may arrive as a number or as text.
TEST_F(SocialViewsTest, PlaceSubtitlesAndSearchRequest) {
  const struct {
    host::ValueDictionary place;
    std::string subtitle;
  } cases[] = {
      {{}, ""},
      {{{"category", host::Value("cafe")}}, "Cafe"},
      {{{"category", host::Value("fast FOOD place")}}, "Fast Food Place"},
      {{{"were_here_count", host::Value(int64_t{7})}}, "7 were here"},
      {{{"category", host::Value("cafe")}, {"were_here_count", host::Value(int64_t{1234})}},
       "Cafe \u2022 1,234 were here"},
      {{{"were_here_count", host::Value("1234567")}}, "1,234,567 were here"},
  };
  for (const auto& k : cases) EXPECT_EQ(FBPlaceSubtitle(Obj(k.place)), k.subtitle);
  // Separators start at the fourth digit, so 999 has none and 1000 has one. A minus sign isn't
  // counted as a digit.
  EXPECT_EQ(FBGroupedNumber(0), "0");
  EXPECT_EQ(FBGroupedNumber(999), "999");
  EXPECT_EQ(FBGroupedNumber(1000), "1,000");
  EXPECT_EQ(FBGroupedNumber(-1234), "-1,234");

  auto ds = FBGraphObjectTableDataSource::init();
  // Empty search text leaves "q" out instead of sending it empty. The centre is latitude, then
  // longitude, with six decimals each. The data source has no grouping field here, so "fields"
  // holds just the picker's own.
  FBRequestPtr empty = FBPlacePickerViewController::requestForPlacesSearchAtCoordinate(
      {47.6, -122.3}, 1000, 100, "", {}, *ds, nullptr);
  EXPECT_EQ(empty->graphPath(), "search");
  EXPECT_FALSE(empty->parameters().contains("q"));
  EXPECT_EQ(empty->parameters().string("type"), "place");
  EXPECT_EQ(empty->parameters().string("center"), "47.600000,-122.300000");
  EXPECT_EQ(empty->parameters().string("distance"), "1000");
  EXPECT_EQ(empty->parameters().string("limit"), "100");
  EXPECT_EQ(empty->parameters().string("fields"), "category,id,location,name,picture,were_here_count");
  FBRequestPtr tea =
      FBPlacePickerViewController::requestForPlacesSearchAtCoordinate({0, 0}, 5, 3, "tea", {}, *ds, nullptr);
  EXPECT_EQ(tea->parameters().string("q"), "tea");
}

// --- the profile picture ---

TEST_F(SocialViewsTest, ProfilePictureQueryFollowsPixelWidthAndCropping) {
  // The query counts pixels, not points, so at scale 2 a view 50 wide asks for 100. The scale is
  // set before the view is built.
  host::ui::Screen::Main().setScale(2.0);
  FBProfilePictureView view(host::ui::Rect(0, 0, 50, 50));
  EXPECT_EQ(view.imageQueryParamString(), "width=100&height=100&migration_bundle=fbsdk:20130120");
  view.setPictureCropping(FBProfilePictureCroppingOriginal);
  // With the original cropping a named size is asked for, and the limits belong to the smaller
  // one. At scale 2, 25 points are 50 pixels and still small, 25.5 are 51 and normal, 50 are 100
  // and normal, 50.5 are 101 and large. The last row goes back down, so the size doesn't stick at
  // the largest seen.
  const struct {
    double width;
    const char* query;
  } cases[] = {{25, "type=small"},
               {25.5, "type=normal"},
               {50, "type=normal"},
               {50.5, "type=large"},
               {10, "type=small"}};
  for (const auto& k : cases) {
    view.setFrame(host::ui::Rect(0, 0, k.width, k.width));
    EXPECT_EQ(view.imageQueryParamString(), k.query) << k.width;
  }
  // Without an id: the silhouette of the cropping, from the bundle.
  view.setProfileID(std::nullopt);
  ASSERT_NE(view.imageView()->image(), nullptr);
  // The two silhouettes differ in height, 68 and 50 pixels, which is how the test knows which one
  // it got.
  EXPECT_EQ(view.imageView()->image()->pixelHeight(), 68);  // the portrait one
  view.setPictureCropping(FBProfilePictureCroppingSquare);
  EXPECT_EQ(view.imageView()->image()->pixelHeight(), 50);
  // A view larger than its picture in both directions shows it unscaled and centred.
  view.setFrame(host::ui::Rect(0, 0, 80, 80));
  // The content mode is chosen during layout, so it is read after this call. At 80 by 80 the
  // picture of 50 fits in both directions; at 30 by 80 the view is too narrow, and the picture is
  // scaled to fit.
  view.layoutSubviews();
  EXPECT_EQ(view.imageView()->contentMode(), host::ui::ContentMode::Center);
  view.setFrame(host::ui::Rect(0, 0, 30, 80));
  view.layoutSubviews();
  EXPECT_EQ(view.imageView()->contentMode(), host::ui::ContentMode::ScaleAspectFit);
}

// --- the login view's permissions ---

class RecordingChain : public FBSessionLoginChain {
 public:
  // Stands in for the real login: it notes the permissions of each start and returns without
  // answering the session, so a test can count the logins and see what each asked for.
  std::vector<std::vector<std::string>> logins;
  void startLogin(const FBSessionPtr&, const std::vector<std::string>& permissions, FBLoginBehavior,
                  FBSessionDefaultAudience, bool) override {
    logins.push_back(permissions);
  }
};

TEST_F(SocialViewsTest, PublishAndReadPermissionsGoTogetherInOnePublishOpen) {
  auto chain = std::make_shared<RecordingChain>();
  FBSession::setLoginChain(chain);
  auto view = FBLoginView::initWithPublishPermissions({"publish_actions", "manage_pages"},
                                                      FBSessionDefaultAudienceFriends);
  window->addSubview(view);
  // The duplicate "publish_actions" is deliberate. Publish permissions come first in their own
  // order and read permissions follow without those already present, so the five names passed in
  // become four.
  view->setReadPermissions({"email", "publish_actions", "user_likes"});
  EXPECT_EQ(view->text(), "Log In");
  ASSERT_TRUE(host::ui::UiDriver::Tap(view->button().get()));
  ASSERT_EQ(chain->logins.size(), 1u);
  EXPECT_EQ(chain->logins[0],
            (std::vector<std::string>{"publish_actions", "manage_pages", "email", "user_likes"}));
  // The tap made a session active that carries the audience given to the view's initializer.
  EXPECT_EQ(FBSession::activeSession()->defaultDefaultAudience(), FBSessionDefaultAudienceFriends);
  EXPECT_EQ(FBMergePermissions({}, {"a", "b", "a"}), (std::vector<std::string>{"a", "b"}));
}

// --- usage events ---

TEST_F(SocialViewsTest, DismissingAPickerLogsItsUsageEvent) {
  // The null token cache keeps the session from picking up or leaving behind a stored token. It is
  // then opened straight from token data that expires after now, so no login runs.
  FBSessionPtr session = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                                  FBSessionTokenCachingStrategy::nullCacheInstance());
  session->openFromAccessTokenData(
      std::make_shared<FBAccessTokenData>("USER-TOKEN", std::nullopt, FBUtility::now() + 86400,
                                          FBLoginTypeNativeApp, FBUtility::now()),
      nullptr);
  auto places = FBPlacePickerViewController::init();
  places->setSession(session);
  places->presentModallyFromViewController(*root, false, nullptr);
  ASSERT_TRUE(host::ui::UiDriver::Tap(host::ui::UiDriver::FindByText("Cancel")));
  // Finishes the first dismissal before the second picker is presented from the same root. It also
  // fixes the order in which the two events are checked.
  host::RunLoop::Main().RunUntilIdle();
  auto friends = FBFriendPickerViewController::init();
  friends->setSession(session);
  friends->presentModallyFromViewController(*root, false, nullptr);
  ASSERT_TRUE(host::ui::UiDriver::Tap(host::ui::UiDriver::FindByText("Done")));
  host::RunLoop::Main().RunUntilIdle();

  std::vector<host::ValueDictionary> events;
  {
    auto& state = *session->insightsState();
    // The accumulated events are read under the state's mutex. The dictionaries are copied out, so
    // the checks after this block need no lock.
    std::lock_guard<std::mutex> lock(state.mutex());
    for (const auto& wrapper : state.accumulatedEvents()) {
      EXPECT_EQ(wrapper.get("isImplicit"), host::Value(true));
      events.push_back(wrapper.get("event").asDictionary());
    }
  }
  // Must stop the test on failure, since the lines below index into the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].get("_eventName"), host::Value("fb_place_picker_usage"));
  EXPECT_EQ(events[0].get("fb_dialog_outcome"), host::Value("Cancelled"));
  EXPECT_EQ(events[0].get("num_places_picked"), host::Value(int64_t{0}));
  EXPECT_EQ(events[1].get("_eventName"), host::Value("fb_friend_picker_usage"));
  EXPECT_EQ(events[1].get("fb_dialog_outcome"), host::Value("Completed"));
  // Done with nothing picked still counts as completed. The number is logged as 0 rather than left
  // out, in the picker's own field name.
  EXPECT_EQ(events[1].get("num_friends_picked"), host::Value(int64_t{0}));
}

}  // namespace
