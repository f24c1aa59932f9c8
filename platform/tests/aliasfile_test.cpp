/*
 * Checks how aliases are written, listed and looked up across two configuration files, the user's
 * and the machine's. Most cases start from a fresh AliasFiles, change it through SetAlias or put
 * raw text beneath it, then read the result back through AliasNames and Path or from the bytes on
 * disk. The last cases differ: one lets environment variables choose the places, the other has a
 * separate program work on the same two files.
 */
#include "platform/aliasfile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "testsupport/tempdir.h"

namespace {

struct AliasFiles {
  // Declared first because the initialisers below use its path and members are initialised in
  // declaration order. It is also destroyed last, after the alias file object.
  nvtest::TempDir dir;
  QString user = QString::fromStdString((dir.path() / "user/aliases.conf").string());
  QString machine = QString::fromStdString((dir.path() / "machine/aliases.conf").string());
  nv::TAliasFile file{user, machine};
};

}  // namespace

TEST(AliasFile, NamesAreCheckedWhenWritten) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"NorvMeasurementsDataBaseAdv", true},
      {"My alias 2", true},
      {"", false},
      {" lead", false},
      {"trail ", false},
      {"a:b", false},
      {"a\\b", false},
      {"a/b", false},
      {"a=b", false},
      {"[a]", false},
      {"a\tb", false},
      {"a\nb", false},
      // A line starting so is a comment of the file: the alias would be lost.
      {"#hash", false},
      {";semi", false},
  };
  // One object serves the whole table, so the list checked at the end also shows whether a refused
  // name left anything behind.
  AliasFiles f;
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(nv::TAliasFile::IsValidAliasName(name), c.valid) << c.name;
    if (c.valid) {
      EXPECT_NO_THROW(f.file.SetAlias(name, QStringLiteral("/data/x"))) << c.name;
    } else {
      EXPECT_THROW(f.file.SetAlias(name, QStringLiteral("/data/x")), nv::EAliasError) << c.name;
    }
  }
  // The path is checked as well as the name: written as given, the line break would put
  // "[Aliases]" on a line of its own, where it reads as a section header.
  EXPECT_THROW(f.file.SetAlias(QStringLiteral("Good"), QStringLiteral("/data\n[Aliases]")), nv::EAliasError);
  EXPECT_EQ(f.file.AliasNames(), (QStringList{"NorvMeasurementsDataBaseAdv", "My alias 2"}));
}

TEST(AliasFile, KeepsFileOrderAndComparesWithoutCase) {
  AliasFiles f;
  f.file.SetAlias(QStringLiteral("Zeta"), QStringLiteral("/z"));
  f.file.SetAlias(QStringLiteral("Alpha"), QStringLiteral("/a"));
  f.file.SetAlias(QStringLiteral("Mid"), QStringLiteral("/m"), nv::TAliasScope::Machine);
  // The same name as the user's Alpha but for its case, in the other file: it must not show up as
  // a second entry.
  f.file.SetAlias(QStringLiteral("ALPHA"), QStringLiteral("/a2"), nv::TAliasScope::Machine);
  // Changing an alias keeps its spelling and its place.
  f.file.SetAlias(QStringLiteral("zeta"), QStringLiteral("/z2"));

  // The user's names come first, then the ones only the machine's file has.
  EXPECT_EQ(f.file.AliasNames(), (QStringList{"Zeta", "Alpha", "Mid"}));
  EXPECT_EQ(f.file.Path(QStringLiteral("ZETA")), QStringLiteral("/z2"));
  EXPECT_EQ(f.file.Path(QStringLiteral("alpha")), QStringLiteral("/a"));  // the user's shadows the machine's
  EXPECT_EQ(f.file.Path(QStringLiteral("mid")), QStringLiteral("/m"));
  EXPECT_TRUE(f.file.Path(QStringLiteral("none")).isEmpty());

  // A second reader (another program) sees the same list from the files.
  nv::TAliasFile other(f.user, f.machine);
  EXPECT_EQ(other.AliasNames(), f.file.AliasNames());

  // Without a scope the user's entry is removed, which uncovers the machine's /a2. The second call
  // returns false although the name still resolves, because the user's file no longer has it.
  EXPECT_TRUE(f.file.RemoveAlias(QStringLiteral("ALPHA")));
  EXPECT_EQ(f.file.Path(QStringLiteral("Alpha")), QStringLiteral("/a2"));
  EXPECT_FALSE(f.file.RemoveAlias(QStringLiteral("Alpha")));
}

