// The main program under the acceptance run: its first start, the other
// programs from its tool bar, the experiment that data sets sent by the
// measurements program open, the fit, Save As, the export and its end.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "e2e/tests/drivers/driver.h"
#include <qcustomplot.h>

int ProgramMain(int argc, char** argv);

namespace {

using e2e::Check;

QWidget* Main() { return e2e::TopLevel("nv::TMainForm"); }

// The experiment window in front (maximised in the main window).
QWidget* Window() {
  auto* area = e2e::Child<QMdiArea>(Main(), "MdiArea");
  QMdiSubWindow* sub = area->currentSubWindow();
  Check(sub != nullptr && e2e::IsA(sub->widget(), "nv::TExperimentWindow"),
        QStringLiteral("no experiment window"));
  return sub->widget();
}

QAbstractButton* Button(QWidget* window, const char* name) {
  return e2e::Child<QAbstractButton>(window, name);
}

// Fails when a message box shows; busy while another modal window is up.
void ExpectNoModal() {
  if (auto* box = e2e::Modal("QMessageBox"))
    throw e2e::EFailed(QStringLiteral("a box shows: ") + box->windowTitle());
  if (QApplication::activeModalWidget() != nullptr) throw e2e::EBusy();
}

QString FirstStart(const QStringList&) {
  e2e::Shot(Main(), QStringLiteral("01-corvina-first-start"));
  return {};
}

// open-<program>: the program's button of the tool bar.
e2e::TCommand Open(const char* button) {
  return [button](const QStringList&) {
    e2e::TBoxAnswerer boxes;
    e2e::Click(Button(Main(), button));
    Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
    return QString();
  };
}

// configure <n>: the configuration dialog the sent data sets opened lists
// them; all rows selected, "Different New" gives each a model of its own; OK.
QString Configure(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("configure <n>"));
  QWidget* dialog = nullptr;
  e2e::WaitFor([&] { return (dialog = e2e::Modal("nv::TExperimentConfigDlg")) != nullptr; }, 60000);
  Check(dialog != nullptr, QStringLiteral("no experiment configuration dialog"));
  auto* grid = e2e::Child<QTableWidget>(dialog, "DataGrid");
  const int n = args[0].toInt();
  // The dialog takes the data sets in as they arrive.
  e2e::WaitFor([&] { return !e2e::CellText(grid, n, 0).isEmpty(); }, 20000);
  Check(!e2e::CellText(grid, n, 0).isEmpty(),
        QStringLiteral("the dialog lists fewer than %1 data sets").arg(n));
  const QModelIndex first = grid->model()->index(1, 0);
  e2e::ClickCell(grid, first);
  e2e::ClickCell(grid, first, Qt::RightButton);
  e2e::ChoosePopup({QStringLiteral("Select All")});
  e2e::ClickCell(grid, first, Qt::RightButton);
  e2e::ChoosePopup({QStringLiteral("Analysis Model Name"), QStringLiteral("Different New")});
  QStringList models;
  for (int r = 1; r <= n; ++r) models << e2e::CellText(grid, r, 1);
  models.removeDuplicates();
  Check(models.size() == n, QStringLiteral("models: ") + models.join(QStringLiteral(", ")));
  e2e::Shot(dialog, QStringLiteral("03-corvina-configuration"));
  QAbstractButton* ok = nullptr;
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->isVisible() && e2e::Plain(b->text()) == QStringLiteral("OK")) ok = b;
  Check(ok != nullptr, QStringLiteral("no OK button"));
  // OK ends the dialog's loop once this command has returned.
  e2e::AfterAnswer([ok = QPointer<QAbstractButton>(ok)] {
    if (ok) e2e::Click(ok);
  });
  return {};
}

QTreeWidget* Tree(QWidget* window) { return e2e::Child<QTreeWidget>(window, "ConfigurationTreeView"); }
QTableWidget* Grid(QWidget* window, const char* name) { return e2e::Child<QTableWidget>(window, name); }

// Every item of the configuration tree, depth first.
QList<QTreeWidgetItem*> Items(QTreeWidget* tree) {
  QList<QTreeWidgetItem*> items;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    items << item;
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
  return items;
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
    if (!p->isExpanded()) e2e::DoubleClick(tree->viewport(), tree->visualItemRect(p).center());
  e2e::ClickCell(tree, tree->indexFromItem(item));
}

