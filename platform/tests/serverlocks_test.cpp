// Two clients of one server database, as two programs of a lab: the record
// locks of their edits and the refresh of each other's rows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/datasetmodel.h"
#include "platform/tests/fixtures/dbfixture.h"
#include "testsupport/pgserver.h"
#include "testsupport/recordinghost.h"

namespace {

const char kBusyAlice[] = "Database is busy.\r\nIt is locked by user alice.";

// The message of the engine error an operation throws; empty when it runs.
QString Refusal(const std::function<void()>& operation, int* code = nullptr) {
  try {
    operation();
  } catch (const nv::EDBEngineError& e) {
    if (code) *code = e.ErrorCode();
    return e.Message();
  }
  return {};
}

// Lets the event loop run until the condition holds (at most five seconds).
bool Eventually(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct Client {
  Client(const nvtest::TestDatabase& t, const char* user) : Client(t.place.LocationAs(QString(), user)) {}
  explicit Client(const QString& location) {
    db.SetDirectory(location);
    db.SetBusyTimeout(300);
    db.Open();
    samples.SetDatabase(&db);
    samples.SetTableName(QStringLiteral("Samples"));
    samples.Open();
  }
  QString Name() const { return samples.FieldByName(QStringLiteral("Sample"))->AsString(); }
  void SetName(const QString& name) { samples.FieldByName(QStringLiteral("Sample"))->SetAsString(name); }

  nv::TDatabase db;
  nv::TTable samples;
};

}  // namespace

TEST(ServerLocks, AnEditHoldsItsRowAndNothingTypedIsLost) {
  nvtest::TestDatabase t(nvtest::Engine::Server);
  Client alice(t, nvtest::PgTestServer::OtherUsers[0]);
  Client bob(t, nvtest::PgTestServer::OtherUsers[1]);

  alice.samples.Edit();
  alice.SetName(QStringLiteral("Water, filtered"));
  int code = 0;
  EXPECT_EQ(Refusal([&] { bob.samples.Edit(); }, &code).toStdString(), kBusyAlice);
  EXPECT_EQ(code, nv::ecDatabaseLocked);
  EXPECT_EQ(bob.samples.State(), nv::TDataSetState::Browse);
  EXPECT_EQ(Refusal([&] { bob.samples.Delete(); }).toStdString(), kBusyAlice);
  EXPECT_EQ(bob.samples.RecordCount(), 8);
  // Another row is free.
  bob.samples.Next();
  bob.samples.Edit();
  bob.samples.Cancel();
  bob.samples.First();

  alice.samples.Post();
  ASSERT_TRUE(Eventually([&] { return bob.Name() == QLatin1String("Water, filtered"); }));
  bob.samples.Edit();
  bob.SetName(QStringLiteral("Water, distilled"));
  bob.samples.Post();
  ASSERT_TRUE(Eventually([&] { return alice.Name() == QLatin1String("Water, distilled"); }));

  // A change not yet seen: the edit starts from the new row, after a refusal
  // that names who changed it.
  alice.samples.Edit();
  alice.SetName(QStringLiteral("Water"));
  alice.samples.Post();
  EXPECT_EQ(Refusal([&] { bob.samples.Edit(); }).toStdString(), kBusyAlice);
  EXPECT_EQ(bob.Name(), QStringLiteral("Water"));
  bob.samples.Edit();
  bob.samples.Cancel();

  // A row an open transaction of the other client changed: the edit is refused;
  // a post that meets such a row waits for the lock timeout, is refused and
  // stays in edit with what was typed.
  alice.db.StartTransaction();
  alice.db.Execute(QStringLiteral("UPDATE Samples SET Description = 'in work' WHERE SampleID = 1"));
  EXPECT_EQ(Refusal([&] { bob.samples.Edit(); }).toStdString(), kBusyAlice);
  alice.db.Rollback();
  bob.samples.Edit();
  bob.SetName(QStringLiteral("Water, typed"));
  alice.db.StartTransaction();
  alice.db.Execute(QStringLiteral("UPDATE Samples SET Description = 'in work' WHERE SampleID = 1"));
  EXPECT_EQ(Refusal([&] { bob.samples.Post(); }).toStdString(), kBusyAlice);
  EXPECT_EQ(bob.samples.State(), nv::TDataSetState::Edit);
  EXPECT_EQ(bob.Name(), QStringLiteral("Water, typed"));
  alice.db.Commit();
  bob.samples.Post();
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT Sample || '/' || Description FROM Samples WHERE "
                                              "SampleID = 1"))
                .toString(),
            QStringLiteral("Water, typed/in work"));

  // A client that goes away frees its rows.
  ASSERT_TRUE(Eventually([&] { return alice.Name() == QLatin1String("Water, typed"); }));
  alice.samples.Edit();
  alice.db.Close();
  bob.samples.Edit();
  bob.samples.Cancel();
}

