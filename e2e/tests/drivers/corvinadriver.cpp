// The main program under the acceptance run: its first start, the experiment
// window that data sets sent by the measurements program open, its end.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <vector>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTimer>

#include "corvina/corvinaprogram.h"
#include "corvina/experimentconfigdlg.h"
#include "corvina/experimentwindow.h"
#include "corvina/exportdatadlg.h"
#include "corvina/parameterviews.h"
#include "corvina/mainform.h"
#include "corvina/programprotocol.h"
#include "corvina/startup.h"
#include "e2e/tests/drivers/driver.h"
#include "engine/experim.h"
#include "framework/dbinfonode.h"
#include "dbcomponents/brillstringgrid.h"
#include "framework/dataset.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "charts3d/Primitives/text3d.h"
#include "charts3d/chart3d.h"
#include "framework/graphicsinfo.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "ui/chartadapter.h"
#include "ui/graphicsviews.h"
#include "platform/aliasfile.h"
#include "platform/registry.h"

namespace {

using e2e::Check;

nv::TMainForm* Main() { return e2e::TopLevel<nv::TMainForm>(); }

// first-start: both default databases exist under aliases the settings name.
QString FirstStart(const QStringList&) {
  const nv::TAliasFile aliases;
  const struct {
    QString value, alias;
    const QStringList* tables;
  } databases[] = {
      {nv::kCurrentAliasValue, nv::kDefaultMeasurementsAlias, nv::MeasurementTables},
      {nv::kCurrentAnalysisAliasValue, nv::kDefaultAnalysisAlias, nv::AnalysisTables},
  };
  for (const auto& d : databases) {
    const QString current = nv::ReadRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, d.value, QString());
    Check(current == d.alias, d.value + QStringLiteral(" is '") + current + QLatin1Char('\''));
    Check(!aliases.Path(d.alias).isEmpty(), QStringLiteral("no alias ") + d.alias);
    Check(nv::AliasHasTables(nv::kProgramKey, d.alias, *d.tables, aliases),
          QStringLiteral("no tables under ") + d.alias);
  }
  e2e::Shot(Main(), QStringLiteral("01-corvina-first-start"));
  return {};
}

// expect-experiment <ids...>: the data sets the measurements program sent open
// an experiment window with its configuration dialog; one common model for all.
QString ExpectExperiment(const QStringList& ids) {
  nv::TExperimentConfigDlg* dialog = nullptr;
  e2e::WaitFor([&] {
    dialog = nv::TExperimentConfigDlg::Instance();
    return dialog != nullptr && dialog->isVisible();
  });
  Check(dialog != nullptr && dialog->isVisible(), QStringLiteral("no experiment configuration dialog"));
  auto* window = qobject_cast<nv::TExperimentWindow*>(Main()->ActiveChild());
  Check(window != nullptr, QStringLiteral("no experiment window"));
  // The dialog takes the sent data sets in as they arrive, in the order sent.
  const auto rows = [&] {
    QStringList names;
    for (int i = 0; i < dialog->DataRowCount(); ++i)
      names << QString::fromStdString(dialog->RowNode(i)->Values("DbId"));
    return names;
  };
  e2e::WaitFor([&] { return dialog->DataRowCount() >= ids.size(); }, 10000);
  Check(rows() == ids, QStringLiteral("the dialog holds data sets ") + rows().join(QLatin1Char(' ')));
  dialog->DGSelectAllItemClick();
  // A model of its own for each data set: the amplitudes differ, the lifetimes are linked later.
  dialog->DGSetAnalysisModelNameItemClick(dialog->DGDifferentNewItem);
  if (auto* pages = dialog->findChild<QTabWidget*>()) pages->setCurrentIndex(pages->count() - 1);
  e2e::Shot(dialog, QStringLiteral("03-corvina-configuration"));
  // OK ends the dialog's loop once this command has returned.
  QTimer::singleShot(0, dialog, [dialog] { dialog->OKBtnClick(); });
  return {};
}

// experiment <n>: the active experiment window holds n data sets, each with a model.
QString ExperimentShown(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("experiment <n>"));
  // The dialog applies its rows while it shows its progress.
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
    throw e2e::EFailed(QStringLiteral("a box shows: ") + box->text());
  if (QApplication::activeModalWidget() != nullptr) throw e2e::EBusy();
  auto* window = qobject_cast<nv::TExperimentWindow*>(Main()->ActiveChild());
  Check(window != nullptr, QStringLiteral("no experiment window"));
  const int count = window->Experiment ? window->Experiment->DataSetsCount() : -1;
  Check(count == args[0].toInt(), QStringLiteral("the experiment holds %1 data sets").arg(count));
  Check(window->Experiment->Models.Count() == count,
        QStringLiteral("%1 models").arg(window->Experiment->Models.Count()));
  if (QMdiSubWindow* sub = Main()->MdiArea()->activeSubWindow()) sub->showMaximized();
  e2e::Shot(Main(), QStringLiteral("03-corvina-experiment"));
  return {};
}

