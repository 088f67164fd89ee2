// View controllers, bars, the sectioned table with its index and selection, the indexed
// collation, action sheets, autoresizing and JPEG pictures of the headless view tree.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/RunLoop.h"
#include "host/ui/ActionSheet.h"
#include "host/ui/BarItems.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/IndexedTableView.h"
#include "host/ui/JpegCodec.h"
#include "host/ui/UiDriver.h"
#include "host/ui/ViewController.h"

namespace host::ui {
namespace {

class ViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time on this loop moves only when a test advances it, so transitions can be checked to the
    // millisecond.
    clock_ = std::make_shared<ManualClock>();
    RunLoop::SetMain(std::make_shared<RunLoop>(clock_));
    UiDriver::Reset();
  }
  void TearDown() override {
    // The root controllers go first, while the main loop their transitions were queued on still
    // exists.
    ViewController::RemoveAllRootsForTesting();
    UiDriver::Reset();
    AlertPresenter::SetCurrent(nullptr);
    RunLoop::SetMain(nullptr);
  }
  std::shared_ptr<ManualClock> clock_;
};

// Records what a controller is told, in order.
class Recorder : public ViewController {
 public:
  // Tests mostly look at the last entry, so a callback that comes too early shows up as the wrong
  // back().
  std::vector<std::string> events;

 protected:
  void viewDidLoad() override { events.push_back("didLoad"); }
  void viewDidAppear(bool) override { events.push_back("didAppear"); }
  void viewWillDisappear(bool) override { events.push_back("willDisappear"); }
  void viewDidDisappear(bool) override { events.push_back("didDisappear"); }
};

TEST_F(ViewControllerTest, DismissalEndsAfterItsTransition) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto root = std::make_shared<Recorder>();
  ViewController::ShowInWindow(window, root);
  auto shown = std::make_shared<Recorder>();
  root->presentViewController(shown, true);
  EXPECT_EQ(shown->presentingViewController(), root.get());
  // The presented view is put into the window itself, beside the root's view and not inside it,
  // and fills the window's bounds.
  EXPECT_EQ(shown->view()->superview(), window.get());
  EXPECT_EQ(shown->view()->frame(), window->bounds());
  // A full 300 ms brings the animated presentation to its end, so didAppear is recorded before the
  // dismissal starts.
  RunLoop::Main().Advance(300);
  EXPECT_EQ(shown->events, (std::vector<std::string>{"didLoad", "didAppear"}));

  // Asked of the presented controller, the presenter dismisses it; it disappears only once the
  // transition is over.
  shown->dismissViewController(true);
  // The link between the two controllers is cut at once, while the view stays in the window until
  // the transition ends.
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(shown->events.back(), "willDisappear");
  EXPECT_NE(shown->view()->superview(), nullptr);
  // 299 and then 1 ms pin the end to exactly 300 ms: one millisecond earlier the view must still
  // be there.
  RunLoop::Main().Advance(299);
  EXPECT_EQ(shown->events.back(), "willDisappear");
  RunLoop::Main().Advance(1);
  EXPECT_EQ(shown->events.back(), "didDisappear");
  EXPECT_EQ(shown->view()->superview(), nullptr);

  // Not animated: on the next turn.
  root->presentViewController(shown, false);
  // This time the presenter is asked directly; it dismisses the controller it presented, just as
  // when the presented one was asked.
  root->dismissViewController(false);
  EXPECT_EQ(shown->events.back(), "willDisappear");
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(shown->events.back(), "didDisappear");
}

