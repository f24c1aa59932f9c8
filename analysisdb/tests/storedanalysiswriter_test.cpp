/*
 * Stores fixture analyses in a newly made database inside a temporary directory and reads the
 * tables back by SQL. The path is the same throughout: a fixture builder fills a node tree,
 * StoredFixture turns the tree into a stored analysis, and Write puts it in the tables and returns
 * its key. Rows are compared as joined text, with keys read from the database wherever another
 * table must refer to them. The refusal tests check after each failed attempt that every table is
 * still empty. The last test makes its own database of a thousand analyses and checks the totals.
 */
#include "analysisdb/storedanalysiswriter.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <limits>
#include <stdexcept>

#include "analysisdb/analysisschema.h"
#include "analysisdb/newanalysisdb.h"
#include "analysisdb/tests/support/analysisfixtures.h"
#include "framework/dbinfonode.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "syslib/numtext.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TDBInfoNode;

// For tests that do not look at the stored date; the first test passes a date of its own and
// checks it.
const QDate kDate(2006, 3, 14);

// Texts compared as standard strings, so that failures print them readably.
std::vector<std::string> S(const QStringList& list) {
  std::vector<std::string> strings;
  for (const QString& text : list) strings.push_back(text.toStdString());
  return strings;
}

// GoogleTest makes a new instance for each test, so every test starts with empty tables and its
// own directory. The database has to be created before it is opened, and the writer is built last,
// on the open database.
struct StoredAnalysisWriter : ::testing::Test {
  StoredAnalysisWriter() {
    nv::CreateAnalysisDatabase(Dir());
    db.SetDirectory(Dir());
    db.Open();
    writer = std::make_unique<nv::TStoredAnalysisWriter>(db);
  }
  ~StoredAnalysisWriter() override { writer.reset(); }
  QString Dir() const { return QString::fromStdString(dir.str()); }

  QVariant Scalar(const QString& sql, const QVariantList& params = {}) {
    return db.ExecuteScalar(sql, params);
  }
  // Only the values in params are bound. The table and the condition are pasted into the SQL text,
  // so they must come from the tests themselves. The default condition "1" holds for each row and
  // counts the whole table.
  int Count(const QString& table, const QString& where = "1", const QVariantList& params = {}) {
    return Scalar(QString("SELECT count(*) FROM %1 WHERE %2").arg(table, where), params).toInt();
  }
  // The rows of a query, each row's columns joined by '|', null as "<null>".
  QStringList QRows(const QString& sql, const QVariantList& params = {}) {
    QStringList rows;
    QSqlQuery q = db.Run(sql, params);
    while (q.next()) {
      QStringList columns;
      // An empty text stays an empty column while null is spelled out, so "|Sum|Fluorescence"
      // stands for a name that is empty, not null.
      for (int i = 0; i < q.record().count(); ++i)
        columns << (q.value(i).isNull() ? QString("<null>") : q.value(i).toString());
      rows << columns.join('|');
    }
    return rows;
  }

  // For direct comparison with expected rows; QRows serves where a key must first be cut out of
  // the row.
  std::vector<std::string> Rows(const QString& sql, const QVariantList& params = {}) {
    return S(QRows(sql, params));
  }

  // Members are destroyed in reverse order of declaration: the writer before the database it was
  // built on, and the database before the directory that holds it. Keep this order.
  nvtest::TempDir dir;
  nv::TDatabase db;
  std::unique_ptr<nv::TStoredAnalysisWriter> writer;
};

