// Alerts: button numbering, the headless presenter's scripted and default answers, the
// process-wide presenter, and the message-box presenter with the window system's box replaced.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/ui/Alert.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/MessageBoxAlertPresenter.h"

namespace host::ui {
namespace {

// The third field, the cancel title, is empty, so numbering starts with the listed buttons: Yes is
// 0 and No is 1.
Alert Question() {
  return Alert{"Cloud saves", "Keep your saves in the cloud?", "", {"Yes", "No"}};
}

// With a cancel title the cancel button takes index 0 and pushes the listed ones up by one: Cancel
// is 0 and Sign In is 1.
Alert SignIn() {
  return Alert{"", "Sign-in disabled", "Cancel", {"Sign In"}};
}

// The cancel title alone still makes a button, so this alert has exactly one, at index 0.
Alert Notice() {
  return Alert{"Connection failed", "Timed out.", "Ok", {}};
}

// Every test runs on its own manual-clock main loop with a fresh presenter.
class AlertTest : public testing::Test {
 protected:
  AlertTest() {
    RunLoop::SetMain(std::make_shared<RunLoop>(std::make_shared<ManualClock>()));
    AlertPresenter::SetCurrent(nullptr);
  }
  ~AlertTest() override {
    // Pending turns run before the presenter and the loop are taken away, so an answer still
    // queued by a test is delivered here and does not outlive its loop.
    RunLoop::Main().RunUntilIdle();
    AlertPresenter::SetCurrent(nullptr);
    RunLoop::SetMain(nullptr);
  }

  // Shows through the current presenter; the answer lands in the returned slot.
  std::shared_ptr<std::vector<int>> Show(const Alert& alert) {
    // The completion holds its own reference to the vector instead of the fixture's this, so the
    // list lives as long as any pending answer needs it.
    auto answers = answers_;
    ShowAlert(alert, [answers](int index) { answers->push_back(index); });
    return answers;
  }

