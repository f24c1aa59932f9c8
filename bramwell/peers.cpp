// The main window's part in the suite's messages: opening the current analysis
// in the data processor, showing a stored data set in the measurements program,
// and the ready and locate messages it handles.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "bramwell/dbmodule.h"
#include "bramwell/mainform.h"
#include "dbcomponents/bdetools.h"
#include "platform/applications.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::bramwell {

namespace {

const char* const kOwnDatabaseName = "CurrentNorvBrwAlias";
const char* const kSettingsKey = "Software\\Zentrik\\Norv Data Processor Advanced";
const char* const kProcessorTitle = "Norv Data Processor Advanced";
const char* const kMeasurementsTitle = "Norv Measurements Database Advanced";

// Starts a peer from the folder; false with the library's error text shown when it cannot be run.
bool StartPeer(const QString& folder, const char* executable) {
  LibErrorSet(0, "RunApplication");
  RunApplication(folder, QString::fromLatin1(executable));
  if (LibErrorCode == 0) return true;
  Host().MessageBox(GetLibErrorMessage(false, true), Host().ApplicationTitle(), mkError, false);
  return false;
}

}  // namespace

qint64 TMainDBForm::AliasIndex(const QString& alias) const {
  return GetAliasIndex(alias, QString::fromLatin1(kOwnDatabaseName), module_.CurrentDatabase->AliasFile());
}

QString TMainDBForm::MeasurementsAliasOfCurrent() const {
  TDataSet* t = module_.tbExperims;
  QString alias;
  if (t->Active() && !t->IsEmpty()) alias = t->FieldByName(QStringLiteral("CDBAlias"))->AsString().trimmed();
  // A blank alias stands for the user's measurements alias.
  if (alias.isEmpty())
    alias = ReadRegString(TRegRoot::CurrentUser, QString::fromLatin1(kSettingsKey),
                          QStringLiteral("CurrentAlias"), QString());
  return alias;
}

void TMainDBForm::AttachEndpoint(TProgramEndpoint& endpoint) {
  endpoint.AddHandler(
      QStringLiteral("Corvina_IsReadyEvent"), [this](const TBusMessage&) { CorvinaIsReady(); }, this);
  endpoint.AddHandler(
      QStringLiteral("Halyard_IsReadyEvent"), [this](const TBusMessage&) { HalyardIsReady(); }, this);
  endpoint.AddHandler(
      QStringLiteral("Bramwell_LocateExperimentEvent"),
      [this](const TBusMessage& m) { LocateExperiment(m.wParam, m.lParam, m.alias); }, this);
  endpoint.AddHandler(
      QStringLiteral("Bramwell_ExperimentsDataChangeEvent"),
      [this](const TBusMessage& m) { AnalysesChanged(m.alias); }, this);
}

void TMainDBForm::AnalysesChanged(const std::optional<QString>& alias) {
  // A modal window works on the open tables: the list is read again once it
  // has closed.
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    connect(
        modal, &QDialog::finished, this,
        [this, alias] { QTimer::singleShot(0, this, [this, alias] { AnalysesChanged(alias); }); },
        Qt::SingleShotConnection);
    return;
  }
  TDataSet* t = module_.tbExperims;
  if (alias && alias->compare(module_.CurrentDatabase->AliasName(), Qt::CaseInsensitive) != 0) return;
  // A row being edited here is left alone.
  if (!t->Active() || t->State() != TDataSetState::Browse) return;
  analysis_change_detached_ = true;
  try {
    t->Refresh();
  } catch (const EDatabaseError& e) {
    analysis_change_detached_ = false;
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
    return;
  }
  analysis_change_detached_ = false;
  current_analysis_ = t->IsEmpty() ? 0 : t->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
  module_.OpenDataSetList();
  UpdateRecordCommands();
}

