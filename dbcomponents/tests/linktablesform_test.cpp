// Link Tables offers the databases that hold the tables and that the login
// may open; a login outside a lab's role is told why it cannot open the lab's.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "dbcomponents/linktablesform.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "testsupport/pgserver.h"
#include "testsupport/tempdir.h"

// The role names are built from the generated database name, because PostgreSQL roles belong to
// the whole server and fixed names could collide with those of another database.
TEST(LinkTablesForm, OffersNothingTheLoginMayNotOpen) {
  nvtest::PgTestServer& server = nvtest::PgTestServer::Instance();
  const nv::TServerAddress lab = server.NewDatabase();
  const std::string name = lab.database.toStdString(), owner = name + "_lab", member = name + "_ann",
                    outsider = name + "_out";
  // The owner role cannot log in and holds the rights; the member gets them by belonging to it,
  // while the outsider has a login and nothing else.
  server.Execute("CREATE ROLE " + owner + " NOLOGIN");
  server.Execute("ALTER DATABASE " + name + " OWNER TO " + owner);
  server.Execute("CREATE ROLE " + member + " LOGIN IN ROLE " + owner);
  server.Execute("CREATE ROLE " + outsider + " LOGIN");
  const auto address = [&](const std::string& user) {
    nv::TServerAddress a = lab;
    a.user = QString::fromStdString(user);
    a.schema = QStringLiteral("measurements");
    return a.Text();
  };
  // The member creates the schema and the Samples table, so the form later has the table it is
  // asked for.
  nv::TDatabase::CreateDatabase(address(member), [](nv::TDatabase& db) {
    db.Execute(
        QStringLiteral("CREATE TABLE Samples (SampleID INTEGER PRIMARY KEY AUTOINCREMENT, Sample TEXT)"));
  });

  nv::TDatabase db;
  db.SetDirectory(address(outsider));
  try {
    db.Open();
    // A non-fatal failure, so that the test still reaches the drops at its end.
    ADD_FAILURE() << "a login outside the lab's role opened its tables";
  } catch (const nv::EDBEngineError& e) {
    EXPECT_EQ(e.Message().toStdString(),
              "You have no rights on the schema \"measurements\" of the database \"" + name +
                  "\" \u2014 ask the lab's administrator to add you to the role that owns it.");
    EXPECT_EQ(e.ErrorCode(), nv::ecNoRights);
  }

  nvtest::TempDir dir;
  nv::TAliasFile aliases(QString::fromStdString(dir.str() + "/aliases.conf"),
                         QString::fromStdString(dir.str() + "/machine.conf"));
  aliases.SetAlias(QStringLiteral("LabAnn"), address(member));
  aliases.SetAlias(QStringLiteral("LabOutsider"), address(outsider));
  // Both aliases name the same database and schema and differ in the login alone, so a missing row
  // can come from nothing but the rights.
  nv::TLinkTablesForm form({QStringLiteral("Samples")}, QString(), aliases);
  QStringList offered;
  for (int row = 0; row < form.AliasesGrid->rowCount(); ++row)
    offered << form.AliasesGrid->item(row, 0)->text();
  EXPECT_EQ(offered, QStringList{QStringLiteral("LabAnn")});

  // The database goes first, since PostgreSQL refuses to drop a role that still owns a database or
  // objects in it.
  server.DropDatabase(name);
  for (const std::string& role : {member, outsider, owner}) server.Execute("DROP ROLE " + role);
}