TEST_F(StoredAnalysisWriter, OneDataSetFluorescenceAnalysis) {
  TDBInfoNode node;
  nvtest::BuildFluorescenceAnalysis(node, "Measurements", 17);
  // The 17 given to the builder must come back as DataSetID, and the date and description given
  // here as columns of the Analysis row.
  const qlonglong id = writer->Write(nvtest::StoredFixture(node, QDate(2006, 5, 4), "first fit"));

  EXPECT_EQ(Rows("SELECT Name, AnalysisDate, CDBAlias, Description FROM Analysis WHERE AnalysisID = ?", {id}),
            S(QStringList{"Fluorescence of tryptophan|2006-05-04|Measurements|first fit"}));

  // The experiment object first, the criterion linked to it; alias, name and
  // class are not repeated as properties.
  const QStringList objects = QRows("SELECT ObjectID, Link, Type FROM ExpObjects ORDER BY ObjectID");
  // An ASSERT, since the lines below index into the list and must not run if rows are missing.
  ASSERT_EQ(objects.size(), 2);
  const QString experimentId = objects[0].section('|', 0, 0);
  EXPECT_EQ(objects[0].section('|', 1), "<null>|Experiment");
  // section('|', 0, 0) is the key and section('|', 1) all that follows it, so a row
  // "1|<null>|Experiment" gives "1" and "<null>|Experiment". The criterion's Link must equal the
  // key read from the first row.
  EXPECT_EQ(objects[1].section('|', 1), experimentId + "|Criterion");
  EXPECT_EQ(Rows("SELECT Name, Value FROM ExpObjProps WHERE ObjectID = ? ORDER BY ParamID", {experimentId}),
            (S(QStringList{"Modified|False", "CIAnalysis|True", "AnalysisType|Fluorescence"})));
  // With just two objects stored, "not the experiment" selects the criterion's properties.
  EXPECT_EQ(Rows("SELECT Name, Value FROM ExpObjProps WHERE ObjectID <> ? ORDER BY ParamID", {experimentId}),
            (S(QStringList{"Modified|False", "CIProbability|0.67", "Quadra|1.042", "QuadraParallel|0",
                           "QuadraPerpendicular|0", "Type|Quadra"})));

  // The data-set row: its settings, the total curves in the Par columns.
  const TDBInfoNode& ds = *node.SubNode(1)->SubNode(0);
  EXPECT_EQ(Rows("SELECT DataSetID, DSName, DataSetType, Binning, StartAnalysisAt, EndAnalysisAt, "
                 "StartConvolutionAt, StartCriterionAt, ParShift, ParTUBackground, GFactorSam FROM ExpDSMod"),
            S(QStringList{"17|Trp 295 nm|Experimental|1|100|299|90|110|0.35|12.5|1"}));
  // The curve is compared as text with the node's own value, so a different spelling of the same
  // numbers would fail.
  EXPECT_EQ(Scalar("SELECT ParTheorData FROM ExpDSMod").toString().toStdString(), ds.Values("ThTotal"));
  EXPECT_EQ(Scalar("SELECT ParResiduals FROM ExpDSMod").toString().toStdString(), ds.Values("RTotal"));
  // This analysis has no polarised curves, so the remaining four curve columns must be null, not
  // empty text.
  EXPECT_EQ(Count("ExpDSMod",
                  "PerpTheorData IS NULL AND PerpResiduals IS NULL AND TotalResiduals IS NULL AND "
                  "AnisResiduals IS NULL"),
            1);
  // Channels 100 to 299, both included, make 200 values. Empty parts are skipped so that a
  // trailing space does not count as one more.
  EXPECT_EQ(Scalar("SELECT ParTheorData FROM ExpDSMod").toString().split(' ', Qt::SkipEmptyParts).size(),
            200);

  // The model, its properties, parameters and constraint.
  EXPECT_EQ(Rows("SELECT Link, Name, Type, Class FROM Models"),
            S(QStringList{"<null>|Model 1|Exponential|Estimation Model"}));
  EXPECT_EQ(Scalar("SELECT ModelID FROM ExpDSMod"), Scalar("SELECT ModelID FROM Models"));
  EXPECT_EQ(Rows("SELECT Name, Value FROM OwnModPars ORDER BY ParamID"),
            (S(QStringList{"Modified|False", "CIAnalysis|True", "Fluor IG type|Auto", "Components|2"})));
  // The four free parameters are numbered 0 to 3. Shift is fixed, so it has GlobalIndex -1, and
  // its interval bounds read as the text "-" instead of null.
  EXPECT_EQ(
      Rows("SELECT Name, Type, Value, Fixed, Minimum, Maximum, CILeft, CIRight, CIAnalysis, GlobalIndex, "
           "GroupID, Modified FROM ModParams ORDER BY ParamID"),
      (S(QStringList{"A1|Fluorescence|0.62|0|0|1|0.601|0.639|1|0|<null>|0",
                     "T1|Fluorescence|2.83|0|0.01|100|2.745|2.915|1|1|<null>|0",
                     "A2|Fluorescence|0.38|0|0|1|0.369|0.391|1|2|<null>|0",
                     "T2|Fluorescence|0.41|0|0.01|100|0.398|0.422|1|3|<null>|0",
                     "Shift|Fluorescence|0.35|1|-10|10|-|-|0|-1|<null>|0"})));
  EXPECT_EQ(Rows("SELECT Name, Type, AnalysisType FROM Constraints"), S(QStringList{"|Sum|Fluorescence"}));
  EXPECT_EQ(Rows("SELECT Name, Value FROM ConstraintProps ORDER BY ID"),
            (S(QStringList{"Modified|False", "Expression|A1+A2=1"})));

  // Criteria: the target, a text and a graphic fit-quality criterion.
  EXPECT_EQ(Rows("SELECT Name, Type FROM Criterion ORDER BY CriteriaID"),
            (S(QStringList{"Quadra|Text", "Durbin-Watson|Text", "Autocorrelation|Graphic"})));
  // A text criterion fills Name and Value and leaves Extension null; a graphic one does the
  // reverse and keeps its curve in Extension, trailing space included. The Quadra of 1.01 belongs
  // to the data set, apart from the 1.042 held by the criterion object above.
  EXPECT_EQ(Rows("SELECT c.Name, p.Name, p.Value, p.Type, p.Extension FROM CriteriaProps p "
                 "JOIN Criterion c ON c.CriteriaID = p.CriteriaID ORDER BY p.ID"),
            (S(QStringList{"Quadra|Quadra|1.01|Total|<null>", "Durbin-Watson|DW|1.95|Total|<null>",
                           "Autocorrelation|<null>|<null>|Total|Total;255;0 0.98 1 0.01 2 -0.02 "})));
  // Links are expected only for a simulated data set and groups only for linked parameters; this
  // analysis has neither.
  EXPECT_EQ(Count("Links"), 0);
  EXPECT_EQ(Count("Groups"), 0);
}