void TMainDBForm::SendOpenAnalysisRequest(qlonglong analysisId) {
  const QString alias = module_.CurrentDatabase->AliasName();
  if (Broadcast)
    Broadcast(QStringLiteral("Corvina_OpenExperimentEvent"), analysisId, AliasIndex(alias), alias);
}

void TMainDBForm::SendtoCvx1Click() {
  TDataSet* t = module_.tbExperims;
  if (!t->Active() || t->IsEmpty()) return;
  const qlonglong id = t->Fields()[0]->Value().toLongLong();
  const QString title = QString::fromLatin1(kProcessorTitle);
  if (IsApplicationRunning(title)) {
    ActivateApplication(title);
    SendOpenAnalysisRequest(id);
    return;
  }
  // The request waits for the processor's ready message, also when this start fails.
  PendingAnalysisID = id;
  StartPeer(PeerFolder.isEmpty() ? OwnProgramFolder() : PeerFolder, "Corvina");
}

void TMainDBForm::DataSetProperties1Click() {
  TDataSet* list = module_.FilesModelsQuery;
  const qlonglong dataSet = list->Active() && !list->IsEmpty()
                                ? list->FieldByName(QStringLiteral("DataSetID"))->Value().toLongLong()
                                : 0;
  const QString title = QString::fromLatin1(kMeasurementsTitle);
  if (IsApplicationRunning(title)) {
    ActivateApplication(title);
    const QString alias = MeasurementsAliasOfCurrent();
    if (Broadcast) Broadcast(QStringLiteral("Halyard_LocateDataEvent"), dataSet, AliasIndex(alias), alias);
    return;
  }
  StartPeer(PeerFolder.isEmpty() ? OwnProgramFolder() : PeerFolder, "Halyard");
  PendingDataSetID = dataSet;
}

bool TMainDBForm::CorvinaIsReady() {
  if (PendingAnalysisID == 0) return false;
  const qlonglong id = PendingAnalysisID;
  PendingAnalysisID = 0;
  SendOpenAnalysisRequest(id);
  return true;
}

bool TMainDBForm::HalyardIsReady() {
  if (PendingDataSetID == 0) return false;
  const qlonglong id = PendingDataSetID;
  PendingDataSetID = 0;
  // The alias of the analysis current now.
  const QString alias = MeasurementsAliasOfCurrent();
  if (Broadcast) Broadcast(QStringLiteral("Halyard_LocateDataEvent"), id, AliasIndex(alias), alias);
  return true;
}

void TMainDBForm::LocateExperiment(qlonglong analysisId, qint64 aliasIndex,
                                   const std::optional<QString>& given) {
  // A modal window (a preview, the report, a dialog) works on the open tables:
  // the request is handled once it has closed.
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    connect(
        modal, &QDialog::finished, this,
        [this, analysisId, aliasIndex, given] {
          QTimer::singleShot(0, this, [this, analysisId, aliasIndex, given] {
            LocateExperiment(analysisId, aliasIndex, given);
          });
        },
        Qt::SingleShotConnection);
    return;
  }
  TDatabase* db = module_.CurrentDatabase;
  QString alias = given.value_or(QString());
  if (!given)
    alias =
        GetAliasName(static_cast<int>(aliasIndex), QString::fromLatin1(kOwnDatabaseName), db->AliasFile());
  if (alias.isEmpty()) alias = db->AliasName();
  // An alias this program does not know is refused.
  if (given && !alias.isEmpty() && !db->AliasFile().Exists(alias)) {
    Host().MessageBox("Unknown alias \"" + alias.toStdString() + "\": the analysis cannot be located.",
                      "Warning", mkWarning, true);
    return;
  }
  if (!SwitchAnalysisDatabase(alias)) {
    DisableDatabaseCommands();
    return;
  }
  if (!module_.tbExperims->Locate(QStringLiteral("AnalysisID"), analysisId))
    Host().MessageBox("Record not found.", "Warning", mkWarning, true);
  EnableDatabaseCommands();
}

}  // namespace nv::bramwell
