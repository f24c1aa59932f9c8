// The analysis program under the acceptance run: a stored analysis found in
// its list, its curve preview, the report printed to a PDF file through the
// print dialog, analyses opened in the main program and another database
// chosen through "Link Tables...".
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>

#include "e2e/tests/drivers/driver.h"

int ProgramMain(int argc, char** argv);

namespace {

using e2e::Check;

QWidget* Main() { return e2e::TopLevel("nv::bramwell::TMainDBForm"); }

QTableView* Analyses() { return e2e::Child<QTableView>(Main(), "ExperimsGrid"); }

// The column of the analyses' names.
int NameColumn(QTableView* grid) {
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Name")) return c;
  return 1;
}

QStringList Names() {
  QTableView* grid = Analyses();
  QStringList names;
  for (int r = 0; r < grid->model()->rowCount(); ++r) names << e2e::CellText(grid, r, NameColumn(grid));
  return names;
}

// Clicks the analysis of that name in the list.
void Select(const QString& name) {
  QTableView* grid = Analyses();
  int row = -1;
  e2e::WaitFor([&] { return (row = e2e::RowWith(grid, NameColumn(grid), name)) >= 0; }, 10000);
  Check(row >= 0, QStringLiteral("no analysis %1 in %2").arg(name, Names().join(QStringLiteral(", "))));
  const QModelIndex cell = grid->model()->index(row, NameColumn(grid));
  e2e::ClickCell(grid, cell);
  // A list still refreshing may miss the click: it is clicked again, as a user would.
  if (!e2e::WaitFor([&] { return grid->currentIndex().row() == row; }, 2000)) e2e::ClickCell(grid, cell);
  Check(e2e::WaitFor([&] { return grid->currentIndex().row() == row; }, 5000),
        QStringLiteral("the analysis %1 is not the current one").arg(name));
}

// find <name>: the analysis in the list of the database Bramwell opened on.
QString Find(const QStringList& args) {
  const QString name = args.join(QLatin1Char(' '));
  Select(name);
  e2e::Shot(Main(), QStringLiteral("06-bramwell-analyses"));
  return e2e::Child<QLabel>(Main(), "StatusPanel1")->text();
}

// preview: Preview > Preview Graphs shows the current analysis's curves.
QString Preview(const QStringList&) {
  e2e::TWhenModal preview("nv::bramwell::TPreviewDBForm", [&](QWidget* p) {
    auto* chart = p->findChild<QWidget*>(QStringLiteral("Chart1"));
    e2e::Wait(300);
    e2e::Shot(p, QStringLiteral("06-bramwell-preview"));
    (void)chart;
    e2e::Key(p, Qt::Key_Escape);
  });
  e2e::ChooseMenu(Main(), {QStringLiteral("Preview"), QStringLiteral("Preview Graphs")});
  e2e::WaitFor([&] { return preview.Seen() && QApplication::activeModalWidget() == nullptr; }, 20000);
  preview.Rethrow();
  Check(preview.Seen(), QStringLiteral("no preview"));
  return {};
}

// report <pdf>: Reports > Analysis Report..., OK, the preview's Print button,
// the print dialog set to a PDF file of that name, Print.
QString Report(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("report <pdf>"));
  const QString pdf = args[0];
  e2e::TWhenModal options("nv::bramwell::TReportOptionsForm", [&](QWidget* form) {
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
      if (b->isVisible() && e2e::Plain(b->text()) == QStringLiteral("OK")) {
        e2e::Click(b);
        return;
      }
    throw e2e::EFailed(QStringLiteral("no OK in the report options"));
  });
  bool printed = false;
  e2e::TWhenModal print(
      "QPrintDialog",
      [&](QWidget* dialog) {
        auto* printers = e2e::Child<QComboBox>(dialog, "printers");
        const int pdfPrinter = printers->findText(QStringLiteral("Print to File (PDF)"));
        Check(pdfPrinter >= 0, QStringLiteral("the print dialog offers no PDF file"));
        e2e::Click(printers);
        QMenu* none = nullptr;
        (void)none;
        QWidget* popup = nullptr;
        e2e::WaitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, 3000);
        for (int n = 0; printers->currentIndex() != pdfPrinter && n < 20; ++n)
          e2e::Key(popup ? popup : printers,
                   printers->currentIndex() < pdfPrinter ? Qt::Key_Down : Qt::Key_Up);
        e2e::Key(popup ? popup : printers, Qt::Key_Return);
        e2e::Type(e2e::Child<QLineEdit>(dialog, "filename"), pdf);
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
          if (b->isVisible() && e2e::Plain(b->text()) == QStringLiteral("Print")) {
            printed = true;
            e2e::Click(b);
            return;
          }
      },
      60000);
  e2e::TWhenModal preview(
      "QPrintPreviewDialog",
      [&](QWidget* dialog) {
        e2e::Shot(dialog, QStringLiteral("06-bramwell-report"));
        QToolBar* bar = dialog->findChild<QToolBar*>();
        Check(bar != nullptr, QStringLiteral("no tool bar in the print preview"));
        QWidget* button = nullptr;
        for (QAction* a : bar->actions())
          if (e2e::Plain(a->text()) == QStringLiteral("Print")) button = bar->widgetForAction(a);
        Check(button != nullptr, QStringLiteral("no Print button in the print preview"));
        e2e::Click(button);
        e2e::WaitFor([&] { return print.Seen() && e2e::Modal("QPrintDialog") == nullptr; }, 60000);
        if (e2e::Modal("QPrintPreviewDialog")) e2e::Key(dialog, Qt::Key_Escape);
      },
      60000);
  e2e::ChooseMenu(Main(), {QStringLiteral("Reports"), QStringLiteral("Analysis Report...")});
  e2e::WaitFor([&] { return preview.Seen() && QApplication::activeModalWidget() == nullptr; }, 120000);
  for (const e2e::TWhenModal* w : {&options, &print, &preview}) w->Rethrow();
  Check(options.Seen(), QStringLiteral("no report options"));
  Check(preview.Seen(), QStringLiteral("no print preview"));
  Check(printed, QStringLiteral("not printed"));
  return {};
}

