// A lab's two clients on one database server: each runs the measurements and
// the analysis program (own settings, own bus, its own server user), both edit
// the same data set and the same analysis through the windows.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <map>
#include <memory>

#include "analysisdb/tests/support/analysisfixtures.h"
#include "e2e/tests/drivercontrol.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/registry.h"
#include "testsupport/databaseplace.h"
#include "testsupport/pgserver.h"
#include "testsupport/tempdir.h"

namespace {

// Texts compared as UTF-8, so that a failure prints them.
#define EXPECT_EQ_S(a, b) EXPECT_EQ(QString(a).toStdString(), QString(b).toStdString())

const QString kKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");

QString Build(const QString& relative) {
  return QString::fromStdString((nvtest::BuildDir() / relative.toStdString()).string());
}

// One client: settings, aliases and bus folders of its own; its aliases name
// the lab's server databases as its user.
class Client {
 public:
  Client(const nvtest::DatabasePlace& place, const char* user, const nvtest::TempDir& root) : user_(user) {
    const QString home = QString::fromStdString(root.str()) + "/" + user;
    env_ = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const QString folder = home + "/" + name;
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      env_.insert(name, folder);
    }
    env_.insert("NV_PLUGIN_ROOT", Build("Lib/"));
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.insert("NV_E2E_SHOTS", Build("screenshots/e2e"));
    control_ = home + "/control";
    QDir().mkpath(control_);
    QFile::setPermissions(control_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env_.insert("NV_E2E_CONTROL", control_);
    // The lab's aliases as its README tells: each database a schema of the lab's server database.
    nv::TAliasFile(env_.value("XDG_CONFIG_HOME") + "/Zentrik/aliases.conf", QString())
        .SetAlias("Measurements", place.LocationAs("measurements", user));
    nv::TAliasFile(env_.value("XDG_CONFIG_HOME") + "/Zentrik/aliases.conf", QString())
        .SetAlias("Analyses", place.LocationAs("analyses", user));
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, env_.value("XDG_CONFIG_HOME"));
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, kKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, kKey, "CurrentAlias", "Measurements");
    nv::WriteRegString(nv::TRegRoot::CurrentUser, kKey, "CurrentAnalysisAlias", "Analyses");
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString());
  }

  // Starts a program under its driver.
  void Start(const QString& program) {
    auto& p = programs_[program];
    p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env_);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(Build("e2ebin/" + program), {});
    ASSERT_TRUE(p->waitForStarted(30000)) << program.toStdString();
    drivers_[program] = std::make_unique<e2e::Driver>(control_, program);
  }

  // A command's result; a failure of the test with the driver's answer otherwise.
  QString Do(const QString& program, const QString& command) {
    SCOPED_TRACE(user_);
    return drivers_.at(program)->Do(command);
  }

  // Asks until the answer is the wanted one (the other client's change arrives
  // through the server), at most ten seconds; the last answer.
  QString DoUntil(const QString& program, const QString& command, const QString& wanted) {
    QElapsedTimer timer;
    timer.start();
    QString answer;
    while ((answer = Do(program, command)) != wanted && timer.elapsed() < 10000) QTest::qWait(100);
    return answer;
  }

  void QuitAll() {
    for (auto& [name, driver] : drivers_) driver->Quit();
    for (auto& [name, p] : programs_) {
      if (p->state() != QProcess::NotRunning) p->waitForFinished(60000);
      EXPECT_EQ(p->state(), QProcess::NotRunning) << name.toStdString();
      EXPECT_EQ(p->exitCode(), 0) << name.toStdString();
    }
  }

  ~Client() {
    drivers_.clear();
    for (auto& [name, p] : programs_)
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(10000);
      }
  }

 private:
  std::string user_;
  QProcessEnvironment env_;
  QString control_;
  std::map<QString, std::unique_ptr<QProcess>> programs_;
  std::map<QString, std::unique_ptr<e2e::Driver>> drivers_;
};

// Every row of every table of the schema, in key order, as text.
std::map<QString, QStringList> Rows(nv::TDatabase& db) {
  std::map<QString, QStringList> rows;
  for (const QString& table : db.TableNames()) {
    const auto fields = db.TableFields(table);
    // The analysis program's scratch list of properties is not data.
    if (table == QLatin1String("DSProp")) continue;
    QSqlQuery q =
        db.Run(QStringLiteral("SELECT * FROM ") + nv::TDatabase::QuoteIdentifier(table) +
               (fields.size() > 1 ? QStringLiteral(" ORDER BY 1, 2") : QStringLiteral(" ORDER BY 1")));
    while (q.next()) {
      QStringList values;
      for (int i = 0; i < q.record().count(); ++i) values << q.value(i).toString();
      rows[table] << values.join(QLatin1Char('\t'));
    }
  }
  return rows;
}

QByteArray Checksum(const QStringList& rows) {
  return QCryptographicHash::hash(rows.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
}

// The row of a table with one field changed, as it should read afterwards.
void Expect(std::map<QString, QStringList>& rows, nv::TDatabase& db, const QString& table, int row,
            const QString& field, const QString& value) {
  const auto fields = db.TableFields(table);
  QStringList values = rows[table][row].split(QLatin1Char('\t'));
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == field) values[static_cast<int>(i)] = value;
  rows[table][row] = values.join(QLatin1Char('\t'));
}

}  // namespace

