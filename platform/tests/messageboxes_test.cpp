/*
 * Shows real message boxes through the nv functions and the Qt host and checks their captions,
 * icons, buttons, results, beeps and focus. A modal box holds its caller until it is answered, so
 * a test first arms a timer, which finds the box from within its event loop, records or inspects
 * it and presses a button. One armed timer serves one box and must be set up before the call that
 * shows it. Beeps land in the fixture's vector through a replaced beep function, so a test clears
 * it before checking another box's beeps.
 */
#include "platform/messageboxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <QVBoxLayout>
#include <vector>

#include "platform/qthost.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TBeep;

// The owner is kept only to compare its address; nothing here owns or dereferences it.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* owner = nullptr;
};

// Answers the next message box with button and records what it showed.
void AnswerNextBox(SeenBox& seen, QMessageBox::StandardButton button) {
  auto* timer = new QTimer;
  // The timer repeats every 10 ms until a visible box turns up, so it doesn't matter how long the
  // box takes to appear. It writes through a reference, so seen must outlive the box.
  QObject::connect(timer, &QTimer::timeout, [timer, &seen, button] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      // Copied before the click, since the click ends the box and its caller may then destroy it.
      seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->parentWidget()};
      // Stopped before the click so that no later tick answers another box. The deletion is
      // deferred because this lambda is still running from the timer's own signal.
      timer->stop();
      timer->deleteLater();
      // The box must offer this button: QMessageBox::button returns null for one it doesn't have.
      box->button(button)->click();
      return;
    }
  });
  timer->start(10);
}

class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    QGuiApplication::setApplicationDisplayName("Norv Data Processor Advanced");
    nv::SetBeepFunction([this](TBeep b) { beeps.push_back(b); });
  }
  // The installed lambda captures the fixture, so it must be replaced before the fixture is
  // destroyed.
  void TearDown() override { nv::SetBeepFunction({}); }
  std::vector<TBeep> beeps;
};

TEST_F(MessageBoxes, KindsGiveIconsButtonsBeepsAndResults) {
  struct Case {
    int kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    TBeep beep;
    QMessageBox::StandardButton press;
    int result;
  };
  // Kind 7 expects the same box and beep as kind 2, which pins the fallback for a number outside 0
  // to 3. Kind 3 appears twice to show that the result follows the pressed button.
  const Case cases[] = {
      {0, QMessageBox::Critical, QMessageBox::Ok, TBeep::kError, QMessageBox::Ok, nv::mrOk},
      {1, QMessageBox::Warning, QMessageBox::Ok, TBeep::kWarning, QMessageBox::Ok, nv::mrOk},
      {2, QMessageBox::Information, QMessageBox::Ok, TBeep::kInformation, QMessageBox::Ok, nv::mrOk},
      {7, QMessageBox::Information, QMessageBox::Ok, TBeep::kInformation, QMessageBox::Ok, nv::mrOk},
      {3, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, TBeep::kQuestion, QMessageBox::Yes,
       nv::mrYes},
      {3, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, TBeep::kQuestion, QMessageBox::No,
       nv::mrNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    beeps.clear();
    SeenBox seen;
    AnswerNextBox(seen, c.press);
    EXPECT_EQ(nv::ShowMessageBox(nullptr, "Delete Record?", "Confirmation", c.kind), c.result);
    EXPECT_EQ(seen.title, "Confirmation");
    EXPECT_EQ(seen.text, "Delete Record?");
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(beeps, std::vector<TBeep>{c.beep});
  }
}

TEST_F(MessageBoxes, ApplicationBoxesUseTheTitleAndBeepOnlyWhenAsked) {
  SeenBox seen;
  AnswerNextBox(seen, QMessageBox::Ok);
  EXPECT_EQ(nv::ShowErrorMessage("Cannot run application Corvina.", true), nv::mrOk);
  EXPECT_EQ(seen.title, "Norv Data Processor Advanced");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  // The beep here is kDefault although the icon is Critical, whereas ShowMessageBox with kind 0
  // gives kError.
  EXPECT_EQ(beeps, std::vector<TBeep>{TBeep::kDefault});

  beeps.clear();
  AnswerNextBox(seen, QMessageBox::Ok);
  nv::ShowWarningBox("Record not found.", "Warning", false);
  EXPECT_EQ(seen.title, "Warning");
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_TRUE(beeps.empty());
}

TEST_F(MessageBoxes, MessageWithAControlFocusesItAfterwards) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* first = new QLineEdit;
  auto* second = new QLineEdit;
  layout->addWidget(first);
  layout->addWidget(second);
  form.show();
  // Focus starts on the other field, so the check below passes only if the call moves it.
  first->setFocus();
  SeenBox seen;
  AnswerNextBox(seen, QMessageBox::Ok);
  nv::ShowWarningMessage("Wrong value.", second, false);
  EXPECT_EQ(form.focusWidget(), second);
  // The call is given a control, but the box's parent is the window that holds it.
  EXPECT_EQ(seen.owner, &form);
}