// open-in-corvina <name>: the analysis selected, Tools > Open in Norv Cv Adv.
QString OpenInCorvina(const QStringList& args) {
  Select(args.join(QLatin1Char(' ')));
  e2e::TBoxAnswerer boxes;
  e2e::ChooseMenu(Main(), {QStringLiteral("Tools"), QStringLiteral("Open in Norv Cv Adv")});
  Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  return {};
}

// link-tables <alias>: File > Link Tables..., the alias clicked, OK; the names of its analyses.
QString LinkTables(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("link-tables <alias>"));
  e2e::LinkTables(Main(), args[0], "StatusPanel1", QStringLiteral("09-bramwell-link-tables"));
  e2e::Shot(Main(), QStringLiteral("09-bramwell-examples"));
  return Names().join(QLatin1Char(';'));
}

QString Quit(const QStringList&) {
  e2e::AfterAnswer([] { e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Exit")}); });
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  e2e::TCommands commands =
      e2e::RecordCommands([] { return Main(); }, "ExperimsGrid", "ID", "Name", "tDbNav971");
  commands.merge(e2e::DatabaseCommands([] { return Main(); }, "StatusPanel1"));
  commands.insert_or_assign(QStringLiteral("link-tables"), LinkTables);
  commands.insert({
      {QStringLiteral("find"), Find},
      {QStringLiteral("preview"), Preview},
      {QStringLiteral("report"), Report},
      {QStringLiteral("open-in-corvina"), OpenInCorvina},
      {QStringLiteral("quit"), Quit},
  });
  return e2e::RunDriven(argc, argv, QStringLiteral("bramwell"), ProgramMain, commands,
                        [] { return Main() != nullptr && QApplication::activeModalWidget() == nullptr; });
}