TEST_F(ViewControllerTest, NavigationBarShowsTheTopItem) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto first = std::make_shared<Recorder>();
  auto nav = NavigationController::WithRoot(first);
  ViewController::ShowInWindow(window, nav);
  EXPECT_EQ(first->navigationController(), nav.get());
  int presses = 0;
  // The item is set after the controller is on screen, so the bar has to pick up changes to an
  // item it already shows.
  first->navigationItem().setRightBarButtonItem(
      BarButtonItem::System(BarButtonItem::SystemItem::Done, [&] { ++presses; }));
  first->setTitle("Friends");
  // Asserted because the next line taps the view found under this text.
  ASSERT_NE(UiDriver::FindByText("Done"), nullptr);
  EXPECT_TRUE(UiDriver::Tap(UiDriver::FindByText("Done")));
  EXPECT_EQ(presses, 1);
  EXPECT_NE(UiDriver::FindByText("Friends"), nullptr);
  // The bar takes the top 44 points and the content gets the rest: 480 - 44 = 436.
  EXPECT_EQ(first->view()->frame(), Rect(0, 44, 320, 436));

  auto second = std::make_shared<Recorder>();
  nav->pushViewController(second, false);
  // The bar now follows the second controller's item, which has no button.
  EXPECT_EQ(UiDriver::FindByText("Done"), nullptr);
  nav->popViewController(false);
  // No loop turn runs between the pop and this check, so a pop without animation must finish
  // inside the call, unlike a dismissal, which waits for the next turn.
  EXPECT_EQ(second->events.back(), "didDisappear");
  EXPECT_NE(UiDriver::FindByText("Done"), nullptr);
}

TEST_F(ViewControllerTest, ToolbarSharesWhatIsLeftAmongFlexibleSpaces) {
  Toolbar bar(Rect(0, 0, 320, 44));
  auto cancel = BarButtonItem::System(BarButtonItem::SystemItem::Cancel);
  auto done = BarButtonItem::System(BarButtonItem::SystemItem::Done);
  // Makes a new item on each call, so each space in a bar is an object of its own.
  auto flex = [] { return BarButtonItem::System(BarButtonItem::SystemItem::FlexibleSpace); };
  bar.setItems({cancel, flex(), done});
  // The bar keeps a margin of 10 points at both ends, hence 10 here and 320 - 10 = 310 for the
  // other side.
  EXPECT_DOUBLE_EQ(cancel->view()->frame().minX(), 10);
  EXPECT_DOUBLE_EQ(done->view()->frame().maxX(), 310);  // pushed to the right edge
  auto title = BarButtonItem::WithCustomView(std::make_shared<View>(Rect(0, 0, 60, 20)));
  bar.setItems({cancel, flex(), title, flex(), flex()});
  // Two spaces on the right against one on the left move the title left of the centre by
  // the share of one space.
  const double fixed = 10 + cancel->width() + 10 + 60 + 10;
  // The fixed part is the left margin, Cancel, one gap, the title and the right margin; the spaces
  // add no gaps of their own. If Cancel were 50 wide, fixed would be 140 and a share 60. The title
  // would then run from 130 to 190, leaving two shares up to 310.
  const double share = (320 - fixed) / 3;
  EXPECT_NEAR(title->view()->frame().minX(), 10 + cancel->width() + 10 + share, 1e-9);
  // Centred in the bar's height: (44 - 20) / 2 = 12.
  EXPECT_DOUBLE_EQ(title->view()->frame().minY(), 12);
  // The offered height of 10 is ignored; the bar keeps its 44 points.
  EXPECT_EQ(bar.sizeThatFits({320, 10}), (Size{320, 44}));
}

TEST_F(ViewControllerTest, AutoresizingFollowsTheSuperview) {
  auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto fill = std::make_shared<View>(Rect(0, 10, 100, 90));
  fill->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  auto centred = std::make_shared<View>(Rect(40, 0, 20, 20));
  centred->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin);
  auto fixed = std::make_shared<View>(Rect(5, 5, 10, 10));
  parent->addSubview(fill);
  parent->addSubview(centred);
  parent->addSubview(fixed);
  parent->setFrame(Rect(0, 0, 200, 300));
  // The parent grew by 100 across and 200 down, and the flexible sides take all of it: 100 + 100
  // and 90 + 200. The top margin of 10 is not flexible and stays.
  EXPECT_EQ(fill->frame(), Rect(0, 10, 200, 290));
  // The 100 extra points are split between the two flexible margins, so the left one goes from 40
  // to 90 and the size stays.
  EXPECT_EQ(centred->frame(), Rect(90, 0, 20, 20));
  // Without a mask a view keeps its frame, whatever the parent does.
  EXPECT_EQ(fixed->frame(), Rect(5, 5, 10, 10));
  parent->setAutoresizesSubviews(false);
  parent->setFrame(Rect(0, 0, 100, 100));
  // The parent shrank back to 100 by 100, but with autoresizing off the child keeps the frame from
  // the larger size.
  EXPECT_EQ(fill->frame(), Rect(0, 10, 200, 290));
}