TEST_F(MessageBoxes, WindowBoxesTakeTheOwnersCaption) {
  SeenBox seen;
  AnswerNextBox(seen, QMessageBox::Ok);
  nv::ShowWindowMessageBox(nullptr, "Text", 2);
  // Without an owner the caption stays empty; it doesn't fall back to the application title.
  EXPECT_EQ(seen.title, "");
  EXPECT_EQ(seen.owner, nullptr);

  QWidget main;
  main.setWindowTitle("Norv Analysis Database Advanced");
  main.resize(200, 100);
  main.show();
  AnswerNextBox(seen, QMessageBox::Ok);
  // No owner is passed, so the call has to find the main window itself and use it as both parent
  // and source of the caption.
  nv::ShowAppWindowMessageBox("Text", 2);
  EXPECT_EQ(seen.title, "Norv Analysis Database Advanced");
  EXPECT_EQ(seen.owner, &main);
}

TEST_F(MessageBoxes, QtHostCaptionsWithTheTitleAndBeepsByKind) {
  nv::TQtHost host;
  // Constructing the host is enough to make nv::Host() return it; the calls below depend on that,
  // hence the ASSERT.
  ASSERT_EQ(&nv::Host(), &host);
  EXPECT_EQ(host.ApplicationTitle(), "Norv Data Processor Advanced");
  SeenBox seen;
  AnswerNextBox(seen, QMessageBox::Yes);
  // An empty caption is replaced by the application title, while "Analysis" below is kept.
  EXPECT_EQ(nv::Host().MessageBox("Save changes?", "", nv::mkQuestion, true), nv::mrYes);
  EXPECT_EQ(seen.title, "Norv Data Processor Advanced");
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(beeps, std::vector<TBeep>{TBeep::kQuestion});

  beeps.clear();
  AnswerNextBox(seen, QMessageBox::Ok);
  EXPECT_EQ(nv::Host().MessageBox("Done.", "Analysis", nv::mkInformation, false), nv::mrOk);
  EXPECT_EQ(seen.title, "Analysis");
  EXPECT_TRUE(beeps.empty());

  bool ran = false;
  // A zero timer fires only once events are processed, so the flag proves that ProcessMessages
  // dispatches them.
  QTimer::singleShot(0, [&] { ran = true; });
  nv::Host().ProcessMessages();
  EXPECT_TRUE(ran);
}

// Runs press on the next visible message box.
void OnNextBox(std::function<void(QMessageBox*)> press) {
  auto* timer = new QTimer;
  // The function is captured by value because the parameter is gone by the time the timer fires.
  // It must close the box itself, or the call showing it never returns.
  QObject::connect(timer, &QTimer::timeout, [timer, press] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      press(box);
      return;
    }
  });
  timer->start(10);
}