// experiment <n>: the experiment window shows, its free parameters listed.
QString ExperimentShown(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("experiment <n>"));
  ExpectNoModal();
  QWidget* window = Window();
  // The window still showing what it applies (its status panel) is at work,
  // perhaps in a loop of its own that this command would hold up: ask again.
  if (auto* status = window->findChild<QWidget*>(QStringLiteral("BaseStatusPanel"));
      status && status->isVisible())
    throw e2e::EBusy();
  // A loaded machine may still be filling the window in: ask again rather
  // than wait here, where the waiting could hold up the code that fills it.
  if (Grid(window, "FreeParametersGrid")->rowCount() <= 1) throw e2e::EBusy();
  e2e::Shot(Main(), QStringLiteral("03-corvina-experiment"));
  return {};
}

// Selects the free parameter's row and links all of its name into one group.
void LinkAll(QWidget* window, const QString& name) {
  QTableWidget* free = Grid(window, "FreeParametersGrid");
  const int row = e2e::RowWith(free, 0, name);
  Check(row > 0, QStringLiteral("no free parameter ") + name);
  const QModelIndex cell = free->model()->index(row, 0);
  e2e::ClickCell(free, cell);
  e2e::ClickCell(free, cell, Qt::RightButton);
  e2e::ChoosePopup({QStringLiteral("#FPGLinkAllItem")});
}

// The row of the property of that name in the properties grid.
int PropertyRow(QWidget* window, const QString& name) {
  return e2e::RowWith(Grid(window, "PropertiesGrid"), 0, name);
}

// model: two exponential terms in every model (typed in the first, applied
// to all), intervals as standard errors, both lifetimes linked across the data
// sets and marked for intervals.
QString Model(const QStringList&) {
  QWidget* window = Window();
  QTreeWidget* tree = Tree(window);
  QTableWidget* properties = Grid(window, "PropertiesGrid");
  e2e::ClickTab(window, QStringLiteral("Properties"));
  QTreeWidgetItem* model = nullptr;
  for (QTreeWidgetItem* item : Items(tree)) {
    ClickItem(tree, item);
    if (PropertyRow(window, QStringLiteral("FluorExponentsCount")) > 0) {
      model = item;
      break;
    }
  }
  Check(model != nullptr, QStringLiteral("no model in the configuration tree"));
  const int count = PropertyRow(window, QStringLiteral("FluorExponentsCount"));
  e2e::EditCell(properties, properties->model()->index(count, 1), QStringLiteral("2"));
  e2e::ClickCell(properties, properties->model()->index(count, 0), Qt::RightButton);
  e2e::ChoosePopup({QStringLiteral("Apply to all similar objects")});
  // The experiment's own properties: intervals as standard errors.
  ClickItem(tree, tree->topLevelItem(0));
  const int type = PropertyRow(window, QStringLiteral("CI Analysis type"));
  Check(type > 0, QStringLiteral("no property CI Analysis type"));
  e2e::EditCell(properties, properties->model()->index(type, 1), QStringLiteral("Standard Errors"));
  QAbstractButton* ci = Button(window, "CIAnalysisBtn");
  if (!ci->isChecked()) e2e::Click(ci);
  for (const char* name : {"tau1", "tau2"}) LinkAll(window, QLatin1String(name));
  // Both groups marked for intervals in the parameters grid.
  QTableWidget* parameters = Grid(window, "ParametersGrid");
  const int ciColumn = 7;
  int marked = 0;
  for (int r = 1; r < parameters->rowCount(); ++r) {
    const QString name = e2e::CellText(parameters, r, 0);
    if (!name.contains(QStringLiteral("tau"))) continue;
    if (e2e::CellText(parameters, r, ciColumn) != QStringLiteral("true"))
      e2e::EditCell(parameters, parameters->model()->index(r, ciColumn), QStringLiteral("true"));
    marked += e2e::CellText(parameters, r, ciColumn) == QStringLiteral("true");
  }
  Check(marked == 2, QStringLiteral("%1 lifetimes marked for intervals").arg(marked));
  e2e::Shot(Main(), QStringLiteral("04-corvina-model"));
  return {};
}

