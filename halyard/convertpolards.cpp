/*
 * Lets the user pick two data sets from a table and leaves their IDs as the texts of two read-only
 * editors. Showing the dialog loads the rows through the module's repository into
 * TDataSetPickModel; each arrow button copies the ID of the current row into its editor, and
 * done() refuses an OK close until both are filled and differ. Closing empties the table, while
 * the editors keep their texts for the caller.
 */
#include "halyard/convertpolards.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>

#include "dbcomponents/gridfit.h"
#include "halyard/dbmodule.h"
#include "syslib/hostservices.h"

namespace nv::halyard {

namespace {

void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

void Help(QObject* object, int context) { object->setProperty("HelpContext", context); }

// The column order is shared with the switch in data(): a column added or moved here needs the
// same change there. columnCount() follows the array by itself.
const char* const PickColumns[] = {"ID", "Name", "ObservDate", "IsPolarization", "GroupName", "Type"};

}  // namespace

TDataSetPickModel::TDataSetPickModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset makes attached views drop their indexes and selection, so a row has to be selected
// again afterwards, as FormShow does.
void TDataSetPickModel::SetRows(std::vector<TDataSetSummary> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int TDataSetPickModel::RowOf(int dataSetID) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].DataSetID == dataSetID) return static_cast<int>(i);
  return -1;
}

// A valid parent means a cell is asked for its children; a flat table has none, hence 0 for it
// here and in columnCount().
int TDataSetPickModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetPickModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(PickColumns));
}

QVariant TDataSetPickModel::data(const QModelIndex& index, int role) const {
  // The row is checked against the present count because an index made before SetRows may point
  // past the end of a shorter list.
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  const TDataSetSummary& r = rows_[static_cast<size_t>(index.row())];
  switch (index.column()) {
    case 0:
      return QString::number(r.DataSetID);
    case 1:
      return r.Name;
    case 2:
      return r.ObservDate.isValid() ? QLocale().toString(r.ObservDate, QLocale::ShortFormat) : QString();
    case 3:
      return r.IsPolarization ? QStringLiteral("True") : QStringLiteral("False");
    case 4:
      return r.GroupName;
    case 5:
      return r.Type;
    default:
      return {};
  }
}

QVariant TDataSetPickModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
    return {};
  return QLatin1String(PickColumns[section]);
}

