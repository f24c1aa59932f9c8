/*
 * Tests the dialog that picks observation files from a measurements database and writes the chosen
 * row as a caption and "Key=value" lines into targets the caller supplies. Measurements builds the
 * database and its alias, and Picker connects a form to them and keeps what the form writes. Since
 * exec blocks, each test arms WhenModal first; the checks on the open dialog run in its callback,
 * and those on the results follow once exec has returned.
 */
#include "dbcomponents/simfileloaddlg.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/tests/griddb.h"
#include "platform/aliasfile.h"
#include "testsupport/recordinghost.h"

namespace {

// A measurements database with observations of each kind, reached through an
// alias of a private alias file.
struct Measurements {
  nvtest::TempDir dir;
  // Built from the folder's path, so dir has to be declared before it.
  nv::TAliasFile aliases{QString::fromStdString((dir.path() / "aliases.conf").string()), QString()};

  Measurements() {
    const QString folder = QString::fromStdString(dir.str());
    nv::TDatabase::CreateDatabase(folder);
    aliases.SetAlias(QStringLiteral("Meas"), folder);
    // Local to the constructor: it fills the tables and is gone before a form opens the same
    // folder through the alias.
    nv::TDatabase db;
    db.SetDirectory(folder);
    db.Open();
    db.Execute(QStringLiteral(
        "CREATE TABLE DataSets (DataSetID INTEGER PRIMARY KEY, TimeStep FLOAT, RefLifeTime FLOAT)"));
    db.Execute(
        QStringLiteral("CREATE TABLE Observations (ObservationID INTEGER PRIMARY KEY, FileName VARCHAR(50), "
                       "Type VARCHAR(30), "
                       "Polarization VARCHAR(15), NumChannels INTEGER, File TEXT)"));
    db.Execute(QStringLiteral("CREATE TABLE Relation (DataSetID INTEGER, ObservationID INTEGER)"));
    struct Row {
      int id;
      const char* file;
      const char* type;
      const char* pol;
      int channels;
      double step;
      double life;
    };
    // Rows 3 to 6 are made for the comparison of components: 4 agrees with 3, 5 differs from it in
    // the channel count alone, and 6 has equal channels but another time step and lifetime.
    const Row rows[] = {
        {1, "scat1.dat", "Scatter", "Not Polarized", 1024, 0.05, 0},
        {2, "scat2.dat", "Scatter", "Not Polarized", 2048, 0.025, 0},
        {3, "refpar.dat", "Reference", "Parallel", 1024, 0.05, 1.2},
        {4, "refperp.dat", "Reference", "Perpendicular", 1024, 0.05, 1.2},
        {5, "refperp2k.dat", "Reference", "Perpendicular", 2048, 0.05, 1.2},
        {6, "refperpts.dat", "Reference", "Perpendicular", 1024, 0.1, 3.4},
    };
    for (const Row& r : rows) {
      db.Execute(QStringLiteral("INSERT INTO DataSets VALUES (?, ?, ?)"), {r.id, r.step, r.life});
      db.Execute(QStringLiteral("INSERT INTO Observations VALUES (?, ?, ?, ?, ?, ?)"),
                 {r.id, QString::fromLatin1(r.file), QString::fromLatin1(r.type), QString::fromLatin1(r.pol),
                  r.channels, QStringLiteral("counts of %1").arg(r.id)});
      // Ties each observation to the data set of the same id, where the time step and lifetime are
      // stored.
      db.Execute(QStringLiteral("INSERT INTO Relation VALUES (?, ?)"), {r.id, r.id});
    }
  }
};

// The targets hold this and the addresses of the line lists, so a Picker must stay in place and
// outlive the form's run.
struct Picker {
  nv::TSimFileLoadDlgForm form;
  QString mainCaption, addCaption;
  QStringList mainLines, addLines;
  Picker(Measurements& m, const QString& type, bool polarized) {
    // The private alias file is set before the alias, because "Meas" is defined there.
    form.Database()->SetAliasFile(m.aliases);
    form.SetAlias(QStringLiteral("Meas"));
    form.SetObservationType(type);
    form.SetPolarized(polarized);
    form.MainTarget = {[this](const QString& c) { mainCaption = c; }, &mainLines};
    form.AdditionalTarget = {[this](const QString& c) { addCaption = c; }, &addLines};
  }
};

// Looks the column up by field name, since its position may vary. A field without a column gives
// false, the same as a hidden one.
bool ColumnShown(nv::TDBActiveGrid* grid, const char* field) {
  nv::TDBGrid* g = grid->Grid;
  for (int c = 0; c < g->Model()->columnCount(); ++c)
    if (g->Model()->FieldOfColumn(c)->FieldName() == QLatin1String(field)) return !g->isColumnHidden(c);
  return false;
}

TEST(SimFileLoadDlg, UnpolarizedScatterWritesFourLines) {
  Measurements m;
  Picker p(m, QStringLiteral("Scatter"), false);
  dbtest::WhenModal(QStringLiteral("SimFileLoadDlgForm"), [&](QWidget*) {
    nv::TSimFileLoadDlgForm& f = p.form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Select file for Scatter"));
    EXPECT_EQ(f.FilePageControl->tabText(0), QStringLiteral("Not Polarized"));
    EXPECT_FALSE(f.FilePageControl->isTabVisible(1));
    EXPECT_FALSE(ColumnShown(f.MainDBGrid, "RefLifeTime"));
    EXPECT_TRUE(ColumnShown(f.MainDBGrid, "FileName"));
    // The scatter rows 1 and 2; the four reference rows are filtered out by type.
    EXPECT_EQ(f.MainQuery->RecordCount(), 2);
    EXPECT_TRUE(f.OKBtn->isEnabled());
    // Sorting by file name, descending, puts scat2 first.
    f.MainDBGrid->Grid->SetSelectedField(QStringLiteral("FileName"));
    f.ZABtn->click();
    // OK takes the current record, so after the descending sort the list is moved to its first
    // row, scat2.dat.
    f.MainQuery->First();
    QTest::qWait(0);
    f.grab().save(QString::fromStdString(dbtest::Shot("simfileloaddlg.png").string()));
    f.OKBtn->click();
  });
  ASSERT_EQ(p.form.exec(), QDialog::Accepted);
  EXPECT_EQ(p.mainCaption, QStringLiteral("scat2.dat"));
  // The channels, id and counts come from observation 2, and the time step 0.025 from the data set
  // related to it.
  EXPECT_EQ(p.mainLines,
            (QStringList{QStringLiteral("NumberOfChannels=2048"), QStringLiteral("TimeStep=0.025"),
                         QStringLiteral("Id=2"), QStringLiteral("File=counts of 2")}));
  // The form closes its query when the run ends.
  EXPECT_FALSE(p.form.MainQuery->Active());
}

TEST(SimFileLoadDlg, PolarizedReferenceChecksTheComponentsAgree) {
  Measurements m;
  nvtest::RecordingHost host;
  Picker p(m, QStringLiteral("Reference"), true);
  dbtest::WhenModal(QStringLiteral("SimFileLoadDlgForm"), [&](QWidget*) {
    nv::TSimFileLoadDlgForm& f = p.form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Select files for Reference"));
    EXPECT_EQ(f.FilePageControl->tabText(0), QStringLiteral("Parallel"));
    EXPECT_TRUE(f.FilePageControl->isTabVisible(1));
    EXPECT_TRUE(ColumnShown(f.MainDBGrid, "RefLifeTime"));
    EXPECT_TRUE(ColumnShown(f.AddDBGrid, "RefLifeTime"));
    ASSERT_EQ(f.AddQuery->RecordCount(), 3);
    // Channel counts differ: that warning only, the dialog stays open.
    ASSERT_TRUE(f.AddQuery->Locate(QStringLiteral("FileName"), QStringLiteral("refperp2k.dat")));
    f.OKBtn->click();
    // Time steps and lifetimes differ: the time-step warning only.
    ASSERT_TRUE(f.AddQuery->Locate(QStringLiteral("FileName"), QStringLiteral("refperpts.dat")));
    f.OKBtn->click();
    EXPECT_TRUE(f.isVisible());
    ASSERT_TRUE(f.AddQuery->Locate(QStringLiteral("FileName"), QStringLiteral("refperp.dat")));
    f.OKBtn->click();
  });
  ASSERT_EQ(p.form.exec(), QDialog::Accepted);
  // One box for each refused click: the first difference found ends the check, so the lifetime of
  // refperpts.dat gets no box of its own.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text,
            "Can't use Reference Parallel and Perpendicular components with different number of channels.");
  EXPECT_EQ(host.boxes[1].text,
            "Can't use Reference Parallel and Perpendicular components with different time steps.");
  EXPECT_EQ(host.boxes[1].kind, nv::mkWarning);
  EXPECT_EQ(p.mainCaption, QStringLiteral("refpar.dat"));
  // The four lines of the unpolarized case and the reference lifetime.
  EXPECT_EQ(p.mainLines.size(), 5);
  EXPECT_EQ(p.mainLines.last(), QStringLiteral("ReferenceLifeTime=1.2"));
  EXPECT_EQ(p.addCaption, QStringLiteral("refperp.dat"));
  // The additional target gets id and counts alone; the channels, time step and lifetime that both
  // components share are in the main lines.
  EXPECT_EQ(p.addLines, (QStringList{QStringLiteral("Id=4"), QStringLiteral("File=counts of 4")}));
}