QStringList Log(QWidget* window) {
  QStringList lines;
  auto* log = e2e::Child<QListWidget>(window, "RunInfoListBox");
  for (int i = 0; i < log->count(); ++i) lines << log->item(i)->text();
  return lines;
}

// The rows of the parameters grid: "<name>=<value> <CI left> <CI right>;...".
QString Parameters(QWidget* window) {
  QTableWidget* grid = Grid(window, "ParametersGrid");
  QStringList rows;
  for (int r = 1; r < grid->rowCount(); ++r) {
    QStringList cells;
    for (int c = 1; c < 7; ++c) cells << e2e::CellText(grid, r, c);
    rows << e2e::CellText(grid, r, 0) + QLatin1Char('=') + cells.join(QLatin1Char(' '));
  }
  return rows.join(QLatin1Char(';'));
}

// fit <tau1> <tau2>: Execute; the log ends with the final value, each linked
// lifetime's interval holds the lifetime the data was made with, the decay
// chart shows data and fit.
QString Fit(const QStringList& args) {
  Check(args.size() == 2, QStringLiteral("fit <tau1> <tau2>"));
  QWidget* window = Window();
  e2e::TBoxAnswerer boxes;
  QAbstractButton* execute = Button(window, "ExecuteBtn");
  Check(execute->isEnabled(), QStringLiteral("Execute is disabled"));
  e2e::Click(execute);
  e2e::WaitFor([&] { return !Button(window, "StopBtn")->isEnabled(); }, 600000);
  Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  const QStringList log = Log(window);
  Check(std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith("Final Quadra"); }),
        QStringLiteral("the log: ") + log.join(QStringLiteral(" | ")));
  // The linked lifetimes in the grid, the shorter first.
  QTableWidget* grid = Grid(window, "ParametersGrid");
  struct TLifetime {
    QString name;
    double value, left, right;
  };
  std::vector<TLifetime> lifetimes;
  for (int r = 1; r < grid->rowCount(); ++r)
    if (e2e::CellText(grid, r, 0).contains(QStringLiteral("tau")) && !e2e::CellText(grid, r, 5).isEmpty())
      lifetimes.push_back({e2e::CellText(grid, r, 0), e2e::CellText(grid, r, 1).toDouble(),
                           e2e::CellText(grid, r, 5).toDouble(), e2e::CellText(grid, r, 6).toDouble()});
  Check(lifetimes.size() == 2, QStringLiteral("the grid shows %1 lifetimes with intervals: %2")
                                   .arg(lifetimes.size())
                                   .arg(Parameters(window)));
  std::sort(lifetimes.begin(), lifetimes.end(), [](auto& a, auto& b) { return a.value < b.value; });
  std::vector<double> made = {args[0].toDouble(), args[1].toDouble()};
  std::sort(made.begin(), made.end());
  QStringList results;
  for (int i = 0; i < 2; ++i) {
    const TLifetime& t = lifetimes[i];
    results << QStringLiteral("%1=%2 %3 %4").arg(t.name).arg(t.value).arg(t.left).arg(t.right);
    // Within three times the interval's half-width of the lifetime the data was made with.
    Check(t.left < t.value && t.value < t.right && std::fabs(t.value - made[i]) <= 1.5 * (t.right - t.left),
          QStringLiteral("%1 is %2 (%3 .. %4), made with %5")
              .arg(t.name)
              .arg(t.value)
              .arg(t.left)
              .arg(t.right)
              .arg(made[i]));
  }
  e2e::ClickTab(window, QStringLiteral("2D Graphics"));
  auto* decays = e2e::Child<QCustomPlot>(window, "IntensityPlaneWindow");
  int drawn = 0;
  for (int i = 0; i < decays->graphCount(); ++i)
    drawn += decays->graph(i)->visible() && !decays->graph(i)->data()->isEmpty();
  Check(drawn >= 6, QStringLiteral("the decay chart draws %1 curves").arg(drawn));
  e2e::Shot(Main(), QStringLiteral("04-corvina-fit"));
  e2e::ClickTab(window, QStringLiteral("3D Graphics"));
  e2e::Shot(Main(), QStringLiteral("04-corvina-3d"));
  e2e::ClickTab(window, QStringLiteral("Parameters"));
  return results.join(QLatin1Char(';'));
}

