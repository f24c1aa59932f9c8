/*
 * Shows how well the selected data set was fitted, either as lines of text or as a chart. Session
 * notices and a new row in the list both lead to Update, which picks what to show: row 0 is the
 * target criterion and row n is fit-quality criterion n - 1, an order that FillList and Update
 * must share. The curve type comes from the checked type button, read afresh for every result. The
 * buttons are read here but not connected, so whoever switches one has to call Update.
 */
#include "corvina/fitqualityview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "ui/chartadapter.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/fqcriterion.h"
#include "framework/infodescriptor.h"

namespace nv {

namespace {

// Splits a "Name=Value" line at its first '='; a line without one is all name.
std::pair<QString, QString> SplitValueLine(const std::string& line) {
  // The first '=' decides, so "a=b=c" gives "a" and "b=c", and a value may itself contain '='.
  const QString text = QString::fromStdString(line);
  const int at = text.indexOf('=');
  if (at < 0) return {text, QString()};
  return {text.left(at), text.mid(at + 1)};
}

}  // namespace

TFitQualityView::TFitQualityView(TExperimentSession& session, const std::array<QToolButton*, 4>& typeButtons,
                                 QTabWidget* pages, int page, QObject* parent)
    : QObject(parent), session_(session), type_buttons_(typeButtons), pages_(pages) {
  // The index is used only during construction. Update looks the page up again through TabSheet,
  // so tabs may be added or moved later.
  TabSheet = pages->widget(page);
  auto* layout = new QVBoxLayout(TabSheet);
  layout->setContentsMargins(0, 0, 0, 0);
  NoFQCPanel = new QLabel("No fit quality criteria.", TabSheet);
  NoFQCPanel->setObjectName("NoFQCPanel");
  NoFQCPanel->setAlignment(Qt::AlignCenter);
  NoFQCPanel->setFrameShape(QFrame::Panel);
  layout->addWidget(NoFQCPanel);

  BaseViewPanel = new QWidget(TabSheet);
  BaseViewPanel->setObjectName("FQCBaseViewPanel");
  // This panel and NoFQCPanel exclude each other; Update switches them as a pair.
  BaseViewPanel->setVisible(false);
  auto* baseLayout = new QHBoxLayout(BaseViewPanel);
  baseLayout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, BaseViewPanel);
  ListBox = new QListWidget(splitter);
  ListBox->setObjectName("FQCListBox");
  // Memo and chart share the right side; one of them is shown at a time.
  auto* view = new QWidget(splitter);
  auto* viewLayout = new QVBoxLayout(view);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  Memo = new QPlainTextEdit(view);
  Memo->setObjectName("FQCMemo");
  Memo->setReadOnly(true);
  Chart = new TChart(view);
  Chart->setObjectName("FQCChart");
  Chart->SetLegendVisible(true);
  Chart->SetLegendAlignment(TChart::laBottom);
  Chart->setVisible(false);
  viewLayout->addWidget(Memo);
  viewLayout->addWidget(Chart);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({150, 400});
  baseLayout->addWidget(splitter);
  layout->addWidget(BaseViewPanel, 1);
  pages->setTabVisible(page, false);
  connect(ListBox, &QListWidget::currentRowChanged, this, [this](int) { Update(); });
  // Subscribing comes last because a notice can run Update, which needs all the widgets above.
  session_.Subscribe(this);
}

// The session is held by reference and must outlive this view. Unsubscribing keeps it from
// notifying a destroyed listener.
TFitQualityView::~TFitQualityView() { session_.Unsubscribe(this); }

// A results notice about prepared data alone changes nothing shown here, so it does not cause a
// rebuild.
void TFitQualityView::SessionChanged(const TSessionNotice& notice) {
  if (notice.What == TSessionChange::Selection ||
      (notice.What == TSessionChange::Results && notice.Detail != kPreparedData))
    Update();
}

// Returns the index of the first checked button, which also indexes the per-kind results below.
// With no button checked it falls back to 0.
int TFitQualityView::CurveKind() const {
  for (int kind = 0; kind < 4; ++kind)
    if (type_buttons_[static_cast<std::size_t>(kind)]->isChecked()) return kind;
  return 0;
}

void TFitQualityView::FillList() {
  TExperiment* experiment = &session_.Experiment();
  // Clearing, adding the first item and setting the row would otherwise emit currentRowChanged and
  // run Update on a half-filled list. As the signal is blocked, the caller has to call Update
  // afterwards.
  const QSignalBlocker blocker(ListBox);
  ListBox->clear();
  // Row 0 is added even without a target criterion, with an empty caption, so the criteria after
  // it keep their offset of one.
  ListBox->addItem(experiment->Criterion != nullptr ? QString::fromStdString(experiment->Criterion->GetType())
                                                    : QString());
  for (int i = 0; i < experiment->FQCriteria.Count(); ++i)
    ListBox->addItem(QString::fromStdString(experiment->GetFQCriterion(i)->GetType()));
  ListBox->setCurrentRow(0);
}