TEST(AliasFile, SkipsMalformedLinesOfAHandEditedFile) {
  AliasFiles f;
  nvtest::TempDir& d = f.dir;
  // Hidden stands outside [Aliases]; the next three lines after Good lack a separator, lack a name
  // or have a colon in the name. "good" repeats Good, and the first one wins, so the path stays
  // /g. The last line splits at its first "=", which leaves "Equals=/p=q" as the path.
  d.WriteFile("user/aliases.conf",
              "# comment\n[Other]\nHidden=/h\n[Aliases]\r\nGood=/g\r\nno separator\n=/empty\nBad:name=/b\n"
              "good=/duplicate\nPath With=Equals=/p=q\n");
  EXPECT_EQ(f.file.AliasNames(), (QStringList{"Good", "Path With"}));
  EXPECT_EQ(f.file.Path(QStringLiteral("good")), QStringLiteral("/g"));
  EXPECT_EQ(f.file.Path(QStringLiteral("Path With")), QStringLiteral("Equals=/p=q"));
}

TEST(AliasFile, AWriteKeepsOtherSectionsAndRefusesAFileItCannotRead) {
  AliasFiles f;
  f.dir.WriteFile("machine/aliases.conf", "# kept\n[Other]\nHidden=/h\n[Aliases]\nOld=/o\n[Tail]\nx=1\n");
  f.file.SetNetworkDirectory(QStringLiteral("/net"), nv::TAliasScope::Machine);
  f.file.SetAlias(QStringLiteral("New"), QStringLiteral("/n"), nv::TAliasScope::Machine);
  f.file.SetNetworkDirectory(QStringLiteral("/net2"), nv::TAliasScope::Machine);
  // Read as plain bytes, since the lookups would not show what became of the comment and the
  // foreign sections. New belongs at the end of [Aliases], before [Tail]; [Network] is added at
  // the end, and the second directory replaces the first instead of adding a line.
  QFile written(f.machine);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll().toStdString(),
            "# kept\n[Other]\nHidden=/h\n[Aliases]\nOld=/o\nNew=/n\n[Tail]\nx=1\n[Network]\nNetDir=/net2\n");
  EXPECT_EQ(f.file.NetworkDirectory(nv::TAliasScope::Machine), QStringLiteral("/net2"));
  // No network directory in a missing file: nothing is made.
  EXPECT_THROW(f.file.SetNetworkDirectory(QStringLiteral("/net"), nv::TAliasScope::User), nv::EAliasError);
  EXPECT_FALSE(QFile::exists(f.user));

  // A file that exists but cannot be read is never replaced by the new alias alone
  // (root reads every file, so there the case cannot be made).
  QFile::setPermissions(f.machine, QFileDevice::Permissions());
  if (QFile unreadable(f.machine); !unreadable.open(QIODevice::ReadOnly)) {
    EXPECT_THROW(f.file.SetAlias(QStringLiteral("Other"), QStringLiteral("/x"), nv::TAliasScope::Machine),
                 nv::EAliasError);
    // The file must be readable again before Path can show that the refused write left Old in
    // place.
    QFile::setPermissions(f.machine, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(f.file.Path(QStringLiteral("Old")), QStringLiteral("/o"));
  }
}

TEST(AliasFile, StandardPlacesFollowXdgVariables) {
  nvtest::TempDir d;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((d.path() / "home").string()));
  // A colon-separated list: the machine's file is expected under its first entry, not under
  // /etc/xdg.
  qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString((d.path() / "sys").string() + ":/etc/xdg"));
  nv::TAliasFile file;
  EXPECT_EQ(file.UserFile(), QString::fromStdString((d.path() / "home/Zentrik/aliases.conf").string()));
  EXPECT_EQ(file.MachineFile(), QString::fromStdString((d.path() / "sys/Zentrik/aliases.conf").string()));
  // Nothing has made the "home" folder yet, so this write has to create the folders along with the
  // file.
  file.SetAlias(QStringLiteral("A"), QStringLiteral("/a"));
  EXPECT_TRUE(QFile::exists(file.UserFile()));
}

TEST(AliasFile, WorksInAProgramWithQtCoreOnlyAndNoApplicationObject) {
  AliasFiles f;
  f.file.SetAlias(QStringLiteral("UserAlias"), QStringLiteral("/u"));
  const QString probe = QString::fromStdString((nvtest::BuildDir() / "tests/fixtures/aliasprobe").string());
  QProcess process;
  process.start(probe, {f.user, f.machine, QStringLiteral("Installed"), QStringLiteral("/opt/data")});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
            QStringLiteral("UserAlias=/u\nInstalled=/opt/data\n"));
  // This object existed before the probe ran, so finding the new alias shows that it notices a
  // change made by another process.
  EXPECT_EQ(f.file.Path(QStringLiteral("installed")), QStringLiteral("/opt/data"));

  process.start(probe, {f.user, f.machine, QStringLiteral("bad:name"), QStringLiteral("/x")});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 1);
}