// graphs: "Log" shows the decays on a log scale reaching no lower than a
// tenth of the smallest count shown.
QString Graphs(const QStringList&) {
  QWidget* window = Window();
  e2e::ClickTab(window, QStringLiteral("2D Graphics"));
  auto* chart = e2e::Child<QCustomPlot>(window, "IntensityPlaneWindow");
  QAbstractButton* log = Button(window, "PlaneLogModeBtn");
  Check(!log->isChecked(), QStringLiteral("the log scale is on"));
  e2e::Click(log);
  e2e::Wait(200);
  e2e::Shot(Main(), QStringLiteral("04-corvina-log"));
  const QCPRange range = chart->yAxis->range();
  Check(range.lower > -1 && range.upper > 3,
        QStringLiteral("the log axis runs %1 .. %2").arg(range.lower).arg(range.upper));
  e2e::Click(log);
  e2e::ClickTab(window, QStringLiteral("Parameters"));
  return {};
}

// save-as <name>: File > Save As..., the name typed, Save; the parameters as saved.
QString SaveAs(const QStringList& args) {
  const QString name = args.join(QLatin1Char(' '));
  QWidget* window = Window();
  e2e::TBoxAnswerer boxes;
  e2e::TWhenModal dialog("nv::TDBOpenSaveDlg", [&](QWidget* d) {
    e2e::Type(e2e::Child<QLineEdit>(d, "NameEdit"), name);
    e2e::Shot(d, QStringLiteral("05-corvina-save-as"));
    e2e::Click(e2e::Child<QAbstractButton>(d, "OKBtn"));
  });
  e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Save As...")});
  e2e::WaitFor([&] { return dialog.Seen() && QApplication::activeModalWidget() == nullptr; });
  dialog.Rethrow();
  Check(dialog.Seen(), QStringLiteral("no Save As dialog"));
  Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  Check(window->windowTitle().contains(name),
        QStringLiteral("the window is called ") + window->windowTitle());
  Check(!Button(Main(), "SaveBtn")->isEnabled(), QStringLiteral("Save is still enabled"));
  return Parameters(window);
}

// opened <picture> <name>: the analysis Bramwell asked to open shows in a
// window of its own; its parameters.
QString Opened(const QStringList& args) {
  Check(args.size() >= 2, QStringLiteral("opened <picture> <name>"));
  const QString name = args.mid(1).join(QLatin1Char(' '));
  if (e2e::Modal("QMessageBox")) ExpectNoModal();
  QWidget* window = nullptr;
  e2e::WaitFor(
      [&] {
        // Any window of that name: which one is current follows the
        // activation of the program, which Bramwell holds while it asks.
        auto* area = e2e::Child<QMdiArea>(Main(), "MdiArea");
        window = nullptr;
        for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder))
          if (sub->widget()->windowTitle().contains(name)) window = sub->widget();
        return window != nullptr;
      },
      60000);
  Check(window != nullptr, QStringLiteral("no window of ") + name);
  e2e::Shot(Main(), args[0]);
  return Parameters(window);
}

// export <file>: the fitted curves and parameters of every data set through the export dialog.
QString Export(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("export <file>"));
  QWidget* window = Window();
  e2e::TBoxAnswerer boxes;
  e2e::TWhenModal dialog("nv::TExportDataDlg", [&](QWidget* d) {
    e2e::Type(e2e::Child<QLineEdit>(d, "FileNameEdit"), args[0]);
    e2e::Click(e2e::Child<QAbstractButton>(d, "CheckAllDSBtn"));
    for (const char* name : {"ParametersGroupCheckBox", "DSGroupValuesCheckBox", "TimeCheckBox",
                             "ExperimentalCheckBox", "TheoreticalCheckBox", "ResidualsCheckBox"})
      if (auto* box = e2e::Child<QCheckBox>(d, name); box->isEnabled() && !box->isChecked()) e2e::Click(box);
    e2e::Shot(d, QStringLiteral("05-corvina-export"));
    e2e::Click(e2e::Child<QAbstractButton>(d, "ExportBtn"));
    e2e::Key(d, Qt::Key_Escape);
  });
  e2e::Click(Button(window, "ExportBtn"));
  e2e::WaitFor([&] { return dialog.Seen() && QApplication::activeModalWidget() == nullptr; });
  dialog.Rethrow();
  Check(dialog.Seen(), QStringLiteral("no export dialog"));
  Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  return {};
}

