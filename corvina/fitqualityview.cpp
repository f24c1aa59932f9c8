// The "Fit quality criteria" tab of the experiment window: the target
// criterion's values or one fit-quality criterion's result for the selected
// data set and the active data type.
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "corvina/experimentwindow.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/fqcriterion.h"
#include "framework/infodescriptor.h"

namespace nv {

namespace {

constexpr int kImageRole = Qt::UserRole;
constexpr int kDataSetImage = 3;

// Splits a "Name=Value" line at its first '='; a line without one is all name.
std::pair<QString, QString> SplitValueLine(const std::string& line) {
  const QString text = QString::fromStdString(line);
  const int at = text.indexOf('=');
  if (at < 0) return {text, QString()};
  return {text.left(at), text.mid(at + 1)};
}

}  // namespace

void TExperimentWindow::BuildFitQualityPage() {
  FQCTabSheet = GraphPageControl->widget(3);
  auto* layout = new QVBoxLayout(FQCTabSheet);
  layout->setContentsMargins(0, 0, 0, 0);
  NoFQCPanel = new QLabel("No fit quality criteria.", FQCTabSheet);
  NoFQCPanel->setObjectName("NoFQCPanel");
  NoFQCPanel->setAlignment(Qt::AlignCenter);
  NoFQCPanel->setFrameShape(QFrame::Panel);
  layout->addWidget(NoFQCPanel);

  FQCBaseViewPanel = new QWidget(FQCTabSheet);
  FQCBaseViewPanel->setObjectName("FQCBaseViewPanel");
  FQCBaseViewPanel->setVisible(false);
  auto* baseLayout = new QHBoxLayout(FQCBaseViewPanel);
  baseLayout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, FQCBaseViewPanel);
  FQCListBox = new QListWidget(splitter);
  FQCListBox->setObjectName("FQCListBox");
  // Memo and chart share the right side; one of them is shown at a time.
  auto* view = new QWidget(splitter);
  auto* viewLayout = new QVBoxLayout(view);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  FQCMemo = new QPlainTextEdit(view);
  FQCMemo->setObjectName("FQCMemo");
  FQCMemo->setReadOnly(true);
  FQCChart = new TChart(view);
  FQCChart->setObjectName("FQCChart");
  FQCChart->SetLegendVisible(true);
  FQCChart->SetLegendAlignment(TChart::laBottom);
  FQCChart->setVisible(false);
  viewLayout->addWidget(FQCMemo);
  viewLayout->addWidget(FQCChart);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({150, 400});
  baseLayout->addWidget(splitter);
  layout->addWidget(FQCBaseViewPanel, 1);
  connect(FQCListBox, &QListWidget::currentRowChanged, this, [this](int) { UpdateFitQualityView(); });
  GraphPageControl->setTabVisible(3, false);
}

void TExperimentWindow::FillFQCListBox() {
  const QSignalBlocker blocker(FQCListBox);
  FQCListBox->clear();
  FQCListBox->addItem(Experiment->Criterion != nullptr
                          ? QString::fromStdString(Experiment->Criterion->GetType())
                          : QString());
  for (int i = 0; i < Experiment->FQCriteria.Count(); ++i)
    FQCListBox->addItem(QString::fromStdString(Experiment->GetFQCriterion(i)->GetType()));
  FQCListBox->setCurrentRow(0);
}

void TExperimentWindow::UpdateFitQualityView() {
  if (FQCTabSheet == nullptr) return;
  TFluorDataSet* dataSet = nullptr;
  QTreeWidgetItem* item = ConfigurationTreeView->currentItem();
  while (item != nullptr && item->parent() != nullptr && item->parent()->parent() != nullptr)
    item = item->parent();
  if (item != nullptr && item->parent() != nullptr && item->data(0, kImageRole).toInt() == kDataSetImage)
    if (TInfoDescriptorNode* node = NodeOfItem(item)) dataSet = static_cast<TFluorDataSet*>(node->Object);

  const int index = GraphPageControl->indexOf(FQCTabSheet);
  if (dataSet == nullptr) {
    if (GraphPageControl->currentWidget() == FQCTabSheet) GraphPageControl->setCurrentIndex(0);
    GraphPageControl->setTabVisible(index, false);
    return;
  }
  GraphPageControl->setTabVisible(index, true);
  const bool nothing = dataSet->Modified || dataSet->Model == nullptr;
  NoFQCPanel->setVisible(nothing);
  FQCBaseViewPanel->setVisible(!nothing);
  if (nothing) return;

  const int row = FQCListBox->currentRow();
  if (row < 0) return;
  if (row == 0) {
    ShowTargetCriterionValues(dataSet);
    return;
  }
  if (row - 1 >= Experiment->FQCriteria.Count()) return;
  TBaseFQCriterion* criterion = Experiment->GetFQCriterion(row - 1);
  if (criterion->IsGraphic())
    ShowGraphicFQResult(dataSet, criterion);
  else
    ShowTextFQResult(dataSet, criterion);
}

void TExperimentWindow::ShowTargetCriterionValues(TFluorDataSet* dataSet) {
  FQCMemo->setVisible(true);
  FQCChart->setVisible(false);
  FQCMemo->clear();
  if (ActiveDataType == fqAnisotropy) {
    FQCMemo->appendPlainText("No value is available");
    return;
  }
  if (Experiment->Criterion == nullptr) return;
  const std::vector<std::string>* lines = Experiment->Criterion->ValueLinesOfDataSet(dataSet);
  if (lines == nullptr || ActiveDataType >= lines->size()) return;
  FQCMemo->appendPlainText(SplitValueLine((*lines)[ActiveDataType]).second);
}

void TExperimentWindow::ShowTextFQResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion) {
  FQCMemo->setVisible(true);
  FQCChart->setVisible(false);
  FQCMemo->clear();
  auto* store = dynamic_cast<TTextResultStore*>(criterion->ResultOfDataSet(dataSet));
  if (store == nullptr || ActiveDataType >= kFQCurveKinds) return;
  for (const std::string& line : store->Lines[ActiveDataType]) {
    const auto [name, value] = SplitValueLine(line);
    FQCMemo->appendPlainText(name + ": " + value);
  }
}

void TExperimentWindow::ShowGraphicFQResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion) {
  FQCMemo->setVisible(false);
  FQCChart->setVisible(true);
  // The chart shows copies: the previous ones are taken off and freed.
  FQCChart->RemoveAllSeries();
  fqc_series_.clear();
  auto* store = dynamic_cast<TGraphicResultStore*>(criterion->ResultOfDataSet(dataSet));
  if (store != nullptr && ActiveDataType < kFQCurveKinds) {
    const TOwnedList<TFQSeries>& list = store->Series[ActiveDataType];
    for (int i = 0; i < list.Count(); ++i) {
      const TFQSeries* source = list[i];
      auto* series = fqc_series_.emplace_back(std::make_unique<TLineSeries>()).get();
      series->SetSeriesColor(static_cast<TColor>(source->Color));
      series->SetTitle(source->Title);
      series->SetActive(true);
      for (const TFQPoint& point : source->Points) series->AddXY(point.X, point.Y);
      series->SetParentChart(FQCChart);
      series->RefreshSeries();
    }
  }
  FQCChart->replot();
}

}  // namespace nv
