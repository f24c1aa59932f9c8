#pragma once
// An analysis database and a measurements database in a temporary folder, with
// aliases in a temporary alias file and the settings in temporary files: the
// ground of the analysis program's tests.
#include <QDir>
#include <QString>
#include <memory>

#include "analysisdb/tests/support/analysisfixtures.h"
#include "bramwell/dbmodule.h"
#include "dbcomponents/bdetools.h"
#include "halyard/measuredb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "testsupport/databaseplace.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace nvtest {

inline const QString kSettingsKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");

// A curve text of n channels.
inline QString CurveText(int n, double base) {
  QString text;
  for (int i = 0; i < n; ++i) text += QString::number(base + i % 7) + QLatin1Char(' ');
  return text;
}

// The measurements database of the fixture analyses: data sets 1 to 5 (the
// fixtures name 1 to 4), each with a sample file and a response file of 300
// channels; 4 is polarised with a pair of each.
inline void MakeMeasurementsDatabase(const QString& directory) {
  nv::CreateMeasurementsDatabase(directory);
  nv::TDatabase db;
  db.SetDirectory(directory);
  db.Open();
  nv::TTransaction tx(db);
  for (int id = 1; id <= 5; ++id) {
    const bool polarised = id == 4;
    db.Execute(
        QStringLiteral("INSERT INTO DataSets (DataSetID, Name, ObservDate, IsPolarization, IsConvolution, "
                       "IsReference, IsBackground, IsMultiExcitation, TimeStep, Dimension, GFactorSam) "
                       "VALUES (?, ?, '2006-01-02', ?, 1, 0, 0, 0, 0.0125, 2, 1)"),
        {id, QStringLiteral("Data set %1").arg(id), polarised ? 1 : 0});
    const QStringList polarizations =
        polarised ? QStringList{QStringLiteral("Parallel"), QStringLiteral("Perpendicular")}
                  : QStringList{QStringLiteral("Not Polarized")};
    for (const QString& polarization : polarizations)
      for (const QString& type : {QStringLiteral("Sample"), QStringLiteral("Scatter")}) {
        db.Execute(
            QStringLiteral("INSERT INTO Observations (FileName, Type, Polarization, NumChannels, \"File\") "
                           "VALUES (?, ?, ?, 300, ?)"),
            {QStringLiteral("f%1.txt").arg(id), type, polarization,
             CurveText(300, type == QLatin1String("Sample") ? 100 : 10)});
        db.Execute(
            QStringLiteral("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, last_insert_rowid())"),
            {id});
      }
  }
  tx.Commit();
}

class BramwellFixture {
 public:
  // analyses: how many fixture analyses the analysis database holds (made by
  // the stored-analysis writer's fixtures). On the test server the databases
  // are schemas of one server database, as a lab keeps them to show the
  // measurements beside the analyses.
  explicit BramwellFixture(int analyses = 3, Engine engine = Engine::Sqlite) : place(engine) {
    QDir root(Root());
    root.mkdir(QStringLiteral("analyses"));
    root.mkdir(QStringLiteral("measurements"));
    root.mkdir(QStringLiteral("empty"));
    root.mkdir(QStringLiteral("settings"));
    root.mkdir(QStringLiteral("machine"));
    MakeFixtureAnalysisDatabase(AnalysisDir(), analyses);
    MakeMeasurementsDatabase(MeasurementsDir());
    aliases = nv::TAliasFile(Root() + QStringLiteral("/aliases.conf"), QString());
    aliases.SetAlias(QStringLiteral("Analyses"), AnalysisDir());
    aliases.SetAlias(QStringLiteral("Measurements"), MeasurementsDir());
    aliases.SetAlias(QStringLiteral("Empty"), EmptyDir());
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, Root() + QStringLiteral("/settings"));
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, Root() + QStringLiteral("/machine"));
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, kSettingsKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, kSettingsKey, QStringLiteral("CurrentAnalysisAlias"),
                       QStringLiteral("Analyses"));
    nv::WriteRegString(nv::TRegRoot::CurrentUser, kSettingsKey, QStringLiteral("CurrentAlias"),
                       QStringLiteral("Measurements"));
    direct.SetDirectory(AnalysisDir());
    direct.Open();
  }
  ~BramwellFixture() {
    module.reset();
    direct.Close();
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString());
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, QString());
  }

  // Makes the module and opens it on the analysis alias.
  nv::TDBModule& Open() {
    MakeModule();
    if (!nv::OpenDatabase(module->CurrentDatabase, QStringLiteral("Analyses"),
                          [this] { module->OpenTables(); }))
      throw std::runtime_error("the analysis alias did not open");
    return *module;
  }

  // Makes the module on the fixture's aliases without opening it.
  nv::TDBModule& MakeModule() {
    module.reset();
    module = std::make_unique<nv::TDBModule>();
    module->BroadcastChange = [this] {
      ++broadcasts;
      broadcastInTransaction =
          broadcastInTransaction || direct.InTransaction() || module->CurrentDatabase->InTransaction();
    };
    module->CurrentDatabase->SetAliasFile(aliases);
    if (!nv::OpenDatabase(module->CurrentDatabase, QStringLiteral("Analyses"),
                          [this] { module->OpenTables(); }))
      throw std::runtime_error("the analysis alias did not open");
    return *module;
  }

  QString Root() const { return QString::fromStdString(dir.str()); }
  // Where the databases are: folders of Root(), or schemas on the server.
  QString AnalysisDir() const { return place.Location(QStringLiteral("analyses")); }
  QString MeasurementsDir() const { return place.Location(QStringLiteral("measurements")); }
  QString EmptyDir() const { return place.Location(QStringLiteral("empty")); }

  int Count(const QString& table) {
    return direct
        .ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM ") + nv::TDatabase::QuoteIdentifier(table))
        .toInt();
  }

  DatabasePlace place;
  const TempDir& dir = place.Dir();
  RecordingHost host;
  nv::TAliasFile aliases;
  nv::TDatabase direct;  // a connection of the test's own to the analysis database
  std::unique_ptr<nv::TDBModule> module;
  int broadcasts = 0;
  bool broadcastInTransaction = false;
};

}  // namespace nvtest
