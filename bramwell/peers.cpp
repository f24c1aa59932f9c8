#include "bramwell/peers.h"

#include "bramwell/dbmodule.h"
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

qint64 TPeerCommands::AliasIndex(const QString& alias) const {
  return GetAliasIndex(alias, QString::fromLatin1(kOwnDatabaseName), module_.CurrentDatabase->AliasFile());
}

QString TPeerCommands::AliasOfIndex(qint64 aliasIndex) const {
  return GetAliasName(static_cast<int>(aliasIndex), QString::fromLatin1(kOwnDatabaseName),
                      module_.CurrentDatabase->AliasFile());
}

QString TPeerCommands::MeasurementsAliasOfCurrent() const {
  TDataSet* t = module_.tbExperims;
  QString alias;
  if (t->Active() && !t->IsEmpty()) alias = t->FieldByName(QStringLiteral("CDBAlias"))->AsString().trimmed();
  // A blank alias stands for the user's measurements alias.
  if (alias.isEmpty())
    alias = ReadRegString(TRegRoot::CurrentUser, QString::fromLatin1(kSettingsKey),
                          QStringLiteral("CurrentAlias"), QString());
  return alias;
}

void TPeerCommands::SendOpenAnalysisRequest(qlonglong analysisId) {
  const QString alias = module_.CurrentDatabase->AliasName();
  if (requests_.Broadcast)
    requests_.Broadcast(QStringLiteral("Corvina_OpenExperimentEvent"), analysisId, AliasIndex(alias), alias);
}

void TPeerCommands::SendtoCvx1Click() {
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
  requests_.PendingAnalysisID = id;
  StartPeer(requests_.PeerFolder.isEmpty() ? OwnProgramFolder() : requests_.PeerFolder, "Corvina");
}

void TPeerCommands::DataSetProperties1Click() {
  TDataSet* list = module_.FilesModelsQuery;
  const qlonglong dataSet = list->Active() && !list->IsEmpty()
                                ? list->FieldByName(QStringLiteral("DataSetID"))->Value().toLongLong()
                                : 0;
  const QString title = QString::fromLatin1(kMeasurementsTitle);
  if (IsApplicationRunning(title)) {
    ActivateApplication(title);
    const QString alias = MeasurementsAliasOfCurrent();
    if (requests_.Broadcast)
      requests_.Broadcast(QStringLiteral("Halyard_LocateDataEvent"), dataSet, AliasIndex(alias), alias);
    return;
  }
  StartPeer(requests_.PeerFolder.isEmpty() ? OwnProgramFolder() : requests_.PeerFolder, "Halyard");
  requests_.PendingDataSetID = dataSet;
}

bool TPeerCommands::CorvinaIsReady() {
  if (requests_.PendingAnalysisID == 0) return false;
  const qlonglong id = requests_.PendingAnalysisID;
  requests_.PendingAnalysisID = 0;
  SendOpenAnalysisRequest(id);
  return true;
}

bool TPeerCommands::HalyardIsReady() {
  if (requests_.PendingDataSetID == 0) return false;
  const qlonglong id = requests_.PendingDataSetID;
  requests_.PendingDataSetID = 0;
  // The alias of the analysis current now.
  const QString alias = MeasurementsAliasOfCurrent();
  if (requests_.Broadcast)
    requests_.Broadcast(QStringLiteral("Halyard_LocateDataEvent"), id, AliasIndex(alias), alias);
  return true;
}

}  // namespace nv::bramwell
