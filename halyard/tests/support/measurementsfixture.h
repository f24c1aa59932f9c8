#pragma once
// A measurements database with a small, known content and the data module of
// the measurements program open on it, for the tests of the module and of the
// programs built on it. Boxes go to a recording host; the change message is
// counted instead of broadcast (the module's own sender is kept in sendChange).
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

#include "halyard/dbmodule.h"
#include "measurementdb/measurementschema.h"
#include "measurementdb/tests/support/linkedfiles.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "testsupport/databaseplace.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace nvtest {

// The data sets of the fixture.
enum MeasurementDataSet {
  kSample1 = 1,  // polarized with parallel and perpendicular sample and scatter files, Dimension 3, G 0.5
  kRef2 = 2,     // reference data set with a background file that Plain3 shares
  kPlain3 = 3,   // plain sample and the shared background file
  kEmpty4 = 4,   // no files, one experimental parameter
};

// The observation files of the fixture.
enum MeasurementFile {
  kSamplePar = 1,
  kSamplePerp,
  kScatterPar,
  kScatterPerp,
  kRefSample,
  kRefReference,
  kSharedBackground,
  kPlainSample,
};

// The instrument-response files of Sample1 (8 channels each).
inline const double kScatterParallel[8] = {0, 10, 20, 40, 20, 10, 0, 0};
inline const double kScatterPerpendicular[8] = {0, 0, 4, 8, 16, 8, 4, 0};

inline void FillMeasurements(nv::TDatabase& db) {
  const char* const statements[] = {
      "INSERT INTO Guests (Guest, Organization, Address) VALUES ('Ann Guest', 'Lab A', 'Street 1'), "
      "('Bob Guest', 'Lab B', 'Street 2')",
      "INSERT INTO Samples (Sample) VALUES ('Water'), ('Ethanol')",
      "INSERT INTO DataSets (Name, GuestID, SampleID, IsPolarization, IsConvolution, IsReference, "
      "IsBackground, "
      "TimeStep, GFactorSam, GFactorScat, RefLifeTime, Dimension, StartChannel, EndChannel, ObservDate) "
      "VALUES "
      "('Sample1', 1, 1, 1, 1, 0, 0, 0.05, 0.8, 0.5, NULL, 3, 1, 8, '2020-05-01'), "
      "('Ref2', 2, 2, 0, 1, 1, 1, 0.05, 1, 1, 4.0, 2, 0, 7, '2020-05-02'), "
      "('Plain3', 2, 1, 0, 0, 0, 1, 0.1, NULL, NULL, NULL, 2, NULL, NULL, NULL), "
      "('Empty4', 1, NULL, 0, 0, 0, 0, 0.1, NULL, NULL, NULL, 2, NULL, NULL, NULL)",
      "INSERT INTO Observations (FileName, Type, Polarization, NumChannels, StartTime, DetectionRate, File) "
      "VALUES "
      "('s_par', 'Sample', 'Parallel', 8, 1.5, 100, '1 2 3 4 5 6 7 8 '), "
      "('s_perp', 'Sample', 'Perpendicular', 8, 2.5, 90, '8 7 6 5 4 3 2 1 '), "
      "('sc_par', 'Scatter', 'Parallel', 8, 0, 0, '0 10 20 40 20 10 0 0 '), "
      "('sc_perp', 'Scatter', 'Perpendicular', 8, 0, 0, '0 0 4 8 16 8 4 0 '), "
      "('r_sample', 'Sample', 'Not Polarized', 8, 0, 0, '1 1 1 1 1 1 1 1 '), "
      "('r_ref', 'Reference', 'Not Polarized', 8, 0, 0, '2 2 2 2 2 2 2 2 '), "
      "('bg_shared', 'Background', 'Not Polarized', 8, 0, 0, '3 3 3 3 3 3 3 3 '), "
      "('p_sample', 'Sample', 'Not Polarized', 8, 0, 0, '4 4 4 4 4 4 4 4 ')",
      "INSERT INTO Relation (DataSetID, ObservationID) VALUES (1, 1), (1, 2), (1, 3), (1, 4), (2, 5), (2, "
      "6), "
      "(2, 7), (3, 7), (3, 8)",
      "INSERT INTO Parameters (DataSetID, Name, Value) VALUES (1, 'Temperature', '20'), (4, 'Temperature', "
      "'25')",
      "INSERT INTO PNames (Name) VALUES ('Concentration'), ('Polarization angle')",
      "INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (1, 'Concentration', 1.5), "
      "(3, 'Concentration', 0.5), (2, 'Polarization angle', 0)",
  };
  for (const char* sql : statements) db.Execute(QString::fromUtf8(sql));
}

