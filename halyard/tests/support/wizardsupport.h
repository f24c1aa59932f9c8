#pragma once
// Pieces the import-wizard tests share: the stored-file question answered from
// a script, the text of a small two-column curve file, and the files of a list
// chosen through its "Add files..." button.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWindow>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "halyard/dbdswizardform.h"
#include "halyard/tests/support/modaldriver.h"
#include "testsupport/activatewindow.h"
#include "testsupport/recordinghost.h"

namespace nvtest {

// Answers the stored-file question from a script and records the questions.
class ScriptedFileDialog : public nv::halyard::TStoredFileDialog {
 public:
  struct Answer {
    TChoice choice;
    QString name;
    bool doItFor;
  };
  TChoice Ask(const QString& fileName) override {
    asked << fileName;
    if (answers.empty()) return Cancel;
    last = answers.front();
    answers.pop_front();
    return last.choice;
  }
  QString FileName() const override { return last.name; }
  bool DoItFor() const override { return last.doItFor; }

  std::deque<Answer> answers;
  QStringList asked;
  Answer last{Cancel, {}, false};
};

// Two-column curve text: a label line, then time and counts.
inline std::string TwoColumn(int rows, double first = 1) {
  std::string text = "Time Counts\n";
  for (int i = 0; i < rows; ++i)
    text += std::to_string(i * 0.05).substr(0, 4) + " " + std::to_string(static_cast<int>(first) + i) + "\n";
  return text;
}

// One bad entry on a wizard's last page: the text typed, what the entry then
// shows (letters never reach a number entry), and the refusal at Finish.
struct RefusalCase {
  const char* edit;
  QString typed;
  QString shown;
  std::string message;
};

// The bad entries of the parameters every new data set has: empty, letters,
// no number, out of range for each required entry (the time step when
// `timeStep`), out of range for the analysis channels.
inline std::vector<RefusalCase> ParameterRefusals(bool timeStep) {
  struct Entry {
    const char* edit;
    const char* name;
    const char* accepts;
    const char* outOfRange;
  };
  std::vector<Entry> entries;
  if (timeStep) entries.push_back({"EditTimeStep", "Time Step (ns)", "a number more than 0", "0"});
  entries.push_back({"EditDimension", "Dimension", "2 or 3", "1024"});
  entries.push_back({"EditParDarkNoise", "Total Dark Noise", "a number of 0 or more", "-1"});
  entries.push_back({"EditParTUBackground", "Total TU Background", "a number of 0 or more", "-0.5"});
  std::vector<RefusalCase> cases;
  for (const Entry& e : entries) {
    const std::string field = std::string("Field '") + e.name + "' ";
    const std::string required = field + "is required: it must be " + e.accepts + ".";
    cases.push_back({e.edit, "", "", required});
    cases.push_back({e.edit, "abc", "", required});
    // A Dimension takes digits alone; a float entry takes "e" of an exponent.
    if (std::string(e.edit) != "EditDimension")
      cases.push_back({e.edit, "1e", "1e", field + "must be " + e.accepts + ", not \"1e\"."});
    cases.push_back({e.edit, e.outOfRange, e.outOfRange, field + "must be " + e.accepts + "."});
  }
  cases.push_back({"EditStartChannel", "40000", "40000",
                   "Field 'Start channel' must be a whole number from 0 to 32767."});
  cases.push_back(
      {"EditEndChannel", "-3", "-3", "Field 'End channel' must be a whole number from 0 to 32767."});
  return cases;
}

// Types each case into its entry, presses Finish (the wizard's NextButton) and
// checks that the wizard stays on `page` with the entry focused, the refusal
// shown and `counts` unchanged; the entry then gets its text back.
inline void ExpectFinishRefusals(QWidget* wizard, RecordingHost& host, const std::vector<RefusalCase>& cases,
                                 const std::function<int()>& activePage, int page,
                                 const std::function<QString()>& counts) {
  const QString before = counts();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " typed \"" + c.typed.toStdString() + "\"");
    auto* edit = wizard->findChild<QLineEdit*>(QLatin1String(c.edit));
    ASSERT_NE(edit, nullptr);
    const QString good = edit->text();
    const auto type = [&](const QString& text) {
      edit->setFocus();
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, text);
    };
    type(c.typed);
    EXPECT_EQ(edit->text(), c.shown);
    const size_t boxes = host.boxes.size();
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("NextButton")), Qt::LeftButton);
    ASSERT_TRUE(wizard->isVisible());
    ASSERT_EQ(host.boxes.size(), boxes + 1);
    EXPECT_EQ(host.boxes.back().text, c.message);
    EXPECT_EQ(activePage(), page);
    EXPECT_EQ(wizard->focusWidget(), edit);
    EXPECT_EQ(counts(), before);
    type(good);
  }
}

// Clicks "Add files..." of a wizard's list box and chooses files in the file
// dialog as a user types them: the path of one file, or the quoted paths of
// several, and Enter. The folder the dialog opened in is put in `shownFolder`.
inline bool AddFilesThroughDialog(QWidget* wizard, const char* list, const QString& folder,
                                  const QStringList& names, QString* shownFolder = nullptr) {
  auto* button = wizard->findChild<QPushButton*>(QLatin1String(list) + QStringLiteral("AddFiles"));
  if (!button || !button->isVisible()) return false;
  bool typed = false;
  // Pressed from the keyboard: the dialog then takes the keyboard at once.
  button->setFocus();
  WhileModal<QFileDialog>(
      [&] { QTest::keyClick(button, Qt::Key_Space); },
      [&](QFileDialog* dialog) {
        if (shownFolder) *shownFolder = dialog->directory().absolutePath();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return;
        // The dialog takes the keyboard as a user's dialog would.
        if (!QTest::qWaitForWindowExposed(dialog)) return;
        if (!nvtest::ActivateWindow(dialog)) return;
        name->setFocus();
        QStringList paths;
        for (const QString& n : names) paths << QDir::toNativeSeparators(QDir(folder).filePath(n));
        QTest::keyClicks(name, paths.size() == 1 ? paths.front()
                                                 : QLatin1Char('"') + paths.join(QStringLiteral("\" \"")) +
                                                       QLatin1Char('"'));
        // The dialog reads folders in the background: let it catch up, as a user does.
        QTest::qWait(100);
        // A list of completions that opened is closed first, as a user would.
        if (QWidget* popup = QApplication::activePopupWidget()) {
          QTest::keyClick(popup, Qt::Key_Escape);
          QTest::qWait(20);
        }
        QTest::keyClick(name, Qt::Key_Return);
        typed = !dialog->isVisible();
      });
  return typed;
}

}  // namespace nvtest
