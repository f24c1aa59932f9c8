// A lab's two scientists on one database server, as the README's lab section
// tells it: each at a desktop of their own (home, settings, bus, server
// login), every step through the windows. The server's administrator makes
// the lab's database once; Alice makes the lab's measurement and analysis
// tables from Halyard and Bramwell, imports the example decays, fits them in
// Corvina and saves the analysis there; Bob names the same tables, finds her
// analysis and opens it in his Corvina. Then both edit the same data set and
// the same analysis: the second is refused, naming the first, and sees the
// change once it is posted; Bob's Save over the analysis Alice changed asks
// first. Nothing else in the tables changes. This process plays the server's
// administrator, reads the tables and cannot write below either home folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <map>
#include <memory>

#include "e2e/tests/drivercontrol.h"
#include "e2e/tests/examples/exampledata.h"
#include "e2e/tests/session.h"
#include "platform/database.h"
#include "platform/serveraddress.h"
#include "testsupport/pgserver.h"
#include "testsupport/tempdir.h"

namespace {

// Texts compared as UTF-8, so that a failure prints them.
#define EXPECT_EQ_S(a, b) EXPECT_EQ(QString(a).toStdString(), QString(b).toStdString())

using e2e::Build;
using e2e::Driver;
using e2e::Quoted;
using e2e::Session;

const QString kSaved = QStringLiteral("Quenching series, lab");
const QString kBusyAlice = QStringLiteral("Database is busy.\\r\\nIt is locked by user alice.");

// The lab's server, as its administrator prepares it once (README): a
// throw-away server of its own, the lab's database owned by the role "lab",
// and a login for each scientist that is a member of it (no superuser).
class LabServer : public nvtest::OwnPgServer {
 public:
  LabServer() : OwnPgServer(false) {
    if (!Started()) return;
    for (const char* sql : {"CREATE ROLE lab NOLOGIN", "CREATE DATABASE lab OWNER lab",
                            "CREATE ROLE alice LOGIN IN ROLE lab", "CREATE ROLE bob LOGIN IN ROLE lab"})
      Execute(sql);
  }
  // The address of one of its schemas, as a user's alias names it.
  QString Address(const QString& user, const QString& schema) const {
    nv::TServerAddress address;
    address.host = QString::fromStdString(SocketDir());
    address.database = QStringLiteral("lab");
    address.user = user;
    address.schema = schema;
    return address.Text();
  }
};

// Asks until the answer is the wanted one (the other scientist's change comes
// through the server), at most twenty seconds; the last answer.
QString DoUntil(Driver& driver, const QString& command, const QString& wanted) {
  QElapsedTimer timer;
  timer.start();
  QString answer;
  while ((answer = driver.Do(command)) != wanted && timer.elapsed() < 20000) QTest::qWait(200);
  return answer;
}

// Every row of every table of a schema, in key order, as text.
std::map<QString, QStringList> Rows(const QString& address) {
  nv::TDatabase db;
  db.SetDirectory(address);
  db.Open();
  std::map<QString, QStringList> rows;
  for (const QString& table : db.TableNames()) {
    // The analysis program's scratch list of properties is not data.
    if (table == QLatin1String("DSProp")) continue;
    QSqlQuery q = db.Run(QStringLiteral("SELECT * FROM ") + nv::TDatabase::QuoteIdentifier(table) +
                         (db.TableFields(table).size() > 1 ? QStringLiteral(" ORDER BY 1, 2")
                                                           : QStringLiteral(" ORDER BY 1")));
    QStringList& lines = rows[table];
    while (q.next()) {
      QStringList values;
      for (int i = 0; i < q.record().count(); ++i) values << q.value(i).toString();
      lines << values.join(QLatin1Char('\t'));
    }
  }
  return rows;
}

// The first row of a table (the lowest key) with one field changed.
void Expect(std::map<QString, QStringList>& rows, const QString& address, const QString& table,
            const QString& field, const QString& value) {
  nv::TDatabase db;
  db.SetDirectory(address);
  db.Open();
  const auto fields = db.TableFields(table);
  QStringList values = rows[table].value(0).split(QLatin1Char('\t'));
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0) values[static_cast<int>(i)] = value;
  rows[table][0] = values.join(QLatin1Char('\t'));
}

