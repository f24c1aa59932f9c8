#include "platform/datasetmodel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLocale>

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
  ds.FieldByName(QStringLiteral("TimeStep"))->SetPrecision(2);
  ds.FieldByName(QStringLiteral("Name"))->SetDisplayLabel(QStringLiteral("Data set"));
  nv::TDataSetModel model;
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
