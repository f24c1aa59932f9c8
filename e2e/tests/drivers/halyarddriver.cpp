// The measurements program under the acceptance run: the PHD import wizard
// with its files chosen through "Add files...", its help, the curve preview
// and sending data sets to the main program.
#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTextBrowser>
#include <QWindow>

#include "e2e/tests/drivers/driver.h"

int ProgramMain(int argc, char** argv);

namespace {

using e2e::Check;

QWidget* Main() { return e2e::TopLevel("nv::halyard::TMainDBForm"); }

QTableView* DataSets() { return e2e::Child<QTableView>(Main(), "DataSetGrid"); }

void Click(QWidget* window, const char* name) { e2e::Click(e2e::Child<QAbstractButton>(window, name)); }

// Next until the control shows (at most ten pages on).
void NextUntil(QWidget* wizard, const char* control) {
  auto* target = e2e::Child<QWidget>(wizard, control);
  // Each page gets time to show before the next click: a loaded machine may still be
  // turning the page when a click arrives at once.
  for (int step = 0; step < 10 && !target->isVisible(); ++step) {
    Click(wizard, "NextButton");
    e2e::WaitFor([&] { return target->isVisible(); }, 1500);
  }
  Check(target->isVisible(), QStringLiteral("the wizard does not reach ") + QLatin1String(control));
}

// "Add files..." of a list; the file's path typed into the file dialog, Enter.
void AddFiles(QWidget* wizard, const char* list, const QString& file) {
  auto* button = e2e::Child<QAbstractButton>(wizard, (QByteArray(list) + "AddFiles").constData());
  e2e::TWhenModal dialog("QFileDialog", [&](QWidget* d) {
    auto* name = e2e::Child<QLineEdit>(d, "fileNameEdit");
    e2e::Type(name, e2e::DataFolder() + QLatin1Char('/') + file);
    e2e::Wait(100);  // the dialog reads folders in the background
    if (QWidget* popup = QApplication::activePopupWidget()) e2e::Key(popup, Qt::Key_Escape);
    e2e::Key(name, Qt::Key_Return);
  });
  e2e::Click(button);
  e2e::WaitFor([&] { return dialog.Seen() && e2e::Modal("QFileDialog") == nullptr; }, 20000);
  dialog.Rethrow();
  Check(dialog.Seen(), QStringLiteral("no file dialog"));
  auto* files = e2e::Child<QAbstractItemView>(wizard, list);
  Check(e2e::RowWith(files, 0, file) >= 0 || files->model()->rowCount() > 0,
        QStringLiteral("the list %1 stays empty").arg(QLatin1String(list)));
}

// F1 in the Dimension field shows the wizard's help page at its entry.
void HelpOnDimension(QWidget* wizard) {
  auto* dimension = e2e::Child<QLineEdit>(wizard, "EditDimension");
  e2e::Click(dimension);
  e2e::Key(dimension, Qt::Key_F1);
  QWidget* help = nullptr;
  e2e::WaitFor(
      [&] {
        for (QWidget* w : QApplication::allWidgets())
          if (w->objectName() == QStringLiteral("HelpWindow") && w->isVisible()) help = w;
        return help != nullptr;
      },
      10000);
  Check(help != nullptr, QStringLiteral("F1 shows no help"));
  auto* browser = e2e::Child<QTextBrowser>(help, "HelpBrowser");
  Check(browser->source().fileName() == QStringLiteral("importwizard.html") &&
            browser->source().fragment() == QStringLiteral("EditDimension"),
        QStringLiteral("F1 shows ") + browser->source().toString());
  e2e::Shot(help, QStringLiteral("02-halyard-help"));
}

// import-phd <name> <decays> <responses>: the wizard from the Wizards menu,
// only the name typed; three data sets, each with its decay and the averaged
// response. Answers the new data sets' rows in the grid.
QString ImportPHD(const QStringList& args) {
  Check(args.size() == 3, QStringLiteral("import-phd <name> <decays> <responses>"));
  const int before = DataSets()->model()->rowCount();
  e2e::TBoxAnswerer boxes;
  e2e::TWhenModal walk("nv::halyard::TCFDWizard", [&](QWidget* wizard) {
    NextUntil(wizard, "EditName");
    e2e::Type(e2e::Child<QLineEdit>(wizard, "EditName"), args[0]);
    NextUntil(wizard, "IsConvolution");
    Click(wizard, "IsConvolution");
    Click(wizard, "DSCreatePerSampleRadio");
    NextUntil(wizard, "ScaterAction2");
    Click(wizard, "ScaterAction2");
    NextUntil(wizard, "SMainListBoxAddFiles");
    AddFiles(wizard, "SMainListBox", args[1]);
    e2e::ClickTab(wizard, QStringLiteral("Scatter"));
    AddFiles(wizard, "CMainListBox", args[2]);
    e2e::ClickTab(wizard, QStringLiteral("Sample"));
    e2e::Shot(wizard, QStringLiteral("02-halyard-phd-wizard"));
    NextUntil(wizard, "EditDimension");
    e2e::Shot(wizard, QStringLiteral("02-halyard-parameters"));
    HelpOnDimension(wizard);
    Click(wizard, "NextButton");  // Finish
  });
  e2e::ChooseMenu(Main(), {QStringLiteral("Wizards"), QStringLiteral("Import PHD (PicoQuant) data Wizard")});
  e2e::WaitFor([&] { return walk.Seen() && e2e::Modal("nv::halyard::TCFDWizard") == nullptr; }, 60000);
  walk.Rethrow();
  Check(walk.Seen(), QStringLiteral("no PHD wizard"));
  Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  const int after = DataSets()->model()->rowCount();
  Check(after == before + 3, QStringLiteral("%1 new data sets").arg(after - before));
  e2e::Shot(Main(), QStringLiteral("02-halyard-imported"));
  QStringList rows;
  for (int r = before; r < after; ++r) rows << QString::number(r);
  return rows.join(QLatin1Char(' '));
}

// send <rows...>: the rows selected by clicks (Shift for the last), "Selected".
QString Send(const QStringList& rows) {
  Check(!rows.isEmpty(), QStringLiteral("send <rows...>"));
  // The data sets as a table ("Table" of the tool bar).
  for (QAbstractButton* b : Main()->findChildren<QAbstractButton*>())
    if (b->isVisible() && e2e::Plain(b->text()) == QStringLiteral("Table")) {
      e2e::Click(b);
      break;
    }
  QTableView* grid = DataSets();
  e2e::ClickCell(grid, grid->model()->index(rows.front().toInt(), 1));
  // The first data set's decay in the curve preview, a window beside the main one.
  for (QAbstractButton* b : Main()->findChildren<QAbstractButton*>(QStringLiteral("PreviewBtn")))
    if (b->isVisible() && b->isEnabled()) {
      e2e::Click(b);
      break;
    }
  QWidget* preview = e2e::WaitForWindow("nv::halyard::TPreviewDataForm", nullptr, 10000);
  e2e::Wait(300);
  e2e::Shot(preview, QStringLiteral("02-halyard-preview"));
  e2e::Key(preview, Qt::Key_Escape);
  Check(e2e::WaitFor([&] { return !preview->isVisible(); }, 5000), QStringLiteral("the preview stays open"));
  e2e::ClickCell(grid, grid->model()->index(rows.front().toInt(), 1));
  e2e::ClickCell(grid, grid->model()->index(rows.back().toInt(), 1), Qt::LeftButton, Qt::ShiftModifier);
  e2e::TBoxAnswerer boxes;
  e2e::Click(e2e::Child<QAbstractButton>(Main(), "SendDStoCvxBtn"));
  Check(boxes.texts.isEmpty(), boxes.texts.join(QStringLiteral(" | ")));
  e2e::Shot(Main(), QStringLiteral("03-halyard-send"));
  return {};
}

QString Quit(const QStringList&) {
  e2e::AfterAnswer([] { e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Exit")}); });
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  e2e::TCommands commands =
      e2e::RecordCommands([] { return Main(); }, "DataSetGrid", "ID", "Name", "tDbNav971");
  commands.merge(e2e::DatabaseCommands([] { return Main(); }, "AliasPanel"));
  commands.insert({
      {QStringLiteral("import-phd"), ImportPHD},
      {QStringLiteral("send"), Send},
      {QStringLiteral("quit"), Quit},
  });
  return e2e::RunDriven(argc, argv, QStringLiteral("halyard"), ProgramMain, commands,
                        [] { return Main() != nullptr && QApplication::activeModalWidget() == nullptr; });
}