// A table of sections "A" (3 rows), "B" (no rows, no header) and "C" (2 rows).
class Sections : public IndexedTableDataSource, public IndexedTableDelegate {
 public:
  // Must be set before reloadData; the empty middle section tests that the table skips it without
  // renumbering C, which stays section 2.
  std::vector<int> rows{3, 0, 2};
  std::vector<std::string> log;
  // Counts cells newly made, not cells handed out, so the test can tell reuse from construction.
  int built = 0;
  int numberOfSections(IndexedTableView&) override { return static_cast<int>(rows.size()); }
  int numberOfRowsInSection(IndexedTableView&, int s) override { return rows[static_cast<size_t>(s)]; }
  std::optional<std::string> titleForHeaderInSection(IndexedTableView&, int s) override {
    // No title means no header, so an empty section takes up no height at all.
    if (rows[static_cast<size_t>(s)] == 0) return std::nullopt;
    return std::string(1, static_cast<char>('A' + s));
  }
  std::vector<std::string> sectionIndexTitles(IndexedTableView&) override { return {"A", "B", "C"}; }
  std::shared_ptr<TableViewCell> cellForRow(IndexedTableView& table, IndexPath path) override {
    // Null when no spare cell is waiting, or when it is of another type; in both cases a new one
    // is built.
    auto cell = std::dynamic_pointer_cast<SubtitleTableViewCell>(table.dequeueReusableCell("row"));
    if (!cell) {
      cell = std::make_shared<SubtitleTableViewCell>("row");
      ++built;
    }
    // Set on each pass, because a reused cell still shows the text of its previous row.
    cell->textLabel().setText(std::to_string(path.section) + "." + std::to_string(path.row));
    return cell;
  }
  void didSelectRow(IndexedTableView&, IndexPath p) override {
    log.push_back("select " + std::to_string(p.section) + "." + std::to_string(p.row));
  }
  void didDeselectRow(IndexedTableView&, IndexPath p) override {
    log.push_back("deselect " + std::to_string(p.section) + "." + std::to_string(p.row));
  }
};