QByteArray Checksum(const QStringList& rows) {
  return QCryptographicHash::hash(rows.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
}

void ExpectSameRows(const std::map<QString, QStringList>& after,
                    const std::map<QString, QStringList>& expected) {
  EXPECT_EQ(after.size(), expected.size());
  for (const auto& [table, rows] : expected) {
    const QStringList found = after.count(table) ? after.at(table) : QStringList();
    EXPECT_EQ(Checksum(found), Checksum(rows)) << table.toStdString() << ":\n"
                                               << found.join('\n').toStdString() << "\nexpected\n"
                                               << rows.join('\n').toStdString();
  }
}

// One scientist's programs, each started from Corvina's tool bar.
struct Desk {
  explicit Desk(const QString& user)
      : user(user), session(QStringLiteral("screenshots/e2e/lab"), user + "-") {}
  void StartCorvina() {
    session.Start(Quoted(Build("e2ebin/corvina")));
    corvina = std::make_unique<Driver>(session.Path("control"), "corvina");
    corvina->Do("first-start");
  }
  // Halyard or Bramwell from Corvina's tool bar, pointed at the lab's schema
  // through New Tables (the tables made, or only named) and Link Tables.
  std::unique_ptr<Driver> OpenOnLab(const QString& program, const QString& alias, const QString& address,
                                    bool makeTables) {
    corvina->Do("open-" + program);
    auto driver = std::make_unique<Driver>(session.Path("control"), program);
    EXPECT_EQ_S(driver->Do(QStringLiteral("new-tables %1 %2 %3")
                               .arg(makeTables ? "generate" : "alias-only", alias, address)),
                "");
    driver->Do("link-tables " + alias);
    return driver;
  }
  // Closes the programs; Corvina's windows close with a question when discard
  // is given (the changes are dropped).
  void QuitAll(bool discard = false) {
    for (auto* d : {&bramwell, &halyard})
      if (*d) (*d)->Quit();
    const QString asked = corvina->Do(discard ? "close-all discard" : "close-all");
    if (discard) EXPECT_FALSE(asked.isEmpty()) << "closed unsaved changes without a question";
    corvina->Quit();
    const QStringList reports = session.SanitizerReports();
    EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
  }

  QString user;
  Session session;
  std::unique_ptr<Driver> corvina, halyard, bramwell;
};

// Alice's part of the README's lab section: the lab's tables made from
// Halyard and Bramwell, the example decays imported, fitted in Corvina and the
// analysis saved on the server under kSaved; the parameters as saved.
QString AliceSavesAnAnalysis(const LabServer& lab, Desk& alice) {
  alice.StartCorvina();
  alice.halyard = alice.OpenOnLab("halyard", "LabMeasurements", lab.Address("alice", "measurements"), true);
  alice.bramwell = alice.OpenOnLab("bramwell", "LabAnalyses", lab.Address("alice", "analyses"), true);
  if (::testing::Test::HasFailure()) return {};
  const QString ids =
      alice.halyard->Do("import-phd Quenching " + nvexamples::kDecayFile + " " + nvexamples::kResponseFile);
  EXPECT_EQ(ids.split(' ', Qt::SkipEmptyParts).size(), 3) << ids.toStdString();
  if (::testing::Test::HasFailure()) return {};
  alice.halyard->Do("send " + ids);
  alice.corvina->Do("configure 3");
  alice.corvina->Do("experiment 3");
  alice.corvina->Do("model");
  alice.corvina->Do(QString("fit %1 %2").arg(nvexamples::kLifetimes[0]).arg(nvexamples::kLifetimes[1]));
  const QString saved = alice.corvina->Do("save-as " + kSaved);
  alice.bramwell->Do("find " + kSaved);
  return saved;
}

TEST(LabServer, TwoScientistsShareTheLabDatabasesThroughTheWindows) {
  LabServer lab;
  ASSERT_TRUE(lab.Started());
  for (const QString& folder : {Build("screenshots/e2e/lab"), Build("screenshots/e2e/lab/small")})
    for (const QString& f : QDir(folder).entryList({"*.png"}, QDir::Files)) QFile::remove(folder + "/" + f);
  Desk alice(QStringLiteral("alice")), bob(QStringLiteral("bob"));
  ASSERT_EQ(alice.session.Run(Build("tests/makeexamples"), {alice.session.Path("examples")}), 0);
  Session::Guard({&alice.session, &bob.session});

  // Alice makes the lab's tables from Halyard and Bramwell, imports the
  // example decays, fits them and saves the analysis on the server.
  const QString saved = AliceSavesAnAnalysis(lab, alice);
  ASSERT_FALSE(HasFailure());

  // Bob names the same tables with his own login, finds Alice's analysis and
  // opens it in his Corvina: every parameter as she saved it.
  bob.StartCorvina();
  bob.halyard = bob.OpenOnLab("halyard", "LabMeasurements", lab.Address("bob", "measurements"), false);
  bob.bramwell = bob.OpenOnLab("bramwell", "LabAnalyses", lab.Address("bob", "analyses"), false);
  bob.bramwell->Do("open-in-corvina " + kSaved);
  {
    QStringList before = saved.split(';'),
                after = bob.corvina->Do("opened corvina-reopened " + kSaved).split(';');
    before.sort();
    after.sort();
    EXPECT_EQ(after.join('\n').toStdString(), before.join('\n').toStdString());
  }
  ASSERT_FALSE(HasFailure());

  const QString measurements = lab.Address(QLatin1String(nvtest::PgTestServer::Superuser()), "measurements");
  const QString analyses = lab.Address(QLatin1String(nvtest::PgTestServer::Superuser()), "analyses");
  auto measurementRows = Rows(measurements);
  auto analysisRows = Rows(analyses);

  // Both edit the first data set and the analysis: Alice first; Bob's edits
  // are refused, naming her, and he keeps browsing the rows as they were
  // until she posts.
  const QString dataSet = bob.halyard->Do("grid-name 1");
  const QString dataSetRenamed = dataSet + ", checked";
  const QString analysisRenamed = kSaved + ", checked";
  for (Desk* d : {&alice, &bob}) {
    d->halyard->Do("select 1");
    d->bramwell->Do("select 1");
  }
  for (Driver* program : {alice.halyard.get(), alice.bramwell.get()}) EXPECT_EQ_S(program->Do("edit"), "");
  EXPECT_EQ_S(alice.halyard->Do("type-name " + dataSetRenamed), "");
  EXPECT_EQ_S(alice.bramwell->Do("type-name " + analysisRenamed), "");
  for (Driver* program : {bob.halyard.get(), bob.bramwell.get()}) {
    EXPECT_EQ_S(
        program->Do(program == bob.halyard.get() ? "edit halyard-busy" : "edit").left(kBusyAlice.size()),
        kBusyAlice);
    EXPECT_EQ_S(program->Do("state"), "browse");
  }
  bob.halyard->Do("shot halyard-refused");
  EXPECT_EQ_S(bob.halyard->Do("grid-name 1"), dataSet);
  EXPECT_EQ_S(bob.bramwell->Do("grid-name 1"), kSaved);
  EXPECT_EQ_S(alice.halyard->Do("post"), "");
  EXPECT_EQ_S(alice.bramwell->Do("post"), "");
  EXPECT_EQ_S(DoUntil(*bob.halyard, "grid-name 1", dataSetRenamed), dataSetRenamed);
  EXPECT_EQ_S(DoUntil(*bob.bramwell, "grid-name 1", analysisRenamed), analysisRenamed);
  bob.bramwell->Do("shot bramwell-refreshed");

  // Bob changes a value of the analysis he opened before her change and
  // saves it over hers: Corvina asks first, and his No keeps hers.
  EXPECT_EQ_S(bob.corvina->Do("set-value Const_Bg 0.001"), "0.001");
  EXPECT_EQ_S(bob.corvina->Do("save No"), "The analysis \"" + kSaved +
                                              "\" was changed by another program after it was read.\\n"
                                              "Replace it with this experiment?");

  alice.QuitAll();
  bob.QuitAll(true);

  // Nothing else changed: each table's checksum is that of its rows before
  // with the two names.
  Expect(measurementRows, measurements, "DataSets", "Name", dataSetRenamed);
  Expect(analysisRows, analyses, "Analysis", "Name", analysisRenamed);
  ExpectSameRows(Rows(measurements), measurementRows);
  ExpectSameRows(Rows(analyses), analysisRows);
}

// The lab's server goes away while Alice edits a data set in Halyard, Bramwell
// refreshes and Corvina saves, and Bob's Bramwell sits idle; then it comes
// back. Each program says so once, in words, however often it is asked; the
// typed name is posted after the return and Corvina saves then; nothing is
// lost and nothing written twice.
TEST(LabServer, TheProgramsLiveThroughTheServerGoingAwayAndComingBack) {
  LabServer lab;
  ASSERT_TRUE(lab.Started());
  Desk alice(QStringLiteral("alice")), bob(QStringLiteral("bob"));
  ASSERT_EQ(alice.session.Run(Build("tests/makeexamples"), {alice.session.Path("examples")}), 0);
  Session::Guard({&alice.session, &bob.session});
  AliceSavesAnAnalysis(lab, alice);
  ASSERT_FALSE(HasFailure());
  bob.StartCorvina();
  bob.bramwell = bob.OpenOnLab("bramwell", "LabAnalyses", lab.Address("bob", "analyses"), false);
  ASSERT_FALSE(HasFailure());

  const QString measurements = lab.Address(QLatin1String(nvtest::PgTestServer::Superuser()), "measurements");
  const QString analyses = lab.Address(QLatin1String(nvtest::PgTestServer::Superuser()), "analyses");
  auto measurementRows = Rows(measurements);
  const auto analysisRows = Rows(analyses);

  const QString renamed = alice.halyard->Do("grid-name 1") + ", typed while the server was away";
  alice.halyard->Do("select 1");
  EXPECT_EQ_S(alice.halyard->Do("edit"), "");
  EXPECT_EQ_S(alice.halyard->Do("type-name " + renamed), "");
  EXPECT_EQ_S(alice.corvina->Do("set-value Const_Bg 0.001"), "0.001");

  // What each program showed, box by box.
  std::map<QString, QStringList> boxes;
  const auto seen = [&](const QString& program, const QString& texts) {
    boxes[program];
    if (!texts.isEmpty()) boxes[program] << texts.split(QStringLiteral(" | "));
  };
  lab.Stop();
  for (int i = 0; i < 2; ++i) {
    seen("halyard", alice.halyard->Do(i == 0 ? "post halyard-server-lost" : "post"));
    EXPECT_EQ_S(alice.halyard->Do("state"), "edit");
    seen("bramwell", alice.bramwell->Do(i == 0 ? "refresh bramwell-server-lost" : "refresh"));
  }
  seen("corvina", alice.corvina->Do("save Yes"));
  // A box may show after the command that caused it has answered.
  seen("halyard", alice.halyard->Do("boxes"));
  seen("bramwell", alice.bramwell->Do("boxes"));
  seen("bob-bramwell", bob.bramwell->Do("boxes"));
  for (const auto& [program, texts] : boxes) {
    EXPECT_LE(texts.size(), 1) << program.toStdString() << ": " << texts.join('\n').toStdString();
    for (const QString& text : texts)
      EXPECT_TRUE(text.contains(QStringLiteral("The lab server at ")) &&
                  text.contains(QStringLiteral(" cannot be reached: ")))
          << program.toStdString() << ": " << text.toStdString();
  }
  for (const char* program : {"halyard", "bramwell", "corvina"})
    EXPECT_EQ(boxes[program].size(), 1) << program;
  EXPECT_TRUE(boxes["halyard"].value(0).endsWith(
      QStringLiteral("Your changes are kept; the program reconnects when the server is back.")));
  EXPECT_TRUE(boxes["corvina"].value(0).contains(QStringLiteral("was not saved")));

  // Back: the typed name is posted (the program connects again on its own),
  // Corvina saves, both Bramwells follow.
  lab.Start();
  boxes.clear();
  QElapsedTimer timer;
  timer.start();
  while (alice.halyard->Do("state") != QLatin1String("browse") && timer.elapsed() < 30000) {
    seen("halyard", alice.halyard->Do("post"));
    QTest::qWait(500);
  }
  EXPECT_EQ_S(alice.halyard->Do("state"), "browse");
  EXPECT_EQ_S(alice.halyard->Do("grid-name 1"), renamed);
  seen("corvina", alice.corvina->Do("save Yes"));
  seen("bramwell", alice.bramwell->Do("refresh"));
  EXPECT_EQ_S(alice.bramwell->Do("grid-name 1"), kSaved);
  seen("halyard", alice.halyard->Do("boxes"));
  seen("bramwell", alice.bramwell->Do("boxes"));
  seen("bob-bramwell", bob.bramwell->Do("boxes"));
  EXPECT_EQ_S(DoUntil(*bob.bramwell, "grid-name 1", kSaved), kSaved);
  for (const auto& [program, texts] : boxes)
    EXPECT_TRUE(texts.isEmpty()) << program.toStdString() << ": " << texts.join('\n').toStdString();
  alice.bramwell->Do("shot bramwell-server-back");

  alice.QuitAll();
  bob.QuitAll();

  // The measurements as before with the one name. Corvina's save replaced
  // the analysis once: every analysis table holds as many rows as before,
  // but for the fit-quality values, which the save of the changed
  // experiment (not fitted again) writes fewer of.
  Expect(measurementRows, measurements, "DataSets", "Name", renamed);
  ExpectSameRows(Rows(measurements), measurementRows);
  const auto after = Rows(analyses);
  EXPECT_EQ(after.size(), analysisRows.size());
  for (const auto& [table, rows] : analysisRows) {
    const qsizetype count = after.count(table) ? after.at(table).size() : -1;
    if (table == QLatin1String("CriteriaProps"))
      EXPECT_LE(count, rows.size());
    else
      EXPECT_EQ(count, rows.size()) << table.toStdString();
  }
}

}  // namespace