nv::TExperimentWindow* Window() {
  auto* window = qobject_cast<nv::TExperimentWindow*>(Main()->ActiveChild());
  Check(window != nullptr && window->Experiment, QStringLiteral("no experiment window"));
  return window;
}

// Selects the free parameter of that name and links all of its name into one group.
void LinkAll(nv::TParameterViews* views, const QString& name) {
  nv::TBrillStringGrid* free = views->FreeParametersGrid;
  int row = -1;
  for (int r = 1; r < free->RowCount() && row < 0; ++r)
    if (free->Cells(0, r) == name) row = r;
  Check(row > 0, QStringLiteral("no free parameter ") + name);
  free->clearSelection();
  free->SelectRow(row);
  views->FPGPopupMenuPopup();
  Check(views->FPGLinkAllItem->isVisible(), QStringLiteral("no Link all item for ") + name);
  views->FPGLinkAllItem->trigger();
}

// model: two exponential terms in every model, both lifetimes linked across
// the data sets, standard errors wanted for them.
QString Model(const QStringList&) {
  nv::TExperimentWindow* window = Window();
  nv::TExperiment& e = *window->Experiment;
  for (int i = 0; i < e.Models.Count(); ++i)
    e.Models[i]->PropertyWithName("FluorExponentsCount")->SetValue("2");
  window->RefreshAllViews();
  e.SetCIAnalysisTypeText("Standard Errors");
  if (!window->CIAnalysisBtn->isChecked()) window->CIAnalysisBtn->click();
  window->ParamViews->FillParameterGrids(true);
  for (const char* name : {"tau1", "tau2"}) LinkAll(window->ParamViews, QLatin1String(name));
  Check(e.ParametersGroups.Count() == 2, QStringLiteral("%1 groups").arg(e.ParametersGroups.Count()));
  for (int i = 0; i < 2; ++i) {
    nv::TParametersGroup* g = e.GetGroup(i);
    Check(
        g->Members.Count() == e.DataSetsCount(),
        QStringLiteral("%1 links %2 lifetimes").arg(QString::fromStdString(g->Name)).arg(g->Members.Count()));
    g->SetNeedsCIAnalysis(true);
  }
  window->ParamViews->FillParameterGrids(true);
  e2e::Shot(Main(), QStringLiteral("04-corvina-model"));
  return {};
}

// Shows the page of that caption, as a click on its tab does.
void ShowPage(QWidget* window, const QString& caption) {
  for (QTabWidget* pages : window->findChildren<QTabWidget*>())
    for (int i = 0; i < pages->count(); ++i)
      if (pages->tabText(i).remove(QLatin1Char('&')) == caption) {
        pages->setCurrentIndex(i);
        return;
      }
  throw e2e::EFailed(QStringLiteral("no page ") + caption);
}

QStringList Log(nv::TExperimentWindow* window) {
  QStringList lines;
  for (int i = 0; i < window->RunInfoListBox->count(); ++i) lines << window->RunInfoListBox->item(i)->text();
  return lines;
}

// Counts the data sets whose curve of the kind is drawn with points in chart.
int OnPlane(nv::TExperiment& e, nv::TCurveKind kind, nv::TChart* chart) {
  int n = 0;
  for (int i = 0; i < e.DataSetsCount(); ++i) {
    nv::TSeriesGraphicsView* view =
        nv::TExperimentWindow::PlaneViewOf(e.GetDataSet(i)->Graph(nv::CurveKindGraphs(kind).front()));
    n += view != nullptr && view->Series().ParentChart() == chart && view->Series().Count() > 0;
  }
  return n;
}

