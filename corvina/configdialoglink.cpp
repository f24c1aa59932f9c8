// The configuration dialog beside the measurements program: the main window's
// messages reach it through its link, it brings the program up and asks it to
// show data sets, and it keeps its normal bounds when maximised.
#include <QAction>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWindowStateChangeEvent>

#include "corvina/experimentconfigdlg.h"
#include "corvina/peerprograms.h"
#include "corvina/programprotocol.h"
#include "corvina/startup.h"
#include "dbcomponents/brillstringgrid.h"
#include "framework/dbinfonode.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "ui/formplacement.h"

namespace nv {

namespace {

// What the main window's handlers use of the dialog; lives as its child.
class TConfigLink : public QObject, public TConfigDialogLink {
 public:
  explicit TConfigLink(TExperimentConfigDlg& dialog) : QObject(&dialog), dialog_(dialog) {
    SetConfigDialogLink(this);
  }
  ~TConfigLink() override {
    if (ConfigDialogLink() == this) SetConfigDialogLink(nullptr);
  }

  bool IsShown() const override { return dialog_.isVisible(); }
  QString MeasurementsAlias() const override { return dialog_.Database->AliasName(); }
  void OKBtnClick() override { dialog_.OKBtnClick(); }
  void CancelBtnClick() override { dialog_.CancelBtnClick(); }
  void HideDialog() override {
    // OK hides the dialog itself; a failed apply leaves it open.
    if (dialog_.isVisible()) dialog_.done(QDialog::Rejected);
  }
  void AddDataSetByID(int dataSetId) override {
    if (dialog_.GlobalPageControl->currentWidget() != dialog_.DataTabSheet)
      dialog_.GlobalPageControl->setCurrentWidget(dialog_.DataTabSheet);
    dialog_.AddDataSetByID(dataSetId);
  }
  void DataSetsChanged() override {
    if (dialog_.DSNamesTable->Active()) dialog_.RefreshGroupList();
  }
  void ObservationsChanged() override {
    if (dialog_.ObservationsTable->Active()) dialog_.ObservationsTable->Refresh();
  }

 private:
  TExperimentConfigDlg& dialog_;
};

}  // namespace

void TExperimentConfigDlg::InstallProgramLink() {
  new TConfigLink(*this);
  connect(DataBaseBtn, &QPushButton::clicked, this, [this] { DataBaseBtnClick(); });
  connect(DGFindInDataBaseItem, &QAction::triggered, this, [this] { DGFindInDataBaseItemClick(); });
}

void TExperimentConfigDlg::DataBaseBtnClick() { RunDatabaseProgram(kMeasurementsProgram, {}, ProgramFolder); }

void TExperimentConfigDlg::DGFindInDataBaseItemClick() {
  const TDBInfoNode* node = RowNode(DataGrid->Row() - 1);
  if (node == nullptr || node->Values("Type") != "0") return;
  FindInDataBase(QString::fromStdString(node->Values("DbId")).toInt());
}

void TExperimentConfigDlg::DBDSGFindInDatabaseActionExecute() {
  if (!DSNamesTable->Active() || DSNamesTable->RecordCount() == 0) return;
  FindInDataBase(DSNamesTable->FieldByName(QStringLiteral("DataSetID"))->AsInteger());
}

void TExperimentConfigDlg::FindInDataBase(int dataSetId) {
  if (dataSetId <= 0) return;
  // One request waits at a time: a later Find replaces it. It is sent when the
  // program reports ready, also after the dialog has closed.
  PendingLocateID = dataSetId;
  QPointer<TExperimentConfigDlg> self(this);
  if (!FindInMeasurementsDatabase(
          [self] {
            if (self) self->MeasurementsProgramReady();
          },
          ProgramFolder))
    PendingLocateID = 0;
}

void TExperimentConfigDlg::MeasurementsProgramReady() {
  if (PendingLocateID == 0) return;
  SendLocateDataSet(PendingLocateID, Database->AliasName());
  PendingLocateID = 0;
}

void TExperimentConfigDlg::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Qt reports the maximising after the fact: the bounds stored are the
    // normal ones it keeps, as before the maximising.
    if ((windowState() & Qt::WindowMaximized) &&
        !(change->oldState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
      SaveNormalFormPlacement(this, kProgramKey, QStringLiteral("CfgWindow"));
  }
  QDialog::changeEvent(event);
}

}  // namespace nv