TEST_F(ViewControllerTest, SectionedTableLaysOutHeadersRowsAndIndex) {
  Sections source;
  IndexedTableView table(Rect(0, 0, 320, 100));
  table.setRowHeight(43);
  table.setDataSource(&source);
  table.setDelegate(&source);
  table.reloadData();
  EXPECT_EQ(table.numberOfSections(), 3);
  // The first row starts below the header of section A, which is 22 points high.
  EXPECT_EQ(table.rectForRow({0, 0}), Rect(0, 22, 320, 43));
  // Section B adds nothing between A and C, so the row starts at 22 + 129 + 22 + 43 = 216.
  EXPECT_EQ(table.rectForRow({2, 1}), Rect(0, 22 + 3 * 43 + 22 + 43, 320, 43));
  EXPECT_TRUE(table.rectForRow({1, 0}).isNull());
  // This comes to 259 points, more than the 100 visible, so the table can scroll by at most 159.
  EXPECT_EQ(table.contentSize().height, 22 + 3 * 43 + 22 + 2 * 43);
  EXPECT_EQ(table.headerTitle(1), std::nullopt);
  EXPECT_EQ(table.sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(table.sectionForIndexTitleAt(2), 2);
  // Rows meeting the visible 100 points: A.0 and A.1 (22..108).
  EXPECT_EQ(table.indexPathsForVisibleRows(), (std::vector<IndexPath>{{0, 0}, {0, 1}}));
  ASSERT_NE(table.cellForRow({0, 1}), nullptr);
  EXPECT_EQ(table.cellForRow({0, 1})->text(), "0.1");
  // Row A.1 covers 65 to 108, so a point at 70 falls in it.
  EXPECT_EQ(table.indexPathForRowAtPoint({5, 70}), (IndexPath{0, 1}));

  // Scrolling to the end reuses cells that left the view.
  table.scrollToRow({2, 1});
  // At the largest offset, 159, the view covers 159 to 259. A.2 ends at 151 and is gone, while C.0
  // (173 to 216) and C.1 (216 to 259) are both in view.
  EXPECT_EQ(table.indexPathsForVisibleRows(), (std::vector<IndexPath>{{2, 0}, {2, 1}}));
  // Two rows were visible at first and two others are now, so without reuse at least four cells
  // would have been built.
  EXPECT_LE(source.built, 3);
  // A reload keeps the offset.
  const Point offset = table.contentOffset();
  table.reloadData();
  EXPECT_EQ(table.contentOffset(), offset);

  // Single selection: another row deselects the first, then selects.
  table.tapRow({2, 0});
  table.tapRow({2, 1});
  // Tapping the selected row again reports a selection once more but no deselection, which gives
  // the fourth log entry.
  table.tapRow({2, 1});
  EXPECT_EQ(source.log, (std::vector<std::string>{"select 2.0", "deselect 2.0", "select 2.1", "select 2.1"}));
  table.tapRow({1, 0});  // no such row
  EXPECT_EQ(source.log.size(), 4u);
}

TEST_F(ViewControllerTest, CollationFilesNamesUnderTheirFirstLetter) {
  const IndexedCollation& c = IndexedCollation::Current();
  // The letters A to Z and one section for everything else, which comes last.
  ASSERT_EQ(c.sectionTitles().size(), 27u);
  EXPECT_EQ(c.sectionTitles().back(), "#");
  // The escaped bytes are an accented E and an n with tilde in UTF-8; both are filed under the
  // plain letter. Digits, punctuation and an empty string have no letter and go to "#".
  const struct {
    const char* text;
    const char* section;
  } cases[] = {{"alice", "A"},     {"Adam", "A"}, {"zed", "Z"}, {"\xC3\x89mile", "E"},
               {"\xC3\xB1o", "N"}, {"3com", "#"}, {"", "#"},    {"_x", "#"}};
  for (const auto& k : cases)
    EXPECT_EQ(c.sectionTitles()[static_cast<size_t>(c.sectionForString(k.text))], k.section) << k.text;
}

TEST_F(ViewControllerTest, ActionSheetAnswersNumberTheSheetsButtons) {
  auto presenter = std::make_shared<HeadlessAlertPresenter>();
  AlertPresenter::SetCurrent(presenter);
  ActionSheet sheet{"Logged in as Ada", "Cancel", "Log Out", {}};
  EXPECT_EQ(sheet.buttonTitles(), (std::vector<std::string>{"Log Out", "Cancel"}));
  // The destructive button comes first and cancel last, so cancel is 1 here, whereas an alert
  // numbers its cancel button 0.
  EXPECT_EQ(sheet.cancelButtonIndex(), 1);
  std::vector<int> answers;
  // Answers are queued by title and matched to the sheets in the order shown: Log Out gives 0 and
  // Cancel gives 1.
  presenter->QueueAnswer(std::string("Log Out"));
  ShowActionSheet(sheet, nullptr, [&](int i) { answers.push_back(i); });
  presenter->QueueAnswer(std::string("Cancel"));
  ShowActionSheet(sheet, nullptr, [&](int i) { answers.push_back(i); });
  ShowActionSheet(sheet, nullptr, [&](int i) { answers.push_back(i); });  // unanswered: cancel
  RunLoop::Main().RunUntilIdle();
  // The third sheet had no queued answer and still gets the sheet's own cancel index, not 0.
  EXPECT_EQ(answers, (std::vector<int>{0, 1, 1}));
  ASSERT_EQ(presenter->shown().size(), 3u);
  EXPECT_EQ(presenter->shown()[0].title, "Logged in as Ada");
}

TEST_F(ViewControllerTest, JpegPicturesRoundTripAndBadBytesFailCleanly) {
  const int w = 24, h = 16;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      // Red changes from left to right and blue from top to bottom, so a mirrored picture or
      // swapped channels would fail the samples below.
      p[0] = x < w / 2 ? 220 : 20, p[1] = 60, p[2] = y < h / 2 ? 30 : 200, p[3] = 255;
    }
  const std::vector<uint8_t> jpeg = EncodeJpeg(w, h, rgba, 95);
  ASSERT_GT(jpeg.size(), 100u);
  // The last argument is the scale: 24 by 16 pixels at 2 pixels per point make a size of 12 by 8
  // points.
  auto image = DecodeImage(jpeg.data(), jpeg.size(), 2.0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), w);
  EXPECT_EQ(image->pixelHeight(), h);
  EXPECT_EQ(image->size(), (Size{12, 8}));
  uint8_t px[4];
  // Both samples lie well inside a colour field, away from the edges that JPEG blurs, and the
  // tolerance of 12 allows for its loss.
  image->at(2, 2, px);
  EXPECT_NEAR(px[0], 220, 12);
  EXPECT_NEAR(px[2], 30, 12);
  // JPEG stores no alpha, so the decoder has to fill in full opacity.
  EXPECT_EQ(px[3], 255);
  image->at(w - 3, h - 3, px);
  EXPECT_NEAR(px[0], 20, 12);
  EXPECT_NEAR(px[2], 200, 12);

  // Besides empty and foreign data, these cover a bare start marker, a picture cut halfway and one
  // cut after 40 bytes; none may come back as a partly filled image.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0xFF, 0xD8, 0xFF},
      std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),  // truncated
      std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40),
      {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'},
  };
  for (const auto& bytes : bad) {
    // Both entry points are tried, since DecodeImage takes the same bytes without being told their
    // format.
    EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size()), nullptr) << bytes.size();
    EXPECT_EQ(DecodeImage(bytes.data(), bytes.size()), nullptr) << bytes.size();
  }
  // The picture needs 24 x 16 x 4 = 1536 bytes, so a buffer of 5 is refused with an empty result.
  EXPECT_TRUE(EncodeJpeg(w, h, std::vector<uint8_t>(5), 90).empty());
}

TEST_F(ViewControllerTest, ClippedViewsDrawNothingOutsideTheirBounds) {
  auto window = std::make_shared<Window>(Rect(0, 0, 40, 40));
  window->makeKeyAndVisible();
  auto clip = std::make_shared<View>(Rect(0, 0, 20, 20));
  clip->setClipsToBounds(true);
  // The child is as large as the window, so only the parent's clipping keeps red off the outer
  // part.
  auto child = std::make_shared<View>(Rect(0, 0, 40, 40));
  child->setBackgroundColor(Color{1, 0, 0, 1});
  clip->addSubview(child);
  window->addSubview(clip);
  // Two pixels per point: the clip's edge at 20 points is pixel 40, between the two samples.
  Canvas canvas = UiDriver::Snapshot();
  uint8_t inside[4], outside[4];
  canvas.at(10, 10, inside);   // 5 points: inside (scale 2)
  canvas.at(60, 60, outside);  // 30 points: outside
  EXPECT_EQ(inside[0], 255);
  // Nothing else has a background here, so an unclipped child would be the reason for any alpha at
  // this point.
  EXPECT_EQ(outside[3], 0);
}

}  // namespace
}  // namespace host::ui