// fit <tau1> <tau2>: runs the analysis; the log ends normally, the linked
// lifetimes lie within three standard errors of the given ones, the result
// panes show data, fit and residuals and the 3D view a decay for each data set.
QString Fit(const QStringList& args) {
  Check(args.size() == 2, QStringLiteral("fit <tau1> <tau2>"));
  nv::TExperimentWindow* window = Window();
  nv::TExperiment& e = *window->Experiment;
  e2e::TBoxAnswerer boxes;
  Check(window->ExecuteBtn->isEnabled(), QStringLiteral("Execute is disabled"));
  window->ExecuteBtn->click();
  Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  const QStringList log = Log(window);
  Check(
      log.contains(QStringLiteral("Final Quadra criterion value:")) ||
          std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith("Final Quadra"); }),
      QStringLiteral("the log: ") + log.join(QStringLiteral(" | ")));
  Check(!window->StopBtn->isEnabled(), QStringLiteral("still running"));
  // The fit names its lifetimes in any order: the shorter is compared with the shorter.
  std::vector<nv::TParametersGroup*> groups = {e.GetGroup(0), e.GetGroup(1)};
  std::sort(groups.begin(), groups.end(), [](auto* a, auto* b) { return a->Value < b->Value; });
  std::vector<double> expected = {args[0].toDouble(), args[1].toDouble()};
  std::sort(expected.begin(), expected.end());
  QStringList results;
  for (int i = 0; i < 2; ++i) {
    nv::TParametersGroup* g = groups[i];
    const double left = nv::StrToFloat(g->LeftDeviation), right = nv::StrToFloat(g->RightDeviation);
    const double error = (right - left) / 2;
    results << QStringLiteral("%1=%2+-%3").arg(QString::fromStdString(g->Name)).arg(g->Value).arg(error);
    Check(error > 0 && std::fabs(g->Value - expected[i]) <= 3 * error,
          QStringLiteral("%1 is %2 (%3 .. %4), made with %5")
              .arg(QString::fromStdString(g->Name))
              .arg(g->Value)
              .arg(left)
              .arg(right)
              .arg(expected[i]));
  }
  const int sets = e.DataSetsCount();
  Check(OnPlane(e, nv::ckExperimental, window->IntensityPlaneWindow) == sets,
        QStringLiteral("data not shown"));
  Check(OnPlane(e, nv::ckTheoretical, window->IntensityPlaneWindow) == sets, QStringLiteral("fit not shown"));
  Check(OnPlane(e, nv::ckResiduals, window->ResidualsPlaneWindow) == sets,
        QStringLiteral("residuals not shown"));
  ShowPage(window, QStringLiteral("2D Graphics"));
  e2e::Shot(Main(), QStringLiteral("04-corvina-fit"));
  int inSpace = 0;
  for (int i = 0; i < sets; ++i) {
    nv::TLine3DGraphicsView* line = nv::TExperimentWindow::SpaceViewOf(
        e.GetDataSet(i)->Graph(nv::CurveKindGraphs(nv::ckExperimental).front()));
    inSpace += line != nullptr &&
               line->GetWindow3D() == static_cast<nv::TDX8_CustomWindow3D*>(window->Intensity3DGraphWindow);
  }
  Check(inSpace == sets, QStringLiteral("%1 decays in the 3D view").arg(inSpace));
  ShowPage(window, QStringLiteral("3D Graphics"));
  e2e::Shot(Main(), QStringLiteral("04-corvina-3d"));
  ShowPage(window, QStringLiteral("Parameters"));
  return results.join(QLatin1Char(';'));
}

// graphs: the 2D decay chart on the log scale reaches no tick below a tenth
// of the smallest positive count shown, and no text of a 3D view covers another.
QString Graphs(const QStringList&) {
  nv::TExperimentWindow* window = Window();
  nv::TExperiment& e = *window->Experiment;
  ShowPage(window, QStringLiteral("2D Graphics"));
  double smallest = 0, largest = 0;
  for (int i = 0; i < e.DataSetsCount(); ++i) {
    nv::TGraphicsInfo* data = e.GetDataSet(i)->Graph(nv::CurveKindGraphs(nv::ckExperimental).front());
    for (int k = 0; k < data->Count(); ++k) {
      const double y = data->Y[k];
      if (y > 0 && (smallest == 0 || y < smallest)) smallest = y;
      largest = std::max(largest, y);
    }
  }
  Check(smallest > 0, QStringLiteral("no positive count"));
  Check(!window->PlaneLogModeBtn->isChecked(), QStringLiteral("the log scale is on"));
  window->PlaneLogModeBtn->click();
  nv::TChart* chart = window->IntensityPlaneWindow;
  chart->replot();
  e2e::Shot(Main(), QStringLiteral("04-corvina-log"));
  const nv::TChartAxis& axis = chart->LeftAxis();
  const double floor = std::log10(smallest / 10);
  const QVector<double> ticks = axis.TickValues();
  Check(!ticks.isEmpty(), QStringLiteral("no ticks"));
  Check(axis.Minimum() >= floor && ticks.front() >= floor,
        QStringLiteral("the log axis starts at %1 (tick %2), the counts at %3")
            .arg(axis.Minimum())
            .arg(ticks.front())
            .arg(std::log10(smallest)));
  Check(axis.Maximum() >= std::log10(largest), QStringLiteral("the log axis ends at %1").arg(axis.Maximum()));
  window->PlaneLogModeBtn->click();

  ShowPage(window, QStringLiteral("3D Graphics"));
  QStringList covered;
  for (nv::TDX8_Chart3D* chart3d :
       {window->Intensity3DGraphWindow, window->Residuals3DGraphWindow, window->Correlation3DGraphWindow}) {
    Check(!chart3d->GrabPicture().isNull(), QStringLiteral("a 3D view draws nothing"));
    nv::TDX8_CoordinateScene3D* scene = chart3d->Scene3D();
    std::vector<nv::TDX8_Text*> drawn;
    for (int i = 0; i < scene->GetObject3DCount(); ++i)
      if (auto* text = dynamic_cast<nv::TDX8_Text*>(scene->GetObject3D(i));
          text != nullptr && text->GetVisible() && !text->GetLeftOut() && !text->ScreenRect().isEmpty())
        drawn.push_back(text);
    for (std::size_t i = 0; i < drawn.size(); ++i)
      for (std::size_t j = i + 1; j < drawn.size(); ++j)
        if (drawn[i]->ScreenRect().intersects(drawn[j]->ScreenRect()))
          covered << QString::fromStdString(drawn[i]->GetText() + " / " + drawn[j]->GetText());
  }
  Check(covered.isEmpty(), QStringLiteral("3D texts over each other: ") + covered.join(QStringLiteral(", ")));
  ShowPage(window, QStringLiteral("Parameters"));
  return {};
}