TEST_F(StoredAnalysisWriter, GlobalAnalysisWithLinkedParametersSubModelsAndASimulatedDataSet) {
  TDBInfoNode node;
  nvtest::BuildGlobalAnalysis(node, "Measurements", 2);
  const qlonglong id = writer->Write(nvtest::StoredFixture(node, kDate));

  const QStringList groups = QRows(
      "SELECT GroupID, Name, Value, Fixed, GlobalIndex, Modified FROM Groups "
      "WHERE AnalysisID = ? ORDER BY GroupID",
      {id});
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0].section('|', 1), "Tau long|3.1|0|0|0");
  EXPECT_EQ(groups[1].section('|', 1), "Tau short|0.52|0|1|0");

  // Models in key order: each top-level model followed by its sub-models, then
  // the parts of the simulated source.
  const QStringList models = QRows("SELECT ModelID, Link, Name, Type, Class FROM Models ORDER BY ModelID");
  // Two top-level models, two sub-models and two source parts make six.
  ASSERT_EQ(models.size(), 6);
  const QString m1 = models[0].section('|', 0, 0), m2 = models[1].section('|', 0, 0);
  EXPECT_EQ(models[0].section('|', 1), "<null>|Model 1|Exponential|Estimation Model");
  EXPECT_EQ(models[1].section('|', 1), "<null>|Model 2|Distributed exponential|Estimation Model");
  // Both sub-models have an empty name and link to the second model; the first has none.
  EXPECT_EQ(models[2].section('|', 1), m2 + "||Gaussian|Submodel");
  EXPECT_EQ(models[3].section('|', 1), m2 + "||(None)|Submodel");
  // The source parts have a null Link just as the top-level models do, so Class is what tells them
  // apart.
  EXPECT_EQ(models[4].section('|', 1), "<null>||Exponential|Model");
  EXPECT_EQ(models[5].section('|', 1), "<null>||Measured|Scatter");
  EXPECT_EQ(Rows("SELECT Name, Value FROM OwnModPars WHERE ModelID = ? ORDER BY ParamID",
                 {models[5].section('|', 0, 0)}),
            (S(QStringList{"Modified|False", "MainID|22", "AddID|"})));

  // Linked lifetimes carry their group's key; the others none.
  const QString tauLong = groups[0].section('|', 0, 0), tauShort = groups[1].section('|', 0, 0);
  // One group key appears under both models: T1 of each carries the key of "Tau long", T2 of each
  // that of "Tau short". The GlobalIndex in these rows is 0 for both parameters of the first model
  // and 1 for both of the second, so it does not repeat the group's own index.
  EXPECT_EQ(Rows("SELECT ModelID, Name, GlobalIndex, GroupID FROM ModParams WHERE GroupID IS NOT NULL "
                 "ORDER BY ParamID"),
            (S(QStringList{m1 + "|T1|0|" + tauLong, m1 + "|T2|0|" + tauShort, m2 + "|T1|1|" + tauLong,
                           m2 + "|T2|1|" + tauShort})));
  EXPECT_EQ(Rows("SELECT Name FROM ModParams WHERE ModelID = ?", {models[2].section('|', 0, 0)}),
            S(QStringList{"Width"}));
  EXPECT_EQ(Count("ModParams", "ModelID = ?", {models[4].section('|', 0, 0)}), 2);
  // The measured part has no parameters; what it holds is in OwnModPars, checked above.
  EXPECT_EQ(Count("ModParams", "ModelID = ?", {models[5].section('|', 0, 0)}), 0);

  // Data sets: their models by key; the simulated one linked to its source parts.
  const QStringList rows = QRows(
      "SELECT ID, DataSetID, ModelID, DSName, DataSetType FROM ExpDSMod WHERE AnalysisID = ? ORDER BY ID",
      {id});
  ASSERT_EQ(rows.size(), 3);
  // Numbering starts at the 2 given to the builder, while the simulated set gets 0. That set uses
  // the first model again, so one model may serve several rows.
  EXPECT_EQ(rows[0].section('|', 1), "2|" + m1 + "|NATA 0 mM KI|Experimental");
  EXPECT_EQ(rows[1].section('|', 1), "3|" + m2 + "|NATA 50 mM KI|Experimental");
  EXPECT_EQ(rows[2].section('|', 1), "0|" + m1 + "|Simulated decay|Simulated");
  // Two links, both from the simulated row: one to the exponential part, one to the measured part.
  EXPECT_EQ(Rows("SELECT ExpDSModID, ModelID FROM Links ORDER BY LinkID"),
            (S(QStringList{rows[2].section('|', 0, 0) + "|" + models[4].section('|', 0, 0),
                           rows[2].section('|', 0, 0) + "|" + models[5].section('|', 0, 0)})));

  // Every data-set row carries the same criterion rows in the same order.
  for (const QString& row : rows)
    EXPECT_EQ(Rows("SELECT Name, Type FROM Criterion WHERE ExpDSModID = ? ORDER BY CriteriaID",
                   {row.section('|', 0, 0)}),
              (S(QStringList{"Quadra|Text", "Durbin-Watson|Text", "Autocorrelation|Graphic"})));
  // Each data set keeps its own figure, so the values must differ from row to row and follow the
  // data-set order.
  EXPECT_EQ(Rows("SELECT p.Value FROM CriteriaProps p JOIN Criterion c ON c.CriteriaID = p.CriteriaID "
                 "WHERE c.Name = 'Quadra' ORDER BY c.ExpDSModID"),
            (S(QStringList{"1.01", "1.02", "1.03"})));
}