TEST_F(MessageBoxes, QtBoxesGiveEachButtonsResultAndTheEscapeAnswer) {
  struct Case {
    nv::TBoxRequest request;
    std::vector<std::pair<QMessageBox::StandardButton, int>> presses;
    QMessageBox::StandardButton defaultButton;
    int escape;
  };
  using QB = QMessageBox;
  // Escape gives mrCancel where Cancel is offered, mrNo for Yes and No, and mrYes when Yes is the
  // only button. The last value in each request is the default result, which must match
  // defaultButton.
  const Case cases[] = {
      {{"Save?", "Confirmation", nv::TBoxIcon::kQuestion, nv::bbYes | nv::bbNo | nv::bbCancel, nv::mrYes},
       {{QB::Yes, nv::mrYes}, {QB::No, nv::mrNo}, {QB::Cancel, nv::mrCancel}},
       QB::Yes,
       nv::mrCancel},
      {{"Exit?", "Confirmation", nv::TBoxIcon::kQuestion, nv::bbOk | nv::bbCancel, nv::mrOk},
       {{QB::Ok, nv::mrOk}, {QB::Cancel, nv::mrCancel}},
       QB::Ok,
       nv::mrCancel},
      {{"Replace?", "Confirmation", nv::TBoxIcon::kQuestion,
        nv::bbYes | nv::bbNo | nv::bbCancel | nv::bbNoToAll | nv::bbYesToAll, nv::mrYes},
       {{QB::Yes, nv::mrYes},
        {QB::No, nv::mrNo},
        {QB::Cancel, nv::mrCancel},
        {QB::NoToAll, nv::mrNoToAll},
        {QB::YesToAll, nv::mrYesToAll}},
       QB::Yes,
       nv::mrCancel},
      {{"Overwrite?", "Warning", nv::TBoxIcon::kWarning, nv::bbYes | nv::bbNo, nv::mrNo},
       {{QB::Yes, nv::mrYes}, {QB::No, nv::mrNo}},
       QB::No,
       nv::mrNo},
      {{"Wrong value.", "Warning", nv::TBoxIcon::kWarning, nv::bbYes, nv::mrYes},
       {{QB::Yes, nv::mrYes}},
       QB::Yes,
       nv::mrYes},
  };
  nv::TQtHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.text);
    // Each press needs a box of its own: the first row shows four, three for its buttons and one
    // for Escape.
    for (const auto& [button, result] : c.presses) {
      // Reset for each box, so one without a default button fails instead of passing on an earlier
      // value.
      QMessageBox::StandardButton shownDefault = QB::NoButton;
      // The init-capture copies the structured binding, which C++17 doesn't let a lambda capture
      // directly.
      OnNextBox([&, button = button](QMessageBox* box) {
        if (box->defaultButton() != nullptr) shownDefault = box->standardButton(box->defaultButton());
        box->button(button)->click();
      });
      EXPECT_EQ(nv::Host().ShowBox(c.request), result);
      EXPECT_EQ(shownDefault, c.defaultButton);
    }
    OnNextBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(nv::Host().ShowBox(c.request), c.escape);
  }
}

TEST_F(MessageBoxes, InputWarningBeepsAndLeavesTheFocusOnItsControl) {
  nv::TQtHost host;
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* first = new QLineEdit;
  auto* second = new QLineEdit;
  layout->addWidget(first);
  layout->addWidget(second);
  form.show();
  first->setFocus();
  SeenBox seen;
  AnswerNextBox(seen, QMessageBox::Yes);
  // The warning's only button is Yes, so the result is mrYes rather than mrOk.
  EXPECT_EQ(nv::ShowInputWarning("The value must be positive.", second), nv::mrYes);
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons, QMessageBox::Yes);
  EXPECT_EQ(seen.title, "Warning");
  EXPECT_EQ(beeps, std::vector<TBeep>{TBeep::kDefault});
  EXPECT_EQ(form.focusWidget(), second);
}

}  // namespace
