// The import service over the measurements repository: plans become rows,
// without a window, on either engine, and each plan is stored whole or not at
// all; what it has to say comes back with its result.
#include "measurementdb/importservice.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <functional>
#include <vector>

#include "measurementdb/measurementrepository.h"
#include "measurementdb/measurementschema.h"
#include "measurementdb/tests/support/linkedfiles.h"
#include "platform/database.h"
#include "readers/tests/support/phdbuilder.h"
#include "testsupport/databasefixture.h"
#include "testsupport/recordinghost.h"

namespace {

using nv::TCurveLayout;
using nv::TImportFile;
using nv::TImportList;
using nv::TImportPlan;
using nv::TImportService;
using nv::TStoredFileQuestion;

// A database with a data set of no files (Empty) and stored files of three
// names (s_par, p_sample, r_sample), on each engine.
class ImportService : public nvtest::DatabaseFixture, public ::testing::WithParamInterface<nvtest::Engine> {
 protected:
  ImportService()
      : DatabaseFixture([](const QString& directory) { nv::CreateMeasurementsDatabase(directory); },
                        GetParam()) {
    EXPECT_TRUE(repo.OpenAt(Dir()).Ok());
    empty = NewDataSet("Empty");
    for (const char* name : {"s_par", "p_sample", "r_sample"})
      repo.AppendFile({{"FileName", name}, {"Type", "Sample"}, {"Polarization", "Parallel"}, {"File", "1 "}})
          .Take();
  }
  // A file of time and count rows.
  TImportFile File(const std::string& name, const std::string& rows) {
    return {QString::fromStdString(dir.WriteFile(name, rows).string()), QString::fromStdString(name)};
  }
  TImportList List(std::vector<TImportFile> files, const char* type, const char* polarization) {
    TImportList list;
    list.Files = std::move(files);
    list.Type = QLatin1String(type);
    list.Polarization = QLatin1String(polarization);
    list.Layout = TCurveLayout::TimeAndValue;
    return list;
  }
  // The target of an import, as the caller stores it first.
  int NewDataSet(const char* name) {
    return repo.AppendDataSet({{"Name", name}, {"TimeStep", 0.1}, {"Dimension", 2}}).Take();
  }
  QVariant Scalar(const QString& sql, const QVariantList& params = {}) {
    return repo.Database().ExecuteScalar(sql, params);
  }
  int Rows(const char* table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
  QString Text(const QString& sql, const QVariantList& params = {}) { return Scalar(sql, params).toString(); }
  QStringList Linked(int dataSetID) { return nvtest::LinkedFiles(repo.Database(), dataSetID); }
  // Runs a plan that must succeed.
  nv::TImportResult Write(TImportService& service, const TImportPlan& plan, int target) {
    nv::TImportResult result = service.Run(plan, target);
    EXPECT_FALSE(result.Failure);
    return result;
  }
  struct Counts {
    int dataSets, files, links, parameters, external;
    bool operator==(const Counts&) const = default;
  };
  Counts Now() {
    return {Rows("DataSets"), Rows("Observations"), Rows("Relation"), Rows("Parameters"),
            Rows("ExtParameters")};
  }

  nvtest::RecordingHost host;
  nv::TMeasurementRepository repo;
  int empty = 0;
};
INSTANTIATE_TEST_SUITE_P(Engines, ImportService, nvtest::BothEngines(), nvtest::EngineName);

// A scripted answer to the stored-file question.
class Answers : public TStoredFileQuestion {
 public:
  explicit Answers(std::vector<TChoice> choices) : choices_(std::move(choices)) {}
  TChoice Ask(const QString& fileName) override {
    asked.push_back(fileName);
    return choices_.at(asked.size() - 1);
  }
  QString FileName() const override { return QStringLiteral("renamed"); }
  bool DoItFor() const override { return false; }
  QStringList asked;