// The same Par columns that hold the total curves in a fluorescence analysis hold the parallel
// ones here, and the total residuals move to a column of their own.
TEST_F(StoredAnalysisWriter, AnisotropyAnalysisKeepsThePolarisedCurves) {
  TDBInfoNode node;
  nvtest::BuildAnisotropyAnalysis(node);
  writer->Write(nvtest::StoredFixture(node, kDate));
  const TDBInfoNode& ds = *node.SubNode(1)->SubNode(0);

  // Pairs a column of ExpDSMod with the node key whose text it must hold.
  struct Curve {
    const char* column;
    const char* key;
  };
  for (const Curve& c : {Curve{"ParTheorData", "ThParallel"}, Curve{"ParResiduals", "RParallel"},
                         Curve{"PerpTheorData", "ThPerpendicular"}, Curve{"PerpResiduals", "RPerpendicular"},
                         Curve{"TotalResiduals", "RTotal"}, Curve{"AnisResiduals", "RAnisotropy"}})
    EXPECT_EQ(Scalar(QString("SELECT %1 FROM ExpDSMod").arg(c.column)).toString().toStdString(),
              ds.Values(c.key))
        << c.column;
  EXPECT_EQ(Rows("SELECT GFactorSam, PerpShift, CompoundShift, PerpTUBackground FROM ExpDSMod"),
            S(QStringList{"1.04|-0.2|1.5|11.25"}));
  EXPECT_EQ(Rows("SELECT Value FROM ExpObjProps WHERE Name = 'AnalysisType'"), S(QStringList{"Anisotropy"}));

  EXPECT_EQ(Rows("SELECT Name, Type FROM ModParams ORDER BY ParamID"),
            (S(QStringList{"A1|Fluorescence", "T1|Fluorescence", "B1|Anisotropy", "Phi1|Anisotropy"})));
  EXPECT_EQ(Rows("SELECT Name, Type, AnalysisType FROM Constraints ORDER BY ConstraintID"),
            (S(QStringList{"Lifetime range|Range|Fluorescence", "|Sum|Anisotropy"})));
  // coalesce shows the Name of a text criterion and, where that is null, the Extension of a
  // graphic one. Each of the two criteria has three rows, in the order Total, Par, Perp.
  EXPECT_EQ(
      Rows("SELECT p.Type, coalesce(p.Name, p.Extension) FROM CriteriaProps p JOIN Criterion c "
           "ON c.CriteriaID = p.CriteriaID WHERE c.Name IN ('Quadra', 'Autocorrelation') ORDER BY p.ID"),
      (S(QStringList{"Total|Quadra", "Par|QuadraParallel", "Perp|QuadraPerpendicular",
                     "Total|Total;255;0 0.98 1 0.01 2 -0.02 ", "Par|Parallel;65280;0 0.97 1 0.02 ",
                     "Perp|Perpendicular;16711680;0 0.96 1 -0.01 "})));
}