// export <file>: the fitted curves and parameters of every data set through the export dialog.
QString Export(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("export <file>"));
  nv::TExperimentWindow* window = Window();
  bool exported = false;
  e2e::TBoxAnswerer boxes;
  e2e::WhenModal<nv::TExportDataDlg>([&](nv::TExportDataDlg* dialog) {
    dialog->FileNameEdit->setText(args[0]);
    dialog->CheckAllDSBtn->click();
    for (QCheckBox* box :
         {dialog->ParametersGroupCheckBox, dialog->DSGroupValuesCheckBox, dialog->TimeCheckBox,
          dialog->ExperimentalCheckBox, dialog->TheoreticalCheckBox, dialog->ResidualsCheckBox})
      if (box->isEnabled() && !box->isChecked()) box->click();
    e2e::Shot(dialog, QStringLiteral("05-corvina-export"));
    dialog->ExportBtnClick();
    exported = true;
    if (dialog->isVisible()) dialog->reject();
  });
  window->ExportBtn->click();
  Check(exported, QStringLiteral("no export dialog"));
  Check(boxes.texts.isEmpty(), QStringLiteral("boxes: ") + boxes.texts.join(QStringLiteral(" | ")));
  return {};
}

// close-while-running: closing the program during a fit is refused with a
// request to stop the fit first; Stop then ends the fit.
QString CloseWhileRunning(const QStringList&) {
  nv::TExperimentWindow* window = Window();
  nv::TExperiment& e = *window->Experiment;
  for (int i = 0; i < 2; ++i) e.GetGroup(i)->SetValue(i == 0 ? 2.0 : 8.0);  // a fit with work to do
  window->ParamViews->FillParameterGrids(false);
  window->UpdateButtonsState();
  Check(window->ExecuteBtn->isEnabled(), QStringLiteral("Execute is disabled"));
  QStringList asked;
  bool tried = false, stayed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (tried || !window->isRunning()) return;
    tried = true;
    {
      e2e::TBoxAnswerer ok;
      Main()->close();
      asked = ok.texts;
    }
    stayed = Main() != nullptr && Main()->isVisible() && window->isRunning();
    window->StopBtn->click();
  });
  poll.start(5);
  window->ExecuteBtn->click();  // returns once the fit has ended
  poll.stop();
  Check(tried, QStringLiteral("the fit ended before it could be interrupted"));
  Check(!asked.isEmpty(), QStringLiteral("closing during the fit asked nothing"));
  Check(stayed, QStringLiteral("the program closed during the fit"));
  Check(!window->isRunning(), QStringLiteral("the fit did not stop"));
  return asked.join(QStringLiteral(" | "));
}

QString Quit(const QStringList&) {
  e2e::TBoxAnswerer boxes({QMessageBox::No});  // changed experiments are not saved
  Main()->close();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const e2e::TCommands commands = {
      {QStringLiteral("first-start"), FirstStart},
      {QStringLiteral("expect-experiment"), ExpectExperiment},
      {QStringLiteral("experiment"), ExperimentShown},
      {QStringLiteral("model"), Model},
      {QStringLiteral("fit"), Fit},
      {QStringLiteral("graphs"), Graphs},
      {QStringLiteral("export"), Export},
      {QStringLiteral("close-while-running"), CloseWhileRunning},
      {QStringLiteral("quit"), Quit},
  };
  return e2e::RunDriven(argc, argv, nv::kCorvinaTitle, nv::WinMain, commands, [] {
    return Main() != nullptr && !Main()->FirstPaintPending() && QApplication::activeModalWidget() == nullptr;
  });
}