// The boxes' texts on one line, line breaks shown as \n.
QString Texts(const QStringList& texts) {
  return texts.join(QStringLiteral(" | ")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// set-value <parameter> <value>: the value typed into the Value cell of the
// parameter's first row in the parameters grid; Save is then offered.
QString SetValue(const QStringList& args) {
  Check(args.size() == 2, QStringLiteral("set-value <parameter> <value>"));
  QWidget* window = Window();
  e2e::ClickTab(window, QStringLiteral("Parameters"));
  QTableWidget* grid = Grid(window, "ParametersGrid");
  const int row = e2e::RowWith(grid, 0, args[0]);
  Check(row > 0, QStringLiteral("no parameter ") + args[0]);
  e2e::EditCell(grid, grid->model()->index(row, 1), args[1]);
  Check(e2e::WaitFor([] { return Button(Main(), "SaveBtn")->isEnabled(); }, 5000),
        QStringLiteral("Save is not offered after the change"));
  return e2e::CellText(grid, row, 1);
}

// save <answer>: File > Save over the analysis the window was opened from or
// saved to; a question is answered with the button <answer>. The boxes shown.
QString Save(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("save <answer>"));
  e2e::TBoxAnswerer boxes({args[0]});
  e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Save")});
  e2e::WaitFor([] { return QApplication::activeModalWidget() == nullptr; });
  return Texts(boxes.texts);
}

// close-all [discard]: the windows opened from stored analyses close without
// a question; with discard, a window's question about its unsaved changes is
// answered No, and the questions are the answer.
QString CloseAll(const QStringList& args) {
  const bool discard = args.value(0) == QStringLiteral("discard");
  e2e::TBoxAnswerer boxes({QStringLiteral("No")});
  auto* area = e2e::Child<QMdiArea>(Main(), "MdiArea");
  while (!area->subWindowList().isEmpty()) {
    const int before = area->subWindowList().size();
    e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Close")});
    Check(e2e::WaitFor([&] { return area->subWindowList().size() < before; }, 10000),
          QStringLiteral("a window stays open"));
  }
  if (discard) return Texts(boxes.texts);
  Check(boxes.texts.isEmpty(), QStringLiteral("asked: ") + boxes.texts.join(QStringLiteral(" | ")));
  return {};
}

// quit: File > Exit; no question, the work is saved.
QString Quit(const QStringList&) {
  auto boxes = std::make_shared<e2e::TBoxAnswerer>(QStringList{QStringLiteral("Cancel")});
  e2e::AfterAnswer([boxes] { e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Exit")}); });
  QTimer::singleShot(3000, [boxes] {
    if (!boxes->texts.isEmpty())
      std::printf("e2e fail quit: asked %s\n", qPrintable(boxes->texts.join(" | ")));
  });
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const e2e::TCommands commands = {
      {QStringLiteral("first-start"), FirstStart},
      {QStringLiteral("open-halyard"), Open("RunFcsDBBtn")},
      {QStringLiteral("open-bramwell"), Open("RunExperimDBBtn")},
      {QStringLiteral("open-quillon"), Open("RunTemplatesDBBtn")},
      {QStringLiteral("configure"), Configure},
      {QStringLiteral("experiment"), ExperimentShown},
      {QStringLiteral("model"), Model},
      {QStringLiteral("fit"), Fit},
      {QStringLiteral("graphs"), Graphs},
      {QStringLiteral("save-as"), SaveAs},
      {QStringLiteral("export"), Export},
      {QStringLiteral("opened"), Opened},
      {QStringLiteral("set-value"), SetValue},
      {QStringLiteral("save"), Save},
      {QStringLiteral("close-all"), CloseAll},
      {QStringLiteral("quit"), Quit},
  };
  return e2e::RunDriven(argc, argv, QStringLiteral("corvina"), ProgramMain, commands, [] {
    QWidget* main = Main();
    return main != nullptr && main->property("FirstPaintPending").toBool() == false &&
           QApplication::activeModalWidget() == nullptr;
  });
}