TEST_F(StoredAnalysisWriter, StoredFixturesPassTheChecksAndHoldTogether) {
  TDBInfoNode nodes[3];
  nvtest::BuildFluorescenceAnalysis(nodes[0]);
  nvtest::BuildGlobalAnalysis(nodes[1]);
  nvtest::BuildAnisotropyAnalysis(nodes[2]);
  std::vector<qlonglong> ids;
  // All three go through one writer into one database, so the keys must run on from 1 to 3.
  for (const TDBInfoNode& node : nodes) ids.push_back(writer->Write(nvtest::StoredFixture(node, kDate)));
  EXPECT_EQ(ids, (std::vector<qlonglong>{1, 2, 3}));

  EXPECT_TRUE(nv::HoldsAnalysisTables(db));
  // SQLite returns one row for each broken reference here, so no rows means that all references
  // hold. The integrity check instead answers with the single row "ok".
  EXPECT_TRUE(Rows("PRAGMA foreign_key_check").empty());
  EXPECT_EQ(Rows("PRAGMA integrity_check"), S(QStringList{"ok"}));
  // Each analysis's first object is its experiment.
  for (qlonglong id : ids)
    EXPECT_EQ(Scalar("SELECT Type FROM ExpObjects WHERE AnalysisID = ? ORDER BY ObjectID LIMIT 1", {id}),
              "Experiment");
  try {
    // Rows in other tables still refer to analysis 2, so the delete must throw; reaching the next
    // line is the failure. The error code is checked too, so that another database error does not
    // pass for the refusal.
    db.Execute("DELETE FROM Analysis WHERE AnalysisID = 2");
    ADD_FAILURE() << "an analysis with rows was deleted";
  } catch (const nv::EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), nv::ecMasterHasDetails);
  }
}

