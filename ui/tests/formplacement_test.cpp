/*
 * Checks that window bounds and dataset filters are stored as registry text and come back from it.
 * Settings points the current user's root at a temporary folder, so it must exist before anything
 * is saved. The window tests save one widget and restore into another with a given screen size,
 * which makes the centred positions predictable. The filter tests do the same with tables on a
 * small database, and also feed in stored values that have to be rejected.
 */
#include "ui/formplacement.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/registry.h"
#include "testsupport/databasefixture.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "ui/datasetfilters.h"

namespace {

const QString kKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");
const QString kFilters = kKey + QStringLiteral("\\Filters");

class Settings {
 public:
  Settings() { nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString::fromStdString(dir.str())); }
  ~Settings() { nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString()); }
  QString Read(const QString& key, const QString& value) const {
    return nv::RegValueExists(nv::TRegRoot::CurrentUser, key, value)
               ? nv::ReadRegString(nv::TRegRoot::CurrentUser, key, value, QString())
               : QStringLiteral("<none>");
  }
  nvtest::TempDir dir;
};

TEST(FormPlacement, MaximisedSavesOnlyTheStateAndRestoresNormalBoundsFirst) {
  Settings settings;
  const QString section = kKey + QStringLiteral("\\CfgWindow");
  QWidget form;
  form.setGeometry(30, 40, 500, 300);
  nv::SaveFormPlacement(&form, kKey, QStringLiteral("CfgWindow"));
  EXPECT_EQ(settings.Read(section, "WindowState"), "0");
  EXPECT_EQ(settings.Read(section, "Left"), "30");
  EXPECT_EQ(settings.Read(section, "Height"), "300");

  // These bounds must not reach the store: while the window is maximised only WindowState is
  // written, so Width stays 500 instead of becoming 900.
  form.setGeometry(0, 0, 900, 700);
  form.setWindowState(Qt::WindowMaximized);
  nv::SaveFormPlacement(&form, kKey, QStringLiteral("CfgWindow"));
  EXPECT_EQ(settings.Read(section, "WindowState"), "2");
  EXPECT_EQ(settings.Read(section, "Width"), "500");  // the normal bounds stay

  QWidget restored;
  restored.resize(100, 100);
  // The bounds are applied as well as the state, so the window has its normal size to go back to
  // when the user leaves the maximised state.
  nv::RestoreFormPlacement(&restored, kKey, QStringLiteral("CfgWindow"), QSize(1024, 768));
  EXPECT_EQ(restored.geometry(), QRect(30, 40, 500, 300));
  EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
}

TEST(FormPlacement, MissingValuesAndSectionsCentre) {
  Settings settings;
  QWidget form;
  form.resize(600, 400);
  nv::RestoreFormPlacement(&form, kKey, QStringLiteral("Nothing"), QSize(1024, 768));
  // Centred on 1024 x 768: (1024 - 600) / 2 = 212 and (768 - 400) / 2 = 184.
  EXPECT_EQ(form.pos(), QPoint(212, 184));
  EXPECT_EQ(form.size(), QSize(600, 400));

  // A section with only a width: the height stays, the position is centred on it.
  const QString section = kKey + QStringLiteral("\\Partial");
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, section);
  nv::WriteRegString(nv::TRegRoot::CurrentUser, section, "Width", "424");
  nv::RestoreFormPlacement(&form, kKey, QStringLiteral("Partial"), QSize(1024, 768));
  // The stored width is applied before centring: (1024 - 424) / 2 = 300. The height of 400 is
  // unchanged, so the top stays at 184.
  EXPECT_EQ(form.geometry(), QRect(300, 184, 424, 400));
  EXPECT_FALSE(form.windowState() & Qt::WindowMaximized);
}