TEST(SharedServer, TwoClientsEditTheSameDataSetAndAnalysis) {
  const char* alice = nvtest::PgTestServer::OtherUsers[0];
  const char* bob = nvtest::PgTestServer::OtherUsers[1];
  const QString busyAlice = QStringLiteral("Database is busy.\\r\\nIt is locked by user alice.");
  nvtest::DatabasePlace place(nvtest::Engine::Server);
  nv::CreateMeasurementsDatabase(place.Location("measurements"));
  nvtest::MakeFixtureAnalysisDatabase(place.Location("analyses"), 2);
  nv::TDatabase measurements, analyses;
  measurements.SetDirectory(place.Location("measurements"));
  measurements.Open();
  for (const char* sql :
       {"INSERT INTO Samples (Sample) VALUES ('Water')",
        "INSERT INTO DataSets (Name, SampleID, IsPolarization, IsConvolution, IsReference, IsBackground, "
        "TimeStep, Dimension, ObservDate) VALUES ('Quenched 0 mM', 1, 0, 0, 0, 0, 0.02, 2, '2024-03-01'), "
        "('Quenched 50 mM', 1, 0, 0, 0, 0, 0.02, 2, '2024-03-01')",
        "INSERT INTO Observations (FileName, Type, Polarization, NumChannels, File) VALUES "
        "('q000', 'Sample', 'Not Polarized', 4, '1 2 3 4 '), ('q050', 'Sample', 'Not Polarized', 4, '4 3 2 1 "
        "')",
        "INSERT INTO Relation (DataSetID, ObservationID) VALUES (1, 1), (2, 2)"})
    measurements.Execute(QString::fromUtf8(sql));
  analyses.SetDirectory(place.Location("analyses"));
  analyses.Open();
  auto measurementRows = Rows(measurements);
  auto analysisRows = Rows(analyses);

  nvtest::TempDir root;
  Client a(place, alice, root), b(place, bob, root);
  for (Client* c : {&a, &b})
    for (const char* program : {"halyard", "bramwell"}) {
      c->Start(program);
      ASSERT_FALSE(HasFatalFailure());
    }
  // The measurements program opens on its first data set, in its form; the
  // analysis program's grid is clicked on the first analysis.
  for (Client* c : {&a, &b}) c->Do("bramwell", "select 1");

  // Alice starts an edit of each and types a new name; Bob's edits are refused,
  // naming her, and he keeps browsing the rows as they were.
  for (const char* program : {"halyard", "bramwell"}) EXPECT_EQ_S(a.Do(program, "edit"), "");
  EXPECT_EQ_S(a.Do("halyard", "type-name Quenched 0 mM, filtered"), "");
  EXPECT_EQ_S(a.Do("halyard", "state"), "edit");
  EXPECT_EQ_S(a.Do("bramwell", "type-name Series fit, checked"), "");
  for (const char* program : {"halyard", "bramwell"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ_S(b.Do(program, "edit").left(busyAlice.size()), busyAlice);
    EXPECT_EQ_S(b.Do(program, "state"), "browse");
  }
  b.Do("halyard", "shot 87-bob-refused-halyard");
  EXPECT_EQ_S(b.Do("halyard", "grid-name 1"), "Quenched 0 mM");
  EXPECT_EQ_S(b.Do("bramwell", "grid-name 1"), "Analysis 1");

  // Alice posts; Bob's grids show her names, and his own edit then goes through.
  EXPECT_EQ_S(a.Do("halyard", "post"), "");
  EXPECT_EQ_S(a.Do("bramwell", "post"), "");
  EXPECT_EQ_S(b.DoUntil("halyard", "grid-name 1", "Quenched 0 mM, filtered"), "Quenched 0 mM, filtered");
  EXPECT_EQ_S(b.DoUntil("bramwell", "grid-name 1", "Series fit, checked"), "Series fit, checked");
  b.Do("halyard", "shot 87-bob-refreshed-halyard");
  EXPECT_EQ_S(b.Do("halyard", "edit"), "");
  EXPECT_EQ_S(b.Do("halyard", "type-name Quenched 0 mM, filtered twice"), "");
  EXPECT_EQ_S(b.Do("halyard", "post"), "");
  EXPECT_EQ_S(a.DoUntil("halyard", "grid-name 1", "Quenched 0 mM, filtered twice"),
              "Quenched 0 mM, filtered twice");

  a.QuitAll();
  b.QuitAll();

  // Nothing else changed: every table's checksum is the one of its rows before
  // with the two names.
  Expect(measurementRows, measurements, "DataSets", 0, "Name", "Quenched 0 mM, filtered twice");
  Expect(analysisRows, analyses, "Analysis", 0, "Name", "Series fit, checked");
  const auto measurementsAfter = Rows(measurements);
  const auto analysesAfter = Rows(analyses);
  for (const auto& [table, rows] : measurementRows)
    EXPECT_EQ(Checksum(measurementsAfter.at(table)), Checksum(rows))
        << table.toStdString() << ":\n"
        << measurementsAfter.at(table).join('\n').toStdString() << "\nexpected\n"
        << rows.join('\n').toStdString();
  for (const auto& [table, rows] : analysisRows)
    EXPECT_EQ(Checksum(analysesAfter.at(table)), Checksum(rows))
        << table.toStdString() << ":\n"
        << analysesAfter.at(table).join('\n').toStdString() << "\nexpected\n"
        << rows.join('\n').toStdString();
}