// The fixture on an engine: on SQLite the database is in a temporary folder, on
// the test server in a database of its own; Dir() is where it is either way.
class MeasurementsFixtureOn : public ::testing::Test {
 protected:
  explicit MeasurementsFixtureOn(Engine engine) : place(engine) {
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser,
                          QString::fromStdString((dir.path() / "registry").string()));
    nv::CreateMeasurementsDatabase(Dir());
    nv::TDatabase db;
    db.SetDirectory(Dir());
    db.Open();
    FillMeasurements(db);
  }
  ~MeasurementsFixtureOn() override {
    module.reset();
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, {});
  }
  void SetUp() override { OpenModule(); }

  // Makes the module anew (reading the saved filters) and opens its tables.
  void OpenModule() {
    module.reset();
    module = std::make_unique<nv::halyard::TDBModule>();
    sendChange = module->SendChangeMessage;
    module->SendChangeMessage = [this] { ++changes; };
    module->CurrentDatabase->SetDirectory(Dir());
    module->OpenTables();
  }

  // The database's folder, or its server address.
  QString Dir() const { return place.Location(); }
  nv::halyard::TDBModule& M() { return *module; }
  // Makes a data set the current (and shown) one.
  bool GoTo(int dataSetID) { return M().DataSets->Locate(QStringLiteral("DataSetID"), dataSetID); }
  QVariant Scalar(const QString& sql, const QVariantList& params = {}) {
    return M().CurrentDatabase->ExecuteScalar(sql, params);
  }
  int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
  void Exec(const QString& sql, const QVariantList& params = {}) {
    M().CurrentDatabase->Execute(sql, params);
  }
  // "FileName|Type|Polarization" of the files linked to a data set, in id order.
  QStringList Linked(int dataSetID) { return LinkedFiles(*M().CurrentDatabase, dataSetID); }
  // Reads the rows of the data sets and their files again (after a change made with SQL).
  void Reread() {
    M().DataSets->Refresh();
    M().FilterObservationsByRelation();
    M().Observations->Refresh();
  }
  // The ObservationIDs that the file view shows, in order.
  QList<int> ShownFiles() {
    QList<int> ids;
    nv::TDataSet* o = M().Observations;
    const int column = o->FieldByName(QStringLiteral("ObservationID"))->Index();
    for (int row = 0; row < o->RecordCount(); ++row) ids << o->ValueAt(row, column).toInt();
    return ids;
  }
  const RecordingHost::Box* LastBox() const { return host.boxes.empty() ? nullptr : &host.boxes.back(); }

  DatabasePlace place;
  const TempDir& dir = place.Dir();
  RecordingHost host;
  std::unique_ptr<nv::halyard::TDBModule> module;
  std::function<void()> sendChange;
  int changes = 0;
};

// The fixture on SQLite, the engine of most tests.
class MeasurementsFixture : public MeasurementsFixtureOn {
 protected:
  MeasurementsFixture() : MeasurementsFixtureOn(Engine::Sqlite) {}
};

// The fixture on the engine a parameterised test runs with.
class MeasurementsOnBoth : public MeasurementsFixtureOn, public ::testing::WithParamInterface<Engine> {
 protected:
  MeasurementsOnBoth() : MeasurementsFixtureOn(GetParam()) {}
};

}  // namespace nvtest