// No observation has the type Background, so there is nothing to accept. The line put in
// beforehand shows that Cancel leaves the target untouched.
TEST(SimFileLoadDlg, NoRowsLeavesOnlyCancel) {
  Measurements m;
  Picker p(m, QStringLiteral("Background"), false);
  p.mainLines << QStringLiteral("kept");
  dbtest::WhenModal(QStringLiteral("SimFileLoadDlgForm"), [&](QWidget*) {
    EXPECT_FALSE(p.form.OKBtn->isEnabled());
    p.form.CancelBtn->click();
  });
  EXPECT_EQ(p.form.exec(), QDialog::Rejected);
  EXPECT_EQ(p.mainLines, QStringList{QStringLiteral("kept")});
  // The button is enabled again after the run, so an empty list does not carry over into the next
  // one.
  EXPECT_TRUE(p.form.OKBtn->isEnabled());

  // Setting what is already set changes nothing.
  p.form.SetPolarized(false);
  EXPECT_FALSE(p.form.IsPolarized());
  // A real change of these settings would call for a new statement; the query staying prepared
  // shows that equal values are passed over.
  EXPECT_TRUE(p.form.MainQuery->Prepared());
  p.form.SetAlias(QStringLiteral("Meas"));
  EXPECT_TRUE(p.form.MainQuery->Prepared());
}

}  // namespace
