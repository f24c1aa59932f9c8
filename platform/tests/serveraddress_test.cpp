#include "platform/serveraddress.h"

#include <gtest/gtest.h>

#include "platform/aliasfile.h"
#include "testsupport/tempdir.h"

TEST(ServerAddress, ReadsEachPartAndWritesItBack) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    const char* database;
    const char* user;
    const char* schema;
    const char* written;  // nullptr: the text itself
  } cases[] = {
      {"postgresql://lab.example.org/measurements", "lab.example.org", 0, "measurements", "", "", nullptr},
      {"postgresql://anna@lab:5433/lab?schema=analyses", "lab", 5433, "lab", "anna", "analyses", nullptr},
      {"postgresql:///lab", "", 0, "lab", "", "", nullptr},
      {"POSTGRES://anna@%2Ftmp%2Fpg%20x/db", "/tmp/pg x", 0, "db", "anna", "",
       "postgresql://anna@%2Ftmp%2Fpg%20x/db"},
      {"postgresql://[::1]:5432/db", "::1", 5432, "db", "", "", nullptr},
      {"postgresql://h/d%C3%BCsseldorf?sslmode=require", "h", 0, "d\u00fcsseldorf", "", "",
       "postgresql://h/d%C3%BCsseldorf?sslmode=require"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    nv::TServerAddress a;
    QString error;
    ASSERT_TRUE(nv::TServerAddress::Parse(QString::fromUtf8(c.text), &a, &error)) << error.toStdString();
    EXPECT_EQ(a.host, QString::fromUtf8(c.host));
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.database, QString::fromUtf8(c.database));
    EXPECT_EQ(a.user, QString::fromUtf8(c.user));
    EXPECT_EQ(a.schema, QString::fromUtf8(c.schema));
    EXPECT_EQ(a.Text(), QString::fromUtf8(c.written ? c.written : c.text));
    nv::TServerAddress again;
    ASSERT_TRUE(nv::TServerAddress::Parse(a.Text(), &again));
    EXPECT_EQ(again.Text(), a.Text());
  }
}

TEST(ServerAddress, RefusesPasswordsAndWhatItCannotRead) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"postgresql://anna:secret@lab/db", "password"},
      {"postgresql://lab/db?password=secret", "password"},
      {"postgresql://lab/db?options=-c%20x", "unknown parameter 'options'"},
      {"postgresql://lab", "names no database"},
      {"postgresql://lab/", "names no database"},
      {"postgresql://lab:99999/db", "port"},
      {"postgresql://lab:x/db", "port"},
      {"/srv/lab/measurements", "starts with postgresql://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QString error;
    EXPECT_FALSE(nv::TServerAddress::Parse(QString::fromUtf8(c.text), nullptr, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
}

// The alias file keeps a server address as an alias's path, of its own kind,
// and never takes one with a password.
TEST(ServerAddress, AnAliasNamesAServerDatabase) {
  nvtest::TempDir dir;
  nv::TAliasFile aliases(QString::fromStdString(dir.str() + "/aliases.conf"), QString());
  aliases.SetAlias("Lab", "postgresql://anna@lab/lab?schema=measurements");
  aliases.SetAlias("Local", QString::fromStdString(dir.str()));
  const std::vector<nv::TAlias> list = aliases.Aliases();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Kind(), nv::TAliasKind::Server);
  EXPECT_EQ(list[1].Kind(), nv::TAliasKind::Folder);
  EXPECT_EQ(aliases.Path("lab"), "postgresql://anna@lab/lab?schema=measurements");
  try {
    aliases.SetAlias("Lab", "postgresql://anna:secret@lab/lab");
    FAIL() << "a password was taken";
  } catch (const nv::EAliasError& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
  }
  EXPECT_EQ(aliases.Path("Lab"), "postgresql://anna@lab/lab?schema=measurements");
}