void TFitQualityView::Update() {
  TFluorDataSet* dataSet = session_.SelectedDataSet();
  const int index = pages_->indexOf(TabSheet);
  // Without a data set the tab disappears. If it is the current one, page 0 is brought up first,
  // so the tab widget does not choose the replacement itself.
  if (dataSet == nullptr) {
    if (pages_->currentWidget() == TabSheet) pages_->setCurrentIndex(0);
    pages_->setTabVisible(index, false);
    return;
  }
  pages_->setTabVisible(index, true);
  // A modified data set or one without a model has no result that matches it, so the label
  // replaces the whole panel. Memo and Chart keep their old contents while hidden.
  const bool nothing = dataSet->Modified || dataSet->Model == nullptr;
  NoFQCPanel->setVisible(nothing);
  BaseViewPanel->setVisible(!nothing);
  if (nothing) return;

  TExperiment* experiment = &session_.Experiment();
  const int row = ListBox->currentRow();
  // The row is -1 as long as FillList has not filled the list.
  if (row < 0) return;
  if (row == 0) {
    ShowTargetCriterionValues(dataSet);
    return;
  }
  // The list can be older than the experiment's criteria. Row 3 needs at least three of them;
  // otherwise the view is left as it is.
  if (row - 1 >= experiment->FQCriteria.Count()) return;
  TBaseFQCriterion* criterion = experiment->GetFQCriterion(row - 1);
  if (criterion->IsGraphic())
    ShowGraphicResult(dataSet, criterion);
  else
    ShowTextResult(dataSet, criterion);
}

void TFitQualityView::ShowTargetCriterionValues(TFluorDataSet* dataSet) {
  TExperiment* experiment = &session_.Experiment();
  const std::size_t kind = static_cast<std::size_t>(CurveKind());
  Memo->setVisible(true);
  Chart->setVisible(false);
  Memo->clear();
  if (kind == fqAnisotropy) {
    Memo->appendPlainText("No value is available");
    return;
  }
  if (experiment->Criterion == nullptr) return;
  const std::vector<std::string>* lines = experiment->Criterion->ValueLinesOfDataSet(dataSet);
  // The lines are indexed by curve kind, so kind 1 takes the second line. Only the part after '='
  // is shown; too short a list leaves the memo empty.
  if (lines == nullptr || kind >= lines->size()) return;
  Memo->appendPlainText(SplitValueLine((*lines)[kind]).second);
}

void TFitQualityView::ShowTextResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion) {
  const int kind = CurveKind();
  Memo->setVisible(true);
  Chart->setVisible(false);
  Memo->clear();
  // The cast gives null both for a missing result and for one that is not text, and the memo then
  // stays empty.
  auto* store = dynamic_cast<TTextResultStore*>(criterion->ResultOfDataSet(dataSet));
  if (store == nullptr || kind >= kFQCurveKinds) return;
  for (const std::string& line : store->Lines[kind]) {
    const auto [name, value] = SplitValueLine(line);
    Memo->appendPlainText(name + ": " + value);
  }
}

void TFitQualityView::ShowGraphicResult(TFluorDataSet* dataSet, TBaseFQCriterion* criterion) {
  const int kind = CurveKind();
  Memo->setVisible(false);
  Chart->setVisible(true);
  // The chart shows copies: the previous ones are taken off and freed.
  Chart->RemoveAllSeries();
  // The chart must have let go of the series before they are freed here, or it would be left with
  // dangling pointers.
  series_.clear();
  auto* store = dynamic_cast<TGraphicResultStore*>(criterion->ResultOfDataSet(dataSet));
  if (store != nullptr && kind < kFQCurveKinds) {
    const TOwnedList<TFQSeries>& list = store->Series[kind];
    for (int i = 0; i < list.Count(); ++i) {
      const TFQSeries* source = list[i];
      // The vector owns the series through pointers, so their addresses stay valid for the chart
      // while the vector grows.
      auto* series = series_.emplace_back(std::make_unique<TLineSeries>()).get();
      series->SetSeriesColor(static_cast<TColor>(source->Color));
      series->SetTitle(source->Title);
      series->SetActive(true);
      for (const TFQPoint& point : source->Points) series->AddXY(point.X, point.Y);
      series->SetParentChart(Chart);
      series->RefreshSeries();
    }
  }
  // Replotting also happens without a result, so that the previous curves vanish from the screen.
  Chart->replot();
}

}  // namespace nv