TEST(ServerLocks, OtherClientsChangesReachTheGridsOnce) {
  nvtest::TestDatabase t(nvtest::Engine::Server);
  Client alice(t, nvtest::PgTestServer::OtherUsers[0]);
  Client bob(t, nvtest::PgTestServer::OtherUsers[1]);
  nv::TQuery guests;
  guests.SetDatabase(&bob.db);
  guests.SetSQL(QStringLiteral("SELECT GuestID, Guest FROM Guests ORDER BY Guest"));
  guests.Open();
  nv::TDataSetModel grid;
  grid.SetDataSet(&guests);
  QSignalSpy changes(&bob.db, &nv::TDatabase::TablesChanged);
  QSignalSpy resets(&guests, &nv::TDataSet::RowsReset);

  // Several statements of one transaction arrive as one change of the table.
  alice.db.StartTransaction();
  alice.db.Execute(QStringLiteral("INSERT INTO Guests (Guest) VALUES ('Adams')"));
  alice.db.Execute(QStringLiteral("UPDATE Guests SET Guest = 'Brown' WHERE Guest = 'Jones'"));
  alice.db.Commit();
  ASSERT_TRUE(Eventually([&] { return grid.rowCount() == 4; }));
  EXPECT_EQ(grid.data(grid.index(0, 1)).toString(), QStringLiteral("Adams"));
  EXPECT_EQ(grid.data(grid.index(1, 1)).toString(), QStringLiteral("Brown"));
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toStringList(), QStringList{QStringLiteral("Guests")});
  EXPECT_EQ(resets.count(), 1);
  // The samples table, which the change did not touch, was not read again.
  EXPECT_EQ(bob.samples.RecordCount(), 8);

  // A client's own changes and changes of other tables leave the query alone.
  bob.db.Execute(QStringLiteral("INSERT INTO Guests (Guest) VALUES ('Clark')"));
  alice.db.Execute(QStringLiteral("DELETE FROM Parameters"));
  ASSERT_TRUE(Eventually([&] { return changes.count() == 2; }));
  EXPECT_EQ(changes[1][0].toStringList(), QStringList{QStringLiteral("Parameters")});
  EXPECT_EQ(grid.rowCount(), 4);

  // A grid being edited catches up when the edit ends.
  bob.samples.Edit();
  alice.db.Execute(QStringLiteral("DELETE FROM Samples WHERE SampleID = 8"));
  ASSERT_TRUE(Eventually([&] { return changes.count() == 3; }));
  EXPECT_EQ(bob.samples.RecordCount(), 8);
  bob.samples.Cancel();
  EXPECT_EQ(bob.samples.RecordCount(), 7);
}