  // One list serves all Show calls of a test, so its order is the order in which the answers
  // arrived across alerts.
  std::shared_ptr<std::vector<int>> answers_ = std::make_shared<std::vector<int>>();
};

TEST(Alert, ButtonsAreNumberedCancelFirst) {
  struct Case {
    Alert alert;
    std::vector<std::string> titles;
    int cancel;
    int fallback;
  };
  // The fallback is the cancel button when there is one, otherwise the first button. Without
  // buttons both indexes are -1, which is why the last row has no titles and two -1 values.
  const Case cases[] = {
      {Question(), {"Yes", "No"}, -1, 0},
      {SignIn(), {"Cancel", "Sign In"}, 0, 0},
      {Notice(), {"Ok"}, 0, 0},
      {Alert{"t", "m", "", {}}, {}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert.Describe());
    EXPECT_EQ(c.alert.buttonTitles(), c.titles);
    EXPECT_EQ(c.alert.buttonCount(), static_cast<int>(c.titles.size()));
    EXPECT_EQ(c.alert.cancelButtonIndex(), c.cancel);
    EXPECT_EQ(c.alert.defaultIndex(), c.fallback);
    // IndexOf must undo buttonTitles: the title at position i gives back i, and an unknown title
    // gives -1.
    for (size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(c.alert.IndexOf(c.titles[i]), static_cast<int>(i));
    EXPECT_EQ(c.alert.IndexOf("Maybe"), -1);
  }
  EXPECT_EQ(SignIn().Describe(), "\"\" / \"Sign-in disabled\" [Cancel | Sign In]");
}

TEST_F(AlertTest, HeadlessAnswersWithTheCancelButtonOnALaterTurnAndLogsIt) {
  CaptureLog log;
  // The fixture set no presenter, so this goes through the headless one that Current supplies by
  // default.
  auto answers = Show(SignIn());
  EXPECT_TRUE(answers->empty()) << "never answered from inside Show";
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(*answers, (std::vector<int>{0}));
  EXPECT_TRUE(log.Contains("[Cancel | Sign In] answered \"Cancel\" (index 0, default)", "alert"))
      << log.text();
}

TEST_F(AlertTest, HeadlessTakesQueuedAnswersInOrderByIndexOrTitle) {
  auto presenter = std::make_shared<HeadlessAlertPresenter>();
  AlertPresenter::SetCurrent(presenter);
  // One queued answer is used up per alert. "Sign In" is button 1 of the first alert, the index 1
  // is No in the second, and "No" is again 1 in the third.
  presenter->QueueAnswer("Sign In");
  presenter->QueueAnswer(1);
  presenter->QueueAnswer("No");
  Show(SignIn());
  Show(Question());
  Show(Question());
  Show(Question());  // the queue is empty again: default
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(*answers_, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(presenter->shown().size(), 4u);
  EXPECT_EQ(presenter->shown()[1].title, "Cloud saves");
}

TEST_F(AlertTest, HeadlessScriptedAnswerThatNamesNoButtonFallsBackToTheDefault) {
  auto presenter = std::make_shared<HeadlessAlertPresenter>();
  AlertPresenter::SetCurrent(presenter);
  // The answers meet the alerts below in order: Notice has no "Sign In", SignIn has no button 5,
  // and Question has buttons, so -1 does not fit. Only the fourth, -1 for an alert without
  // buttons, is taken as given, hence three errors for four alerts.
  presenter->QueueAnswer("Sign In");
  presenter->QueueAnswer(5);
  presenter->QueueAnswer(-1);
  presenter->QueueAnswer(-1);
  CaptureLog log;
  Show(Notice());
  Show(SignIn());
  Show(Question());
  Show(Alert{"", "no buttons", "", {}});
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(*answers_, (std::vector<int>{0, 0, 0, -1}));
  EXPECT_EQ(log.Count(LogLevel::kError), 3u) << "-1 is an answer only for an alert without buttons\n"
                                             << log.text();
  EXPECT_TRUE(log.Contains("has no button \"Sign In\" for the scripted answer")) << log.text();
}

TEST_F(AlertTest, HeadlessHoldsAlertsOpenUntilAnswered) {
  auto presenter = std::make_shared<HeadlessAlertPresenter>();
  AlertPresenter::SetCurrent(presenter);
  presenter->SetHoldOpen(true);
  Show(Question());
  Show(SignIn());
  Show(Alert{"", "no buttons", "", {}});
  RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(answers_->empty());
  ASSERT_EQ(presenter->open().size(), 3u);
  // Answer works on the oldest open alert, here Question. A refused answer leaves that alert open,
  // so after "Sign In" and 2 (one past the last index) have failed, "No" still reaches it.
  EXPECT_FALSE(presenter->Answer("Sign In")) << "not a button of the oldest open alert";
  EXPECT_FALSE(presenter->Answer(2));
  EXPECT_TRUE(presenter->Answer("No"));
  // Question is closed now, so this index belongs to SignIn, where 1 is Sign In.
  EXPECT_TRUE(presenter->Answer(1));
  EXPECT_FALSE(presenter->Answer(0)) << "an alert without buttons is answered with -1";
  EXPECT_TRUE(presenter->Answer(-1));
  EXPECT_FALSE(presenter->Answer(0)) << "none open";
  EXPECT_TRUE(answers_->empty()) << "answers arrive on the run loop";
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(*answers_, (std::vector<int>{1, 1, -1}));
}

TEST_F(AlertTest, NullCompletionAndPresenterReset) {
  auto presenter = std::make_shared<HeadlessAlertPresenter>();
  AlertPresenter::SetCurrent(presenter);
  EXPECT_EQ(AlertPresenter::Current(), presenter);
  // A null completion must be tolerated when the answer falls due; the alert is still presented
  // and recorded.
  ShowAlert(Notice(), nullptr);
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(presenter->shown().size(), 1u);
  AlertPresenter::SetCurrent(nullptr);
  // After a null SetCurrent, Current makes a new headless presenter, so neither the old queue nor
  // the old record of shown alerts carries over.
  auto fresh = AlertPresenter::Current();
  EXPECT_NE(fresh, presenter);
  EXPECT_NE(dynamic_cast<HeadlessAlertPresenter*>(fresh.get()), nullptr);
}

TEST(MessageBoxAlertPresenter, BoxesShowButtonsInIndexOrderWithEscapeOnCancel) {
  struct Case {
    Alert alert;
    std::vector<std::string> titles;
    std::vector<int> ids;
    int escape;  // position of the escape button, -1 for none
    int enter;
  };
  // Return goes to the last button, which need not be the default index: for SignIn it is 1 while
  // the default is 0. Escape exists only where there is a cancel button, so Question has none. An
  // alert without buttons still needs something to close its box, so it gets an "OK" whose id is
  // -1, the answer such an alert expects.
  const Case cases[] = {
      {SignIn(), {"Cancel", "Sign In"}, {0, 1}, 0, 1},
      {Question(), {"Yes", "No"}, {0, 1}, -1, 1},
      {Notice(), {"Ok"}, {0}, 0, 0},
      {Alert{"t", "m", "", {}}, {"OK"}, {-1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert.Describe());
    MessageBox box = MessageBoxAlertPresenter::BoxFor(c.alert);
    EXPECT_EQ(box.title, c.alert.title);
    EXPECT_EQ(box.message, c.alert.message);
    ASSERT_EQ(box.buttons.size(), c.titles.size());
    for (size_t i = 0; i < box.buttons.size(); ++i) {
      EXPECT_EQ(box.buttons[i].title, c.titles[i]);
      EXPECT_EQ(box.buttons[i].id, c.ids[i]);
      // Comparing positions checks the unmarked buttons too: no second button may claim the key,
      // and with escape at -1 none may.
      EXPECT_EQ(box.buttons[i].escapeKey, static_cast<int>(i) == c.escape);
      EXPECT_EQ(box.buttons[i].returnKey, static_cast<int>(i) == c.enter);
    }
  }
}

TEST_F(AlertTest, MessageBoxAnswersWithTheChosenButtonAfterShowReturns) {
  // What the fake box does: choose a button id, close without a choice (-1), or fail.
  std::optional<int> next;
  std::vector<std::string> boxes;
  // The fake reads next by reference when the box comes up, not when Show is called. Each alert
  // below therefore has to be run to idle before next changes.
  auto show = [&](const MessageBox& box, SDL_Window*, std::string* error) -> std::optional<int> {
    boxes.push_back(box.message);
    if (!next) *error = "no display";
    return next;
  };
  AlertPresenter::SetCurrent(std::make_shared<MessageBoxAlertPresenter>(nullptr, show));
  CaptureLog log;
  next = 1;
  Show(SignIn());
  EXPECT_TRUE(boxes.empty()) << "the box comes up on the loop's next turn";
  RunLoop::Main().RunUntilIdle();
  // Closing the box without a choice gives SignIn its default, the cancel button at 0.
  next = -1;
  Show(SignIn());
  RunLoop::Main().RunUntilIdle();
  next = std::nullopt;
  Show(Question());
  RunLoop::Main().RunUntilIdle();
  // Notice only has button 0, so the id 7 cannot be passed on as an answer.
  next = 7;
  Show(Notice());
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(boxes.size(), 4u);
  EXPECT_EQ(*answers_, (std::vector<int>{1, 0, 0, 0})) << "closed, failed and unknown ids give the default";
  EXPECT_TRUE(log.Contains("cannot be shown (no display)", "alert")) << log.text();
}

TEST_F(AlertTest, MessageBoxStillAnswersWhenItsPresenterWasReplacedBeforeTheBoxCameUp) {
  int shown = 0;
  auto show = [&](const MessageBox&, SDL_Window*, std::string*) -> std::optional<int> {
    ++shown;
    return 0;
  };
  // The test keeps no pointer to this presenter, so the SetCurrent below drops the reference held
  // there. The turn already queued has to keep alive whatever it needs to show the box and answer.
  AlertPresenter::SetCurrent(std::make_shared<MessageBoxAlertPresenter>(nullptr, show));
  Show(Notice());
  AlertPresenter::SetCurrent(nullptr);
  RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(*answers_, (std::vector<int>{0}));
}

}  // namespace
}  // namespace host::ui