// An index outside the analysis is refused by the writer; a number or a range
// that does not read is refused by the stored-experiment text before it.
TEST_F(StoredAnalysisWriter, AnUnreadableNodeStoresNothing) {
  struct Case {
    const char* what;
    void (*spoil)(TDBInfoNode&);
    // True where the refusal is expected as std::invalid_argument with Write in the call, false
    // where StoredFixture alone must throw EConvertError.
    bool index;
  };
  const Case cases[] = {
      {"model index past the models",
       [](TDBInfoNode& n) { n.SubNode(1)->SubNode(0)->SetValue("ModelIndex", "3"); }, true},
      {"group index past the groups",
       [](TDBInfoNode& n) { n.SubNode(2)->SubNode(0)->SubNode(1)->SubNode(1)->SetValue("GroupIndex", "5"); },
       true},
      {"value not a number",
       [](TDBInfoNode& n) { n.SubNode(2)->SubNode(0)->SubNode(1)->SubNode(0)->SetValue("Value", "0,62"); },
       false},
      {"range not an integer", [](TDBInfoNode& n) { n.SubNode(1)->SubNode(0)->SetValue("Binning", "one"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree for each case, so that one spoiled value does not carry over to the next. The
    // database is shared, so the counts below also cover the earlier cases.
    TDBInfoNode node;
    nvtest::BuildGlobalAnalysis(node);
    c.spoil(node);
    if (c.index)
      EXPECT_THROW(writer->Write(nvtest::StoredFixture(node, kDate)), std::invalid_argument);
    else
      EXPECT_THROW(nvtest::StoredFixture(node, kDate), nv::EConvertError);
    // Looks through every table, Analysis included, since a refusal part of the way through must
    // not leave the rows written before it.
    for (const QString& table : nv::AnalysisDatabaseTableNames())
      EXPECT_EQ(Count(table), 0) << table.toStdString();
  }
}

// The analysis tables hold finite numbers only, as their reader takes only
// those: a value that is not finite is refused and nothing is stored.
TEST_F(StoredAnalysisWriter, ANumberThatIsNotFiniteStoresNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    // These lambdas capture nan and inf, so a plain function pointer as in the test above cannot
    // hold them.
    std::function<void(nv::TStoredAnalysis&)> spoil;
  };
  const Case cases[] = {
      {"parameter value NaN", [&](nv::TStoredAnalysis& a) { a.models[0].parameters[0].value = nan; }},
      {"group value infinite", [&](nv::TStoredAnalysis& a) { a.groups[0].value = inf; }},
      {"margin infinite", [&](nv::TStoredAnalysis& a) { a.models[0].parameters[0].minimum = -inf; }},
      {"interval bound NaN", [&](nv::TStoredAnalysis& a) { a.groups[0].ciRight = nan; }},
      {"a data set's number infinite", [&](nv::TStoredAnalysis& a) { a.dataSets[0].sampleGFactor = inf; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDBInfoNode node;
    nvtest::BuildGlobalAnalysis(node);
    // The tree is converted while still sound and the value spoiled afterwards, so that the
    // refusal can come only from Write.
    nv::TStoredAnalysis stored = nvtest::StoredFixture(node, kDate);
    c.spoil(stored);
    try {
      writer->Write(stored);
      ADD_FAILURE() << "stored";
    } catch (const std::invalid_argument& e) {
      // Only the common part of the message is compared, which lets one check serve all five
      // cases.
      EXPECT_NE(std::string(e.what()).find("is not a finite number and cannot be stored"), std::string::npos)
          << e.what();
    }
    for (const QString& table : nv::AnalysisDatabaseTableNames())
      EXPECT_EQ(Count(table), 0) << table.toStdString();
  }
}

// Uses no fixture class: the database is made complete by the call below and only then opened for
// reading.
TEST(AnalysisFixtureDatabase, AThousandStoredAnalyses) {
  nvtest::TempDir dir;
  const QString path = QString::fromStdString(dir.str());
  nvtest::MakeFixtureAnalysisDatabase(path, 1000);

  nv::TDatabase db;
  db.SetDirectory(path);
  db.Open();
  EXPECT_TRUE(nv::HoldsAnalysisTables(db));
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM Analysis").toInt(), 1000);
  // Together with the count of 1000, a highest key of 1000 shows that keys running from 1 have no
  // gaps.
  EXPECT_EQ(db.ExecuteScalar("SELECT max(AnalysisID) FROM Analysis").toInt(), 1000);
  EXPECT_EQ(db.ExecuteScalar("SELECT Name FROM Analysis WHERE AnalysisID = 1000").toString(),
            "Analysis 1000");
  // 334 fluorescence and 333 anisotropy analyses of one data set, 333 global ones of three.
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM ExpDSMod").toInt(), 334 + 333 + 3 * 333);
  // Counting distinct analyses shows that each of the 1000 has at least one experiment object.
  EXPECT_EQ(db.ExecuteScalar("SELECT count(DISTINCT AnalysisID) FROM ExpObjects").toInt(), 1000);
  // Each data-set row has three criteria: 334 + 333 + 999 = 1666 rows, so 4998 criteria.
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM Criterion").toInt(), 3 * (334 + 333 + 3 * 333));
}

}  // namespace