// A lab's database belongs to a role that every scientist's login is a member
// of (none of them a superuser): the tables one of them makes are the lab's,
// so that the others read and edit them, and the locks name who holds a row.
TEST(ServerLocks, TheTablesOneMemberMakesAreTheWholeLabs) {
  nvtest::PgTestServer& server = nvtest::PgTestServer::Instance();
  nv::TServerAddress lab = server.NewDatabase();
  const std::string name = lab.database.toStdString(), owner = name + "_lab";
  const std::string members[2] = {name + "_ann", name + "_ben"};
  server.Execute("CREATE ROLE " + owner + " NOLOGIN");
  server.Execute("ALTER DATABASE " + name + " OWNER TO " + owner);
  for (const std::string& member : members)
    server.Execute("CREATE ROLE " + member + " LOGIN IN ROLE " + owner);
  const auto address = [&](const std::string& user) {
    nv::TServerAddress a = lab;
    a.user = QString::fromStdString(user);
    a.schema = QStringLiteral("measurements");
    return a.Text();
  };
  nv::TDatabase::CreateDatabase(address(members[0]), [](nv::TDatabase& db) {
    db.Execute(QStringLiteral(
        "CREATE TABLE Samples (SampleID INTEGER PRIMARY KEY AUTOINCREMENT, Sample VARCHAR(100))"));
  });
  {
    nv::TDatabase made;
    made.SetDirectory(address(members[0]));
    made.Open();
    made.Execute(QStringLiteral("INSERT INTO Samples (Sample) VALUES ('Water')"));
  }
  nv::TDatabase db;
  db.SetDirectory(address(members[1]));
  db.Open();
  nv::TTable samples;
  samples.SetDatabase(&db);
  samples.SetTableName(QStringLiteral("Samples"));
  samples.Open();
  ASSERT_EQ(samples.RecordCount(), 1);
  samples.Edit();
  samples.FieldByName(QStringLiteral("Sample"))->SetAsString(QStringLiteral("Water, filtered"));
  samples.Post();
  samples.Append();
  samples.FieldByName(QStringLiteral("Sample"))->SetAsString(QStringLiteral("Ethanol"));
  samples.Post();
  EXPECT_EQ(db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Samples")).toInt(), 2);
  samples.Close();
  db.Close();
  server.DropDatabase(name);
  for (const std::string& role : {members[0], members[1], owner}) server.Execute("DROP ROLE " + role);
}

namespace {

// A lab server of the test's own, which it stops and starts again, with a
// database "lab".
class StoppableServer : public nvtest::OwnPgServer {
 public:
  StoppableServer() {
    if (Started()) Execute("CREATE DATABASE lab");
  }
  QString Address(const char* user) const {
    nv::TServerAddress address;
    address.host = QString::fromStdString(SocketDir());
    address.database = QStringLiteral("lab");
    address.user = QLatin1String(user);
    address.schema = QStringLiteral("measurements");
    return address.Text();
  }
};

// The operation until it no longer meets the lost connection (the server
// back, the connection made again); false when it still does after ten seconds.
bool OnceReconnected(const std::function<void()>& operation) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    try {
      operation();
      return true;
    } catch (const nv::EConnectionLost&) {
      if (timer.elapsed() > 10000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
  }
}

}  // namespace

// The server stops under an edit and comes back: the connection is lost once
// (one box naming the server, the database and the reason, however many calls
// fail), nothing typed is lost, the post after the return writes the row, and
// a row another client changed meanwhile is refused at the post as a held one.
TEST(ServerLocks, ALostServerIsOneStateThatTheEditOutlives) {
  StoppableServer server;
  ASSERT_TRUE(server.Started());
  nv::TDatabase::CreateDatabase(server.Address("alice"), [](nv::TDatabase& db) {
    db.Execute(QStringLiteral(
        "CREATE TABLE Samples (SampleID INTEGER PRIMARY KEY AUTOINCREMENT, Sample VARCHAR(100))"));
    db.Execute(QStringLiteral("INSERT INTO Samples (Sample) VALUES ('Water'), ('Ethanol')"));
  });
  nvtest::RecordingHost host;
  Client alice(server.Address("alice"));
  nv::TTable view;
  view.SetDatabase(&alice.db);
  view.SetTableName(QStringLiteral("Samples"));
  view.Open();

  alice.samples.Edit();
  alice.SetName(QStringLiteral("Water, typed"));
  server.Stop();
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(alice.samples.Post(), nv::EConnectionLost);
    EXPECT_THROW(view.Refresh(), nv::EConnectionLost);
  }
  EXPECT_TRUE(alice.db.Lost());
  EXPECT_EQ(alice.samples.State(), nv::TDataSetState::Edit);
  EXPECT_EQ(alice.Name(), QStringLiteral("Water, typed"));
  QCoreApplication::processEvents();
  ASSERT_EQ(host.boxes.size(), 1u);
  const QString shown = QString::fromStdString(host.boxes[0].text);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("The lab server at "))) << shown.toStdString();
  EXPECT_TRUE(
      shown.contains(QStringLiteral(" cannot be reached: terminating connection due to administrator "
                                    "command (database \"lab\", schema \"measurements\")")))
      << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(
      QStringLiteral("Your changes are kept; the program reconnects when the server is back.")))
      << shown.toStdString();

  server.Start();
  ASSERT_TRUE(OnceReconnected([&] { alice.samples.Post(); }));
  EXPECT_FALSE(alice.db.Lost());
  EXPECT_EQ(alice.samples.State(), nv::TDataSetState::Browse);
  EXPECT_NO_THROW(view.Refresh());
  EXPECT_EQ(view.FieldByName(QStringLiteral("Sample"))->AsString(), QStringLiteral("Water, typed"));

  // A second outage, during which another client changes the row: the post
  // after the return is refused like an edit of a held row, and keeps what
  // was typed until the user cancels and sees the other's row.
  alice.samples.Edit();
  alice.SetName(QStringLiteral("Water, second"));
  server.Stop();
  EXPECT_THROW(alice.samples.Post(), nv::EConnectionLost);
  server.Start();
  {
    Client bob(server.Address("bob"));
    bob.samples.Edit();
    bob.SetName(QStringLiteral("Water, by bob"));
    bob.samples.Post();
  }
  int code = 0;
  ASSERT_TRUE(
      OnceReconnected([&] { EXPECT_FALSE(Refusal([&] { alice.samples.Post(); }, &code).isEmpty()); }));
  EXPECT_EQ(code, nv::ecDatabaseLocked);
  EXPECT_EQ(alice.samples.State(), nv::TDataSetState::Edit);
  EXPECT_EQ(alice.Name(), QStringLiteral("Water, second"));
  alice.samples.Cancel();
  EXPECT_TRUE(Eventually([&] { return alice.Name() == QLatin1String("Water, by bob"); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(host.boxes.size(), 2u);  // one an outage
  EXPECT_FALSE(host.boxes[1].text.empty());
}