 private:
  std::vector<TChoice> choices_;
};

TEST_P(ImportService, TextFilesBecomeStoredFilesLinkedToTheTarget) {
  const int id = NewDataSet("New");
  TImportPlan plan;
  plan.FilesGroup = QStringLiteral("series A");
  plan.Lists = {List({File("a.txt", "0 1\n1 2\n2 3\n"), File("b.txt", "0 4\n1 5\n")}, "Sample", "Parallel"),
                List({File("c.txt", "0 7\n1 8\n")}, "Scatter", "Parallel")};
  TImportService service(repo);
  const nv::TImportResult result = Write(service, plan, id);
  EXPECT_EQ(Text("SELECT Name FROM DataSets WHERE DataSetID = ?", {id}), "New");
  EXPECT_EQ(Linked(id), (QStringList{"a|Sample|Parallel", "b|Sample|Parallel", "c|Scatter|Parallel"}));
  EXPECT_EQ(Text("SELECT File FROM Observations WHERE FileName = 'a'"), "1 2 3 ");
  EXPECT_EQ(Scalar("SELECT NumChannels FROM Observations WHERE FileName = 'b'").toInt(), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Observations WHERE FilesGroupName = 'series A'").toInt(), 3);
  EXPECT_EQ(result.LastDataSetID, 0);
  EXPECT_FALSE(result.DataSetsWritten);
  EXPECT_TRUE(result.Boxes.empty());
}

// A file of several curves: each further column a data set of its own, linked
// to the responses and backgrounds of its polarization; every one is named
// after the target, whichever list it comes from.
TEST_P(ImportService, ColumnsOfAFileBecomeDataSetsOfTheirOwn) {
  const int id = NewDataSet("Multi");
  TImportPlan plan;
  TImportList parallel = List({File("p.txt", "0 1 2 3\n1 1 2 3\n")}, "Sample", "Parallel");
  TImportList perpendicular = List({File("q.txt", "0 4 5\n1 4 5\n")}, "Sample", "Perpendicular");
  parallel.Layout = perpendicular.Layout = TCurveLayout::Columns;
  plan.Lists = {parallel, perpendicular, List({File("sp.txt", "0 9\n1 9\n")}, "Scatter", "Parallel"),
                List({File("bp.txt", "0 8\n1 8\n")}, "Background", "Parallel"),
                List({File("sq.txt", "0 6\n1 6\n")}, "Scatter", "Perpendicular")};
  plan.Text.ColumnDataSetsFrom = 2;
  TImportService service(repo);
  const nv::TImportResult result = Write(service, plan, id);
  EXPECT_EQ(Linked(id).size(), 5);
  EXPECT_EQ(result.LastDataSetID, Scalar("SELECT MAX(DataSetID) FROM DataSets").toInt());
  EXPECT_TRUE(result.DataSetsWritten);
  QSqlQuery q =
      repo.Database().Run("SELECT DataSetID, Name FROM DataSets WHERE DataSetID > ? ORDER BY 1", {id});
  QStringList made;
  while (q.next()) made << q.value(1).toString() + ": " + Linked(q.value(0).toInt()).join(", ");
  EXPECT_EQ(made, (QStringList{"Multi_2: sp|Scatter|Parallel, bp|Background|Parallel, p_2|Sample|Parallel",
                               "Multi_3: sp|Scatter|Parallel, bp|Background|Parallel, p_3|Sample|Parallel",
                               "Multi_2: sq|Scatter|Perpendicular, q_2|Sample|Perpendicular"}));
  EXPECT_EQ(Text("SELECT File FROM Observations WHERE FileName = 'p_3'"), "3 3 ");
}

// A stored file of the same title and type is asked about: linked, imported
// again under the typed name, or the reading stops (what was read is kept).
TEST_P(ImportService, StoredFilesAreAskedAbout) {
  TImportPlan plan;
  plan.Lists = {List({File("s_par.txt", "0 1\n"), File("p_sample.txt", "0 2\n"), File("new.txt", "0 3\n"),
                      File("r_sample.txt", "0 4\n"), File("last.txt", "0 5\n")},
                     "Sample", "Parallel")};
  Answers answers(
      {TStoredFileQuestion::SkipImport, TStoredFileQuestion::ImportFile, TStoredFileQuestion::Cancel});
  TImportService service(repo, &answers);
  const int files = Rows("Observations");
  Write(service, plan, empty);
  EXPECT_EQ(answers.asked, (QStringList{"s_par.txt", "p_sample.txt", "r_sample.txt"}));
  EXPECT_EQ(Linked(empty),
            (QStringList{"s_par|Sample|Parallel", "renamed|Sample|Parallel", "new|Sample|Parallel"}));
  EXPECT_EQ(Rows("Observations"), files + 2);
}

// Rows of a table of data sets: the first is the target, every further one
// starts from its fields; numbers are external parameters, other texts
// experimental ones.
TEST_P(ImportService, TableOfDataSets) {
  const int id = repo.AppendDataSet({{"Name", "T_A"}, {"TimeStep", 0.1}, {"Dimension", 2}}).Take();
  TImportPlan plan;
  plan.Format = nv::TImportFormat::DataSetTable;
  const nv::TFieldValues file = {{"File", "1 2 "},
                                 {"NumChannels", 2},
                                 {"FileName", "f"},
                                 {"Type", "Sample"},
                                 {"Polarization", "Not Polarized"}};
  plan.DataSets = {{{{"Name", "T_A"}}, {{"Colour", "red", {}}, {"Angle", "0.5", 0.5}}, {file}},
                   {{{"Dimension", 3}, {"Name", "T_B"}}, {{"Angle", "1", 1.0}}, {file, file}}};
  const int pnames = Rows("PNames");
  TImportService service(repo);
  Write(service, plan, id);
  EXPECT_EQ(Text("SELECT Name FROM DataSets WHERE DataSetID = ?", {id}), "T_A");
  EXPECT_EQ(Scalar("SELECT TimeStep FROM DataSets WHERE Name = 'T_B'").toDouble(), 0.1);
  EXPECT_EQ(Scalar("SELECT Dimension FROM DataSets WHERE Name = 'T_B'").toInt(), 3);
  EXPECT_EQ(Text("SELECT Value FROM Parameters WHERE DataSetID = ? AND Name = 'Colour'", {id}), "red");
  EXPECT_EQ(Scalar("SELECT SUM(Value) FROM ExtParameters WHERE Name = 'Angle'").toDouble(), 1.5);
  EXPECT_EQ(Rows("PNames"), pnames + 1);
  EXPECT_EQ(Linked(id).size(), 1);
  EXPECT_EQ(Linked(id + 1).size(), 2);

  // A name the pick list keeps for the programs: the user is told, and nothing is stored.
  const Counts before = Now();
  plan.DataSets[1].Parameters = {{"Duration", "1", 1.0}};
  const nv::TImportResult refused = service.Run(plan, id);
  EXPECT_TRUE(refused.Failure);
  EXPECT_EQ(refused.DataSet, 1);
  ASSERT_EQ(refused.Boxes.size(), 1u);
  EXPECT_EQ(refused.Boxes[0].text, "This is a reserved word ");
  EXPECT_EQ(refused.Boxes[0].icon, nv::TBoxIcon::kError);
  EXPECT_EQ(Now(), before);
  EXPECT_TRUE(host.boxes.empty());
}

// A failure anywhere takes back every row of the plan; the service says where
// it stopped, and why, as its result.
TEST_P(ImportService, AFailureInTheMiddleLeavesNothing) {
  const auto textPlan = [this] {
    TImportPlan plan;
    plan.Lists = {List({File("ok.txt", "0 1\n1 2\n"),
                        {QString::fromStdString(dir.str() + "/missing.txt"), "missing.txt", 0, 1},
                        File("after.txt", "0 1\n")},
                       "Sample", "Not Polarized")};
    return plan;
  };
  const auto tablePlan = [] {
    TImportPlan plan;
    plan.Format = nv::TImportFormat::DataSetTable;
    plan.DataSets = {{{{"Name", "A"}}, {{"Angle", "1", 1.0}}, {}},
                     {{{"Name", "B"}}, {}, {{{"NoSuchField", 1}}}}};
    return plan;
  };
  struct Case {
    const char* what;
    std::function<TImportPlan()> plan;
    int file, dataSet;  // where the service stopped
  } cases[] = {{"text files", textPlan, 1, -1}, {"table", tablePlan, -1, 1}};
  const int target = NewDataSet("Kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Counts before = Now();
    TImportService service(repo);
    const nv::TImportResult result = service.Run(c.plan(), target);
    EXPECT_TRUE(result.Failure);
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(result.File ? result.File->Row : -1, c.file);
    EXPECT_EQ(result.DataSet, c.dataSet);
    EXPECT_EQ(result.LastDataSetID, 0);
  }
  EXPECT_TRUE(host.boxes.empty());
}

// PHD files: a data set for each sample curve, sharing the scatter; a scatter
// of more curves than the kind allows is refused with a warning the caller
// shows, and the files then stay with the target unlinked.
TEST_P(ImportService, PHDFilesMakeADataSetPerSampleCurve) {
  const auto curves = [](int n) {
    nvtest::PHDContent content;
    for (int i = 0; i < n; ++i)
      content.curveContents.push_back(nvtest::Curve({static_cast<uint32_t>(i + 1), 2, 3}));
    return nvtest::BuildPHD(content);
  };
  const auto plan = [&](int scatterCurves) {
    TImportPlan p;
    p.Format = nv::TImportFormat::PHDFiles;
    p.PHD.DataSetPerSample = true;
    p.PHD.Convolved = true;
    p.Lists = {List({File("s3.phd", curves(3))}, "Sample", "Not Polarized"),
               List({File("c.phd", curves(scatterCurves))}, "Scatter", "Not Polarized")};
    return p;
  };
  const int target = NewDataSet("P");
  ASSERT_TRUE(repo.AddParameter(target, {"Temperature", "21", {}}).Ok());
  TImportService service(repo);
  const nv::TImportResult result = Write(service, plan(1), target);
  EXPECT_EQ(Linked(target), (QStringList{"s3.001|Sample|Not Polarized", "c|Scatter|Not Polarized"}));
  const int last = Scalar("SELECT DataSetID FROM DataSets WHERE Name = 'P.003'").toInt();
  EXPECT_EQ(result.LastDataSetID, last);
  EXPECT_EQ(Linked(last), (QStringList{"s3.003|Sample|Not Polarized", "c|Scatter|Not Polarized"}));
  EXPECT_EQ(Text("SELECT Value FROM Parameters WHERE DataSetID = ?", {last}), "21");
  EXPECT_DOUBLE_EQ(Scalar("SELECT TimeStep FROM DataSets WHERE DataSetID = ?", {target}).toDouble(), 0.016f);
  EXPECT_TRUE(result.Boxes.empty());

  const int second = NewDataSet("Q");
  const int links = Rows("Relation");
  const nv::TImportResult refused = Write(service, plan(2), second);
  ASSERT_EQ(refused.Boxes.size(), 1u);
  EXPECT_EQ(refused.Boxes[0].text,
            "Creation of DataSets was aborted. Wizard can not create several DataSets if a number of Scatter "
            "and/or Background data units were imported. Please create DataSets manually.");
  EXPECT_EQ(refused.Boxes[0].caption, "File Import Warning");
  EXPECT_EQ(Rows("Relation"), links);
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