// Two tables on one database of two rows, 'x' and 'y'. The database belongs to the base class, so
// it is ready before the tables are attached and outlives them.
class Filters : public nvtest::DatabaseFixture {
 protected:
  Filters()
      : DatabaseFixture([](const QString& directory) {
          nv::TDatabase::CreateDatabase(directory, [](nv::TDatabase& db) {
            db.Execute("CREATE TABLE DataSets (DataSetID INTEGER PRIMARY KEY, Name TEXT)");
            db.Execute("INSERT INTO DataSets (Name) VALUES ('x'), ('y')");
          });
        }) {
    for (nv::TTable* table : {&a, &b}) {
      table->SetDatabase(&db);
      table->SetTableName("DataSets");
    }
    // The name given here becomes the prefix of the stored values, as in "A Filter" and "A
    // Filtered".
    pairs.Add("A", &a);
    pairs.Add("B", &b);
  }
  Settings settings;
  nvtest::RecordingHost host;
  nv::TTable a, b;
  nv::TNamedDataSets pairs;
};

TEST_F(Filters, SaveAndRestoreTable) {
  // Never stored and empty: nothing written.
  nv::SaveDataSetFilters(pairs, kFilters);
  EXPECT_EQ(settings.Read(kFilters, "A Filter"), "<none>");
  EXPECT_EQ(settings.Read(kFilters, "A Filtered"), "<none>");

  // The trailing blanks and the tab are there to be trimmed; the stored text ends at the closing
  // quote.
  a.SetFilter("Name = 'x'  \t");
  a.SetFiltered(true);
  nv::SaveDataSetFilters(pairs, kFilters);
  EXPECT_EQ(settings.Read(kFilters, "A Filter"), "Name = 'x'");
  EXPECT_EQ(settings.Read(kFilters, "A Filtered"), "1");
  EXPECT_EQ(settings.Read(kFilters, "B Filter"), "<none>");

  // A table that has never had a filter, so that both the text and the switch must come from the
  // store.
  nv::TTable fresh;
  fresh.SetDatabase(&db);
  fresh.SetTableName("DataSets");
  nv::TNamedDataSets restored;
  restored.Add("A", &fresh);
  nv::RestoreDataSetFilters(restored, kFilters);
  EXPECT_EQ(fresh.Filter(), "Name = 'x'");
  EXPECT_TRUE(fresh.Filtered());
  fresh.Open();
  // One row of the two: the restored filter really takes effect when the table opens.
  EXPECT_EQ(fresh.RecordCount(), 1);

  // A cleared filter that was stored is overwritten, never deleted.
  a.SetFilter(QString());
  a.SetFiltered(false);
  nv::SaveDataSetFilters(pairs, kFilters);
  EXPECT_EQ(settings.Read(kFilters, "A Filter"), "");
  EXPECT_EQ(settings.Read(kFilters, "A Filtered"), "0");
  EXPECT_TRUE(host.boxes.empty());
}

// A pair is dropped as a whole if either value is bad: a filter text that carries a second
// statement, or a switch that is "yes" where saving writes "0" or "1". One warning names the pair,
// and B is still restored.
TEST_F(Filters, BadStoredValuesAreDroppedWithAWarningAndTheNextPairIsRead) {
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, kFilters);
  const struct {
    const char* text;
    const char* filtered;
  } bad[] = {{"Name = 'x'; DROP TABLE DataSets", "1"}, {"Name = 'x'", "yes"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    host.boxes.clear();
    nv::WriteRegString(nv::TRegRoot::CurrentUser, kFilters, "A Filter", c.text);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, kFilters, "A Filtered", c.filtered);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, kFilters, "B Filter", "Name = 'y'");
    nv::DeleteRegValue(nv::TRegRoot::CurrentUser, kFilters, "B Filtered");  // missing: off
    // Cleared on each pass so that the empty filter checked below does not depend on the pass
    // before.
    a.SetFilter(QString());
    nv::RestoreDataSetFilters(pairs, kFilters);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("\"A\""), std::string::npos);
    EXPECT_TRUE(a.Filter().isEmpty());
    EXPECT_EQ(b.Filter(), "Name = 'y'");
    EXPECT_FALSE(b.Filtered());
    a.Open();
    // Both rows also show that no filter is in force; with "Name = 'x'" applied there would be
    // one.
    EXPECT_EQ(a.RecordCount(), 2);  // the table is intact
    a.Close();
  }
}

}  // namespace