TConvertToPolarDS::TConvertToPolarDS(TDBModule& module, QWidget* owner, int dataSetID)
    : QDialog(owner), module_(module), data_set_id_(dataSetID) {
  Name(this, "ConvertToPolarDS");
  setWindowTitle(QStringLiteral("Convert to Polarized Dataset "));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  Help(this, 6300);

  auto* label = new QLabel(
      QStringLiteral("Select two Datasets: one for parallel component, one for perpendicular  "), this);
  DataSets = new TDataSetPickModel(this);
  DataSetsView = new QTableView(this);
  Name(DataSetsView, "DataSetsView");
  DataSetsView->setModel(DataSets);
  DataSetsView->setSelectionBehavior(QAbstractItemView::SelectRows);
  DataSetsView->setSelectionMode(QAbstractItemView::SingleSelection);
  DataSetsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataSetsView->verticalHeader()->hide();
  FitColumnsToContents(DataSetsView);

  auto* parLabel = new QLabel(QStringLiteral("Parallel "), this);
  SelectParBtn = new QPushButton(QStringLiteral("-->"), this);
  Name(SelectParBtn, "SelectParBtn");
  DSParEdit = new QLineEdit(this);
  Name(DSParEdit, "DSParEdit");
  DSParEdit->setReadOnly(true);
  auto* perpLabel = new QLabel(QStringLiteral("Perpendicular"), this);
  SelectPerpBtn = new QPushButton(QStringLiteral("-->"), this);
  Name(SelectPerpBtn, "SelectPerpBtn");
  DSPerpEdit = new QLineEdit(this);
  Name(DSPerpEdit, "DSPerpEdit");
  DSPerpEdit->setReadOnly(true);
  // In a dialog a push button is auto-default, so Enter would click it while it has the focus.
  // With that off here and on Cancel, Enter goes to Convert, the default button.
  for (QPushButton* b : {SelectParBtn, SelectPerpBtn}) b->setAutoDefault(false);

  OkButton = new QPushButton(QStringLiteral("Convert"), this);
  Name(OkButton, "OkButton");
  Help(OkButton, 6310);
  OkButton->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  Name(CancelBtn, "CancelBtn");
  Help(CancelBtn, 6320);
  CancelBtn->setAutoDefault(false);

  auto* layout = new QGridLayout(this);
  layout->addWidget(label, 0, 0, 1, 3);
  layout->addWidget(DataSetsView, 1, 0, 6, 1);
  layout->addWidget(parLabel, 1, 2);
  layout->addWidget(SelectParBtn, 2, 1);
  layout->addWidget(DSParEdit, 2, 2);
  layout->addWidget(perpLabel, 3, 2);
  layout->addWidget(SelectPerpBtn, 4, 1);
  layout->addWidget(DSPerpEdit, 4, 2);
  layout->setRowStretch(5, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons, 7, 0, 1, 3);
  layout->setColumnStretch(0, 1);
  resize(720, 360);
  // Centres on the free area of the primary screen: with 1920 by 1040 available the two centres
  // are (959, 519) and (359, 179), so the 720 by 360 dialog moves to (600, 340).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  connect(SelectParBtn, &QPushButton::clicked, this, [this] { SelectParBtnClick(); });
  connect(SelectPerpBtn, &QPushButton::clicked, this, [this] { SelectPerpBtnClick(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TConvertToPolarDS::~TConvertToPolarDS() = default;

void TConvertToPolarDS::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored, and need no loading.
  if (!event->spontaneous()) FormShow();
}

// loaded_ is set only after a successful read, so a failed one leaves the table empty and the next
// show tries again. A failure marked lost is not reported here.
void TConvertToPolarDS::FormShow() {
  if (loaded_) return;
  TDbResult<std::vector<TDataSetSummary>> rows = module_.Repository().DataSetSummaries(false);
  if (!rows) {
    if (!rows.Failure().lost)
      Host().MessageBox(rows.Failure().message.toStdString(), "Database Error", mkError, false);
    return;
  }
  loaded_ = true;
  DataSets->SetRows(std::move(rows).Value());
  // The given data set is current, else the first one.
  const int row = DataSets->RowOf(data_set_id_);
  // selectRow also makes the row current, which is what SelectInto reads. RowOf gives -1 for an
  // unlisted ID, and then row 0 is taken.
  if (DataSets->rowCount() > 0) DataSetsView->selectRow(row >= 0 ? row : 0);
}

// Leaves the editor as it was when no row is current or the data set is already polarized.
void TConvertToPolarDS::SelectInto(QLineEdit* edit) {
  const int row = DataSetsView->currentIndex().row();
  if (row < 0 || row >= DataSets->rowCount()) return;
  const TDataSetSummary& dataSet = DataSets->Rows()[static_cast<size_t>(row)];
  if (dataSet.IsPolarization) {
    Host().MessageBox("You have to select the non-polarized dataset.", "Convertion Warting", mkWarning,
                      false);
    return;
  }
  edit->setText(QString::number(dataSet.DataSetID));
}

void TConvertToPolarDS::SelectParBtnClick() { SelectInto(DSParEdit); }

void TConvertToPolarDS::SelectPerpBtnClick() { SelectInto(DSPerpEdit); }

// accept() and reject() both end here, so returning without calling QDialog::done keeps the dialog
// open. The checks run in order and only the first failure is shown: with both editors empty the
// texts are also equal, but the user is asked for the parallel data set.
void TConvertToPolarDS::done(int result) {
  if (result == QDialog::Accepted) {
    const struct {
      bool failed;
      const char* text;
      QLineEdit* focus;
    } checks[] = {
        {DSParEdit->text().isEmpty(), "Please select Dataset for parallel component.", DSParEdit},
        {DSPerpEdit->text().isEmpty(), "Please select Dataset for perpendicular component.", DSPerpEdit},
        {DSParEdit->text() == DSPerpEdit->text(), "Datasets must be different.", DSPerpEdit},
    };
    for (const auto& check : checks) {
      if (!check.failed) continue;
      ShowInputWarning(check.text);
      check.focus->setFocus();
      return;
    }
  }
  // The rows are read again when the dialog shows again.
  loaded_ = false;
  DataSets->SetRows({});
  QDialog::done(result);
}

}  // namespace nv::halyard
