/*
 * Checks the Qt table model laid over an nv::TTable, on the DataSets table of a fresh test
 * database. The first test sets field properties, attaches the table and then changes it both
 * through the model and directly, comparing row counts after each step. The second shows one
 * numeric field as a date. Both change the default locale, and the second also TZ, so they put
 * these process-wide settings back at the end.
 */
#include "platform/datasetmodel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLocale>
#include <ctime>

#include "platform/tests/fixtures/dbfixture.h"
#include "platform/dataset.h"

TEST(DataSetModel, ShowsVisibleFieldsAndEditsTheCurrentRecord) {
  QLocale::setDefault(QLocale::c());
  nvtest::TestDatabase t;
  nv::TTable ds;
  ds.SetDatabase(&t.db);
  ds.SetTableName(QStringLiteral("DataSets"));
  ds.Open();
  ds.FieldByName(QStringLiteral("Description"))->SetVisible(false);
  // Precision counts significant digits here: 0.025 below keeps its three decimals under a
  // precision of 2.
  ds.FieldByName(QStringLiteral("TimeStep"))->SetPrecision(2);
  ds.FieldByName(QStringLiteral("Name"))->SetDisplayLabel(QStringLiteral("Data set"));
  nv::TDataSetModel model;
  // The tester listens to the model's signals and, in Fatal mode, aborts on a broken model rule,
  // so the later inserts and deletes are checked beyond their row counts.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetDataSet(&ds);
  ASSERT_EQ(model.rowCount(), 4);
  ASSERT_EQ(model.columnCount(), 8);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Data set"));
  EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("Gamma"));
  EXPECT_EQ(model.data(model.index(2, 6)).toString(), QStringLiteral("0.025"));
  EXPECT_EQ(model.data(model.index(1, 5)).toString(), QStringLiteral("False"));
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);  // the key
  EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

  // Editing model row 3 moves the table to that record (RecNo counts from 1, hence 4) and leaves
  // it in Edit until Post.
  EXPECT_TRUE(model.setData(model.index(3, 1), QStringLiteral("Delta")));
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.State(), nv::TDataSetState::Edit);
  ds.Post();
  EXPECT_EQ(model.data(model.index(3, 1)).toString(), QStringLiteral("Delta"));

  ds.Append();
  EXPECT_EQ(model.rowCount(), 5);
  ds.Cancel();
  EXPECT_EQ(model.rowCount(), 4);
  ds.First();
  ds.Insert();
  ds.FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(1.0);
  ds.Post();
  EXPECT_EQ(model.rowCount(), 5);
  ds.Delete();
  EXPECT_EQ(model.rowCount(), 4);
  ds.Close();
  EXPECT_EQ(model.rowCount(), 0);
  QLocale::setDefault(QLocale::system());
}

// A number of seconds since 1970 shown as the date and time it stands for
// (here in UTC); the stored number stays as it is.
TEST(DataSetModel, SecondsSince1970ShowAsDateAndTime) {
  // A null array means TZ was unset, which the end of the test tells apart from set but empty.
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "UTC");
  tzset();
  QLocale::setDefault(QLocale::c());
  nvtest::TestDatabase t;
  nv::TTable ds;
  ds.SetDatabase(&t.db);
  ds.SetTableName(QStringLiteral("DataSets"));
  ds.Open();
  nv::TField* f = ds.FieldByName(QStringLiteral("TimeStep"));
  f->SetPrecision(4);
  f->SetShowsDateTime(true);
  nv::TDataSetModel model;
  model.SetDataSet(&ds);
  const struct {
    double seconds;
    const char* shown;
  } cases[] = {
      {1305000000.0, "10 May 2011 04:00:00"},
      {1305000000.75, "10 May 2011 04:00:00"},
      {0.0, "1 Jan 1970 00:00:00"},
      {1e300, "1e+300"},  // beyond every date: the number
  };
  for (const auto& c : cases) {
    ds.First();
    ds.Edit();
    f->SetAsFloat(c.seconds);
    ds.Post();
    EXPECT_EQ(model.data(model.index(0, 6)).toString().toStdString(), c.shown) << c.seconds;
    EXPECT_EQ(f->AsFloat(), c.seconds);
  }
  QLocale::setDefault(QLocale::system());
  if (zone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", zone);
  tzset();
}
